#pragma once
// Win2D ColorManagementEffect: ICC to ICC through lcms2, formula profiles exactly, mixed pairs
// through linear scRGB (linear BT.709) as the hub.
#include <memory>

#include "platform/graphics/render/EffectNode.h"
#include "platform/graphics/render/TransferCurves.h"
#include "platform/graphics/render/effects/ColorManagementProperties.g.h"
#include "platform/graphics/render/effects/ColorProfile.h"

#pragma GCC visibility push(default)  // the renderer is part of the platform library's interface

namespace gfx::render {

class ColorConversion;

class ColorManagementNode final : public ColorManagementProperties<PointwiseNode> {
public:
    ColorManagementNode();
    ~ColorManagementNode() override;
    void processPlanes(Planes& planes, int count, int x, int y) const override;

protected:
    void prepareSelf(const PrepareContext& ctx) override;
    void propertyChanged(std::uint32_t) override { m_conversion.reset(); }

private:
    std::shared_ptr<const ColorConversion> m_conversion;
    bool m_sourceOn8BitLevels = false;           // opaque segments then decode through 256-level tables
    bool m_clampIn = false, m_clampOut = false;  // an ICC side below Best quality
};

// A prepared conversion between two profiles on straight RGB floats (alpha untouched).
class ColorConversion {
public:
    // A null profile means sRGB. Fails with E_INVALIDARG when lcms2 cannot build the transform.
    ColorConversion(const ProfilePtr& source, std::uint32_t sourceIntent, const ProfilePtr& output,
                    std::uint32_t outputIntent);
    ~ColorConversion();
    ColorConversion(const ColorConversion&) = delete;
    ColorConversion& operator=(const ColorConversion&) = delete;
    // Converts straight planes in place, safe on many threads at once; `on8BitLevels` says the
    // colour planes hold 8-bit levels.
    void convertPlanes(Planes& p, int count, bool on8BitLevels) const noexcept;
    // Whether the conversion runs as curves and a matrix over vectors rather than through lcms2
    // and per-sample powers.
    bool vectorised() const noexcept { return m_curves != nullptr; }

private:
    struct Curves;
    void convertByReference(Pixel* row, int count) const noexcept;

    std::unique_ptr<const Curves> m_curves;
    void* m_lcmsIn = nullptr;   // source ICC to the hub, or ICC to ICC
    void* m_lcmsOut = nullptr;  // hub to output ICC
    bool m_direct = false;      // one lcms transform does it all
    TransferGamma m_decode = TransferGamma::G10, m_encode = TransferGamma::G10;
    bool m_decodeFormula = false, m_encodeFormula = false;
    bool m_studioIn = false, m_studioOut = false;
    float m_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // linear source primaries to output primaries
};

}  // namespace gfx::render

#pragma GCC visibility pop
