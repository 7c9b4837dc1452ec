/*
 * Holds one counted reference to a COM object and gives it back on destruction or reassignment.
 * Copying adds a reference, while moving, attach and detach transfer one without touching the
 * count. try_as and put receive references that a callee has already counted.
 */
#pragma once
// Owning pointer to an ABI interface.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/runtime/unknown.h"

namespace rt {
namespace impl {
struct root;
}

struct take_ownership_t {};
inline constexpr take_ownership_t take_ownership{};

template <typename T>
class com_ptr {
public:
    com_ptr() noexcept = default;
    com_ptr(std::nullptr_t) noexcept {}
    explicit com_ptr(T* p) noexcept : m_ptr(p) { add_ref(); }
    // The tag marks a pointer whose reference the caller already owns, so adding another would
    // leak the object.
    com_ptr(T* p, take_ownership_t) noexcept : m_ptr(p) {}
    com_ptr(const com_ptr& other) noexcept : m_ptr(other.m_ptr) { add_ref(); }
    com_ptr(com_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    // U* must convert to T*. There is no moving counterpart, so an rvalue of another type is
    // copied and keeps its own reference until destroyed.
    template <typename U>
    com_ptr(const com_ptr<U>& other) noexcept : m_ptr(other.get()) { add_ref(); }
    ~com_ptr() { release(); }

    com_ptr& operator=(const com_ptr& other) noexcept {
        // The temporary takes its reference before the old one is released, which makes
        // self-assignment harmless.
        com_ptr(other).swap(*this);
        return *this;
    }
    com_ptr& operator=(com_ptr&& other) noexcept {
        com_ptr(std::move(other)).swap(*this);
        return *this;
    }
    com_ptr& operator=(std::nullptr_t) noexcept {
        release();
        return *this;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Out-parameter form for ABI calls: releases the current pointer.
    T** put() noexcept {
        // Releasing first prevents the callee from overwriting, and so leaking, a held reference.
        release();
        return &m_ptr;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    T* detach() noexcept { return std::exchange(m_ptr, nullptr); }
    void attach(T* p) noexcept {
        release();
        m_ptr = p;
    }
    void swap(com_ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    // QueryInterface for another ABI interface; null when the object does not answer it.
    template <typename U>
    com_ptr<U> try_as() const noexcept {
        com_ptr<U> result;
        // The HRESULT can be ignored because a failing QueryInterface sets the out pointer to
        // null.
        if (m_ptr) static_cast<counted*>(m_ptr)->QueryInterface(U::iid, result.put_void());
        return result;
    }

    // Compares interface pointers, so two different interfaces of one object may compare unequal.
    friend bool operator==(const com_ptr& a, const com_ptr& b) noexcept { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const com_ptr& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    // Implementation classes reach their object's counting through impl::root.
    using counted = std::conditional_t<std::is_base_of_v<impl::root, T>, impl::root, T>;
    void add_ref() const noexcept {
        if (m_ptr) static_cast<counted*>(m_ptr)->AddRef();
    }
    void release() noexcept {
        // The member is cleared before Release, so code run by the object's destruction finds null
        // here and cannot release twice.
        if (m_ptr) static_cast<counted*>(std::exchange(m_ptr, nullptr))->Release();
    }
    T* m_ptr{};
};

}  // namespace rt
