// The cable and GeForce4-class materials on the OpenGL display: their program sets compile (the register-combiner
// texts through the texture-program back end), and the bending registers they publish agree.
#include "Game/Render/BatchChunk.h"
#include "Game/Render/CableMaterial.h"

#include "GlTestKernel.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <gtest/gtest.h>

#include <string>

using namespace Trellan;

TEST(CableMaterialGl, EveryKindCompilesAndTheBendingRegistersAgree)
{
    GlTestKernel gl;
    ASSERT_TRUE(gl.ready);
    Qov::MaterialManager* manager = gl.kernel->GetMaterialManager();

    // Mesa runs the bridge and cable programs: a mesh naming them gets them, never the GeForce4-class kinds.
    for (const char* kind : {"bridge", "cable"}) {
        Qov::Material* material = nullptr;
        ASSERT_EQ(manager->GetMaterial(material, (std::string("member.m.") + kind).c_str()), Qov::kMaterialOk);
        EXPECT_EQ(material->GetType(), Qov::PooledString(kind));
        material->Release();
    }

    int32_t registers[2][3] = {};
    const char* kinds[] = {"cable", "gf4cable", "gf4bridge"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kinds[k]);
        BridgeRegisterMap::Current().scale = BridgeRegisterMap::Current().model0 = -1;
        auto* material = dynamic_cast<BridgeBaseMaterial*>(Qov::CreateMaterialOfType(Qov::PooledString(kinds[k]), manager));
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(material->GetPrograms().IsComplete());
        EXPECT_EQ(material->cubeOnUnit3, k == 0 ? 0 : 1);
        if (k < 2) {
            const BridgeRegisterMap& map = BridgeRegisterMap::Current();
            registers[k][0] = map.scale;
            registers[k][1] = map.model0;
            registers[k][2] = map.model1;
            EXPECT_GE(map.scale, 10);
            EXPECT_GT(map.model0, map.scale);
            EXPECT_GT(map.model1, map.model0);
        }
        material->Release();
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(registers[0][i], registers[1][i]) << "register " << i;
}
