// The prototype registry and the design objects it makes: points, joints and links of every kind that
// loads without a mesh.
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "LevelTestSupport.h"

namespace Trellan::Test {
namespace {

// Each test loads its own definitions into the one registry shared by the process, and TearDown
// unloads them so that no definition or built prototype reaches the next test. Objects from
// CreateObject carry a reference the test must release itself, and it does so before the registry
// is unloaded.
class ObjectRegistry : public ::testing::Test {
protected:
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }
};

TEST_F(ObjectRegistry, LaterDefinitionHidesEarlierAndSimKeysPickTheFirstName)
{
    LoadDefinitions("version 1.0\n"
                    "Type(b) { RTType = point; SimType = 3; EditType = first; }\n"
                    "Type(a) { RTType = point; SimType = 3; }\n"
                    "Type(b) { RTType = point; EditType = second; }\n"
                    "Type(norttype) { SimType = 3; }\n"
                    "Type(B) { RTType = joint; }\n");
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    EXPECT_EQ(registry.DefinitionCount(), 4);
    EXPECT_EQ(registry.FindPrototype("b"), nullptr);  // nothing built yet

    TrxObject* b = registry.CreateObject("b");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(static_cast<TrxPoint*>(b)->GetEditType().Text(), "second");
    // The later block replaces the earlier one whole instead of merging with it: the second "b"
    // gives no SimType, so the 3 of the first is gone and the value is -1.
    EXPECT_EQ(b->GetSimType(), -1);
    // The lookup that gave null above now succeeds, because CreateObject built the prototype on
    // first use. It hands out a reference, hence the Release below.
    TrxObject* prototype = registry.FindPrototype("b");
    EXPECT_NE(prototype, nullptr);
    EXPECT_NE(prototype, b);  // a copy, not the prototype
    prototype->Release();
    b->Release();

    // Of the blocks with SimType 3, the first "b" is hidden and "norttype" makes no object, which
    // leaves "a".
    TrxObject* bySim = registry.FindBySimKey(false, 3);
    ASSERT_NE(bySim, nullptr);
    EXPECT_STREQ(bySim->GetTypeName().Text(), "a");
    bySim->Release();

    TrxObject* upper = registry.CreateObject("B");  // case matters
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(static_cast<TrxPoint*>(upper)->GetKind(), TrxPoint::kJoint);
    upper->Release();
    // Without an RTType there is no class to make, and an unknown name has no definition; both
    // requests end in null.
    EXPECT_EQ(registry.CreateObject("norttype"), nullptr);
    EXPECT_EQ(registry.CreateObject("missing"), nullptr);
}

TEST_F(ObjectRegistry, SelfNamingDefinitionsEndWithoutRecursing)
{
    LoadDefinitions("version 1.0\n"
                    "Type(self) { RTType = point; Node(self) { Position = 1.0, 0.0, 0.0; } }\n"
                    "Type(ping) { RTType = point; Node(pong) { } }\n"
                    "Type(pong) { RTType = point; Node(ping) { } }\n");
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    TrxObject* self = registry.CreateObject("self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ChildCount(), 0);  // the inner request met the busy definition
    self->Release();

    // Each copy makes its children from their own prototypes; the cycle stays finite.
    for (const char* name : {"ping", "pong", "ping"})
    {
        TrxObject* object = registry.CreateObject(name);
        ASSERT_NE(object, nullptr) << name;
        int depth = 0;
        // Each definition names one Node, so following the first child walks the whole chain. The
        // count is of steps below the object: ping, pong, ping would give 2.
        for (Qov::Particle* node = object; node->ChildCount(); node = node->ChildAt(0))
            ++depth;
        EXPECT_LE(depth, ObjectPrototypeRegistry::kMaxCopyDepth);
        object->Release();
    }
}

TEST_F(ObjectRegistry, PointKindsLoadSaveAndCopy)
{
    LoadDefinitions("version 1.0\nType(point) { RTType = point; }\nType(joint) { RTType = joint; }\n");
    const struct {
        const char* definition;
        const char* text;  // null: no "Point" key
        int kind;
        const char* saved;
    } cases[] = {
        {"point", "Anchor", TrxPoint::kAnchor, "Anchor"}, {"point", "Joint", TrxPoint::kJoint, "Joint"},
        {"point", "Cable", TrxPoint::kCable, "Cable"},    {"point", "Other", TrxPoint::kPlain, nullptr},
        {"point", nullptr, TrxPoint::kPlain, nullptr},    {"joint", nullptr, TrxPoint::kPlain, nullptr},
    };
    // Loading sets the kind even when the text has no "Point" key: the "joint" row starts as a
    // joint and ends plain. An unknown word such as "Other" also gives plain, and plain is saved
    // by leaving the key out.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        auto* point = static_cast<TrxPoint*>(GetObjectPrototypeRegistry().CreateObject(c.definition));
        ASSERT_NE(point, nullptr);
        std::string text = "version 1.0\nNode(point) { Position = 1.5, -2.0, 3.0; ";
        if (c.text)
            text += std::string("Point = ") + c.text + "; ";
        text += "}\n";
        Qov::ConfigParser parser;
        ParseText(parser, text.c_str());
        // The version line is not a child of the root, so child 0 is the Node block.
        ASSERT_TRUE(point->Load(*parser.GetRoot()->GetChild(0)));
        EXPECT_EQ(point->GetKind(), c.kind);
        EXPECT_EQ(point->GetPosition().y, -2.0f);
        Qov::ConfigNode saved;
        point->Save(saved);
        // Both branches below dereference the result, so this relies on an absent key giving an
        // empty node and not null.
        const Qov::ConfigNode* key = saved.FindChild(Qov::PooledString("Point").Handle());
        if (c.saved)
            EXPECT_STREQ(key->ToString().Text(), c.saved);
        else
            EXPECT_TRUE(key->IsEmpty());
        point->Release();
    }
    // A copy starts with its class's kind.
    auto* joint = static_cast<TrxPoint*>(GetObjectPrototypeRegistry().CreateObject("joint"));
    // No Load has run on this copy, so it keeps the kind that the "joint" row above loses.
    EXPECT_EQ(joint->GetKind(), TrxPoint::kJoint);
    joint->Release();
}

TEST_F(ObjectRegistry, LinkMaterialBlocksCopiesZeroAndLimitScaling)
{
    LoadDefinitions("version 1.0\n"
                    "Type(beam) { RTType = link; SimType = 13;\n"
                    "  Link { Normal { Cost = 50.0; MaxLength = 5.0; } Cross = Normal; Quad = Zero; }\n"
                    "  Bond { Normal { Tension = 100; } Quad = Cross; } }\n"
                    "Type(meshed) { RTType = link; Mesh = beam; }\n");
    auto* link = static_cast<TrxLinkBase*>(GetObjectPrototypeRegistry().CreateObject("beam"));
    ASSERT_NE(link, nullptr);
    // Index 0 is Normal, 1 Cross and 2 Quad. Cross takes over Normal's cost of 50, while Zero
    // clears Quad's cost and colour.
    EXPECT_EQ(link->GetMaterial(1).Cost, 50.0f);
    EXPECT_EQ(link->GetMaterial(2).Cost, 0.0f);
    EXPECT_EQ(link->GetMaterial(2).Color[2], 0.0f);
    // Read limits are scaled; omitted ones keep their defaults, which are already in metres.
    EXPECT_EQ(link->GetBond(0).Tension, 100.0f * 0.0004f);
    // The block gives only Tension, scaled to 100 * 0.0004 = 0.04. Scaling the omitted Compression
    // as well would shrink its default to -0.000016.
    EXPECT_EQ(link->GetBond(0).Compression, -0.04f);
    EXPECT_EQ(link->GetBond(2).Tension, 0.06f);  // copies Cross, still the default
    EXPECT_TRUE(link->IsSuspensionCable() == false);
    link->Release();
    // A link whose mesh cannot load is refused.
    EXPECT_EQ(GetObjectPrototypeRegistry().CreateObject("meshed"), nullptr);
}

} // namespace
} // namespace Trellan::Test
