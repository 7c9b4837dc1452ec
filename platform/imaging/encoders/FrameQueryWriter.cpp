/*
 * Keeps a frame's EXIF values in a list with one entry for each directory and tag. Get, set and
 * remove first turn the query or property name into such a key through resolve, then take the lock
 * to work on the list. resolve needs no lock, as it reads only members that are const. After seal,
 * set and remove are refused while reads still work, and entries hands out a copy of the list for
 * BuildExifTiff.
 */
#include "platform/imaging/encoders/FrameQueryWriter.h"

#include <algorithm>

#include "platform/imaging/metadata/PolicyNames.h"
#include "platform/imaging/metadata/QueryParser.h"

namespace imaging::encoders {
namespace {

bool sameName(std::u16string_view a, std::u16string_view b) {
    // Folds only A to Z; other characters must match exactly.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// A segment that carries an id or asks for a particular index is not a plain block name, even when
// the name fits.
bool isBlock(const metadata::QuerySegment& s, std::u16string_view name) {
    return s.indexKind == metadata::QuerySegment::Index::First && s.id.empty() && sameName(s.name, name);
}

}  // namespace

HRESULT FrameQueryWriter::GetContainerFormat(GUID* containerFormat) noexcept {
    if (!containerFormat) return E_INVALIDARG;
    *containerFormat = m_format;
    return S_OK;
}

HRESULT FrameQueryWriter::GetLocation(UINT maxLength, WCHAR* location, UINT* actualLength) noexcept {
    if (!actualLength) return E_INVALIDARG;
    *actualLength = 2;
    // The location is "/" and its terminator, so 2 characters. A null buffer just asks for that
    // size.
    if (!location) return S_OK;
    if (maxLength < 2) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    location[0] = u'/';
    location[1] = u'\0';
    return S_OK;
}

// Strips the container's EXIF root, then an optional exif or gps block, and takes the last
// segment's id as the tag. Under "/app1/ifd", the query "/app1/ifd/exif/{ushort=33434}" has four
// segments: two for the root, one that picks the directory and one with the tag.
HRESULT FrameQueryWriter::resolve(LPCWSTR name, Key& key) const {
    if (!name) return E_INVALIDARG;
    std::u16string_view query(name);
    if (query.empty() || query.front() != u'/') {
        const auto mapped = metadata::queryOfPolicyName(m_format, query);
        if (!mapped) return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
        query = *mapped;
    }
    std::vector<metadata::QuerySegment> segments, root;
    if (const HRESULT hr = metadata::parseQuery(query, segments); hr < 0) return hr;
    if (m_exifRoot.empty() || metadata::parseQuery(m_exifRoot, root) < 0 || segments.size() < root.size() + 1)
        return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (!isBlock(segments[i], root[i].name)) return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
    std::size_t at = root.size();
    key.directory = ExifDirectory::Ifd0;
    if (segments.size() == at + 2) {
        if (isBlock(segments[at], u"exif")) key.directory = ExifDirectory::Exif;
        else if (isBlock(segments[at], u"gps")) key.directory = ExifDirectory::Gps;
        else return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
        ++at;
    }
    // Exactly one segment may be left, so deeper paths are refused.
    if (at + 1 != segments.size()) return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
    const metadata::PropValue& id = segments[at].id;
    // TIFF tags have 16 bits; a 32-bit id is taken only if it fits, so it cannot wrap onto another
    // tag.
    if (id.type() == VT_UI2) key.tag = id.get().uiVal;
    else if (id.type() == VT_UI4 && id.get().ulVal <= 0xFFFF) key.tag = static_cast<std::uint16_t>(id.get().ulVal);
    else return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
    return S_OK;
}

// The caller must hold m_lock for as long as it uses the iterator.
std::vector<ExifEntry>::iterator FrameQueryWriter::find(const Key& key) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const ExifEntry& e) { return e.directory == key.directory && e.tag == key.tag; });
}

HRESULT FrameQueryWriter::GetMetadataByName(LPCWSTR name, PROPVARIANT* value) noexcept {
    return rt::impl::boundary([&] {
        Key key{};
        rt::check_hresult(resolve(name, key));
        std::lock_guard lock(m_lock);
        const auto it = find(key);
        if (it == m_entries.end()) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
        // With a null value the call only tells whether the entry exists.
        if (value) rt::check_hresult(it->value.copyTo(value));
    });
}

HRESULT FrameQueryWriter::GetEnumerator(IEnumString** enumerator) noexcept {
    if (enumerator) *enumerator = nullptr;
    return E_NOTIMPL;
}

HRESULT FrameQueryWriter::SetMetadataByName(LPCWSTR name, const PROPVARIANT* value) noexcept {
    if (!value) return E_INVALIDARG;
    return rt::impl::boundary([&] {
        Key key{};
        rt::check_hresult(resolve(name, key));
        // Refusing other types here keeps the list to values that BuildExifTiff can convert.
        if (!IsExifValueType(value->vt)) rt::throw_hresult(WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE);
        PROPVARIANT copy{};
        // The copy is made before the lock is taken, so a failure leaves the list as it was.
        rt::check_hresult(PropVariantCopy(&copy, value));
        metadata::PropValue owned(copy);
        std::lock_guard lock(m_lock);
        // Checked under the lock that seal takes, so no change can slip in once seal has returned.
        if (m_sealed) rt::throw_hresult(WINCODEC_ERR_WRONGSTATE);
        // Setting a key again replaces its value, which keeps keys unique.
        if (const auto it = find(key); it != m_entries.end()) it->value = std::move(owned);
        else m_entries.push_back({key.directory, key.tag, std::move(owned)});
    });
}

HRESULT FrameQueryWriter::RemoveMetadataByName(LPCWSTR name) noexcept {
    return rt::impl::boundary([&] {
        Key key{};
        rt::check_hresult(resolve(name, key));
        std::lock_guard lock(m_lock);
        // A sealed writer reports the wrong state even for a key it does not hold.
        if (m_sealed) rt::throw_hresult(WINCODEC_ERR_WRONGSTATE);
        const auto it = find(key);
        if (it == m_entries.end()) rt::throw_hresult(WINCODEC_ERR_PROPERTYNOTFOUND);
        m_entries.erase(it);
    });
}

void FrameQueryWriter::seal() {
    std::lock_guard lock(m_lock);
    m_sealed = true;
}

// Call seal first when the copy must be final; otherwise a set or remove may still follow it.
std::vector<ExifEntry> FrameQueryWriter::entries() const {
    std::lock_guard lock(m_lock);
    return m_entries;
}

}  // namespace imaging::encoders
