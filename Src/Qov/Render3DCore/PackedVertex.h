/*
 * Fixes the byte layout of interleaved vertices and derives compile-time facts about each record
 * from a single row list. The structs come first, each with its size pinned;
 * QOV_PACKED_VERTEX_FORMATS then describes them row by row. Expanding the list with
 * QOV_PACKED_VERTEX_TRAITS specialises PackedVertexTraits, builds an offset table through
 * MakePackedOffsets and checks row against struct through PackedComponentsAreTight.
 * GetPackedVertexFormats serves the same rows at run time. A change to a record's size must reach
 * its struct, its size assertion and its row together, or the build stops.
 */
#pragma once
// Packed vertex records: one interleaved record per vertex format, named by the letters of its components in
// memory order (P position, N normal, C packed colour 0xAABBGGRR, W1-W4 float weights, Wb4 byte weights, I bone
// indices, T texture coordinates, A tangent, A12/A2/A4 attributes). Fields follow the letters with no gap, except
// PTA12, whose attribute comes before its texture coordinates. Each record is tied to the predefined vertex layout
// of the same name (PA2A4T to the custom layout 95), so the display sets its arrays from the layout id alone:
// the sizes below are binding for both sides.
#include <cstddef>
#include <cstdint>

namespace Qov
{
    // The records here are built only from four-byte values, so the compiler has no reason to
    // insert padding and a size is four times the number of values: 3 * 4 = 12. A member with
    // eight-byte alignment could break this.
    struct PackedVertexP
    {
        float position[3];
    };
    // Pins the stride at compile time, so a field added or widened by mistake stops the build
    // instead of shifting the vertices that follow.
    static_assert(sizeof(PackedVertexP) == 12, "PackedVertexP record layout");
    // The normal starts at 12, right after the position, giving 12 + 12 = 24.
    struct PackedVertexPN
    {
        float position[3];
        float normal[3];
    };
    static_assert(sizeof(PackedVertexPN) == 24, "PackedVertexPN record layout");
    // The colour is one packed word, not four floats, so the record takes 12 + 4 = 16 bytes.
    struct PackedVertexPC
    {
        float position[3];
        // On a little-endian machine a value 0xAABBGGRR lies in memory as the bytes R, G, B, A.
        uint32_t colour;
    };
    static_assert(sizeof(PackedVertexPC) == 16, "PackedVertexPC record layout");
    // Texture coordinates start at 12 here, but at 16 in PCT and 24 in PNT, so generic code must
    // take the offset from the record's own traits.
    struct PackedVertexPT
    {
        float position[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPT) == 20, "PackedVertexPT record layout");
    // The byte weights share one word, as large as PW1IN's single float. Both records are
    // therefore 32 bytes with equal offsets, and only the component kind, 9 here against 5 there,
    // tells them apart.
    struct PackedVertexPWb4IN
    {
        float position[3];
        uint32_t weightBytes;
        uint32_t bones;
        float normal[3];
    };
    static_assert(sizeof(PackedVertexPWb4IN) == 32, "PackedVertexPWb4IN record layout");
    // The colour takes the normal's place at offset 20, which saves 8 bytes: 24 instead of 32.
    struct PackedVertexPWb4IC
    {
        float position[3];
        uint32_t weightBytes;
        uint32_t bones;
        uint32_t colour;
    };
    static_assert(sizeof(PackedVertexPWb4IC) == 24, "PackedVertexPWb4IC record layout");
    // A single weight is still an array, so it is indexed in the same way as in the records with
    // two to four weights.
    struct PackedVertexPW1IN
    {
        float position[3];
        float weights[1];
        uint32_t bones;
        float normal[3];
    };
    static_assert(sizeof(PackedVertexPW1IN) == 32, "PackedVertexPW1IN record layout");
    // Each further float weight moves the later fields by 4: the bones go from 16 to 20 and the
    // normal from 20 to 24.
    struct PackedVertexPW2IN
    {
        float position[3];
        float weights[2];
        uint32_t bones;
        float normal[3];
    };
    static_assert(sizeof(PackedVertexPW2IN) == 36, "PackedVertexPW2IN record layout");
    // Three weights take as many bytes as a normal, which puts the bones at 12 + 12 = 24 and the
    // normal at 28.
    struct PackedVertexPW3IN
    {
        float position[3];
        float weights[3];
        uint32_t bones;
        float normal[3];
    };
    static_assert(sizeof(PackedVertexPW3IN) == 40, "PackedVertexPW3IN record layout");
    // Four float weights cost 12 bytes more per vertex than the packed byte weights of PWb4IN: 44
    // against 32.
    struct PackedVertexPW4IN
    {
        float position[3];
        float weights[4];
        uint32_t bones;
        float normal[3];
    };
    static_assert(sizeof(PackedVertexPW4IN) == 44, "PackedVertexPW4IN record layout");
    // Shares size and offsets with PWb4IC, yet the word at 12 is a float here and packed bytes
    // there, so the two cannot be swapped.
    struct PackedVertexPW1IC
    {
        float position[3];
        float weights[1];
        uint32_t bones;
        uint32_t colour;
    };
    static_assert(sizeof(PackedVertexPW1IC) == 24, "PackedVertexPW1IC record layout");
    // 12 + 8 + 4 + 4 = 28, with the bones at 20 and the colour at 24.
    struct PackedVertexPW2IC
    {
        float position[3];
        float weights[2];
        uint32_t bones;
        uint32_t colour;
    };
    static_assert(sizeof(PackedVertexPW2IC) == 28, "PackedVertexPW2IC record layout");
    struct PackedVertexPW3IC
    {
        float position[3];
        float weights[3];
        uint32_t bones;
        uint32_t colour;
    };
    static_assert(sizeof(PackedVertexPW3IC) == 32, "PackedVertexPW3IC record layout");
    // The stride does not identify a record: this one, PW2IN and PCNT are all 36 bytes long. Use
    // the layout id to tell them apart.
    struct PackedVertexPW4IC
    {
        float position[3];
        float weights[4];
        uint32_t bones;
        uint32_t colour;
    };
    static_assert(sizeof(PackedVertexPW4IC) == 36, "PackedVertexPW4IC record layout");
    // The fields start at 0, 12 and 24, and the last ends at 24 + 8 = 32, the record size.
    struct PackedVertexPNT
    {
        float position[3];
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPNT) == 32, "PackedVertexPNT record layout");
    struct PackedVertexPCT
    {
        float position[3];
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPCT) == 24, "PackedVertexPCT record layout");
    // The only record here with both a colour and a normal. The colour comes first, so the normal
    // starts at 16 and not at 12 as in PNT.
    struct PackedVertexPCNT
    {
        float position[3];
        uint32_t colour;
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPCNT) == 36, "PackedVertexPCNT record layout");
    // Begins with the same 32 bytes as PWb4IN and adds the texture coordinates at 32. The same
    // pattern holds for the other skinned records with one texture set.
    struct PackedVertexPWb4INT
    {
        float position[3];
        uint32_t weightBytes;
        uint32_t bones;
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPWb4INT) == 40, "PackedVertexPWb4INT record layout");
    // PWb4IC's 24 bytes plus 8 for the texture coordinates make 32.
    struct PackedVertexPWb4ICT
    {
        float position[3];
        uint32_t weightBytes;
        uint32_t bones;
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPWb4ICT) == 32, "PackedVertexPWb4ICT record layout");
    struct PackedVertexPW1INT
    {
        float position[3];
        float weights[1];
        uint32_t bones;
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW1INT) == 40, "PackedVertexPW1INT record layout");
    // The second weight moves the texture coordinates from 32, where PW1INT has them, to 36.
    struct PackedVertexPW2INT
    {
        float position[3];
        float weights[2];
        uint32_t bones;
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW2INT) == 44, "PackedVertexPW2INT record layout");
    struct PackedVertexPW3INT
    {
        float position[3];
        float weights[3];
        uint32_t bones;
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW3INT) == 48, "PackedVertexPW3INT record layout");
    // 12 + 16 + 4 + 12 + 8 = 52, with the texture coordinates at 44.
    struct PackedVertexPW4INT
    {
        float position[3];
        float weights[4];
        uint32_t bones;
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW4INT) == 52, "PackedVertexPW4INT record layout");
    struct PackedVertexPW1ICT
    {
        float position[3];
        float weights[1];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW1ICT) == 32, "PackedVertexPW1ICT record layout");
    // The bones are at 20, the colour at 24 and the texture coordinates at 28, ending at 36.
    struct PackedVertexPW2ICT
    {
        float position[3];
        float weights[2];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW2ICT) == 36, "PackedVertexPW2ICT record layout");
    struct PackedVertexPW3ICT
    {
        float position[3];
        float weights[3];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW3ICT) == 40, "PackedVertexPW3ICT record layout");
    // PW4IC's 36 bytes plus 8 make 44, with the texture coordinates at 36.
    struct PackedVertexPW4ICT
    {
        float position[3];
        float weights[4];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPW4ICT) == 44, "PackedVertexPW4ICT record layout");
    // The second texture set has its own kind, 16 beside 15, because an offset table keeps just
    // one offset per kind.
    struct PackedVertexPNTT
    {
        float position[3];
        float normal[3];
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPNTT) == 40, "PackedVertexPNTT record layout");
    // The two texture sets start at 16 and 24, so the record ends at 32.
    struct PackedVertexPCTT
    {
        float position[3];
        uint32_t colour;
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPCTT) == 32, "PackedVertexPCTT record layout");
    // The attribute is at 12 and the texture coordinates are at 20. Both take 8 bytes, so swapping
    // them would pass the size assertion and the tightness check alike; the order here must be
    // kept by hand.
    struct PackedVertexPTA12
    {
        float position[3];
        float attribute[2];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPTA12) == 28, "PackedVertexPTA12 record layout");
    // The tangent holds three floats and no fourth value, so it runs from 32 to 44.
    struct PackedVertexPNTA
    {
        float position[3];
        float normal[3];
        float uv[2];
        float tangent[3];
    };
    static_assert(sizeof(PackedVertexPNTA) == 44, "PackedVertexPNTA record layout");
    // The second texture set moves the tangent from 32, its place in PNTA, to 40.
    struct PackedVertexPNTTA
    {
        float position[3];
        float normal[3];
        float uv[2];
        float uv1[2];
        float tangent[3];
    };
    static_assert(sizeof(PackedVertexPNTTA) == 52, "PackedVertexPNTTA record layout");
    // The index word at 44 is listed as kind 29, not as kind 10 like the bones elsewhere, so a
    // lookup of kind 10 gives -1 for this record.
    struct PackedVertexPNTAI
    {
        float position[3];
        float normal[3];
        float uv[2];
        float tangent[3];
        uint32_t indexBytes;
    };
    static_assert(sizeof(PackedVertexPNTAI) == 48, "PackedVertexPNTAI record layout");
    // The weight sits right after the position, but the index word comes last, at 48, unlike the
    // PW1 records, which keep the bones next to the weight.
    struct PackedVertexPWNTAI
    {
        float position[3];
        float weights[1];
        float normal[3];
        float uv[2];
        float tangent[3];
        uint32_t indexBytes;
    };
    static_assert(sizeof(PackedVertexPWNTAI) == 52, "PackedVertexPWNTAI record layout");
    // Adds the second texture set at 40 to the 40 bytes of PWb4INT.
    struct PackedVertexPWb4INTT
    {
        float position[3];
        uint32_t weightBytes;
        uint32_t bones;
        float normal[3];
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPWb4INTT) == 48, "PackedVertexPWb4INTT record layout");
    struct PackedVertexPWb4ICTT
    {
        float position[3];
        uint32_t weightBytes;
        uint32_t bones;
        uint32_t colour;
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPWb4ICTT) == 40, "PackedVertexPWb4ICTT record layout");
    struct PackedVertexPW1INTT
    {
        float position[3];
        float weights[1];
        uint32_t bones;
        float normal[3];
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW1INTT) == 48, "PackedVertexPW1INTT record layout");
    // The texture sets start at 36 and 44, and 44 + 8 = 52.
    struct PackedVertexPW2INTT
    {
        float position[3];
        float weights[2];
        uint32_t bones;
        float normal[3];
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW2INTT) == 52, "PackedVertexPW2INTT record layout");
    struct PackedVertexPW3INTT
    {
        float position[3];
        float weights[3];
        uint32_t bones;
        float normal[3];
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW3INTT) == 56, "PackedVertexPW3INTT record layout");
    // The largest record here: 12 + 16 + 4 + 12 + 8 + 8 = 60 bytes.
    struct PackedVertexPW4INTT
    {
        float position[3];
        float weights[4];
        uint32_t bones;
        float normal[3];
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW4INTT) == 60, "PackedVertexPW4INTT record layout");
    struct PackedVertexPW1ICTT
    {
        float position[3];
        float weights[1];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW1ICTT) == 40, "PackedVertexPW1ICTT record layout");
    // The texture sets start at 28 and 36, and 36 + 8 = 44.
    struct PackedVertexPW2ICTT
    {
        float position[3];
        float weights[2];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW2ICTT) == 44, "PackedVertexPW2ICTT record layout");
    struct PackedVertexPW3ICTT
    {
        float position[3];
        float weights[3];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW3ICTT) == 48, "PackedVertexPW3ICTT record layout");
    // 12 + 16 + 4 + 4 + 8 + 8 = 52, 8 bytes less than PW4INTT because a colour word stands in for
    // the normal.
    struct PackedVertexPW4ICTT
    {
        float position[3];
        float weights[4];
        uint32_t bones;
        uint32_t colour;
        float uv[2];
        float uv1[2];
    };
    static_assert(sizeof(PackedVertexPW4ICTT) == 52, "PackedVertexPW4ICTT record layout");
    // The two attributes have separate kinds, 24 for two floats at 12 and 25 for four floats at
    // 20. The texture coordinates follow at 36.
    struct PackedVertexPA2A4T
    {
        float position[3];
        float attribute2[2];
        float attribute4[4];
        float uv[2];
    };
    static_assert(sizeof(PackedVertexPA2A4T) == 44, "PackedVertexPA2A4T record layout");

    // {component kind, byte offset} of one field.
    struct PackedComponent
    {
        // Also serves as the index into PackedOffsetTable, so it must stay within 0 to 38.
        int32_t kind;
        int32_t offset;
    };

    // The offsets of a record by component kind 0 to 38, -1 where it has none.
    struct PackedOffsetTable
    {
        // Raise this before using a kind of 39 or more; MakePackedOffsets does not check the index
        // itself.
        static constexpr int32_t kKinds = 39;
        int32_t offset[kKinds];

        // An absent kind and one out of range both give -1. Test for that and not for 0, which is
        // the valid offset of the position: for PNT, Find(1) is 0, Find(4) is 12 and Find(2) is
        // -1.
        constexpr int32_t Find(int32_t kind) const { return kind >= 0 && kind < kKinds ? offset[kind] : -1; }
    };

    // Bytes of one field of a component kind as the packed records store it.
    constexpr int32_t PackedComponentBytes(int32_t kind)
    {
        switch (kind)
        {
        // Three floats: position, normal, three weights and tangent.
        case 1: case 4: case 7: case 26: return 12;
        // One word: colour, single weight, byte weights, bones and index bytes.
        case 2: case 5: case 9: case 10: case 29: return 4;
        // Two floats: two weights, either texture set and the two-float attribute.
        case 6: case 15: case 16: case 24: return 8;
        // Four floats: four weights and the four-float attribute.
        case 8: case 25: return 16;
        // Zero marks a kind without a known size. PackedComponentsAreTight rejects it, so a new
        // kind needs its case here before a row can use it.
        default: return 0;
        }
    }

    template <std::size_t N>
    constexpr PackedOffsetTable MakePackedOffsets(const PackedComponent (&components)[N])
    {
        // The braces initialise the table, and the loop then overwrites the zeros, since 0 would
        // read as a real offset.
        PackedOffsetTable table{};
        for (int32_t& o : table.offset)
            o = -1;
        // If a kind were listed twice, the later offset would replace the earlier one.
        for (const PackedComponent& c : components)
            table.offset[c.kind] = c.offset;
        return table;
    }

    // True when the fields lie back to back from offset 0 and fill the record exactly.
    template <std::size_t N>
    constexpr bool PackedComponentsAreTight(const PackedComponent (&components)[N], std::size_t recordSize)
    {
        // Holds where the next field must begin. For PC it goes 0, 12, 16, and 16 matches the
        // record size.
        int32_t next = 0;
        for (const PackedComponent& c : components)
        {
            // Components must be listed in memory order, since a gap, an overlap or a wrong order
            // makes the offset differ from the running sum.
            if (c.offset != next || PackedComponentBytes(c.kind) == 0)
                return false;
            next += PackedComponentBytes(c.kind);
        }
        // Catches a missing last field or padding at the end. Only offsets and sizes are compared,
        // so it cannot tell which member of the struct lies at an offset.
        return std::size_t(next) == recordSize;
    }

    // What the chunk templates know of a record.
    template <class Record>
    struct PackedVertexTraits;

    // One line per record: X(letters, layout id, normal-array variant, ({kind, offset}, ...)).
#define QOV_PACKED_VERTEX_FORMATS(X) \
    X(P, 0, false, ({1, 0})) \
    X(PN, 2, false, ({1, 0}, {4, 12})) \
    X(PC, 3, true, ({1, 0}, {2, 12})) \
    X(PT, 4, true, ({1, 0}, {15, 12})) \
    X(PWb4IN, 7, false, ({1, 0}, {9, 12}, {10, 16}, {4, 20})) \
    X(PWb4IC, 8, true, ({1, 0}, {9, 12}, {10, 16}, {2, 20})) \
    X(PW1IN, 9, false, ({1, 0}, {5, 12}, {10, 16}, {4, 20})) \
    X(PW2IN, 10, false, ({1, 0}, {6, 12}, {10, 20}, {4, 24})) \
    X(PW3IN, 11, false, ({1, 0}, {7, 12}, {10, 24}, {4, 28})) \
    X(PW4IN, 12, false, ({1, 0}, {8, 12}, {10, 28}, {4, 32})) \
    X(PW1IC, 13, true, ({1, 0}, {5, 12}, {10, 16}, {2, 20})) \
    X(PW2IC, 14, true, ({1, 0}, {6, 12}, {10, 20}, {2, 24})) \
    X(PW3IC, 15, true, ({1, 0}, {7, 12}, {10, 24}, {2, 28})) \
    X(PW4IC, 16, true, ({1, 0}, {8, 12}, {10, 28}, {2, 32})) \
    X(PNT, 17, false, ({1, 0}, {4, 12}, {15, 24})) \
    X(PCT, 18, true, ({1, 0}, {2, 12}, {15, 16})) \
    X(PCNT, 19, false, ({1, 0}, {2, 12}, {4, 16}, {15, 28})) \
    X(PWb4INT, 21, false, ({1, 0}, {9, 12}, {10, 16}, {4, 20}, {15, 32})) \
    X(PWb4ICT, 22, true, ({1, 0}, {9, 12}, {10, 16}, {2, 20}, {15, 24})) \
    X(PW1INT, 23, false, ({1, 0}, {5, 12}, {10, 16}, {4, 20}, {15, 32})) \
    X(PW2INT, 24, false, ({1, 0}, {6, 12}, {10, 20}, {4, 24}, {15, 36})) \
    X(PW3INT, 25, false, ({1, 0}, {7, 12}, {10, 24}, {4, 28}, {15, 40})) \
    X(PW4INT, 26, false, ({1, 0}, {8, 12}, {10, 28}, {4, 32}, {15, 44})) \
    X(PW1ICT, 27, true, ({1, 0}, {5, 12}, {10, 16}, {2, 20}, {15, 24})) \
    X(PW2ICT, 28, true, ({1, 0}, {6, 12}, {10, 20}, {2, 24}, {15, 28})) \
    X(PW3ICT, 29, true, ({1, 0}, {7, 12}, {10, 24}, {2, 28}, {15, 32})) \
    X(PW4ICT, 30, true, ({1, 0}, {8, 12}, {10, 28}, {2, 32}, {15, 36})) \
    X(PNTT, 32, false, ({1, 0}, {4, 12}, {15, 24}, {16, 32})) \
    X(PCTT, 33, true, ({1, 0}, {2, 12}, {15, 16}, {16, 24})) \
    X(PTA12, 36, false, ({1, 0}, {24, 12}, {15, 20})) \
    X(PNTA, 37, false, ({1, 0}, {4, 12}, {15, 24}, {26, 32})) \
    X(PNTTA, 38, false, ({1, 0}, {4, 12}, {15, 24}, {16, 32}, {26, 40})) \
    X(PNTAI, 41, false, ({1, 0}, {4, 12}, {15, 24}, {26, 32}, {29, 44})) \
    X(PWNTAI, 42, false, ({1, 0}, {5, 12}, {4, 16}, {15, 28}, {26, 36}, {29, 48})) \
    X(PWb4INTT, 43, false, ({1, 0}, {9, 12}, {10, 16}, {4, 20}, {15, 32}, {16, 40})) \
    X(PWb4ICTT, 44, true, ({1, 0}, {9, 12}, {10, 16}, {2, 20}, {15, 24}, {16, 32})) \
    X(PW1INTT, 45, false, ({1, 0}, {5, 12}, {10, 16}, {4, 20}, {15, 32}, {16, 40})) \
    X(PW2INTT, 46, false, ({1, 0}, {6, 12}, {10, 20}, {4, 24}, {15, 36}, {16, 44})) \
    X(PW3INTT, 47, false, ({1, 0}, {7, 12}, {10, 24}, {4, 28}, {15, 40}, {16, 48})) \
    X(PW4INTT, 48, false, ({1, 0}, {8, 12}, {10, 28}, {4, 32}, {15, 44}, {16, 52})) \
    X(PW1ICTT, 49, true, ({1, 0}, {5, 12}, {10, 16}, {2, 20}, {15, 24}, {16, 32})) \
    X(PW2ICTT, 50, true, ({1, 0}, {6, 12}, {10, 20}, {2, 24}, {15, 28}, {16, 36})) \
    X(PW3ICTT, 51, true, ({1, 0}, {7, 12}, {10, 24}, {2, 28}, {15, 32}, {16, 40})) \
    X(PW4ICTT, 52, true, ({1, 0}, {8, 12}, {10, 28}, {2, 32}, {15, 36}, {16, 44})) \
    X(PA2A4T, 95, false, ({1, 0}, {24, 12}, {25, 20}, {15, 36}))

// Strips the parentheses around a row's component list. They are needed because the preprocessor
// does not treat braces as grouping, and the commas inside would otherwise split the list into
// several macro arguments.
#define QOV_PACKED_VERTEX_ARGS(...) __VA_ARGS__
// For the PNT row this defines the traits of PackedVertexPNT with the name "PNT", layout 17 and an
// offset table built from its three components.
#define QOV_PACKED_VERTEX_TRAITS(Letters, Layout, NormalVariant, Components)                                         \
    template <>                                                                                                      \
    struct PackedVertexTraits<PackedVertex##Letters>                                                                 \
    {                                                                                                                \
        static constexpr const char* kName = #Letters;                                                               \
        static constexpr int32_t kLayout = Layout;                                                                   \
        static constexpr bool kNormalVariant = NormalVariant;                                                        \
        static constexpr PackedComponent kComponents[] = {QOV_PACKED_VERTEX_ARGS Components};                        \
        static constexpr PackedOffsetTable kOffsets = MakePackedOffsets(kComponents);                                \
    };                                                                                                               \
    static_assert(PackedComponentsAreTight(PackedVertexTraits<PackedVertex##Letters>::kComponents,                   \
                                           sizeof(PackedVertex##Letters)),                                           \
                  "PackedVertex" #Letters " fields and record disagree");
    // Has to come after the records and both constexpr helpers, which the expansion uses. The
    // general PackedVertexTraits has no body, so a record without a row fails to compile as soon
    // as its traits are used.
    QOV_PACKED_VERTEX_FORMATS(QOV_PACKED_VERTEX_TRAITS)
#undef QOV_PACKED_VERTEX_TRAITS

    // A record as a table row, for code that lists or checks every format.
    struct PackedVertexFormat
    {
        const char* name;       // the letters, which are also the layout's name
        // Equals the sum of the component sizes, as the tightness check has proved for each row.
        uint32_t stride;
        // The ids have gaps, for instance from 4 to 7, so an id must not be used as an index into
        // the table.
        int32_t layout;
        bool normalVariant;     // a GeometryChunkNmlTemplate exists for it
        // Points at the static array in the record's traits, in memory order; the row does not own
        // it.
        const PackedComponent* components;
        uint32_t componentCount;
    };

    // Every record in layout order; count written.
    const PackedVertexFormat* GetPackedVertexFormats(uint32_t& count);
}
