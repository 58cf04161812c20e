// The one-texture variants on the recording display: reflective and gloss materials, billboards and the colour
// one-texture kind.
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DCore/MoreMaterials.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/TexEnv.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // The bits are joined with | and handed to the display as one decimal number, so the Combine
    // and Programs bits together arrive as 2 + 1024 = 1026. The same decimal number opens the
    // label of a failed row in the first test.
    constexpr uint32_t kMoreCapCombine = 1u << 1, kMoreCapPrograms = 1u << 10, kMoreCapSphere = 1u << 17,
                       kMoreCapCube = 1u << 18;

    // Compares whole lines, so an expected string has to match the display's log text exactly,
    // numbers included. A line that is not found gives npos, the largest size_t, which therefore
    // compares as greater than the index of a line that is found.
    size_t MoreIndexOf(const std::vector<std::string>& calls, const std::string& line, size_t from = 0)
    {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i] == line)
                return i;
        return std::string::npos;
    }

    // Checks that the lines come in this order (others may come between).
    void ExpectInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& lines)
    {
        // Index of the first call not yet used up by an earlier match.
        size_t at = 0;
        for (const std::string& line : lines)
        {
            at = MoreIndexOf(calls, line, at);
            // The assertion returns from this helper only; the calling test goes on with its next
            // statement and is reported as failed.
            ASSERT_NE(at, std::string::npos) << line;
            // Steps past the match, so a line listed twice has to occur twice in the log. The
            // batch test relies on this: it lists "SetTexCoordGen 1 2 2" and "SetTexCoordGen 1 0
            // 2" two times each.
            ++at;
        }
    }

    // A program that logs nothing itself and reports success from Enable and End, so a chunk
    // carrying it can be drawn without a real shader. The destructor is protected: instances are
    // made with new and given up through Release.
    class MoreProgram : public VertexProgram
    {
    public:
        explicit MoreProgram(Display* display) : VertexProgram(display, nullptr) {}
        bool Enable(bool) override { return true; }
        bool End() override { return true; }

    protected:
        ~MoreProgram() override = default;
    };

    // Names every program asked for in the display's log; "anim4b..." names have no program.
    class MoreProgramManager : public VertexProgramManager
    {
    public:
        explicit MoreProgramManager(RecordingDisplay* display) : VertexProgramManager(display), m_log(display) {}
        int GetProgram(int& result, RenderKernel*, VertexProgram*& out, bool, int, VertexType*, bool,
                       const PooledString& name, const PooledString&, ResourceDatabase*,
                       const StringPairArray* substitutions) override
        {
            // Builds one log line from the name and the substitutions, for example "GetProgram
            // anim1bBasicLightTex1sphere2 %MAXCONST=82". The request is logged before the answer
            // is chosen, so refused names show up in the log too.
            std::string line = std::string("GetProgram ") + name.Text();
            if (substitutions)
                for (const auto& pair : *substitutions)
                    line += " " + pair.first + "=" + pair.second;
            m_log->calls.push_back(line);
            out = nullptr;
            // Only the first six characters are compared, so "anim4basicLight..." is refused along
            // with "anim4bBasicLight...". The four-weight rows that expect a program therefore use
            // the "anim4Colored..." names. A refusal gives 6 with out left null; success gives 0.
            result = std::strncmp(name.Text(), "anim4b", 6) == 0 ? 6 : 0;
            if (result == 0)
                out = new MoreProgram(m_log);
            return result;
        }

    protected:
        ~MoreProgramManager() override = default;

    private:
        RecordingDisplay* m_log;
    };

    // A recording display whose program requests end up in its own call log, because the manager
    // it installs is given the display itself as the log to write to.
    class MoreDisplay : public RecordingDisplay
    {
    public:
        bool Open(const Options* options) override
        {
            // The base class opens first and its result is what the caller gets; the manager is
            // installed whichever way that went.
            const bool ok = RecordingDisplay::Open(options);
            m_vertexProgramManager = new MoreProgramManager(this);
            return ok;
        }

    protected:
        ~MoreDisplay() override = default;
    };

    class MoreKernel : public RenderKernel
    {
    public:
        MoreKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast is unchecked. It holds because NewNullDisplay below supplies a MoreDisplay, so
        // it may be used only once Init has made the display from options that contain
        // -NullRender.
        RecordingDisplay* Recorder() const { return static_cast<RecordingDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new MoreDisplay(); }
    };

    // A kernel on the recording display with the given capabilities and the four kinds registered.
    struct MoreScene
    {
        explicit MoreScene(uint32_t capabilities) : core(nullptr, "", nullptr, "Test")
        {
            // The kinds are registered before Init, and each registration names the plugin entry
            // that supplies the kind. The materials are later chosen by the ending of their name,
            // as in "r.reflect" or "g.gloss".
            PluginRegistration::RegisterReflectiveMaterial(PluginEntries::Render3DCore_reflect);
            PluginRegistration::RegisterGlossMaterial(PluginEntries::Render3DCore_gloss);
            PluginRegistration::RegisterBillboardMaterial(PluginEntries::Render3DCore_billboard);
            PluginRegistration::RegisterColorOneTextureMaterial(PluginEntries::Render3DCore_coloronetex);
            // The plain one-texture kind is needed as well: it is what the manager hands out for
            // reflective and gloss names when the display has no combiners.
            PluginRegistration::RegisterOneTextureMaterial(PluginEntries::Render3DCore_onetex);
            // The options have to be parsed before Init, which is given the core that holds them.
            // The temporary string lives until the end of this statement, long enough for Parse to
            // read it.
            core.options->Parse(("-NullRender -NullRenderCapabilities=" + std::to_string(capabilities)).c_str());
            // The result is kept rather than asserted, since a constructor cannot use the ASSERT
            // macros; tests check ok themselves.
            ok = kernel.Init(&core, nullptr);
            display = kernel.Recorder();
        }
        // Asks the manager for a material and checks its dynamic type. Had the manager substituted
        // another kind, the cast would give null and the failure would carry the name. Kind may be
        // a base class: a gloss material is also fetched as a ReflectiveMaterial. The caller
        // releases what it gets.
        template <class Kind>
        Kind* Make(const char* name)
        {
            Material* material = nullptr;
            EXPECT_EQ(kernel.GetMaterialManager()->GetMaterial(material, name), kMaterialOk) << name;
            auto* kind = dynamic_cast<Kind*>(material);
            EXPECT_NE(kind, nullptr) << name;
            return kind;
        }
        // A texture with a display texture: two-dimensional, or a cube map.
        Texture* MakeTexture(const char* name, bool cube)
        {
            // In the logs textures appear by number in the order they were made here: in the
            // sphere map test the base texture is 1 and the environment texture 2.
            DisplayTexture* shown = display->CreateTexture();
            TextureDescription d;
            d.size = {8, 8};
            d.format = 1;
            // A cube map is described by dimension 1 with a depth of 6, one layer for each face; a
            // flat texture has dimension 0 and depth 1.
            d.dimension = cube ? 1 : 0;
            d.depth = cube ? 6 : 1;
            EXPECT_TRUE(shown->Create(d));
            // The caller owns the returned reference. Tests hand the texture to a material and
            // then release their own reference.
            return new Texture(PooledString(name), kernel.GetTextureManager(), shown, 0);
        }

        // The core is declared before the kernel because Init hands its address to the kernel.
        // Members are destroyed in reverse order, so the core outlives the kernel.
        AppCore core;
        MoreKernel kernel;
        bool ok = false;
        RecordingDisplay* display = nullptr;
    };

    // A pure move. The elements are stored column by column, so the translation sits in 12, 13 and
    // 14 and the rest stays as the default constructor leaves it, the identity.
    Matrix4 MoreAt(float x, float y, float z)
    {
        Matrix4 m;
        m.m[12] = x;
        m.m[13] = y;
        m.m[14] = z;
        return m;
    }

    // A quad in the XY plane with normals (0, 0, 1), in the given layout, uploaded.
    GeometryChunkPacked* MoreQuad(Display& display, int32_t layout, bool normalArray = false)
    {
        // Four vertices, two triangles and six indices; the layout number decides which components
        // the records have.
        GeometryChunkPacked* chunk = CreatePackedChunk(layout, normalArray, 4, 2, 6, 0, 4);
        const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
        ComponentAccess n = chunk->GetComponentForWrite(kVcNormal);
        for (int v = 0; v < 4; ++v)
        {
            // The stride is in bytes and may be larger than the component, as several components
            // share one record. Copying with memcpy asks nothing of the alignment.
            std::memcpy(p.data + v * p.stride, corners[v], sizeof corners[v]);
            // A layout without normals gives a null pointer here, and the normals are then
            // skipped.
            if (n.data)
            {
                const float up[3] = {0, 0, 1};
                std::memcpy(n.data + v * n.stride, up, sizeof up);
            }
        }
        // Two triangles that share the diagonal from corner 0 to corner 2.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(chunk->GetIndicesForWrite(), indices, sizeof indices);
        EXPECT_TRUE(chunk->IsReady(0, 0, 0, 0));
        EXPECT_TRUE(chunk->Upload(display));
        return chunk;
    }

    // A view with a fixed eye matrix.
    class MoreView : public Layer, public ViewContext
    {
    public:
        // Only the eye matrix varies; the camera stays at the origin and the window at 640 by 480.
        // The cube map test needs no more, as the texture matrix is worked out from the eye
        // matrix.
        explicit MoreView(const Matrix4& eye) : Layer(PooledString("more view"), 0, true), m_eye(eye) {}
        void Draw() override {}
        Matrix4 GetViewMatrix() const override { return m_eye; }
        Vector3 GetCameraPosition() const override { return Vector3(); }
        const ViewPlane* GetFrustumPlanes() const override { return m_planes; }
        ViewRect GetPixelRect() const override { return {0, 0, 640, 480}; }
        int32_t GetWindowHeight() const override { return 480; }
        ViewRect GetSphereScreenRect(const Vector3&, float, const Matrix4&) const override { return {}; }

    private:
        Matrix4 m_eye;
        ViewPlane m_planes[6];
    };
}

// Runs a table of chunk requests through both kinds. Each row gives the display's capabilities,
// the reflection texture and the chunk info, and states the record layout, the colour stream and
// the program request that must follow. Rows for which no chunk can be made expect null.
TEST(ReflectiveMaterials, RecordFormatAndProgramForEveryInfoAndCapability)
{
    // Kind of texture put in the reflection channel before the chunk is made. It matters for the
    // choice of program: with all capabilities a flat texture asks for a "sphere2" name and a cube
    // map for a "cube2" name.
    enum Reflection
    {
        kNone,
        kFlat,
        kCube
    };
    struct Case
    {
        uint32_t capabilities;
        Reflection reflection;
        uint8_t valid, flags;
        int32_t weights, bones;
        // Within a family the layout rises by one for each weight: lit float weights with one
        // texture set give 28 for two weights and 30 for four; unlit float weights with two sets
        // give 45 for one weight and 47 for three.
        int32_t layout;
        bool normalArray;
        const char* program; // "" without one; null: no chunk
        // The constant count is 22 plus three for each bone: 20 bones give 22 + 60 = 82, 10 give
        // 52, 1 gives 25 and none gives 22.
        const char* maxConst;
    };
    const uint8_t skin = ChunkCreateInfo::kSkinned, lit = ChunkCreateInfo::kLitOnProcessor,
                  cpu = ChunkCreateInfo::kSkinOnProcessor, fw = ChunkCreateInfo::kFloatWeights;
    const uint32_t all = kMoreCapCombine | kMoreCapPrograms | kMoreCapSphere | kMoreCapCube;
    // Leaving out only the sphere bit separates two decisions. An unskinned chunk then gets two
    // texture sets even with a cube map, while a skinned one with a cube map still gets the
    // one-set "cube2" program.
    const uint32_t noSphere = kMoreCapCombine | kMoreCapPrograms | kMoreCapCube;
    // With neither kind of generation, skinned chunks fall back on the "Tex2" programs, whatever
    // texture is set.
    const uint32_t bare = kMoreCapCombine | kMoreCapPrograms;
    const Case cases[] = {
        // Unskinned: the second texture set only where sphere maps are not generated.
        {all, kFlat, 0, 0, 0, 0, 17, false, "", ""},
        {noSphere, kFlat, 1, 0, 0, 0, 32, false, "", ""},
        {noSphere, kCube, 1, 0, 0, 0, 32, false, "", ""},
        {all, kFlat, 1, lit, 0, 0, 18, true, "", ""},
        {noSphere, kFlat, 1, lit, 0, 0, 33, true, "", ""},
        // Skinned on the processor, or without programs on the display.
        {all, kFlat, 1, skin | cpu, 2, 20, 17, false, "", ""},
        {kMoreCapCombine, kFlat, 1, skin | fw, 2, 20, 32, false, "", ""},
        // Skinned through a program: index = weights + 4 float + 8 lit + 16 mode.
        {all, kFlat, 1, skin, 1, 20, 21, false, "anim1bBasicLightTex1sphere2", "82"},
        {all, kCube, 1, skin | fw | lit, 2, 20, 28, true, "anim2ColoredTex1cube2", "82"},
        {noSphere, kCube, 1, skin | fw, 3, 10, 25, false, "anim3basicLightTex1cube2", "52"},
        {noSphere, kFlat, 1, skin | fw, 3, 10, 47, false, "anim3basicLightTex2", "52"},
        {bare, kNone, 1, skin | lit, 2, 0, 44, true, "anim2bColoredTex2", "22"},
        {bare, kCube, 1, skin | fw | lit, 4, 20, 52, true, "anim4ColoredTex2", "82"},
        {all, kCube, 1, skin | fw | lit, 4, 20, 30, true, "anim4ColoredTex1cube2", "82"},
        {bare, kFlat, 1, skin | fw, 1, 1, 45, false, "anim1basicLightTex2", "25"},
        // No program to be had, or a weight count out of range: no chunk.
        {all, kFlat, 1, skin, 4, 20, 0, false, nullptr, nullptr},
        {all, kFlat, 1, skin | fw, 5, 20, 0, false, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // Capabilities, reflection, flags and weight count, all in decimal, so that a failure
        // points to its row.
        const std::string label = std::to_string(c.capabilities) + "/" + std::to_string(c.reflection) + "/" +
                                  std::to_string(c.flags) + "/" + std::to_string(c.weights);
        // The capabilities are fixed when the kernel starts, so each row needs a scene of its own.
        MoreScene scene(c.capabilities);
        ASSERT_TRUE(scene.ok);
        // Gloss materials must choose the same formats and programs as reflective ones, so each
        // row is run for both.
        for (const char* name : {"r.reflect", "g.gloss"})
        {
            ReflectiveMaterial* material = scene.Make<ReflectiveMaterial>(name);
            ASSERT_NE(material, nullptr);
            if (c.reflection != kNone)
            {
                Texture* texture = scene.MakeTexture("env", c.reflection == kCube);
                // The texture has to be in place before CreateChunk, since its kind takes part in
                // choosing the program. Zero means success.
                EXPECT_EQ(material->SetTexture(ReflectiveMaterial::kReflectionChannel, texture, 1), 0);
                texture->Release();
            }
            ChunkCreateInfo info;
            info.valid = c.valid;
            info.flags = c.flags;
            info.weightCount = c.weights;
            info.boneCount = c.bones;
            // Drops the calls made while setting up the material, so that only requests made by
            // CreateChunk are examined.
            scene.display->ClearLog();
            GeometryChunk* chunk = material->CreateChunk(4, 2, 6, 0, 0, &info);
            if (!c.program)
            {
                // Two ways lead here: four weights without the float flag give an "anim4b" name
                // that the manager refuses, and five weights are beyond the range that has names.
                EXPECT_EQ(chunk, nullptr) << label;
                material->Release();
                continue;
            }
            ASSERT_NE(chunk, nullptr) << label;
            EXPECT_EQ(chunk->GetLayout(), c.layout) << label << " " << name;
            auto* single = chunk->AsSingleStream();
            // Normals in the record, or apart beside colours lit on the processor.
            EXPECT_NE(chunk->GetComponent(kVcNormal).data, nullptr) << label;
            // A colour component must be present exactly in the rows lit on the processor, the
            // ones marked with normalArray.
            EXPECT_EQ(chunk->GetComponent(kVcColour).data != nullptr, c.normalArray) << label;
            const std::vector<std::string> asked = scene.display->CallsOf("GetProgram");
            // Tests the first character: an empty string stands for a chunk that must be made
            // without asking for a program.
            if (*c.program)
            {
                // Comparing the whole list also proves that the program was asked for once only,
                // with %MAXCONST as its single substitution.
                EXPECT_EQ(asked, std::vector<std::string>{std::string("GetProgram ") + c.program + " %MAXCONST=" +
                                                          c.maxConst})
                    << label;
                EXPECT_NE(single->GetVertexProgram(), nullptr) << label;
            }
            else
            {
                EXPECT_TRUE(asked.empty()) << label;
                EXPECT_EQ(single->GetVertexProgram(), nullptr) << label;
            }
            chunk->Release();
            material->Release();
        }
    }
    // The name is built from its parts: no table to read past.
    EXPECT_EQ(ReflectiveMaterial::SkinningProgramName(4, true, true, 2), "anim4ColoredTex1cube2");
    EXPECT_EQ(ReflectiveMaterial::SkinningProgramName(1, false, false, 0), "anim1bBasicLightTex2");
    // A weight count of 0 or a mode of 3 is outside the range of names and gives an empty string.
    EXPECT_EQ(ReflectiveMaterial::SkinningProgramName(0, false, false, 0), "");
    EXPECT_EQ(ReflectiveMaterial::SkinningProgramName(1, false, false, 3), "");
}

// Checks the texture combine set-ups record by record. Each kind has two set-ups, one for each
// texture unit, and each set-up holds a colour stage followed by an alpha stage.
TEST(ReflectiveMaterials, EachKindHasItsFourCombineRecords)
{
    MoreScene scene(kMoreCapCombine | kMoreCapSphere);
    ASSERT_TRUE(scene.ok);
    // The order of creation matters: the reflective set-ups come first in the display's list and
    // the gloss ones after them, and the loop below computes its index from that.
    Material* reflect = scene.Make<ReflectiveMaterial>("a.reflect");
    Material* reflect2 = scene.Make<ReflectiveMaterial>("b.reflect");
    Material* gloss = scene.Make<GlossMaterial>("c.gloss");
    // Made once per factory and shared by its materials.
    ASSERT_EQ(scene.display->texEnvs.size(), 4u);
    EXPECT_EQ(static_cast<ReflectiveMaterial*>(reflect2)->GetSetupCount(), 2u);
    struct Expected
    {
        int32_t unit, result, operation;
        std::vector<std::pair<int32_t, int32_t>> args; // source, operand
    };
    // Indexed by kind, then by record: colour and alpha of unit 0, then colour and alpha of unit
    // 1. The kinds differ in two places: the alpha of unit 0 has one argument for reflective and
    // two for gloss, and the third argument of the colour of unit 1 is source 3 with operand 0
    // against source 0 with operand 1.
    const Expected expected[2][4] = {
        {{0, TexCombineOp::kColour, 1, {{0, 0}, {2, 0}}},
         {0, TexCombineOp::kAlpha, 0, {{0, 1}}},
         {1, TexCombineOp::kColour, 6, {{2, 0}, {0, 0}, {3, 0}}},
         {1, TexCombineOp::kAlpha, 0, {{1, 1}}}},
        {{0, TexCombineOp::kColour, 1, {{0, 0}, {2, 0}}},
         {0, TexCombineOp::kAlpha, 1, {{0, 1}, {2, 1}}},
         {1, TexCombineOp::kColour, 6, {{2, 0}, {0, 0}, {0, 1}}},
         {1, TexCombineOp::kAlpha, 0, {{1, 1}}}}};
    for (int kind = 0; kind < 2; ++kind)
        for (int record = 0; record < 4; ++record)
        {
            // Two records share a set-up. Kind 1, record 3 gives set-up 1 * 2 + 3 / 2 = 3 and,
            // below, stage 3 % 2 = 1: the alpha stage of the second gloss set-up.
            const TexEnv* setup = scene.display->texEnvs[size_t(kind * 2 + record / 2)];
            ASSERT_EQ(setup->GetStages().size(), 2u);
            EXPECT_EQ(setup->GetUnit(), record / 2);
            const TexCombineOp& op = setup->GetStages()[size_t(record % 2)];
            const Expected& e = expected[kind][record];
            const std::string label = std::to_string(kind) + "/" + std::to_string(record);
            EXPECT_EQ(op.GetStage(), e.unit) << label;
            EXPECT_EQ(op.result, e.result) << label;
            EXPECT_EQ(op.operation, e.operation) << label;
            // Stops before the loop below could ask for an argument that the stage does not have.
            ASSERT_EQ(op.GetArgCount(), int32_t(e.args.size())) << label;
            for (size_t a = 0; a < e.args.size(); ++a)
            {
                EXPECT_EQ(op.GetSource(int(a)), e.args[a].first) << label << " arg " << a;
                EXPECT_EQ(op.GetOperand(int(a)), e.args[a].second) << label << " arg " << a;
                EXPECT_FALSE(op.IsOneMinus(int(a))) << label;
            }
        }
    reflect->Release();
    reflect2->Release();
    gloss->Release();
}

// Follows whole draws through the call log, once for a sphere map and once for a cube map, to
// check both the set-up and the way it is undone afterwards.
TEST(ReflectiveMaterials, GenerationAndTextureMatrixOfEachPath)
{
    // Sphere map generated: unit 1 generates mode 2 over two coordinates, then off again.
    {
        MoreScene scene(kMoreCapCombine | kMoreCapSphere);
        ReflectiveMaterial* material = scene.Make<ReflectiveMaterial>("s.reflect");
        Texture* base = scene.MakeTexture("base", false);
        Texture* env = scene.MakeTexture("env", false);
        // Channel 1 is the base texture, drawn on unit 0; the reflection channel goes to unit 1,
        // as the bind calls below show.
        material->SetTexture(1, base, 0);
        material->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
        // Layout 17 has a single texture set, so the coordinates of unit 1 have to be generated by
        // the display.
        GeometryChunkPacked* chunk = MoreQuad(*scene.display, 17);
        scene.display->ClearLog();
        material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(0, 0, -5));
        // Generation and both combine set-ups must be in force before the draw. Afterwards the
        // texture matrix is reset first, then unit 1, then unit 0, and generation goes off last,
        // so that later materials do not inherit it.
        ExpectInOrder(scene.display->calls,
                      {"TextureBind 1 stage 0 = 1", "TextureBind 2 stage 1 = 1", "SetTexCoordGen 1 2 2",
                       "SetTexEnvColour 0 1 1 1 1", "ApplyTexEnv 1", "SetTexEnvColour 1 1 1 1 1", "ApplyTexEnv 2",
                       "SetWorldMatrix 0 0 -5", "DrawIndexed 3 2 4 6 0 0", "ResetTextureMatrix 1", "ResetTexEnv 1",
                       "ResetTexEnv 0", "SetTexCoordGen 1 0 2"});
        // A sphere map is looked up without a texture matrix; only the cube map path sets one.
        EXPECT_EQ(scene.display->CountOf("SetTextureMatrix"), 0u);
        // The cache holds the state: a second pass switches generation again, once each way.
        scene.display->ClearLog();
        material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(0, 0, -5));
        EXPECT_EQ(scene.display->CountOf("SetTexCoordGen"), 2u);
        base->Release();
        env->Release();
        chunk->Release();
        material->Release();
    }
    // Cube map: reflection-map generation over three coordinates and the texture matrix from the eye matrix.
    {
        MoreScene scene(kMoreCapCombine | kMoreCapSphere | kMoreCapCube);
        ReflectiveMaterial* material = scene.Make<ReflectiveMaterial>("c.reflect");
        Texture* env = scene.MakeTexture("env", true);
        material->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
        GeometryChunkPacked* chunk = MoreQuad(*scene.display, 17);
        Matrix4 eye; // a quarter turn about y
        // The first row becomes (0, 0, 1) and the third (-1, 0, 0). A turn that is not symmetric
        // is needed, or a matrix used without being transposed would give the same result.
        eye.At(0, 0) = 0;
        eye.At(0, 2) = 1;
        eye.At(2, 0) = -1;
        eye.At(2, 2) = 0;
        MoreView view(eye);
        scene.display->ClearLog();
        material->DrawChunk(*scene.display, &view, chunk, nullptr, MoreAt(0, 0, -5));
        // T = axis x transpose(R): columns of T are axis applied to the rows of R.
        const Matrix4 t = material->CubeMapMatrix(eye);
        // Direction (1, 0, 0) in the eye goes to R^T (1,0,0) = (0, 0, 1), then axis gives (0, 1, 0)... as
        // (-x, z, -y) of (0, 0, 1) = (0, 1, 0).
        Vector4 d;
        // With w = 0 the vector is a direction, so a translation in the matrix would have no
        // effect on it.
        t.Transform(Vector4(1, 0, 0, 0), d);
        EXPECT_FLOAT_EQ(d.x, 0);
        EXPECT_FLOAT_EQ(d.y, 1);
        EXPECT_FLOAT_EQ(d.z, 0);
        char line[200];
        // The log holds the upper three by three part, column after column, so elements 3, 7 and
        // 11 are left out. Formatting the computed matrix rather than writing the numbers by hand
        // keeps details such as a negative zero, which %g prints as "-0", the same on both sides.
        std::snprintf(line, sizeof line, "SetTextureMatrix 1 %g %g %g %g %g %g %g %g %g", t.m[0], t.m[1], t.m[2],
                      t.m[4], t.m[5], t.m[6], t.m[8], t.m[9], t.m[10]);
        ExpectInOrder(scene.display->calls, {"SetTexCoordGen 1 4 3", line, "DrawIndexed 3 2 4 6 0 0",
                                             "ResetTextureMatrix 1", "SetTexCoordGen 1 0 2"});
        // Without a view there is no texture matrix.
        scene.display->ClearLog();
        material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(0, 0, -5));
        // Generation still runs without a view; only the matrix that depends on the eye is left
        // out.
        EXPECT_EQ(scene.display->CountOf("SetTextureMatrix"), 0u);
        env->Release();
        chunk->Release();
        material->Release();
    }
}

// On a display that cannot generate sphere map coordinates, the material computes them from the
// normals and writes them into the second texture set. The values are checked against numbers
// worked out by hand.
TEST(ReflectiveMaterials, ProcessorSphereMapCoordinatesAgainstHandValues)
{
    MoreScene scene(kMoreCapCombine);
    ReflectiveMaterial* material = scene.Make<ReflectiveMaterial>("p.reflect");
    Texture* env = scene.MakeTexture("env", false);
    material->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
    ChunkCreateInfo info;
    info.valid = 1;
    // This chunk only confirms that the material asks for layout 32, the one with two texture
    // sets; the drawing is done with a quad of the same layout.
    GeometryChunk* made = material->CreateChunk(4, 2, 6, 0, 0, &info);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetLayout(), 32); // PNTT
    made->Release();
    GeometryChunkPacked* chunk = MoreQuad(*scene.display, 32);
    // Normals of the four vertices, and a matrix that turns x into y and scales.
    const float normals[4][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}};
    ComponentAccess n = chunk->GetComponentForWrite(kVcNormal);
    // Replaces the uniform normals of the quad, so that each vertex has a result of its own.
    for (int v = 0; v < 4; ++v)
        std::memcpy(n.data + v * n.stride, normals[v], sizeof normals[v]);
    chunk->MarkChanged(false);
    Matrix4 m;
    m.At(0, 0) = 0;
    m.At(1, 0) = 1;
    m.At(0, 1) = -1;
    m.At(1, 1) = 0;
    // A translation that must not show in the results, as normals are directions. Added to u it
    // would shift the first coordinate by 7 / 2 = 3.5.
    m.m[12] = 7;
    scene.display->ClearLog();
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, m);
    // u = m0 nx + m4 ny + m8 nz, v = m1 nx + m5 ny + m9 nz; stored (u/2 + 1/2, -v/2 + 1/2).
    const float expected[4][2] = {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.1f, 0.2f}};
    // The last vertex as an example: the normal (0.6, 0.8, 0) turns into u = -0.8 and v = 0.6,
    // stored as -0.4 + 0.5 = 0.1 and -0.3 + 0.5 = 0.2.
    const ComponentAccess second = chunk->GetComponent(kVcTexCoord0 + 1);
    for (int v = 0; v < 4; ++v)
    {
        float st[2];
        std::memcpy(st, second.data + v * second.stride, sizeof st);
        EXPECT_NEAR(st[0], expected[v][0], 1e-6f) << v;
        EXPECT_NEAR(st[1], expected[v][1], 1e-6f) << v;
    }
    EXPECT_EQ(scene.display->CountOf("SetTexCoordGen"), 0u);
    // Gloss writes them at submit time too.
    GlossMaterial* gloss = scene.Make<GlossMaterial>("p.gloss");
    gloss->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
    chunk->MarkChanged(false);
    // Clears the two floats of the first vertex, so that the 0.5 found below can only have been
    // written by Submit. With the identity matrix its normal (0, 0, 1) gives u = 0.
    std::memset(second.data, 0, 8);
    gloss->Submit(scene.display, nullptr, chunk, nullptr, Matrix4());
    float st[2];
    std::memcpy(st, second.data, sizeof st);
    EXPECT_FLOAT_EQ(st[0], 0.5f);
    // Writing the coordinates must leave the chunk marked as changed, since its contents differ
    // from what was uploaded.
    EXPECT_TRUE(chunk->IsChanged());
    // No reflection texture: no coordinates.
    ReflectiveMaterial* bare = scene.Make<ReflectiveMaterial>("q.reflect");
    // Cleared again: the zero has to survive the draw, because a material without a reflection
    // texture leaves the second set alone.
    std::memset(second.data, 0, 8);
    bare->DrawChunk(*scene.display, nullptr, chunk, nullptr, m);
    std::memcpy(st, second.data, sizeof st);
    EXPECT_EQ(st[0], 0.0f);
    // A null chunk is accepted and ignored.
    ReflectiveMaterial::ComputeSphereMapCoordinates(nullptr, m);
    GeometryChunkPacked* single = MoreQuad(*scene.display, 17);
    ReflectiveMaterial::ComputeSphereMapCoordinates(single, m); // no second set: nothing written
    single->Release();
    bare->Release();
    gloss->Release();
    env->Release();
    chunk->Release();
    material->Release();
}

// Within one batch, generation has to be off for chunks that carry a vertex program and on for the
// others. The test mixes both and checks where the switches fall.
TEST(ReflectiveMaterials, GenerationFollowsProgramPresenceWithinABatch)
{
    MoreScene scene(kMoreCapCombine | kMoreCapSphere | kMoreCapPrograms);
    ReflectiveMaterial* material = scene.Make<ReflectiveMaterial>("b.reflect");
    Texture* env = scene.MakeTexture("env", false);
    material->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
    GeometryChunkPacked* plain = MoreQuad(*scene.display, 17);
    GeometryChunkPacked* programmed = MoreQuad(*scene.display, 17);
    auto* program = new MoreProgram(scene.display);
    // The chunk keeps a reference of its own, so the one from new is given up right after.
    programmed->SetVertexProgram(program);
    program->Release();
    // The plain chunk stands on both sides of the programmed one, so generation must be switched
    // off and on again in mid-batch.
    GeometryChunk* chunks[3] = {plain, programmed, plain};
    const LightList* lights[3] = {};
    // Different depths make each chunk recognisable in the log by its SetWorldMatrix line.
    const Matrix4 matrices[3] = {MoreAt(0, 0, -2), MoreAt(0, 0, -3), MoreAt(0, 0, -4)};
    scene.display->ClearLog();
    material->DrawChunks(*scene.display, nullptr, chunks, lights, matrices, 3);
    EXPECT_EQ(scene.display->CallsOf("SetTexCoordGen"),
              (std::vector<std::string>{"SetTexCoordGen 1 2 2", "SetTexCoordGen 1 0 2", "SetTexCoordGen 1 2 2",
                                        "SetTexCoordGen 1 0 2"}));
    // Each switch must come before the world matrix of the chunk it is meant for; the last one
    // belongs to the end of the batch.
    ExpectInOrder(scene.display->calls, {"SetTexCoordGen 1 2 2", "SetWorldMatrix 0 0 -2", "SetTexCoordGen 1 0 2",
                                         "SetWorldMatrix 0 0 -3", "SetTexCoordGen 1 2 2", "SetWorldMatrix 0 0 -4",
                                         "ResetTextureMatrix 1", "SetTexCoordGen 1 0 2"});
    // A batch that starts with a program starts without generation.
    GeometryChunk* second[2] = {programmed, plain};
    scene.display->ClearLog();
    material->DrawChunks(*scene.display, nullptr, second, lights, matrices, 2);
    EXPECT_EQ(scene.display->CallsOf("SetTexCoordGen"),
              (std::vector<std::string>{"SetTexCoordGen 1 2 2", "SetTexCoordGen 1 0 2"}));
    // Here -2 belongs to the programmed chunk. Generation is first switched on after it, for the
    // plain chunk at -3, which is why only two switches are logged instead of four.
    ExpectInOrder(scene.display->calls, {"SetWorldMatrix 0 0 -2", "SetTexCoordGen 1 2 2", "SetWorldMatrix 0 0 -3"});
    env->Release();
    plain->Release();
    programmed->Release();
    material->Release();
}

// A two-sided, blended draw changes the cull mode and the blend state. Both the calls to the
// display and its cached context must be back at their former values afterwards, for either kind.
TEST(ReflectiveMaterials, BlendAndCullStateAreRestored)
{
    MoreScene scene(kMoreCapCombine | kMoreCapSphere);
    for (const char* name : {"x.reflect", "x.gloss"})
    {
        ReflectiveMaterial* material = scene.Make<ReflectiveMaterial>(name);
        Texture* env = scene.MakeTexture("env", false);
        material->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
        material->SetTwoSided(true);
        // While this flag is set the material leaves blending alone, so it is cleared to make the
        // factors below take effect.
        material->SetFlags(material->GetFlags() & ~Material::kLeaveBlendState);
        material->SetBlendFactors(4, 5);
        GeometryChunkPacked* chunk = MoreQuad(*scene.display, 17);
        scene.display->ClearLog();
        material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(0, 0, -5));
        ExpectInOrder(scene.display->calls, {"SetCullMode 0", "SetBlendFunc 4 5", "EnableBlend 1",
                                             "DrawIndexed 3 2 4 6 0 0", "SetCullMode 1", "EnableBlend 0",
                                             "SetBlendFunc 1 0"});
        Display::DisplayContext* state = scene.display->GetContext();
        // The context is what later draws compare against to skip needless calls, so it has to
        // agree with the calls that were logged.
        EXPECT_EQ(state->cullMode, 1) << name;
        EXPECT_FALSE(state->flagsA & Display::DisplayContext::kBlend) << name;
        // The cache tells the truth: a two-sided draw after it switches culling off again.
        scene.display->ClearLog();
        material->BeginRender(*scene.display, nullptr, false);
        material->EndRender(*scene.display, nullptr, false);
        EXPECT_EQ(scene.display->CallsOf("SetCullMode"),
                  (std::vector<std::string>{"SetCullMode 0", "SetCullMode 1"}));
        // Mirrored, culling comes back through the cache as the other face.
        scene.display->SetMirrored(true);
        scene.display->ClearLog();
        material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(0, 0, -5));
        // In a mirrored view the winding of the triangles is reversed, so the mode restored is 2
        // instead of 1.
        EXPECT_EQ(scene.display->CallsOf("SetCullMode"),
                  (std::vector<std::string>{"SetCullMode 0", "SetCullMode 2"}));
        // The scene is shared by both names, so mirroring must be off again before the second one
        // runs.
        scene.display->SetMirrored(false);
        env->Release();
        chunk->Release();
        material->Release();
    }
}

// Both textures need combiners. Without them the manager still answers with success but returns
// the plain one-texture kind, and a reflective material built directly must limit itself to one
// unit.
TEST(ReflectiveMaterials, WithoutCombinersTheKindDrawsAsOneTexture)
{
    MoreScene scene(kMoreCapSphere);
    // The manager asks the factory and takes the one-texture kind instead.
    for (const char* name : {"n.reflect", "n.gloss"})
    {
        Material* offered = nullptr;
        ASSERT_EQ(scene.kernel.GetMaterialManager()->GetMaterial(offered, name), kMaterialOk);
        // The type is compared by name, and the material is fetched without Make, whose cast would
        // report the substitute as a failure.
        EXPECT_EQ(offered->GetType(), PooledString("onetex")) << name;
        offered->Release();
    }
    // One made anyway has no set-ups and draws with one texture unit.
    auto* material = new ReflectiveMaterial(scene.kernel.GetMaterialManager(), nullptr, nullptr, nullptr, 0, nullptr);
    // No set-ups is the state in which the material has to leave out the second unit altogether,
    // as the counts below confirm.
    EXPECT_EQ(material->GetSetupCount(), 0u);
    EXPECT_EQ(material->GetCapabilityBits(), 1u);
    Texture* env = scene.MakeTexture("env", false);
    material->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 1);
    GeometryChunkPacked* chunk = MoreQuad(*scene.display, 17);
    scene.display->ClearLog();
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(0, 0, -5));
    EXPECT_EQ(scene.display->CountOf("ApplyTexEnv"), 0u);
    // The display could generate sphere maps, but without a second unit in use there is nothing to
    // generate for.
    EXPECT_EQ(scene.display->CountOf("SetTexCoordGen"), 0u);
    EXPECT_EQ(MoreIndexOf(scene.display->calls, "TextureBind 1 stage 1 = 1"), std::string::npos);
    EXPECT_EQ(scene.display->CountOf("DrawIndexed"), 1u);
    env->Release();
    chunk->Release();
    material->Release();
}

// Covers the handling of the reflection channel: setting it, copying it with the material,
// comparing it, and giving a copy a texture of its own.
TEST(ReflectiveMaterials, TexturesCloneTimeAndEquality)
{
    MoreScene scene(kMoreCapCombine | kMoreCapSphere);
    GlossMaterial* gloss = scene.Make<GlossMaterial>("t.gloss");
    Texture* base = scene.MakeTexture("base", false);
    Texture* env = scene.MakeTexture("env", false);
    // A null texture is reported as missing instead of being stored.
    EXPECT_EQ(gloss->SetTexture(ReflectiveMaterial::kReflectionChannel, nullptr, 3), Material::kTextureMissing);
    EXPECT_EQ(gloss->SetTexture(1, base, 0), 0);
    EXPECT_EQ(gloss->SetTexture(ReflectiveMaterial::kReflectionChannel, env, 3), 0);
    // For the reflection channel, the last argument of SetTexture ends up as the amount.
    EXPECT_EQ(gloss->GetAmount(), 3.0f);
    EXPECT_EQ(gloss->GetTexture(ReflectiveMaterial::kReflectionChannel), env);
    EXPECT_EQ(gloss->GetLayerCount(), 2);
    EXPECT_EQ(gloss->CheckReady(), Material::kTextureDone);
    gloss->SetTimeValue(2.5f);
    Material* copy = gloss->Clone();
    ASSERT_NE(copy, nullptr);
    auto* glossCopy = dynamic_cast<GlossMaterial*>(copy);
    ASSERT_NE(glossCopy, nullptr);
    // A clone shares the textures of its source: the pointers are the same.
    EXPECT_EQ(glossCopy->GetTexture(ReflectiveMaterial::kReflectionChannel), env);
    EXPECT_EQ(glossCopy->GetTexture(1), base);
    EXPECT_EQ(glossCopy->GetSetupCount(), 2u);
    EXPECT_TRUE(glossCopy->Equals(*gloss));
    ReflectiveMaterial* reflect = scene.Make<ReflectiveMaterial>("t.reflect");
    EXPECT_FALSE(gloss->Equals(*reflect));
    // Replaces the shared reflection texture by one that belongs to the copy alone. This has to
    // come after the comparisons above, since the two materials are no longer equal from here on.
    EXPECT_EQ(glossCopy->MakeTextureUnique(ReflectiveMaterial::kReflectionChannel), 0);
    EXPECT_NE(glossCopy->GetTexture(ReflectiveMaterial::kReflectionChannel), env);
    EXPECT_FALSE(glossCopy->Equals(*gloss));
    EXPECT_EQ(reflect->MakeTextureUnique(ReflectiveMaterial::kReflectionChannel), Material::kTextureMissing);
    EXPECT_EQ(reflect->SetTextureByName(ReflectiveMaterial::kReflectionChannel, nullptr, "nowhere.tga", 1),
              Material::kTextureMissing);
    // A failed lookup by name must leave the channel empty.
    EXPECT_EQ(reflect->GetReflection(), nullptr);
    reflect->Release();
    copy->Release();
    base->Release();
    env->Release();
    gloss->Release();
}

// A billboard keeps only the origin of its matrix and drops rotation and scale. The test therefore
// draws with a turned, scaled matrix and with a plain move to the same point, and expects
// identical calls and an identical world matrix.
TEST(BillboardMaterial, FacesTheViewerFromTheOriginOfItsMatrix)
{
    MoreScene scene(0);
    BillboardMaterial* material = scene.Make<BillboardMaterial>("b.billboard");
    GeometryChunkPacked* chunk = MoreQuad(*scene.display, 17);
    Matrix4 turned; // rotated a quarter about z, scaled by 3, moved to (1, 2, -6)
    turned.At(0, 0) = 0;
    turned.At(0, 1) = -3;
    turned.At(1, 0) = 3;
    turned.At(1, 1) = 0;
    turned.At(2, 2) = 3;
    turned.m[12] = 1;
    turned.m[13] = 2;
    turned.m[14] = -6;
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(5, 5, 5)); // settles the cached state
    scene.display->ClearLog();
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, turned);
    const std::vector<std::string> rotated = scene.display->calls;
    Matrix4 worldRotated;
    // The logged SetWorldMatrix line shows only the translation, so the full matrix is read back
    // to see that the rotation and scale are gone.
    scene.display->GetMatrix(0, worldRotated);
    scene.display->ClearLog();
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, MoreAt(1, 2, -6));
    EXPECT_EQ(scene.display->calls, rotated);
    Matrix4 worldMoved;
    scene.display->GetMatrix(0, worldMoved);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(worldRotated.m[i], worldMoved.m[i]) << i;

    // A projective matrix: the batch draws divide the origin by w, the single draw does not.
    Matrix4 projective = MoreAt(2, 4, -8);
    // With w = 2 the origin (2, 4, -8) becomes (1, 2, -4) where it is divided. DrawChunks and
    // DrawChunkTriangles do so; DrawChunk passes the three numbers on as they are.
    projective.m[15] = 2;
    GeometryChunk* chunks[1] = {chunk};
    const LightList* lights[1] = {};
    scene.display->ClearLog();
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, projective);
    material->DrawChunks(*scene.display, nullptr, chunks, lights, &projective, 1);
    const uint16_t indices[3] = {0, 1, 2};
    material->DrawChunkTriangles(*scene.display, nullptr, chunk, nullptr, projective, 3, indices, 1, kPrimTriangles);
    EXPECT_EQ(scene.display->CallsOf("SetWorldMatrix"),
              (std::vector<std::string>{"SetWorldMatrix 2 4 -8", "SetWorldMatrix 1 2 -4", "SetWorldMatrix 1 2 -4"}));
    // The world matrix is set before the lights.
    scene.display->ClearLog();
    material->DrawChunk(*scene.display, nullptr, chunk, nullptr, turned);
    // With no light list the lights are disabled from 0 on, and that line marks the place of the
    // light set-up in the log.
    EXPECT_LT(MoreIndexOf(scene.display->calls, "SetWorldMatrix 1 2 -6"),
              MoreIndexOf(scene.display->calls, "DisableLightsFrom 0"));
    Material* copy = material->Clone();
    EXPECT_EQ(copy->GetType(), PooledString("billboard"));
    copy->Release();
    chunk->Release();
    material->Release();
}

// This kind brings its own vertex colours, so its chunks have one fixed layout and no program, and
// colour material is switched on around every way of drawing.
TEST(ColorOneTextureMaterial, InfoRewrittenChunksAlwaysPCNTAndColourMaterialAroundDraws)
{
    // The display does offer programs, so the absence of a request below is the material's own
    // choice.
    MoreScene scene(kMoreCapPrograms);
    ColorOneTextureMaterial* material = scene.Make<ColorOneTextureMaterial>("c.coloronetex");
    struct Case
    {
        uint8_t valid, flags, expectedFlags;
    };
    const uint8_t skin = ChunkCreateInfo::kSkinned, lit = ChunkCreateInfo::kLitOnProcessor,
                  cpu = ChunkCreateInfo::kSkinOnProcessor, fw = ChunkCreateInfo::kFloatWeights;
    // For a valid info the lit flag is removed, and skinning is moved to the processor: skin,
    // float and lit become skin, float and processor skinning, while lit alone becomes 0. An info
    // that is not valid comes back unchanged.
    const Case cases[] = {{1, uint8_t(skin | fw | lit), uint8_t(skin | fw | cpu)},
                          {1, lit, 0},
                          {1, uint8_t(skin | cpu), uint8_t(skin | cpu)},
                          {0, uint8_t(skin | lit), uint8_t(skin | lit)}};
    for (const Case& c : cases)
    {
        ChunkCreateInfo info;
        info.valid = c.valid;
        info.flags = c.flags;
        info.weightCount = 2;
        info.boneCount = 10;
        scene.display->ClearLog();
        GeometryChunk* chunk = material->CreateChunk(4, 2, 6, 0, 0, &info);
        ASSERT_NE(chunk, nullptr);
        // CreateChunk writes the adjusted flags back into the caller's info, so a caller that
        // reuses it sees the new ones.
        EXPECT_EQ(info.flags, c.expectedFlags) << int(c.flags);
        EXPECT_EQ(chunk->GetLayout(), 19) << int(c.flags);
        EXPECT_EQ(chunk->AsSingleStream()->GetVertexProgram(), nullptr);
        EXPECT_EQ(scene.display->CountOf("GetProgram"), 0u);
        // This holds for the last row too, where the lit flag stays in the info because it is not
        // valid.
        EXPECT_FALSE(chunk->GetFlags() & GeometryChunk::kLitOnProcessor) << int(c.flags);
        if (c.valid && (c.flags & skin))
        {
            EXPECT_TRUE(chunk->GetFlags() & 0x40) << int(c.flags);
        }
        chunk->Release();
    }
    GeometryChunk* none = material->CreateChunk(4, 2, 6, 0, 0, nullptr);
    EXPECT_EQ(none->GetLayout(), 19);
    none->Release();

    GeometryChunkPacked* chunk = MoreQuad(*scene.display, 19);
    GeometryChunk* chunks[1] = {chunk};
    const LightList* lights[1] = {};
    const Matrix4 at = MoreAt(0, 0, -3);
    const uint16_t indices[3] = {0, 1, 2};
    // Goes through the single draw, the batch, an empty batch, the draw with its own indices, and
    // a bare begin and end. Each must log one switch to 5 and one back to 0.
    for (int draw = 0; draw < 5; ++draw)
    {
        scene.display->ClearLog();
        switch (draw)
        {
        case 0: material->DrawChunk(*scene.display, nullptr, chunk, nullptr, at); break;
        case 1: material->DrawChunks(*scene.display, nullptr, chunks, lights, &at, 1); break;
        // Even a batch of no chunks opens and closes its state, so the pair of calls is expected
        // but no draw.
        case 2: material->DrawChunks(*scene.display, nullptr, chunks, lights, &at, 0); break;
        case 3:
            material->DrawChunkTriangles(*scene.display, nullptr, chunk, nullptr, at, 3, indices, 1, kPrimTriangles);
            break;
        default:
            material->BeginRender(*scene.display, nullptr, false);
            material->EndRender(*scene.display, nullptr, false);
            break;
        }
        EXPECT_EQ(scene.display->CallsOf("SetColourMaterial"),
                  (std::vector<std::string>{"SetColourMaterial 5", "SetColourMaterial 0"}))
            << draw;
        if (draw < 4 && draw != 2)
        {
            size_t drawAt = std::string::npos;
            // Looks for the first call that begins with "Draw"; rfind with position 0 can match
            // only at the start of the string.
            for (size_t i = 0; i < scene.display->calls.size() && drawAt == std::string::npos; ++i)
                if (scene.display->calls[i].rfind("Draw", 0) == 0)
                    drawAt = i;
            ASSERT_NE(drawAt, std::string::npos) << draw;
            EXPECT_LT(MoreIndexOf(scene.display->calls, "SetColourMaterial 5"), drawAt) << draw;
            // The comparison of the whole list above has shown that there is a single switch to 0,
            // so the first one found is the one that ends the pass.
            EXPECT_GT(MoreIndexOf(scene.display->calls, "SetColourMaterial 0"), drawAt) << draw;
        }
        EXPECT_EQ(scene.display->GetContext()->colourMaterial, 0) << draw;
    }
    // Skipped passes touch nothing.
    scene.display->ClearLog();
    // The last argument marks the pass as skipped. Begin and end must agree on it, or one would
    // switch colour material without the other.
    material->BeginRender(*scene.display, nullptr, true);
    material->EndRender(*scene.display, nullptr, true);
    EXPECT_TRUE(scene.display->calls.empty());
    chunk->Release();
    material->Release();
}
