#include "component/module/ModuleTables.h"

#include "component/Effects/Combined/EffectRealizerTable.h"
#include "component/Effects/Custom/CustomShaderEffect.h"
#include "component/Effects/EffectAssetLoaderManager.h"
#include "component/ImageProcessingCore/EffectDefaults.h"
#include "component/Win2DCore/DeviceWrapperRegistry.h"

namespace OrvinellComponent::module {
namespace {

// The tables in the order they are built. A subsystem that owns a table adds its step here, at
// the place its start-up order asks for.
constexpr TableStep kSteps[] = {
    {"effect-data Default instances", &ImageProcessingCore::EffectDefaults::Build,
     &ImageProcessingCore::EffectDefaults::Destroy},
    {"custom shader effect keys", &Effects::Custom::ShaderKeys::Build, &Effects::Custom::ShaderKeys::Destroy},
    {"DeviceWrapper registry", &Win2DCore::DeviceWrapperRegistry::Build, &Win2DCore::DeviceWrapperRegistry::Destroy},
    {"effect asset loader table", &Effects::implementation::EffectAssetLoaderManager::Build,
     &Effects::implementation::EffectAssetLoaderManager::Destroy},
    {"effect realizer table", &Effects::Combined::EffectRealizerTable::Build,
     &Effects::Combined::EffectRealizerTable::Destroy},
    {"end of tables", nullptr, nullptr},
};

}  // namespace

std::span<const TableStep> ModuleTables::Steps() noexcept { return {kSteps, std::size(kSteps) - 1}; }

void ModuleTables::Build() noexcept { Build(Steps()); }
void ModuleTables::Destroy() noexcept { Destroy(Steps()); }

void ModuleTables::Build(std::span<const TableStep> steps) noexcept {
    for (const auto& step : steps)
        if (step.build) step.build();
}

void ModuleTables::Destroy(std::span<const TableStep> steps) noexcept {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (it->destroy) it->destroy();
}

}  // namespace OrvinellComponent::module
