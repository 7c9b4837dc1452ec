#pragma once
// The process-wide tables of the component, built once at load in one fixed order and destroyed
// in the reverse order at unload. No table reads another's; after start-up they are read-only.
#include <span>

namespace OrvinellComponent::module {

struct TableStep {
    const char* name;
    void (*build)();
    void (*destroy)();
};

class ModuleTables {
public:
    static void Build() noexcept;
    static void Destroy() noexcept;

    // Runs the steps in order, and the destroy functions of those built in reverse order.
    static void Build(std::span<const TableStep> steps) noexcept;
    static void Destroy(std::span<const TableStep> steps) noexcept;

    static std::span<const TableStep> Steps() noexcept;
};

}  // namespace OrvinellComponent::module
