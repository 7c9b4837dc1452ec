#pragma once
// The implementation side: reference counting, QueryInterface over a class's interfaces, weak
// references, and the count of live objects of the binary the object was made in.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>

#include "platform/runtime/projection.h"

namespace rt {
namespace impl {

// Live objects made by the code of this binary. Each shared library gets its own copy, because
// the library is built with hidden visibility: the component counts exactly its own objects.
inline std::atomic<std::int32_t>& module_object_count() noexcept {
    static std::atomic<std::int32_t> count{0};
    return count;
}

template <typename I>
concept abi_interface = std::is_base_of_v<abi::IUnknown, I>;

// Generated for every projected interface: the ABI vtable of interface I, whose methods forward
// to the implementation class of the object O.
template <typename O, typename I>
struct produce;

// A raw ABI interface is a base of the implementation class, which overrides its methods.
template <typename I>
struct raw_base {};
template <abi_interface I>
struct raw_base<I> : I {};

template <typename I>
struct abi_of_impl {
    using type = typename interface_traits<I>::abi_type;
};
template <abi_interface I>
struct abi_of_impl<I> {
    using type = I;
};
template <typename I>
using abi_of = typename abi_of_impl<I>::type;

template <typename I>
const guid& iid_of() noexcept {
    if constexpr (abi_interface<I>)
        return I::iid;
    else
        return guid_of<I>();
}

// A raw ABI interface that names its parent (using base_interface = P) is also found under the
// parent's identifier, so a class lists only its most derived interfaces.
template <typename I>
bool answers_iid(const guid& id) noexcept {
    if (id == iid_of<I>()) return true;
    if constexpr (abi_interface<I> && requires { typename I::base_interface; }) {
        using parent = typename I::base_interface;
        if constexpr (!std::is_same_v<parent, abi::IUnknown> && !std::is_same_v<parent, abi::IInspectable>)
            return answers_iid<parent>(id);
    }
    return false;
}

// Reached by QueryInterface only from objects of this binary, so that an implementation object
// can be recovered from a reference without trusting a foreign object that happens to answer the
// same public interface.
struct IImplementation : abi::IUnknown {
    static constexpr guid iid{"0E5B2C7D-91A4-4F33-8C61-5D2A7B9E4F10"};
    virtual const void* TypeKey() noexcept = 0;
    virtual void* Self() noexcept = 0;
};

template <typename D>
inline const char type_key = 0;

// What an implementation class can ask of the object it is part of.
struct root {
    virtual HRESULT QueryInterface(const guid& id, void** object) noexcept = 0;
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;

protected:
    ~root() = default;
};

template <typename D>
class object;

// Thunk body: runs the implementation and turns a failure into an HRESULT.
template <typename F>
[[nodiscard]] HRESULT boundary(F&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return to_hresult();
    }
}

// Base of every generated produce: reaches the implementation class of the object.
template <typename O, typename I>
struct produce_base : abi_of<I> {
protected:
    auto& self() noexcept { return static_cast<typename O::implementation_type&>(*static_cast<O*>(this)); }
};

}  // namespace impl

// Base of every implementation class D, which serves the interfaces I...: projected interfaces,
// whose methods D defines under their projected names, or raw ABI interfaces, whose methods D
// overrides. D is abstract: objects are made with make or make_self.
template <typename D, typename... I>
class implements : public impl::raw_base<I>..., public impl::root {
public:
    using interfaces = std::tuple<I...>;
    using first_projected_interface = std::tuple_element_t<0, interfaces>;

    implements() = default;
    implements(const implements&) = delete;
    implements& operator=(const implements&) = delete;

    using impl::root::AddRef;
    using impl::root::QueryInterface;
    using impl::root::Release;

protected:
    ~implements() = default;
};

namespace impl {

class weak_reference;

template <typename D, typename Interfaces = typename D::interfaces>
struct object_bases;
template <typename I>
struct no_produce {};
template <typename D, typename... I>
struct object_bases<D, std::tuple<I...>> {
    template <typename O>
    struct type : std::conditional_t<abi_interface<I>, no_produce<I>, produce<O, I>>... {};
};

// The object that is made: the implementation class, the ABI vtables of its projected
// interfaces, reference counting and QueryInterface.
template <typename D>
class object final : public D, public object_bases<D>::template type<object<D>>, public IImplementation {
public:
    using implementation_type = D;

    template <typename... Args>
    explicit object(Args&&... args) : D(std::forward<Args>(args)...) {
        module_object_count().fetch_add(1, std::memory_order_relaxed);
    }
    ~object() {
        release_weak_reference();
        module_object_count().fetch_sub(1, std::memory_order_relaxed);
    }

    HRESULT QueryInterface(const guid& id, void** result) noexcept override {
        if (!result) return E_POINTER;
        *result = find_interface(id, static_cast<typename D::interfaces*>(nullptr));
        // An interface that depends on what the object was opened over may be declined.
        if constexpr (requires(const D& d) {
                          { d.declines_interface(id) } -> std::same_as<bool>;
                      }) {
            if (*result && static_cast<const D*>(this)->declines_interface(id)) *result = nullptr;
        }
        if (!*result) {
            if (id == abi::IWeakReferenceSource::iid) return weak_source(result);
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    std::uint32_t AddRef() noexcept override;
    std::uint32_t Release() noexcept override;

    virtual HRESULT GetIids(std::uint32_t* count, guid** iids) noexcept {
        if (!count || !iids) return E_POINTER;
        return get_iids(count, iids, static_cast<typename D::interfaces*>(nullptr));
    }

    virtual HRESULT GetRuntimeClassName(HSTRING* name) noexcept {
        if (!name) return E_POINTER;
        *name = nullptr;
        return boundary([&] { *name = hstring(class_name()).detach(); });
    }

    virtual HRESULT GetTrustLevel(abi::TrustLevel* level) noexcept {
        if (!level) return E_POINTER;
        *level = abi::TrustLevel::BaseTrust;
        return S_OK;
    }

    const void* TypeKey() noexcept override { return &type_key<D>; }
    void* Self() noexcept override { return static_cast<D*>(this); }

    // The object's first interface, as an IUnknown that owns no reference.
    abi::IUnknown* identity() noexcept { return interface_pointer<typename D::first_projected_interface>(); }

private:
    template <typename I>
    abi::IUnknown* interface_pointer() noexcept {
        if constexpr (abi_interface<I>)
            return static_cast<I*>(static_cast<D*>(this));
        else
            return static_cast<abi_of<I>*>(static_cast<produce<object, I>*>(this));
    }

    template <typename... I>
    void* find_interface(const guid& id, std::tuple<I...>*) noexcept {
        void* found = nullptr;
        ((found = found ? found : (answers_iid<I>(id) ? interface_pointer<I>() : nullptr)), ...);
        if (found) return found;
        if (id == abi::IUnknown::iid || id == abi::IAgileObject::iid) return identity();
        using first = abi_of<typename D::first_projected_interface>;
        if (id == abi::IInspectable::iid && std::is_base_of_v<abi::IInspectable, first>) return identity();
        if (id == IImplementation::iid) return static_cast<IImplementation*>(this);
        return nullptr;
    }

    template <typename... I>
    [[nodiscard]] static HRESULT get_iids(std::uint32_t* count, guid** iids, std::tuple<I...>*) noexcept {
        constexpr std::uint32_t n = sizeof...(I);
        *iids = static_cast<guid*>(CoTaskMemAlloc(sizeof(guid) * n));
        if (!*iids) return E_OUTOFMEMORY;
        std::uint32_t i = 0;
        ((void)((*iids)[i++] = iid_of<I>()), ...);
        *count = n;
        return S_OK;
    }

    static std::u16string_view class_name() noexcept {
        if constexpr (requires { D::runtime_class_name; })
            return D::runtime_class_name;
        else if constexpr (requires { interface_traits<typename D::first_projected_interface>::name; })
            return interface_traits<typename D::first_projected_interface>::name;
        else
            return {};
    }

    [[nodiscard]] HRESULT weak_source(void** result) noexcept;
    void release_weak_reference() noexcept;

    // Either the strong count shifted left by one, or a weak_reference pointer with the low
    // bit set once a weak reference has been asked for (the block then holds the count).
    std::atomic<std::uintptr_t> m_references{2};
};

template <typename D>
object<D>* object_of(D* implementation) noexcept {
    return static_cast<object<D>*>(implementation);
}

}  // namespace impl

// The implementation object behind a reference, when the reference reaches an object of class
// D made in this binary; null otherwise.
template <typename D>
D* try_get_self(const IUnknown& object) noexcept {
    if (!object) return nullptr;
    com_ptr<impl::IImplementation> implementation;
    if (object.abi()->QueryInterface(impl::IImplementation::iid, implementation.put_void()) < 0) return nullptr;
    if (implementation->TypeKey() != &impl::type_key<D>) return nullptr;
    return static_cast<D*>(implementation->Self());
}

// A projected reference of interface or class type I to an implementation object.
template <typename I, typename D>
I as_projected(D* object, error_origin origin = error_origin::here()) {
    if (!object) return I(nullptr);
    void* result = nullptr;
    const HRESULT hr = static_cast<impl::root*>(object)->QueryInterface(guid_of<I>(), &result);
    if (hr < 0) throw_hresult(hr, {}, origin);
    return I(result, take_ownership);
}

template <typename I, typename D>
I as_projected(const com_ptr<D>& object, error_origin origin = error_origin::here()) {
    return as_projected<I>(object.get(), origin);
}

template <typename D, typename... Args>
com_ptr<D> make_self(Args&&... args) {
    D* implementation = new impl::object<D>(std::forward<Args>(args)...);
    return com_ptr<D>(implementation, take_ownership);
}

// Makes an object and returns it as its class type, or as its first interface.
template <typename D, typename... Args>
auto make(Args&&... args) {
    auto* made = new impl::object<D>(std::forward<Args>(args)...);
    if constexpr (requires { typename D::class_type; })
        return typename D::class_type(made->identity(), take_ownership);
    else
        return typename D::first_projected_interface(made->identity(), take_ownership);
}

namespace impl {

// Shared by an object and its weak references; holds the strong count once it exists.
class weak_reference final : public abi::IWeakReference, public abi::IWeakReferenceSource {
public:
    weak_reference(abi::IUnknown* object, std::uint32_t strong) noexcept : m_object(object), m_strong(strong) {}

    HRESULT QueryInterface(const guid& id, void** object) noexcept override {
        if (!object) return E_POINTER;
        if (id == abi::IWeakReference::iid || id == abi::IUnknown::iid)
            *object = static_cast<abi::IWeakReference*>(this);
        else if (id == abi::IWeakReferenceSource::iid)
            *object = static_cast<abi::IWeakReferenceSource*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() noexcept override { return m_weak.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() noexcept override {
        const std::uint32_t remaining = m_weak.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0) delete this;
        return remaining;
    }

    HRESULT Resolve(const guid& id, void** object) noexcept override {
        if (!object) return E_POINTER;
        *object = nullptr;
        std::uint32_t strong = m_strong.load(std::memory_order_relaxed);
        do {
            if (strong == 0) return S_OK;
        } while (!m_strong.compare_exchange_weak(strong, strong + 1, std::memory_order_acquire));
        const HRESULT hr = m_object->QueryInterface(id, object);
        m_object->Release();
        return hr;
    }

    HRESULT GetWeakReference(abi::IWeakReference** weak) noexcept override {
        if (!weak) return E_POINTER;
        AddRef();
        *weak = this;
        return S_OK;
    }

    std::uint32_t add_strong() noexcept { return m_strong.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t release_strong() noexcept { return m_strong.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    abi::IUnknown* m_object;
    std::atomic<std::uint32_t> m_strong;
    std::atomic<std::uint32_t> m_weak{1};  // the object's own reference
};

inline bool is_weak_tagged(std::uintptr_t value) noexcept { return value & 1; }
inline weak_reference* untag(std::uintptr_t value) noexcept {
    return reinterpret_cast<weak_reference*>(value & ~std::uintptr_t{1});
}

}  // namespace impl

template <typename D>
std::uint32_t impl::object<D>::AddRef() noexcept {
    // Acquire on every read: a tagged value points at a weak block another thread published.
    std::uintptr_t value = m_references.load(std::memory_order_acquire);
    for (;;) {
        if (impl::is_weak_tagged(value)) return impl::untag(value)->add_strong();
        if (m_references.compare_exchange_weak(value, value + 2, std::memory_order_acquire))
            return static_cast<std::uint32_t>((value + 2) >> 1);
    }
}

template <typename D>
std::uint32_t impl::object<D>::Release() noexcept {
    std::uintptr_t value = m_references.load(std::memory_order_acquire);
    std::uint32_t remaining;
    for (;;) {
        if (impl::is_weak_tagged(value)) {
            remaining = impl::untag(value)->release_strong();
            break;
        }
        if (m_references.compare_exchange_weak(value, value - 2, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
            remaining = static_cast<std::uint32_t>((value - 2) >> 1);
            break;
        }
    }
    if (remaining == 0) delete this;
    return remaining;
}

template <typename D>
HRESULT impl::object<D>::weak_source(void** object) noexcept {
    std::uintptr_t value = m_references.load(std::memory_order_acquire);
    while (!impl::is_weak_tagged(value)) {
        auto* block = new (std::nothrow) impl::weak_reference(identity(), static_cast<std::uint32_t>(value >> 1));
        if (!block) return E_OUTOFMEMORY;
        const auto tagged = reinterpret_cast<std::uintptr_t>(block) | 1;
        if (m_references.compare_exchange_strong(value, tagged, std::memory_order_acq_rel)) {
            value = tagged;
            break;
        }
        delete block;  // the count moved meanwhile; try again with the new count
    }
    auto* block = impl::untag(value);
    block->AddRef();
    *object = static_cast<abi::IWeakReferenceSource*>(block);
    return S_OK;
}

template <typename D>
void impl::object<D>::release_weak_reference() noexcept {
    const std::uintptr_t value = m_references.load(std::memory_order_acquire);
    if (impl::is_weak_tagged(value)) impl::untag(value)->Release();
}

// A weak reference to a projected object: resolves to null once the object is gone.
template <typename T>
class weak_ref {
public:
    weak_ref() noexcept = default;
    weak_ref(std::nullptr_t) noexcept {}
    weak_ref(const T& object) {
        if (!object) return;
        com_ptr<abi::IWeakReferenceSource> source;
        check_hresult(object.abi()->QueryInterface(abi::IWeakReferenceSource::iid, source.put_void()));
        check_hresult(source->GetWeakReference(m_ref.put()));
    }
    T get() const noexcept {
        void* result = nullptr;
        if (m_ref) m_ref->Resolve(guid_of<T>(), &result);
        return T(result, take_ownership);
    }
    explicit operator bool() const noexcept { return static_cast<bool>(m_ref); }

private:
    com_ptr<abi::IWeakReference> m_ref;
};

}  // namespace rt
