// qovtool gl shot textures: a 4 x 4 grid of 64 x 64 cells, numbered from the bottom row left to right, each with a
// 32 x 32 square in its middle that shows one way a texture gets its pixels: uploads in twelve pixel kinds, a
// block-compressed texture made by the driver, a render target cleared through SetRenderTarget, a rectangle update,
// and a square saved and restored through a save buffer.
#include "GlTexturesScene.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <cstring>
#include <memory>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Has to match the layout passed to DrawThroughVertexType: the colour follows the 12 bytes
        // of position and the texture coordinates start at byte 16. The size check below would not
        // notice two fields changing places.
        struct TexturesVertex
        {
            float x, y, z;
            uint32_t colour;
            float u, v;
        };
        static_assert(sizeof(TexturesVertex) == 24, "the PCT layout");
        constexpr int kTexturesLayoutPCT = 18;
        constexpr int kTexturesTriangles = 3;

        struct ReleaseTexturesSceneTexture
        {
            void operator()(Qov::DisplayTexture* t) const { t->Release(); }
        };
        using SceneTexture = std::unique_ptr<Qov::DisplayTexture, ReleaseTexturesSceneTexture>;

        // Cell 13 is column 1, row 3, which gives x = 64 + 16 = 80 and y = 192 + 16 = 208. Cell 15
        // also uses this rectangle for its save and restore, so the pixels copied are the ones
        // drawn.
        Qov::Rect TexturesCellSquare(int cell) { return {cell % 4 * 64 + 16, cell / 4 * 64 + 16, 32, 32}; }

        void DrawTexturesSquare(Qov::DisplayOpenGL& display, int cell, uint32_t colour)
        {
            // Draws with whatever texture is bound at the time, so the caller binds or unbinds
            // first. The texture coordinates run from 0 to 1, stretching the whole texture over
            // the 32 x 32 square.
            const Qov::Rect r = TexturesCellSquare(cell);
            const float x0 = float(r.x), y0 = float(r.y), x1 = float(r.x + r.width), y1 = float(r.y + r.height);
            const TexturesVertex vertices[6] = {{x0, y0, 0, colour, 0, 0}, {x1, y0, 0, colour, 1, 0},
                                             {x1, y1, 0, colour, 1, 1}, {x0, y0, 0, colour, 0, 0},
                                             {x1, y1, 0, colour, 1, 1}, {x0, y1, 0, colour, 0, 1}};
            display.DrawThroughVertexType(kTexturesLayoutPCT, kTexturesTriangles, 2, vertices, 6);
        }

        // A flat image of the texel bytes, rows without padding.
        std::unique_ptr<Qov::PixelBuffer> TexturesFlatImage(int side, const std::vector<uint8_t>& texel)
        {
            auto image = std::make_unique<Qov::PixelBuffer>();
            // The length of the texel gives the bytes per pixel: side 2 with a 3 byte texel makes
            // 12 bytes, in rows of 6 that are not padded to a multiple of 4. The cast comes first
            // so that the product is computed in 64 bits.
            const int64_t bytes = int64_t(side) * side * int64_t(texel.size());
            if (!image->CreateRaw({side, side}, bytes))
                return nullptr;
            for (int64_t i = 0; i < bytes; ++i)
                image->GetData()[i] = texel[size_t(i) % texel.size()];
            return image;
        }

        SceneTexture NewSceneTexture(Qov::DisplayOpenGL& display, int side, int format, int targetKind = 0)
        {
            SceneTexture texture(display.CreateTexture());
            Qov::TextureDescription description;
            description.size = {side, side};
            description.format = format;
            description.minFilter = description.magFilter = 0;
            // Kind 0 makes an ordinary texture; any other kind also sets the pbuffer flag, so the
            // two fields cannot disagree.
            description.renderTarget.kind = targetKind;
            description.renderTarget.pbuffer = targetKind != 0;
            if (!texture || !texture->Create(description))
                return nullptr;
            return texture;
        }

        bool DrawTexturesCell(Qov::DisplayOpenGL& display, Qov::DisplayTexture* texture, int cell)
        {
            // Null counts as a failure, so callers can pass on the result of a failed creation
            // untested.
            if (!texture || !texture->Bind(0))
                return false;
            // All bits set is opaque white in any channel order, so this needs no PackColour and
            // does not tint the texture.
            DrawTexturesSquare(display, cell, 0xFFFFFFFFu);
            return true;
        }
    }

    bool DrawTexturesScene(Qov::DisplayOpenGL& display)
    {
        using namespace Qov;
        // One unit is one pixel of the 256 x 256 frame. Cell 13 changes the viewport and the clear
        // colour and has to put back the values set here.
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

        // Cells 0-11: one flat colour in each uploaded kind (magenta, grey 136, or full alpha).
        const struct
        {
            // The same kind is used to create the texture and to upload to it, and the texel holds
            // one pixel's bytes in memory order. Magenta has equal red and blue, so the RGB and
            // BGR kinds can share the same bytes.
            int kind;
            std::vector<uint8_t> texel;
        } kinds[12] = {
            {kTexRGBA8888, {255, 0, 255, 255}}, {kTexBGRA8888, {255, 0, 255, 255}}, {kTexRGB0888, {255, 0, 255, 0}},
            {kTexBGR0888, {255, 0, 255, 0}},    {kTexRGB888, {255, 0, 255}},        {kTexBGR888, {255, 0, 255}},
            {kTexBGR555a, {0xFF, 0xF0}},        {kTexBGR555b, {0x1F, 0xF8}},        {kTexBGR555c, {0x3F, 0xF8}},
            {kTexLuminance8, {136}},            {kTexLuminanceAlpha88, {136, 255}}, {kTexAlpha8, {255}},
        };
        bool ok = true;
        for (int cell = 0; cell < 12; ++cell)
        {
            SceneTexture texture = NewSceneTexture(display, 2, kinds[cell].kind);
            auto image = TexturesFlatImage(2, kinds[cell].texel);
            // The running result stands last in these conditions. Put first, one failure would
            // short-circuit every later upload and draw, and the remaining cells would stay black.
            ok = texture && image && texture->Upload(0, kinds[cell].kind, *image, 0) && ok;
            ok = DrawTexturesCell(display, texture.get(), cell) && ok;
        }

        // Cell 12: DXT1 blocks the driver made from a magenta image.
        {
            // A DXT1 block covers 4 x 4 texels, so a side of 4 yields exactly one block. The
            // source is 4 * 4 * 4 = 64 bytes.
            auto magenta = TexturesFlatImage(4, {255, 0, 255, 255});
            PixelBuffer* blocks = nullptr;
            SceneTexture texture = NewSceneTexture(display, 4, kTexDXT1Alpha);
            ok = magenta && display.ConvertTextureImage(&blocks, *magenta, kTexDXT1Alpha, kTexBGRA8888) && ok;
            ok = blocks && texture && texture->Upload(0, kTexDXT1Alpha, *blocks, 0) && ok;
            // The converted image belongs to this function and is no longer needed after the
            // upload. If the conversion did not run the pointer is still null, and deleting null
            // does nothing.
            delete blocks;
            ok = DrawTexturesCell(display, texture.get(), 12) && ok;
        }

        // Cell 13: a render target cleared green, drawn once drawing is back on the window.
        {
            SceneTexture target = NewSceneTexture(display, 64, kTexBGRA8888, 3);
            if (target)
            {
                // The target has to be current before the clear, or the green would go to the
                // window. Drawing then returns to the window before the texture is bound as a
                // source, and the viewport and black clear colour are restored for what follows.
                // The projection is left alone because a clear does not use it.
                display.SetRenderTarget(target.get(), 0);
                ok = display.GetRenderTarget() == target.get() && ok;
                display.SetViewport({0, 0, 64, 64});
                display.SetClearColour({0, 1, 0, 1});
                display.Clear(kClearColour | kClearDepth);
                display.SetRenderTarget(nullptr, 0);
                display.SetViewport({0, 0, 256, 256});
                display.SetClearColour({0, 0, 0, 1});
            }
            ok = DrawTexturesCell(display, target.get(), 13) && ok;
        }

        // Cell 14: green, then made magenta by a rectangle update.
        {
            SceneTexture texture = NewSceneTexture(display, 2, kTexBGRA8888);
            auto green = TexturesFlatImage(2, {0, 255, 0, 255});
            auto magenta = TexturesFlatImage(2, {255, 0, 255, 255});
            // The upload has to come before the update. The rectangle covers the whole 2 x 2
            // texture, so any green left in the cell means that the update did not reach the
            // texture.
            ok = texture && texture->Upload(0, kTexBGRA8888, *green, 0) &&
                 texture->UpdateRegion(0, {0, 0, 2, 2}, kTexBGRA8888, *magenta, 0) && ok;
            ok = DrawTexturesCell(display, texture.get(), 14) && ok;
        }

        // Cell 15: a red square saved, covered by a blue one, then restored.
        {
            // Without this the texture of cell 14 would still be bound and would colour the plain
            // red and blue squares.
            display.UnbindTexture(0);
            DrawTexturesSquare(display, 15, display.PackColour({1, 0, 0, 1}));
            const Rect r = TexturesCellSquare(15);
            DisplaySaveBuffer* saved = display.CreateSaveBuffer(1);
            // The save has to fall between the red and the blue square. The restore writes back to
            // the same position, so the cell ends red when it works and blue when it does not. A
            // null save buffer fails both conditions without being used.
            ok = saved && saved->Save(r.x, r.y, r.width, r.height) && ok;
            DrawTexturesSquare(display, 15, display.PackColour({0, 0, 1, 1}));
            ok = saved && saved->Restore(r.x, r.y, r.width, r.height, r.x, r.y) && ok;
            if (saved)
                saved->Release();
        }
        return ok;
    }
}
