// The multi-pass bump kinds on the recording display: fallbacks, properties, textures, chunks, the pass tables
// and both draw paths.
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/MultiPassMaterials.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/ViewContext.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Registers "onetex" along with the four bump kinds because it is the kind the fallbacks end
    // at. The caller runs this before it builds its stage.
    void RegisterMaterialKinds()
    {
        PluginRegistration::RegisterOneTextureMaterial(PluginEntries::Render3DCore_onetex);
        PluginRegistration::RegisterMultiPassBumpMaterial(PluginEntries::Render3DCore_mpbumptex);
        PluginRegistration::RegisterMultiPassBump2Material(PluginEntries::Render3DCore_mpbump2tex);
        PluginRegistration::RegisterMultiPassBumpSpecMaterial(PluginEntries::Render3DCore_mpbumpspec);
        PluginRegistration::RegisterMultiPassBumpSpec2Material(PluginEntries::Render3DCore_mpbumpspec2);
    }

    // Programs that only carry their names, for the pass tables.
    class NamedProgram : public VertexProgram
    {
    public:
        // The name is taken by value and moved into the member, so DescribePass can later read
        // back which program a pass was given.
        NamedProgram(Display* d, std::string n) : VertexProgram(d, nullptr), name(std::move(n)) {}
        std::string name;
    };
    class NamedCombiner : public TextureCombiner
    {
    public:
        NamedCombiner(Display* d, std::string n) : TextureCombiner(d), name(std::move(n)) {}
        std::string name;
    };

    // Travels through the builder as the untyped context pointer of LookUpStub. One refuse value
    // covers both kinds of program, since it is compared with the vertex program name and the
    // combiner name alike.
    struct StubLookup
    {
        Display* display;
        std::string refuse; // a name that is not supplied
        std::vector<std::string> asked;
    };
    // Stands in for the real program lookup. A refusal returns before either reference is assigned
    // and before anything is allocated, so the builder sees plain failure with its outputs
    // untouched. On success each call makes a fresh pair, even for a name asked for before.
    bool LookUpStub(void* context, const char* vp, const char* tc, VertexProgram*& program, TextureCombiner*& combiner)
    {
        auto* s = static_cast<StubLookup*>(context);
        s->asked.push_back(std::string(vp) + "+" + tc);
        if (s->refuse == vp || s->refuse == tc)
            return false;
        program = new NamedProgram(s->display, vp);
        combiner = new NamedCombiner(s->display, tc);
        return true;
    }

    // A layer that is a view: camera at the origin, frustum planes that keep everything.
    class BumpViewLayer : public Layer, public ViewContext
    {
    public:
        BumpViewLayer() : Layer(PooledString("bumpview"), 0, true)
        {
            // A zero vector takes the position out of a plane test, so the constant alone decides,
            // with the same result for each point.
            for (ViewPlane& p : planes)
                p = {{0, 0, 0}, -1000.0f};
        }
        void Draw() override {}
        Matrix4 GetViewMatrix() const override { return Matrix4(); }
        Vector3 GetCameraPosition() const override { return {0, 0, 0}; }
        const ViewPlane* GetFrustumPlanes() const override { return planes; }
        ViewRect GetPixelRect() const override { return {0, 0, 64, 64}; }
        int32_t GetWindowHeight() const override { return 64; }
        // Ignores the sphere and the matrix: whatever the light's position or radius, its
        // rectangle is the same 8 by 8 corner of the 64 by 64 view.
        ViewRect GetSphereScreenRect(const Vector3&, float, const Matrix4&) const override { return {0, 0, 8, 8}; }
        ViewPlane planes[6];
    };

    // Flattens a pass into one comparable line: program, combiner, vertex bindings as
    // code>register, pixel bindings likewise, textures as slot>unit, then "s" or "-". It reads
    // just the first sub-pass and the first list of each binding kind. The casts are unchecked, so
    // the pass must have been built with LookUpStub.
    std::string DescribePass(const MultiPassLightRender& pass)
    {
        std::string out;
        const auto& sub = pass.GetSubPasses().at(0);
        out += static_cast<NamedProgram*>(sub.vertexProgram)->name + " " +
               static_cast<NamedCombiner*>(sub.combiner)->name + " |v";
        for (const auto& b : sub.vertexBindings[0])
            out += " " + std::to_string(b.code) + ">" + std::to_string(b.reg);
        out += " |p";
        for (const auto& b : sub.pixelBindings[0])
            out += " " + std::to_string(b.code) + ">" + std::to_string(b.reg);
        out += " |t";
        for (const auto& t : sub.textures)
            out += " " + std::to_string(t.slot) + ">" + std::to_string(t.unit);
        // The mark is "s" when the pass lists at least one scissor light. In the tables below the
        // point, spot and cube map rows have it, the ambient and parallel rows do not.
        out += pass.GetScissorLights().empty() ? " |-" : " |s";
        return out;
    }
}

TEST(MultiPassMaterials, KindsFallBackWithoutCubeMaps)
{
    RegisterMaterialKinds();
    // Capabilities 10 and 14 but not 18: both bump families end as "onetex" (the specular one through "mpbumptex").
    SceneTest::Stage stage("-NullRender -NullRenderCapabilities=17408 -Width=64 -Height=64");
    ASSERT_TRUE(stage.ok);
    // The part after the dot selects the kind that is asked for, and GetType then tells which kind
    // was really made.
    for (const char* name : {"a.mpbumptex", "b.mpbump2tex", "c.mpbumpspec", "d.mpbumpspec2"})
    {
        Material* m = nullptr;
        ASSERT_EQ(kMaterialOk, stage.kernel->GetMaterialManager()->GetMaterial(m, name)) << name;
        EXPECT_STREQ("onetex", m->GetType().Text()) << name;
        m->Release();
    }
}

TEST(MultiPassMaterials, PassTablesOfBothFamilies)
{
    SceneTest::Stage stage;
    StubLookup lookup{stage.GetDisplay(), "", {}};
    // Combiner names are put together from the prefix and the light kind, as in "MPBumpSpecMat_"
    // and "PointLight", with "x2" added for the second set. The closing true asks for the camera
    // binding, which shows as 18>13 in the point light row.
    const BumpPassPrograms spec{"MPBumpSpecMaterial_Vtx",
                                {"bumpSpec_AmbientLight", "bumpSpec_ParallelLight", "bumpSpec_PointLight",
                                 "bumpSpec_SpotLight", "bumpSpec_CubeMapLight"},
                                "MPBumpSpecMat_", true};
    MPLightRender* normal = nullptr;
    MPLightRender* twice = nullptr;
    ASSERT_TRUE(BuildBumpPassSets(spec, &LookUpStub, &lookup, normal, twice));
    // Rows stand in pass kind order. There are six rows for five vertex programs: the last one
    // reuses the spot light pair but takes the cube map light's 21>9 in place of 20>9, binds 22>3
    // for the pixel stage and drops the 3>3 texture.
    const std::vector<std::string> wantNormal = {
        "bumpSpec_AmbientLight MPBumpSpecMat_AmbientLight |v 1>4 |p |t 0>0 |-",
        "bumpSpec_ParallelLight MPBumpSpecMat_ParallelLight |v 16>7 |p 10>0 9>1 |t 0>0 1>1 |-",
        "bumpSpec_PointLight MPBumpSpecMat_PointLight |v 17>5 19>6 18>13 |p 10>0 9>1 |t 0>0 1>1 2>3 |s",
        "bumpSpec_SpotLight MPBumpSpecMat_SpotLight |v 17>5 19>6 20>9 |p 10>0 9>1 |t 0>0 1>1 3>3 |s",
        "bumpSpec_CubeMapLight MPBumpSpecMat_CubeMapLight |v 17>5 19>6 21>9 |p 10>0 9>1 22>2 |t 0>0 |s",
        "bumpSpec_SpotLight MPBumpSpecMat_SpotLight |v 17>5 19>6 21>9 |p 10>0 9>1 22>3 |t 0>0 1>1 |s",
    };
    // The table needs a row for each kind, or the index runs past its end. The size check makes
    // sure that Last(k) is the one pass of that kind.
    for (int k = 0; k < MPLightRender::kKindCount; ++k)
    {
        ASSERT_EQ(1u, normal->Passes(k).size());
        EXPECT_EQ(wantNormal[size_t(k)], DescribePass(*normal->Last(k)));
    }
    // The second set differs in its constants as well as its combiner: ambient reads code 3 where
    // the first set reads 1, and the point light reads 14 and 13 where the first reads 10 and 9.
    // Registers and textures stay the same.
    EXPECT_EQ("bumpSpec_AmbientLight MPBumpSpecMat_AmbientLightx2 |v 3>4 |p |t 0>0 |-", DescribePass(*twice->Last(0)));
    EXPECT_EQ("bumpSpec_PointLight MPBumpSpecMat_PointLightx2 |v 17>5 19>6 18>13 |p 14>0 13>1 |t 0>0 1>1 2>3 |s",
              DescribePass(*twice->Last(2)));
    // Both sets are released here because the same two pointers receive the next family's sets.
    normal->Release();
    twice->Release();

    // The bump family has no camera binding; a program that cannot be had leaves both sets unbuilt.
    const BumpPassPrograms tex{"MPBumpTexMaterial_Vtx",
                               {"bumpTex_AmbientLight", "bumpTex_ParallelLight", "bumpTex_PointLight",
                                "bumpTex_SpotLight", "bumpTex_CubeMapLight"},
                               "MPBumpTexMat_", false};
    ASSERT_TRUE(BuildBumpPassSets(tex, &LookUpStub, &lookup, normal, twice));
    EXPECT_EQ("bumpTex_PointLight MPBumpTexMat_PointLight |v 17>5 19>6 |p 10>0 9>1 |t 0>0 1>1 2>3 |s",
              DescribePass(*normal->Last(2)));
    normal->Release();
    twice->Release();
    // Only the second set uses this name, so the refusal also shows that the first set is not
    // handed out alone. Both pointers still hold their old values when the call starts, so the
    // nulls checked afterwards were written by the builder.
    lookup.refuse = "MPBumpTexMat_SpotLightx2";
    EXPECT_FALSE(BuildBumpPassSets(tex, &LookUpStub, &lookup, normal, twice));
    EXPECT_EQ(nullptr, normal);
    EXPECT_EQ(nullptr, twice);
}

TEST(MultiPassMaterials, PropertiesTexturesChunksAndDrawPaths)
{
    // 279552 is 262144 + 16384 + 1024, bits 18, 14 and 10: the fallback test's value with bit 18
    // added.
    SceneTest::Stage stage("-NullRender -NullRenderCapabilities=279552 -Width=64 -Height=64");
    ASSERT_TRUE(stage.ok);
    MaterialManager* manager = stage.kernel->GetMaterialManager();
    StubLookup lookup{stage.GetDisplay(), "", {}};
    const BumpPassPrograms tex{"MPBumpTexMaterial_Vtx",
                               {"bumpTex_AmbientLight", "bumpTex_ParallelLight", "bumpTex_PointLight",
                                "bumpTex_SpotLight", "bumpTex_CubeMapLight"},
                               "MPBumpTexMat_", false};
    MPLightRender* normal = nullptr;
    MPLightRender* twice = nullptr;
    ASSERT_TRUE(BuildBumpPassSets(tex, &LookUpStub, &lookup, normal, twice));
    // Made directly from the two sets, without asking the manager for a kind by name. The type it
    // reports is "mpbumptex", although the class is the "2" variant.
    auto* bump = new MultiPassBump2Material(manager, nullptr, nullptr, normal, twice);
    EXPECT_STREQ("mpbumptex", bump->GetType().Text());

    // Built-in textures: white base, flat normal bump map, both cube maps; the list in slot order.
    const auto& list = bump->GetTextureList();
    // Stops the test on a wrong size, since the lines below index four entries.
    ASSERT_EQ(4u, list.size());
    EXPECT_STREQ("DalvoQovTexture:Default", list[0]->GetName().Text());
    EXPECT_STREQ("DalvoQovTexture:D2Attenuation", list[1]->GetName().Text());
    EXPECT_STREQ("DalvoQovTexture:NormCubeMap", list[2]->GetName().Text());
    EXPECT_STREQ("DalvoQovTexture:SpotCubeMap", list[3]->GetName().Text());
    // Three calls, three results: 3 for a null texture at slot 8, 2 for a texture at slot 5, and 0
    // for a texture at slot 8, which then reads back as the one passed in.
    EXPECT_EQ(3, bump->SetTexture(8, nullptr, 0));
    EXPECT_EQ(2, bump->SetTexture(5, list[0], 0));
    EXPECT_EQ(0, bump->SetTexture(8, list[3], 0));
    EXPECT_EQ(list[3], bump->GetTexture(8));
    EXPECT_EQ(-1, bump->GetAlphaKind());

    // Properties: keys in any case; only "false" and "off" are false.
    struct Prop
    {
        const char* key;
        const char* value;
        bool smooth, single, intensity;
    };
    // The rows build on each other, as the material keeps its state between them: singlePass
    // turned on by the third row is still expected on in the fourth. "no" counts as true, and
    // "False" shows that the case of the value does not matter either.
    for (const Prop& p : {Prop{"smoothblend", "no", true, false, false}, Prop{"SmoothBlend", "off", false, false, false},
                          Prop{"singlePass", "1", false, true, false}, Prop{"INTENSITY", "False", false, true, false}})
    {
        bump->SetProperty(PooledString(p.key), PooledString(p.value));
        // All three getters are checked after each change, so a key that writes to the wrong
        // property is caught.
        EXPECT_EQ(p.smooth, bump->GetSmoothBlend()) << p.key;
        EXPECT_EQ(p.single, bump->GetSinglePass()) << p.key;
        EXPECT_EQ(p.intensity, bump->GetIntensity()) << p.key;
    }

    // Chunks carry tangents: the two-texture-set record for the "2" kind.
    GeometryChunk* chunk = bump->CreateChunk(3, 1, 0, 0, 0, nullptr);
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(38, chunk->GetLayout());
    EXPECT_NE(nullptr, dynamic_cast<MultiPassBumpChunkT2*>(chunk));
    // One upload serves all the draws below, which share this chunk.
    chunk->AsSingleStream()->Upload(*stage.GetDisplay());

    // Without a view context nothing is drawn, on both paths.
    LightList lights;
    RecordingDisplay* rec = stage.Recorder();
    for (bool flag : {true, false})
    {
        // The flag is set through a free function, not on the material, so it outlasts this test's
        // objects. That is why it is put back to true after each loop.
        SetMultiPassFlag(flag);
        rec->ClearLog();
        bump->DrawChunk(*rec, nullptr, chunk, &lights, Matrix4());
        EXPECT_EQ(0u, rec->CountOf("DrawIndexed")) << flag;
    }
    SetMultiPassFlag(true);

    // With a view: one pass per light (ambient, then parallel) with the programs of the table, drawn from one
    // batch; with the flag off, one fixed-function draw. Culling and blending come back either way.
    BumpViewLayer view;
    // The lights go in parallel first, the reverse of the order in which their passes are drawn.
    DisplayLight parallel(DisplayLight::kParallel);
    parallel.diffuse = {1, 1, 1, 1};
    lights.PushBack(&parallel);
    DisplayLight ambient(DisplayLight::kAmbient);
    ambient.ambient = {0.5f, 0.5f, 0.5f, 1};
    lights.PushBack(&ambient);
    bump->GetDisplayMaterial().ambient = {1, 1, 1, 1};
    rec->GetContext()->ambient = {0, 0, 0, 1};
    for (bool flag : {true, false})
    {
        SetMultiPassFlag(flag);
        rec->ClearLog();
        bump->DrawChunk(*rec, &view, chunk, &lights, Matrix4());
        // Two lights give two prepared draws and no others with the flag on. With it off there are
        // none, and the single draw may be indexed or not, hence the sum in the next check.
        EXPECT_EQ(flag ? 2u : 0u, rec->CountOf("DrawPrepared")) << flag;
        EXPECT_EQ(flag ? 0u : 1u, rec->CountOf("DrawIndexed") + rec->CountOf("DrawArrays")) << flag;
        EXPECT_EQ(1, rec->GetContext()->cullMode);
        // Blending left on would leak into whatever is drawn next through the same context.
        EXPECT_EQ(0, rec->GetContext()->flagsA & Display::DisplayContext::kBlend) << flag;
    }
    SetMultiPassFlag(true);
    // The material was given raw pointers to both sets, so it goes before the test drops its own
    // references to them.
    chunk->Release();
    bump->Release();
    normal->Release();
    twice->Release();
}
