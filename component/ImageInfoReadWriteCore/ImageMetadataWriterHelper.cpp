#include "component/ImageInfoReadWriteCore/ImageMetadataWriterHelper.h"

#include <cmath>
#include <cstring>
#include <string>

#include "component/Core/PropertyValueConversion.h"
#include "component/ImageInfoReadWriteCore/MetadataQueryTables.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/imaging/metadata/MetadataFormats.h"
#include "platform/runtime/propsys.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {
namespace {

using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyValue;

struct GpsDecimal {
    std::u16string_view name, numerator, denominator, reference, positive, negative;
};
constexpr GpsDecimal kGpsDecimals[] = {
    {u"System.GPS.LatitudeDecimal", u"System.GPS.LatitudeNumerator", u"System.GPS.LatitudeDenominator",
     u"System.GPS.LatitudeRef", u"N", u"S"},
    {u"System.GPS.LongitudeDecimal", u"System.GPS.LongitudeNumerator", u"System.GPS.LongitudeDenominator",
     u"System.GPS.LongitudeRef", u"E", u"W"},
};
constexpr std::u16string_view kAltitude = u"System.GPS.Altitude";
constexpr std::u16string_view kAltitudeParts[] = {u"System.GPS.AltitudeNumerator", u"System.GPS.AltitudeDenominator",
                                                  u"System.GPS.AltitudeRef"};
constexpr std::u16string_view kGpsVersion = u"System.GPS.VersionID";
constexpr std::u16string_view kGpsDate = u"System.GPS.Date";
constexpr std::u16string_view kGpsDateTag = u"/app1/ifd/gps/{ushort=7}";

const ContainerQueryTable* tableOf(IWICMetadataQueryReader* reader) {
    GUID container{};
    return reader->GetContainerFormat(&container) >= 0 ? QueryTableFor(container) : nullptr;
}

const GpsDecimal* gpsDecimalOf(std::u16string_view name) {
    for (const GpsDecimal& g : kGpsDecimals)
        if (g.name == name) return &g;
    return nullptr;
}

// Degrees, minutes and thousandths of seconds, each a rational, as EXIF keeps a coordinate.
// NaN and infinities have no degrees: refused, so the name is not written.
void writeGpsDecimal(IWICMetadataQueryWriter* writer, const GpsDecimal& gps, double v) {
    if (!std::isfinite(v)) rt::throw_hresult(E_INVALIDARG);
    double a = std::fmod(std::fabs(v), 360.0);
    std::uint32_t numerators[3], denominators[3] = {1, 1, 1000};
    for (int i = 0; i < 2; ++i) {
        numerators[i] = static_cast<std::uint32_t>(std::floor(a));
        a = std::max(0.0, (a - numerators[i]) * 60);
    }
    numerators[2] = static_cast<std::uint32_t>(std::round(a * 1000));
    WriteSingleMetadataValue(writer, gps.numerator, PropertyValue::CreateUInt32Array(numerators));
    WriteSingleMetadataValue(writer, gps.denominator, PropertyValue::CreateUInt32Array(denominators));
    WriteSingleMetadataValue(writer, gps.reference,
                             PropertyValue::CreateString(rt::hstring(v >= 0 ? gps.positive : gps.negative)));
}

// Millimetres in an unsigned 32-bit numerator: a height beyond it is written as the largest.
void writeAltitude(IWICMetadataQueryWriter* writer, double v) {
    if (!std::isfinite(v)) rt::throw_hresult(E_INVALIDARG);
    const double millimetres = std::min(std::round(std::fabs(v) * 1000), double(UINT32_MAX));
    WriteSingleMetadataValue(writer, kAltitudeParts[0],
                             PropertyValue::CreateUInt32(static_cast<std::uint32_t>(millimetres)));
    WriteSingleMetadataValue(writer, kAltitudeParts[1], PropertyValue::CreateUInt32(1000));
    WriteSingleMetadataValue(writer, kAltitudeParts[2], PropertyValue::CreateUInt8(v < 0 ? 1 : 0));
}

// An XMP array: a nested writer of the array's kind with one element under each index.
void writeXmpArray(IWICImagingFactory* factory, IWICMetadataQueryWriter* writer, std::u16string_view query,
                   XmpArrayKind kind, const IPropertyValue& value) {
    rt::com_array<rt::hstring> items;
    value.GetStringArray(items);
    rt::com_ptr<IWICMetadataQueryWriter> nested;
    const GUID& format = kind == XmpArrayKind::Seq ? GUID_MetadataFormatXMPSeq : GUID_MetadataFormatXMPBag;
    rt::check_hresult(factory->CreateQueryWriter(format, nullptr, nested.put()));
    for (std::uint32_t i = 0; i < items.size(); ++i)
        WriteSingleMetadataValue(nested.get(), u"/{ulong=" + rt::utf8_to_utf16(std::to_string(i)) + u"}",
                                 PropertyValue::CreateString(items[i]));
    PROPVARIANT unknown{};
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = nested.get();  // borrowed: the writer takes its own reference
    const std::u16string terminated(query);
    rt::check_hresult(writer->SetMetadataByName(terminated.c_str(), &unknown));
}

bool writeQuery(IWICImagingFactory* factory, IWICMetadataQueryWriter* writer, const ContainerQueryTable* table,
                std::u16string_view query, const rt::IInspectable& value) {
    const QueryValueType type =
        WriteQueryType(table, query).value_or(QueryValueType{PropertyType::Empty, XmpArrayKind::None});
    const rt::IInspectable typed = type.type == PropertyType::Empty
                                       ? value
                                       : Core::implementation::WinrtHelpersImpl::ConvertPropertyValue(value, type.type);
    const auto property = typed.try_as<IPropertyValue>();
    if (type.arrayKind != XmpArrayKind::None && property && property.Type() == PropertyType::StringArray) {
        if (!factory) return false;
        return SucceedsOrFailsWithHresult([&] { writeXmpArray(factory, writer, query, type.arrayKind, property); });
    }
    return SucceedsOrFailsWithHresult([&] { WriteSingleMetadataValue(writer, query, typed); });
}

bool removeQuery(IWICMetadataQueryWriter* writer, std::u16string_view query) {
    const std::u16string terminated(query);
    return writer->RemoveMetadataByName(terminated.c_str()) >= 0;
}

void append(const MetadataNameList& list, const rt::hstring& name) { list.Append(name); }

}  // namespace

void WriteSingleMetadataValue(IWICMetadataQueryWriter* queryWriter, std::u16string_view query,
                              const rt::IInspectable& value) {
    rt::check_pointer(queryWriter);
    ScopedPropVariant variant;
    const auto property = value.try_as<IPropertyValue>();
    if (property && property.Type() == PropertyType::String && IsAnsiStringQuery(query)) {
        // The system code page of this platform is UTF-8.
        const std::string text = rt::utf16_to_utf8(property.GetString().view());
        auto* ansi = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
        if (!ansi) rt::throw_hresult(E_OUTOFMEMORY);
        std::memcpy(ansi, text.c_str(), text.size() + 1);
        PROPVARIANT* p = variant.put();
        p->vt = VT_LPSTR;
        p->pszVal = ansi;
    } else {
        rt::check_hresult(rt::WinRTPropertyValueToPropVariant(value, variant.put()));
    }
    const std::u16string terminated(query);
    rt::check_hresult(queryWriter->SetMetadataByName(terminated.c_str(), &variant.get()));
}

void WriteMetadata(IWICImagingFactory* factory, IWICMetadataQueryWriter* queryWriter, const MetadataValues& values,
                   const MetadataNameList& written) {
    rt::check_pointer(queryWriter);
    const ContainerQueryTable* table = tableOf(queryWriter);
    bool gpsWritten = false;
    for (auto it = values.First(); it.HasCurrent(); it.MoveNext()) {
        const auto pair = it.Current();
        const rt::hstring name = pair.Key();
        const rt::IInspectable value = pair.Value();
        const auto property = value.try_as<IPropertyValue>();
        if (!property) continue;
        const GpsDecimal* gps = gpsDecimalOf(name.view());
        if (gps || name.view() == kAltitude) {
            if (property.Type() != PropertyType::Double) continue;
            const double v = property.GetDouble();
            if (SucceedsOrFailsWithHresult(
                    [&] { gps ? writeGpsDecimal(queryWriter, *gps, v) : writeAltitude(queryWriter, v); })) {
                append(written, name);
                gpsWritten = true;
            }
            continue;
        }
        if (name.view() == kGpsVersion) gpsWritten = false;  // the caller's version stays as given
        bool reported = false;
        for (std::u16string_view query : WriteQueries(table, name.view()))
            if (writeQuery(factory, queryWriter, table, query, value) && !reported) {
                append(written, name);
                reported = true;
            }
        for (std::u16string_view query : RemoveOnWriteQueries(table, name.view()))
            (void)removeQuery(queryWriter, query);
    }
    if (gpsWritten) {
        const std::uint8_t version[] = {2, 2, 0, 0};
        (void)SucceedsOrFailsWithHresult(
            [&] { WriteSingleMetadataValue(queryWriter, kGpsVersion, PropertyValue::CreateUInt8Array(version)); });
    }
}

void RemoveMetadata(IWICMetadataQueryWriter* queryWriter, const MetadataNames& names, const MetadataNameList& removed) {
    rt::check_pointer(queryWriter);
    const ContainerQueryTable* table = tableOf(queryWriter);
    for (auto it = names.First(); it.HasCurrent(); it.MoveNext()) {
        const rt::hstring name = it.Current();
        const std::u16string_view n = name.view();
        // A decimal GPS name stands for its three fields; it is removed only when all three are.
        const GpsDecimal* gps = gpsDecimalOf(n);
        if (gps || n == kAltitude) {
            const std::u16string_view parts[3] = {gps ? gps->numerator : kAltitudeParts[0],
                                                  gps ? gps->denominator : kAltitudeParts[1],
                                                  gps ? gps->reference : kAltitudeParts[2]};
            bool all = true;
            for (std::u16string_view part : parts)
                if (!(all = removeQuery(queryWriter, part))) break;
            if (all) append(removed, name);
            continue;
        }
        if (n == kGpsDate) {
            const bool byName = removeQuery(queryWriter, kGpsDate);
            const bool byTag = removeQuery(queryWriter, kGpsDateTag);
            if (byName || byTag) append(removed, name);
            continue;
        }
        bool reported = false;
        for (std::u16string_view query : RemoveQueries(table, n))
            if (removeQuery(queryWriter, query) && !reported) {
                append(removed, name);
                reported = true;
            }
    }
}

bool IsContainerLevelName(const GUID& containerFormat, std::u16string_view key) noexcept {
    return IsContainerLevelKey(QueryTableFor(containerFormat), key);
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
