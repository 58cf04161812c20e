/*
 * Turns the header's format list into a static table that lives for the whole program, so callers
 * may keep the pointer and must not free it.
 */
#include "Qov/Render3DCore/PackedVertex.h"

namespace Qov
{
    const PackedVertexFormat* GetPackedVertexFormats(uint32_t& count)
    {
// Components goes unused here, as the traits already hold the array.
#define QOV_PACKED_VERTEX_ROW(Letters, Layout, NormalVariant, Components)                                            \
    {PackedVertexTraits<PackedVertex##Letters>::kName, uint32_t(sizeof(PackedVertex##Letters)), Layout,              \
     NormalVariant, PackedVertexTraits<PackedVertex##Letters>::kComponents,                                          \
     uint32_t(sizeof PackedVertexTraits<PackedVertex##Letters>::kComponents / sizeof(PackedComponent))},
        static const PackedVertexFormat kFormats[] = {QOV_PACKED_VERTEX_FORMATS(QOV_PACKED_VERTEX_ROW)};
#undef QOV_PACKED_VERTEX_ROW
        count = uint32_t(sizeof kFormats / sizeof kFormats[0]);
        return kFormats;
    }
}
