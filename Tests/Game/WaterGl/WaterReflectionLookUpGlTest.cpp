// The game water's reflection look-up as the OpenGL display runs it: the material's own fragment program (the ARB
// text the ATI back end loads) and the registers the material computes for a tile, fed one water point, one eye
// vector, one depth of the reflection and the normals of two detail frames at a time. The reflection texture holds
// in each texel its own column and row, so the colour the program writes says where in the reflection it looked.
#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/TrxWaterMaterial.h"
#include "Game/RenderGl/GlTestKernel.h"

#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterReflectionCamera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>
#include <vector>

using namespace Qov;
using Trellan::TrxWaterMaterial;
using GL::GLenum;
using GL::GLuint;

namespace {

constexpr int kWindow = 64;
// Texels of the reflection texture along each side: one texel is the look-up's resolution, fine enough to tell
// apart places within the few texels a ripple may move the look-up.
constexpr int kTexels = 4096;
// The most a ripple may move the look-up from the flat mirror's: 0.15 % of the reflection's width, in texels.
constexpr float kMostMove = 0.0015f * kTexels;
// The clock's way from this detail frame to the next.
constexpr float kFrameFraction = 0.25f;
constexpr double kPi = 3.14159265358979323846;

struct WaterApplication : Trellan::ApplicationServices {
    Vector3 camera;
    bool GetMainCamera(Vector3& position, Matrix3&) override
    {
        position = camera;
        return true;
    }
};

// The mirrored camera below the water: it looks from `eye` along `forward` (z up in the world), 60 degrees high
// and wide. Its texture matrix is its own view, the main view being the identity here.
struct MirroredCamera {
    Vector3 eye, forward;
    static constexpr double kHalfField = 30.0 * kPi / 180.0;

    std::array<Vector3, 3> Axes() const
    {
        const Vector3 f = forward * (1.0f / std::sqrt(forward.Dot(forward)));
        Vector3 side(f.y, -f.x, 0.0f); // forward x up
        side *= 1.0f / std::sqrt(side.Dot(side));
        const Vector3 up(side.y * f.z - side.z * f.y, side.z * f.x - side.x * f.z, side.x * f.y - side.y * f.x);
        return {side, up, f};
    }
    Matrix4 View() const
    {
        const auto [side, up, f] = Axes();
        const float rows[16] = {side.x, side.y, side.z, -side.Dot(eye), up.x, up.y, up.z, -up.Dot(eye),
                                -f.x,   -f.y,   -f.z,   f.Dot(eye),     0,    0,    0,    1};
        Matrix4 m;
        m.SetRows(rows);
        return m;
    }
    static constexpr float kNear = 1.0f, kFar = 2000.0f;

    Matrix4 Projection() const
    {
        const float c = float(1.0 / std::tan(kHalfField)), n = kNear, far = kFar;
        const float rows[16] = {c, 0, 0, 0, 0, c, 0, 0, 0, 0, (far + n) / (n - far), 2 * far * n / (n - far),
                                0, 0, -1, 0};
        Matrix4 m;
        m.SetRows(rows);
        return m;
    }
    // The window depth this camera's pass writes for a point that far along its view.
    static float WindowDepth(double distance)
    {
        const double ndc = (kFar + kNear) / (kFar - kNear) - 2.0 * kFar * kNear / ((kFar - kNear) * distance);
        return float(0.5 * ndc + 0.5);
    }
    // Where this camera's picture shows a world point, in texture coordinates (0 to 1 across the picture).
    Vector2 Picture(const Vector3& point) const
    {
        const auto [side, up, f] = Axes();
        const Vector3 d = point - eye;
        const double depth = f.Dot(d), spread = std::tan(kHalfField);
        return Vector2(float(0.5 + 0.5 * side.Dot(d) / depth / spread), float(0.5 + 0.5 * up.Dot(d) / depth / spread));
    }
};

// A reflection camera whose place, reach and matrices the test sets; its picture fills its texture, and it has a
// depth texture of its own (made as the pass makes it) so that the material reads depths through the projection.
// What the depth texture holds is the test's: LookUp binds the depths of each case in its place.
class StandInReflection : public WaterReflectionCamera {
public:
    bool MakeDepthTexture(RenderKernel* kernel)
    {
        m_renderKernel = kernel;
        m_textureWidth = m_textureHeight = m_viewportWidth = m_viewportHeight = kTexels;
        if (!m_depthSurface)
            CreateDepthTexture();
        return m_depthSurface != nullptr;
    }
    void Place(const MirroredCamera& camera, float distance)
    {
        m_mirroredPosition = camera.eye;
        m_mirroredDirection = camera.forward;
        m_distance = distance;
        m_projectionMatrix = camera.Projection();
        m_textureMatrix = camera.View();
    }
};

GLuint MakeTexture(GLenum internalFormat, int size, GLenum type, const void* texels)
{
    GLuint id = 0;
    GL::glGenTextures(1, &id);
    GL::glBindTexture(0x0DE1 /* 2D */, id);
    GL::glPixelStorei(0x0CF5 /* unpack alignment */, 1);
    GL::glPixelStorei(0x0CF2 /* unpack row length */, 0);
    for (GLenum parameter : {0x2801u /* min filter */, 0x2800u /* mag filter */})
        GL::glTexParameteri(0x0DE1, parameter, 0x2600 /* nearest */);
    for (GLenum parameter : {0x2802u /* wrap s */, 0x2803u /* wrap t */})
        GL::glTexParameteri(0x0DE1, parameter, 0x812F /* clamp to edge */);
    GL::glTexImage2D(0x0DE1, 0, GLenum(internalFormat), size, size, 0, 0x1908 /* RGBA */, type, texels);
    return id;
}

void BindOn(int unit, GLuint texture)
{
    GL::glActiveTextureARB(0x84C0 + GLenum(unit));
    GL::glBindTexture(0x0DE1, texture);
}

// The bridge's material on the GL display with its programs loaded and a clock a quarter of the way to the next
// detail frame, and textures of the test's: the bent normals of this frame and the next (units 0 and 4, floats, so
// that a flat normal is exactly flat), a Fresnel look-up that leaves the reflection alone (unit 1), the depth the
// reflection pass left (unit 2, one texel: the point the flat mirror shows lies that deep wherever it is) and the
// reflection whose texels name themselves (unit 3).
class WaterReflectionLookUpGl : public testing::Test {
protected:
    static void SetUpTestSuite() { gl = new GlTestKernel(true); }
    static void TearDownTestSuite()
    {
        delete gl;
        gl = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(gl->ready);
        Trellan::TrxObject::SetApplication(&application);
        Material* made = nullptr;
        ASSERT_EQ(gl->kernel->GetMaterialManager()->GetMaterial(made, "Test.m.bridgeWater"), kMaterialOk);
        material = dynamic_cast<TrxWaterMaterial*>(made);
        ASSERT_NE(material, nullptr);
        WaterManagerConfig config;
        config.material.refractionIndex = 1.33f;
        clock.fraction = kFrameFraction;
        ASSERT_TRUE(material->Setup(0, config, &clock, nullptr, TrxWaterMaterial::kReflectionMode));
        ASSERT_NE(material->GetGameFlags() & TrxWaterMaterial::kProgramsReady, 0)
            << "the display made no reflection programs";
        // The bend of a tile is the normal map's own.
        material->SetNormalScale(1.0f);
        program = material->GetGamePixelProgram();
        ASSERT_NE(program, nullptr);

        std::vector<uint8_t> named(size_t(kTexels) * kTexels * 4);
        for (int row = 0; row < kTexels; ++row)
            for (int column = 0; column < kTexels; ++column) {
                uint8_t* t = &named[(size_t(row) * kTexels + column) * 4];
                t[0] = uint8_t(column & 255);
                t[1] = uint8_t(row & 255);
                t[2] = uint8_t((column >> 8) | ((row >> 8) << 4));
                t[3] = 255;
            }
        for (int pending = 0; pending < 8 && GL::glGetError() != 0; ++pending) {
        }
        reflection = MakeTexture(0x8058 /* RGBA8 */, kTexels, 0x1401 /* bytes */, named.data());
        const uint8_t clear[4] = {0, 0, 0, 0};
        fresnel = MakeTexture(0x8058, 1, 0x1401, clear);
        const float up[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        normal = MakeTexture(0x8814 /* RGBA32F */, 1, 0x1406 /* floats */, up);
        nextNormal = MakeTexture(0x8814, 1, 0x1406, up);
        if (GL::glGetError() != 0)
            GTEST_SKIP() << "this GL makes no floating-point texture for the normal";
        depth = MakeTexture(0x8058, 1, 0x1401, clear);
        const float far = 1.0f;
        GL::glTexImage2D(0x0DE1, 0, 0x81A6 /* depth 24 */, 1, 1, 0, 0x1902 /* depth */, 0x1406, &far);
        if (GL::glGetError() != 0 || !camera.MakeDepthTexture(gl->kernel.get()))
            GTEST_SKIP() << "this GL makes no depth texture";
    }

    void TearDown() override
    {
        const GLuint textures[5] = {reflection, fresnel, normal, nextNormal, depth};
        GL::glDeleteTextures(5, textures);
        if (material) {
            material->SetReflectionCamera(nullptr);
            material->Release();
        }
        Trellan::TrxObject::SetApplication(nullptr);
    }

    // The tile's registers with the reflection camera placed, the main camera at `eye`; the tile is the world.
    TrxWaterMaterial::Parameters Registers(const Vector3& eye, const MirroredCamera& mirrored, float farEnd)
    {
        application.camera = eye;
        camera.Place(mirrored, farEnd);
        material->SetReflectionCamera(&camera);
        TrxWaterMaterial::Parameters p;
        material->ComputeParameters(Matrix4(), Matrix4(), mirrored.Projection(), p);
        return p;
    }

    // Runs the fragment program over the window for the water point, the normals of this detail frame and the
    // next, and the reflection's depth `distance` along its view, and reads back where it looked in the reflection,
    // in texture coordinates (the texel's centre).
    Vector2 LookUp(const TrxWaterMaterial::Parameters& p, const Vector3& point, const Vector3& bent,
                   const Vector3& nextBent, float distance)
    {
        for (const auto& [unit, texture, v] : {std::tuple{0, normal, bent}, std::tuple{4, nextNormal, nextBent}}) {
            const float n[4] = {0.5f * (v.x + 1.0f), 0.5f * (v.y + 1.0f), 0.5f * (v.z + 1.0f), 1.0f};
            BindOn(unit, texture);
            GL::glTexImage2D(0x0DE1, 0, 0x8814, 1, 1, 0, 0x1908, 0x1406, n);
        }
        const float window = MirroredCamera::WindowDepth(distance);
        BindOn(2, depth);
        GL::glTexImage2D(0x0DE1, 0, 0x81A6, 1, 1, 0, 0x1902, 0x1406, &window);
        BindOn(1, fresnel);
        BindOn(3, reflection);
        for (int index = 0; index < int(std::size(p.pixel)); ++index) {
            const float v[4] = {p.pixel[index].x, p.pixel[index].y, p.pixel[index].z, p.pixel[index].w};
            program->SetRegister(index, v);
        }
        // The colour, light and fog leave the reflection's texel as it is: unlit water, a light of no colour, an
        // ambient of one and no fog. Registers 2, 3, 5 to 7, 10 and 11 (the normal's scale, the plane across the
        // reflection's view, its rows, how its depths become distances, the clock's fraction and the most a ripple
        // may move the look-up) are the material's.
        const float none[4] = {0, 0, 0, 0}, black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, down[4] = {0, 0, 1, 0};
        program->SetRegister(0, black);
        program->SetRegister(1, white);
        program->SetRegister(4, black);
        program->SetRegister(8, down);
        program->SetRegister(9, none);

        // What the vertex program hands on: the scrolled normal-map place with no fog, the Fresnel place (a weight
        // of one in z), the eye vector and the water point.
        const Vector4 eye = p.vertex[11];
        const float coords[4][4] = {{0.5f, 0.5f, 0.0f, 0.0f},
                                    {0.5f, 0.5f, 1.0f, 1.0f},
                                    {eye.x - point.x, eye.y - point.y, eye.z - point.z, 0.0f},
                                    {point.x, point.y, point.z, 0.0f}};
        struct Vertex {
            float position[3];
            float coords[4][4];
        } square[4];
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; ++i) {
            square[i].position[0] = corners[i][0];
            square[i].position[1] = corners[i][1];
            square[i].position[2] = 0.0f;
            std::memcpy(square[i].coords, coords, sizeof coords);
        }

        EXPECT_TRUE(program->Begin());
        GL::glDisable(0x8620 /* vertex program */);
        for (GLenum state : {0x0B71u /* depth test */, 0x0BE2u /* blend */, 0x0B44u /* cull face */,
                             0x0C11u /* scissor */, 0x0B90u /* stencil */, 0x0BC0u /* alpha test */})
            GL::glDisable(state);
        for (GLenum plane = 0x3000; plane < 0x3006; ++plane)
            GL::glDisable(plane);
        GL::glColorMask(1, 1, 1, 1);
        GL::glViewport(0, 0, kWindow, kWindow);
        // A white frame reads as a place far outside the reflection: a draw that wrote nothing fails.
        GL::glClearColor(1, 1, 1, 1);
        GL::glClear(0x4000 /* colour */);
        GL::glMatrixMode(0x1701 /* projection */);
        GL::glLoadIdentity();
        GL::glMatrixMode(0x1700 /* model-view */);
        GL::glLoadIdentity();
        GL::glBindBufferARB(0x8892 /* array buffer */, 0);
        GL::glBindBufferARB(0x8893 /* element buffer */, 0);
        for (GLuint attribute = 0; attribute < 16; ++attribute)
            GL::glDisableVertexAttribArrayARB(attribute);
        GL::glDisableClientState(0x8075 /* normals */);
        GL::glDisableClientState(0x8076 /* colours */);
        GL::glEnableClientState(0x8074 /* vertices */);
        GL::glVertexPointer(3, 0x1406, sizeof(Vertex), square[0].position);
        for (int unit = 0; unit < 8; ++unit) {
            GL::glActiveTextureARB(0x84C0 + GLenum(unit));
            GL::glMatrixMode(0x1702 /* texture */);
            GL::glLoadIdentity();
            for (GLenum coordinate = 0x0C60; coordinate < 0x0C64; ++coordinate)
                GL::glDisable(coordinate); // texture generation
            GL::glClientActiveTextureARB(0x84C0 + GLenum(unit));
            if (unit < 4) {
                GL::glEnableClientState(0x8078 /* texture coordinates */);
                GL::glTexCoordPointer(4, 0x1406, sizeof(Vertex), square[0].coords[unit]);
            } else {
                GL::glDisableClientState(0x8078);
            }
        }
        GL::glMatrixMode(0x1700);
        GL::glDrawArrays(0x0006 /* triangle fan */, 0, 4);
        program->End();
        for (int unit = 0; unit < 4; ++unit) {
            GL::glClientActiveTextureARB(0x84C0 + GLenum(unit));
            GL::glDisableClientState(0x8078);
        }
        GL::glClientActiveTextureARB(0x84C0);
        GL::glActiveTextureARB(0x84C0);
        EXPECT_EQ(GL::glGetError(), 0u);

        uint8_t pixel[4] = {};
        GL::glPixelStorei(0x0D05 /* pack alignment */, 1);
        GL::glReadPixels(kWindow / 2, kWindow / 2, 1, 1, 0x1908, 0x1401, pixel);
        const int column = pixel[0] | ((pixel[2] & 15) << 8), row = pixel[1] | ((pixel[2] >> 4) << 8);
        return Vector2((float(column) + 0.5f) / kTexels, (float(row) + 0.5f) / kTexels);
    }

    static GlTestKernel* gl;
    WaterApplication application;
    StandInReflection camera;
    TrxWaterMaterial* material = nullptr;
    TextureCombiner* program = nullptr;
    WaterFrameClock clock{8, 4};
    GLuint reflection = 0, fresnel = 0, normal = 0, nextNormal = 0, depth = 0;
};

GlTestKernel* WaterReflectionLookUpGl::gl = nullptr;

// Texels between two places in the reflection.
float Texels(const Vector2& a, const Vector2& b)
{
    return kTexels * std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The main camera 30 m over the river and 40 m back from the point it looks at; its mirror image looks up at that
// point from 30 m under the water. How far the water reaches along the view (its far end) is the reflection
// camera's, and must not matter to where a point of the water looks: the depths the pass left say how deep each
// mirrored point lies.
const Vector3 kEye(0.0f, -40.0f, 30.0f);
const MirroredCamera kMirrored{Vector3(0.0f, -40.0f, -30.0f), Vector3(0.0f, 0.8f, 0.6f)};
const float kFarEnds[] = {100.0f, 300.0f, 1000.0f};
const Vector3 kPoints[] = {{0.0f, 0.0f, 0.0f}, {8.0f, 10.0f, 0.0f}, {-6.0f, -15.0f, 0.0f}};

} // namespace

// Still water is a flat mirror: every water point looks up the reflection where the mirrored camera's picture shows
// that very point, however deep the mirrored point lies and wherever the water ends; a clock between two detail
// frames of still water changes nothing.
TEST_F(WaterReflectionLookUpGl, StillWaterLooksUpWhereTheMirroredCameraSeesTheWaterPoint)
{
    const Vector3 flat(0.0f, 0.0f, 1.0f);
    for (float farEnd : kFarEnds) {
        SCOPED_TRACE(farEnd);
        const TrxWaterMaterial::Parameters p = Registers(kEye, kMirrored, farEnd);
        for (const Vector3& point : kPoints)
            for (float distance : {60.0f, 400.0f, MirroredCamera::kFar}) {
                SCOPED_TRACE(testing::Message() << "water point " << point.x << ", " << point.y << ", depth "
                                                << distance);
                const Vector2 want = kMirrored.Picture(point);
                const Vector2 got = LookUp(p, point, flat, flat, distance);
                EXPECT_LE(Texels(got, want), 1.5f) << "looked up at " << got.x << ", " << got.y << " for " << want.x
                                                   << ", " << want.y;
            }
    }
}

// A ripple moves the reflection by what its bend makes of how far beyond the water the mirrored point lies: a
// deck's reflection a few metres beyond the water moves by a few texels, and stays there whatever the river's
// length. The normal is this detail frame's blended a quarter of the way to the next. However steep the ripple and
// however deep the mirrored point (a far bank hundreds of metres beyond), the look-up strays from the flat mirror's
// by 0.15 % of the reflection's width at most, so that far water ripples rather than scattering the whole picture.
//
// The places expected are those of the bent eye ray's point as deep along the mirrored camera's view as the depth
// the pass left, in the mirrored camera's picture, moved from the flat mirror's place by that bound at most; worked
// out from the geometry apart from the program (a few lines of Python).
TEST_F(WaterReflectionLookUpGl, ARippleMovesTheReflectionByItsBendOverTheMirroredPointsDepth)
{
    auto tilt = [](float degrees, float x, float y) {
        const float a = float(degrees * kPi / 180.0);
        return Vector3(x * std::sin(a), y * std::sin(a), std::cos(a));
    };
    const Vector3 flat(0.0f, 0.0f, 1.0f);
    const struct {
        const char* name;
        Vector3 point;
        Vector3 normal, nextNormal;
        float distance;
        Vector2 lands;
    } cases[] = {
        {"a deck 5 m beyond the water, towards the camera", kPoints[0], tilt(0.5f, 0, -1), tilt(0.5f, 0, -1), 55.0f,
         Vector2(0.50000f, 0.50137f)},
        {"a deck 22 m beyond, the next frame's ripple sideways", kPoints[1], flat, tilt(1.2f, 1, 0), 80.0f,
         Vector2(0.62077f, 0.41011f)},
        {"a pier 2 m beyond the near water, sideways", kPoints[2], tilt(1.0f, -1, 0), tilt(1.0f, -1, 0), 40.0f,
         Vector2(0.36204f, 0.70494f)},
        {"the far bank, a steep ripple away (326 texels unbounded)", kPoints[1], tilt(3.0f, 0, 1), tilt(3.0f, 0, 1),
         400.0f, Vector2(0.61948f, 0.40891f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector2 still = kMirrored.Picture(c.point);
        std::vector<Vector2> landed;
        for (float farEnd : kFarEnds) {
            SCOPED_TRACE(farEnd);
            const TrxWaterMaterial::Parameters p = Registers(kEye, kMirrored, farEnd);
            const Vector2 got = LookUp(p, c.point, c.normal, c.nextNormal, c.distance);
            EXPECT_LE(Texels(got, c.lands), 1.5f)
                << "looked up at " << got.x << ", " << got.y << " for " << c.lands.x << ", " << c.lands.y;
            // The ripple shows, and moves the reflection no further than the bound.
            EXPECT_GE(Texels(got, still), 3.0f);
            EXPECT_LE(Texels(got, still), kMostMove + 1.0f);
            landed.push_back(got);
        }
        for (const Vector2& other : landed)
            EXPECT_LE(Texels(other, landed.front()), 1.0f) << "the far end of the water moved the look-up";
    }
}
