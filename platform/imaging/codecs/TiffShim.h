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
    TIFF* tiff() const { return m_tiff; }
    // The library's first error message, or empty.
    const std::string& error() const { return m_state->error; }
    bool hitEnd() const { return m_state->hitEnd; }

    struct State {
        ByteSource* source = nullptr;
        std::string error;
        bool hitEnd = false;
    };

private:
    std::unique_ptr<State> m_state = std::make_unique<State>();
    TIFF* m_tiff = nullptr;
};

}  // namespace imaging::codecs
