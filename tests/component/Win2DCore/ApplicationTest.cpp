// The road an application takes: load the library, ask for the DeviceWrapper factory by name,
// use its statics by vtable slot, and see ActivateInstance refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/runtime/error.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/unknown.h"

namespace {

using GetFactory = HRESULT (*)(HSTRING, void**);

constexpr rt::guid kActivationFactoryIid{"00000035-0000-0000-C000-000000000046"};
constexpr rt::guid kStaticsIid{"E31698FA-2AB1-5F53-BC4C-482A8A031EFE"};
constexpr rt::guid kWrapperIid{"0D7F8BE8-D384-59C2-A23B-1FBF6434E0FE"};
constexpr rt::guid kSharedDeviceKey{"C5E372E9-1DF9-4453-86B9-E0BCC6F38EE5"};

// Calls a method through the raw vtable: the object's first word points to the slot array, and the
// object itself goes first as the hidden this argument. Slots 0 to 2 belong to IUnknown and 3 to 5
// to IInspectable, so an interface's own methods start at 6. The signature is deduced from the
// arguments, so each must have exactly the type the method takes; the compiler cannot check it.
template <typename... Args>
[[nodiscard]] HRESULT Call(void* object, int slot, Args... args) {
    auto** vtable = *static_cast<void***>(object);
    return reinterpret_cast<HRESULT (*)(void*, Args...)>(vtable[slot])(object, args...);
}

// A failed query is only recorded here and the test goes on, so a caller that needs the interface
// has to check the result.
rt::com_ptr<rt::abi::IUnknown> Query(void* object, const rt::guid& iid) {
    rt::com_ptr<rt::abi::IUnknown> result;
    EXPECT_EQ(static_cast<rt::abi::IUnknown*>(object)->QueryInterface(iid, result.put_void()), S_OK);
    return result;
}

TEST(DeviceWrapperApplication, SharedDeviceThroughTheStaticsAndNoDefaultConstructor) {
    void* library = dlopen(COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "DllGetActivationFactory"));
    ASSERT_NE(getFactory, nullptr);

    rt::com_ptr<rt::abi::IUnknown> factory;
    const rt::hstring name(u"OrvinellComponent.Win2DCore.DeviceWrapper");
    ASSERT_EQ(getFactory(name.handle(), factory.put_void()), S_OK);

    auto statics = Query(factory.get(), kStaticsIid);
    ASSERT_TRUE(statics);
    rt::guid key{};
    ASSERT_EQ(Call(statics.get(), 7, &key), S_OK);  // SharedDeviceKey
    EXPECT_EQ(key, kSharedDeviceKey);

    rt::com_ptr<rt::abi::IUnknown> first, second;
    ASSERT_EQ(Call(statics.get(), 6, kSharedDeviceKey, false, first.put_void()), S_OK);  // GetOrCreate
    ASSERT_EQ(Call(statics.get(), 6, kSharedDeviceKey, false, second.put_void()), S_OK);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());

    auto wrapper = Query(first.get(), kWrapperIid);
    rt::com_ptr<rt::abi::IUnknown> device;
    ASSERT_EQ(Call(wrapper.get(), 6, device.put_void()), S_OK);  // Device
    EXPECT_TRUE(device);
    // Starts as true so that the false expected below can only come from the call.
    bool lost = true;
    ASSERT_EQ(Call(wrapper.get(), 8, &lost), S_OK);  // GetIsDeviceLost
    EXPECT_FALSE(lost);
    std::int32_t maxSize = 0;
    ASSERT_EQ(Call(wrapper.get(), 9, &maxSize), S_OK);  // GetMaxBitmapSizeForDevice
    EXPECT_EQ(maxSize, 16384);

    auto activation = Query(factory.get(), kActivationFactoryIid);
    // Starts non-null so that the null check below proves the refused call cleared the out
    // pointer.
    void* instance = reinterpret_cast<void*>(1);
    EXPECT_EQ(Call(activation.get(), 6, &instance), E_NOTIMPL);  // ActivateInstance
    EXPECT_EQ(instance, nullptr);
    rt::com_ptr<rt::abi::IUnknown> third;
    // The earlier statics pointer is used again, after the refusal.
    EXPECT_EQ(Call(statics.get(), 6, kSharedDeviceKey, false, third.put_void()), S_OK) << "the factory stays usable";
}

}  // namespace
