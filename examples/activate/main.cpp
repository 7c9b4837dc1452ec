// The smallest use of the component, as an application makes it: load the library, ask it for
// an activation factory by class name, make an object and call it.
#include <dlfcn.h>

#include <cstdio>

#include "component/Core/CustomCancellationTokenSource.g.h"

using namespace OrvinellComponent::Core;

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "libOrvinellComponent.so";
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    using GetFactory = HRESULT (*)(HSTRING, void**);
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(library, "DllGetActivationFactory"));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    if (!getFactory || !canUnload) {
        std::fprintf(stderr, "%s is not a component library\n", path);
        return 1;
    }
    try {
        const rt::hstring name(u"OrvinellComponent.Core.CustomCancellationTokenSource");
        void* raw = nullptr;
        rt::check_hresult(getFactory(name.handle(), &raw));
        Windows::Foundation::IActivationFactory factory(raw, rt::take_ownership);
        auto source = factory.ActivateInstance().as<ICustomCancellationTokenSource>();
        ICustomCancellationToken token = source.Token();
        std::printf("{\"class\": \"%s\", ", rt::to_string(name).c_str());
        std::printf("\"requestedBeforeCancel\": %s, ", token.IsCancellationRequested() ? "true" : "false");
        source.Cancel();
        std::printf("\"requestedAfterCancel\": %s}\n", token.IsCancellationRequested() ? "true" : "false");
    } catch (const rt::hresult_error& e) {
        std::fprintf(stderr, "error %s\n", e.what());
        return 1;
    }
    std::printf("DllCanUnloadNow: %s\n", canUnload() == S_OK ? "S_OK" : "S_FALSE");
    return 0;
}
