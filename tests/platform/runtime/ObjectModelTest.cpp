/*
 * Covers the base of the object model: strings, GUIDs, error transfer, object identity, weak
 * references and activation. Failing is the main tool: its ToString runs a function chosen by the
 * test, so any exception can be sent through the binary interface. There it becomes an HRESULT
 * plus error information on the thread, which TakeErrorInfo reads and the projected call turns
 * back into an exception. Several tests call the raw interface pointers to see what a caller
 * outside the projection would get.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/runtime/Windows.Foundation.g.h"
#include "tests/support/HresultOf.h"

namespace {

using Windows::Foundation::IClosable;
using Windows::Foundation::IStringable;

// Reads and clears the thread's error information.
struct ErrorInfo {
    // S_OK here means that the thread had no error information.
    HRESULT code = S_OK;
    std::u16string message;
    std::string function;
    std::uint32_t line = 0;
};

// Fetching the information removes it from the thread, so a second call returns the defaults.
// Tests that raise through the raw interface call this to leave nothing behind for the next case.
ErrorInfo TakeErrorInfo() {
    ErrorInfo result;
    rt::com_ptr<rt::abi::IRestrictedErrorInfo> info;
    if (GetRestrictedErrorInfo(info.put()) != S_OK) return result;
    rt::hstring description, restricted, sid;
    info->GetErrorDetails(description.put(), &result.code, restricted.put(), sid.put());
    // The message is taken from the restricted description; the general description is fetched
    // only because the call returns all four values together.
    result.message = std::u16string(restricted.view());
    rt::hstring file, function;
    info.try_as<rt::abi::IErrorOrigin>()->GetOrigin(file.put(), &result.line, function.put());
    result.function = rt::to_string(function);
    return result;
}

TEST(HString, NullHandleIsTheEmptyString) {
    rt::hstring empty;
    EXPECT_EQ(empty.handle(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
    // c_str must give a real, terminated string even when the handle is null. The cast compares
    // bytes, which is enough here: the first byte of the terminator is already zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(empty.c_str()), "");
    EXPECT_EQ(rt::hstring(u""), empty);
    rt::hstring text(u"abc");
    rt::hstring copy = text;
    EXPECT_EQ(copy.handle(), text.handle()) << "copies share the immutable buffer";
    EXPECT_EQ(copy, u"abc");
}

TEST(HString, Utf8ConversionReplacesInvalidSequences) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const std::vector<Case> cases = {
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFFz", u"a\uFFFDz"},                            // never valid
        {"\xC3", u"\uFFFD"},                                // truncated
        {"\xE2\x82", u"\uFFFD"},                            // truncated three-byte sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    // The number of replacement characters follows how far a sequence was valid. E2 82 is a good
    // start cut short and gives one; C0 can never start a sequence, so C0 and AF are replaced one
    // by one; the four bytes above U+10FFFF give four.
    for (const auto& c : cases) {
        EXPECT_EQ(rt::utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    }
    // EF BF BD is U+FFFD in UTF-8, so both directions use the same replacement character.
    EXPECT_EQ(rt::utf16_to_utf8(u"x\xD800y"), "x\xEF\xBF\xBDy") << "an unpaired surrogate";
    EXPECT_EQ(rt::utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Guid, ParsesAndPrintsThePlatformLayout) {
    constexpr rt::guid g{"{C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5}"};
    // Being a static_assert, this also proves that the text is parsed at compile time.
    static_assert(g.Data1 == 0xC5E372E9 && g.Data2 == 0x1DF9 && g.Data3 == 0x4453);
    // Data4 keeps its bytes in printed order: 86 B9 from the fourth group, then E0 to E5 from the
    // last.
    EXPECT_EQ(g.Data4[0], 0x86);
    EXPECT_EQ(g.Data4[7], 0xE5);
    EXPECT_EQ(g.to_string(), "{C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5}");
    // The braces are optional and the case of the digits does not matter.
    EXPECT_EQ(rt::guid("c5e372e9-1df9-4453-86b9-e0bcc6f38ee5"), g);
}

// A runtime object whose methods fail in a chosen way.
class Failing : public rt::implements<Failing, IStringable, IClosable> {
public:
    explicit Failing(std::function<void()> fail) : m_fail(std::move(fail)) {}
    // The return is reached only when the chosen function does not throw, as with the empty
    // lambdas in the object tests below.
    rt::hstring ToString() {
        m_fail();
        return u"never";
    }
    void Close() { ++closed; }
    int closed = 0;

private:
    std::function<void()> m_fail;
};

TEST(Boundary, FailuresBecomeTheirHResultAndMessage) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        HRESULT code;
        std::u16string message;
    };
    // "*" stands for any text that is not empty, because the wording of a range failure belongs to
    // the standard library. Standard exceptions pass on their what() text, except bad_alloc, which
    // is expected to leave no message.
    const std::vector<Case> cases = {
        {"hresult with message", [] { rt::throw_hresult(E_ILLEGAL_METHOD_CALL, u"Already closed."); },
         E_ILLEGAL_METHOD_CALL, u"Already closed."},
        {"hresult without message", [] { rt::throw_hresult(E_NOTIMPL); }, E_NOTIMPL, u""},
        {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, u""},
        {"out of memory as hresult", [] { rt::throw_hresult(E_OUTOFMEMORY); }, E_OUTOFMEMORY, u""},
        {"container range", [] { (void)std::vector<int>{}.at(3); }, E_BOUNDS, u"*"},
        {"invalid argument", [] { (void)std::stoi("x"); }, E_INVALIDARG, u"stoi"},
        {"other standard failure", [] { throw std::runtime_error("broken"); }, E_FAIL, u"broken"},
        {"anything else", [] { throw 42; }, E_FAIL, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IStringable object = rt::make<Failing>(c.fail);
        HSTRING result = nullptr;
        // Calls the raw method, which must not let an exception out: whatever the implementation
        // throws has to arrive as a returned code.
        const HRESULT hr = rt::abi_call<IStringable>(object)->ToString(&result);
        EXPECT_EQ(hr, c.code);
        EXPECT_EQ(result, nullptr);
        const ErrorInfo info = TakeErrorInfo();
        EXPECT_EQ(info.code, c.code);
        if (c.message == u"*")
            EXPECT_FALSE(info.message.empty());
        else
            EXPECT_EQ(info.message, c.message);
    }
}

TEST(Boundary, ConsumerRaisesTheFailureWithItsMessage) {
    IStringable object = rt::make<Failing>([] { rt::throw_hresult(E_BOUNDS, u"Index out of range"); });
    // This call goes through the projection, which checks the returned code and throws again with
    // the message found on the thread.
    const Failure failure = FailureOf([&] { object.ToString(); });
    EXPECT_EQ(failure.code, E_BOUNDS);
    EXPECT_EQ(failure.message, u"Index out of range");
    EXPECT_EQ(TakeErrorInfo().code, S_OK) << "the consumer takes the information off the thread";
}

TEST(Boundary, OriginRecordsTheRaisingSite) {
    // Gives the place of the failure explicitly, so the expected line and function do not depend
    // on where this test stands.
    IStringable object = rt::make<Failing>([] { rt::throw_hresult(E_FAIL, {}, {"file.cpp", 12, "Raise"}); });
    HSTRING result = nullptr;
    EXPECT_EQ(rt::abi_call<IStringable>(object)->ToString(&result), E_FAIL);
    const ErrorInfo info = TakeErrorInfo();
    EXPECT_EQ(info.function, "Raise");
    EXPECT_EQ(info.line, 12u);
}

TEST(Objects, QueryInterfaceAnswersTheListedInterfacesAndTheBaseOnes) {
    IStringable object = rt::make<Failing>([] {});
    auto* unknown = object.abi();
    void* p = nullptr;
    for (const rt::guid& iid : {rt::guid_of<IStringable>(), rt::guid_of<IClosable>(), rt::abi::IUnknown::iid,
                                rt::abi::IInspectable::iid, rt::abi::IAgileObject::iid}) {
        ASSERT_EQ(unknown->QueryInterface(iid, &p), S_OK) << iid.to_string();
        // A successful QueryInterface adds a reference, so each one has to be released or the
        // object would never be destroyed.
        static_cast<rt::abi::IUnknown*>(p)->Release();
    }
    EXPECT_EQ(unknown->QueryInterface(rt::guid("11111111-2222-3333-4444-555555555555"), &p), E_NOINTERFACE);
    // p still held the last pointer from the loop, so null shows that a failed query clears the
    // output.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(unknown->QueryInterface(rt::abi::IUnknown::iid, nullptr), E_POINTER);

    // IUnknown is the same pointer whichever interface it is asked from: object identity.
    EXPECT_TRUE(object == object.as<IClosable>());

    // Valid because runtime interfaces derive from IInspectable, so their tables begin with its
    // methods.
    auto* inspectable = static_cast<rt::abi::IInspectable*>(unknown);
    std::uint32_t count = 0;
    rt::guid* iids = nullptr;
    ASSERT_EQ(inspectable->GetIids(&count, &iids), S_OK);
    // Only the declared interfaces are listed, in order; IUnknown, IInspectable and IAgileObject
    // are answered above but not counted.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(iids[0], rt::guid_of<IStringable>());
    EXPECT_EQ(iids[1], rt::guid_of<IClosable>());
    // The array was allocated for the caller, who must free it with this function.
    CoTaskMemFree(iids);
    rt::hstring name;
    ASSERT_EQ(inspectable->GetRuntimeClassName(name.put()), S_OK);
    EXPECT_EQ(name, u"Windows.Foundation.IStringable") << "an object without a class names its first interface";
}

TEST(Objects, SlotsFollowTheDeclarationOrder) {
    // IClosable.Close is slot 6, right after the six methods of IInspectable.
    IClosable object = rt::make<Failing>([] {}).as<IClosable>();
    // An interface pointer points to a pointer to its method table. Slots 0 to 2 belong to
    // IUnknown and 3 to 5 to IInspectable, which leaves 6 for the first method of the interface
    // itself.
    auto** vtable = *reinterpret_cast<void***>(object.abi());
    auto close = reinterpret_cast<HRESULT (*)(void*)>(vtable[6]);
    EXPECT_EQ(close(object.abi()), S_OK);
    // Reads the counter in the implementation to prove that slot 6 reached Close and not some
    // other method that also returns S_OK.
    EXPECT_EQ(rt::try_get_self<Failing>(object)->closed, 1);
}

TEST(Objects, WeakReferencesResolveUntilTheObjectIsGone) {
    int destroyed = 0;
    struct Tracked : rt::implements<Tracked, IClosable> {
        explicit Tracked(int& counter) : m_counter(counter) {}
        ~Tracked() { ++m_counter; }
        void Close() {}
        int& m_counter;
    };
    IClosable strong = rt::make<Tracked>(destroyed);
    rt::weak_ref<IClosable> weak(strong);
    EXPECT_TRUE(weak.get() == strong);
    IClosable second = strong;  // counts move into the weak-reference block and still work
    strong = nullptr;
    // second still holds the object. The strong reference that get returns ends with this
    // statement, so the next assignment releases the last one.
    EXPECT_TRUE(weak.get());
    second = nullptr;
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(weak.get());
}

TEST(Objects, ImplementationIsFoundOnlyForItsOwnClass) {
    IClosable object = rt::make<Failing>([] {}).as<IClosable>();
    struct Other : rt::implements<Other, IClosable> {
        void Close() {}
    };
    EXPECT_NE(rt::try_get_self<Failing>(object), nullptr);
    // Other implements the same interface, so the match must rest on the implementing class and
    // not on what the object can answer.
    EXPECT_EQ(rt::try_get_self<Other>(object), nullptr);
    EXPECT_EQ(rt::try_get_self<Failing>(IClosable(nullptr)), nullptr);
}

TEST(Objects, CallingThroughANullReferenceFails) {
    IClosable nothing;
    // A default-constructed interface is a null reference; the call reports this as a code instead
    // of reading through the pointer.
    EXPECT_EQ(CodeOf([&] { nothing.Close(); }), E_POINTER);
}

TEST(Objects, ObjectsOfThisBinaryAreCounted) {
    // Compared with a starting count and not with zero, as other objects may be alive when the
    // test begins.
    const auto before = rt::impl::module_object_count().load();
    {
        IClosable object = rt::make<Failing>([] {}).as<IClosable>();
        EXPECT_EQ(rt::impl::module_object_count().load(), before + 1);
    }
    EXPECT_EQ(rt::impl::module_object_count().load(), before);
}

TEST(Activation, UnknownPlatformClassIsNotRegistered) {
    // A made-up pointer that must never be used; it only shows that the failed call sets the
    // output to null.
    void* factory = reinterpret_cast<void*>(1);
    rt::hstring name(u"Windows.Foundation.NoSuchClass");
    EXPECT_EQ(RoGetActivationFactory(name.handle(), rt::abi::IUnknown::iid, &factory), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(factory, nullptr);
}

}  // namespace
