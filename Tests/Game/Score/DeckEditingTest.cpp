// Decks in the editor: placed with their link, checked and committed with it, deleted, copied and pasted
// with it, and counted by the design's checksum.
#include "../Level/TestMeshes.h"
#include "DesignFixture.h"
#include "Game/Objects/TrxDeck.h"

namespace Trellan::Test {
namespace {

// Adds two deck types to the base fixture's definitions. The base constructor has already made the
// level, and its destructor unloads the registry, so nothing needs undoing here. The meshes member
// is built before this constructor's body runs and destroyed before the base destructor drops the
// level.
struct DeckFixture : DesignFixture {
    DeckFixture()
    {
        const char* text = "version 1.0\nType(road_deck) { RTType = deck; Mesh = \"road.10\"; }\n"
                           "Type(rail_deck) { RTType = deck; Mesh = \"rail.10\"; }\n";
        Qov::ConfigParser parser;
        EXPECT_EQ(parser.LoadFromMemory(text, std::strlen(text), "decks"), 0);
        GetObjectPrototypeRegistry().AddDefinitions(*parser.GetRoot());
    }
    // The design sections with a "Decks" section of its own.
    void LoadWithDecks(const std::string& points, const std::string& links, const std::string& decks)
    {
        // The base Load always writes an empty Decks section, hence this separate text. Decks come
        // last and name their link by its two 1-based point indices.
        std::string text = "version 1.0\nPoints\n{\n" + points + "}\nLinks\n{\n" + links + "}\nDecks\n{\n" + decks +
                           "}\n";
        Qov::ConfigParser parser;
        ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "level"), 0) << text;
        ASSERT_TRUE(level->LoadSections(*parser.GetRoot(), false)) << text;
    }
    // The cast is unchecked and the index must exist, so the tests assert the pending count first.
    TrxDeck* PendingDeck(int i) const { return static_cast<TrxDeck*>(level->pendingDecks.At(i)); }

    TestMeshes meshes;
};

// Anchor 1 and point 2 on the near side, anchors 3 and 4 across the deck (10 along +y), point 5 further
// along the near side.
const std::string kSite = DesignFixture::P(0, 0, 0, "Anchor") + DesignFixture::P(10, 0, 0) +
                          DesignFixture::P(0, 10, 0, "Anchor") + DesignFixture::P(10, 10, 0, "Anchor");

// Follows one deck from pending to committed, then a second that is marked invalid. Link 0 runs
// from point 1 to 3, across the end of the new deck on 1-2; link 1 runs from 2 to 5, clear of it.
TEST_F(DeckFixture, PendingDeckIsCheckedAndCommittedWithItsLink)
{
    LoadWithDecks(kSite + P(20, 0, 0), L(1, 3, "suspension") + L(2, 5), "");
    const uint32_t before = level->ComputeChecksum();
    TrxLinkBase* link = level->CreateLinkObject(0, TrxLinkBase::kDeck, level->FindOrCreatePoint(Point(1)->GetPosition(), 1),
                                                level->FindOrCreatePoint(Point(2)->GetPosition(), 1));
    ASSERT_NE(link, nullptr);
    TrxObject* made = level->CreateDeck("road_deck", link);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(level->CreateDeck("suspension", link), nullptr) << "a definition of another class is no deck";
    ASSERT_EQ(level->pendingDecks.Count(), 1);
    EXPECT_EQ(PendingDeck(0)->GetLink(), link);
    EXPECT_EQ(PendingDeck(0)->GetLevel(), level.get());
    EXPECT_EQ(PendingDeck(0)->GetParent(), level->GetRoot(Level::kDesign));
    EXPECT_EQ(level->FindPendingDeckOnLink(link), made);

    ASSERT_TRUE(level->ValidatePendingParts());
    EXPECT_TRUE(made->IsVisible());
    // Must be read before the commit: Link(0) is still 1-3 here, but afterwards index 0 is 2-5.
    EXPECT_FALSE(Link(0)->IsVisible()) << "the committed link across the new deck's end goes";
    ASSERT_TRUE(level->CommitEdit());
    ASSERT_EQ(level->decks.Count(), 1);
    EXPECT_EQ(level->decks.At(0), made);
    // Link 1-3 is gone and the new link is appended last. Its ends report as 1 and 2, so the
    // pending points were merged into the committed ones at the same places.
    EXPECT_EQ(LinkEnds(), "2-5 1-2");
    EXPECT_TRUE(level->HasDeckAt(Qov::Vector3(1, 0, 0)));
    EXPECT_FALSE(level->HasDeckAt(Qov::Vector3(0, 10, 0)));
    EXPECT_NE(level->ComputeChecksum(), before);

    // An invalid pending deck is hidden and released; its link is merged without it.
    TrxLinkBase* second = level->CreateLinkObject(0, TrxLinkBase::kDeck, level->FindOrCreatePoint(Point(2)->GetPosition(), 1),
                                                  level->FindOrCreatePoint(Qov::Vector3(18, 0, 2), 1));
    auto* invalid = static_cast<TrxDeck*>(level->CreateDeck("rail_deck", second));
    // Set by hand, so the outcome does not hang on the geometry; validation has to keep the mark
    // and hide the deck.
    invalid->SetValid(false);
    level->ValidatePendingParts();
    // Last use of this pointer: the commit below releases the deck.
    EXPECT_FALSE(invalid->IsVisible());
    EXPECT_TRUE(level->CommitEdit());
    EXPECT_EQ(level->decks.Count(), 1);
    EXPECT_EQ(level->pendingDecks.Count(), 0);
    // Links 2-5 and 1-2 plus the one just merged, although its deck was dropped.
    EXPECT_EQ(level->links.Count(), 3);
}

TEST_F(DeckFixture, DecksGoWithTheirLinksAndTravelThroughTheClipboard)
{
    // The deck links are spelled out because L() cannot write the Link = Deck entry. Link 0 is
    // 1-2, link 1 is the plain 2-4 and link 2 is 2-5; the second deck names its link as 5, 2, the
    // reverse of the link's own order.
    LoadWithDecks(kSite + P(20, 0, 0), "Node(steel) { Part1 = 1; Part2 = 2; Link = Deck; }\n" + L(2, 4) +
                                           "Node(steel) { Part1 = 2; Part2 = 5; Link = Deck; }\n",
                  "Node(road_deck) { Link = 1, 2; }\nNode(rail_deck) { Link = 5, 2; }\n");
    ASSERT_EQ(level->decks.Count(), 2);
    TrxObject* second = level->decks.At(1);
    EXPECT_EQ(level->FindDeckOnLink(Link(2)), second) << "named by its points in either order";

    // Minimum corner, then maximum. Points 1 and 2 lie inside, while 4 (y = 10) and 5 (x = 20) lie
    // outside, so links 2-4 and 2-5, with just one end in the box, are not collected.
    const float box[6] = {-1, -1, -1, 11, 1, 1};
    std::vector<TrxObject*> found;
    level->CollectLinksAndDecksInBox(found, box);
    EXPECT_EQ(found, (std::vector<TrxObject*>{Link(0), level->decks.At(0)}));

    Qov::ConfigNode clipboard;
    level->CopyToClipboard(clipboard, box);
    // A single node for link and deck together: the deck travels as the link's DeckType entry.
    ASSERT_EQ(clipboard.CountAllChildren(), 1);
    EXPECT_STREQ(clipboard.GetChild(0)->FindChild(Qov::PooledString("DeckType").Handle())->ToString().Text(),
                 "road_deck");
    level->PasteFromClipboard(clipboard);
    ASSERT_EQ(level->pendingDecks.Count(), 1);
    EXPECT_STREQ(PendingDeck(0)->GetTypeName().Text(), "road_deck");
    EXPECT_EQ(PendingDeck(0)->GetLink(), level->pendingLinks.At(0));
    level->DiscardPending();

    // Deleting a deck link, or a point it ends at, takes its deck.
    level->Score = 700;
    TrxObject* links[] = {Link(0)};
    level->DeleteLinks(links, 1);
    EXPECT_EQ(level->decks.Count(), 1);
    EXPECT_EQ(level->decks.At(0), second);
    // Looked up after the link deletion, so this relies on the points having kept their numbers.
    // Point 5 ends link 2-5, which carries the remaining deck.
    TrxObject* point[] = {Point(5)};
    level->DeleteObjects(point, 1);
    EXPECT_EQ(level->decks.Count(), 0);
    // Checked once after both deletions, so it does not tell which of them cleared the 700.
    EXPECT_EQ(level->Score, 0);
}

} // namespace
} // namespace Trellan::Test
