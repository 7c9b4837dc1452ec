#pragma once
// Realizes a group: its children in list order, each through a realizer of its own kind kept per
// child instance, each output feeding the next; then the group's mask step and prior-data cache,
// keyed by the chain's output, so that a chain whose children all reused their outputs returns
// the group's previous result.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "component/Effects/GroupedEffectData.h"
#include "component/Effects/GroupedEffectRealizer.g.h"
#include "component/ImageProcessingCore/EffectMaskApplier.h"
#include "component/ImageProcessingCore/PriorEffectDataCache.h"

namespace OrvinellComponent::Effects::implementation {

using ::Microsoft::Graphics::Canvas::ICanvasImage;

class GroupedEffectRealizer : public GroupedEffectRealizerT<GroupedEffectRealizer> {
public:
    static IEffectRealizer CreateNewInstance();

    bool CanRealizeEffectData(const IEffectData& effectData) const;
    ICanvasImage ApplyEffectToImageSource(const IEffectData& effectData, const IRootEffectAssetLoader& assetLoader,
                                          const ICanvasImage& source, const Win2DCore::IDeviceWrapper& device,
                                          const IReadOnlyEffectRealizerOptions& options, bool keepCachedResources,
                                          const IImageProcessingState& processingState);
    void ClearOutputSource();
    void ClearOutput(bool closeOutput);
    bool HasCachedResources() const;
    bool HasCachedRealizedEffect(const ICanvasImage& image, bool includeNested) const;
    // Drops the realizers of children that left the list; whether any was dropped.
    bool SyncChildRealizers(const IGroupedEffectData& data);

private:
    using ChildMap = std::map<std::uint64_t, IEffectRealizer>;

    bool Sync(const IVectorView<IEffectData>& list, std::uint64_t listId);
    // Empties the map and returns the realizers it held.
    std::vector<IEffectRealizer> TakeChildren();
    void PublishLocked();
    // The stored source and the prior data.
    void ForgetRealization();

    ImageProcessingCore::EffectMaskApplier m_maskApplier;
    mutable std::recursive_mutex m_lock;
    ImageProcessingCore::PriorEffectDataCache m_priorEffectData;
    std::uint64_t m_lastListId = 0;
    ChildMap m_children;
    std::shared_ptr<const ChildMap> m_published;  // read by HasCachedRealizedEffect without the lock
    ICanvasImage m_storedSource;
};

}  // namespace OrvinellComponent::Effects::implementation
