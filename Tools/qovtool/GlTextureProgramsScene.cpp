// qovtool gl shot texture-programs: four cells of 128 x 128, numbered from the bottom row left to right, each with
// a 64 x 64 square in its middle drawn through one texture program: the selection tint with its register set at
// run time, an interpolation by the vertex colour, a dot product of expanded vectors, and a native program text.
#include "GlTextureProgramsScene.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Indexed by cell, in step with the cells table in DrawTextureProgramsScene. The literals
        // of one program join into a single string, and only the comma after its last line
        // separates it from the next; dropping that comma would merge two programs and leave the
        // last entry null.
        const char* const kSceneProgramTexts[4] = {
            // 0: the selection tint of a bridge piece.
            "version 1.2\n"
            "header(bridgeSelected)\n"
            "{\n"
            "  reg  0  (selectCol)  - 1.0, 1.0, 1.0, 1.0;\n"
            "}\n"
            "API(common)\n"
            "{\n"
            "  ps.1.1\n"
            "  tex t0;\n"
            "  mul_x4 r0, c0,  t0;\n"
            "}\n",
            // 1: the texture towards the header colour by the vertex colour.
            "version 1.0\n"
            "header(sceneLerp)\n"
            "{\n"
            "  reg 0 (tint) - 0.0, 0.0, 1.0, 1.0;\n"
            "}\n"
            "API(common)\n"
            "{\n"
            "  ps.1.1\n"
            "  tex t0\n"
            "  lrp r0, v0, t0, c0\n"
            "}\n",
            // 2: a dot product of two vectors packed into colours.
            "version 1.0\n"
            "header(sceneDot)\n"
            "{\n"
            "}\n"
            "API(common)\n"
            "{\n"
            "  ps.1.1\n"
            "  tex t0\n"
            "  dp3_sat r0, t0_bx2, v0_bx2\n"
            "}\n",
            // 3: half the vertex colour, as native text for both fragment-program dialects.
            "version 1.0\n"
            "header(sceneHalf)\n"
            "{\n"
            "}\n"
            "API_NATIVE(OpenGL)\n"
            "{\n"
            "!!FP1.0\n"
            "MUL o[COLR], f[COL0], {0.5, 0.5, 0.5, 1.0};\n"
            "END\n"
            "}\n"
            "API_NATIVE(OpenGL)\n"
            "{\n"
            "!!ARBfp1.0\n"
            "PARAM half = {0.5, 0.5, 0.5, 1.0};\n"
            "MUL result.color, fragment.color.primary, half;\n"
            "END\n"
            "}\n",
        };

        // Has to match the layout passed to DrawThroughVertexType: position at byte 0, colour at
        // 12, texture coordinates at 16. The assertion below catches a change of size but not a
        // change of order.
        struct ProgramsVertex
        {
            float x, y, z;
            uint32_t colour;
            float u, v;
        };
        static_assert(sizeof(ProgramsVertex) == 24, "the PCT layout");
        constexpr int kProgramsLayoutPCT = 18;
        // The primitive type given to DrawThroughVertexType, not a count; the number of triangles
        // is the 2 passed after it.
        constexpr int kProgramsTriangles = 3;

        // Lets unique_ptr give the texture back through Release instead of delete. A unique_ptr
        // does not call its deleter on null, so a failed creation needs no test here.
        struct ReleaseProgramsTexture
        {
            void operator()(Qov::DisplayTexture* t) const { t->Release(); }
        };
        struct ReleaseProgramsCombiner
        {
            void operator()(Qov::TextureCombiner* c) const { c->Release(); }
        };

        void DrawProgramsSquare(Qov::DisplayOpenGL& display, int cell, uint32_t colour)
        {
            // Cell 3 is column 1, row 1, so its square starts at 128 + 32 = 160 on both axes and
            // ends at 224. The triangles are a plain list, so the two corners on the shared
            // diagonal appear twice, making six vertices.
            const float x0 = float(cell % 2 * 128 + 32), y0 = float(cell / 2 * 128 + 32);
            const float x1 = x0 + 64, y1 = y0 + 64;
            const ProgramsVertex vertices[6] = {{x0, y0, 0, colour, 0, 0}, {x1, y0, 0, colour, 1, 0},
                                                {x1, y1, 0, colour, 1, 1}, {x0, y0, 0, colour, 0, 0},
                                                {x1, y1, 0, colour, 1, 1}, {x0, y1, 0, colour, 0, 1}};
            display.DrawThroughVertexType(kProgramsLayoutPCT, kProgramsTriangles, 2, vertices, 6);
        }

        std::unique_ptr<Qov::DisplayTexture, ReleaseProgramsTexture> FlatTexture(Qov::DisplayOpenGL& display,
                                                                                 uint8_t r, uint8_t g, uint8_t b)
        {
            std::unique_ptr<Qov::DisplayTexture, ReleaseProgramsTexture> texture(display.CreateTexture());
            Qov::TextureDescription description;
            description.size = {2, 2};
            description.format = Qov::kTexBGRA8888;
            description.minFilter = description.magFilter = 0;
            Qov::PixelBuffer image;
            // The tests run left to right: nothing is called on a null texture, and the pixels are
            // written below only once CreateRaw has made the 16 bytes, which are 2 x 2 texels of 4
            // bytes. On failure the unique_ptr releases the texture.
            if (!texture || !texture->Create(description) || !image.CreateRaw({2, 2}, 16))
                return nullptr;
            for (int i = 0; i < 4; ++i)
            {
                // The kind names the packed word, so the bytes of a little-endian word run R, G, B, A.
                image.GetData()[i * 4] = r;
                image.GetData()[i * 4 + 1] = g;
                image.GetData()[i * 4 + 2] = b;
                image.GetData()[i * 4 + 3] = 255;
            }
            if (!texture->Upload(0, Qov::kTexBGRA8888, image, 0))
                return nullptr;
            return texture;
        }
    }

    // An index outside 0 to 3 gives null. The text is static, so the caller must not free it.
    const char* TextureProgramsSceneText(int cell) { return cell >= 0 && cell < 4 ? kSceneProgramTexts[cell] : nullptr; }

    bool DrawTextureProgramsScene(Qov::DisplayOpenGL& display)
    {
        using namespace Qov;
        // Sets all the state the squares depend on, with one unit to a pixel. The clear to black
        // means that a cell skipped after a failure shows as black.
        display.SetViewport({0, 0, 256, 256});
        display.SetOrthographic(0, 256, 0, 256, -1, 1);
        display.ResetWorldMatrix();
        display.SetCullMode(0);
        display.EnableLighting(false);
        display.EnableBlend(false);
        display.EnableDepthTest(false);
        display.SetClearColour({0, 0, 0, 1});
        display.Clear(kClearColour | kClearDepth | kClearStencil);
        display.EnableTexture(true);
        display.ApplyTexEnv(nullptr);

        // The texture colour is in bytes from 0 to 255 and the vertex colour in floats from 0 to
        // 1. Cell 1 mixes red and blue by 64 / 255, giving about 64, 0, 191. Cell 2 expands 128 to
        // nearly 0 and 255 to 1 in both vectors, so the dot product saturates to white. Cell 3
        // halves 200, 100, 50 to 100, 50, 25 and does not sample its texture.
        struct Cell
        {
            uint8_t texel[3];
            Colour vertex;
        };
        const Cell cells[4] = {{{128, 128, 128}, {1, 1, 1, 1}},
                               {{255, 0, 0}, {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1}},
                               {{128, 128, 255}, {128 / 255.0f, 128 / 255.0f, 1, 1}},
                               {{255, 255, 255}, {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1}}};
        // A failing cell clears this and the loop goes on, so the remaining cells are still drawn.
        bool ok = true;
        for (int cell = 0; cell < 4; ++cell)
        {
            std::unique_ptr<TextureCombiner, ReleaseProgramsCombiner> combiner(display.CreateTextureCombiner());
            char name[32];
            std::snprintf(name, sizeof name, "scene%d", cell);
            if (!combiner || !combiner->CompileText(PooledString(name), kSceneProgramTexts[cell], nullptr))
            {
                ok = false;
                continue;
            }
            if (cell == 0)
            {
                const float tint[4] = {0.25f, 0.5f, 0.125f, 1.0f};
                // Replaces the white default from the program's header, after compiling and before
                // Begin. With the texel at 128 / 255 and the program's factor of 4, the tint gives
                // about 128, 255, 64, green being clamped; the white default would give plain
                // white.
                combiner->SetRegister(0, tint);
            }
            auto texture = FlatTexture(display, cells[cell].texel[0], cells[cell].texel[1], cells[cell].texel[2]);
            // Begin comes last, so a missing or unbindable texture never leaves a program begun,
            // and each successful Begin is matched by the End below. The draw has to lie between
            // the two.
            if (!texture || !texture->Bind(0) || !combiner->Begin())
            {
                ok = false;
                continue;
            }
            DrawProgramsSquare(display, cell, display.PackColour(cells[cell].vertex));
            combiner->End();
        }
        return ok;
    }
}
