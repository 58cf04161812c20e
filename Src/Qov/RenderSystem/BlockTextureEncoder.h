#pragma once
// The engine's encoder of block-compressed (DXT) texture levels, over libsquish. It is deterministic (the same
// pixels give the same blocks on every machine), so prepared texture files made from the same pictures are the
// same bytes.
#include <cstdint>

namespace Qov
{
    class PixelBuffer;

    // The blocks of one level in the compressed kind (10 DXT1 opaque, 11 DXT1 with 1-bit alpha, 12 DXT3, 13 DXT5)
    // as a raw image of the level's size, owned by the caller; null for another kind or pixels it cannot read.
    // Kind 10 ignores the pixels' alpha; in kind 11 alpha below one half is transparent.
    // The pixels are a buffer with pixel routines, or a raw image whose bytes are texels of the uncompressed
    // texture kind storedFormat (1 to 9, rows without padding), as a prepared texture file keeps its levels.
    PixelBuffer* EncodeBlockTexture(const PixelBuffer& image, int format, int storedFormat = 0);
}
