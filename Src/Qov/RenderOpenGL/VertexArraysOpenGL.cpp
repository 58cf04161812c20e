// The vertex arrays of every layout: the client-array switch, the array pointers of the predefined layouts
// (one table row per layout), the split layouts' streams and the custom layout's components, and the client-array
// mask the display stores in each vertex type.
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"
#include "Qov/RenderSystem/VertexType.h"

namespace Qov
{
    namespace
    {
        // Tags that pick the GL pointer call for a table entry in SetVertexArrays. The enum is
        // unscoped with uint8_t storage, so a tag goes straight into LayoutArray::kind. The switch
        // there names the first five and sends any other value to the generic attribute call, so a
        // new tag needs its own case.
        enum LayoutArrayKind : uint8_t
        {
            // Being zero, this is also the kind of the zero-filled entries behind a row's count,
            // so the loop over a row must stop at the count.
            kArrPosition,
            kArrNormal,
            kArrColour,
            kArrSecondary,
            // Takes mask bit 8 + index, so unit 1 is bit 9 (0x200).
            kArrTexture,
            // Takes mask bit 16 + index, so attribute 6 is bit 22 (0x400000).
            kArrAttribute
        };

        // One array of a predefined layout: for texture coordinates the unit, for generic attributes the
        // attribute number; normalised attributes are four unsigned bytes, the others floats.
        struct LayoutArray
        {
            uint8_t kind;
            // It is 0 and goes unread for position, normal, colour and secondary colour, which
            // exist once per vertex.
            uint8_t index;
            // Component count, read for positions (3 or 4) and generic attributes. The other kinds
            // pass a fixed count to GL, so changing this field for a texture entry alone has no
            // effect.
            uint8_t size;
            // Picks the component type as well as the scaling: 1 means unsigned bytes that GL maps
            // from 0..255 to 0..1, 0 means floats passed through as they are.
            uint8_t normalised;
            // Bytes from the start of the vertex, added to the base pointer in SetVertexArrays.
            uint16_t offset;
        };

        // One row per predefined layout: the arrays to switch on and where each one lies inside
        // the vertex. SetupVertexType stores the mask in the vertex type, and SetVertexArrays
        // walks the entries.
        struct LayoutArrays
        {
            // Bits 0 to 3 are position, normal, colour and secondary colour, bits 8 and up the
            // texture units, bits 16 and up the generic attributes. For example 0x420003 is bits
            // 0, 1, 17 and 22: position, normal, attribute 1 and attribute 6.
            uint32_t mask;
            // Covers the whole vertex, so it equals the end of the last array. In row 17 the
            // texture coordinates start at 24 and take two floats, which gives 24 + 8 = 32.
            uint16_t vertexSize;   // the stride of every array; 0 for the split layouts
            // How many entries of arrays are filled in; it is 0 for the split layouts, whose
            // pointers come from the type's streams instead.
            uint8_t count;
            // The capacity is set by the largest row, 76, which fills all 15 entries with
            // attributes 0 to 6 and 8 to 15.
            LayoutArray arrays[15];
        };

        // Indexed directly by layout number, so rows must keep their order. A surplus row fails to
        // compile, but a missing one at the end would silently become a zero row with no arrays.
        // The mask is written by hand and must be the union of the bits of the row's entries: a
        // bit without an entry enables an array whose pointer is left from an earlier draw, and an
        // entry without a bit is ignored by GL. Entries may share an offset, as in row 55, where
        // units 1 and 2 both read the pair at 24.
        constexpr LayoutArrays kLayoutArrays[VertexType::kPredefinedCount] = {
            // 0 "P"
            {0x1u, 12, 1, {{kArrPosition, 0, 3, 0, 0}}},
            // 1 "P4"
            {0x1u, 16, 1, {{kArrPosition, 0, 4, 0, 0}}},
            // 2 "PN"
            {0x3u, 24, 2, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 12}}},
            // 3 "PC"
            {0x5u, 16, 2, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}}},
            // 4 "PT"
            {0x101u, 20, 2, {{kArrPosition, 0, 3, 0, 0}, {kArrTexture, 0, 2, 0, 12}}},
            // 5 "PWN"
            {0x20003u, 28, 3, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrAttribute, 1, 1, 0, 12}}},
            // 6 "PWC"
            {0x20005u, 20, 3, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 16}, {kArrAttribute, 1, 1, 0, 12}}},
            // 7 "PWb4IN"
            {0x420003u, 32, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 20}, {kArrAttribute, 1, 4, 1, 12},
                {kArrAttribute, 6, 4, 1, 16}}},
            // 8 "PWb4IC"
            {0x420005u, 24, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 20}, {kArrAttribute, 1, 4, 1, 12},
                {kArrAttribute, 6, 4, 1, 16}}},
            // 9 "PW1IN"
            {0x420003u, 32, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 20}, {kArrAttribute, 1, 1, 0, 12},
                {kArrAttribute, 6, 4, 1, 16}}},
            // 10 "PW2IN"
            {0x420003u, 36, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 24}, {kArrAttribute, 1, 2, 0, 12},
                {kArrAttribute, 6, 4, 1, 20}}},
            // 11 "PW3IN"
            {0x420003u, 40, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 28}, {kArrAttribute, 1, 3, 0, 12},
                {kArrAttribute, 6, 4, 1, 24}}},
            // 12 "PW4IN"
            {0x420003u, 44, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 32}, {kArrAttribute, 1, 4, 0, 12},
                {kArrAttribute, 6, 4, 1, 28}}},
            // 13 "PW1IC"
            {0x420005u, 24, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 20}, {kArrAttribute, 1, 1, 0, 12},
                {kArrAttribute, 6, 4, 1, 16}}},
            // 14 "PW2IC"
            {0x420005u, 28, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 24}, {kArrAttribute, 1, 2, 0, 12},
                {kArrAttribute, 6, 4, 1, 20}}},
            // 15 "PW3IC"
            {0x420005u, 32, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 28}, {kArrAttribute, 1, 3, 0, 12},
                {kArrAttribute, 6, 4, 1, 24}}},
            // 16 "PW4IC"
            {0x420005u, 36, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 32}, {kArrAttribute, 1, 4, 0, 12},
                {kArrAttribute, 6, 4, 1, 28}}},
            // 17 "PNT"
            {0x103u, 32, 3, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 12}, {kArrTexture, 0, 2, 0, 24}}},
            // 18 "PCT"
            {0x105u, 24, 3, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrTexture, 0, 2, 0, 16}}},
            // 19 "PCNT"
            {0x107u, 36, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrColour, 0, 4, 0, 12},
                {kArrTexture, 0, 2, 0, 28}}},
            // 20 "PWNT"
            {0x20103u, 36, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrTexture, 0, 2, 0, 28},
                {kArrAttribute, 1, 1, 0, 12}}},
            // 21 "PWb4INT"
            {0x420103u, 40, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 20}, {kArrTexture, 0, 2, 0, 32},
                {kArrAttribute, 1, 4, 1, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 22 "PWb4ICT"
            {0x420105u, 32, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 20}, {kArrTexture, 0, 2, 0, 24},
                {kArrAttribute, 1, 4, 1, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 23 "PW1INT"
            {0x420103u, 40, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 20}, {kArrTexture, 0, 2, 0, 32},
                {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 24 "PW2INT"
            {0x420103u, 44, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 24}, {kArrTexture, 0, 2, 0, 36},
                {kArrAttribute, 1, 2, 0, 12}, {kArrAttribute, 6, 4, 1, 20}}},
            // 25 "PW3INT"
            {0x420103u, 48, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 28}, {kArrTexture, 0, 2, 0, 40},
                {kArrAttribute, 1, 3, 0, 12}, {kArrAttribute, 6, 4, 1, 24}}},
            // 26 "PW4INT"
            {0x420103u, 52, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 32}, {kArrTexture, 0, 2, 0, 44},
                {kArrAttribute, 1, 4, 0, 12}, {kArrAttribute, 6, 4, 1, 28}}},
            // 27 "PW1ICT"
            {0x420105u, 32, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 20}, {kArrTexture, 0, 2, 0, 24},
                {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 28 "PW2ICT"
            {0x420105u, 36, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 24}, {kArrTexture, 0, 2, 0, 28},
                {kArrAttribute, 1, 2, 0, 12}, {kArrAttribute, 6, 4, 1, 20}}},
            // 29 "PW3ICT"
            {0x420105u, 40, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 28}, {kArrTexture, 0, 2, 0, 32},
                {kArrAttribute, 1, 3, 0, 12}, {kArrAttribute, 6, 4, 1, 24}}},
            // 30 "PW4ICT"
            {0x420105u, 44, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 32}, {kArrTexture, 0, 2, 0, 36},
                {kArrAttribute, 1, 4, 0, 12}, {kArrAttribute, 6, 4, 1, 28}}},
            // 31 "PWCT"
            {0x20105u, 28, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 16}, {kArrTexture, 0, 2, 0, 20},
                {kArrAttribute, 1, 1, 0, 12}}},
            // 32 "PNTT"
            {0x303u, 40, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 12}, {kArrTexture, 0, 2, 0, 24},
                {kArrTexture, 1, 2, 0, 32}}},
            // 33 "PCTT"
            {0x305u, 32, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrTexture, 0, 2, 0, 16},
                {kArrTexture, 1, 2, 0, 24}}},
            // 34 "PWNTT"
            {0x20303u, 44, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrTexture, 0, 2, 0, 28},
                {kArrTexture, 1, 2, 0, 36}, {kArrAttribute, 1, 1, 0, 12}}},
            // 35 "PWCTT"
            {0x20305u, 36, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 16}, {kArrTexture, 0, 2, 0, 20},
                {kArrTexture, 1, 2, 0, 28}, {kArrAttribute, 1, 1, 0, 12}}},
            // 36 "PTA12"
            {0x20101u, 28, 3, {{kArrPosition, 0, 3, 0, 0}, {kArrTexture, 0, 2, 0, 20}, {kArrAttribute, 1, 2, 0, 12}}},
            // 37 "PNTA"
            {0x80103u, 44, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 12}, {kArrTexture, 0, 2, 0, 24},
                {kArrAttribute, 3, 3, 0, 32}}},
            // 38 "PNTTA"
            {0x80303u, 52, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 12}, {kArrTexture, 0, 2, 0, 24},
                {kArrTexture, 1, 2, 0, 32}, {kArrAttribute, 3, 3, 0, 40}}},
            // 39 "PWNTA"
            {0xa0103u, 48, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrTexture, 0, 2, 0, 28},
                {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 3, 3, 0, 36}}},
            // 40 "PWNTTA"
            {0xa0303u, 56, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrTexture, 0, 2, 0, 28},
                {kArrTexture, 1, 2, 0, 36}, {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 3, 3, 0, 44}}},
            // 41 "PNTAI"
            {0x480103u, 48, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 12}, {kArrTexture, 0, 2, 0, 24},
                {kArrAttribute, 3, 3, 0, 32}, {kArrAttribute, 6, 4, 1, 44}}},
            // 42 "PWNTAI"
            {0x4a0103u, 52, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 16}, {kArrTexture, 0, 2, 0, 28},
                {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 3, 3, 0, 36}, {kArrAttribute, 6, 4, 1, 48}}},
            // 43 "PWb4INTT"
            {0x420303u, 48, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 20}, {kArrTexture, 0, 2, 0, 32},
                {kArrTexture, 1, 2, 0, 40}, {kArrAttribute, 1, 4, 1, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 44 "PWb4ICTT"
            {0x420305u, 40, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 20}, {kArrTexture, 0, 2, 0, 24},
                {kArrTexture, 1, 2, 0, 32}, {kArrAttribute, 1, 4, 1, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 45 "PW1INTT"
            {0x420303u, 48, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 20}, {kArrTexture, 0, 2, 0, 32},
                {kArrTexture, 1, 2, 0, 40}, {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 46 "PW2INTT"
            {0x420303u, 52, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 24}, {kArrTexture, 0, 2, 0, 36},
                {kArrTexture, 1, 2, 0, 44}, {kArrAttribute, 1, 2, 0, 12}, {kArrAttribute, 6, 4, 1, 20}}},
            // 47 "PW3INTT"
            {0x420303u, 56, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 28}, {kArrTexture, 0, 2, 0, 40},
                {kArrTexture, 1, 2, 0, 48}, {kArrAttribute, 1, 3, 0, 12}, {kArrAttribute, 6, 4, 1, 24}}},
            // 48 "PW4INTT"
            {0x420303u, 60, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrNormal, 0, 3, 0, 32}, {kArrTexture, 0, 2, 0, 44},
                {kArrTexture, 1, 2, 0, 52}, {kArrAttribute, 1, 4, 0, 12}, {kArrAttribute, 6, 4, 1, 28}}},
            // 49 "PW1ICTT"
            {0x420305u, 40, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 20}, {kArrTexture, 0, 2, 0, 24},
                {kArrTexture, 1, 2, 0, 32}, {kArrAttribute, 1, 1, 0, 12}, {kArrAttribute, 6, 4, 1, 16}}},
            // 50 "PW2ICTT"
            {0x420305u, 44, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 24}, {kArrTexture, 0, 2, 0, 28},
                {kArrTexture, 1, 2, 0, 36}, {kArrAttribute, 1, 2, 0, 12}, {kArrAttribute, 6, 4, 1, 20}}},
            // 51 "PW3ICTT"
            {0x420305u, 48, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 28}, {kArrTexture, 0, 2, 0, 32},
                {kArrTexture, 1, 2, 0, 40}, {kArrAttribute, 1, 3, 0, 12}, {kArrAttribute, 6, 4, 1, 24}}},
            // 52 "PW4ICTT"
            {0x420305u, 52, 6, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 32}, {kArrTexture, 0, 2, 0, 36},
                {kArrTexture, 1, 2, 0, 44}, {kArrAttribute, 1, 4, 0, 12}, {kArrAttribute, 6, 4, 1, 28}}},
            // 53 "PFX_OLVT"
            {0x70100u, 40, 4, {{kArrTexture, 0, 2, 0, 32}, {kArrAttribute, 0, 2, 0, 0}, {kArrAttribute, 1, 3, 0, 8},
                {kArrAttribute, 2, 3, 0, 20}}},
            // 54 "VT_TB2t2"
            {0x305u, 32, 4, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrTexture, 0, 2, 0, 16},
                {kArrTexture, 1, 2, 0, 24}}},
            // 55 "VT_TB3t2"
            {0x705u, 32, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrTexture, 0, 2, 0, 16},
                {kArrTexture, 1, 2, 0, 24}, {kArrTexture, 2, 2, 0, 24}}},
            // 56 "VT_TB4t2"
            {0xf0du, 36, 7, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrSecondary, 0, 3, 0, 16},
                {kArrTexture, 0, 2, 0, 20}, {kArrTexture, 1, 2, 0, 28}, {kArrTexture, 2, 2, 0, 28},
                {kArrTexture, 3, 2, 0, 28}}},
            // 57 "VT_TB3t3"
            {0x705u, 40, 5, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrTexture, 0, 2, 0, 16},
                {kArrTexture, 1, 2, 0, 24}, {kArrTexture, 2, 2, 0, 32}}},
            // 58 "VT_TB4t4"
            {0xf0du, 52, 7, {{kArrPosition, 0, 3, 0, 0}, {kArrColour, 0, 4, 0, 12}, {kArrSecondary, 0, 3, 0, 16},
                {kArrTexture, 0, 2, 0, 20}, {kArrTexture, 1, 2, 0, 28}, {kArrTexture, 2, 2, 0, 36},
                {kArrTexture, 3, 2, 0, 44}}},
            // 59 "VT_GeoStT0"
            {0x110000u, 16, 2, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0}}},
            // 60 "VT_GeoStT1"
            {0x1110000u, 24, 3, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 2, 0, 16}}},
            // 61 "VT_GeoStT2"
            {0x5110000u, 32, 4, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 2, 0, 16}, {kArrAttribute, 10, 2, 0, 24}}},
            // 62 "VT_GeoStT3"
            {0x15110000u, 40, 5, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 2, 0, 16}, {kArrAttribute, 10, 2, 0, 24}, {kArrAttribute, 12, 2, 0, 32}}},
            // 63 "VT_GeoStT4"
            {0x55110000u, 48, 6, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 2, 0, 16}, {kArrAttribute, 10, 2, 0, 24}, {kArrAttribute, 12, 2, 0, 32},
                {kArrAttribute, 14, 2, 0, 40}}},
            // 64 "VT_GeoMphT0"
            {0x730000u, 36, 5, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}}},
            // 65 "VT_GeoMphT1"
            {0x3730000u, 52, 7, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 2, 0, 36}, {kArrAttribute, 9, 2, 0, 44}}},
            // 66 "VT_GeoMphT2"
            {0xf730000u, 68, 9, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 2, 0, 36}, {kArrAttribute, 9, 2, 0, 44}, {kArrAttribute, 10, 2, 0, 52},
                {kArrAttribute, 11, 2, 0, 60}}},
            // 67 "VT_GeoMphT3"
            {0x3f730000u, 84, 11, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 2, 0, 36}, {kArrAttribute, 9, 2, 0, 44}, {kArrAttribute, 10, 2, 0, 52},
                {kArrAttribute, 11, 2, 0, 60}, {kArrAttribute, 12, 2, 0, 68}, {kArrAttribute, 13, 2, 0, 76}}},
            // 68 "VT_GeoMphT4"
            {0xff730000u, 100, 13, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 2, 0, 36}, {kArrAttribute, 9, 2, 0, 44}, {kArrAttribute, 10, 2, 0, 52},
                {kArrAttribute, 11, 2, 0, 60}, {kArrAttribute, 12, 2, 0, 68}, {kArrAttribute, 13, 2, 0, 76},
                {kArrAttribute, 14, 2, 0, 84}, {kArrAttribute, 15, 2, 0, 92}}},
            // 69 "VT_GeoStBT1"
            {0x1110000u, 24, 3, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 2, 0, 16}}},
            // 70 "VT_GeoStBT2"
            {0x5150000u, 36, 5, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 2, 1, 0, 32},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 8, 2, 0, 16}, {kArrAttribute, 10, 2, 0, 24}}},
            // 71 "VT_GeoStBT3"
            {0x15150000u, 48, 6, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 2, 2, 0, 40},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 8, 2, 0, 16}, {kArrAttribute, 10, 2, 0, 24},
                {kArrAttribute, 12, 2, 0, 32}}},
            // 72 "VT_GeoStBT4"
            {0x55150000u, 60, 7, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 2, 3, 0, 48},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 8, 2, 0, 16}, {kArrAttribute, 10, 2, 0, 24},
                {kArrAttribute, 12, 2, 0, 32}, {kArrAttribute, 14, 2, 0, 40}}},
            // 73 "VT_GeoMphBT1"
            {0x3730000u, 52, 7, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 2, 0, 36}, {kArrAttribute, 9, 2, 0, 44}}},
            // 74 "VT_GeoMphBT2"
            {0xf7f0000u, 76, 11, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 2, 1, 0, 68}, {kArrAttribute, 3, 1, 0, 72}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}, {kArrAttribute, 8, 2, 0, 36},
                {kArrAttribute, 9, 2, 0, 44}, {kArrAttribute, 10, 2, 0, 52}, {kArrAttribute, 11, 2, 0, 60}}},
            // 75 "VT_GeoMphBT3"
            {0x3f7f0000u, 100, 13, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 2, 2, 0, 84}, {kArrAttribute, 3, 2, 0, 92}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}, {kArrAttribute, 8, 2, 0, 36},
                {kArrAttribute, 9, 2, 0, 44}, {kArrAttribute, 10, 2, 0, 52}, {kArrAttribute, 11, 2, 0, 60},
                {kArrAttribute, 12, 2, 0, 68}, {kArrAttribute, 13, 2, 0, 76}}},
            // 76 "VT_GeoMphBT4"
            {0xff7f0000u, 124, 15, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 2, 3, 0, 100}, {kArrAttribute, 3, 3, 0, 112}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}, {kArrAttribute, 8, 2, 0, 36},
                {kArrAttribute, 9, 2, 0, 44}, {kArrAttribute, 10, 2, 0, 52}, {kArrAttribute, 11, 2, 0, 60},
                {kArrAttribute, 12, 2, 0, 68}, {kArrAttribute, 13, 2, 0, 76}, {kArrAttribute, 14, 2, 0, 84},
                {kArrAttribute, 15, 2, 0, 92}}},
            // 77 "VT_GeoStBzT1"
            {0x1110000u, 28, 3, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 3, 0, 16}}},
            // 78 "VT_GeoStBzT2"
            {0x5110000u, 40, 4, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 3, 0, 16}, {kArrAttribute, 10, 3, 0, 28}}},
            // 79 "VT_GeoStBzT3"
            {0x15110000u, 52, 5, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 3, 0, 16}, {kArrAttribute, 10, 3, 0, 28}, {kArrAttribute, 12, 3, 0, 40}}},
            // 80 "VT_GeoStBzT4"
            {0x55110000u, 64, 6, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 8, 3, 0, 16}, {kArrAttribute, 10, 3, 0, 28}, {kArrAttribute, 12, 3, 0, 40},
                {kArrAttribute, 14, 3, 0, 52}}},
            // 81 "VT_GeoMphBzT1"
            {0x3730000u, 60, 7, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 3, 0, 36}, {kArrAttribute, 9, 3, 0, 48}}},
            // 82 "VT_GeoMphBzT2"
            {0xf730000u, 84, 9, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 3, 0, 36}, {kArrAttribute, 9, 3, 0, 48}, {kArrAttribute, 10, 3, 0, 60},
                {kArrAttribute, 11, 3, 0, 72}}},
            // 83 "VT_GeoMphBzT3"
            {0x3f730000u, 108, 11, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 3, 0, 36}, {kArrAttribute, 9, 3, 0, 48}, {kArrAttribute, 10, 3, 0, 60},
                {kArrAttribute, 11, 3, 0, 72}, {kArrAttribute, 12, 3, 0, 84}, {kArrAttribute, 13, 3, 0, 96}}},
            // 84 "VT_GeoMphBzT4"
            {0xff730000u, 132, 13, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8},
                {kArrAttribute, 8, 3, 0, 36}, {kArrAttribute, 9, 3, 0, 48}, {kArrAttribute, 10, 3, 0, 60},
                {kArrAttribute, 11, 3, 0, 72}, {kArrAttribute, 12, 3, 0, 84}, {kArrAttribute, 13, 3, 0, 96},
                {kArrAttribute, 14, 3, 0, 108}, {kArrAttribute, 15, 3, 0, 120}}},
            // 85 "VT_GeoStBaT1"
            {0x110000u, 16, 2, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 4, 4, 1, 0}}},
            // 86 "VT_GeoStBaT2"
            {0x150000u, 20, 3, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 2, 1, 0, 16},
                {kArrAttribute, 4, 4, 1, 0}}},
            // 87 "VT_GeoStBaT3"
            {0x150000u, 24, 3, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 2, 2, 0, 16},
                {kArrAttribute, 4, 4, 1, 0}}},
            // 88 "VT_GeoStBaT4"
            {0x150000u, 28, 3, {{kArrAttribute, 0, 3, 0, 4}, {kArrAttribute, 2, 3, 0, 16},
                {kArrAttribute, 4, 4, 1, 0}}},
            // 89 "VT_GeoMphBaT1"
            {0x730000u, 36, 5, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 4, 4, 1, 0}, {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}}},
            // 90 "VT_GeoMphBaT2"
            {0x7f0000u, 44, 7, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 2, 1, 0, 36}, {kArrAttribute, 3, 1, 0, 40}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}}},
            // 91 "VT_GeoMphBaT3"
            {0x7f0000u, 52, 7, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 2, 2, 0, 36}, {kArrAttribute, 3, 2, 0, 44}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}}},
            // 92 "VT_GeoMphBaT4"
            {0x7f0000u, 60, 7, {{kArrAttribute, 0, 3, 0, 12}, {kArrAttribute, 1, 3, 0, 24},
                {kArrAttribute, 2, 3, 0, 36}, {kArrAttribute, 3, 3, 0, 48}, {kArrAttribute, 4, 4, 1, 0},
                {kArrAttribute, 5, 4, 1, 4}, {kArrAttribute, 6, 1, 0, 8}}},
            // 93 "SPNT"
            {0x103u, 0, 0, {}},
            // 94 "SPCT"
            {0x105u, 0, 0, {}},
        };

        // First layout whose arrays lie in separate streams. SetVertexArrays treats any layout
        // below this number as interleaved, so interleaved rows must stay in front of it in the
        // table.
        constexpr int kSplitPositionNormalLayout = 93;
        constexpr int kSplitPositionColourLayout = 94;
        // Directly follows the last table row and is the highest layout SetVertexArrays accepts.
        // Its arrays are described by the type's own stream components instead of a row.
        constexpr int kCustomLayout = 95;

        // Per component kind of a custom layout: the generic attribute (-1 none) and the mask bit of each form
        // (-1 none). Kinds 11 to 13 use attribute 1 with its own bit, so the array set is the array enabled.
        struct CustomKind
        {
            // Attribute number for the pointer call when the type is meant for programs; a
            // negative value makes SetVertexArrays skip the component.
            int8_t attribute;
            // Mask bit used when the type is not flagged for programs. Bits 4 and 5 have no array
            // behind them in SetClientStates, so they are recorded in the mask but switch nothing.
            int8_t fixedBit;
            // Mask bit used when the type is flagged for programs. Wherever an attribute exists
            // this is 16 + attribute, which ties the array being enabled to the one whose pointer
            // is set; keep that relation when adding a kind.
            int8_t genericBit;
        };

        // Translates a component kind into its attribute and mask bits. ComputeArrayMask takes the
        // bits and SetVertexArrays the attribute, so both read the same mapping and cannot drift
        // apart.
        CustomKind CustomKindOf(int32_t kind)
        {
            // Texture coordinate n goes to attribute 8 + n, with fixed bit 8 + n and generic bit
            // 24 + n. Unit 2, for instance, gives attribute 10, bit 10 and bit 26. The casts are
            // needed because braces reject narrowing a non-constant int.
            if (kind >= kVcTexCoord0 && kind < kVcGeneric0)
                return {int8_t(8 + kind - kVcTexCoord0), int8_t(8 + kind - kVcTexCoord0),
                        int8_t(24 + kind - kVcTexCoord0)};
            // Generic components have no fixed-function counterpart, so both forms use the same
            // bit: generic 3 gives attribute 3 and bit 19 either way.
            if (kind >= kVcGeneric0 && kind < kVcKindCount)
                return {int8_t(kind - kVcGeneric0), int8_t(16 + kind - kVcGeneric0), int8_t(16 + kind - kVcGeneric0)};
            // The remaining kinds do not map by a formula. Attribute numbers differ from the fixed
            // bits here: the normal is bit 1 but attribute 2, the colour bit 2 but attribute 3.
            switch (kind)
            {
            case kVcPosition: return {0, 0, 16};
            case kVcColour: return {3, 2, 19};
            case kVcColour2: return {4, 3, 20};
            case kVcNormal: return {2, 1, 18};
            case kVcWeight1: return {1, 17, 17};
            // These kinds share attribute 1, the slot the predefined rows use for the data right
            // after the position. A type holding several of them still has one bit 17, and the
            // last component visited decides the pointer.
            case 6: case 7: case 8: case kVcWeightBytes: return {1, 4, 17};
            // Attribute 6 matches the table rows that carry four bytes there, such as row 7, so a
            // program can read custom and predefined layouts through the same slot.
            case kVcBoneIndices: return {6, 4, 22};
            case 11: case 12: case 13: return {1, 4, 17};
            case kVcFog: return {5, 5, 21};
            // An unknown kind adds no bit and gets no attribute pointer, so such a component is
            // passed over without disturbing the others.
            default: return {-1, -1, -1};
            }
        }

        // Maps a component format to its GL type for the generic attribute calls. The
        // fixed-function calls in SetVertexArrays hard-code their types and do not come through
        // here.
        GL::GLenum ComponentType(int32_t format)
        {
            static constexpr GL::GLenum kTypes[9] = {GL::GL_FLOAT,         GL::GL_BYTE,  GL::GL_UNSIGNED_BYTE,
                                                     GL::GL_SHORT,         GL::GL_UNSIGNED_SHORT, GL::GL_INT,
                                                     GL::GL_UNSIGNED_INT,  GL::GL_FLOAT, GL::GL_UNSIGNED_BYTE};
            // Formats outside 1 to 8, zero and negative ones included, fall back to float instead
            // of indexing past the table.
            return format >= 1 && format <= 8 ? kTypes[format] : GL::GL_FLOAT;
        }

        // Sets one generic attribute pointer through the plugin's entry point if there is one,
        // otherwise through the ARB function. Both take the same arguments, so callers need not
        // know which is in use. Enabling the array is a separate step in SetClientStates, which
        // chooses its calls by m_nvAttributes.
        void CallAttributePointer(GL::GLuint index, GL::GLint size, GL::GLenum type, GL::GLboolean normalised,
                                  GL::GLsizei stride, const void* pointer)
        {
            // Asked for on each call instead of being kept, so a change of entry point takes
            // effect with the next pointer.
            auto function = VertexBufferManagerOpenGLPlugin::GetAttributePointer();
            if (function)
                function(index, size, type, normalised, stride, pointer);
            else
                GL::glVertexAttribPointerARB(index, size, type, normalised, stride, pointer);
        }
    }

    // Table lookup by layout number. A number outside the table gives 0, the empty array set; a
    // custom layout's mask depends on its components and has to come from ComputeArrayMask.
    uint32_t VertexBufferManagerOpenGLPlugin::LayoutArrayMask(int layout)
    {
        return layout >= 0 && layout < VertexType::kPredefinedCount ? kLayoutArrays[layout].mask : 0;
    }

    // Works out which client arrays a vertex type needs. Predefined layouts take the table's mask
    // whatever their flags say; otherwise the bits of the components in all streams are combined.
    // Position, normal and texture coordinate 0 give bits 0, 1 and 8 (0x103, the same as row 17),
    // or for programs bits 16, 18 and 24 (0x1050000).
    uint32_t VertexBufferManagerOpenGLPlugin::ComputeArrayMask(const VertexType& type)
    {
        int layout = type.GetLayout();
        if (layout >= 0 && layout < VertexType::kPredefinedCount)
            return kLayoutArrays[layout].mask;
        // Selects one bit form for the whole type, so fixed and generic forms are not chosen per
        // component.
        bool generic = (type.GetFlags() & VertexType::kForPrograms) != 0;
        uint32_t mask = 0;
        // The mask spans every stream, because the arrays of all streams must be enabled together
        // for a draw even though their pointers are set one stream at a time.
        for (uint32_t s = 0; s < type.GetStreamCount(); ++s)
        {
            const VertexStream& stream = type.GetStream(s);
            for (uint32_t c = 0; c < stream.count; ++c)
            {
                CustomKind kind = CustomKindOf(stream.components[c].kind);
                int bit = generic ? kind.genericBit : kind.fixedBit;
                // Skips kinds without an array; shifting by -1 would be undefined behaviour.
                if (bit >= 0)
                    mask |= 1u << bit;
            }
        }
        return mask;
    }

    // Prepares a vertex type for this display by storing its client-array mask as device data,
    // which SetClientStates and SetVertexArrays later read back. A null type is ignored, and the
    // last parameter is unused. Calling again recomputes the mask, which is needed if the
    // components or the program flag change.
    void DisplayOpenGL::SetupVertexType(VertexType* type, bool forPrograms, uint32_t)
    {
        if (!type)
            return;
        // Must come before the mask is computed, since ComputeArrayMask reads this flag. It is
        // only ever added here: a later call with forPrograms false leaves it set, and the type
        // keeps its generic form.
        if (forPrograms)
            type->SetFlags(type->GetFlags() | VertexType::kForPrograms);
        // The mask needs no release: the type keeps no reference on the display for it.
        type->SetDeviceData(nullptr, VertexBufferManagerOpenGLPlugin::ComputeArrayMask(*type));
    }

    // Applies the mask stored in the type, so SetupVertexType has to have run on it first. A null
    // type leaves the arrays as they are; switching them all off takes a mask of 0.
    void VertexBufferManagerOpenGLPlugin::SetClientStates(VertexType* type)
    {
        if (type)
            SetClientStates(type->GetDeviceData());
    }

    // Brings the enabled client arrays in line with the mask, touching just the ones that differ
    // from what was last applied. Going from 0x103 to 0x105 changes bits 1 and 2: the normal array
    // goes off, the colour array on, and texture unit 0 is left alone.
    void VertexBufferManagerOpenGLPlugin::SetClientStates(uint32_t mask)
    {
        // Without a current context there is no GL state to change, and returning here also keeps
        // the record untouched.
        if (!m_displayGL || !m_displayGL->GetGLContext())
            return;
        // The record lives in the GL context because the array switches do too. It is a reference,
        // so the assignment below updates the context itself. Code that enables or disables an
        // array behind this method's back makes the record wrong, and later differences would then
        // miss that array.
        uint32_t& applied = m_displayGL->GetGLContext()->clientArrayMask;
        uint32_t changed = applied ^ mask;
        applied = mask;
        if (!changed)
            return;
        // Fixed-function arrays and the NV attribute arrays share this switch; the ARB attribute
        // arrays are switched by index with their own pair of calls below.
        auto client = [](GL::GLenum array, bool on) {
            if (on)
                GL::glEnableClientState(array);
            else
                GL::glDisableClientState(array);
        };
        auto attribute = [](GL::GLuint index, bool on) {
            if (on)
                GL::glEnableVertexAttribArrayARB(index);
            else
                GL::glDisableVertexAttribArrayARB(index);
        };
        // The order is that of mask bits 0 to 3, as the loop index serves as both the bit and the
        // position in this list.
        static constexpr GL::GLenum kFixedArrays[4] = {GL::GL_VERTEX_ARRAY, GL::GL_NORMAL_ARRAY, GL::GL_COLOR_ARRAY,
                                                       GL::GL_SECONDARY_COLOR_ARRAY_EXT};
        // The shift binds tighter than the bitwise and, so this tests changed & (1u << i).
        for (uint32_t i = 0; i < 4; ++i)
            if (changed & 1u << i)
                client(kFixedArrays[i], (mask & 1u << i) != 0);
        // Attribute 1 is switched through the ARB call here whatever m_nvAttributes says, because
        // fixed-function layouts such as row 5 carry it beside their position. Bit 17 is seen
        // again by the loop at the end, which either switches the NV array 1 as well or repeats
        // the same call to no further effect.
        if (changed & 1u << 17)
            attribute(1, (mask & 1u << 17) != 0);
        // Covers mask bits 8 to 11.
        for (int unit = 0; unit < 4; ++unit)
            if (changed & 1u << (8 + unit))
            {
                // GL keeps the texture coordinate switch per client texture unit, so the unit has
                // to be selected first. The selection stays on the last unit changed, which is why
                // SetVertexArrays selects again before setting a texture pointer.
                m_displayGL->SetClientTextureUnit(unit);
                client(GL::GL_TEXTURE_COORD_ARRAY, (mask & 1u << (8 + unit)) != 0);
            }
        // Most of the work is over when no generic attribute changed, which spares the loop of
        // sixteen tests.
        if (!(changed & 0xFFFF0000u))
            return;
        for (uint32_t i = 0; i < 16; ++i)
        {
            if (!(changed & 1u << (16 + i)))
                continue;
            bool on = (mask & 1u << (16 + i)) != 0;
            // The NV arrays are client states with consecutive enum values, so attribute i is
            // reached by adding it to the first one; the ARB arrays take the index itself.
            if (m_nvAttributes)
                client(GL::GL_VERTEX_ATTRIB_ARRAY0_NV + i, on);
            else
                attribute(i, on);
        }
    }

    // Points GL at the vertex data of a type, by table row, split stream or custom components. The
    // base is a memory address or, while a buffer object is bound to the array buffer target, an
    // offset into that buffer. Interleaved layouts are done in one call; split and custom layouts
    // need one call per stream, each with that stream's base. With applyMask false the array
    // switches are left alone.
    void VertexBufferManagerOpenGLPlugin::SetVertexArrays(const void* base, const VertexType* type, uint32_t stream,
                                                          bool applyMask)
    {
        if (!type || !m_displayGL)
            return;
        int layout = type->GetLayout();
        if (layout < 0 || layout > kCustomLayout)
        {
            // No arrays of its own: none stays switched on, so the draw cannot read through an earlier draw's
            // pointers.
            if (applyMask)
                SetClientStates(0u);
            return;
        }
        // Uses the mask for the whole type, not for this stream, so calls for further streams of
        // the same type find nothing left to change.
        if (applyMask)
            SetClientStates(type->GetDeviceData());
        const auto* bytes = static_cast<const uint8_t*>(base);
        // The stream number is not looked at here, as an interleaved layout has all its arrays
        // behind one base pointer.
        if (layout < kSplitPositionNormalLayout)
        {
            const LayoutArrays& row = kLayoutArrays[layout];
            GL::GLsizei stride = row.vertexSize;
            for (uint8_t i = 0; i < row.count; ++i)
            {
                const LayoutArray& a = row.arrays[i];
                const void* pointer = bytes + a.offset;
                switch (a.kind)
                {
                // The size varies for positions: row 1 has four floats, where the other rows that
                // have a position have three.
                case kArrPosition: GL::glVertexPointer(a.size, GL::GL_FLOAT, stride, pointer); break;
                case kArrNormal: GL::glNormalPointer(GL::GL_FLOAT, stride, pointer); break;
                case kArrColour: GL::glColorPointer(4, GL::GL_UNSIGNED_BYTE, stride, pointer); break;
                // Reads three of the four bytes set aside for it: in row 56 it starts at 16 and
                // the texture coordinates follow at 20.
                case kArrSecondary: GL::glSecondaryColorPointerEXT(3, GL::GL_UNSIGNED_BYTE, stride, pointer); break;
                case kArrTexture:
                    // glTexCoordPointer acts on the selected client unit, so without this the
                    // pointers of a layout with several units would overwrite one another.
                    m_displayGL->SetClientTextureUnit(a.index);
                    GL::glTexCoordPointer(2, GL::GL_FLOAT, stride, pointer);
                    break;
                default:
                    // The normalised flag gives both the type and the scaling, so a byte of 255
                    // reaches the program as 1.0 and one of 51 as 0.2.
                    CallAttributePointer(a.index, a.size, a.normalised ? GL::GL_UNSIGNED_BYTE : GL::GL_FLOAT,
                                         a.normalised, stride, pointer);
                    break;
                }
            }
            return;
        }
        // A stream the type does not have sets no pointers, and the stride and component lookups
        // below are not reached with a bad index.
        if (stream >= type->GetStreamCount())
            return;
        // Comes from the type because the table rows of the split layouts have a vertex size of 0.
        // To GL a stride of 0 means tightly packed elements.
        GL::GLsizei stride = static_cast<GL::GLsizei>(type->GetStride(stream));
        // In a split layout a stream holds a single array starting at its base: positions in
        // stream 0, normals or colours in stream 1 depending on the layout, then texture
        // coordinates for unit 0. This matches the masks 0x103 and 0x105 of the two rows.
        if (layout != kCustomLayout)
        {
            if (stream == 0)
                GL::glVertexPointer(3, GL::GL_FLOAT, stride, bytes);
            else if (stream == 1 && layout == kSplitPositionNormalLayout)
                GL::glNormalPointer(GL::GL_FLOAT, stride, bytes);
            else if (stream == 1 && layout == kSplitPositionColourLayout)
                GL::glColorPointer(4, GL::GL_UNSIGNED_BYTE, stride, bytes);
            else
            {
                m_displayGL->SetClientTextureUnit(0);
                GL::glTexCoordPointer(2, GL::GL_FLOAT, stride, bytes);
            }
            return;
        }
        // The same flag chose the bit form in ComputeArrayMask. Changing it without running
        // SetupVertexType again would set pointers for one family of arrays while the other is
        // switched on.
        bool generic = (type->GetFlags() & VertexType::kForPrograms) != 0;
        const VertexStream& components = type->GetStream(stream);
        for (uint32_t c = 0; c < components.count; ++c)
        {
            const VertexComponent& component = components.components[c];
            int32_t kind = component.kind;
            // A negative offset is taken as 0, so the component is read from the start of the
            // vertex.
            const void* pointer = bytes + (component.offset > 0 ? component.offset : 0);
            bool texture = kind >= kVcTexCoord0 && kind < kVcGeneric0;
            // Has to precede the glTexCoordPointer call further down. The generic form addresses
            // its array by attribute number and does not depend on the selected unit.
            if (texture)
                m_displayGL->SetClientTextureUnit(kind - kVcTexCoord0);
            // The generic form takes count, type and normalisation from the component. The
            // fixed-function calls after it use floats, or unsigned bytes for the colour, and do
            // not consult the component's format, so the data must already be stored that way.
            if (generic)
            {
                int attribute = CustomKindOf(kind).attribute;
                // Kinds without an attribute are left out; cast to unsigned, -1 would become a
                // huge index.
                if (attribute >= 0)
                    CallAttributePointer(static_cast<GL::GLuint>(attribute), component.count,
                                         ComponentType(component.format), component.normalised, stride, pointer);
            }
            else if (kind == kVcPosition)
                GL::glVertexPointer(component.count, GL::GL_FLOAT, stride, pointer);
            else if (kind == kVcColour)
                GL::glColorPointer(component.count, GL::GL_UNSIGNED_BYTE, stride, pointer);
            else if (texture)
                GL::glTexCoordPointer(component.count, GL::GL_FLOAT, stride, pointer);
            else if (kind == kVcNormal)
                GL::glNormalPointer(GL::GL_FLOAT, stride, pointer);
        }
    }
}
