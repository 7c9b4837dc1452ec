#include "component/module/ModuleTables.h"

#include "component/Win2DCore/DeviceWrapperRegistry.h"

namespace OrvinellComponent::module {
namespace {

// The order in which the tables are built:
//   1. the property names carried over on export,
//   2. the recursive mutexes guarding each effect-data class's shared Default instance,
//      interleaved with the first custom shader property key, the device registry and the
//      asset-loader table as their classes come in source order,
//   3. the remaining custom shader property keys,
//   4. the DeviceWrapper registry (its mutex, then its map),
//   5. the effect type id to asset-loader table,
//   6. the effect type id to realizer-maker table,
//   7. the metadata query tables.
// Each table joins this list, at its place, with the subsystem that owns it.
constexpr TableStep kSteps[] = {
    {"DeviceWrapper registry", &Win2DCore::DeviceWrapperRegistry::Build, &Win2DCore::DeviceWrapperRegistry::Destroy},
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
