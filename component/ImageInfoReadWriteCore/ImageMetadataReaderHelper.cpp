#include "component/ImageInfoReadWriteCore/ImageMetadataReaderHelper.h"

#include <string>

#include "component/Core/PropertyValueConversion.h"
#include "component/ImageInfoReadWriteCore/ImageReaderHelper.h"
#include "component/ImageInfoReadWriteCore/MetadataQueryTables.h"
#include "component/ImageInfoReadWriteCore/WicValues.h"
#include "platform/runtime/propsys.h"

namespace OrvinellComponent::ImageInfoReadWriteCore {
namespace {

using Windows::Foundation::IPropertyValue;
using Windows::Foundation::PropertyValue;
using Windows::Foundation::Collections::IMap;

struct GpsNames {
    std::u16string_view decimal, numerator, denominator, reference, negative;
};
constexpr GpsNames kGps[] = {
    {u"System.GPS.LatitudeDecimal", u"System.GPS.LatitudeNumerator", u"System.GPS.LatitudeDenominator",
     u"System.GPS.LatitudeRef", u"S"},
    {u"System.GPS.LongitudeDecimal", u"System.GPS.LongitudeNumerator", u"System.GPS.LongitudeDenominator",
     u"System.GPS.LongitudeRef", u"W"},
};
constexpr std::u16string_view kBitDepth = u"System.Image.BitDepth";

void readBitDepth(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const rt::hstring& name,
                  const IMap<rt::hstring, rt::IInspectable>& result) {
    if (!factory || !frame) return;
    (void)SucceedsOrFailsWithHresult([&] {
        const auto info = GetPixelFormatInfo(factory, GetPixelFormat(frame));
        UINT bits = 0;
        rt::check_hresult(info->GetBitsPerPixel(&bits));
        result.Insert(name, PropertyValue::CreateUInt32(bits));
    });
}

// Degrees, minutes and seconds as rationals; a zero denominator ends the sum.
void readGpsDecimal(IWICMetadataQueryReader* queryReader, const GpsNames& gps, const rt::hstring& name,
                    const IMap<rt::hstring, rt::IInspectable>& result) {
    IPropertyValue numerator, denominator, reference;
    (void)SucceedsOrFailsWithHresult([&] {
        numerator = ReadSingleMetadataValue(queryReader, gps.numerator);
        denominator = ReadSingleMetadataValue(queryReader, gps.denominator);
        reference = ReadSingleMetadataValue(queryReader, gps.reference);
    });
    using Windows::Foundation::PropertyType;
    if (!numerator || !denominator || !reference || numerator.Type() != PropertyType::UInt32Array ||
        denominator.Type() != PropertyType::UInt32Array || reference.Type() != PropertyType::String)
        return;
    rt::com_array<std::uint32_t> n, d;
    numerator.GetUInt32Array(n);
    denominator.GetUInt32Array(d);
    double value = 0.0, scale = 1.0;
    for (std::size_t i = 0; i < 3 && i < n.size() && i < d.size(); ++i) {
        if (d[i] == 0) break;
        value += n[i] / (d[i] * scale);
        scale *= 60;
    }
    if (reference.GetString() == gps.negative) value = -value;
    result.Insert(name, PropertyValue::CreateDouble(value));
}

void readByQueries(IWICMetadataQueryReader* queryReader, const ContainerQueryTable* table, const rt::hstring& name,
                   const IMap<rt::hstring, rt::IInspectable>& result) {
    for (std::u16string_view query : ReadQueries(table, name.view())) {
        IPropertyValue value;
        (void)SucceedsOrFailsWithHresult([&] { value = ReadSingleMetadataValue(queryReader, query); });
        if (!value) continue;
        rt::IInspectable found = value;
        if (const auto type = ReadValueType(name.view()))
            found = Core::implementation::WinrtHelpersImpl::ConvertPropertyValue(found, *type);
        result.Insert(name, found);
        return;
    }
}

}  // namespace

void ReadMetadata(IWICMetadataQueryReader* queryReader, IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                  const Windows::Foundation::Collections::IIterable<rt::hstring>& names,
                  const IMap<rt::hstring, rt::IInspectable>& result) {
    rt::check_pointer(queryReader);
    const ContainerQueryTable* table = nullptr;
    GUID container{};
    if (queryReader->GetContainerFormat(&container) >= 0) table = QueryTableFor(container);
    for (auto it = names.First(); it.HasCurrent(); it.MoveNext()) {
        const rt::hstring name = it.Current();
        if (name.view() == kBitDepth) {
            readBitDepth(factory, frame, name, result);
            continue;
        }
        const GpsNames* gps = nullptr;
        for (const GpsNames& g : kGps)
            if (name.view() == g.decimal) gps = &g;
        if (gps)
            readGpsDecimal(queryReader, *gps, name, result);
        else
            readByQueries(queryReader, table, name, result);
    }
}

IPropertyValue ReadSingleMetadataValue(IWICMetadataQueryReader* queryReader, std::u16string_view query) {
    rt::check_pointer(queryReader);
    const std::u16string terminated(query);
    ScopedPropVariant value;
    rt::check_hresult(queryReader->GetMetadataByName(terminated.c_str(), value.put()));
    return PropVariantToIPropertyValueCorrected(value.get());
}

IPropertyValue PropVariantToIPropertyValueCorrected(const PROPVARIANT& value) {
    if (value.vt == VT_BOOL) return PropertyValue::CreateBoolean(value.boolVal != 0).as<IPropertyValue>();
    rt::IInspectable converted;
    rt::check_hresult(rt::PropVariantToWinRTPropertyValue(value, converted));
    if (!converted) return nullptr;
    return converted.as<IPropertyValue>();
}

}  // namespace OrvinellComponent::ImageInfoReadWriteCore
