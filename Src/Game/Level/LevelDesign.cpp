// The editor's view of the design: lookups, placing pending parts, checking them and committing them.
// The editor never changes the committed design directly; it places pending parts, asks for a check after
// every change and commits when the player lets go.
#include "Game/Level/Level.h"

#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Sim/Sim.h"

#include <cmath>

namespace Trellan {

namespace {

// Limit for treating a position as a committed point. The test is strict, so exactly 2.2 units
// away does not count.
constexpr float kSnapRadius = 2.2f;
// Slightly wider than the committed radius and used for pending points alone.
constexpr float kPendingSnapRadius = 2.4f;
// Offset in y from one side of a deck to the other.
constexpr float kDeckWidth = 10.0f;

TrxLinkBase* AsLink(TrxObject* object)
{
    return dynamic_cast<TrxLinkBase*>(object);
}

TrxPoint* AsPoint(TrxObject* object)
{
    return dynamic_cast<TrxPoint*>(object);
}

float DistanceSquared(const Qov::Vector3& a, const Qov::Vector3& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

Qov::Vector3 AcrossDeck(const Qov::Vector3& p)
{
    return Qov::Vector3(p.x, p.y + kDeckWidth, p.z);
}

// The order of the ends does not matter. They are compared by address, so two points at the same
// place still differ.
bool Joins(const TrxLinkBase* link, const TrxObject* a, const TrxObject* b)
{
    return (link->GetPointA() == a && link->GetPointB() == b) || (link->GetPointA() == b && link->GetPointB() == a);
}

// Compares squared distances, which avoids the square root. With radius 2.2 the limit starts at
// 4.84; an object 2 units away lowers it to 4, and a later one 1 unit away then wins. On a tie the
// earlier object stays. Null when nothing lies inside the radius.
TrxObject* NearestIn(const LevelObjectList& list, const Qov::Vector3& position, float radius)
{
    TrxObject* best = nullptr;
    float bestDistance = radius * radius;
    for (TrxObject* object : list)
    {
        float d = DistanceSquared(object->GetPosition(), position);
        if (d < bestDistance)
        {
            best = object;
            bestDistance = d;
        }
    }
    return best;
}

// A new object of the definition when it is of class T; none otherwise (a wrong class is released).
template <class T>
T* CreateAs(const char* definitionName)
{
    // The caller owns the reference that comes back. Null covers both a definition that yields no
    // object and one of another class.
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject(definitionName);
    T* typed = dynamic_cast<T*>(object);
    if (object && !typed)
        object->Release();
    return typed;
}

} // namespace

// ---- lookups

TrxPoint* Level::FindPointNear(const Qov::Vector3& position, float radius) const
{
    // The cast is unchecked, so the list must hold nothing but points.
    return static_cast<TrxPoint*>(NearestIn(points, position, radius));
}

TrxPoint* Level::FindPendingPointNear(const Qov::Vector3& position) const
{
    return static_cast<TrxPoint*>(NearestIn(pendingPoints, position, kPendingSnapRadius));
}

TrxLinkBase* Level::FindLinkBetween(const TrxObject* a, const TrxObject* b) const
{
    for (TrxObject* object : links)
        if (TrxLinkBase* link = AsLink(object); link && Joins(link, a, b))
            return link;
    return nullptr;
}

// Searches committed decks; pending ones have their own lookup below. The link must not be null,
// since null would match a deck that has no link.
TrxObject* Level::FindDeckOnLink(const TrxLinkBase* link) const
{
    for (TrxObject* deck : decks)
        if (DeckLinkOf(deck) == link)
            return deck;
    return nullptr;
}

TrxObject* Level::FindPendingDeckOnLink(const TrxLinkBase* link) const
{
    for (TrxObject* deck : pendingDecks)
        if (DeckLinkOf(deck) == link)
            return deck;
    return nullptr;
}

bool Level::HasDeckAt(const Qov::Vector3& position) const
{
    // Goes from position to point, to the links ending there, to a deck on one of them. Just the
    // nearest committed point is tried.
    TrxPoint* point = FindPointNear(position, kSnapRadius);
    if (!point)
        return false;
    for (TrxObject* object : links)
    {
        TrxLinkBase* link = AsLink(object);
        if (link && (link->GetPointA() == point || link->GetPointB() == point) && FindDeckOnLink(link))
            return true;
    }
    return false;
}

// Gives the nearest committed link within 2 units in the side view, whether or not a deck lies on
// it.
TrxLinkBase* Level::FindDeckLinkAt(const Qov::Vector3& position) const
{
    TrxLinkBase* best = nullptr;
    float bestDistance = 4.0f;
    for (TrxObject* object : links)
    {
        TrxLinkBase* link = AsLink(object);
        if (!link || !link->GetPointA() || !link->GetPointB())
            continue;
        const Qov::Vector3& a = link->GetPointA()->GetPosition();
        const Qov::Vector3& b = link->GetPointB()->GetPosition();
        // Both ends must share the position's y, which leaves out links that run across the deck
        // and those of the other side.
        if (std::fabs(a.y - position.y) >= 0.01f || std::fabs(b.y - position.y) >= 0.01f)
            continue;
        // Distance in the side view (x, z) to the segment, not to its line.
        float ex = b.x - a.x, ez = b.z - a.z;
        float px = position.x - a.x, pz = position.z - a.z;
        float lengthSquared = ex * ex + ez * ez;
        // t is the place along the link, 0 at a and 1 at b. For a link from x 0 to 10 and a
        // position at x 11 on the same height, t is 1.1, clamped to 1, and the squared distance is
        // 1. At x 12 it is 4, which is no longer below the limit. A link without length in this
        // view is measured from a.
        float t = lengthSquared > 0.0f ? (px * ex + pz * ez) / lengthSquared : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        float dx = px - t * ex, dz = pz - t * ez;
        float d = dx * dx + dz * dz;
        if (d < bestDistance)
        {
            best = link;
            bestDistance = d;
        }
    }
    return best;
}

int Level::FindDeckFrameLinks(const TrxLinkBase* link, TrxLinkBase* out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = nullptr;
    TrxPoint* a = link ? link->GetPointA() : nullptr;
    TrxPoint* b = link ? link->GetPointB() : nullptr;
    if (!a || !b)
        return 0;
    // The far side is looked for at y + 10, so the link given has to be on the side with the
    // smaller y. Without committed points at both far corners there is no frame and the result is
    // 0.
    TrxPoint* a2 = FindPointNear(AcrossDeck(a->GetPosition()), kSnapRadius);
    TrxPoint* b2 = FindPointNear(AcrossDeck(b->GetPosition()), kSnapRadius);
    if (!a2 || !b2)
        return 0;
    int count = 0;
    for (TrxObject* object : links)
    {
        TrxLinkBase* l = AsLink(object);
        if (!l)
            continue;
        int slot = Joins(l, a2, b2) ? 0 : Joins(l, a, b) ? 1 : Joins(l, a, b2) ? 2 : Joins(l, b, a2) ? 3 : -1;
        if (slot < 0)
            continue;
        out[slot] = l;
        if (++count == 4)
            break;
    }
    return count;
}

void Level::SetPointMarkersVisible(bool on)
{
    // The flag is passed on inverted: on = true gives the points the same edit view state, false,
    // that CreatePoint gives a new one.
    for (TrxObject* object : points)
        if (TrxPoint* point = AsPoint(object))
            point->SetEditView(!on);
}

// ---- placement

void Level::AddToDesign(TrxObject* object)
{
    AttachObject(kDesign, object);
    object->SetEffectsActive(true);
}

TrxPoint* Level::CreatePoint(const Qov::Vector3& position, int32_t kind)
{
    // A joint also starts as a plain "point" here; MatchPointClass swaps the object once the point
    // is committed.
    TrxPoint* point = CreateAs<TrxPoint>(kind == TrxPoint::kCable ? "scpoint" : "point");
    if (!point)
        return nullptr;
    AdoptObject(point);
    AddToDesign(point);
    point->SetPosition(position);
    point->SetKind(kind);
    pendingPoints.Append(point);
    point->SetEditView(false);
    return point;
}

TrxPoint* Level::FindOrCreatePoint(const Qov::Vector3& position, int32_t kind)
{
    // Committed points are not searched. A new point may therefore lie on top of one, and
    // CommitEdit then joins the two. A point that is found keeps its own kind.
    if (TrxPoint* point = FindPendingPointNear(position))
        return point;
    return CreatePoint(position, kind);
}

TrxLinkBase* Level::CreateLink(const char* definitionName, int32_t kind, TrxPoint* a, TrxPoint* b)
{
    TrxLinkBase* link = CreateAs<TrxLinkBase>(definitionName);
    if (!link)
        return nullptr;
    AdoptObject(link);
    AddToDesign(link);
    link->Connect(kind, a, b);
    pendingLinks.Append(link);
    // Makes CommitEdit run the check itself if none follows this change.
    linksChanged = true;
    return link;
}

TrxLinkBase* Level::CreateLinkObject(int32_t material, int32_t kind, TrxPoint* a, TrxPoint* b)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    // The lookup key is the index plus 2. Material 13 asks for key 15 and, when that grade has no
    // definition, falls back to 13 % 10 + 2 = 5, the basic grade of the same material.
    TrxObject* definition = registry.FindBySimKey(false, material + 2);
    if (!definition && material > 9)
        definition = registry.FindBySimKey(false, material % 10 + 2);
    if (!definition)
        return nullptr;
    // Taken before the release, because the definition must not be used after it.
    Qov::PooledString typeName = definition->GetTypeName();
    definition->Release();
    return CreateLink(typeName.Text(), kind, a, b);
}

TrxObject* Level::CreateDeckForLink(TrxLinkBase* link)
{
    if (!link || !link->GetPointA())
        return nullptr;
    // The y of the first end alone decides the style, for the strip from there to the far side of
    // the deck.
    float y = link->GetPointA()->GetPosition().y;
    switch (Sim_GetDeckStyle(y, y + kDeckWidth))
    {
    case 1:
        return CreateDeck("road_deck", link);
    case 2:
        return CreateDeck("rail_deck", link);
    default:
        return nullptr;
    }
}

TrxPoint* Level::MatchPointClass(TrxPoint* point)
{
    // A null or pending point has no index here and comes back unchanged.
    int index = point ? points.IndexOf(point) : -1;
    if (index < 0)
        return point;
    const bool isJoint = dynamic_cast<TrxJoint*>(point) != nullptr;
    const bool wantJoint = point->GetKind() == TrxPoint::kJoint;
    if (isJoint == wantJoint)
        return point;
    TrxPoint* replacement = CreateAs<TrxPoint>(wantJoint ? "joint" : "point");
    if (!replacement)
        return point;
    AdoptObject(replacement);
    replacement->SetPosition(point->GetPosition());
    AddToDesign(replacement);
    // Taking over the same slot keeps the point's index. The list's reference to the old point is
    // now held by this method alone.
    points.items[size_t(index)] = replacement;
    for (TrxObject* object : links)
        if (TrxLinkBase* link = AsLink(object))
            RewriteEnds(link, point, replacement);
    // Pending links may end at the old point too; they must not keep a point that is about to go.
    RetargetPendingLinks(point, replacement);
    // Gives up the reference the list held. This has to come last, when no link in either list
    // ends at the old point.
    ReleaseObject(point, kDesign);
    replacement->SetEditView(false);
    return replacement;
}

void Level::RewriteEnds(TrxLinkBase* link, const TrxPoint* from, TrxPoint* to)
{
    // Connects again only if an end really changes, and keeps the link's kind.
    TrxPoint* a = link->GetPointA() == from ? to : link->GetPointA();
    TrxPoint* b = link->GetPointB() == from ? to : link->GetPointB();
    if (a != link->GetPointA() || b != link->GetPointB())
        link->Connect(link->GetKind(), a, b);
}

void Level::RetargetPendingLinks(const TrxPoint* oldPoint, TrxPoint* newPoint)
{
    for (TrxObject* object : pendingLinks)
        if (TrxLinkBase* link = AsLink(object))
            RewriteEnds(link, oldPoint, newPoint);
}

// ---- checking and committing

bool Level::ValidatePendingParts()
{
    // Being hidden is how a committed link is marked for deletion by CommitEdit, so marks from an
    // earlier check are cleared first.
    for (TrxObject* link : links)
        link->SetVisible(true);
    bool result = true;
    for (TrxObject* object : pendingLinks)
    {
        TrxLinkBase* link = AsLink(object);
        if (!link || !link->GetPointA() || !link->GetPointB())
        {
            object->SetVisible(false);
            continue;
        }
        // Null means that the end is free, with no committed point within reach.
        TrxPoint* a = FindPointNear(link->GetPointA()->GetPosition(), kSnapRadius);
        TrxPoint* b = FindPointNear(link->GetPointB()->GetPosition(), kSnapRadius);
        // A hidden link is left out without failing the edit: one that is invalid, repeats a
        // committed link, has both ends on one committed point, or joins two anchors without being
        // a suspension cable.
        bool hidden = !link->IsValid();
        if (!hidden && a && b)
            hidden = FindLinkBetween(a, b) || a == b ||
                     (a->GetKind() == TrxPoint::kAnchor && b->GetKind() == TrxPoint::kAnchor &&
                      !link->IsSuspensionCable());
        if (!hidden)
        {
            // Ends on a committed point skip the ground test. One link that fails here rejects the
            // whole edit, so the remaining links need no check.
            if (link->IsTooLong() || (!a && !IsPointClearOfGround(link->GetPointA())) ||
                (!b && !IsPointClearOfGround(link->GetPointB())))
            {
                result = false;
                break;
            }
        }
        link->SetVisible(!hidden);
        // A deck follows its link, and this also shows it again after an earlier check had hidden
        // it.
        if (TrxObject* deck = FindPendingDeckOnLink(link))
            deck->SetVisible(!hidden);
    }
    if (result)
    {
        for (TrxObject* deck : pendingDecks)
        {
            if (!IsDeckValid(deck))
                deck->SetVisible(false);
            TrxLinkBase* link = DeckLinkOf(deck);
            if (!deck->IsVisible() || !link)
                continue;
            // A committed link across the end of a new deck goes with the next commit.
            for (TrxPoint* end : {link->GetPointA(), link->GetPointB()})
            {
                if (!end)
                    continue;
                // Both p and q are committed points, so this finds a link that runs straight
                // across at this end of the deck.
                TrxPoint* p = FindPointNear(end->GetPosition(), kSnapRadius);
                TrxPoint* q = FindPointNear(AcrossDeck(end->GetPosition()), kSnapRadius);
                if (p && q)
                    if (TrxLinkBase* across = FindLinkBetween(p, q))
                        across->SetVisible(false);
            }
        }
    }
    else
    {
        for (TrxObject* link : pendingLinks)
            link->SetVisible(false);
        for (TrxObject* deck : pendingDecks)
            deck->SetVisible(false);
    }
    UpdateHintsIfTutorialRuns(true);
    // The visibility flags are now up to date, so CommitEdit can rely on them without a second
    // check.
    linksChanged = false;
    return result;
}

bool Level::CommitEdit()
{
    // The result is not needed: a failed check hides every pending link and shows every committed
    // one, so nothing below is deleted or merged.
    if (linksChanged)
        ValidatePendingParts();

    std::vector<TrxObject*> hidden;
    for (TrxObject* link : links)
        if (!link->IsVisible())
            hidden.push_back(link);
    if (!hidden.empty())
        DeleteLinks(hidden.data(), int(hidden.size()));

    bool merged = false;
    // The index moves on only past links that stay; after a merge the next link has moved into the
    // same place.
    for (int i = 0; i < pendingLinks.Count();)
    {
        TrxLinkBase* link = AsLink(pendingLinks.At(i));
        if (!link || !link->IsVisible() || !link->GetPointA() || !link->GetPointB())
        {
            ++i;
            continue;
        }
        TrxPoint* ends[2] = {link->GetPointA(), link->GetPointB()};
        TrxPoint* joined = nullptr; // a pending point this link moved into the design
        for (TrxPoint*& end : ends)
        {
            // The first end may have entered the design a moment ago, so the second can find it
            // here. The same lookup lets links sharing a pending point meet: the first link moves
            // it, later ones find it at distance 0.
            if (TrxPoint* committed = FindPointNear(end->GetPosition(), kSnapRadius))
            {
                // The replaced point stays pending and is released below, so every pending link
                // that ends at it must move to the committed one first.
                RetargetPendingLinks(end, committed);
                end = committed;
            }
            else
            {
                int at = pendingPoints.IndexOf(end);
                if (at >= 0)
                {
                    points.Append(pendingPoints.Take(at));
                    joined = end;
                }
            }
        }
        // Two free ends closer than the snap radius become one point: a link from a point to itself carries
        // nothing and has no length for the test to stretch, so it is dropped with the parts not merged. The
        // point its first end brought into the design goes back with it, or it would be saved on its own.
        if (ends[0] == ends[1])
        {
            // With ends at x 0 and x 2 the first enters the design, and the second finds it, as 4
            // is below 4.84. Only a point this link brought in goes back; one that an earlier link
            // committed stays.
            if (joined)
                if (int at = points.IndexOf(joined); at >= 0)
                    pendingPoints.Append(points.Take(at));
            ++i;
            continue;
        }
        // A deck that is invalid or hidden stays pending and is discarded, while its link is still
        // committed.
        if (TrxObject* deck = FindPendingDeckOnLink(link); deck && IsDeckValid(deck) && deck->IsVisible())
            decks.Append(pendingDecks.Take(pendingDecks.IndexOf(deck)));
        // The reference passes from the pending list to the committed one through the Append
        // below.
        pendingLinks.Take(i);
        link->Connect(link->GetKind(), ends[0], ends[1]);
        links.Append(link);
        merged = true;
    }
    // Clears what was not merged: hidden links, points replaced by committed ones and decks left
    // behind.
    DiscardPending();
    if (merged)
    {
        // The score belonged to the design before this change.
        Score = 0;
        UpdateHintsIfTutorialRuns(false);
    }
    // True only when a link was added; deleting hidden links alone does not count.
    return merged;
}

void Level::DiscardPending()
{
    for (LevelObjectList* list : {&pendingLinks, &pendingPoints, &pendingDecks})
        ReleaseList(*list, kDesign);
    UpdateHintsIfTutorialRuns(false);
}

void Level::UpdateHintsIfTutorialRuns(bool withPending)
{
    if (tutorial && tutorial->IsRunning())
        UpdateTutorialHints(withPending);
}

} // namespace Trellan
