// The bridge material's factory on the OpenGL display: the program set compiles once and sizes the batches.
#include "Game/Render/BatchChunk.h"
#include "Game/Render/BridgeMaterial.h"
#include "Game/Render/BridgePrograms.h"
#include "GlTestKernel.h"

#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Trellan;

TEST(BridgeMaterialGl, TheSetCompilesOnceAndSizesTheBatches)
{
    GlTestKernel gl;
    ASSERT_TRUE(gl.ready);
    Qov::RenderKernel* kernel = gl.kernel.get();
    Qov::Display* display = kernel->GetDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(bridgeBatchCapacity, 1);

    Qov::MaterialManager* manager = kernel->GetMaterialManager();
    auto* first = dynamic_cast<BridgeBaseMaterial*>(Qov::CreateMaterialOfType(Qov::PooledString("bridge"), manager));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetPrograms().IsComplete());
    // Mesa's ARB back end gives 256 constants: 14 pieces a batch.
    EXPECT_EQ(bridgeBatchCapacity, BridgeCapacityFor(BridgeConstantCount(display)));
    EXPECT_EQ(bridgeBatchCapacity, 14);
    // The caches the materials submit to exist in the kernel.
    EXPECT_NE(kernel->FindCache(Qov::PooledString("ChunkCache")), nullptr);
    EXPECT_NE(kernel->FindCache(Qov::PooledString("TrxAlphaBlendCache")), nullptr);

    const size_t programs = display->GetVertexProgramManager()->Count();
    const size_t combiners = display->GetTextureCombinerManager()->Count();
    auto* second = dynamic_cast<BridgeBaseMaterial*>(Qov::CreateMaterialOfType(Qov::PooledString("bridge"), manager));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(display->GetVertexProgramManager()->Count(), programs);
    EXPECT_EQ(display->GetTextureCombinerManager()->Count(), combiners);
    EXPECT_EQ(second->GetPrograms().bump, first->GetPrograms().bump);
    EXPECT_EQ(second->GetPrograms().spot, first->GetPrograms().spot);
    EXPECT_EQ(second->GetPrograms().lit, first->GetPrograms().lit);
    // The register layout the materials publish: the arrays of a 256-constant display.
    const BridgeRegisterMap& map = BridgeRegisterMap::Current();
    EXPECT_EQ(map.mvp, 10);
    EXPECT_EQ(map.mv, 10);
    EXPECT_EQ(map.lightDir, 66);
    EXPECT_EQ(map.vcolor, 66);
    EXPECT_EQ(map.lightPos, 80);
    EXPECT_EQ(map.cameraPos, 94);
    EXPECT_EQ(map.spotParams, 108);
    EXPECT_EQ(map.ambientCol, 0);
    EXPECT_EQ(map.diffuseCol, 1);
    EXPECT_EQ(map.invLightRadius, 2);
    // The ARB form leaves the water clip to user clip plane 0: its programs read no clip plane.
    EXPECT_EQ(map.clipPlane0, -1);
    EXPECT_EQ(map.proj, 4);
    EXPECT_EQ(map.combinerDiffuseCol, 0);
    EXPECT_EQ(map.combinerAmbientCol, 1);
    second->Release();
    first->Release();
}
