#pragma once
// Bridges between the runtime's random-access streams and COM streams.
#include "platform/runtime/api.h"
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"
#include "platform/storage/IStream.h"

extern "C" {
// A COM stream over one of the platform's random-access streams, as the interface riid asks.
RT_API HRESULT CreateStreamOverRandomAccessStream(rt::abi::IUnknown* randomAccessStream, const rt::guid& riid,
                                                  void** ppv) noexcept;
// A random-access stream over a file; accessMode is a Windows.Storage.FileAccessMode (0 read, 1
// read-write, which creates the file when missing).
RT_API HRESULT CreateRandomAccessStreamOnFile(LPCWSTR filePath, DWORD accessMode, const rt::guid& riid,
                                              void** ppv) noexcept;
}
