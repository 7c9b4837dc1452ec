#include "platform/imaging/metadata/PolicyNames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/imaging/metadata/QueryResolve.h"
#include "platform/imaging/wicapi/WicTypes.h"
#include "platform/runtime/hstring.h"

namespace imaging::metadata {
namespace {

using K = PolicyKind;

// A query as its root (I IFD0, E EXIF, G GPS, X XMP, P IPTC) and its tail below that root.
struct Row {
    std::u16string_view name;
    K kind;
    std::array<std::u16string_view, 4> queries;
    bool isSigned = false;
    std::u16string_view reference = {};  // for the ...Decimal form of a GPS coordinate
};

// The names the platform maps, after WIC's photo metadata policies. A Rational row also answers to
// its name with "Numerator" and "Denominator" (one half each) and, for GPS coordinates, "Decimal".
const Row kRows[] = {
    {u"System.ApplicationName", K::Text, {u"I{ushort=305}", u"Xxmp:CreatorTool"}},
    {u"System.Author", K::TextList, {u"X<xmpseq>dc:creator", u"Pby-line", u"I{ushort=315}", u"I{ushort=40093}"}},
    {u"System.Comment", K::Text, {u"I{ushort=40092}", u"E{ushort=37510}", u"X<xmpalt>exif:UserComment"}},
    {u"System.Copyright", K::Text, {u"I{ushort=33432}", u"Pcopyright notice", u"X<xmpalt>dc:rights"}},
    {u"System.DateAcquired", K::Date, {u"XMicrosoftPhoto:DateAcquired"}},
    {u"System.Keywords", K::TextList, {u"X<xmpbag>dc:subject", u"Pkeywords", u"I{ushort=40094}"}},
    {u"System.Rating", K::UInt32, {u"I{ushort=18249}", u"XMicrosoftPhoto:Rating"}},
    {u"System.SimpleRating", K::UInt32, {u"I{ushort=18246}", u"Xxmp:Rating"}},
    {u"System.Subject", K::Text, {u"I{ushort=40095}", u"X<xmpalt>dc:description", u"Pcaption"}},
    {u"System.Title", K::Text, {u"X<xmpalt>dc:title", u"I{ushort=270}", u"I{ushort=40091}", u"Pobject name"}},
    {u"System.Image.BitDepth", K::AsStored, {u"I{ushort=258}"}},
    {u"System.GPS.VersionID", K::AsStored, {u"G{ushort=0}"}},
    {u"System.GPS.LatitudeRef", K::Text, {u"G{ushort=1}"}},
    {u"System.GPS.Latitude", K::Rational, {u"G{ushort=2}"}, false, u"{ushort=1}"},
    {u"System.GPS.LongitudeRef", K::Text, {u"G{ushort=3}"}},
    {u"System.GPS.Longitude", K::Rational, {u"G{ushort=4}"}, false, u"{ushort=3}"},
    {u"System.GPS.AltitudeRef", K::AsStored, {u"G{ushort=5}"}},
    {u"System.GPS.Altitude", K::Rational, {u"G{ushort=6}"}},
    {u"System.GPS.Satellites", K::Text, {u"G{ushort=8}"}},
    {u"System.GPS.Status", K::Text, {u"G{ushort=9}"}},
    {u"System.GPS.MeasureMode", K::Text, {u"G{ushort=10}"}},
    {u"System.GPS.DOP", K::Rational, {u"G{ushort=11}"}},
    {u"System.GPS.SpeedRef", K::Text, {u"G{ushort=12}"}},
    {u"System.GPS.Speed", K::Rational, {u"G{ushort=13}"}},
    {u"System.GPS.TrackRef", K::Text, {u"G{ushort=14}"}},
    {u"System.GPS.Track", K::Rational, {u"G{ushort=15}"}},
    {u"System.GPS.ImgDirectionRef", K::Text, {u"G{ushort=16}"}},
    {u"System.GPS.ImgDirection", K::Rational, {u"G{ushort=17}"}},
    {u"System.GPS.MapDatum", K::Text, {u"G{ushort=18}"}},
    {u"System.GPS.DestLatitudeRef", K::Text, {u"G{ushort=19}"}},
    {u"System.GPS.DestLatitude", K::Rational, {u"G{ushort=20}"}, false, u"{ushort=19}"},
    {u"System.GPS.DestLongitudeRef", K::Text, {u"G{ushort=21}"}},
    {u"System.GPS.DestLongitude", K::Rational, {u"G{ushort=22}"}, false, u"{ushort=21}"},
    {u"System.GPS.DestBearingRef", K::Text, {u"G{ushort=23}"}},
    {u"System.GPS.DestBearing", K::Rational, {u"G{ushort=24}"}},
    {u"System.GPS.DestDistanceRef", K::Text, {u"G{ushort=25}"}},
    {u"System.GPS.DestDistance", K::Rational, {u"G{ushort=26}"}},
    {u"System.GPS.ProcessingMethod", K::AsStored, {u"G{ushort=27}"}},
    {u"System.GPS.AreaInformation", K::AsStored, {u"G{ushort=28}"}},
    {u"System.GPS.Date", K::Text, {u"G{ushort=29}"}},
    {u"System.GPS.Differential", K::AsStored, {u"G{ushort=30}"}},
    {u"System.Photo.Aperture", K::Rational, {u"E{ushort=37378}"}},
    {u"System.Photo.Brightness", K::Rational, {u"E{ushort=37379}"}, true},
    {u"System.Photo.CameraManufacturer", K::Text, {u"I{ushort=271}", u"Xtiff:Make"}},
    {u"System.Photo.CameraModel", K::Text, {u"I{ushort=272}", u"Xtiff:Model"}},
    {u"System.Photo.CameraSerialNumber", K::Text, {u"E{ushort=42033}", u"Xaux:SerialNumber"}},
    {u"System.Photo.Contrast", K::AsStored, {u"E{ushort=41992}"}},
    {u"System.Photo.DateTaken", K::Date, {u"E{ushort=36867}", u"Xexif:DateTimeOriginal"}},
    {u"System.Photo.DigitalZoom", K::Rational, {u"E{ushort=41988}"}},
    {u"System.Photo.ExposureBias", K::Rational, {u"E{ushort=37380}"}, true},
    {u"System.Photo.ExposureTime", K::Rational, {u"E{ushort=33434}"}},
    {u"System.Photo.Flash", K::AsStored, {u"E{ushort=37385}"}},
    {u"System.Photo.FlashEnergy", K::Rational, {u"E{ushort=41483}"}},
    {u"System.Photo.FlashManufacturer", K::Text, {u"XMicrosoftPhoto:FlashManufacturer"}},
    {u"System.Photo.FlashModel", K::Text, {u"XMicrosoftPhoto:FlashModel"}},
    {u"System.Photo.FNumber", K::Rational, {u"E{ushort=33437}"}},
    {u"System.Photo.FocalLength", K::Rational, {u"E{ushort=37386}"}},
    {u"System.Photo.FocalLengthInFilm", K::AsStored, {u"E{ushort=41989}"}},
    {u"System.Photo.ISOSpeed", K::AsStored, {u"E{ushort=34855}"}},
    {u"System.Photo.LensManufacturer", K::Text, {u"E{ushort=42035}", u"XMicrosoftPhoto:LensManufacturer"}},
    {u"System.Photo.LensModel", K::Text, {u"E{ushort=42036}", u"XMicrosoftPhoto:LensModel"}},
    {u"System.Photo.LightSource", K::AsStored, {u"E{ushort=37384}"}},
    {u"System.Photo.MaxAperture", K::Rational, {u"E{ushort=37381}"}},
    {u"System.Photo.MeteringMode", K::AsStored, {u"E{ushort=37383}", u"Xexif:MeteringMode"}},
    {u"System.Photo.Orientation", K::AsStored, {u"I{ushort=274}", u"Xtiff:Orientation"}},
    {u"System.Photo.PeopleNames", K::TextList, {u"X<xmpbag>MicrosoftPhoto:PeopleNames"}},
    {u"System.Photo.PhotometricInterpretation", K::AsStored, {u"I{ushort=262}", u"Xtiff:PhotometricInterpretation"}},
    {u"System.Photo.ProgramMode", K::AsStored, {u"E{ushort=34850}", u"Xexif:ExposureProgram"}},
    {u"System.Photo.RelatedSoundFile", K::Text, {u"E{ushort=40964}"}},
    {u"System.Photo.Saturation", K::AsStored, {u"E{ushort=41993}"}},
    {u"System.Photo.Sharpness", K::AsStored, {u"E{ushort=41994}"}},
    {u"System.Photo.ShutterSpeed", K::Rational, {u"E{ushort=37377}"}, true},
    {u"System.Photo.SubjectDistance", K::Rational, {u"E{ushort=37382}"}},
    {u"System.Photo.WhiteBalance", K::AsStored, {u"E{ushort=41987}", u"Xexif:WhiteBalance"}},
};

// Where each root lies in a container; IPTC only where the container keeps it.
struct Roots {
    const rt::guid* container;
    std::u16string_view ifd, xmp, iptc;
};

const Roots kRoots[] = {
    {&GUID_ContainerFormatJpeg, u"/app1/ifd", u"/xmp", u"/app13/irb/8bimiptc/iptc"},
    {&GUID_ContainerFormatTiff, u"/ifd", u"/ifd/xmp", u"/ifd/iptc"},
    {&GUID_ContainerFormatHeif, u"/ifd", u"/ifd/xmp", u""},
    {&GUID_ContainerFormatPng, u"/ifd", u"/xmp", u""},
    {&GUID_ContainerFormatWebp, u"/ifd", u"/xmp", u""},
    {&GUID_ContainerFormatWmp, u"/ifd", u"/xmp", u""},
};

constexpr std::u16string_view kXpTags[] = {u"{ushort=40091}", u"{ushort=40092}", u"{ushort=40093}", u"{ushort=40094}",
                                           u"{ushort=40095}"};
constexpr std::u16string_view kUserComment = u"{ushort=37510}";

bool isXp(const PolicyQuery& q) {
    if (q.root != PolicyRoot::Ifd) return false;
    for (std::u16string_view t : kXpTags)
        if (q.tail == t) return true;
    return false;
}

std::u16string textOf(const PROPVARIANT& v) {
    if (v.vt == VT_LPWSTR) return v.pwszVal ? std::u16string(v.pwszVal) : std::u16string();
    if (v.vt == VT_LPSTR) return v.pszVal ? rt::utf8_to_utf16(v.pszVal) : std::u16string();
    return {};
}

std::span<const std::uint8_t> bytesOf(const PROPVARIANT& v) {
    if (v.vt == VT_BLOB) return {v.blob.pBlobData, v.blob.cbSize};
    if (v.vt == (VT_VECTOR | VT_UI1)) return {v.caub.pElems, v.caub.cElems};
    return {};
}

// UTF-16LE bytes, as the XP tags hold them, up to the first NUL.
std::u16string utf16le(std::span<const std::uint8_t> b) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(b[i] | b[i + 1] << 8);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

std::u16string storedText(const PolicyQuery& q, const PROPVARIANT& v) {
    if (isXp(q)) return utf16le(bytesOf(v));
    if (q.root == PolicyRoot::Exif && q.tail == kUserComment) {
        const auto b = bytesOf(v);
        if (b.size() < 8) return {};
        if (std::memcmp(b.data(), "UNICODE\0", 8) == 0) return utf16le(b.subspan(8));
        std::string ascii(b.begin() + 8, b.end());
        ascii.erase(std::find(ascii.begin(), ascii.end(), '\0'), ascii.end());
        return rt::utf8_to_utf16(ascii);
    }
    return textOf(v);
}

std::vector<std::u16string> split(const std::u16string& text) {
    std::vector<std::u16string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(u';', at);
        if (end == std::u16string::npos) end = text.size();
        std::u16string part = text.substr(at, end - at);
        while (!part.empty() && part.front() == u' ') part.erase(part.begin());
        if (!part.empty()) out.push_back(part);
        at = end + 1;
    }
    return out;
}

std::vector<std::u16string> blockTexts(const MetadataBlock& b) {
    std::vector<std::u16string> out;
    for (const MetadataItem& item : b.items())
        if (!item.block) out.push_back(textOf(item.value.get()));
    return out;
}

// The rationals of a value (one, or a vector), as numerator/denominator pairs.
std::vector<std::pair<std::int64_t, std::int64_t>> rationals(const PROPVARIANT& v, bool isSigned) {
    std::vector<std::uint64_t> packed;
    if (v.vt == VT_UI8 || v.vt == VT_I8) packed.push_back(v.uhVal.QuadPart);
    if (v.vt == (VT_VECTOR | VT_UI8) || v.vt == (VT_VECTOR | VT_I8))
        for (ULONG i = 0; i < v.cauh.cElems; ++i) packed.push_back(v.cauh.pElems[i].QuadPart);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (std::uint64_t p : packed) {
        const auto low = static_cast<std::uint32_t>(p), high = static_cast<std::uint32_t>(p >> 32);
        out.emplace_back(isSigned ? std::int64_t(std::int32_t(low)) : std::int64_t(low),
                         isSigned ? std::int64_t(std::int32_t(high)) : std::int64_t(high));
    }
    return out;
}

std::optional<std::uint32_t> unsignedOf(const PROPVARIANT& v) {
    switch (v.vt) {
        case VT_UI1: return v.bVal;
        case VT_UI2: return v.uiVal;
        case VT_UI4: return v.ulVal;
        case VT_I4:
            if (v.lVal >= 0) return static_cast<std::uint32_t>(v.lVal);
            return std::nullopt;
        case VT_LPWSTR:
        case VT_LPSTR: {
            const std::string s = rt::utf16_to_utf8(textOf(v));
            std::uint32_t n = 0;
            const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
            return n;
        }
        default: return std::nullopt;
    }
}

// Days from 1601-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFrom1601(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 134774;  // 134774: 1601 to 1970
}

std::optional<FILETIME> parseDate(const std::u16string& text) {
    const std::string s = rt::utf16_to_utf8(text);
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (std::sscanf(s.c_str(), "%4u%*1[:-]%2u%*1[:-]%2u%*1[ T]%2u:%2u:%2u", &y, &mo, &d, &h, &mi, &se) < 3)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
    const std::int64_t seconds = daysFrom1601(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    if (seconds < 0) return std::nullopt;
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10000000;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string formatDate(const FILETIME& t, bool xmp) {
    const std::uint64_t ticks = std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
    std::int64_t seconds = static_cast<std::int64_t>(ticks / 10000000);
    std::int64_t days = seconds / 86400 - 134774 + 719468;
    seconds %= 86400;
    const std::int64_t era = days / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char out[32];
    std::snprintf(out, sizeof out,
                  xmp ? "%04lld-%02u-%02uT%02lld:%02lld:%02lld" : "%04lld:%02u:%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return out;
}

std::vector<std::u16string> textsOf(const PROPVARIANT& v) {
    std::vector<std::u16string> out;
    if (v.vt == (VT_VECTOR | VT_LPWSTR) || v.vt == (VT_VECTOR | VT_LPSTR)) {
        for (ULONG i = 0; i < v.calpstr.cElems; ++i) {
            PROPVARIANT element{};
            element.vt = v.vt & ~VT_VECTOR;
            element.pszVal = v.calpstr.pElems[i];
            out.push_back(textOf(element));
        }
    } else if (v.vt == VT_LPWSTR || v.vt == VT_LPSTR) {
        out.push_back(textOf(v));
    }
    return out;
}

std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator) {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::u16string(separator) : u"") + parts[i];
    return out;
}

PropValue ui4Vector(const std::vector<std::uint32_t>& v) {
    return PropValue::vector(VT_UI4, v.data(), static_cast<std::uint32_t>(v.size()), 4);
}

}  // namespace

std::optional<PolicyName> policyOf(const rt::guid& containerFormat, std::u16string_view name) {
    const Roots* roots = nullptr;
    for (const Roots& r : kRoots)
        if (*r.container == containerFormat) roots = &r;
    if (!roots) return std::nullopt;
    const Row* row = nullptr;
    K kind = K::AsStored;
    for (const Row& r : kRows) {
        if (r.name == name) {
            row = &r;
            kind = r.kind;
            break;
        }
        if (r.kind != K::Rational || !name.starts_with(r.name)) continue;
        const std::u16string_view suffix = name.substr(r.name.size());
        if (suffix == u"Numerator")
            kind = K::Numerator;
        else if (suffix == u"Denominator")
            kind = K::Denominator;
        else if (suffix == u"Decimal" && !r.reference.empty())
            kind = K::Decimal;
        else
            continue;
        row = &r;
        break;
    }
    if (!row) return std::nullopt;
    PolicyName policy{kind, row->isSigned, {}, row->reference};
    for (std::u16string_view entry : row->queries) {
        if (entry.empty()) continue;
        const std::u16string_view tail = entry.substr(1);
        PolicyQuery q{PolicyRoot::Ifd, {}, tail};
        switch (entry[0]) {
            case u'I': q.query = std::u16string(roots->ifd); break;
            case u'E': q = {PolicyRoot::Exif, std::u16string(roots->ifd) + u"/exif", tail}; break;
            case u'G': q = {PolicyRoot::Gps, std::u16string(roots->ifd) + u"/gps", tail}; break;
            case u'X': q = {PolicyRoot::Xmp, std::u16string(roots->xmp), tail}; break;
            case u'P': q = {PolicyRoot::Iptc, std::u16string(roots->iptc), tail}; break;
            default: continue;
        }
        if (q.query.empty()) continue;  // the container keeps no such block
        q.query += u"/" + std::u16string(tail);
        policy.queries.push_back(std::move(q));
    }
    return policy;
}

PropValue policyRead(const PolicyName& policy, const PolicyQuery& query, const MetadataItem* item,
                     const MetadataBlock* block, const PropValue* reference) {
    if (block) {
        const auto texts = blockTexts(*block);
        if (policy.kind == K::TextList) return PropValue::wideVector(texts);
        if (policy.kind == K::Text) {
            const MetadataItem* preferred = block->findItem(PropValue::wide(u"x-default"));
            if (preferred && !preferred->block) return PropValue::wide(textOf(preferred->value.get()));
            return texts.empty() ? PropValue() : PropValue::wide(texts.front());
        }
        return {};
    }
    if (!item) return {};
    const PROPVARIANT& v = item->value.get();
    switch (policy.kind) {
        case K::AsStored: return item->value;
        case K::Text: {
            if (const auto texts = textsOf(v); texts.size() > 1) return PropValue::wide(texts.front());
            const std::u16string text = storedText(query, v);
            return text.empty() && v.vt != VT_LPWSTR && v.vt != VT_LPSTR ? PropValue() : PropValue::wide(text);
        }
        case K::TextList: {
            if (isXp(query)) return PropValue::wideVector(split(storedText(query, v)));
            const auto texts = textsOf(v);
            return texts.empty() ? PropValue() : PropValue::wideVector(texts);
        }
        case K::UInt32: {
            const auto n = unsignedOf(v);
            return n ? PropValue::ui4(*n) : PropValue();
        }
        case K::Numerator:
        case K::Denominator: {
            const auto parts = rationals(v, policy.isSigned);
            if (parts.empty()) return {};
            std::vector<std::uint32_t> halves;
            for (const auto& [n, d] : parts)
                halves.push_back(static_cast<std::uint32_t>(policy.kind == K::Numerator ? n : d));
            if (parts.size() > 1) return ui4Vector(halves);
            if (policy.isSigned) return PropValue::i4(static_cast<std::int32_t>(halves[0]));
            return PropValue::ui4(halves[0]);
        }
        case K::Rational: {
            const auto parts = rationals(v, policy.isSigned);
            std::vector<double> values;
            for (const auto& [n, d] : parts) values.push_back(d ? double(n) / double(d) : 0.0);
            if (values.empty()) return {};
            if (values.size() == 1) return PropValue::r8(values[0]);
            return PropValue::vector(VT_R8, values.data(), static_cast<std::uint32_t>(values.size()), 8);
        }
        case K::Decimal: {
            const auto parts = rationals(v, false);
            double degrees = 0, scale = 1;
            for (const auto& [n, d] : parts) {
                if (!d) return {};
                degrees += double(n) / double(d) / scale;
                scale *= 60;
            }
            if (parts.empty()) return {};
            const std::u16string hemisphere = reference ? textOf(reference->get()) : u"";
            if (hemisphere == u"S" || hemisphere == u"W") degrees = -degrees;
            return PropValue::r8(degrees);
        }
        case K::Date: {
            const auto time = parseDate(textOf(v));
            if (!time) return {};
            PROPVARIANT p{};
            p.vt = VT_FILETIME;
            p.filetime = *time;
            return PropValue(p);
        }
    }
    return {};
}

PropValue policyWrite(const PolicyName& policy, const PolicyQuery& query, const PROPVARIANT& value,
                      const PropValue* existing) {
    const bool tiff = query.root == PolicyRoot::Ifd || query.root == PolicyRoot::Exif || query.root == PolicyRoot::Gps;
    switch (policy.kind) {
        case K::AsStored:
            if (query.root == PolicyRoot::Xmp) {
                const auto n = unsignedOf(value);
                if (!n) return {};
                const std::string text = std::to_string(*n);
                return PropValue::wide(std::u16string(text.begin(), text.end()));
            }
            {
                PROPVARIANT copy{};
                if (value.vt == VT_EMPTY || PropVariantCopy(&copy, &value) < 0) return {};
                return PropValue(copy);
            }
        case K::Text:
        case K::TextList: {
            const auto texts = textsOf(value);
            if (texts.empty()) return {};
            if (query.root == PolicyRoot::Xmp)
                return policy.kind == K::Text ? PropValue::wide(texts.front()) : PropValue::wideVector(texts);
            if (query.root == PolicyRoot::Iptc) {
                std::vector<std::string> narrow;
                for (const auto& t : texts) narrow.push_back(rt::utf16_to_utf8(t));
                return policy.kind == K::Text ? PropValue::ansi(narrow.front()) : PropValue::ansiVector(narrow);
            }
            const std::u16string text =
                policy.kind == K::Text ? texts.front() : join(texts, isXp(query) ? u";" : u"; ");
            if (isXp(query)) {
                std::vector<std::uint8_t> bytes;
                for (char16_t c : text) bytes.insert(bytes.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
                bytes.insert(bytes.end(), {0, 0});
                return PropValue::bytes(bytes);
            }
            if (query.root == PolicyRoot::Exif && query.tail == kUserComment) {
                std::vector<std::uint8_t> bytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
                for (char16_t c : text) bytes.insert(bytes.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
                return PropValue::blob(bytes);
            }
            return PropValue::ansi(rt::utf16_to_utf8(text));
        }
        case K::UInt32: {
            const auto n = unsignedOf(value);
            if (!n) return {};
            if (tiff) return *n <= 0xFFFF ? PropValue::ui2(static_cast<std::uint16_t>(*n)) : PropValue();
            const std::string text = std::to_string(*n);
            return PropValue::wide(std::u16string(text.begin(), text.end()));
        }
        case K::Numerator:
        case K::Denominator: {
            if (!tiff) return {};
            // The other half comes from what the field holds, else 0 over 1.
            std::vector<std::uint32_t> halves;
            if (value.vt == VT_UI4 || value.vt == VT_I4) halves.push_back(value.ulVal);
            if (value.vt == (VT_VECTOR | VT_UI4))
                halves.assign(value.caul.pElems, value.caul.pElems + value.caul.cElems);
            if (halves.empty()) return {};
            auto parts = existing ? rationals(existing->get(), false) : decltype(rationals(value, false)){};
            parts.resize(halves.size(), {0, 1});
            std::vector<std::uint64_t> packed;
            for (std::size_t i = 0; i < halves.size(); ++i) {
                auto [n, d] = parts[i];
                (policy.kind == K::Numerator ? n : d) = halves[i];
                packed.push_back(std::uint64_t(std::uint32_t(n)) | std::uint64_t(std::uint32_t(d)) << 32);
            }
            const VARTYPE element = policy.isSigned ? VT_I8 : VT_UI8;
            if (packed.size() == 1)
                return policy.isSigned ? PropValue::i8(std::int64_t(packed[0])) : PropValue::ui8(packed[0]);
            return PropValue::vector(element, packed.data(), static_cast<std::uint32_t>(packed.size()), 8);
        }
        case K::Date: {
            if (value.vt != VT_FILETIME) return {};
            const std::string text = formatDate(value.filetime, query.root == PolicyRoot::Xmp);
            return query.root == PolicyRoot::Xmp ? PropValue::wide(rt::utf8_to_utf16(text)) : PropValue::ansi(text);
        }
        case K::Rational:
        case K::Decimal: return {};
    }
    return {};
}

PropValue readPolicyName(const MetadataBlock& root, const PolicyName& policy) {
    for (const PolicyQuery& q : policy.queries) {
        std::vector<QuerySegment> segments;
        if (parseQuery(q.query, segments) < 0) continue;
        Found found;
        if (!resolveQuery(root, segments, 0, {}, found)) continue;
        PropValue reference;
        if (policy.kind == K::Decimal) {
            std::vector<QuerySegment> ref;
            Found at;
            const std::u16string query =
                q.query.substr(0, q.query.size() - q.tail.size()) + std::u16string(policy.reference);
            if (parseQuery(query, ref) >= 0 && resolveQuery(root, ref, 0, {}, at) && at.item)
                reference = at.item->value;
        }
        PropValue value = policyRead(policy, q, found.block ? nullptr : found.item, found.block, &reference);
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace imaging::metadata
