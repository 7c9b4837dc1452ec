#pragma once
// Win2D PixelShaderEffect on the CPU: the shader bytes identify a registered kernel that runs
// per row; constants live in a property map keyed by the shader's constant names and, for
// programs with a constant buffer, in the $Globals bytes at the offsets the program gives.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/RowKernels.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

// Win2D SamplerCoordinateMapping.
enum class SamplerMapping : std::uint32_t { Unknown = 0, OneToOne = 1, Offset = 2 };

struct ShaderRowArgs {
    // Per input: the pixel at (x, y) in that input's window, and the window's row stride, so
    // offset mappings can reach neighbours as inputs[i][dx + dy * strides[i]].
    const Pixel* const* inputs;
    const std::ptrdiff_t* strides;
    Pixel* out;  // may alias inputs[0] for one-to-one inputs: read a pixel before writing it
    int count;
    int x, y;                                     // scene position of the first pixel
    const std::vector<PropertyValue>& constants;  // in the program's constant order
};

// A point-wise program over one segment of planes in place: its one input at the same position.
struct ShaderPlaneArgs {
    const std::uint8_t* globals;  // the $Globals bytes
    Planes& planes;
    int count;
    int x, y;  // scene position of the first pixel's top-left corner
};

struct ShaderConstant {
    std::string name;
    PropertyValue defaultValue;
    std::uint32_t offset = 0;  // in $Globals: floats as floats, bools as 32-bit 0 or 1
};

struct ShaderProgram {
    std::string name;
    std::uint32_t inputCount = 1;
    std::vector<ShaderConstant> constants;
    void (*run)(const ShaderRowArgs&) = nullptr;
    // A program with a constant buffer: its size; a point-wise one gives `planes` instead of
    // `run` and joins the fused chains.
    std::uint32_t globalsSize = 0;
    void (*planes)(const ShaderPlaneArgs&) = nullptr;
};

// Process-wide table from shader bytes to kernels, keyed by a hash of the bytes.
class ShaderRegistry {
public:
    static std::uint64_t key(std::span<const std::uint8_t> bytes) noexcept;
    // Replaces an earlier registration of the same bytes.
    static void add(std::span<const std::uint8_t> bytes, ShaderProgram program);
    // Null when the bytes are not registered. The renderer's own programs are always there.
    static std::shared_ptr<const ShaderProgram> find(std::span<const std::uint8_t> bytes);
};

class PixelShaderNode final : public PointwiseNode {
public:
    static constexpr std::uint32_t kMaxSources = 8;
    static const EffectKind& Kind();
    // Fails with E_INVALIDARG, as Win2D does for a bad shader, when the bytes are not a
    // registered program.
    explicit PixelShaderNode(std::span<const std::uint8_t> shaderBytes);

    const ShaderProgram& program() const noexcept { return *m_program; }
    // The map value, or the constant's default when the map has none.
    PropertyValue constant(std::string_view name) const;
    // Fails with E_INVALIDARG for a name the program lacks or a value of another type.
    void setConstant(std::string_view name, const PropertyValue& value);
    bool hasConstantValue(std::string_view name) const;
    // The constant buffer the kernel reads.
    std::span<const std::uint8_t> globals() const noexcept { return m_globals; }

    SamplerMapping sourceMapping(std::uint32_t index) const;
    void setSourceMapping(std::uint32_t index, SamplerMapping mapping);
    std::int32_t maxSamplerOffset() const noexcept { return m_maxOffset; }
    void setMaxSamplerOffset(std::int32_t offset);

    bool fusable() const noexcept override;
    void processRow(Pixel* row, int count, int x, int y) const override;
    void processPlanes(Planes& planes, int count, int x, int y) const override;
    RectI requiredSourceRect(std::uint32_t index, const RectI& output) const override;
    RectI invalidatedOutputRect(std::uint32_t index, const RectI& changed) const override;

protected:
    RectF boundsFromSources() const override;
    void renderEffect(const TileView& out, Scratch& scratch) const override;
    bool quantizesItself() const noexcept override { return pointwise(); }
    void prepareSelf(const PrepareContext& ctx) override;

private:
    bool oneToOne() const noexcept;
    // Runs as a point-wise effect: a one-to-one input, or a planes kernel, which reads its
    // input only at the output's position whatever mapping it was given.
    bool pointwise() const noexcept;
    void writeGlobal(std::size_t index);
    int constantIndex(std::string_view name) const noexcept;

    std::shared_ptr<const ShaderProgram> m_program;
    std::vector<PropertyValue> m_values;  // resolved constants, defaults where unset
    std::vector<bool> m_set;
    std::vector<std::uint8_t> m_globals;
    std::vector<SamplerMapping> m_mappings;
    std::int32_t m_maxOffset = 0;
};

}  // namespace gfx::render

#pragma GCC visibility pop
