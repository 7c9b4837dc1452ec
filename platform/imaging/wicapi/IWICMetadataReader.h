/*
 * Abstract COM interfaces for walking and editing metadata block by block. A block reader hands
 * out an IWICMetadataReader for a top-level block; that reader gives its items by index, by key or
 * through an enumerator, and a nested block turns up as a further reader inside an item's value.
 * The writers derive from the readers, so code that edits a block can read it back through the
 * same pointer. Declaration order fixes the vtable slots, so reordering or inserting a method
 * breaks binary callers.
 */
#pragma once
// One metadata block as items (schema, id, value), and a frame's list of its top-level blocks;
// the writers of both.
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/propvariant.h"
#include "platform/runtime/unknown.h"

// A forward declaration is enough, since the type appears below only behind a pointer.
struct IWICMetadataHandlerInfo;

struct IEnumUnknown : rt::abi::IUnknown {
    static constexpr rt::guid iid{"00000100-0000-0000-C000-000000000046"};
    using base_interface = rt::abi::IUnknown;
    // S_OK means that count elements were delivered, S_FALSE that the sequence ended first: asking
    // for 4 with 3 left gives S_FALSE and *fetched = 3. The caller releases each pointer it
    // receives.
    virtual HRESULT Next(ULONG count, rt::abi::IUnknown** elements, ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG count) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    // The clone starts at the current position, then the two advance independently.
    virtual HRESULT Clone(IEnumUnknown** enumerator) noexcept = 0;
};

struct IWICEnumMetadataItem : rt::abi::IUnknown {
    static constexpr rt::guid iid{"DC2BB46D-3F07-481E-8625-220C4AEDBB33"};
    using base_interface = rt::abi::IUnknown;
    // Any of the three arrays may be null.
    virtual HRESULT Next(ULONG count, PROPVARIANT* schemas, PROPVARIANT* ids, PROPVARIANT* values,
                         ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG count) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IWICEnumMetadataItem** enumerator) noexcept = 0;
};

struct IWICMetadataReader : rt::abi::IUnknown {
    static constexpr rt::guid iid{"9204FE99-D8FC-4FD5-A001-9536B067A899"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetMetadataFormat(GUID* format) noexcept = 0;
    virtual HRESULT GetMetadataHandlerInfo(IWICMetadataHandlerInfo** info) noexcept = 0;
    virtual HRESULT GetCount(UINT* count) noexcept = 0;
    // A nested block's value is VT_UNKNOWN holding its IWICMetadataReader. Any out-parameter may be null.
    virtual HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) noexcept = 0;
    // Schema and id together form the key, so the same id can occur under two schemas, as property
    // names do in XMP namespaces.
    virtual HRESULT GetValue(const PROPVARIANT* schema, const PROPVARIANT* id, PROPVARIANT* value) noexcept = 0;
    virtual HRESULT GetEnumerator(IWICEnumMetadataItem** enumerator) noexcept = 0;
};

struct IWICMetadataWriter : IWICMetadataReader {
    static constexpr rt::guid iid{"F7836E16-3BE0-470B-86BB-160D0AECD7DE"};
    using base_interface = IWICMetadataReader;
    virtual HRESULT SetValue(const PROPVARIANT* schema, const PROPVARIANT* id, const PROPVARIANT* value) noexcept = 0;
    virtual HRESULT SetValueByIndex(UINT index, const PROPVARIANT* schema, const PROPVARIANT* id,
                                    const PROPVARIANT* value) noexcept = 0;
    virtual HRESULT RemoveValue(const PROPVARIANT* schema, const PROPVARIANT* id) noexcept = 0;
    virtual HRESULT RemoveValueByIndex(UINT index) noexcept = 0;
};

struct IWICMetadataBlockReader : rt::abi::IUnknown {
    static constexpr rt::guid iid{"FEAA2A8D-B3F3-43E4-B25C-D1DE990A1AE1"};
    using base_interface = rt::abi::IUnknown;
    virtual HRESULT GetContainerFormat(GUID* containerFormat) noexcept = 0;
    virtual HRESULT GetCount(UINT* count) noexcept = 0;
    // Indexes start at 0 and end one below GetCount. The caller owns a reference to the returned
    // reader and releases it.
    virtual HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) noexcept = 0;
    virtual HRESULT GetEnumerator(IEnumUnknown** enumerator) noexcept = 0;
};

struct IWICMetadataBlockWriter : IWICMetadataBlockReader {
    static constexpr rt::guid iid{"08FB9676-B444-41E8-8DBE-6A53A542BFF1"};
    using base_interface = IWICMetadataBlockReader;
    // The blocks of reader that this container can hold, copied whole, in its order.
    virtual HRESULT InitializeFromBlockReader(IWICMetadataBlockReader* reader) noexcept = 0;
    virtual HRESULT GetWriterByIndex(UINT index, IWICMetadataWriter** writer) noexcept = 0;
    virtual HRESULT AddWriter(IWICMetadataWriter* writer) noexcept = 0;
    virtual HRESULT SetWriterByIndex(UINT index, IWICMetadataWriter* writer) noexcept = 0;
    // The blocks behind the removed one move into the gap: after removing index 1 of 4, the old
    // index 2 is index 1 and the count is 3. Removing several blocks is simplest from the highest
    // index down.
    virtual HRESULT RemoveWriterByIndex(UINT index) noexcept = 0;
};
