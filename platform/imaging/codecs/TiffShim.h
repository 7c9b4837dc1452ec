#pragma once
// A libtiff handle reading from a ByteSource, with the library's messages captured per handle
// instead of printed.
#include <memory>
#include <string>

#include <tiffio.h>

#include "platform/imaging/codecs/ByteSource.h"

namespace imaging::codecs {

class TiffSession {
public:
    TiffSession() = default;
    ~TiffSession();
    TiffSession(const TiffSession&) = delete;
    TiffSession& operator=(const TiffSession&) = delete;

    bool open(ByteSource& source);
    TIFF* tiff() const { return tiff_; }
    // The library's first error message, or empty.
    const std::string& error() const { return state_->error; }
    bool hitEnd() const { return state_->hitEnd; }

    struct State {
        ByteSource* source = nullptr;
        std::string error;
        bool hitEnd = false;
    };

private:
    std::unique_ptr<State> state_ = std::make_unique<State>();
    TIFF* tiff_ = nullptr;
};

}  // namespace imaging::codecs
