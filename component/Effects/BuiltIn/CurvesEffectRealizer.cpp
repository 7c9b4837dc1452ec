/*
 * Turns up to five tone curves into table lookups over the source image. The image is converted
 * into the effect's colour space, sent through one table stage holding the red, green, blue and
 * alpha curves, then through a second stage that applies the value curve to the three colours, and
 * converted back. A stage with no curves is skipped, but keeps its effect detached for later use.
 * The output caches remember the curve objects and smooth flags last used, so a table is rebuilt
 * only when one of them changes. The curve setter of the data record is here too, because it
 * shares the point helpers.
 */
#include "component/Effects/BuiltIn/CurvesEffectRealizer.h"

#include "component/Core/CustomVectorViewImpl.h"
#include "component/Effects/BuiltIn/CurveMath.h"
#include "component/Effects/BuiltIn/CurvesEffectData.h"
#include "component/Effects/BuiltIn/LayerSteps.h"

namespace OrvinellComponent::Effects::BuiltIn::implementation {
namespace {

// Every point of a caller's list, read at once.
std::vector<Vector2> PointsOf(const CurvePoints& curve) {
    // Size and GetMany are two separate calls on the caller's object, so the vector is cut to the
    // count actually delivered; a list that shrank in between leaves no made-up (0, 0) points at
    // the end.
    std::vector<Vector2> points(curve ? curve.Size() : 0);
    if (!points.empty()) points.resize(curve.GetMany(0, points));
    return points;
}

bool IsEmpty(const CurvePoints& curve) { return !curve || curve.Size() == 0; }

// The same object (two nulls too), or lists of equal length with exactly equal points.
bool SamePoints(const CurvePoints& a, const CurvePoints& b) {
    // COM identity is defined on IUnknown, so both sides are converted before comparing; other
    // interface pointers to one object may differ.
    if (rt::IUnknown(a) == rt::IUnknown(b)) return true;
    // A null list and an empty one count as different here, although IsEmpty treats them alike.
    if (!a || !b || a.Size() != b.Size()) return false;
    for (std::uint32_t i = 0, n = a.Size(); i < n; ++i) {
        const Vector2 p = a.GetAt(i), q = b.GetAt(i);
        // A NaN is unequal to itself, so a list containing one matches only as the same object.
        if (!(p.X == q.X && p.Y == q.Y)) return false;
    }
    return true;
}

// What sets one curve apart from the others: its two cache keys and the functions that write its
// table and flag. Plain function pointers keep the tables of channels constexpr.
struct Channel {
    std::u16string_view curveKey, smoothKey;
    void (*table)(const TableTransferEffect& effect, rt::array_view<float> values);
    // Writes the channel's Disable flag when it differs.
    void (*disable)(const TableTransferEffect& effect, bool disabled);
};

// Pasting the name yields keys and property calls together: Red gives u"RedCurve",
// u"IsRedCurveSmooth", RedTable and RedDisable. The leading u"" makes the whole joined literal
// UTF-16.
#define ORV_CURVE_CHANNEL(Name)                                                                     \
    Channel {                                                                                       \
        u"" #Name "Curve", u"Is" #Name "CurveSmooth",                                               \
            [](const TableTransferEffect& e, rt::array_view<float> v) { e.Name##Table(v); },        \
            [](const TableTransferEffect& e, bool d) { ORV_WRITE_IF_CHANGED(e, Name##Disable, d); } \
    }
// The order must match the first four entries of the curves, smooth and empty arrays in
// BuildGraph, which share its index.
constexpr Channel kChannels[] = {ORV_CURVE_CHANNEL(Red), ORV_CURVE_CHANNEL(Green), ORV_CURVE_CHANNEL(Blue),
                                 ORV_CURVE_CHANNEL(Alpha)};
#undef ORV_CURVE_CHANNEL

// The colour tables of the value stage.
void WriteValueTable(const TableTransferEffect& effect, rt::array_view<float> table) {
    effect.RedTable(table);
    effect.GreenTable(table);
    effect.BlueTable(table);
}

// A stage whose curves are all empty keeps its effect, detached, with identity tables for the
// curves it last had.
template <std::size_t N>
void Detach(OutputSlot<TableTransferEffect>& slot, const Channel (&channels)[N], bool valueStage) {
    const auto held = slot.Cache().CachedOutput();
    const auto effect = held ? held.try_as<TableTransferEffect>() : TableTransferEffect(nullptr);
    if (!effect) return;
    ImageProcessingCore::RealizedOutputCacheScope scope(slot.Cache());
    // The source and its record go together; with the record left behind, the same image could
    // later pass for still attached.
    effect.Source(nullptr);
    slot.Cache().EraseInput(u"Source");
    const auto identity = IdentityCurveTable();
    for (const Channel& channel : channels) {
        // Recording null marks the curve as gone, so further renders without it skip the table
        // write, and a curve set later is seen as a change and gets its table built.
        if (!slot.Cache().RecordInputIfChanged(channel.curveKey, nullptr)) continue;
        if (valueStage)
            WriteValueTable(effect, identity);
        else
            channel.table(effect, identity);
    }
    scope.Commit();
}

// The writers are null because this stage goes through WriteValueTable instead; calling them would
// crash, so Detach must get valueStage as true with this array.
constexpr Channel kValueChannel[] = {{u"ValueCurve", u"IsValueCurveSmooth", nullptr, nullptr}};

}  // namespace

void CurvesEffectData::Field(CurvePoints Fields::*member, const CurvePoints& value) {
    if (value && value.Size() > kMaxCurvePointCount) return;  // ignored, not refused
    if (SamePoints(value, Field(member))) return;             // the stored object stays
    // The points are copied out of the caller's list, so later edits to that list do not reach the
    // record. Null is stored as null.
    RecordFields::Field(member, value ? Core::implementation::WinrtHelpersImpl::MakeCustomVectorView(PointsOf(value))
                                      : CurvePoints(nullptr));
}

void CurvesEffectRealizer::ClampCurvePoints(std::span<Vector2> points) noexcept {
    for (auto& p : points) p = ClampCurvePoint(p);
}

rt::com_array<CurveBezierSegment> CurvesEffectRealizer::CreateCurveBezierSegments(rt::array_view<Vector2> points,
                                                                                  bool clamp) {
    // The namespace is spelled out because the member of the same name hides the free function.
    const auto segments = implementation::CreateCurveBezierSegments(points, clamp);
    return {segments.begin(), segments.end()};
}

rt::com_array<Vector2> CurvesEffectRealizer::FlattenCurveBezierSegments(rt::array_view<CurveBezierSegment> segments,
                                                                        bool clamp) {
    // With a tolerance of 0.01 and a limit of 100, a segment 0.25 wide gets 25 steps and one
    // spanning the full width gets 100.
    return FlattenCurveBezierSegmentsWithTolerance(segments, kCurveTolerance, kCurveStepLimit, clamp);
}

rt::com_array<Vector2> CurvesEffectRealizer::FlattenCurveBezierSegmentsWithTolerance(
    rt::array_view<CurveBezierSegment> segments, float tolerance, std::int32_t maxSteps, bool clamp) {
    const auto points = implementation::FlattenCurveBezierSegments(segments, tolerance, maxSteps, clamp);
    return {points.begin(), points.end()};
}

ImageProcessingCore::ICanvasImage CurvesEffectRealizer::BuildGraph(const ICurvesEffectData& data,
                                                                   const ImageProcessingCore::Realization& r) {
    const auto code = std::int32_t(data.EffectColorSpace());
    const bool linear = EffectColorSpaceConversionSlot::IsWorkingSpaceLinear(r.options);
    // The properties are read once, so the emptiness tests and the tables below work on the same
    // list objects.
    const CurvePoints curves[] = {data.RedCurve(), data.GreenCurve(), data.BlueCurve(), data.AlphaCurve(),
                                  data.ValueCurve()};
    const bool smooth[] = {data.IsRedCurveSmooth(), data.IsGreenCurveSmooth(), data.IsBlueCurveSmooth(),
                           data.IsAlphaCurveSmooth(), data.IsValueCurveSmooth()};
    bool empty[5];
    for (int c = 0; c < 5; ++c) empty[c] = IsEmpty(curves[c]);
    const bool channelsEmpty = empty[0] && empty[1] && empty[2] && empty[3];

    ICanvasImage current = r.source;
    // Any table stage that runs clamps its own output. With every curve empty neither runs, so a
    // separate clamp step does that work; otherwise that step's kept output is closed.
    if (channelsEmpty && empty[4])
        current = ClampedToUnit(m_clamp, r, current);
    else
        m_clamp.ClearOutput(true);
    current = ApplyEffectColorSpaceConversion(m_into, code, linear, false, r.assetLoader, current, r.device, r.options,
                                              r.keepCachedResources);

    // Records the curve and its flag (both, in that order) and says whether either changed.
    const auto changed = [this](ImageProcessingCore::RealizedOutputCache& cache, const Channel& channel,
                                const CurvePoints& curve, bool isSmooth) {
        // Two statements rather than one || expression: a short circuit would leave the curve
        // unrecorded after a flag change, and the next render would rebuild the table for nothing.
        const bool flagChanged = cache.RecordInputIfChanged(channel.smoothKey, isSmooth ? m_smooth : m_sharp);
        const bool curveChanged = cache.RecordInputIfChanged(channel.curveKey, curve);
        return flagChanged || curveChanged;
    };
    if (channelsEmpty) {
        Detach(m_channels, kChannels, false);
    } else {
        auto stage = m_channels.Begin(r.options);
        const TableTransferEffect& effect = stage.Target();
        for (int c = 0; c < 4; ++c) {
            const Channel& channel = kChannels[c];
            // An empty curve beside a filled one gets the identity table, and its channel is
            // disabled below as well.
            if (changed(m_channels.Cache(), channel, curves[c], smooth[c]))
                channel.table(effect, BuildCurveTable(PointsOf(curves[c]), smooth[c]));
            channel.disable(effect, empty[c]);
        }
        ORV_WRITE_IF_CHANGED(effect, ClampOutput, true);
        stage.Input(u"Source", EffectSourceOf(current));
        current = stage.Commit();
    }
    if (empty[4]) {
        Detach(m_value, kValueChannel, true);
    } else {
        auto stage = m_value.Begin(r.options);
        const TableTransferEffect& effect = stage.Target();
        // The value curve must leave alpha alone. That setting does not depend on the record, so
        // it is written just once, when the effect is new.
        if (stage.Fresh()) effect.AlphaDisable(true);
        if (changed(m_value.Cache(), kValueChannel[0], curves[4], smooth[4]))
            WriteValueTable(effect, BuildCurveTable(PointsOf(curves[4]), smooth[4]));
        ORV_WRITE_IF_CHANGED(effect, ClampOutput, true);
        stage.Input(u"Source", EffectSourceOf(current));
        current = stage.Commit();
    }
    // The way back has its own slot, since both directions keep their effects between renders.
    return ApplyEffectColorSpaceConversion(m_back, code, linear, true, r.assetLoader, current, r.device, r.options,
                                           r.keepCachedResources);
}

}  // namespace OrvinellComponent::Effects::BuiltIn::implementation
