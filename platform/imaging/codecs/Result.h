#pragma once
// A value or the Status explaining why there is none; nothing is thrown across the codec API.
#include <cassert>
#include <optional>
#include <utility>

#include "platform/imaging/codecs/Status.h"

namespace imaging::codecs {

template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) { assert(!status_.isOk()); }

    bool isOk() const { return value_.has_value(); }
    const Status& status() const { return status_; }
    HRESULT code() const { return status_.code(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace imaging::codecs
