// The game water's reflection look-up as the OpenGL display runs it: the material's own fragment program (the ARB
// text the ATI back end loads) and the registers the material computes for a tile, fed one water point, one eye
// vector and one normal at a time. The reflection texture holds in each texel its own column and row, so the colour
// the program writes says where in the reflection it looked.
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
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterReflectionCamera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qov;
using Trellan::TrxWaterMaterial;
using GL::GLenum;
using GL::GLuint;

namespace {

constexpr int kWindow = 64;
// Texels of the reflection texture along each side: one texel is the look-up's resolution.
constexpr int kTexels = 1024;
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
    Matrix4 Projection() const
    {
        const float c = float(1.0 / std::tan(kHalfField)), n = 1.0f, far = 2000.0f;
        const float rows[16] = {c, 0, 0, 0, 0, c, 0, 0, 0, 0, (far + n) / (n - far), 2 * far * n / (n - far),
                                0, 0, -1, 0};
        Matrix4 m;
        m.SetRows(rows);
        return m;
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

// A reflection camera whose place, reach and matrices the test sets.
class StandInReflection : public WaterReflectionCamera {
public:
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

// The bridge's material on the GL display with its programs loaded, three textures of the test's: the bent normal
// (unit 0, floats, so that a flat normal is exactly flat), a Fresnel look-up that leaves the reflection alone (unit
// 1) and the reflection whose texels name themselves (unit 3).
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
        ASSERT_TRUE(material->Setup(0, config, nullptr, nullptr, TrxWaterMaterial::kReflectionMode));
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
        if (GL::glGetError() != 0)
            GTEST_SKIP() << "this GL makes no floating-point texture for the normal";
    }

    void TearDown() override
    {
        const GLuint textures[3] = {reflection, fresnel, normal};
        GL::glDeleteTextures(3, textures);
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

    // Runs the fragment program over the window for the water point and the normal and reads back where it
    // looked in the reflection, in texture coordinates (the texel's centre).
    Vector2 LookUp(const TrxWaterMaterial::Parameters& p, const Vector3& point, const Vector3& bent)
    {
        const float n[4] = {0.5f * (bent.x + 1.0f), 0.5f * (bent.y + 1.0f), 0.5f * (bent.z + 1.0f), 1.0f};
        BindOn(0, normal);
        GL::glTexImage2D(0x0DE1, 0, 0x8814, 1, 1, 0, 0x1908, 0x1406, n);
        BindOn(1, fresnel);
        BindOn(3, reflection);
        for (int index = 0; index < 10; ++index) {
            const float v[4] = {p.pixel[index].x, p.pixel[index].y, p.pixel[index].z, p.pixel[index].w};
            program->SetRegister(index, v);
        }
        // The colour, light and fog leave the reflection's texel as it is: unlit water, a light of no colour, an
        // ambient of one and no fog. Registers 2, 3 and 5 to 7 (the normal's scale, the reach and the reflection's
        // rows) are the material's.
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
    GLuint reflection = 0, fresnel = 0, normal = 0;
};

GlTestKernel* WaterReflectionLookUpGl::gl = nullptr;

// Texels between two places in the reflection.
float Texels(const Vector2& a, const Vector2& b)
{
    return kTexels * std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The main camera 30 m over the river and 40 m back from the point it looks at; its mirror image looks up at that
// point from 30 m under the water. How far the water reaches along the view (its far end) is the reflection
// camera's, and must not matter to where a point of the water looks.
const Vector3 kEye(0.0f, -40.0f, 30.0f);
const MirroredCamera kMirrored{Vector3(0.0f, -40.0f, -30.0f), Vector3(0.0f, 0.8f, 0.6f)};
const float kFarEnds[] = {100.0f, 300.0f, 1000.0f};
const Vector3 kPoints[] = {{0.0f, 0.0f, 0.0f}, {8.0f, 10.0f, 0.0f}, {-6.0f, -15.0f, 0.0f}};

} // namespace

// Still water is a flat mirror: every water point looks up the reflection where the mirrored camera's picture shows
// that very point, whatever the reach of the look-up and wherever the water ends.
TEST_F(WaterReflectionLookUpGl, StillWaterLooksUpWhereTheMirroredCameraSeesTheWaterPoint)
{
    for (float farEnd : kFarEnds) {
        SCOPED_TRACE(farEnd);
        const TrxWaterMaterial::Parameters p = Registers(kEye, kMirrored, farEnd);
        for (const Vector3& point : kPoints) {
            SCOPED_TRACE(testing::Message() << "water point " << point.x << ", " << point.y);
            const Vector2 want = kMirrored.Picture(point);
            const Vector2 got = LookUp(p, point, Vector3(0.0f, 0.0f, 1.0f));
            EXPECT_LE(Texels(got, want), 1.5f) << "looked up at " << got.x << ", " << got.y << " for " << want.x
                                               << ", " << want.y;
        }
    }
}

// A ripple moves the reflection by what its bend makes of the reach of the look-up, not by where the water ends: a
// deck's reflection a few metres beyond the water moves by a few texels and stays there whatever the river's length.
// Were the reach the far end of the water (hundreds of metres along a river), a 3-degree ripple would throw the
// deck's reflection across the picture and every frame of the waves somewhere else.
//
// The places expected are those of the bent eye ray's point 10 m beyond the water point along the mirrored camera's
// view (about a bridge's height), in the mirrored camera's picture; a look-up with another reach changes this
// table alone.
TEST_F(WaterReflectionLookUpGl, ARippleMovesTheReflectionByItsBendAloneWhereverTheWaterEnds)
{
    const float bend = float(3.0 * kPi / 180.0);
    const struct {
        const char* name;
        Vector3 point;
        Vector3 normal;
        Vector2 lands;
    } cases[] = {
        {"towards the camera", kPoints[0], Vector3(0.0f, -std::sin(bend), std::cos(bend)), Vector2(0.5000f, 0.5152f)},
        {"sideways", kPoints[0], Vector3(std::sin(bend), 0.0f, std::cos(bend)), Vector2(0.5091f, 0.4996f)},
        {"away, off the centre", kPoints[1], Vector3(0.0f, std::sin(bend), std::cos(bend)), Vector2(0.6197f, 0.3967f)},
        {"sideways, near", kPoints[2], Vector3(-std::sin(bend), 0.0f, std::cos(bend)), Vector2(0.3480f, 0.7026f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector2 still = kMirrored.Picture(c.point);
        std::vector<Vector2> landed;
        for (float farEnd : kFarEnds) {
            SCOPED_TRACE(farEnd);
            const TrxWaterMaterial::Parameters p = Registers(kEye, kMirrored, farEnd);
            const Vector2 got = LookUp(p, c.point, c.normal);
            EXPECT_LE(Texels(got, c.lands), 1.5f)
                << "looked up at " << got.x << ", " << got.y << " for " << c.lands.x << ", " << c.lands.y;
            // The ripple shows, and moves the reflection less than its bend would move that of a point 30 m
            // beyond the water.
            EXPECT_GE(Texels(got, still), 3.0f);
            EXPECT_LE(Texels(got, still), 40.0f);
            landed.push_back(got);
        }
        for (const Vector2& other : landed)
            EXPECT_LE(Texels(other, landed.front()), 1.0f) << "the far end of the water moved the look-up";
    }
}
