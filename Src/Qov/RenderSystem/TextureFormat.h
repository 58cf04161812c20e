#pragma once
// Texture pixel formats and the sizes they imply.
#include <cstdint>

namespace Qov
{
    // Texture pixel format kinds as stored in texture files and asked of the display.
    enum TextureFormat : int
    {
        kTexNone = 0,
        kTexRGBA8888 = 1,
        kTexBGRA8888 = 2,
        kTexRGB0888 = 3,
        kTexBGR0888 = 4,
        kTexRGB888 = 5,
        kTexBGR888 = 6,
        kTexBGR555a = 7,
        kTexBGR555b = 8,
        kTexBGR555c = 9,
        kTexDXT1 = 10,
        kTexDXT1Alpha = 11,
        kTexDXT3 = 12,
        kTexDXT5 = 13,
        kTexFormatCount = 14,
        // Kinds a display texture may also take (never stored in texture files).
        kTexLuminance8 = 14,
        kTexLuminanceAlpha88 = 15,
        kTexAlpha8 = 16,
        kTexDepth16 = 17,
        kTexDepth24 = 18,
        kTexDepth32 = 19,
        kTexDisplayFormatCount = 21,
    };

    inline bool IsBlockCompressed(int format) { return format >= kTexDXT1 && format <= kTexDXT5; }

    // Bytes of one face of a w x h level stored in the format; -1 for an unknown format.
    std::int64_t TextureLevelBytes(int format, std::int64_t width, std::int64_t height);

    // floor(log2(max(width, height))) + 1; 1 for sides below 2.
    int FullMipCount(int width, int height);

    // What a texture that does not say gets: static, not tiled, no anisotropy.
    constexpr int kDefaultTextureHint = 0;
    constexpr int kDefaultTextureTile = 1;
    constexpr float kDefaultAnisotropy = 1.0f;
    // The most faces or slices a texture may have; more comes only from a broken file or descriptor.
    constexpr int kMaxTextureDepth = 2048;

    // A channel of the given number of bits widened to eight, rounded to the nearest step: how a 16-bit texel kind
    // reads as bytes.
    inline std::uint8_t ExpandTexelBits(unsigned value, int bits)
    {
        const unsigned most = (1u << bits) - 1;
        return static_cast<std::uint8_t>((value * 255 + most / 2) / most);
    }

    // One texel of an uncompressed colour kind (1 to 9) as R, G, B, A bytes, in the byte and bit order that kind is
    // stored and uploaded in; a kind without alpha reads as opaque. False, with out untouched, for any other kind.
    bool ReadTexelRGBA(int kind, const std::uint8_t* in, std::uint8_t* out);
}
