// The component as an application loads it: dlopen, the two exports, calls by vtable slot.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/error.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/unknown.h"

namespace {

using GetFactory = HRESULT (*)(HSTRING, void**);
using CanUnload = HRESULT (*)();

// Loads the library once for the whole suite. The tests share the module's count of live objects,
// so each must release all it obtained; a single leaked reference would make the later checks for
// S_OK from s_canUnload fail.
class Component : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_library = dlopen(COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        s_getFactory = reinterpret_cast<GetFactory>(dlsym(s_library, "DllGetActivationFactory"));
        s_canUnload = reinterpret_cast<CanUnload>(dlsym(s_library, "DllCanUnloadNow"));
    }

    // On success the factory carries a reference that the caller has to release. The name's handle
    // is only needed for the length of the call.
    [[nodiscard]] static HRESULT Activate(std::u16string_view name, void** factory) {
        rt::hstring id(name);
        return s_getFactory(id.handle(), factory);
    }

    // The thread's error message, taken off the thread.
    static std::u16string TakeMessage() {
        rt::com_ptr<rt::abi::IRestrictedErrorInfo> info;
        // Without an error object the answer is a marker text, so that no error can be told from
        // an error with an empty message.
        if (GetRestrictedErrorInfo(info.put()) != S_OK) return u"<none>";
        rt::hstring description, restricted, sid;
        HRESULT code = S_OK;
        info->GetErrorDetails(description.put(), &code, restricted.put(), sid.put());
        // Copied, because the view points into a local string that ends with this function.
        return std::u16string(restricted.view());
    }

    // Calls the method at a vtable slot.
    template <typename... Args>
    [[nodiscard]] static HRESULT Call(void* object, int slot, Args... args) {
        // The object's first word is the address of its slot array. The argument types must match
        // the method's real signature exactly, since the cast hides any mismatch from the
        // compiler.
        auto** vtable = *static_cast<void***>(object);
        return reinterpret_cast<HRESULT (*)(void*, Args...)>(vtable[slot])(object, args...);
    }
    static std::uint32_t Release(void* object) { return static_cast<rt::abi::IUnknown*>(object)->Release(); }

    static inline void* s_library = nullptr;
    static inline GetFactory s_getFactory = nullptr;
    static inline CanUnload s_canUnload = nullptr;
};

constexpr rt::guid kSourceIid{"EE3D44AC-072A-5493-98A6-785098AB3122"};
constexpr rt::guid kTokenIid{"40FCA676-D3C0-5B53-B8D4-589B4C43F59D"};
constexpr rt::guid kActivationFactoryIid{"00000035-0000-0000-C000-000000000046"};

TEST_F(Component, ExportsOnlyTheTwoEntryPoints) {
    ASSERT_NE(s_getFactory, nullptr);
    ASSERT_NE(s_canUnload, nullptr);
    // dlsym knows only linker names, so the C++ function is looked up in its mangled form; the
    // plain name would give null even if the function were exported.
    EXPECT_EQ(dlsym(s_library, "_ZN17OrvinellComponent6module17ModuleObjectCountEv"), nullptr);
    EXPECT_EQ(dlsym(s_library, "component_activation_table"), nullptr);
}

TEST_F(Component, CancellationTokenSourceThroughTheAbi) {
    // The module must be idle at the start, otherwise the busy and idle answers below would prove
    // nothing about this test's objects.
    ASSERT_EQ(s_canUnload(), S_OK);
    void* factory = nullptr;
    ASSERT_EQ(Activate(u"OrvinellComponent.Core.CustomCancellationTokenSource", &factory), S_OK);
    EXPECT_EQ(s_canUnload(), S_FALSE) << "a factory keeps the module busy";

    void* activationFactory = nullptr;
    // Each successful query adds a reference, so factory and activationFactory are released
    // separately at the end.
    ASSERT_EQ(static_cast<rt::abi::IUnknown*>(factory)->QueryInterface(kActivationFactoryIid, &activationFactory),
              S_OK);
    void* instance = nullptr;
    ASSERT_EQ(Call(activationFactory, 6, &instance), S_OK);  // ActivateInstance
    void* source = nullptr;
    ASSERT_EQ(static_cast<rt::abi::IUnknown*>(instance)->QueryInterface(kSourceIid, &source), S_OK);

    rt::hstring className;
    ASSERT_EQ(static_cast<rt::abi::IInspectable*>(instance)->GetRuntimeClassName(className.put()), S_OK);
    EXPECT_EQ(className, u"OrvinellComponent.Core.CustomCancellationTokenSource");

    void* token = nullptr;
    ASSERT_EQ(Call(source, 6, &token), S_OK);  // Token
    void* sameToken = nullptr;
    ASSERT_EQ(Call(source, 6, &sameToken), S_OK);
    EXPECT_EQ(token, sameToken) << "Token returns the same object every time";
    // The second call to Token returned the same object with a reference of its own, which has to
    // go back as well.
    Release(sameToken);
    void* tokenInterface = nullptr;
    ASSERT_EQ(static_cast<rt::abi::IUnknown*>(token)->QueryInterface(kTokenIid, &tokenInterface), S_OK);

    // Starts as true so that the false below must have been written by the call.
    bool requested = true;
    ASSERT_EQ(Call(tokenInterface, 6, &requested), S_OK);  // IsCancellationRequested
    EXPECT_FALSE(requested);
    ASSERT_EQ(Call(source, 7), S_OK);  // Cancel
    ASSERT_EQ(Call(source, 7), S_OK);  // again: harmless
    ASSERT_EQ(Call(tokenInterface, 6, &requested), S_OK);
    EXPECT_TRUE(requested) << "a token obtained before Cancel sees it";

    // Everything but the factory is let go here, so the S_FALSE that follows is owed to the
    // factory alone, and its release makes the module idle.
    for (void* p : {tokenInterface, token, source, instance, activationFactory}) Release(p);
    EXPECT_EQ(s_canUnload(), S_FALSE);
    Release(factory);
    EXPECT_EQ(s_canUnload(), S_OK);
}

// Cancels, then releases source, instance and factory before asking the token. The token must keep
// the cancelled state reachable by itself and keep the module loaded as long as it lives.
TEST_F(Component, TheTokenOutlivesItsSource) {
    void* factory = nullptr;
    ASSERT_EQ(Activate(u"OrvinellComponent.Core.CustomCancellationTokenSource", &factory), S_OK);
    void* instance = nullptr;
    // Slot 6 is called on the factory as it was handed out, without a query, so that pointer must
    // already be the IActivationFactory one.
    ASSERT_EQ(Call(factory, 6, &instance), S_OK);
    void* source = nullptr;
    ASSERT_EQ(static_cast<rt::abi::IUnknown*>(instance)->QueryInterface(kSourceIid, &source), S_OK);
    void* token = nullptr;
    ASSERT_EQ(Call(source, 6, &token), S_OK);
    ASSERT_EQ(Call(source, 7), S_OK);
    Release(source);
    Release(instance);
    Release(factory);
    EXPECT_EQ(s_canUnload(), S_FALSE) << "the token is still alive";
    // Starts as false so that the true below can only come from the token.
    bool requested = false;
    ASSERT_EQ(Call(token, 6, &requested), S_OK);
    EXPECT_TRUE(requested);
    Release(token);
    EXPECT_EQ(s_canUnload(), S_OK);
}

TEST_F(Component, EachRequestMakesANewFactory) {
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(Activate(u"OrvinellComponent.Core.CustomCancellationTokenSource", &first), S_OK);
    ASSERT_EQ(Activate(u"OrvinellComponent.Core.CustomCancellationTokenSource", &second), S_OK);
    EXPECT_NE(first, second);
    // Both factories count on their own: with one of the two released the module is still busy.
    Release(first);
    EXPECT_EQ(s_canUnload(), S_FALSE);
    Release(second);
    EXPECT_EQ(s_canUnload(), S_OK);
}

// Names must match exactly. A difference in letter case, one extra blank, a class without an
// activation entry and an interface name are all refused in the same way.
TEST_F(Component, UnknownNamesFailWithTheNameAsMessage) {
    const std::u16string_view names[] = {
        u"orvinellcomponent.core.customcancellationtokensource",   // letter case
        u"OrvinellComponent.Core.CustomCancellationTokenSource ",  // trailing blank
        u"OrvinellComponent.Core.CustomCancellationToken",         // not activatable
        u"OrvinellComponent.Effects.IEffectData",                  // an interface, not a class
    };
    for (auto name : names) {
        // Starts non-null in each round to show that a failure clears the out pointer.
        void* factory = reinterpret_cast<void*>(1);
        EXPECT_EQ(Activate(name, &factory), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(factory, nullptr);
        // Reading the message also takes it off the thread, so the next round cannot pass on a
        // message left from this one.
        EXPECT_EQ(TakeMessage(), name);
    }
    EXPECT_EQ(s_canUnload(), S_OK);
}

TEST_F(Component, EmptyNameFailsWithoutMessage) {
    void* factory = reinterpret_cast<void*>(1);
    // A null HSTRING is the empty string, so this is a lookup of an empty name and not a bad
    // argument.
    EXPECT_EQ(s_getFactory(nullptr, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(TakeMessage(), u"");
}

TEST_F(Component, NullOutPointerIsRefused) {
    rt::hstring id(u"OrvinellComponent.Core.CustomCancellationTokenSource");
    // The name is valid, so the refusal is due to the null pointer alone.
    EXPECT_EQ(s_getFactory(id.handle(), nullptr), E_POINTER);
    EXPECT_EQ(s_canUnload(), S_OK) << "no factory was made";
}

}  // namespace
