// Deleting, copying, pasting and moving groups of design parts. Deleting marks every object that must go,
// with the links, decks and loose points that depend on it, then purges the marked objects from the lists.
#include "Game/Level/Level.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"

#include <cmath>

namespace Trellan {

namespace {

// Edits groups of design parts in two ways. Deletion first collects doomed objects in the shared
// set markedForRemoval, so links, decks and points can be judged against each other while the
// lists stay intact, and PurgeAllMarked then releases them together. The clipboard stores links
// with the positions and kinds of their ends, and pasting rebuilds points, links and decks from
// that. Pasting also sets selectionAnchor and an offset for each pending point, which the move and
// mirror methods need to place the group.
TrxLinkBase* LinkOf(TrxObject* object)
{
    return dynamic_cast<TrxLinkBase*>(object);
}

// The box holds the minimum x, y, z in 0 to 2 and the maximum in 3 to 5. Both borders count as
// inside, so a box of zero thickness still catches points lying exactly on it.
bool Inside(const Qov::Vector3& p, const float box[6])
{
    return box[0] <= p.x && p.x <= box[3] && box[1] <= p.y && p.y <= box[4] && box[2] <= p.z && p.z <= box[5];
}

// Both ends must lie inside; a link that merely crosses the box is left out. A null link or a
// missing end gives false, so a true result also tells the caller that all three pointers can be
// used.
bool LinkInside(const TrxLinkBase* link, const float box[6])
{
    return link && link->GetPointA() && link->GetPointB() && Inside(link->GetPointA()->GetPosition(), box) &&
           Inside(link->GetPointB()->GetPosition(), box);
}

// The existing key, else a new one: the link's own save may already hold it.
Qov::ConfigNode* Key(Qov::ConfigNode& node, const char* name)
{
    if (const Qov::ConfigNode* found = FindKey(node, name))
        return const_cast<Qov::ConfigNode*>(found);
    return AddKey(node, name);
}

// Snaps to the nearest multiple of five: 13 becomes 2.6, then 3, then 15.
float RoundToFive(float value)
{
    return std::nearbyint(value * 0.2f) * 5.0f;
}

} // namespace

// ---- selection

void Level::CollectPointsInBox(std::vector<TrxObject*>& out, const float box[6]) const
{
    for (TrxObject* point : points)
        if (Inside(point->GetPosition(), box))
            out.push_back(point);
}

void Level::CollectLinksAndDecksInBox(std::vector<TrxObject*>& out, const float box[6]) const
{
    for (TrxObject* link : links)
        if (LinkInside(LinkOf(link), box))
            out.push_back(link);
    // A deck is judged by the ends of the link it lies on, not by its own position.
    for (TrxObject* deck : decks)
        if (LinkInside(DeckLinkOf(deck), box))
            out.push_back(deck);
}

// ---- deletion

bool Level::IsMarked(const TrxObject* object) const
{
    return markedForRemoval.count(object) != 0;
}

void Level::Mark(TrxObject* object)
{
    if (object)
        markedForRemoval.insert(object);
}

// Marked links do not count as users, so links must be marked before their ends are tested here.
bool Level::IsPointInUse(const TrxObject* point) const
{
    for (TrxObject* object : links)
    {
        TrxLinkBase* link = LinkOf(object);
        if (link && !IsMarked(link) && (link->GetPointA() == point || link->GetPointB() == point))
            return true;
    }
    return false;
}

// Anchors stay even when no link holds them. Null entries and repeated points in the list are
// harmless, since the cast or the mark test skips them.
void Level::MarkOrphanPoints(TrxObject* const* list, int count)
{
    for (int i = 0; i < count; ++i)
    {
        TrxPoint* point = dynamic_cast<TrxPoint*>(list[i]);
        if (point && !IsMarked(point) && point->GetKind() != TrxPoint::kAnchor && !IsPointInUse(point))
            Mark(point);
    }
}

void Level::MarkLinkWithDeck(TrxLinkBase* link)
{
    Mark(link);
    Mark(FindDeckOnLink(link));
}

// Marks the links that share this id, and looks for orphans only after the last of them is marked.
// With links A-B and B-C in the element and another link still on A, points B and C go and A
// stays. Callers pass a nonzero id, because 0 is what links outside an element carry and would
// match them all. Nothing is released until a purge.
void Level::DeleteElement(int32_t id)
{
    std::vector<TrxObject*> ends;
    for (TrxObject* object : links)
    {
        TrxLinkBase* link = LinkOf(object);
        if (!link || link->GetElementId() != id)
            continue;
        MarkLinkWithDeck(link);
        ends.push_back(link->GetPointA());
        ends.push_back(link->GetPointB());
    }
    MarkOrphanPoints(ends.data(), int(ends.size()));
}

// Acts only on the points in the list and skips anchors. A link touching a deleted point goes too,
// and if it belongs to an element, the whole element goes with it.
void Level::DeleteObjects(TrxObject* const* list, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        TrxPoint* point = dynamic_cast<TrxPoint*>(list[i]);
        if (!point || IsMarked(point) || point->GetKind() == TrxPoint::kAnchor)
            continue;
        for (int j = 0; j < links.Count(); ++j)
        {
            TrxLinkBase* link = LinkOf(links.At(j));
            if (!link || IsMarked(link) || (link->GetPointA() != point && link->GetPointB() != point))
                continue;
            if (link->GetElementId() != 0)
                DeleteElement(link->GetElementId());
            else
            {
                Mark(link);
                TrxObject* ends[2] = {link->GetPointA(), link->GetPointB()};
                MarkOrphanPoints(ends, 2);
                Mark(FindDeckOnLink(link));
            }
        }
        // A point that had no links was never tested as an orphan above, so it is marked here.
        // Marking one twice changes nothing.
        Mark(point);
    }
    PurgeAllMarked();
}

void Level::DeleteLinks(TrxObject** list, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        TrxLinkBase* link = LinkOf(list[i]);
        if (!link || IsMarked(link))
            continue;
        if (link->GetElementId() != 0)
            DeleteElement(link->GetElementId());
        else
            MarkLinkWithDeck(link);
        list[i] = nullptr;
    }
    PurgeAllMarked();
}

void Level::PurgeAllMarked()
{
    // Links leave first, so no link still in the list refers to a point that has been released.
    PurgeMarked(links);
    PurgeMarked(points);
    PurgeMarked(decks);
    // Whatever was marked and is in no list (already released elsewhere) is forgotten too.
    markedForRemoval.clear();
}

void Level::PurgeMarked(LevelObjectList& list)
{
    bool removed = false;
    // The index advances only past objects that stay; after a removal another object may have
    // taken slot i.
    for (int i = 0; i < list.Count();)
    {
        TrxObject* object = list.At(i);
        if (!IsMarked(object))
        {
            ++i;
            continue;
        }
        // The mark is dropped before the release, so the set does not keep the address of a
        // released object.
        markedForRemoval.erase(object);
        ReleaseObject(list.Take(i), kDesign);
        removed = true;
    }
    if (!removed)
        return;
    // The stored score belonged to the design before the removal.
    Score = 0;
    if (&list == &links)
        UpdateHintsIfTutorialRuns(false);
}

// ---- clipboard

void Level::CopyToClipboard(Qov::ConfigNode& tree, const float box[6]) const
{
    Qov::PooledString linkName("Link");
    for (TrxObject* object : links)
    {
        TrxLinkBase* link = LinkOf(object);
        if (!LinkInside(link, box))
            continue;
        Qov::ConfigNode* node = tree.AddChild(linkName.Handle());
        node->SetString(link->GetTypeName().Handle());
        link->Save(*node);
        // The saved end references are cleared because a point's index has meaning only in the
        // level it came from. The positions and kinds written below take their place.
        Key(*node, "Part1")->SetInt(0);
        Key(*node, "Part2")->SetInt(0);
        Key(*node, "Part1Point")->SetFloat3(link->GetPointA()->GetPosition());
        Key(*node, "Part2Point")->SetFloat3(link->GetPointB()->GetPosition());
        // An anchor copied elsewhere is no anchor: it pastes as a plain point.
        int32_t kindA = link->GetPointA()->GetKind(), kindB = link->GetPointB()->GetKind();
        Key(*node, "Part1Type")->SetInt(kindA == TrxPoint::kAnchor ? TrxPoint::kPlain : kindA);
        Key(*node, "Part2Type")->SetInt(kindB == TrxPoint::kAnchor ? TrxPoint::kPlain : kindB);
        if (link->GetKind() == TrxLinkBase::kDeck)
            if (TrxObject* deck = FindDeckOnLink(link))
                Key(*node, "DeckType")->SetString(deck->GetTypeName().Handle());
    }
}

void Level::PasteFromClipboard(const Qov::ConfigNode& tree)
{
    for (int i = 0; i < tree.CountAllChildren(); ++i)
    {
        const Qov::ConfigNode& node = *tree.GetChild(i);
        Qov::PooledString definitionName = node.ToString();
        Qov::PooledString linkKind;
        if (const Qov::ConfigNode* k = FindKey(node, "Link"))
            linkKind = k->ToString();
        // A missing or unknown "Link" value gives a normal link.
        int32_t kind = linkKind == Qov::PooledString("Cross") ? TrxLinkBase::kCross
                       : linkKind == Qov::PooledString("Deck") ? TrxLinkBase::kDeck
                                                               : TrxLinkBase::kNormal;
        Qov::Vector3 positions[2];
        int32_t kinds[2] = {TrxPoint::kPlain, TrxPoint::kPlain};
        const char* pointKeys[2] = {"Part1Point", "Part2Point"};
        const char* typeKeys[2] = {"Part1Type", "Part2Type"};
        TrxPoint* ends[2] = {};
        for (int e = 0; e < 2; ++e)
        {
            if (const Qov::ConfigNode* p = FindKey(node, pointKeys[e]))
                p->GetFloat3(positions[e]);
            if (const Qov::ConfigNode* t = FindKey(node, typeKeys[e]))
                t->GetInt(kinds[e]);
            ends[e] = FindOrCreatePoint(positions[e], kinds[e]);
        }
        TrxLinkBase* link = CreateLink(definitionName.Text(), kind, ends[0], ends[1]);
        const Qov::ConfigNode* deckType = FindKey(node, "DeckType");
        if (link && deckType && !deckType->ToString().IsEmpty())
            CreateDeck(deckType->ToString().Text(), link);
    }
    float box[6];
    if (!GetPendingPointsBox(box))
        return;
    // The anchor is the middle of the group, snapped to steps of five in x and z but exact in
    // height. Points from x 10 to 33 have their middle at 21.5, which gives an anchor at 20 and
    // offsets of -10 and 13.
    selectionAnchor = Qov::Vector3(RoundToFive((box[0] + box[3]) * 0.5f), (box[1] + box[4]) * 0.5f,
                                   RoundToFive((box[2] + box[5]) * 0.5f));
    for (TrxObject* object : pendingPoints)
        if (TrxPoint* point = dynamic_cast<TrxPoint*>(object))
            point->offset = point->GetPosition() - selectionAnchor;
}

bool Level::GetPendingPointsBox(float box[6]) const
{
    if (pendingPoints.Count() == 0)
        return false;
    const Qov::Vector3& first = pendingPoints.At(0)->GetPosition();
    box[0] = box[3] = first.x;
    box[1] = box[4] = first.y;
    box[2] = box[5] = first.z;
    for (TrxObject* point : pendingPoints)
    {
        const Qov::Vector3& p = point->GetPosition();
        box[0] = std::min(box[0], p.x), box[3] = std::max(box[3], p.x);
        box[1] = std::min(box[1], p.y), box[4] = std::max(box[4], p.y);
        box[2] = std::min(box[2], p.z), box[5] = std::max(box[5], p.z);
    }
    return true;
}

// ---- group moves

void Level::PlacePendingGroup()
{
    for (TrxObject* object : pendingPoints)
    {
        TrxPoint* point = dynamic_cast<TrxPoint*>(object);
        if (!point)
            continue;
        Qov::Vector3 place = selectionAnchor + point->offset;
        // Snapping changes the position but not the offset, so the next move starts from the
        // group's true shape and snaps do not add up.
        if (TrxPoint* near = FindPointNear(place, 5.0f))
            place = near->GetPosition();
        point->SetPosition(place);
    }
    linksChanged = true;
}

void Level::MovePendingSelection(const Qov::Vector3& target)
{
    if (pendingPoints.Count() == 0)
        return;
    // Only x and z follow the target; the group keeps its height.
    selectionAnchor.x = target.x;
    selectionAnchor.z = target.z;
    PlacePendingGroup();
}

// Mirrors about the anchor, not the exact middle: with the anchor at 20, offsets -10 and 13 turn
// points at 10 and 33 into 30 and 7, before any snapping. A second call restores the offsets.
void Level::MirrorPendingSelection()
{
    if (pendingPoints.Count() == 0)
        return;
    for (TrxObject* object : pendingPoints)
        if (TrxPoint* point = dynamic_cast<TrxPoint*>(object))
            point->offset.x = -point->offset.x;
    PlacePendingGroup();
}

} // namespace Trellan
