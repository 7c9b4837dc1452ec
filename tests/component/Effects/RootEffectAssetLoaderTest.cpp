// The root asset loader's walk over effect trees, its loader map and the manager's table.
#include <gtest/gtest.h>

#include "EffectsTestSupport.h"
#include "component/Core/CustomCancellationTokenSource.h"
#include "component/Effects/EffectAssetLoaderManager.h"
#include "component/Effects/RootEffectAssetLoader.h"

namespace {

using namespace effects_test;
using ::Windows::Foundation::AsyncStatus;
using Manager = implementation::EffectAssetLoaderManager;

RootEffectAssetLoader Root() { return rt::make<implementation::RootEffectAssetLoader>(); }

TEST(RootEffectAssetLoader, TreeWithoutAssetsCompletesBeforeItIsReturned) {
    const auto root = Root();
    const auto tree = Group({Gamma(), nullptr, Group({Gamma(3)})});
    const auto action = root.LoadAssetsAsync(tree, Device(), false, 0, nullptr, false, nullptr);
    EXPECT_EQ(action.Status(), AsyncStatus::Completed);
    EXPECT_FALSE(root.HasAssets());
    EXPECT_FALSE(root.GetAssetLoader(tree));
    EXPECT_FALSE(root.GetAssetLoader(nullptr));
    EXPECT_TRUE(root.CanLoadAssetsForEffectData(tree));
    EXPECT_FALSE(root.CanLoadAssetsForEffectData(nullptr));

    EXPECT_EQ(root.LoadAssetsAsync(nullptr, nullptr, false, 0, nullptr, false, nullptr).Status(),
              AsyncStatus::Completed);
    EXPECT_FALSE(root.PruneAssetLoaders(nullptr)) << "nothing was held";
    EXPECT_FALSE(root.PruneAssetLoaders(tree));
    const auto clone = root.Clone().as<IRootEffectAssetLoader>();
    EXPECT_FALSE(clone.GetAssetLoader(tree));
}

TEST(RootEffectAssetLoader, NullDeviceIsRefused) {
    EXPECT_EQ(CodeOf([] { Root().LoadAssetsAsync(Gamma(), nullptr, false, 0, nullptr, false, nullptr); }),
              E_INVALIDARG);
}

TEST(EffectAssetLoaderManager, OnlyTextureBlendingHasALoaderKind) {
    ASSERT_EQ(Manager::Rows().size(), 1u);
    EXPECT_EQ(Manager::Rows()[0].effectTypeId, rt::guid("15EDD99F-5588-4845-A99B-ECFA7ADA5E8B"));
    EXPECT_FALSE(Manager::GetAssetLoader(nullptr));
    EXPECT_FALSE(Manager::GetAssetLoader(Gamma()));
    EXPECT_FALSE(Manager::GetAssetLoader(Group({})));
}

}  // namespace
