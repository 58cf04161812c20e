// Decks: their definitions, how they lie on their links, and their keys in the level file.
#include "Game/Level/Level.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "LevelTestSupport.h"
#include "TestMeshes.h"
#include "Qov/KernelStandard/Math/FastHypot.h"

#include <cmath>

namespace Trellan::Test {
namespace {

const char* const kDeckDefinitions = "version 1.0\n"
                                 "Type(point) { RTType = point; }\n"
                                 "Type(steel) { RTType = link; SimType = 3; }\n"
                                 "Type(road_deck) { RTType = deck; Mesh = \"road.20\"; Group = 1; }\n"
                                 "Type(rail_deck) { RTType = deck; Mesh = rail; }\n"
                                 "Type(bare_deck) { RTType = deck; }\n";

// Point 1 right of point 2, so the deck on link 1-2 runs from point 2; link 1-3 is a plain link, and the
// third link is connected to nothing.
const char* const kDesign = "version 1.0\n"
                            "Points {\n"
                            "  Node(point) { Point = Anchor; Position = 10.0, 0.0, 0.0; }\n"
                            "  Node(point) { Position = 0.0, 0.0, 2.0; }\n"
                            "  Node(point) { Position = 20.0, 0.0, 0.0; }\n"
                            "}\n"
                            "Links {\n"
                            "  Node(steel) { Part1 = 1; Part2 = 2; Link = Deck; }\n"
                            "  Node(steel) { Part1 = 1; Part2 = 3; }\n"
                            "  Node(steel) { Part1 = 0; Part2 = 7; }\n"
                            "}\n"
                            "Decks {\n"
                            "  Node(road_deck) { Link = 1, 2; }\n"
                            "  Node(road_deck) { Link = 1; Position = 1.0, 2.0, 3.0; Orientation = 0.0, 0.0, 0.70710677, 0.70710677; }\n"
                            "  Node(road_deck) { Link = 2, 3; Position = 4.0, 0.0, 0.0; }\n"
                            "  Node(road_deck) { Link = 0, 0; }\n"
                            "  Node(road_deck) { Link = -1, 99; }\n"
                            "}\n";

class Decks : public ::testing::Test {
protected:
    void SetUp() override { LoadDefinitions(kDeckDefinitions); }
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    // Loads the design sections of `text` into the level.
    static bool LoadDesign(Level& level, const char* text)
    {
        Qov::ConfigParser parser;
        EXPECT_EQ(parser.LoadFromMemory(text, std::strlen(text), "design"), Qov::ConfigParser::kLoaded);
        return level.LoadSections(*parser.GetRoot(), false);
    }
    static std::string Written(const Level& level)
    {
        Qov::ConfigParser parser(Qov::AllocConfigNode());
        level.WriteTree(*parser.GetRoot(), false);
        return parser.FormatText();
    }
    TrxDeck* Deck(int i) { return static_cast<TrxDeck*>(level.decks.At(i)); }

    TestHost host;
    Level level{&host};
};

TEST_F(Decks, DefinitionsNeedAMeshThatLoads)
{
    {
        // Until meshes exist every deck definition is refused, and a "Decks" section that cannot load leaves
        // the design without decks but still loads the level.
        EXPECT_EQ(GetObjectPrototypeRegistry().CreateObject("road_deck"), nullptr);
        EXPECT_TRUE(LoadDesign(level, kDesign));
        EXPECT_EQ(level.links.Count(), 3);
        EXPECT_EQ(level.decks.Count(), 0);
    }
    TestMeshes meshes;
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    EXPECT_EQ(registry.CreateObject("rail_deck"), nullptr) << "its mesh does not load";
    EXPECT_EQ(registry.CreateObject("bare_deck"), nullptr) << "no mesh named";
    auto* deck = dynamic_cast<TrxDeck*>(registry.CreateObject("road_deck"));
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->GetNaturalLength(), 20.0f);
    EXPECT_TRUE(deck->GetMesh().IsGrouped());
    EXPECT_EQ(deck->GetMesh().GetStretchedLength(), 0.0f) << "a copy starts unstretched";
    EXPECT_TRUE(deck->IsValid());
    // Free, it takes its natural length on its first update.
    deck->Update(0.02f);
    EXPECT_EQ(deck->GetMesh().GetStretchedLength(), 20.0f);
    deck->Release();
}

TEST_F(Decks, LevelKeysNameTheLinkOrAFreePlace)
{
    TestMeshes meshes;
    ASSERT_TRUE(LoadDesign(level, kDesign));
    ASSERT_EQ(level.decks.Count(), 5);
    EXPECT_EQ(Deck(0)->GetLink(), level.links.At(0));
    EXPECT_EQ(level.FindDeckOnLink(static_cast<TrxLinkBase*>(level.links.At(0))), Deck(0));
    // A one-element "Link" is ignored; a pair that names no link leaves the deck free at its stored place;
    // indices that name no points name no link either.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(Deck(i)->GetLink(), nullptr) << i;
    EXPECT_EQ(Deck(1)->GetPosition(), Qov::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(Deck(1)->GetOrientation().At(1, 0), 1.0f, 1e-6f) << "a quarter turn about z";
    EXPECT_EQ(Deck(2)->GetPosition(), Qov::Vector3(4.0f, 0.0f, 0.0f));

    // Written back: "Link" for the deck on a link, "Position" and "Orientation" for free ones; the same text
    // comes out of a second level loaded from it.
    const std::string written = Written(level);
    EXPECT_NE(written.find("Link = 1,2;"), std::string::npos) << written;
    EXPECT_NE(written.find("Orientation"), std::string::npos) << written;
    Level again(&host);
    ASSERT_TRUE(LoadDesign(again, written.c_str()));
    EXPECT_EQ(Written(again), written);
    EXPECT_EQ(again.ComputeChecksum(), level.ComputeChecksum());
}

TEST_F(Decks, DeckLiesAcrossFromItsLinkAndFollowsOnlyRealMoves)
{
    TestMeshes meshes;
    ASSERT_TRUE(LoadDesign(level, kDesign));
    TrxDeck* deck = Deck(0);
    TrxPoint* a = level.PointAt(1);
    deck->Update(0.02f);
    // Point 1 lies at the larger x: the deck runs from point 2, yet endA stays point 1's place.
    EXPECT_EQ(deck->GetEndA(), a->GetPosition());
    EXPECT_EQ(deck->GetPosition(), Qov::Vector3(0.0f, 5.0f, 2.0f));
    EXPECT_EQ(deck->GetMesh().GetStretchedLength(), Qov::FastHypot(Qov::FastHypot(10.0f, 0.0f), -2.0f));
    const Qov::Matrix3& r = deck->GetOrientation();
    EXPECT_NEAR(r.At(0, 0), 10.0f / std::sqrt(104.0f), 1e-6f);
    EXPECT_NEAR(r.At(2, 0), -2.0f / std::sqrt(104.0f), 1e-6f);

    const struct {
        const char* what;
        float dx;
        bool visible;
        bool follows;
    } steps[] = {
        {"a move below 0.01", 0.005f, true, false},
        {"a real move", 0.02f, true, true},
        {"hidden", 1.0f, false, false},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        Qov::Vector3 p = a->GetPosition();
        a->SetPosition(Qov::Vector3(p.x + s.dx, p.y, p.z));
        const Qov::Vector3 before = deck->GetEndA();
        deck->SetVisible(s.visible);
        deck->Update(0.02f);
        EXPECT_EQ(deck->GetEndA() == a->GetPosition(), s.follows);
        EXPECT_EQ(deck->GetEndA() == before, !s.follows);
    }
    deck->SetVisible(true);
    deck->Update(0.02f);
    EXPECT_EQ(deck->GetEndA(), a->GetPosition()) << "shown again, it catches up";
}

} // namespace
} // namespace Trellan::Test
