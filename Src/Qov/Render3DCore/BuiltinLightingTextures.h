#pragma once
// Five small textures the per-pixel lighting needs and no data file supplies, generated on first request and
// shared by name through the texture manager: 0 white, 1 the flat normal colour, 2 a squared-distance map,
// 3 the spot-cone cube map, 4 the normalisation cube map.
#include <cstdint>

namespace Qov
{
    class PixelBuffer;
    class PooledString;
    class Texture;
    class TextureManager;

    enum BuiltinLightingTexture : int
    {
        kBuiltinWhite = 0,
        kBuiltinFlatNormal = 1,
        kBuiltinDistanceMap = 2,
        kBuiltinSpotCube = 3,
        kBuiltinNormCube = 4,
        kBuiltinLightingCount = 5
    };

    // The registered name of an index ("DalvoQovTexture:..."); the null handle above 4.
    const PooledString& BuiltinLightingTextureName(int index);
    // Side of each face, face count (1 or 6), and whether the texture is a cube map; false above 4.
    bool BuiltinLightingTextureShape(int index, int& side, int& faces);
    // Fills a 32-bit opaque buffer (created here) with the pixels uploaded for that face.
    bool FillBuiltinLightingFace(int index, int face, PixelBuffer& buffer);

    // Looks the texture up by name (one more reference) or makes it; stores it in the slot (the slot's previous
    // texture released). False, slot unchanged, above 4 or when the display cannot make it.
    bool GetBuiltinLightingTexture(int index, TextureManager* manager, Texture*& slot);
    // Makes the texture under the name; false when the manager already holds the name or generation fails.
    bool CreateBuiltinLightingTexture(int index, const PooledString& name, TextureManager* manager, Texture*& slot);
}
