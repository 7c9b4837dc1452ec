#pragma once
// A value or the Status explaining why there is none; nothing is thrown across the codec API.
#include <cassert>
#include <optional>
#include <utility>

#include "platform/imaging/codecs/Status.h"

namespace imaging::codecs {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status status) : m_status(std::move(status)) { assert(!m_status.isOk()); }

    bool isOk() const { return m_value.has_value(); }
    const Status& status() const { return m_status; }
    [[nodiscard]] HRESULT code() const { return m_status.code(); }

    T& value() & { return *m_value; }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

private:
    std::optional<T> m_value;
    Status m_status;
};

}  // namespace imaging::codecs
