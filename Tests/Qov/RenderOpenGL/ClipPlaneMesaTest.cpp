// User clip plane 0 while an ARB vertex program draws, on the system's GL (Mesa under a virtual X server): the
// water reflection and the bridge pieces in it cut the world at the water surface this way. A plane set in the
// camera's frame must cut the program's output whether the program places its vertices itself (with its own
// copy of projection times view, as the bridge programs do) or keeps the fixed-function position.
#include "MesaTestDisplay.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Qov;

namespace
{
    constexpr int kClipSize = 64;

    struct ClipVertex
    {
        float x, y, z;
        uint32_t colour;
    };
    static_assert(sizeof(ClipVertex) == 16, "position and colour");

    // The camera 5 units in front of the origin on -y, looking along +y with z up: eye x = x, eye y = z,
    // eye z = -(y + 5).
    Matrix4 ClipViewMatrix()
    {
        Matrix4 v;
        for (float& x : v.m)
            x = 0.0f;
        v.At(0, 0) = 1.0f;
        v.At(1, 2) = 1.0f;
        v.At(2, 1) = -1.0f;
        v.At(2, 3) = -5.0f;
        v.At(3, 3) = 1.0f;
        return v;
    }

    // 60 degrees vertically, square, near 1, far 100.
    Matrix4 ClipProjectionMatrix()
    {
        const float c = 1.0f / std::tan(3.14159265f / 6.0f), n = 1.0f, f = 100.0f;
        Matrix4 p;
        for (float& x : p.m)
            x = 0.0f;
        p.At(0, 0) = c;
        p.At(1, 1) = c;
        p.At(2, 2) = -(f + n) / (f - n);
        p.At(2, 3) = -2.0f * f * n / (f - n);
        p.At(3, 2) = -1.0f;
        return p;
    }

    std::string ClipFamily(const char* body)
    {
        return std::string("version 2.0\nvertexProgram(clipped)\n{\n    program clipped(PC);\n}\nAPI_NATIVE(OpenGL_ARB)\n"
                           "{\n") +
               body + "\n}\n";
    }

    // Places the vertex with projection times view from env[0..3]: the fixed-function matrices play no part.
    const char* const kClipOwnTransform = "!!ARBvp1.0\n"
                                      "PARAM m[4] = { program.env[0..3] };\n"
                                      "DP4 result.position.x, m[0], vertex.position;\n"
                                      "DP4 result.position.y, m[1], vertex.position;\n"
                                      "DP4 result.position.z, m[2], vertex.position;\n"
                                      "DP4 result.position.w, m[3], vertex.position;\n"
                                      "MOV result.color, vertex.color;\n"
                                      "END\n";
    const char* const kClipInvariant = "!!ARBvp1.0\n"
                                   "OPTION ARB_position_invariant;\n"
                                   "MOV result.color, vertex.color;\n"
                                   "END\n";

    struct MesaClipDisplay : Qov::Test::MesaTestDisplay
    {
        // Draws a red square standing across the plane z = 0 (x and z from -1 to 1, at y = 0) with the program,
        // clip plane 0 at the water plane z = 0 kept above, when asked; answers the picture.
        std::unique_ptr<PixelBuffer> Draw(VertexProgram& program, bool clip)
        {
            const Matrix4 view = ClipViewMatrix(), projection = ClipProjectionMatrix();
            GL::glViewport(0, 0, kClipSize, kClipSize);
            GL::glDisable(GL::GL_SCISSOR_TEST);
            GL::glDisable(GL::GL_DEPTH_TEST);
            GL::glDisable(GL::GL_CULL_FACE);
            GL::glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            GL::glClear(GL::GL_COLOR_BUFFER_BIT | GL::GL_DEPTH_BUFFER_BIT);
            GL::glMatrixMode(GL::GL_PROJECTION);
            GL::glLoadMatrixf(projection.m);
            GL::glMatrixMode(GL::GL_MODELVIEW);
            GL::glLoadMatrixf(view.m);
            const float plane[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            display->SetClipPlane(0, view, plane);
            display->EnableClipPlane(0, clip);
            Matrix4 both = projection;
            both.MultiplyInPlace(view);
            EXPECT_TRUE(program.Enable(true));
            // The back end keeps constants in the env registers: rows 0 to 3 land in env[0..3].
            float rows[16];
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    rows[4 * row + column] = both.At(row, column);
            EXPECT_TRUE(program.SetLocalParameters(0, rows, 4));
            const uint32_t red = display->PackColour(Colour{1.0f, 0.0f, 0.0f, 1.0f});
            const ClipVertex square[4] = {{-1.0f, 0.0f, -1.0f, red},
                                        {1.0f, 0.0f, -1.0f, red},
                                        {1.0f, 0.0f, 1.0f, red},
                                        {-1.0f, 0.0f, 1.0f, red}};
            // The position-and-colour layout, as a fan.
            display->DrawThroughVertexType(3, kPrimTriangleFan, 2, square, 4);
            EXPECT_TRUE(program.End());
            display->EnableClipPlane(0, false);
            GL::glFinish();
            return std::unique_ptr<PixelBuffer>(display->GrabScreen());
        }
    };

    bool ClipIsRed(const PixelBuffer& image, int x, int y)
    {
        const uint32_t p = image.GetPixel({x, y});
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 40 && (p & 0xFF) < 40;
    }
}

TEST(MesaClipPlane, CutsTheProgramsOutputAtTheWaterPlane)
{
    MesaClipDisplay mesa;
    ASSERT_TRUE(mesa.opened);
    ASSERT_EQ(mesa.display->GetVertexProgramBackEnd(), "ARB");
    const struct
    {
        const char* name;
        const char* text;
    } programs[] = {{"own transform", kClipOwnTransform}, {"position invariant", kClipInvariant}};
    // The square spans rows 21 to 43 of the 64-row picture: z = +0.5 lies 5.5 rows above the middle, -0.5 below.
    for (const auto& p : programs)
    {
        VertexProgram* program = mesa.display->CreateVertexProgram(nullptr);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->CompileText(PooledString("clipped"), ClipFamily(p.text).c_str(), nullptr))
            << p.name << ": " << VertexProgramOpenGLARB::LastDriverError();
        const std::unique_ptr<PixelBuffer> whole = mesa.Draw(*program, false);
        const std::unique_ptr<PixelBuffer> cut = mesa.Draw(*program, true);
        ASSERT_TRUE(whole && cut) << p.name;
        // Without the plane both halves show; with it only the half above the water (the picture's top rows).
        EXPECT_TRUE(ClipIsRed(*whole, 32, 26)) << p.name;
        EXPECT_TRUE(ClipIsRed(*whole, 32, 38)) << p.name;
        EXPECT_TRUE(ClipIsRed(*cut, 32, 26)) << p.name << ": above the water";
        EXPECT_FALSE(ClipIsRed(*cut, 32, 38)) << p.name << ": below the water";
        program->Release();
    }
}
