#pragma once
// The one error line the program prints: the HRESULT in hex and what it means. The component's
// own message wins; codes that come without one get the system's text for the common ones.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/runtime/hresult.h"

inline constexpr HRESULT HRESULT_ERROR_MOD_NOT_FOUND = rt::make_hresult(0x8007007E);
inline constexpr HRESULT HRESULT_ERROR_PROC_NOT_FOUND = rt::make_hresult(0x8007007F);

inline const char* SystemMessage(HRESULT code) {
    struct Entry {
        HRESULT code;
        const char* text;
    };
    static const Entry kMessages[] = {
        {HRESULT_ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {rt::make_hresult(0x80070003), "The system cannot find the path specified."},
        {E_ACCESSDENIED, "Access is denied."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_NOTIMPL, "Not implemented."},
        {E_FAIL, "Unspecified error."},
        {HRESULT_ERROR_HANDLE_EOF, "Reached the end of the file."},
        {HRESULT_ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
        {HRESULT_ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class."},
        {WINCODEC_ERR_COMPONENTNOTFOUND, "The component cannot be found."},
        {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "The image format is unknown."},
        {WINCODEC_ERR_BADIMAGE, "The image is unrecognized."},
        {WINCODEC_ERR_BADHEADER, "The image header is unrecognized."},
        {WINCODEC_ERR_FRAMEMISSING, "The bitmap frame is missing."},
        {WINCODEC_ERR_BADMETADATAHEADER, "The image metadata header is unrecognized."},
        {WINCODEC_ERR_BADSTREAMDATA, "The stream data is unrecognized."},
        {WINCODEC_ERR_STREAMREAD, "Failed to read from the stream."},
        {WINCODEC_ERR_STREAMWRITE, "Failed to write to the stream."},
        {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "The bitmap pixel format is unsupported."},
        {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "The image size is out of range."},
    };
    for (const auto& entry : kMessages)
        if (entry.code == code) return entry.text;
    return "The operation failed.";
}

inline void PrintError(const std::string& what, HRESULT code, std::string message) {
    if (message.empty()) message = SystemMessage(code);
    // Keep it to one line whatever the message holds.
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "orv-imageinfo: %s: error 0x%08X: %s\n", what.c_str(), static_cast<std::uint32_t>(code), message.c_str());
}
