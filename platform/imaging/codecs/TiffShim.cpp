/*
 * Feeds libtiff from a ByteSource through client callbacks. open() passes the address of the
 * session's State both as the I/O handle and as the message handlers' user data, so the callbacks
 * reach the source, the end flag and the error text through one object. A short read or a refused
 * seek sets the end flag while libtiff gets the short count or -1, and the caller can query
 * hitEnd() and error() afterwards.
 */
#include "platform/imaging/codecs/TiffShim.h"

#include <cstdarg>
#include <cstdio>

#include "platform/imaging/codecs/Limits.h"

namespace imaging::codecs {
namespace {

using State = TiffSession::State;

State& stateOf(thandle_t h) { return *static_cast<State*>(h); }

tmsize_t onRead(thandle_t h, void* buffer, tmsize_t size) {
    State& s = stateOf(h);
    if (size <= 0) return 0;
    const std::size_t n = s.source->read(buffer, static_cast<std::size_t>(size));
    if (n < static_cast<std::size_t>(size)) s.hitEnd = true;
    return static_cast<tmsize_t>(n);
}

tmsize_t onWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t onSeek(thandle_t h, toff_t offset, int whence) {
    ByteSource& src = *stateOf(h).source;
    std::uint64_t target = offset;
    // A negative offset arrives as a huge unsigned value and the sum wraps back: at position 100,
    // an offset of -20 gives 80.
    if (whence == SEEK_CUR) target = src.position() + offset;
    if (whence == SEEK_END) target = src.size() + offset;
    // libtiff seeks past the end only to write; for a reader the data ends early.
    if (!src.seek(target)) {
        stateOf(h).hitEnd = true;
        return static_cast<toff_t>(-1);
    }
    return target;
}

int onClose(thandle_t) { return 0; }
toff_t onSize(thandle_t h) { return stateOf(h).source->size(); }
int onMap(thandle_t, void**, toff_t*) { return 0; }
void onUnmap(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    State& s = *static_cast<State*>(user);
    if (s.error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, args);
        s.error = std::string(module ? module : "TIFF") + ": " + text;
    }
    // Nonzero tells libtiff the message is handled, so its global handler is not called as well.
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool TiffSession::open(ByteSource& source) {
    m_state->source = &source;
    if (!source.seek(0)) return false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, m_state.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, m_state.get());
    // No single allocation inside libtiff beyond what a whole decoded frame may take.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(Limits::maxCacheBytes));
    // "m": no memory mapping of the source.
    m_tiff = TIFFClientOpenExt("source", "rm", m_state.get(), onRead, onWrite, onSeek, onClose, onSize, onMap, onUnmap,
                               options);
    TIFFOpenOptionsFree(options);
    return m_tiff != nullptr;
}

TiffSession::~TiffSession() {
    // m_state is destroyed only after this body has run, so the callbacks TIFFClose makes still
    // find a live State.
    if (m_tiff) TIFFClose(m_tiff);
}

}  // namespace imaging::codecs
