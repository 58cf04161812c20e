/*
 * Computes the texels of five built-in lighting textures in code, so no image files are read.
 * GetBuiltinLightingTexture first looks the name up in the manager and shares what it finds;
 * otherwise CreateBuiltinLightingTexture generates the texture on the kernel's display and wraps
 * it. Generation takes the shape from the index, then fills and uploads one face at a time through
 * a single pixel buffer. The index selects name, side, face count and texel formula alike, so
 * these must be kept in step.
 */
#include "Qov/Render3DCore/BuiltinLightingTextures.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <cmath>

namespace Qov
{
    namespace
    {
        constexpr const char* kBuiltinLightingNames[kBuiltinLightingCount] = {
            "DalvoQovTexture:Default", "DalvoQovTexture:D2Attenuation", "DalvoQovTexture:DefaultBump",
            "DalvoQovTexture:SpotCubeMap", "DalvoQovTexture:NormCubeMap"};
        constexpr int kBuiltinSides[kBuiltinLightingCount] = {1, 1, 64, 32, 256};

        // Expects 0 to 255; a larger value would spill into the neighbouring channel. 128 gives
        // 0xFF808080.
        uint32_t BuiltinGrey(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }

        // Maps a unit-vector component to a byte; 0 becomes 126, because lround takes -0.5 away
        // from zero to -1. The input must stay above -1: exactly -1 would round to -128 and wrap
        // to 255.
        uint8_t BuiltinNormByte(double c) { return uint8_t(int(std::lround(127.0 * c - 0.5)) + 127); }

        uint32_t BuiltinTexel(int index, int face, int x, int y, int n)
        {
            switch (index)
            {
            case kBuiltinWhite:
                return 0xFFFFFFFFu;
            case kBuiltinFlatNormal:
                return 0xFF7F7FFFu;
            case kBuiltinDistanceMap:
            {
                const int cx = n / 2, cy = n / 2;
                const float dx = float(x - cx) / float(cx), dy = float(y - cy) / float(cy);
                // Grows with the squared distance from texel n / 2, where it is 0. At n = 64,
                // texel (48, 32) has dx = 0.5 and dy = 0, so e = 63.75 and the grey is 63.
                const float e = 255.0f * (dx * dx + dy * dy);
                // The border is forced to full grey because the far side falls short of it: at n =
                // 64 the last column has dx = 31/32, which alone would give 239.
                if (x == 0 || y == 0 || x == n - 1 || y == n - 1 || e > 255.0f)
                    return BuiltinGrey(255);
                return BuiltinGrey(int(e));
            }
            case kBuiltinSpotCube:
            {
                // Only face 0 carries the spot. Its border is black, as are the other five faces.
                if (face != 0 || x == 0 || y == 0 || x == n - 1 || y == n - 1)
                    return BuiltinGrey(0);
                const float c = float(n / 2);
                // The + 1 puts the centre on texel n / 2 - 1, and the factor 1.1 makes the spot
                // reach zero before the face ends. At n = 32, texel (15, 15) gives 255 and texel
                // (23, 15) has u = 0.55, so 114.
                const float u = (float(x + 1) - c) / c * 1.1f, v = (float(y + 1) - c) / c * 1.1f;
                const float e = (1.0f - std::sqrt(u * u + v * v)) * 255.0f;
                if (e <= 0.0f)
                    return BuiltinGrey(0);
                return BuiltinGrey(e > 255.0f ? 255 : int(e));
            }
            default:
            {
                // Half-texel centres keep a and b away from zero for an even side, so no
                // normalised component reaches exactly 1 or -1, as BuiltinNormByte needs.
                const double h = n / 2, a = x + 0.5 - h, b = y + 0.5 - h;
                double d[3];
                // Each face fixes its main axis at h or -h, in the usual cube map order +X, -X,
                // +Y, -Y, +Z, -Z. For n = 256, face 0 and x = y = 128, the direction is (128,
                // -0.5, -0.5) and the texel 0xFFFD7E7E.
                switch (face)
                {
                case 0: d[0] = h, d[1] = -b, d[2] = -a; break;
                case 1: d[0] = -h, d[1] = -b, d[2] = a; break;
                case 2: d[0] = a, d[1] = h, d[2] = b; break;
                case 3: d[0] = a, d[1] = -h, d[2] = -b; break;
                case 4: d[0] = a, d[1] = -b, d[2] = h; break;
                default: d[0] = -a, d[1] = -b, d[2] = -h; break;
                }
                const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                return 0xFF000000u | uint32_t(BuiltinNormByte(d[0] / l)) << 16 |
                       uint32_t(BuiltinNormByte(d[1] / l)) << 8 | uint32_t(BuiltinNormByte(d[2] / l));
            }
            }
        }

        DisplayTexture* GenerateBuiltinLighting(int index, Display& display)
        {
            int side = 0, faces = 0;
            // The result is not checked: the index must already be in range, which
            // CreateBuiltinLightingTexture ensures.
            BuiltinLightingTextureShape(index, side, faces);
            DisplayTexture* texture = display.CreateTexture();
            if (!texture)
                return nullptr;
            TextureDescription description;
            description.size = {side, side};
            description.format = kTexRGB888;
            description.dimension = faces == 6 ? 1 : 0;
            description.depth = faces;
            description.levels = 1;
            const bool nearest = index <= kBuiltinFlatNormal;
            description.minFilter = description.magFilter = nearest ? 0 : 1;
            description.tileS = description.tileT = nearest ? 2 : 1;
            // Cube maps ask the display for the capability itself: without it the creation is refused.
            bool ok = (faces == 1 || display.HasCapability(18)) && texture->Create(description);
            PixelBuffer buffer;
            // The first failed fill or upload ends the loop. The buffer is allocated for the first
            // face and reused for the others, which have the same side.
            for (int face = 0; ok && face < faces; ++face)
                ok = FillBuiltinLightingFace(index, face, buffer) && texture->Upload(0, kTexRGB0888, buffer, face);
            if (!ok)
            {
                // A half-filled texture is given back here, so the caller gets either a complete
                // one or null.
                texture->Release();
                return nullptr;
            }
            return texture;
        }
    }

    const PooledString& BuiltinLightingTextureName(int index)
    {
        // Built on the first call and kept for the whole process, so the returned reference stays
        // valid. An index out of range gets the empty name.
        static const PooledString names[kBuiltinLightingCount] = {
            PooledString(kBuiltinLightingNames[0]), PooledString(kBuiltinLightingNames[1]),
            PooledString(kBuiltinLightingNames[2]), PooledString(kBuiltinLightingNames[3]),
            PooledString(kBuiltinLightingNames[4])};
        static const PooledString none;
        return index >= 0 && index < kBuiltinLightingCount ? names[index] : none;
    }

    bool BuiltinLightingTextureShape(int index, int& side, int& faces)
    {
        // On failure side and faces keep the values the caller put in.
        if (index < 0 || index >= kBuiltinLightingCount)
            return false;
        side = kBuiltinSides[index];
        faces = index >= kBuiltinSpotCube ? 6 : 1;
        return true;
    }

    bool FillBuiltinLightingFace(int index, int face, PixelBuffer& buffer)
    {
        int side = 0, faces = 0;
        if (!BuiltinLightingTextureShape(index, side, faces) || face < 0 || face >= faces)
            return false;
        // A buffer that already has the right size and format is overwritten in place; anything
        // else is created anew.
        if (buffer.GetWidth() != side || buffer.GetHeight() != side || buffer.GetFormat() != PixelBuffer::kXRGB ||
            !buffer.GetData())
        {
            if (!buffer.Create({side, side}, 0, PixelBuffer::kXRGB, nullptr, 0) || !buffer.GetData())
                return false;
        }
        for (int y = 0; y < side; ++y)
        {
            // Rows are stepped by the pitch in bytes, which may be larger than side * 4.
            auto* row = reinterpret_cast<uint32_t*>(buffer.GetData() + size_t(y) * buffer.GetPitch());
            for (int x = 0; x < side; ++x)
                row[x] = BuiltinTexel(index, face, x, y, side);
        }
        return true;
    }

    bool CreateBuiltinLightingTexture(int index, const PooledString& name, TextureManager* manager, Texture*& slot)
    {
        // An existing texture of that name is never replaced; the call fails instead.
        if (index < 0 || index >= kBuiltinLightingCount || !manager || manager->FindTexture(name))
            return false;
        RenderKernel* kernel = manager->GetKernel();
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        if (!display)
            return false;
        DisplayTexture* generated = GenerateBuiltinLighting(index, *display);
        if (!generated)
            return false;
        auto* texture = new Texture(name, manager, generated, 0);
        // The old texture is released only once the new one exists, so a failure leaves the slot
        // as it was. The slot must be null or hold a reference of its own.
        if (slot)
            slot->Release();
        slot = texture;
        return true;
    }

    bool GetBuiltinLightingTexture(int index, TextureManager* manager, Texture*& slot)
    {
        if (index < 0 || index >= kBuiltinLightingCount || !manager)
            return false;
        const PooledString& name = BuiltinLightingTextureName(index);
        if (Texture* found = manager->FindTexture(name))
        {
            // The reference is taken before the old one is released: if the slot already holds
            // this texture, the other order could destroy it.
            found->AddRef();
            if (slot)
                slot->Release();
            slot = found;
            return true;
        }
        return CreateBuiltinLightingTexture(index, name, manager, slot);
    }
}
