/*
 * Checks vertex layouts: the strides and offsets of the predefined ones, their lookup by name, and
 * types built by hand. Opening a display fills the name registry and closing it empties the
 * registry again, so tests that use Find keep a display open meanwhile. A type built by hand needs
 * its stream count first, then the component count, then the components.
 */
#include "RenderTestSupport.h"

#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

namespace
{
    // Joins the strides of all streams with slashes, so a layout with three streams reads like
    // "12/4/8" and one comparison covers both the number of streams and their strides.
    std::string StridesOf(const VertexType& type)
    {
        std::string out;
        for (uint32_t s = 0; s < type.GetStreamCount(); ++s)
            out += (s ? "/" : "") + std::to_string(type.GetStride(s));
        return out;
    }
}

TEST(VertexLayouts, EveryPredefinedLayoutHasTheTabulatedStrides)
{
    QovTest::OpenedDisplay d;
    for (int layout = 0; layout < VertexType::kPredefinedCount; ++layout)
    {
        // The display keeps ownership of this pointer, so it is not released here, unlike the
        // result of Find.
        VertexType* type = d->GetVertexType(layout);
        ASSERT_NE(type, nullptr) << layout;
        EXPECT_EQ(type->GetLayout(), layout);
        EXPECT_EQ(StridesOf(*type), PredefinedVertexLayoutStrides(layout)) << PredefinedVertexLayoutName(layout);
        // Components follow each other without gaps: each starts where the previous one ended.
        for (uint32_t s = 0; s < type->GetStreamCount(); ++s)
        {
            const VertexStream& stream = type->GetStream(s);
            int32_t end = 0;
            for (uint32_t i = 0; i < stream.count; ++i)
            {
                EXPECT_EQ(stream.components[i].offset, end) << layout << " component " << i;
                end += VertexType::FormatSize(stream.components[i].format) * stream.components[i].count;
            }
        }
    }
    // Layouts count from 0 and 95 are registered, so 95 is the first number out of range.
    EXPECT_EQ(d->GetVertexType(95), nullptr);
    EXPECT_EQ(d->CopyVertexType(95), nullptr);
}

TEST(VertexLayouts, OffsetsOfNamedLayouts)
{
    QovTest::OpenedDisplay d;
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t offset;
    } cases[] = {
        {"PNT", kVcPosition, 0},        {"PNT", kVcNormal, 12},         {"PNT", kVcTexCoord0, 24},
        {"PWb4IC", kVcWeightBytes, 12}, {"PWb4IC", kVcBoneIndices, 16}, {"PWb4IC", kVcColour, 20},
        {"PWC", kVcWeight1, 12},        {"PWC", kVcColour, 16},         {"PNT", kVcColour, -1},
        {"VT_GeoStT2", kVcGeneric0 + 10, 24},
    };
    for (const Case& c : cases)
    {
        VertexType* type = VertexType::Find(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        // Offsets add up the components before: in PNT the normal starts at 12 and the texture
        // coordinates at 12 + 12 = 24. A kind the layout lacks gives -1.
        EXPECT_EQ(type->FindComponentOffset(c.kind), c.offset) << c.name << " kind " << c.kind;
        type->Release();
    }
    VertexType* spct = VertexType::Find("SPCT");
    ASSERT_NE(spct, nullptr);
    EXPECT_EQ(StridesOf(*spct), "12/4/8");
    spct->Release();
}

TEST(VertexLayouts, RegistryFindsByNameWithANewReferenceAndIsEmptiedOnRelease)
{
    {
        QovTest::OpenedDisplay d;
        EXPECT_EQ(VertexType::Find("NoSuchLayout"), nullptr);
        VertexType* p = VertexType::Find("P");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, d->GetVertexType(0));
        // The display's table, the registry and this lookup.
        EXPECT_EQ(p->RefCount(), 3);
        p->Release();
        // The name is already taken, so registering another type under it fails and the count
        // stays at 95.
        EXPECT_FALSE(VertexType::Register(d->GetVertexType(3), PooledString("P")));
        EXPECT_EQ(VertexType::RegistryCount(), 95u);
    }
    EXPECT_EQ(VertexType::RegistryCount(), 0u);
    EXPECT_EQ(VertexType::Find("P"), nullptr);
}

TEST(VertexType, CustomTypeDefaultsAndLayoutOnlyWhenFull)
{
    auto* type = new VertexType(200);
    type->SetStreamCount(1);
    type->SetComponentCount(0, 3);
    // A count of -1 asks for the default of the kind, here three floats or 12 bytes.
    type->AddComponent(0, kVcPosition, -1, 0, -1, -1);
    type->AddComponent(0, kVcColour, 3, kVfUnsignedByte, -1, -1);
    EXPECT_EQ(type->GetStride(0), 0u); // not full yet
    type->AddComponent(0, kVcTexCoord0 + 1, -1, 0, -1, 0);
    type->AddComponent(0, kVcNormal, -1, 0, -1, -1); // no room: ignored
    const VertexStream& s = type->GetStream(0);
    ASSERT_EQ(s.count, 3u);
    EXPECT_EQ(s.components[1].count, 3); // an explicit count is kept
    EXPECT_EQ(s.components[1].normalised, 1);
    EXPECT_EQ(s.components[2].count, 2);
    EXPECT_EQ(s.components[2].normalised, 0);
    // The stride is worked out only once the third component fills the stream: 12 for the
    // position, 3 for the colour bytes and 8 for two floats, 23 in all.
    EXPECT_EQ(s.stride, 12u + 3u + 8u);
    EXPECT_EQ(type->FindComponentOffset(kVcNormal), -1);

    // A packed colour always has four scalars; a copy is deep.
    auto* colour = new VertexType(201);
    colour->SetStreamCount(1);
    colour->SetComponentCount(0, 1);
    // Asks for two scalars, yet the stride comes out as the 4 bytes of a whole packed colour.
    colour->AddComponent(0, kVcColour, 2, kVfPackedColour, -1, -1);
    EXPECT_EQ(colour->GetStride(0), 4u);
    auto* copy = new VertexType(*type);
    // The original goes first, so the copy can answer below only from component data of its own.
    // Its texture coordinate starts at 12 + 3 = 15.
    type->Release();
    EXPECT_EQ(copy->GetStride(0), 23u);
    EXPECT_EQ(copy->FindComponentOffset(kVcTexCoord0 + 1), 15);
    copy->Release();
    colour->Release();
}
