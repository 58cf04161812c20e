// The GeForce4-class materials drawing on the OpenGL display: the normalisation cube map on both units their lit
// combiner reads, no spot passes, and in the reflection pass the pixels behind the clip plane discarded.
#include "Game/Level/ApplicationServices.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/CableMaterial.h"
#include "Game/RenderGl/GlTestKernel.h"

#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Trellan;
using Qov::GL::GLenum;
using Qov::GL::GLint;

namespace {

constexpr GLenum kActiveTexture = 0x84E0;
// The texture units are numbered upwards from this value, so unit 3 is kTexture0 + 3.
constexpr GLenum kTexture0 = 0x84C0;
constexpr GLenum kCubeBinding = 0x8514;
// Edge of the square that is read back, in pixels. The view spans -1 to 1 on both axes, so one
// pixel is 2 / 64 = 0.03125 units wide.
constexpr int kSize = 64;

// Answers the questions the materials ask while they draw. A test sets the fields before drawing;
// by default there is no reflection pass.
struct Application : ApplicationServices {
    bool reflection = false;
    float clip[4] = {0, 0, 0, 0};
    bool IsReflectionPass() const override { return reflection; }
    // The size is taken from the member, which is a real array of four floats. The parameter is
    // only a pointer, and its sizeof would be that of a pointer.
    void GetUserClipPlane(float plane[4]) const override { std::memcpy(plane, clip, sizeof clip); }
};

// OpenGL reports the cube map binding of the active unit only, so the function switches to the
// wanted unit, asks, and switches back.
GLint CubeOn(int unit)
{
    GLint active = 0, bound = 0;
    Qov::GL::glGetIntegerv(kActiveTexture, &active);
    Qov::GL::glActiveTextureARB(kTexture0 + unit);
    Qov::GL::glGetIntegerv(kCubeBinding, &bound);
    // The probe calls this in the middle of a material's draw, so the active unit must be as the
    // material left it, or its next texture call would land on the wrong unit.
    Qov::GL::glActiveTextureARB(GLenum(active));
    return bound;
}

// A square facing the camera, 1.6 across, at eye depth 1; it notes the kind of every pass that writes its
// constants and, in the lit pass, the cube maps bound on units 2 and 3 while it draws.
template <class Chunk>
class Probe : public Chunk {
public:
    // Four corners and six indices make the square out of two triangles.
    Probe() : Chunk(4, 2, 6, 0, Qov::GeometryChunk::PrimitiveFlag(Qov::kPrimTriangles))
    {
        const float corners[4][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {0.8f, 0.8f}, {-0.8f, 0.8f}};
        const int32_t position = this->FindComponent(Qov::kVcPosition);
        // The offset is negative when the chunk's vertex format has no such component, which is
        // why the normal is tested before it is written.
        const int32_t normal = this->FindComponent(Qov::kVcNormal);
        uint8_t* data = this->GetVertexDataForWrite();
        for (int i = 0; i < 4; ++i) {
            // The components of one vertex lie together in a record, so a corner is found by the
            // stride and each component by its offset within the record.
            uint8_t* record = data + size_t(i) * this->GetStride();
            const float p[3] = {corners[i][0], corners[i][1], -1.0f}, n[3] = {0, 0, 1};
            std::memcpy(record + position, p, sizeof p);
            if (normal >= 0)
                std::memcpy(record + normal, n, sizeof n);
        }
        // Both triangles share the diagonal from corner 0 to corner 2 and run the same way round,
        // so they face the same side.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(this->GetIndicesForWrite(), indices, sizeof indices);
    }
    // The material calls this in each pass after it has set up its state, which makes it the place
    // to look at the bindings. Both the record and the readings are taken before the real chunk
    // does its work.
    void WritePieceConstants(int32_t slot, Qov::VertexProgram& program, const PieceConstantFrame& frame,
                             const Qov::Matrix4& pieceMatrix) override
    {
        kinds.push_back(frame.kind);
        // Kind 2 is the lit pass. Units 2 and 3 are looked at only there, so a later pass of
        // another kind cannot overwrite the readings.
        if (frame.kind == 2) {
            unit2 = CubeOn(2);
            unit3 = CubeOn(3);
        }
        // The real constants still have to be written, or the piece would be drawn with whatever
        // the program held before.
        Chunk::WritePieceConstants(slot, program, frame, pieceMatrix);
    }
    std::vector<int32_t> kinds;
    GLint unit2 = 0, unit3 = 0;

protected:
    // Protected, so a probe cannot live on the stack or be deleted directly; it is made with new
    // and given up through Release.
    ~Probe() override = default;
};

// Sets up the lights and the application for one drawing. The material class and the light list
// keep the addresses of its members, so it must stay in place while anything draws, and only one
// scene may be alive at a time.
struct Scene {
    Scene()
    {
        BridgeBaseMaterial::SetApplication(&application);
        // The sun shines along -z, straight against the square's normal of +z, so the square is
        // fully lit.
        sun.direction = {0, 0, -1};
        sun.diffuse = {1, 1, 1, 1};
        // The spot light is there so that a material which makes spot passes has a light to make
        // one for.
        spot.kind = Qov::DisplayLight::kSpot;
        spot.range = 10.0f;
        spot.spotCutoff = 30.0f;
        spot.direction = {0, 0, -1};
        lights.PushBack(&sun);
        lights.PushBack(&spot);
    }
    // The application is a member of this scene, so the materials' pointer to it is taken away
    // before it is destroyed.
    ~Scene() { BridgeBaseMaterial::SetApplication(nullptr); }

    // Draws the chunk on a blue background and reads the frame back (rows bottom up).
    std::vector<uint8_t> Draw(Qov::Display& display, BridgeBaseMaterial& material, Qov::GeometryChunk* chunk)
    {
        // The near and far planes at 0.1 and 10 enclose the square's depth of 1. The square from
        // -0.8 to 0.8 covers pixels from about 6.4 to 57.6 on each axis.
        display.SetOrthographic(-1, 1, -1, 1, 0.1f, 10.0f);
        display.ResetWorldMatrix();
        display.SetClearColour(Qov::Colour{0, 0, 1, 1});
        display.Clear(Qov::kClearColour | Qov::kClearDepth);
        material.DrawChunk(display, nullptr, chunk, &lights, Qov::Matrix4());
        // Four bytes per pixel give rows of 256 bytes. That is a multiple of four, so OpenGL's
        // default row alignment adds no padding.
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        Qov::GL::glReadPixels(0, 0, kSize, kSize, 0x1908 /* RGBA */, 0x1401 /* unsigned byte */, pixels.data());
        return pixels;
    }

    Application application;
    Qov::DisplayLight sun{Qov::DisplayLight::kParallel};
    Qov::DisplayLight spot;
    Qov::LightList lights;
};

bool Background(const std::vector<uint8_t>& pixels, int x, int y)
{
    // Rows follow each other from the bottom, so pixel (1, 2) begins at byte (2 * 64 + 1) * 4 =
    // 516.
    const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
    return p[0] < 16 && p[1] < 16 && p[2] > 240;
}

// The caller holds the one reference and must release it. The bending chunk belongs with the cable
// kinds and the other with the bridge kinds.
Qov::GeometryChunk* NewProbe(bool bending)
{
    if (bending)
        return new Probe<BridgeFlexChunk>();
    return new Probe<BridgeStdChunk>();
}

// The two probe classes share no base that has the notes, so each is tried in turn and its notes
// are handed to the function.
template <class F>
void WithProbe(Qov::GeometryChunk* chunk, F use)
{
    if (auto* flex = dynamic_cast<Probe<BridgeFlexChunk>*>(chunk))
        use(flex->kinds, flex->unit2, flex->unit3);
    else if (auto* rigid = dynamic_cast<Probe<BridgeStdChunk>*>(chunk))
        use(rigid->kinds, rigid->unit2, rigid->unit3);
}

// One shown window for the whole program: its pixels are read back.
class Gf4BridgeDrawGl : public testing::Test {
protected:
    // The kernel is made once for the suite, and every test draws into the same window. Each
    // drawing therefore sets its projection and clears the frame first.
    static void SetUpTestSuite() { gl = new GlTestKernel(true); }
    static void TearDownTestSuite()
    {
        delete gl;
        gl = nullptr;
    }
    static GlTestKernel* gl;
};

GlTestKernel* Gf4BridgeDrawGl::gl = nullptr;

} // namespace

TEST_F(Gf4BridgeDrawGl, LitPassBindsTheCubeOnUnits2And3AndDrawsNoSpotPass)
{
    ASSERT_TRUE(gl->ready);
    Qov::Display* display = gl->kernel->GetDisplay();
    // The bending flag must suit the material kind, since it picks the class of chunk the material
    // is given.
    const struct {
        const char* kind;
        bool bending;
        bool cubeOnBoth;
        bool spotPass;
    } cases[] = {
        {"gf4bridge", false, true, false},
        {"gf4cable", true, true, false},
        // The plain kinds, for contrast: unit 3 stays free of the cube map and the spot light gets its pass.
        {"bridge", false, false, true},
        {"cable", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto* material = dynamic_cast<BridgeBaseMaterial*>(
            Qov::CreateMaterialOfType(Qov::PooledString(c.kind), gl->kernel->GetMaterialManager()));
        ASSERT_NE(material, nullptr);
        Scene scene;
        Qov::GeometryChunk* chunk = NewProbe(c.bending);
        scene.Draw(*display, *material, chunk);
        // ASSERT inside this lambda leaves only the lambda, so the releases after it still run.
        WithProbe(chunk, [&](const std::vector<int32_t>& kinds, GLint unit2, GLint unit3) {
            ASSERT_FALSE(kinds.empty());
            EXPECT_EQ(kinds.front(), 2);
            EXPECT_NE(unit2, 0) << "no cube map on unit 2";
            // The texture names are compared, not just whether something is bound. Unit 2 was
            // checked against 0 before, because two empty units would compare equal as well.
            EXPECT_EQ(unit3 == unit2, c.cubeOnBoth) << "unit 2 " << unit2 << ", unit 3 " << unit3;
            // The spot pass writes the piece's constants once more, for the spot program.
            EXPECT_EQ(std::set<int32_t>(kinds.begin(), kinds.end()).count(0) != 0, c.spotPass);
        });
        chunk->Release();
        material->Release();
    }
}

TEST_F(Gf4BridgeDrawGl, ReflectionPassDiscardsExactlyThePixelsBehindTheClipPlane)
{
    ASSERT_TRUE(gl->ready);
    Qov::Display* display = gl->kernel->GetDisplay();
    // Planes through the square in eye space: the pixels where the plane's value is negative go.
    const struct {
        // The first three numbers are the plane's direction and the last its offset. With {1, 0,
        // 0, -0.4} the value is x - 0.4, so x from 0.4 to 0.8 stays: a fifth of the view's width
        // of 2, or a quarter of the square.
        float plane[4];
        const char* kept;
    } planes[] = {
        {{0, 1, 0, 0}, "upper half"},
        {{0, -1, 0, 0}, "lower half"},
        {{1, 0, 0, -0.4f}, "right fifth"},
        {{0, 0, 0, 1}, "all"},
    };
    for (const char* kind : {"gf4bridge", "gf4cable"}) {
        auto* material = dynamic_cast<BridgeBaseMaterial*>(
            Qov::CreateMaterialOfType(Qov::PooledString(kind), gl->kernel->GetMaterialManager()));
        ASSERT_NE(material, nullptr);
        for (const auto& p : planes) {
            SCOPED_TRACE(std::string(kind) + ", " + p.kept);
            Scene scene;
            // Set before Draw, since the material asks for the pass and the plane while it draws.
            scene.application.reflection = true;
            std::memcpy(scene.application.clip, p.plane, sizeof p.plane);
            Qov::GeometryChunk* chunk = NewProbe(std::string(kind) == "gf4cable");
            const std::vector<uint8_t> pixels = scene.Draw(*display, *material, chunk);
            chunk->Release();
            int wrong = 0, drawn = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    // Pixel centres in eye space; a pixel row or column on the plane's edge may go either way.
                    const float ex = (x + 0.5f) * 2.0f / kSize - 1.0f, ey = (y + 0.5f) * 2.0f / kSize - 1.0f;
                    // The z term is left out because every plane in the table has 0 there. A plane
                    // with a z part would need its share at the square's z of -1 added.
                    const float side = p.plane[0] * ex + p.plane[1] * ey + p.plane[3];
                    const bool inside = ex > -0.8f && ex < 0.8f && ey > -0.8f && ey < 0.8f;
                    // Pixels within one pixel's width, 0.03125, of the plane or of the square's
                    // border are left out of the verdict. Column 6, for example, has its centre at
                    // -0.797, only 0.003 inside the border at -0.8.
                    const bool near = std::abs(side) < 2.0f / kSize || std::abs(std::abs(ex) - 0.8f) < 2.0f / kSize ||
                                      std::abs(std::abs(ey) - 0.8f) < 2.0f / kSize;
                    const bool expectDrawn = inside && side > 0;
                    const bool isDrawn = !Background(pixels, x, y);
                    drawn += isDrawn;
                    if (!near && isDrawn != expectDrawn)
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0) << drawn << " pixels drawn";
            EXPECT_GT(drawn, 0);
        }
        material->Release();
    }
}

TEST_F(Gf4BridgeDrawGl, APieceListDrawnWithOneBeginLooksAsThePiecesDrawnOneByOne)
{
    ASSERT_TRUE(gl->ready);
    Qov::Display* display = gl->kernel->GetDisplay();
    for (const char* kind : {"bridge", "gf4bridge"}) {
        SCOPED_TRACE(kind);
        auto* material = dynamic_cast<BridgeBaseMaterial*>(
            Qov::CreateMaterialOfType(Qov::PooledString(kind), gl->kernel->GetMaterialManager()));
        ASSERT_NE(material, nullptr);
        Scene scene;
        // A second list that leaves the spot light out. It points at the scene's sun, so the scene
        // is declared first and outlives it.
        Qov::LightList sunOnly;
        sunOnly.PushBack(&scene.sun);
        // Two overlapping squares, lit by the sun alone: the plain list of the batch.
        Qov::GeometryChunk* pieces[2] = {NewProbe(false), NewProbe(false)};
        const Qov::LightList* lists[2] = {&sunOnly, &sunOnly};
        Qov::Matrix4 places[2];
        // The last column holds the shift. The first square then spans x from -1.2 to 0.4 and the
        // second from -0.4 to 1.2, so they overlap in the middle and the view cuts both at its
        // edges.
        places[0].At(0, 3) = -0.4f;
        places[1].At(0, 3) = 0.4f;
        places[1].At(1, 3) = 0.3f;
        std::vector<uint8_t> frames[2];
        // Round 0 draws the pieces singly and round 1 as a batch. Projection, world matrix and
        // background are set again in each round, so both pictures start from the same state.
        for (int batched = 0; batched < 2; ++batched) {
            display->SetOrthographic(-1, 1, -1, 1, 0.1f, 10.0f);
            display->ResetWorldMatrix();
            display->SetClearColour(Qov::Colour{0, 0, 1, 1});
            display->Clear(Qov::kClearColour | Qov::kClearDepth);
            // The three arrays run in parallel: entry i of the lists and of the places belongs to
            // piece i.
            if (batched)
                material->DrawChunks(*display, nullptr, pieces, lists, places, 2);
            else
                for (int i = 0; i < 2; ++i)
                    material->DrawChunk(*display, nullptr, pieces[i], lists[i], places[i]);
            frames[batched].resize(size_t(kSize) * kSize * 4);
            Qov::GL::glReadPixels(0, 0, kSize, kSize, 0x1908 /* RGBA */, 0x1401 /* unsigned byte */,
                                  frames[batched].data());
        }
        // Only the batched picture is counted. The comparison byte for byte below carries the
        // result over to the other one.
        int covered = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                covered += Background(frames[1], x, y) ? 0 : 1;
        EXPECT_GT(covered, kSize * kSize / 3) << "both squares drawn";
        EXPECT_TRUE(frames[0] == frames[1]) << "the batch's picture differs from the pieces drawn one by one";
        for (Qov::GeometryChunk* piece : pieces)
            piece->Release();
        material->Release();
    }
}
