#pragma once
// The consumer side of the projection: typed smart references over ABI interfaces, and the
// mapping between projected and ABI types that generated code uses.
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/runtime/error.h"

namespace rt {

class IUnknown;

// Filled in by generated code for every interface, runtime class and delegate:
//   using abi_type; static constexpr guid iid (or static const guid& iid() for generic ones);
//   static constexpr std::u16string_view name.
template <typename T>
struct interface_traits;

// The type signature from which the identifiers of parameterised interfaces are derived.
template <typename T>
struct type_signature;

// Identifier of a parameterised interface instance, from its signature.
RT_API guid guid_from_signature(std::string_view signature);

template <typename T>
const guid& guid_of() noexcept {
    using traits = interface_traits<T>;
    if constexpr (requires { traits::iid(); }) return traits::iid();
    else return traits::iid;
}

template <typename T>
inline constexpr bool is_object_v = std::is_base_of_v<IUnknown, T>;

template <typename T>
struct abi_type {
    using type = T;
};
template <typename T>
    requires is_object_v<T>
struct abi_type<T> {
    using type = void*;
};
template <>
struct abi_type<hstring> {
    using type = HSTRING;
};
template <typename T>
using abi_t = typename abi_type<T>::type;

// Projected object reference: one pointer to the interface it names.
class IUnknown {
public:
    IUnknown() noexcept = default;
    IUnknown(std::nullptr_t) noexcept {}
    IUnknown(void* ptr, take_ownership_t) noexcept : m_ptr(static_cast<abi::IUnknown*>(ptr)) {}
    IUnknown(const IUnknown& other) noexcept : m_ptr(other.m_ptr) {
        if (m_ptr) m_ptr->AddRef();
    }
    IUnknown(IUnknown&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    IUnknown& operator=(const IUnknown& other) noexcept {
        if (this != &other) {
            if (other.m_ptr) other.m_ptr->AddRef();
            release();
            m_ptr = other.m_ptr;
        }
        return *this;
    }
    IUnknown& operator=(IUnknown&& other) noexcept {
        if (this != &other) {
            release();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    IUnknown& operator=(std::nullptr_t) noexcept {
        release();
        return *this;
    }
    ~IUnknown() { release(); }

    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // QueryInterface for a projected interface or class; fails with E_NOINTERFACE.
    template <typename To>
    To as(error_origin origin = error_origin::here()) const {
        if (!m_ptr) throw_hresult(E_POINTER, {}, origin);
        void* result = nullptr;
        const HRESULT hr = m_ptr->QueryInterface(guid_of<To>(), &result);
        if (hr < 0) throw_hresult(hr, {}, origin);
        return To(result, take_ownership);
    }

    // QueryInterface that answers null instead of failing.
    template <typename To>
    To try_as() const noexcept {
        void* result = nullptr;
        if (m_ptr) m_ptr->QueryInterface(guid_of<To>(), &result);
        return To(result, take_ownership);
    }

    // Object identity: two references are equal when they reach the same object.
    friend bool operator==(const IUnknown& a, const IUnknown& b) noexcept {
        if (a.m_ptr == b.m_ptr) return true;
        if (!a.m_ptr || !b.m_ptr) return false;
        return a.identity().get() == b.identity().get();
    }
    friend bool operator==(const IUnknown& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

    abi::IUnknown* abi() const noexcept { return m_ptr; }

    // Out-parameter form for ABI calls: releases the current reference.
    void** put_void() noexcept {
        release();
        return reinterpret_cast<void**>(&m_ptr);
    }

private:
    com_ptr<abi::IUnknown> identity() const noexcept { return com_ptr<abi::IUnknown>(m_ptr).template try_as<abi::IUnknown>(); }
    void release() noexcept {
        if (m_ptr) std::exchange(m_ptr, nullptr)->Release();
    }

    abi::IUnknown* m_ptr{};
};

class IInspectable : public IUnknown {
public:
    IInspectable() noexcept = default;
    IInspectable(std::nullptr_t) noexcept {}
    IInspectable(void* ptr, take_ownership_t) noexcept : IUnknown(ptr, take_ownership) {}
};

template <>
struct interface_traits<IUnknown> {
    using abi_type = abi::IUnknown;
    static constexpr guid iid = abi::IUnknown::iid;
    static constexpr std::u16string_view name = u"IUnknown";
};
template <>
struct interface_traits<IInspectable> {
    using abi_type = abi::IInspectable;
    static constexpr guid iid = abi::IInspectable::iid;
    static constexpr std::u16string_view name = u"Object";
};

static_assert(sizeof(IInspectable) == sizeof(void*), "the projection reinterprets ABI pointers as references");

// ---- Conversions used by generated code -------------------------------------------------

// The ABI form of an in-argument, still owned by the caller.
template <typename T>
auto get_abi(const T& value) noexcept {
    if constexpr (is_object_v<T>) return static_cast<void*>(value.abi());
    else if constexpr (std::is_same_v<T, hstring>) return value.handle();
    else return value;
}

// The ABI form of an out-argument; clears the current value.
template <typename T>
auto put_abi(T& value) noexcept {
    if constexpr (is_object_v<T>) {
        return static_cast<IUnknown&>(value).put_void();
    } else if constexpr (std::is_same_v<T, hstring>) {
        return value.put();
    } else {
        return &value;
    }
}

// Hands ownership of the ABI form to the caller.
template <typename T>
abi_t<T> detach_abi(T&& value) noexcept {
    using U = std::remove_cvref_t<T>;
    if constexpr (is_object_v<U>) {
        void* result = nullptr;
        std::memcpy(&result, &value, sizeof(void*));
        std::memset(static_cast<void*>(&value), 0, sizeof(void*));
        return result;
    } else if constexpr (std::is_same_v<U, hstring>) {
        return value.detach();
    } else {
        return value;
    }
}

// Views an ABI in-argument as its projected type without taking a reference.
template <typename T>
const T& bind_in(const abi_t<T>& value) noexcept {
    return *reinterpret_cast<const T*>(&value);
}

// The value a projected out-argument starts with.
template <typename T>
T empty_value() noexcept {
    if constexpr (is_object_v<T>) return T(nullptr);
    else return T{};
}

// The ABI interface behind a projected reference, for generated method bodies.
template <typename I>
typename interface_traits<I>::abi_type* abi_call(const IUnknown& object, error_origin origin = error_origin::here()) {
    if (!object) throw_hresult(E_POINTER, {}, origin);
    return static_cast<typename interface_traits<I>::abi_type*>(object.abi());
}

// ---- Arrays -----------------------------------------------------------------------------

// Array argument passed in: (size, pointer to ABI elements).
template <typename T>
using array_view = std::span<const T>;

template <typename T>
array_view<T> bind_array(std::uint32_t size, const abi_t<T>* data) noexcept {
    return {reinterpret_cast<const T*>(data), size};
}

template <typename T>
std::pair<std::uint32_t, const abi_t<T>*> get_array_abi(array_view<T> view) noexcept {
    return {static_cast<std::uint32_t>(view.size()), reinterpret_cast<const abi_t<T>*>(view.data())};
}

// Array received from a call: elements in task memory, owned by this object.
template <typename T>
class com_array {
public:
    com_array() noexcept = default;
    explicit com_array(std::uint32_t size) : com_array(allocate(size), size) {
        for (std::uint32_t i = 0; i < size; ++i) new (m_data + i) T(empty_value<T>());
    }
    template <typename It>
    com_array(It first, It last) : com_array(static_cast<std::uint32_t>(std::distance(first, last))) {
        std::copy(first, last, m_data);
    }
    com_array(std::initializer_list<T> values) : com_array(values.begin(), values.end()) {}
    com_array(com_array&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    com_array& operator=(com_array&& other) noexcept {
        if (this != &other) {
            clear();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    ~com_array() { clear(); }

    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    std::uint32_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_size; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_size; }
    T& operator[](std::uint32_t i) noexcept { return m_data[i]; }
    const T& operator[](std::uint32_t i) const noexcept { return m_data[i]; }
    operator array_view<T>() const noexcept { return {m_data, m_size}; }

    void clear() noexcept {
        for (std::uint32_t i = 0; i < m_size; ++i) m_data[i].~T();
        CoTaskMemFree(m_data);
        m_data = nullptr;
        m_size = 0;
    }
    // Out-parameter form for ABI calls.
    std::pair<std::uint32_t*, abi_t<T>**> put() noexcept {
        clear();
        return {&m_size, reinterpret_cast<abi_t<T>**>(&m_data)};
    }
    // Hands the elements to an ABI caller.
    void detach(std::uint32_t* size, abi_t<T>** data) noexcept {
        *size = std::exchange(m_size, 0);
        *data = reinterpret_cast<abi_t<T>*>(std::exchange(m_data, nullptr));
    }

private:
    com_array(T* data, std::uint32_t size) noexcept : m_data(data), m_size(size) {}
    static T* allocate(std::uint32_t size) {
        if (size == 0) return nullptr;
        void* memory = CoTaskMemAlloc(sizeof(T) * static_cast<std::size_t>(size));
        if (!memory) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    T* m_data{};
    std::uint32_t m_size{};
};

// ---- Signatures of the fundamental types ------------------------------------------------

#define RT_BASIC_SIGNATURE(type, text) \
    template <>                        \
    struct type_signature<type> {      \
        static std::string get() { return text; } \
    }
RT_BASIC_SIGNATURE(bool, "b1");
RT_BASIC_SIGNATURE(char16_t, "c2");
RT_BASIC_SIGNATURE(std::int8_t, "i1");
RT_BASIC_SIGNATURE(std::uint8_t, "u1");
RT_BASIC_SIGNATURE(std::int16_t, "i2");
RT_BASIC_SIGNATURE(std::uint16_t, "u2");
RT_BASIC_SIGNATURE(std::int32_t, "i4");
RT_BASIC_SIGNATURE(std::uint32_t, "u4");
RT_BASIC_SIGNATURE(std::int64_t, "i8");
RT_BASIC_SIGNATURE(std::uint64_t, "u8");
RT_BASIC_SIGNATURE(float, "f4");
RT_BASIC_SIGNATURE(double, "f8");
RT_BASIC_SIGNATURE(hstring, "string");
RT_BASIC_SIGNATURE(guid, "g16");
RT_BASIC_SIGNATURE(IInspectable, "cinterface(IInspectable)");
#undef RT_BASIC_SIGNATURE

}  // namespace rt
