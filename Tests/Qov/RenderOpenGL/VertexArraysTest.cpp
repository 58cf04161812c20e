// The vertex arrays of every layout, checked against the vertex types the display builds: each array at its
// component's offset with the type's stride, on the right texture unit or generic attribute; and the client
// states, switched only where the mask changes.
#include "ScriptedDisplayFixture.h"

#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Gives the text the recorder prints for a client texture unit, so that ArrayCalls can match
    // selection calls by plain string comparison. A unit the enum table has no name for falls back
    // to upper-case hex: unit 5 would read 0x84C5, since GL_TEXTURE0_ARB is 0x84C0.
    std::string UnitName(int unit)
    {
        const char* name = GL::EnumName(GL::GL_TEXTURE0_ARB + static_cast<GL::GLenum>(unit));
        if (name)
            return name;
        // "0x", at most eight hex digits and the terminator need 11 characters, so 16 cannot
        // truncate.
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", GL::GL_TEXTURE0_ARB + unit);
        return text;
    }

    // The array calls of a recording, texture pointers tagged with the client unit selected when they were made.
    std::vector<std::string> ArrayCalls(const std::vector<std::string>& calls, int unit)
    {
        // The caller passes in the unit selected before the recording began. The display skips a
        // selection that changes nothing, so a recording may hold texture pointers with no
        // glClientActiveTextureARB call ahead of them.
        std::vector<std::string> arrays;
        for (const std::string& call : calls)
        {
            // A selection call holds for the texture pointers after it, so the unit must be
            // tracked in call order, before the sort below loses that order.
            for (int u = 0; u < 8; ++u)
                if (call == "glClientActiveTextureARB(" + UnitName(u) + ")")
                    unit = u;
            if (call.find("Pointer") == std::string::npos)
                continue;
            // Texture pointers are the one array kind set per client unit. The others keep their
            // recorded text, which begins with "gl", and MaskOfCalls tells the two apart by that
            // prefix.
            arrays.push_back(call.rfind("glTexCoordPointer", 0) == 0 ? "unit" + std::to_string(unit) + " " + call
                                                                       : call);
        }
        // Sorting makes the comparison independent of the order in which arrays are set.
        // Duplicates stay, so an array set twice still differs from one set once.
        std::sort(arrays.begin(), arrays.end());
        return arrays;
    }

    // What the vertex type says stream s must set: one array per component, by its kind, and the units that
    // share the last texture set.
    std::vector<std::string> ExpectedArrays(const VertexType& type, uint32_t s, uint32_t mask)
    {
        // Builds its strings in exactly the form ArrayCalls returns, sorted the same way, so the
        // two lists compare directly. The tests pass a null buffer, so the pointer argument is the
        // bare component offset.
        std::vector<std::string> arrays;
        const VertexStream& stream = type.GetStream(s);
        std::string tail = ", " + std::to_string(stream.stride) + ", ";
        int lastSet = -1, lastSetOffset = 0;
        for (uint32_t c = 0; c < stream.count; ++c)
        {
            const VertexComponent& k = stream.components[c];
            std::string at = tail + std::to_string(k.offset) + ")";
            // The order of the cases matters: kinds from kVcGeneric0 up carry their attribute
            // number in themselves, the weight kinds share attribute 1, and bone indices take 6.
            // The -1 means no generic attribute, and such a component is expected to set nothing
            // unless a branch below names its kind.
            int attribute = k.kind >= kVcGeneric0 ? k.kind - kVcGeneric0
                            : k.kind >= kVcWeight1 && k.kind <= kVcWeightBytes ? 1
                            : k.kind == kVcBoneIndices ? 6
                                                       : -1;
            if (k.kind == kVcPosition)
                arrays.push_back("glVertexPointer(" + std::to_string(k.count) + ", GL_FLOAT" + at);
            else if (k.kind == kVcNormal)
                arrays.push_back("glNormalPointer(GL_FLOAT" + at);
            else if (k.kind == kVcColour)
                arrays.push_back("glColorPointer(4, GL_UNSIGNED_BYTE" + at);
            else if (k.kind == kVcColour2)
                arrays.push_back("glSecondaryColorPointerEXT(3, GL_UNSIGNED_BYTE" + at);
            else if (k.kind >= kVcTexCoord0 && k.kind < kVcGeneric0)
            {
                // In a type with several streams a texture set is expected on unit 0 whatever its
                // number; with a single stream, set n goes to unit n.
                int unit = type.GetStreamCount() > 1 ? 0 : k.kind - kVcTexCoord0;
                arrays.push_back("unit" + std::to_string(unit) + " glTexCoordPointer(2, GL_FLOAT" + at);
                // Remembered for the loop after the components. If the last set is on unit 1 and
                // the mask has bits 9 and 10, unit 2 has no set of its own and is expected to read
                // unit 1's offset. With no texture set, lastSet stays -1 and that loop does not
                // run.
                lastSet = unit;
                lastSetOffset = k.offset;
            }
            else if (attribute >= 0)
            {
                // Byte formats are passed with the normalised flag 1, so the program reads 0 to
                // 255 as 0 to 1; floats pass 0 and arrive unchanged.
                bool bytes = k.format == kVfPackedColour || k.format == kVfUnsignedByte;
                arrays.push_back("glVertexAttribPointerARB(" + std::to_string(attribute) + ", " +
                                 std::to_string(k.count) + (bytes ? ", GL_UNSIGNED_BYTE, 1" : ", GL_FLOAT, 0") + at);
            }
        }
        // Units enabled by the mask beyond the type's own sets read the last set.
        for (int unit = lastSet + 1; lastSet >= 0 && unit < 4; ++unit)
            if (mask & 1u << (8 + unit))
                arrays.push_back("unit" + std::to_string(unit) + " glTexCoordPointer(2, GL_FLOAT" + tail +
                                 std::to_string(lastSetOffset) + ")");
        std::sort(arrays.begin(), arrays.end());
        return arrays;
    }

    // The mask bit of each array call.
    uint32_t MaskOfCalls(const std::vector<std::string>& arrays)
    {
        // Turns array calls back into the layout mask: bits 0 to 3 for the fixed arrays, 8 plus
        // the unit for texture coordinates, 16 plus the index for generic attributes. "unit2 ..."
        // gives bit 10, and "glVertexAttribPointerARB(3, ..." gives bit 19, because std::stoi
        // stops at the comma.
        uint32_t mask = 0;
        for (const std::string& a : arrays)
        {
            // rfind with position 0 tests for a prefix. The full name is needed here, as
            // "glVertexAttribPointerARB" also begins with "glVertex" and must reach the last
            // branch.
            if (a.rfind("glVertexPointer", 0) == 0)
                mask |= 1u;
            else if (a.rfind("glNormalPointer", 0) == 0)
                mask |= 2u;
            else if (a.rfind("glColorPointer", 0) == 0)
                mask |= 4u;
            else if (a.rfind("glSecondaryColorPointerEXT", 0) == 0)
                mask |= 8u;
            else if (a.rfind("unit", 0) == 0)
                mask |= 1u << (8 + (a[4] - '0'));
            else
                mask |= 1u << (16 + std::stoi(a.substr(a.find('(') + 1)));
        }
        return mask;
    }

    // A scripted display opened with ARB vertex programs and secondary colour on offer. Its
    // constructor cannot use ASSERT, so a failed opening shows as a null manager, which each test
    // checks before going on.
    struct OpenedScripted : QovTest::ScriptedDisplay
    {
        VertexBufferManagerOpenGLPlugin* manager = nullptr;

        explicit OpenedScripted(const std::string& options = "") : ScriptedDisplay(options)
        {
            // Added before Open so that the display finds these extensions when it starts. The
            // leading space separates them from the names already in the list.
            driver.extensions += " GL_ARB_vertex_program GL_EXT_secondary_color";
            if (Open())
                manager = dynamic_cast<VertexBufferManagerOpenGLPlugin*>(display->GetVertexBufferManager());
            // Drops the calls made while opening, so a test's first recording holds just its own.
            driver.ClearCalls();
        }
    };
}

TEST(VertexArrays, EveryPredefinedLayoutAgreesWithItsVertexType)
{
    OpenedScripted d;
    ASSERT_NE(d.manager, nullptr);
    for (int layout = 0; layout < VertexType::kPredefinedCount; ++layout)
    {
        VertexType* type = d->GetVertexType(layout);
        ASSERT_NE(type, nullptr) << layout;
        // The device data of a set-up type is its array mask. It is compared with the manager's
        // table first, then with the arrays that are really set.
        uint32_t mask = type->GetDeviceData();
        EXPECT_EQ(mask, VertexBufferManagerOpenGLPlugin::LayoutArrayMask(layout)) << layout;
        uint32_t arraysMask = 0;
        for (uint32_t s = 0; s < type->GetStreamCount(); ++s)
        {
            // Read before the recording is cleared and the arrays are set: the selected unit
            // carries over from the previous stream or layout and is the starting point for
            // ArrayCalls.
            int unit = d->GetGLContext()->activeClientUnit;
            d.driver.ClearCalls();
            d.manager->SetVertexArrays(nullptr, type, s, false);
            std::vector<std::string> made = ArrayCalls(d.driver.calls, unit);
            EXPECT_EQ(made, ExpectedArrays(*type, s, mask)) << "layout " << layout << " stream " << s;
            // One stream sets a part of the layout's arrays, so the mask can be compared only
            // after the calls of all streams are joined.
            arraysMask |= MaskOfCalls(made);
        }
        // Bits 4 and 5 name no array.
        EXPECT_EQ(arraysMask, mask & ~0x30u) << layout;
    }
}

TEST(VertexArrays, ClientStatesChangeOnlyWhereTheMaskDiffers)
{
    OpenedScripted d;
    ASSERT_NE(d.manager, nullptr);
    // Reads the recording as it stands at the moment of the call, so each step clears the calls
    // first. Unit selections are kept in the list, which makes a needless one fail the comparison.
    auto states = [&d] {
        std::vector<std::string> found;
        for (const std::string& call : d.driver.calls)
            if (call.find("ClientState") != std::string::npos || call.find("VertexAttribArray") != std::string::npos ||
                call.rfind("glClientActiveTexture", 0) == 0)
                found.push_back(call);
        return found;
    };
    using List = std::vector<std::string>;

    // The steps below form a chain: each expected list is the difference from the mask the step
    // before left behind, so moving or removing one changes the next.
    d.manager->SetVertexArrays(nullptr, d->GetVertexType(2), 0, true);   // "PN"
    EXPECT_EQ(states(), (List{"glEnableClientState(GL_VERTEX_ARRAY)", "glEnableClientState(GL_NORMAL_ARRAY)"}));
    d.driver.ClearCalls();
    // The mask goes from 0x3 to 0x103, so bit 8 alone is new. Unit 0 is already selected, hence no
    // selection call.
    d.manager->SetVertexArrays(nullptr, d->GetVertexType(17), 0, true);   // "PNT": only the texture array
    EXPECT_EQ(states(), (List{"glEnableClientState(GL_TEXTURE_COORD_ARRAY)"}));
    d.driver.ClearCalls();
    d.manager->SetVertexArrays(nullptr, d->GetVertexType(17), 0, true);   // the same mask: nothing
    EXPECT_EQ(states(), List{});

    // "PT" sets its coordinates on unit 0 though the last array call left unit 2 selected.
    d->SetClientTextureUnit(2);
    // Clears the selection of unit 2 itself, so the one expected below must come from
    // SetVertexArrays.
    d.driver.ClearCalls();
    d.manager->SetVertexArrays(nullptr, d->GetVertexType(4), 0, true);
    // The texture array of unit 0 stays enabled from the step before, yet its pointer changes, so
    // the unit still has to be selected. Stride 20 is three position floats and two coordinates,
    // which puts the set at 12.
    EXPECT_EQ(states(), (List{"glDisableClientState(GL_NORMAL_ARRAY)", "glClientActiveTextureARB(GL_TEXTURE0_ARB)"}));
    EXPECT_EQ(d.driver.CountCalls("glTexCoordPointer(2, GL_FLOAT, 20, 12)"), 1u);

    // "VT_TB3t2": units 1 and 2 enabled, both reading the set at offset 24.
    d.driver.ClearCalls();
    d.manager->SetVertexArrays(nullptr, d->GetVertexType(55), 0, true);
    EXPECT_EQ(d.driver.CountCalls("glTexCoordPointer(2, GL_FLOAT, 32, 24)"), 2u);
    EXPECT_EQ(d.driver.CountCalls("glEnableClientState(GL_TEXTURE_COORD_ARRAY)"), 2u);
    EXPECT_EQ(d.driver.CountCalls("glEnableClientState(GL_COLOR_ARRAY)"), 1u);

    // A layout number above 95 sets no array and leaves none switched on.
    VertexType* odd = new VertexType(96);
    odd->SetStreamCount(1);
    odd->SetComponentCount(0, 1);
    odd->AddComponent(0, kVcPosition, -1, 0, -1, -1);
    d->SetupVertexType(odd, false, 0);
    // Setup still derives bit 0 from the position component. The checks after it show that
    // SetVertexArrays goes by the layout number instead: no pointer is set and the mask in the
    // context ends at 0.
    EXPECT_EQ(odd->GetDeviceData(), 1u);
    d.driver.ClearCalls();
    d.manager->SetVertexArrays(nullptr, odd, 0, true);
    EXPECT_EQ(d.driver.CallsStartingWith("glVertexPointer").size(), 0u);
    EXPECT_EQ(d.driver.CountCalls("glDisableClientState(GL_VERTEX_ARRAY)"), 1u);
    EXPECT_EQ(d->GetGLContext()->clientArrayMask, 0u);
    odd->Release();

    // Generic attributes: ARB attribute arrays; bit 17 is switched in its own step too.
    d.driver.ClearCalls();
    // Bits 0 and 17. The previous step left the mask at 0, so there are enables and no disables.
    d.manager->SetClientStates(0x20001u);
    EXPECT_EQ(states(), (List{"glEnableClientState(GL_VERTEX_ARRAY)", "glEnableVertexAttribArrayARB(1)",
                              "glEnableVertexAttribArrayARB(1)"}));
    d.driver.ClearCalls();
    // Bits 0 and 19. Bit 0 is unchanged and makes no call; attribute 1 goes off, twice as it went
    // on, and attribute 3 comes on once.
    d.manager->SetClientStates(0x80001u);
    EXPECT_EQ(states(), (List{"glDisableVertexAttribArrayARB(1)", "glDisableVertexAttribArrayARB(1)",
                              "glEnableVertexAttribArrayARB(3)"}));
}

TEST(VertexArrays, CustomLayoutsInBothForms)
{
    OpenedScripted d;
    ASSERT_NE(d.manager, nullptr);
    // Position, a colour stored as floats, a normal, texture set 1 and kinds 6, 11 and 14.
    auto make = [] {
        // Builds a fresh type per call, because setup stores the mask and flags of one form in the
        // type. The caller releases it.
        auto* type = new VertexType(95);
        type->SetStreamCount(1);
        // The count must match the seven AddComponent calls below. Offsets are read back through
        // FindComponentOffset rather than written into the expectations.
        type->SetComponentCount(0, 7);
        type->AddComponent(0, kVcPosition, 3, kVfFloat, -1, -1);
        type->AddComponent(0, kVcColour, 4, kVfFloat, -1, -1);
        type->AddComponent(0, kVcNormal, 3, kVfFloat, -1, -1);
        type->AddComponent(0, kVcTexCoord0 + 1, 2, kVfFloat, -1, -1);
        type->AddComponent(0, 6, 2, kVfFloat, -1, -1);
        type->AddComponent(0, 11, 2, kVfFloat, -1, -1);
        type->AddComponent(0, kVcFog, 1, kVfFloat, -1, -1);
        return type;
    };
    VertexType* fixed = make();
    d->SetupVertexType(fixed, false, 0);
    // Position, normal and colour give 0x1, 0x2 and 0x4, and texture set 1 gives bit 9, 0x200.
    // Bits 0x10 and 0x20 name no array, which fits the check below that no attribute pointer is
    // set.
    EXPECT_EQ(fixed->GetDeviceData(), 0x1u | 0x2u | 0x4u | 0x200u | 0x10u | 0x20u);
    uint32_t stride = fixed->GetStride(0);
    auto offset = [](const VertexType* t, int kind) { return std::to_string(t->FindComponentOffset(kind)); };
    std::string s = std::to_string(stride);
    d.manager->SetVertexArrays(nullptr, fixed, 0, false);
    EXPECT_EQ(d.driver.CountCalls("glVertexPointer(3, GL_FLOAT, " + s + ", 0)"), 1u);
    // The colour goes to the colour array as bytes, whatever its stored type.
    EXPECT_EQ(d.driver.CountCalls("glColorPointer(4, GL_UNSIGNED_BYTE, " + s + ", " + offset(fixed, kVcColour) + ")"),
              1u);
    EXPECT_EQ(d.driver.CountCalls("glNormalPointer(GL_FLOAT, " + s + ", " + offset(fixed, kVcNormal) + ")"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glClientActiveTextureARB(" + UnitName(1) + ")"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexCoordPointer(2, GL_FLOAT, " + s + ", " + offset(fixed, kVcTexCoord0 + 1) + ")"),
              1u);
    EXPECT_EQ(d.driver.CallsStartingWith("glVertexAttribPointer").size(), 0u);

    VertexType* generic = make();
    d->SetupVertexType(generic, true, 0);
    EXPECT_TRUE(generic->GetFlags() & VertexType::kForPrograms);
    // Kind 11 takes attribute 1 and its bit 17, like the other weights.
    EXPECT_EQ(generic->GetDeviceData(), (1u << 16) | (1u << 19) | (1u << 18) | (1u << 25) | (1u << 17) | (1u << 21));
    d.driver.ClearCalls();
    d.manager->SetVertexArrays(nullptr, generic, 0, false);
    EXPECT_EQ(d.driver.CallsStartingWith("glVertexPointer").size(), 0u);
    // The stride text comes from the fixed form, so these checks also require both forms to lay
    // out the vertex with the same stride.
    EXPECT_EQ(d.driver.CountCalls("glVertexAttribPointerARB(3, 4, GL_FLOAT, 0, " + s + ", " +
                                  offset(generic, kVcColour) + ")"),
              1u);
    EXPECT_EQ(d.driver.CountCalls("glVertexAttribPointerARB(9, 2, GL_FLOAT, 0, " + s + ", " +
                                  offset(generic, kVcTexCoord0 + 1) + ")"),
              1u);
    EXPECT_EQ(d.driver.CountCalls("glVertexAttribPointerARB(1, 2, GL_FLOAT, 0, " + s + ", " + offset(generic, 11) + ")"),
              1u);
    EXPECT_EQ(d.driver.CountCalls("glVertexAttribPointerARB(5, 1, GL_FLOAT, 0, " + s + ", " +
                                  offset(generic, kVcFog) + ")"),
              1u);
    // Counts the pointers because the mask cannot: seven components, seven calls, six bits.
    EXPECT_EQ(d.driver.CallsStartingWith("glVertexAttribPointerARB").size(), 7u);
    fixed->Release();
    generic->Release();
}

TEST(VertexArrays, NvAttributesDropTheNormalisedFlagAndUseClientStates)
{
    // Uses the base fixture, since OpenedScripted would also offer GL_ARB_vertex_program.
    QovTest::ScriptedDisplay d;
    d.driver.extensions += " GL_NV_vertex_program";
    ASSERT_TRUE(d.Open());
    auto* manager = dynamic_cast<VertexBufferManagerOpenGLPlugin*>(d->GetVertexBufferManager());
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->UsesNvAttributes());
    d.driver.ClearCalls();
    manager->SetVertexArrays(nullptr, d->GetVertexType(59), 0, true);   // "VT_GeoStT0"
    // The NV call has no normalised argument, so the stride follows the type directly. Four colour
    // bytes at 0 and three floats at 4 make the stride of 16.
    EXPECT_EQ(d.driver.CountCalls("glVertexAttribPointerNV(0, 3, GL_FLOAT, 16, 4)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glVertexAttribPointerNV(4, 4, GL_UNSIGNED_BYTE, 16, 0)"), 1u);
    // NV attribute arrays are switched as client states, one enum per attribute, so the ARB enable
    // call must not appear.
    EXPECT_EQ(d.driver.CountCalls("glEnableClientState(GL_VERTEX_ATTRIB_ARRAY0_NV)"), 1u);
    EXPECT_EQ(d.driver.CallsStartingWith("glEnableVertexAttribArrayARB").size(), 0u);
}
