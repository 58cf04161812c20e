#pragma once
// The engine's block-compressed file form ("CFIL") and its byte-pair codec.
//
// Content is cut into pieces of kBlockSize bytes; each piece is stored as a 16-bit little-endian block word and
// its bytes. With bit 15 set the piece follows unchanged (word & 0x7FFF bytes); otherwise the word is the length
// of the piece coded by BlockEncode. Readers seek by walking the block words without decoding.

#include <cstddef>
#include <cstdint>

namespace Qov
{
    constexpr int kBlockSize = 16384;              // content bytes per block
    constexpr std::uint16_t kBlockStored = 0x8000; // block word flag: the piece is stored unchanged
    constexpr int kBlockHeaderSize = 12;           // "CFIL", version, content length
    constexpr std::uint32_t kBlockVersion = 257;
    extern const char kBlockMagic[4];              // "CFIL"

    // Codes a piece of at most kBlockSize bytes into destination, which must hold length bytes. Returns less than
    // length when the piece was coded; exactly length when coding did not pay (destination then holds a copy).
    int BlockEncode(void* destination, const void* source, int length);

    // Decodes length coded bytes into destination, writing at most capacity bytes. Returns the decoded length, or
    // -1 when the coded bytes are damaged (a table or data running past the input, output past capacity, or pair
    // codes nesting deeper than the decoder's stack).
    int BlockDecode(void* destination, const void* source, int length, int capacity = kBlockSize);

    // The 16-bit block word for a piece of pieceLength bytes that BlockEncode turned into encodedLength.
    inline std::uint16_t BlockWord(int pieceLength, int encodedLength)
    {
        return encodedLength == pieceLength ? std::uint16_t(pieceLength | kBlockStored) : std::uint16_t(encodedLength);
    }

    // One whole block as a compressed file holds it: the little-endian block word, then the coded or stored
    // piece. destination holds length + 2 bytes; returns the bytes written.
    int BlockEncodeWithWord(void* destination, const void* source, int length);
}
