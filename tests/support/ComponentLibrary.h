#pragma once
// The component as an application reaches it: the shared library opened at run time and its
// factories asked of DllGetActivationFactory by class name. COMPONENT_LIBRARY names the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string_view>

#include "platform/runtime/Windows.Foundation.g.h"
#include "platform/runtime/hstring.h"

class ComponentLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_library = dlopen(COMPONENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        s_getFactory = reinterpret_cast<GetFactory>(dlsym(s_library, "DllGetActivationFactory"));
        ASSERT_NE(s_getFactory, nullptr);
    }

    static ::Windows::Foundation::IActivationFactory Factory(std::u16string_view className) {
        const rt::hstring name(className);
        void* raw = nullptr;
        rt::check_hresult(s_getFactory(name.handle(), &raw));
        return ::Windows::Foundation::IActivationFactory(raw, rt::take_ownership);
    }

    using GetFactory = HRESULT (*)(HSTRING, void**);
    static inline void* s_library = nullptr;
    static inline GetFactory s_getFactory = nullptr;
};
