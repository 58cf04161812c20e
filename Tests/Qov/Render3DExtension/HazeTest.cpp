// Heat haze on the recording display: screen bounds, tiles and parameters of the shimmer pass, the phase, the
// one-time preparation, and the pre-haze cache with its place before the haze and the opaque chunks.
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Builds one log line from the head, the index and the values. %g drops trailing zeros, so
    // 2.0f appears as "2" and expected strings can read "ProgramLocal 4 2 2 2 1".
    std::string Floats(const char* head, int index, const float* v, int count)
    {
        std::string line = std::string(head) + " " + std::to_string(index);
        char part[32];
        for (int i = 0; i < count; ++i)
        {
            std::snprintf(part, sizeof part, " %g", double(v[i]));
            line += part;
        }
        return line;
    }

    // Writes its calls into the display's own log instead of a separate one. Program calls and
    // display calls therefore stay in one sequence, which lets a test check that the program is
    // enabled before the first state change.
    class HazeLogProgram : public VertexProgram
    {
    public:
        explicit HazeLogProgram(RecordingDisplay* display) : VertexProgram(display, nullptr), m_log(display) {}
        bool Enable(bool upload) override
        {
            m_log->calls.push_back("ProgramEnable " + std::to_string(upload));
            return true;
        }
        bool End() override
        {
            m_log->calls.push_back("ProgramEnd");
            return true;
        }
        bool SetLocalParameter(int index, const float v[4]) override
        {
            m_log->calls.push_back(Floats("ProgramLocal", index, v, 4));
            return true;
        }
        bool SetLocalParameters(int index, const float* values, int count) override
        {
            // count is a number of four-float parameters, not of floats, so the line lists count *
            // 4 values.
            m_log->calls.push_back(Floats("ProgramLocals", index, values, count * 4));
            return true;
        }

    protected:
        ~HazeLogProgram() override = default;

    private:
        RecordingDisplay* m_log;
    };

    class HazeLogCombiner : public TextureCombiner
    {
    public:
        explicit HazeLogCombiner(RecordingDisplay* display) : TextureCombiner(display), m_log(display) {}
        bool Begin() override
        {
            m_log->calls.push_back("CombinerBegin");
            return true;
        }
        bool End() override
        {
            m_log->calls.push_back("CombinerEnd");
            return true;
        }

    protected:
        ~HazeLogCombiner() override = default;

    private:
        RecordingDisplay* m_log;
    };

    // Hands out a logging program for whatever name is asked for and records the request. Tests
    // read from the log which program was wanted and how often, and can make the request fail
    // through refuse.
    class HazeLogPrograms : public VertexProgramManager
    {
    public:
        explicit HazeLogPrograms(RecordingDisplay* display) : VertexProgramManager(display), m_log(display) {}
        int GetProgram(int& result, RenderKernel*, VertexProgram*& out, bool, int, VertexType*, bool,
                       const PooledString& name, const PooledString& fileName, ResourceDatabase*,
                       const StringPairArray*) override
        {
            m_log->calls.push_back(std::string("GetProgram ") + name.Text() + " " + fileName.Text());
            // The status goes out both through result and as the return value, and a refusal also
            // leaves out null, so a caller sees the failure whichever of the three it looks at.
            result = refuse ? 6 : 0;
            out = refuse ? nullptr : new HazeLogProgram(m_log);
            return result;
        }
        // Set by a test after the display is open and before the first BeginView, since it is read
        // at the moment a program is requested.
        bool refuse = false;

    protected:
        ~HazeLogPrograms() override = default;

    private:
        RecordingDisplay* m_log;
    };

    // The counterpart for combiners, without a refusal switch: each request succeeds with a new
    // logging combiner.
    class HazeLogCombiners : public TextureCombinerManager
    {
    public:
        explicit HazeLogCombiners(RecordingDisplay* display) : TextureCombinerManager(display), m_log(display) {}
        int GetCombiner(int& result, RenderKernel*, TextureCombiner*& out, const PooledString& name,
                        ResourceDatabase*) override
        {
            m_log->calls.push_back(std::string("GetCombiner ") + name.Text());
            result = 0;
            out = new HazeLogCombiner(m_log);
            return 0;
        }

    protected:
        ~HazeLogCombiners() override = default;

    private:
        RecordingDisplay* m_log;
    };

    // A recording display that brings its own program and combiner managers. With programs set to
    // false, Open leaves the managers as the base class has them.
    class HazeDisplay : public RecordingDisplay
    {
    public:
        explicit HazeDisplay(bool programs = true) : m_programs(programs) {}
        bool Open(const Options* options) override
        {
            const bool ok = RecordingDisplay::Open(options);
            if (m_programs)
            {
                // Installed after the base class has opened. Both managers get this display as
                // their log, so the objects they create write into the same call list.
                m_vertexProgramManager = new HazeLogPrograms(this);
                m_textureCombinerManager = new HazeLogCombiners(this);
            }
            return ok;
        }
        // The cast holds only on a display opened with programs on, because only then does Open
        // install a HazeLogPrograms.
        HazeLogPrograms* Programs() const { return static_cast<HazeLogPrograms*>(m_vertexProgramManager); }

    protected:
        ~HazeDisplay() override = default;

    private:
        bool m_programs;
    };

    // A view of 2048 x 1024 pixels at the window's top-left corner.
    class HazeView : public Layer, public ViewContext
    {
    public:
        HazeView() : Layer(PooledString("haze view"), 0, true) {}
        void Draw() override {}
        Matrix4 GetViewMatrix() const override { return Matrix4(); }
        Vector3 GetCameraPosition() const override { return Vector3(); }
        const ViewPlane* GetFrustumPlanes() const override { return m_planes; }
        // Measured from the window's top. In a window 1440 pixels high the view's lower edge lies
        // 1440 - 1024 = 416 pixels above the bottom, which is where the y of 416 in the expected
        // rectangles comes from.
        ViewRect GetPixelRect() const override { return {0, 0, 2048, 1024}; }
        int32_t GetWindowHeight() const override { return 1440; }
        ViewRect GetSphereScreenRect(const Vector3&, float, const Matrix4&) const override { return {}; }

    private:
        ViewPlane m_planes[6];
    };

    // Owns an opened display and the options it was opened with. The log is cleared after opening,
    // so a test sees only the calls it causes itself.
    struct OpenedHaze
    {
        explicit OpenedHaze(bool programs = true) : options(new Options())
        {
            options->Parse("-1920");
            display = new HazeDisplay(programs);
            display->Open(options);
            display->ClearLog();
        }
        ~OpenedHaze()
        {
            // The display goes first, so the options it was opened with outlive it.
            display->Release();
            delete options;
        }
        // A copy would release the same display and delete the same options a second time.
        OpenedHaze(const OpenedHaze&) = delete;
        OpenedHaze& operator=(const OpenedHaze&) = delete;
        Options* options;
        HazeDisplay* display;
    };

    // A chunk of PT records with the given positions (x, y, z) and primitive kind, with indices when given.
    GeometryChunkPacked* HazeChunk(const std::vector<std::array<float, 3>>& positions, int32_t kind,
                                   uint32_t primitives, const std::vector<uint16_t>& indices = {})
    {
        // Position and texture coordinate share one interleaved record. Without indices the index
        // count is 0, and the vertices are taken in their stored order. The caller owns the
        // returned chunk and must release it.
        GeometryChunkPacked* chunk =
            CreatePackedChunk(PackedVertexTraits<PackedVertexPT>::kLayout, true, uint32_t(positions.size()),
                              primitives, uint32_t(indices.size()), 0, GeometryChunk::PrimitiveFlag(kind));
        ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
        // Steps by the stride rather than by 12 bytes, because the texture coordinates lie between
        // two positions. Only the three position floats are written.
        for (size_t v = 0; v < positions.size(); ++v)
            std::memcpy(p.data + v * p.stride, positions[v].data(), 12);
        // Indices are 16 bit, hence two bytes each. With an empty list there is no index storage
        // to copy into.
        if (!indices.empty())
            std::memcpy(chunk->GetIndicesForWrite(), indices.data(), indices.size() * 2);
        return chunk;
    }

    bool SameRect(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }
}

// Runs a table of small chunks through GetScreenBounds. The bounds come from the vertices the
// primitives really use, are clamped to the view and are given in window pixels counted from the
// bottom.
TEST(HazeChunkCache, ScreenBoundsByPrimitiveKind)
{
    // Identity clip: normalised coordinates are the positions; a 100 x 100 view at (10, 20) in a window 200 high.
    const Matrix4 clip;
    struct Case
    {
        const char* label;
        std::vector<std::array<float, 3>> positions;
        int32_t kind;
        uint32_t primitives;
        std::vector<uint16_t> indices;
        // The view's lower edge is at 200 - (20 + 100) = 80. For the strip, x = 0 falls on pixel
        // 10 + 50 = 60 and x = 0.5 on 10 + 75 = 85. Both end pixels count, so the width is 85 - 60
        // + 1 = 26.
        Rect expected; // in window pixels, y up
    };
    // In the "indexed" row the fourth vertex at (5, 5) is named by no index, so it must not
    // stretch the box. In "bad indices" index 9 lies beyond three vertices, and three triangles
    // would need nine indices where the chunk has three. Lines cover no area and give an empty
    // box.
    const Case cases[] = {
        // The fan's last triangle reaches x = 0.8: it counts.
        {"fan", {{0, 0, 0}, {0.2f, 0, 0}, {0.2f, 0.2f, 0}, {0.8f, 0.2f, 0}}, kPrimTriangleFan, 2, {}, {60, 130, 40, 11}},
        {"list", {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}}, kPrimTriangles, 1, {}, {10, 80, 51, 51}},
        {"strip", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0}}, kPrimTriangleStrip, 2, {},
         {60, 130, 26, 26}},
        {"indexed", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {5, 5, 0}}, kPrimTriangles, 1, {2, 1, 0},
         {60, 130, 26, 26}},
        // Nothing inside the clip volume, or behind the eye: nothing.
        {"outside", {{2, 2, 0}, {3, 2, 0}, {3, 3, 0}}, kPrimTriangles, 1, {}, {}},
        // Indices that leave the vertices, and a primitive count past the index list: skipped.
        {"bad indices", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, kPrimTriangles, 3, {0, 1, 9}, {}},
        {"lines", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, kPrimLines, 1, {}, {}},
        // Clamped to the view.
        {"clamped", {{-5, -5, 0}, {5, -5, 0}, {0, 0.5f, 0}}, kPrimTriangles, 1, {}, {10, 80, 100, 76}},
    };
    for (const Case& c : cases)
    {
        GeometryChunkPacked* chunk = HazeChunk(c.positions, c.kind, c.primitives, c.indices);
        // The arguments after the matrix are the view's left, top, width and height, then the
        // window height, which is needed to turn y from downwards to upwards.
        const Rect r = HazeChunkCache::GetScreenBounds(*chunk, clip, 10, 20, 100, 100, 200);
        EXPECT_TRUE(SameRect(r, c.expected))
            << c.label << ": " << r.x << " " << r.y << " " << r.width << " " << r.height;
        chunk->Release();
    }
}

// Walks one cache through its life: a flush before preparation, preparation in BeginView, a
// visible chunk split into tiles, a frame with nothing visible, and a flush after the offset
// texture has gone. The log is cleared between the stages so that the counts belong to one stage.
TEST(HazeChunkCache, TilesAndParametersOfTheShimmerPass)
{
    OpenedHaze o;
    HazeView view;
    auto* cache = new HazeChunkCache(nullptr);
    // Before preparation nothing is drawn and no state changes.
    cache->Flush(o.display, &view);
    EXPECT_TRUE(o.display->calls.empty());
    cache->BeginView(o.display, &view);
    // Preparation happens in BeginView, not in the constructor, because it needs a display to
    // create the programs and the copy texture.
    EXPECT_TRUE(cache->IsPrepared());
    EXPECT_EQ(o.display->CallsOf("GetProgram"),
              std::vector<std::string>{"GetProgram HazeShimmer_NoTex HazeShimmer_Vtx"});
    EXPECT_EQ(o.display->CallsOf("GetCombiner"), std::vector<std::string>{"GetCombiner HazeShimmer"});
    ASSERT_NE(cache->GetCopyTexture(), nullptr);
    // Searching backwards from position 0 tests for a prefix, so whatever the display adds after
    // "levels 1" does not matter here.
    EXPECT_EQ(o.display->CallsOf("TextureCreate")[0].rfind("TextureCreate 1 512x256 format 1 dimension 0 levels 1", 0), 0u);
    // Storage without pixels, in the texture's own format (an OpenGL texture refuses an upload of format 0).
    EXPECT_EQ(o.display->CallsOf("TextureUpload"),
              std::vector<std::string>{"TextureUpload 1 level 0 face 0 512x256 format 1 = 1"});
    // Asked once only.
    o.display->ClearLog();
    cache->BeginView(o.display, &view);
    EXPECT_TRUE(o.display->calls.empty());

    DisplayTexture* offsetShown = o.display->CreateTexture();
    TextureDescription d;
    d.size = {4, 4};
    d.format = 1;
    offsetShown->Create(d);
    auto* offset = new Texture(PooledString("noise"), nullptr, offsetShown, 0);
    // Needed before the flush: without an offset texture Flush draws nothing, as the end of this
    // test shows.
    cache->SetOffsetTexture(offset);
    // A chunk of 1100 x 300 pixels from the view's bottom-left corner.
    GeometryChunkPacked* chunk = HazeChunk({{-1, -1, 0}, {151.0f / 2048, -1, 0}, {151.0f / 2048, -425.0f / 1024, 0},
                                            {-1, -425.0f / 1024, 0}},
                                           kPrimTriangleFan, 2);
    cache->AddChunk(*o.display, &view, nullptr, chunk, nullptr, Matrix4());
    // The right edge 151 / 2048 maps to 1024 + 75.5 = 1099.5, which is pixel 1099, so the width is
    // 1100. The top edge maps to 512 - 212.5 = 299.5, which gives a height of 300. Edges in the
    // middle of a pixel keep rounding from moving the result.
    EXPECT_TRUE(SameRect(cache->GetDirtyRect(), Rect{0, 416, 1100, 300}));
    cache->SetPhase(0.25f);
    o.display->ClearLog();
    cache->Flush(o.display, &view);
    // The 512 x 256 copy texture cuts 1100 x 300 into three columns of 512, 512 and 76 and two
    // rows of 256 and 44. Tiles go column by column, lower row first. Each copy lands at 0 0 of
    // the same texture, so a tile must be drawn before the next one is copied.
    EXPECT_EQ(o.display->CallsOf("TextureCopyFromFrameBuffer"),
              (std::vector<std::string>{"TextureCopyFromFrameBuffer 1 level 0 face 0 from 0 416 to 0 0 512x256 = 1",
                                        "TextureCopyFromFrameBuffer 1 level 0 face 0 from 0 672 to 0 0 512x44 = 1",
                                        "TextureCopyFromFrameBuffer 1 level 0 face 0 from 512 416 to 0 0 512x256 = 1",
                                        "TextureCopyFromFrameBuffer 1 level 0 face 0 from 512 672 to 0 0 512x44 = 1",
                                        "TextureCopyFromFrameBuffer 1 level 0 face 0 from 1024 416 to 0 0 76x256 = 1",
                                        "TextureCopyFromFrameBuffer 1 level 0 face 0 from 1024 672 to 0 0 76x44 = 1"}));
    // The scissor rectangles match the copied areas tile by tile, which keeps a chunk drawn for
    // one tile from painting into its neighbour. The all-zero call follows the last tile, so the
    // tile scissor does not outlive the pass.
    EXPECT_EQ(o.display->CallsOf("SetScissor"),
              (std::vector<std::string>{"SetScissor 0 416 512 256", "SetScissor 0 672 512 44",
                                        "SetScissor 512 416 512 256", "SetScissor 512 672 512 44",
                                        "SetScissor 1024 416 76 256", "SetScissor 1024 672 76 44",
                                        "SetScissor 0 0 0 0"}));
    // Parameters 5 and 6 are set once for the whole pass, and parameter 4 once for each tile. Its
    // third number falls 2, 1, 0 with the column and its fourth alternates 2, 1 with the row, in
    // the same order as the copies.
    EXPECT_EQ(o.display->CallsOf("ProgramLocal"),
              (std::vector<std::string>{
                  "ProgramLocal 5 1 2 1 1.75", "ProgramLocal 6 0.04 0.04 0.02 0.02", "ProgramLocal 4 2 2 2 2",
                  "ProgramLocal 4 2 2 2 1", "ProgramLocal 4 2 2 1 2", "ProgramLocal 4 2 2 1 1",
                  "ProgramLocal 4 2 2 0 2", "ProgramLocal 4 2 2 0 1"}));
    EXPECT_EQ(o.display->CountOf("ProgramLocals"), 6u);
    // Summed over three kinds of draw call, because the test cares that each of the six tiles
    // draws the chunk once, not which call does it.
    EXPECT_EQ(o.display->CountOf("DrawIndexedClient") + o.display->CountOf("DrawIndexed") +
                  o.display->CountOf("DrawArrays"),
              6u);
    {
        const std::vector<std::string>& calls = o.display->calls;
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[0], "ProgramEnable 1");
        EXPECT_EQ(calls[1], "CombinerBegin");
        EXPECT_EQ(calls[4], "SetWriteMask 2 0");
        // Twelve is two for each of the six tiles, and so is the number of texture binds below.
        EXPECT_EQ(o.display->CountOf("ResetTexEnv"), 12u);
        // The write mask changed before the first tile is set back after the last one. Leaving it
        // changed would carry over into whatever is drawn next.
        EXPECT_EQ(o.display->CallsOf("SetWriteMask"), (std::vector<std::string>{"SetWriteMask 2 0", "SetWriteMask 2 1"}));
        EXPECT_EQ(o.display->CountOf("TextureBind"), 12u);
        EXPECT_EQ(o.display->CountOf("EnableBlend") + o.display->CountOf("SetBlendFunc"), 0u);
    }
    // A chunk outside adds nothing; without a visible chunk the programs are still begun and ended.
    cache->BeginView(o.display, &view);
    // Each corner lies beyond x = 1 and y = 1, so the chunk is outside the view. The BeginView
    // before it has emptied the dirty rectangle, otherwise the 1100 x 300 area of the last frame
    // would still be there.
    GeometryChunkPacked* away = HazeChunk({{3, 3, 0}, {4, 3, 0}, {4, 4, 0}}, kPrimTriangles, 1);
    cache->AddChunk(*o.display, &view, nullptr, away, nullptr, Matrix4());
    EXPECT_TRUE(cache->GetDirtyRect().IsEmpty());
    o.display->ClearLog();
    cache->Flush(o.display, &view);
    EXPECT_EQ(o.display->CountOf("TextureCopyFromFrameBuffer"), 0u);
    EXPECT_EQ(o.display->CountOf("ProgramEnable"), 1u);
    EXPECT_EQ(o.display->CountOf("ProgramEnd"), 1u);
    // No offset texture: nothing at all.
    cache->ReleaseOffsetTexture();
    o.display->ClearLog();
    cache->Flush(o.display, &view);
    EXPECT_TRUE(o.display->calls.empty());
    // The test's own references are dropped after the last flush, so the chunks and the texture
    // stay alive for as long as the cache may draw with them.
    away->Release();
    chunk->Release();
    offset->Release();
    cache->Release();
}

// The program manager refuses, and two views are begun. One request in the log shows that the
// failure is remembered. The combiner is asked for only after the program has been obtained, so it
// is not requested here.
TEST(HazeChunkCache, AFailedPreparationIsNotTriedAgain)
{
    OpenedHaze o;
    o.display->Programs()->refuse = true;
    auto* cache = new HazeChunkCache(nullptr);
    cache->BeginView(o.display, nullptr);
    cache->BeginView(o.display, nullptr);
    EXPECT_EQ(o.display->CountOf("GetProgram"), 1u);
    EXPECT_EQ(o.display->CountOf("GetCombiner"), 0u);
    EXPECT_EQ(cache->GetVertexProgram(), nullptr);
    cache->Release();
}

// The phase must stay between 0 and 1 for large, negative and overflowing steps alike. All cases
// run on one cache, so each starts from the phase the case before it left behind.
TEST(HazeChunkCache, PhaseStaysInTheUnitRange)
{
    auto* cache = new HazeChunkCache(nullptr);
    EXPECT_EQ(cache->scaleX, 0.02f);
    EXPECT_EQ(cache->scaleY, 0.02f);
    cache->AdvancePhase(3.9f);
    cache->AdvancePhase(0.2f);
    // The two steps add up to 4.1, a quarter of which is 1.025. The whole turn is dropped and
    // 0.025 remains.
    EXPECT_NEAR(cache->GetPhase(), 0.025f, 1e-6f);
    struct Case
    {
        float speed, dt;
    };
    // 30 * 1.03 passes through about 31 turns in a single step, and the negative speeds run the
    // phase backwards through 0. 1e30 * 1e10 exceeds the range of a float and becomes infinite.
    // The phase must still end up as a number, because a NaN fails both comparisons below.
    for (const Case& c : {Case{30.0f, 1.03f}, Case{-0.25f, 1.0f}, Case{-7.5f, 0.1f}, Case{1e30f, 1e10f}})
    {
        cache->speed = c.speed;
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(cache->Update(c.dt), kModifierOk);
            EXPECT_GE(cache->GetPhase(), 0.0f) << c.speed;
            EXPECT_LE(cache->GetPhase(), 1.0f) << c.speed;
        }
    }
    cache->Release();
}

// The current scale is the track's value at the time folded into the day: none without keys, the one key's
// value, a blend across midnight outside the keys.
TEST(HazeChunkCache, EvaluateScaleFoldsTheTimeIntoTheDay)
{
    struct Key
    {
        float time, x, y;
    };
    struct Case
    {
        std::vector<Key> keys;
        float time, x, y;
    };
    // Time 0.5 is half way between the two keys: (0.01 + 0.03) / 2 = 0.02 and (0.01 + 0.05) / 2 =
    // 0.03. Times 2.5 and -0.5 both fold to 0.5. Time 0 counts as 1.0, half way from the key at
    // 0.75 to the first key of the next day at 1.25, and so gives the same blend.
    const Case cases[] = {
        {{}, 0.5f, 0.0f, 0.0f},
        {{{0.0f, 0.02f, 0.03f}}, 0.7f, 0.02f, 0.03f},
        {{{0.25f, 0.01f, 0.01f}, {0.75f, 0.03f, 0.05f}}, 0.5f, 0.02f, 0.03f},
        {{{0.25f, 0.01f, 0.01f}, {0.75f, 0.03f, 0.05f}}, 2.5f, 0.02f, 0.03f},   // two days on
        {{{0.25f, 0.01f, 0.01f}, {0.75f, 0.03f, 0.05f}}, -0.5f, 0.02f, 0.03f},  // the day before
        {{{0.25f, 0.01f, 0.01f}, {0.75f, 0.03f, 0.05f}}, 0.0f, 0.02f, 0.03f},   // midnight: half way back
        {{{0.25f, 0.01f, 0.01f}, {0.75f, 0.03f, 0.05f}}, 0.25f, 0.01f, 0.01f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.keys.size()) + " keys at " + std::to_string(c.time));
        // A new cache for each case, so that no keys carry over. Its scales start at 0.02, so the
        // case without keys also shows that they are overwritten with 0.
        auto* cache = new HazeChunkCache(nullptr);
        for (const Key& k : c.keys)
            cache->scaleTrack.AddKey(k.time, Vector2(k.x, k.y));
        cache->EvaluateScale(c.time);
        EXPECT_NEAR(cache->scaleX, c.x, 1e-6f);
        EXPECT_NEAR(cache->scaleY, c.y, 1e-6f);
        cache->Release();
    }
}

// The cache keeps the name a texture was asked for until another texture replaces it or it is let go.
TEST(HazeChunkCache, KeepsTheNameItsTextureWasAskedFor)
{
    auto* cache = new HazeChunkCache(nullptr);
    EXPECT_TRUE(cache->GetOffsetTextureName().IsNull());
    // The name is kept even though the texture itself is null, so a texture that could not be had
    // can still be reported by name.
    cache->SetOffsetTexture(nullptr, "Models/hazenoise.tga");
    EXPECT_STREQ(cache->GetOffsetTextureName().Text(), "Models/hazenoise.tga");
    // Setting a texture without giving a name clears the earlier one. The cast makes the null a
    // Texture pointer, so the overload is not left to a bare nullptr.
    cache->SetOffsetTexture(static_cast<Texture*>(nullptr));
    EXPECT_TRUE(cache->GetOffsetTextureName().IsNull());
    cache->SetOffsetTexture(nullptr, "Models/other.tga");
    cache->ReleaseOffsetTexture();
    EXPECT_TRUE(cache->GetOffsetTextureName().IsNull());
    cache->Release();
}

namespace
{
    // A material that logs which chunk each draw gets.
    class HazeCountingMaterial : public OneTextureMaterial
    {
    public:
        HazeCountingMaterial(std::vector<std::string>* log, int id)
            : OneTextureMaterial(nullptr, nullptr, nullptr, nullptr), m_log(log), m_id(id)
        {
        }
        void DrawChunk(Display&, Layer*, GeometryChunk*, const LightList*, const Matrix4& m) override
        {
            // The tests here pass null chunks, so the x translation of the matrix serves as the
            // tag that tells one chunk from another.
            m_log->push_back("m" + std::to_string(m_id) + " one " + std::to_string(int(m.m[12])));
        }
        // Logs the size of the batch and the tag of its first entry, which is enough to see
        // whether chunks were collected and where the batch begins.
        void DrawChunks(Display&, Layer*, GeometryChunk* const*, const LightList* const*, const Matrix4* m,
                        uint32_t count) override
        {
            m_log->push_back("m" + std::to_string(m_id) + " batch " + std::to_string(count) + " from " +
                             std::to_string(int(m[0].m[12])));
        }

    protected:
        ~HazeCountingMaterial() override = default;

    private:
        std::vector<std::string>* m_log;
        int m_id;
    };
}

// Checks both limits of the cache, 32 chunks in a slot and 32 materials. When either is exceeded,
// one slot is drawn at once to make room, and the material's log shows which one.
TEST(PreHazeChunkCache, EvictsAtThe33rdChunkAndThe33rdMaterial)
{
    OpenedHaze o;
    std::vector<std::string> log;
    auto* cache = new PreHazeChunkCache();
    std::vector<HazeCountingMaterial*> materials;
    for (int i = 0; i < 33; ++i)
        materials.push_back(new HazeCountingMaterial(&log, i));
    Matrix4 m;
    for (int i = 0; i < 33; ++i)
    {
        m.m[12] = float(i);
        cache->AddChunk(*o.display, nullptr, materials[0], nullptr, nullptr, m);
    }
    // The first 32 chunks are held back. The 33rd finds the slot full, so those 32 are drawn as
    // one batch and the new chunk becomes the only entry.
    EXPECT_EQ(log, std::vector<std::string>{"m0 batch 32 from 0"});
    EXPECT_EQ(cache->GetEntryCount(0), 1u);
    // 31 more materials fill the slots; slot 5 gets two entries and is the fullest with slot 0... first wins.
    for (int i = 1; i < 32; ++i)
        cache->AddChunk(*o.display, nullptr, materials[size_t(i)], nullptr, nullptr, m);
    // Slot 0 is down to one entry after its batch was drawn, and the other slots hold one each.
    // This second chunk makes slot 5 the only one with two, so it is the slot that goes when a
    // 33rd material arrives.
    cache->AddChunk(*o.display, nullptr, materials[5], nullptr, nullptr, m);
    log.clear();
    cache->AddChunk(*o.display, nullptr, materials[32], nullptr, nullptr, m);
    EXPECT_EQ(log, std::vector<std::string>{"m5 batch 2 from 32"});
    // The newcomer takes over the slot that was emptied, so the other materials keep their places.
    EXPECT_EQ(cache->GetSlotMaterial(5), materials[32]);
    // Equal counts: the lowest slot goes.
    log.clear();
    auto* extra = new HazeCountingMaterial(&log, 99);
    cache->AddChunk(*o.display, nullptr, extra, nullptr, nullptr, m);
    // A slot with a single entry is drawn through DrawChunk rather than as a batch of one. The tag
    // is 32 because the matrix has not changed since the first loop ended.
    EXPECT_EQ(log, std::vector<std::string>{"m0 one 32"});
    log.clear();
    cache->Flush(o.display, nullptr);
    // One line for each of the 32 slots, in slot order. The first is material 99, which has just
    // taken slot 0.
    EXPECT_EQ(log.size(), 32u);
    EXPECT_EQ(log[0], "m99 one 32");
    cache->BeginView(o.display, nullptr);
    EXPECT_EQ(cache->GetSlotCount(), 0u);
    for (HazeCountingMaterial* material : materials)
        material->Release();
    extra->Release();
    cache->Release();
}

namespace
{
    // A kernel whose null display is a HazeDisplay, so a complete kernel with materials and caches
    // can run while the display calls are recorded.
    class HazeKernel : public RenderKernel
    {
    public:
        HazeKernel() : RenderKernel(nullptr, 8.0f) {}
        // Relies on the kernel having been started with -NullRender, so that its display came from
        // NewNullDisplay below.
        RecordingDisplay* Recorder() const { return static_cast<RecordingDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new HazeDisplay(); }
    };
}

// Submits four chunks through real materials in an order that differs from the drawing order. The
// sequence in the log must therefore come from the caches and not from the order of the calls.
TEST(HazeMaterials, FlushOrderPreHazeThenHazeThenOpaque)
{
    // The factories have to be known before the material manager is asked for names with these
    // endings.
    PluginRegistration::RegisterOneTextureMaterial(PluginEntries::Render3DCore_onetex);
    PluginRegistration::RegisterHazeMaterial(PluginEntries::Render3DExtension_haze);
    PluginRegistration::RegisterHazeOneTextureMaterial(PluginEntries::Render3DExtension_onetexhaze);
    AppCore core(nullptr, "", nullptr, "Test");
    // The number is a bit mask: 2048 + 65536 = 67584 sets bits 11 and 16.
    core.options->Parse("-NullRender -1920 -NullRenderCapabilities=67584"); // capabilities 11 and 16
    HazeKernel kernel;
    ASSERT_TRUE(kernel.Init(&core, nullptr));
    RecordingDisplay* display = kernel.Recorder();
    Material* haze = nullptr;
    Material* behind = nullptr;
    Material* behind2 = nullptr;
    Material* plain = nullptr;
    ASSERT_EQ(kernel.GetMaterialManager()->GetMaterial(haze, "h.haze"), kMaterialOk);
    ASSERT_EQ(kernel.GetMaterialManager()->GetMaterial(behind, "b.onetexhaze"), kMaterialOk);
    ASSERT_EQ(kernel.GetMaterialManager()->GetMaterial(behind2, "c.onetexhaze"), kMaterialOk);
    ASSERT_EQ(kernel.GetMaterialManager()->GetMaterial(plain, "p.onetex"), kMaterialOk);
    ASSERT_EQ(haze->GetType(), PooledString("haze"));
    ASSERT_EQ(behind->GetType(), PooledString("onetexhaze"));
    // The caches are looked up by name in the kernel, and the checks that follow make sure that
    // the materials work with those same objects. A second haze cache would collect chunks that
    // nobody flushes.
    auto* cache = dynamic_cast<HazeChunkCache*>(kernel.FindCache(PooledString("HazeCache")));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(static_cast<HazeMaterial*>(haze)->GetCache(), cache);
    auto* preHaze = dynamic_cast<PreHazeChunkCache*>(kernel.FindCache(PooledString("PreHazeCache")));
    ASSERT_NE(preHaze, nullptr);
    EXPECT_EQ(static_cast<HazeOneTextureMaterial*>(behind2)->GetPreHazeCache(), preHaze);
    DisplayTexture* shown = display->CreateTexture();
    TextureDescription d;
    d.size = {4, 4};
    d.format = 1;
    shown->Create(d);
    auto* noise = new Texture(PooledString("noise"), nullptr, shown, 0);
    // Without an offset texture the haze cache would skip its whole flush, and the copies expected
    // below would be missing.
    cache->SetOffsetTexture(noise);

    kernel.BeginCaches(display, nullptr);
    const Matrix4 at;
    GeometryChunk* hazeChunk = haze->CreateChunk(3, 1, 0, 0, 0, nullptr);
    ASSERT_NE(hazeChunk, nullptr);
    EXPECT_EQ(hazeChunk->GetLayout(), PackedVertexTraits<PackedVertexPT>::kLayout);
    const float corners[3][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
    ComponentAccess p = hazeChunk->GetComponentForWrite(kVcPosition);
    for (int v = 0; v < 3; ++v)
        std::memcpy(p.data + v * p.stride, corners[v], 12);
    GeometryChunk* opaque = behind->CreateChunk(3, 1, 0, 0, 0, nullptr);
    std::memcpy(opaque->GetComponentForWrite(kVcPosition).data, corners, 12);
    // The ordinary chunk goes in first and is still drawn after the haze.
    plain->Submit(display, nullptr, opaque, nullptr, at);
    haze->Submit(display, nullptr, hazeChunk, nullptr, at);
    behind->Submit(display, nullptr, opaque, nullptr, at);
    // An alpha below 1 makes this material blended, so its chunk bypasses the pre-haze cache. That
    // is why the cache below has one slot although two pre-haze materials submit.
    behind2->SetAlpha(0.5f);
    behind2->Submit(display, nullptr, opaque, nullptr, at); // blended: after the haze, undistorted
    EXPECT_EQ(preHaze->GetSlotCount(), 1u);
    EXPECT_EQ(cache->GetChunkCount(), 1u);
    display->ClearLog();
    kernel.FlushCaches(display, nullptr);
    // The pre-haze draw comes first, then the copies with the haze draws, then the ordinary opaque chunk, then
    // the blended one.
    std::vector<std::string> order;
    // Keeps the draws, the copies and the end of the haze program, and cuts each line at its first
    // space. A line without a space stays whole.
    for (const std::string& line : display->calls)
        if (line.rfind("Draw", 0) == 0 || line.rfind("TextureCopyFromFrameBuffer", 0) == 0 || line == "ProgramEnd")
            order.push_back(line.substr(0, line.find(' ')));
    // The two pairs of copy and draw are the tiles of the haze triangle. ProgramEnd separates the
    // haze pass from the last two draws, which must run without its program.
    EXPECT_EQ(order, (std::vector<std::string>{"DrawIndexed", "TextureCopyFromFrameBuffer", "DrawIndexedClient",
                                               "TextureCopyFromFrameBuffer", "DrawIndexedClient", "ProgramEnd",
                                               "DrawIndexed", "DrawIndexed"}));
    // The references go back here, while the kernel and the core are still alive, since locals are
    // destroyed only when the function ends.
    hazeChunk->Release();
    opaque->Release();
    noise->Release();
    haze->Release();
    behind->Release();
    behind2->Release();
    plain->Release();
}

TEST(HazeChunkCache, RegistersItsProgramTextsForEveryDisplay)
{
    HazeChunkCache::RegisterProgramTexts();
    bool vertex = false, family = false;
    // Goes through the whole list and remembers each hit, so the order in which the names were
    // registered does not matter.
    for (const PooledString& name : InlineVertexProgramNames())
    {
        vertex = vertex || name == PooledString("HazeShimmer_NoTex");
        family = family || name == PooledString("HazeShimmer_Vtx");
    }
    EXPECT_TRUE(vertex);
    EXPECT_TRUE(family);
    // Both fragment dialects, and the offset lookup only for the OneTex switch.
    const std::string fragment = HazeChunkCache::CombinerText();
    // The two headers mark NVIDIA and ARB fragment programs. One text carries both, so a display
    // can use the dialect it supports.
    EXPECT_NE(fragment.find("!!FP1.0"), std::string::npos);
    EXPECT_NE(fragment.find("!!ARBfp1.0"), std::string::npos);
    const std::string vertexText = HazeChunkCache::VertexProgramText();
    EXPECT_LT(vertexText.find("%ifdef OneTex"), vertexText.find("result.texcoord[0]"));
}
