// The tree material on the recording display: it draws exactly as the engine's bump material while the level's
// billboard ambient colour is black, and raises its passes' ambient light by that colour otherwise. Displays
// without the bump passes get "onetex".
#include "Game/Render/TreeBumpMaterial.h"
#include "RenderTestKernel.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Trellan::TreeBumpMaterial;

// Every constant a pass writes, as text, in order.
std::vector<std::string> g_constants;

// Turns one constant into a line of text, so that whole runs can be compared as string lists. Four
// decimals hide differences in the last float bits but still show a change of 0.2.
void Note(const char* what, int index, const float v[4])
{
    char line[128];
    std::snprintf(line, sizeof line, "%s %d %.4f %.4f %.4f %.4f", what, index, v[0], v[1], v[2], v[3]);
    g_constants.push_back(line);
}

// Keeps the vertex constants out of the display: the override does not call the base, so they
// reach only g_constants. Returning true reports the write as done.
class NotingProgram : public Qov::VertexProgram {
public:
    explicit NotingProgram(Qov::Display* d) : VertexProgram(d, nullptr) {}
    bool SetLocalParameter(int index, const float v[4]) override
    {
        Note("vertex", index, v);
        return true;
    }
};

// The pixel side of the same recording. The word "pixel" keeps a register apart from a vertex
// constant of the same index when the texts are compared.
class NotingCombiner : public Qov::TextureCombiner {
public:
    explicit NotingCombiner(Qov::Display* d) : TextureCombiner(d) {}
    bool SetRegister(int index, const float v[4]) override
    {
        Note("pixel", index, v);
        return true;
    }
};

// Ignores both names, so whichever pass asks gets a new noting pair on the display passed as
// context. Returning true means that no pass counts as unavailable.
bool LookUpNoting(void* context, const char*, const char*, Qov::VertexProgram*& program,
                  Qov::TextureCombiner*& combiner)
{
    auto* display = static_cast<Qov::Display*>(context);
    program = new NotingProgram(display);
    combiner = new NotingCombiner(display);
    return true;
}

// A view that keeps everything: camera at the origin.
class TreeViewLayer : public Qov::Layer, public Qov::ViewContext {
public:
    TreeViewLayer() : Layer(Qov::PooledString("treeview"), 0, true)
    {
        // With a zero normal the position of a chunk drops out of the plane equation, so where the
        // geometry lies cannot decide whether it is drawn.
        for (Qov::ViewPlane& p : planes)
            p = {{0, 0, 0}, -1000.0f};
    }
    void Draw() override {}
    Qov::Matrix4 GetViewMatrix() const override { return Qov::Matrix4(); }
    Qov::Vector3 GetCameraPosition() const override { return {0, 0, 0}; }
    const Qov::ViewPlane* GetFrustumPlanes() const override { return planes; }
    Qov::ViewRect GetPixelRect() const override { return {0, 0, 64, 64}; }
    int32_t GetWindowHeight() const override { return 64; }
    // The same small, non-empty rectangle for whatever sphere is asked, so nothing derived from it
    // can differ between the two materials.
    Qov::ViewRect GetSphereScreenRect(const Qov::Vector3&, float, const Qov::Matrix4&) const override
    {
        return {0, 0, 8, 8};
    }
    Qov::ViewPlane planes[6];
};

struct AmbientApplication : RenderTest::TestApplication {
    Qov::Vector4 billboard{0, 0, 0, 0};
    bool GetBillboardAmbient(Qov::Vector4& colour) const override
    {
        // Black is handed over as a real answer with true, so the black case goes through the same
        // query as the coloured one.
        colour = billboard;
        return true;
    }
};

// What one draw sent: the display's calls and the passes' constants.
struct Drawn {
    std::vector<std::string> calls;
    std::vector<std::string> constants;
};

// Both materials share the pass sets, the chunk and the lights, so a difference in the record can
// come only from the material. For each way of drawing, the bump material gives the reference,
// then the tree material draws once with black and once with 0.2.
TEST(TreeBumpMaterial, AddsTheBillboardAmbientToItsPassesAndOtherwiseDrawsAsTheBumpMaterial)
{
    RenderTest::Stage stage;
    ASSERT_TRUE(stage.Start());
    Qov::RecordingDisplay* rec = stage.kernel->Recorder();
    Qov::MaterialManager* manager = stage.kernel->GetMaterialManager();
    const Qov::BumpPassPrograms family{"MPBumpTexMaterial_Vtx",
                                       {"bumpTex_AmbientLight", "bumpTex_ParallelLight", "bumpTex_PointLight",
                                        "bumpTex_SpotLight", "bumpTex_CubeMapLight"},
                                       "MPBumpTexMat_", false};
    Qov::MPLightRender* normal = nullptr;
    Qov::MPLightRender* twice = nullptr;
    ASSERT_TRUE(Qov::BuildBumpPassSets(family, &LookUpNoting, rec, normal, twice));
    auto* tree = new TreeBumpMaterial(manager, nullptr, nullptr, normal, twice);
    auto* bump = new Qov::MultiPassBumpMaterial(manager, nullptr, nullptr, normal, twice);
    EXPECT_STREQ(tree->GetType().Text(), "mptreebump");

    Qov::GeometryChunk* chunk = tree->CreateChunk(3, 1, 3, 1, 0, nullptr);
    ASSERT_NE(chunk, nullptr);
    EXPECT_NE(dynamic_cast<Trellan::MultiPassTreeBumpChunk*>(chunk), nullptr);
    EXPECT_EQ(chunk->GetLayout(), 37);
    uint16_t* indices = chunk->GetIndicesForWrite();
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    // Uploaded before the first draw clears the log, so the upload's own calls are not part of the
    // comparison.
    chunk->AsSingleStream()->Upload(*rec);

    TreeViewLayer view;
    Qov::DisplayLight parallel(Qov::DisplayLight::kParallel);
    parallel.diffuse = {1, 1, 1, 1};
    // This light supplies the ambient term that the billboard colour is added to: 0.3 becomes 0.5
    // when the billboard colour is 0.2.
    Qov::DisplayLight ambient(Qov::DisplayLight::kAmbient);
    ambient.ambient = {0.3f, 0.3f, 0.3f, 1};
    Qov::LightList lights;
    lights.PushBack(&parallel);
    lights.PushBack(&ambient);
    // With the material's ambient at one, a product with it leaves the light's colour unscaled, so
    // the full 0.2 can be expected below.
    for (Qov::Material* m : {static_cast<Qov::Material*>(tree), static_cast<Qov::Material*>(bump)})
        m->GetDisplayMaterial().ambient = {1, 1, 1, 1};

    AmbientApplication application;
    TreeBumpMaterial::SetApplication(&application);
    // Path 0 draws one chunk, 1 a batch holding the same chunk twice, and 2 a list of triangles.
    // Both records are cleared first and returned as copies, so a later draw does not change an
    // earlier result.
    auto draw = [&](Qov::Material* material, int path) {
        rec->ClearLog();
        g_constants.clear();
        const Qov::Matrix4 matrix;
        if (path == 0)
            material->DrawChunk(*rec, &view, chunk, &lights, matrix);
        else if (path == 1)
        {
            Qov::GeometryChunk* const chunks[2] = {chunk, chunk};
            const Qov::LightList* const lightLists[2] = {&lights, &lights};
            const Qov::Matrix4 matrices[2];
            material->DrawChunks(*rec, &view, chunks, lightLists, matrices, 2);
        }
        else
            material->DrawChunkTriangles(*rec, &view, chunk, &lights, matrix, 3, indices, 1, 0);
        return Drawn{rec->calls, g_constants};
    };

    for (int path = 0; path < 3; ++path)
    {
        SCOPED_TRACE(path);
        // The previous path left the colour at 0.2, so it must go back to black before the
        // reference is compared.
        application.billboard = {0, 0, 0, 0};
        const Drawn plain = draw(bump, path);
        // Two empty lists would compare equal and prove nothing, so the reference must hold
        // constants.
        ASSERT_FALSE(plain.constants.empty());
        const Drawn black = draw(tree, path);
        EXPECT_EQ(black.calls, plain.calls);
        EXPECT_EQ(black.constants, plain.constants);

        // The ambient pass's light colour rises by the billboard colour; nothing else changes.
        application.billboard = {0.2f, 0.2f, 0.2f, 0.0f};
        const Drawn lit = draw(tree, path);
        EXPECT_EQ(lit.calls, plain.calls);
        ASSERT_EQ(lit.constants.size(), plain.constants.size());
        // Counts the constants that changed. Without the final check on it, a material that
        // ignored the billboard colour would pass, since equal lines are skipped.
        int raised = 0;
        for (size_t i = 0; i < lit.constants.size(); ++i)
        {
            if (lit.constants[i] == plain.constants[i])
                continue;
            // The width 15 in the scan format leaves room for the terminating zero in these 16
            // characters.
            char what[16], whatPlain[16];
            int index = 0, indexPlain = 0;
            float v[4], p[4];
            ASSERT_EQ(std::sscanf(lit.constants[i].c_str(), "%15s %d %f %f %f %f", what, &index, &v[0], &v[1], &v[2],
                                  &v[3]), 6);
            ASSERT_EQ(std::sscanf(plain.constants[i].c_str(), "%15s %d %f %f %f %f", whatPlain, &indexPlain, &p[0],
                                  &p[1], &p[2], &p[3]), 6);
            EXPECT_STREQ(what, whatPlain);
            EXPECT_EQ(index, indexPlain);
            // Each text is rounded by up to 0.00005, so the difference of two can be off by
            // 0.0001, which is the tolerance.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(v[c] - p[c], 0.2f, 1e-4f) << lit.constants[i];
            EXPECT_NEAR(v[3], p[3], 1e-4f);
            ++raised;
        }
        EXPECT_GT(raised, 0);
    }
    // The application is a local of this test, so the material class must forget it before the
    // test returns.
    TreeBumpMaterial::SetApplication(nullptr);
    chunk->Release();
    tree->Release();
    bump->Release();
    normal->Release();
    twice->Release();
}

// The extension of the name asks for the tree material, and the manager answers with the kind that
// the display can run. The fallback still counts as success: the status is kMaterialOk and only
// the type tells the two apart.
TEST(TreeBumpMaterial, DisplaysWithoutTheBumpPassesGetOneTexture)
{
    Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
    const struct {
        const char* capabilities;
        const char* kind;
    } cases[] = {
        {"17408", "onetex"},  // 10 and 14 without 18 (cube maps)
        {"263168", "onetex"}, // 10 and 18 without 14
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.capabilities);
        // Declared before the kernel, so the core that the kernel was initialised with is
        // destroyed after it.
        Qov::AppCore core(nullptr, "", nullptr, "Test");
        core.options->Parse((std::string("-NullRender -NullRenderCapabilities=") + c.capabilities).c_str());
        Qov::RenderKernel kernel(nullptr, 8.0f);
        ASSERT_TRUE(kernel.Init(&core, nullptr));
        Qov::Material* m = nullptr;
        ASSERT_EQ(kernel.GetMaterialManager()->GetMaterial(m, "bark.mptreebump"), Qov::kMaterialOk);
        EXPECT_STREQ(m->GetType().Text(), c.kind);
        m->Release();
    }
}

} // namespace
