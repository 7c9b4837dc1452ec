/*
 * Declares the COM stream interfaces and the types they pass, with no behaviour of its own.
 * ISequentialStream moves bytes, and IStream adds the position, size, commit, locking, description
 * and cloning calls on top. Binary COM callers reach these by vtable slot and field offset, so the
 * identifiers, the order of the virtual functions and the struct layout are a fixed contract.
 */
#pragma once
// The COM byte stream, as the imaging component and other COM code read and write it.
#include "platform/runtime/unknown.h"
#include "platform/runtime/wintypes.h"

// The origin that Seek adds its signed move to: with STREAM_SEEK_CUR at position 10, a move of -4
// leads to 6.
enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;

struct STATSTG {
    LPOLESTR pwcsName;  // CoTaskMemAlloc'd, freed by the caller; null with STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

// Read and Write take the slots straight after those of IUnknown, and the functions of IStream
// follow them; a function inserted here would shift every later slot.
struct ISequentialStream : rt::abi::IUnknown {
    static constexpr rt::guid iid{"0C733A30-2A1C-11CE-ADE5-00AA0044773D"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) noexcept = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) noexcept = 0;
};

struct IStream : ISequentialStream {
    static constexpr rt::guid iid{"0000000C-0000-0000-C000-000000000046"};
    using base_interface = ISequentialStream;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) noexcept = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) noexcept = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) noexcept = 0;
    virtual HRESULT Commit(DWORD flags) noexcept = 0;
    virtual HRESULT Revert() noexcept = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) noexcept = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) noexcept = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) noexcept = 0;
    virtual HRESULT Clone(IStream** stream) noexcept = 0;
};
