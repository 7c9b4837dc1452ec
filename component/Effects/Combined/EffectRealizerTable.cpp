#include "component/Effects/Combined/EffectRealizerTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "component/Effects/BuiltIn/ChromaKeyEffectRealizer.h"
#include "component/Effects/BuiltIn/ClampEffectRealizer.h"
#include "component/Effects/BuiltIn/ColorManagementEffectRealizer.h"
#include "component/Effects/BuiltIn/ContrastEffectRealizer.h"
#include "component/Effects/BuiltIn/DirectionalBlurEffectRealizer.h"
#include "component/Effects/BuiltIn/EdgeDetectionEffectRealizer.h"
#include "component/Effects/BuiltIn/EmbossEffectRealizer.h"
#include "component/Effects/BuiltIn/ExposureEffectRealizer.h"
#include "component/Effects/BuiltIn/HdrToneMapEffectRealizer.h"
#include "component/Effects/BuiltIn/HdrToneMapExtraEffectRealizer.h"
#include "component/Effects/BuiltIn/SrgbToScRgbEffectRealizer.h"
#include "component/Effects/BuiltIn/WhiteLevelScaleEffectRealizer.h"
#include "component/Effects/GroupedEffectRealizer.h"

namespace OrvinellComponent::Effects::Combined {
namespace {

#define ORV_BUILT_IN(Name) u"OrvinellComponent.Effects.BuiltIn." Name "EffectData"

constexpr EffectKindRow kRows[] = {
    {ORV_BUILT_IN("HdrToneMap"), rt::guid{"C9074550-E2A3-4BA8-AAB9-5B4B6A5494CB"},
     &BuiltIn::implementation::HdrToneMapEffectRealizer::CreateNewInstance},
    {ORV_BUILT_IN("ColorManagement"), rt::guid{"A9F17923-C3E8-40AE-914B-FEC08CB11566"},
     &BuiltIn::implementation::ColorManagementEffectRealizer::CreateNewInstance},
    {ORV_BUILT_IN("Transform2D"), rt::guid{"A3652202-19AE-4781-A22D-42B70E5D8A99"}, nullptr},
    {ORV_BUILT_IN("AddBackgroundColor"), rt::guid{"88E0D9B7-AEFA-4F53-B595-2CE6B538A8B6"}, nullptr},
    {u"OrvinellComponent.Effects.GroupedEffectData", implementation::GroupedEffectData::kEffectTypeId,
     &implementation::GroupedEffectRealizer::CreateNewInstance},
    {ORV_BUILT_IN("Exposure"), rt::guid{"5D0FF170-ABD6-4272-9B48-352165FF6BFB"},
     &BuiltIn::implementation::ExposureEffectRealizer::Create},
    {ORV_BUILT_IN("Contrast"), rt::guid{"1D6202A5-D918-43DD-A29B-CACA13A154A4"},
     &BuiltIn::implementation::ContrastEffectRealizer::Create},
    {ORV_BUILT_IN("BlendWithTexture"), rt::guid{"15EDD99F-5588-4845-A99B-ECFA7ADA5E8B"}, nullptr},
    {ORV_BUILT_IN("BlendWithColor"), rt::guid{"9BE913C6-4222-4E24-BF3E-041EE8880859"}, nullptr},
    {ORV_BUILT_IN("Grayscale"), rt::guid{"C477EC39-8D19-4811-92F5-D65E1A7437E3"}, nullptr},
    {ORV_BUILT_IN("Sepia"), rt::guid{"5D3B67FE-74DA-49CC-8435-A7516E892F7F"}, nullptr},
    {ORV_BUILT_IN("AddNoise"), rt::guid{"6F1CC72D-1FC5-4EBD-BEEA-4E6543E81E17"}, nullptr},
    {ORV_BUILT_IN("Saturation"), rt::guid{"83F71737-B0F5-4E9C-A770-18B630A8BEE2"}, nullptr},
    {ORV_BUILT_IN("TemperatureAndTint"), rt::guid{"6B7A2442-FB83-4EBA-B13E-EEFC91ACD22E"}, nullptr},
    {ORV_BUILT_IN("HighlightsAndShadows"), rt::guid{"B4ACCCA0-DACA-4165-9C1B-4C81BB53A92B"}, nullptr},
    {ORV_BUILT_IN("Invert"), rt::guid{"431438CE-E70E-4292-B8CB-E1DDCE82C252"}, nullptr},
    {ORV_BUILT_IN("Colorize"), rt::guid{"4BE3A3D7-25CF-4232-9503-702CC4B01450"}, nullptr},
    {ORV_BUILT_IN("Levels"), rt::guid{"A32C55D1-71D9-4214-B2FA-5A2003800A6C"}, nullptr},
    {ORV_BUILT_IN("Curves"), rt::guid{"5B3D6599-EB14-4877-84C6-8C1EF98D9B95"}, nullptr},
    {ORV_BUILT_IN("Vignette"), rt::guid{"C6E616DA-76E8-495E-92A6-4046E8DE5F6A"}, nullptr},
    {ORV_BUILT_IN("Sharpen"), rt::guid{"D0485FBA-EB6F-435F-84FC-178A839A6C70"}, nullptr},
    {ORV_BUILT_IN("GaussianBlur"), rt::guid{"7350BA5C-8CC0-4120-A66B-67A5EA121C39"}, nullptr},
    {ORV_BUILT_IN("Tint"), rt::guid{"8E739C95-FEA0-40BD-938B-4E29A78F7569"}, nullptr},
    {ORV_BUILT_IN("WhiteLevelScale"), rt::guid{"7A29C3FB-F4A6-40C6-8697-8BB280F90C99"},
     &BuiltIn::implementation::WhiteLevelScaleEffectRealizer::CreateNewInstance},
    {ORV_BUILT_IN("Posterize"), rt::guid{"6B86BB76-B78F-45DC-BCFE-CBB3F7DF9AEF"}, nullptr},
    {ORV_BUILT_IN("HueRotation"), rt::guid{"BF8C112A-0839-46B7-AA0F-128EA9B471B5"}, nullptr},
    {ORV_BUILT_IN("Opacity"), rt::guid{"07D57BB4-3BD2-47AA-9E6D-BD3EC0A6B08E"}, nullptr},
    {ORV_BUILT_IN("SrgbToScRgb"), rt::guid{"0F96BAC7-CC77-4697-B810-68DBBFAB222D"},
     &BuiltIn::implementation::SrgbToScRgbEffectRealizer::CreateNewInstance},
    {ORV_BUILT_IN("Clamp"), rt::guid{"887158E4-7733-4969-9C35-731889F7D67F"},
     &BuiltIn::implementation::ClampEffectRealizer::Create},
    {ORV_BUILT_IN("DirectionalBlur"), rt::guid{"2F38EEED-86FF-4CAF-8391-CD7F6E26C8A7"},
     &BuiltIn::implementation::DirectionalBlurEffectRealizer::Create},
    {ORV_BUILT_IN("HdrToneMapExtra"), rt::guid{"DE64EC3A-23AD-4940-A4AA-DE58E55FA3EC"},
     &BuiltIn::implementation::HdrToneMapExtraEffectRealizer::CreateNewInstance},
    {ORV_BUILT_IN("Morphology"), rt::guid{"0E73E420-506F-4059-9DBB-DFB160AB6E96"}, nullptr},
    {ORV_BUILT_IN("Emboss"), rt::guid{"F92FEECE-687A-432A-8B1A-7A8ACB0182BA"},
     &BuiltIn::implementation::EmbossEffectRealizer::Create},
    {ORV_BUILT_IN("EdgeDetection"), rt::guid{"43B4AA1E-3A19-482B-A377-D6FA8F7840E0"},
     &BuiltIn::implementation::EdgeDetectionEffectRealizer::Create},
    {ORV_BUILT_IN("HueSaturation"), rt::guid{"567B6984-8D17-4BAA-A402-DF47507451EC"}, nullptr},
    {ORV_BUILT_IN("Vibrance"), rt::guid{"9AFBF61C-0A4E-46A6-A393-4AD53533EB16"}, nullptr},
    {ORV_BUILT_IN("ChromaKey"), rt::guid{"B74FABE9-FFBE-4B3D-AD9E-ECA1B70ABA92"},
     &BuiltIn::implementation::ChromaKeyEffectRealizer::Create},
};

#undef ORV_BUILT_IN

static_assert(std::size(kRows) == 37);

// The GUID's 16 bytes as stored (the first three fields little-endian here).
bool ByMemoryBytes(const rt::guid& a, const rt::guid& b) noexcept { return std::memcmp(&a, &b, sizeof(rt::guid)) < 0; }

using Table = std::vector<const EffectKindRow*>;
std::atomic<Table*> g_table{nullptr};

}  // namespace

std::span<const EffectKindRow> EffectRealizerTable::Rows() noexcept { return kRows; }

void EffectRealizerTable::Build() {
    auto table = std::make_unique<Table>();
    for (const EffectKindRow& row : kRows) {
        if (!row.create) continue;
        const auto at = std::lower_bound(
            table->begin(), table->end(), row.effectTypeId,
            [](const EffectKindRow* entry, const rt::guid& id) { return ByMemoryBytes(entry->effectTypeId, id); });
        if (at == table->end() || (*at)->effectTypeId != row.effectTypeId) table->insert(at, &row);
    }
    g_table.store(table.release(), std::memory_order_release);
}

void EffectRealizerTable::Destroy() { delete g_table.exchange(nullptr, std::memory_order_acq_rel); }

std::span<const EffectKindRow* const> EffectRealizerTable::Entries() noexcept {
    const Table* table = g_table.load(std::memory_order_acquire);
    return table ? std::span<const EffectKindRow* const>(*table) : std::span<const EffectKindRow* const>();
}

CreateRealizer EffectRealizerTable::Find(const rt::guid& effectTypeId) noexcept {
    const auto entries = Entries();
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), effectTypeId,
        [](const EffectKindRow* entry, const rt::guid& id) { return ByMemoryBytes(entry->effectTypeId, id); });
    return at != entries.end() && (*at)->effectTypeId == effectTypeId ? (*at)->create : nullptr;
}

}  // namespace OrvinellComponent::Effects::Combined
