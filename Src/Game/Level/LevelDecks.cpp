// What the design editing needs of decks and of the ground, kept in one place.
#include "Game/Level/Level.h"

#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"

namespace Trellan {

TrxLinkBase* Level::DeckLinkOf(const TrxObject* deck)
{
    const auto* d = dynamic_cast<const TrxDeck*>(deck);
    return d ? d->GetLink() : nullptr;
}

bool Level::IsDeckValid(const TrxObject* deck)
{
    const auto* d = dynamic_cast<const TrxDeck*>(deck);
    return d && d->IsValid();
}

TrxObject* Level::CreateDeck(const char* definitionName, TrxLinkBase* link)
{
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject(definitionName);
    auto* deck = dynamic_cast<TrxDeck*>(object);
    if (!deck)
    {
        // A definition of another class is no deck.
        if (object)
            object->Release();
        return nullptr;
    }
    deck->Init(this, designRoot, link);
    deck->SetEffectsActive(true);
    pendingDecks.Append(deck);
    return deck;
}

bool Level::IsPointClearOfGround(const TrxPoint* point) const
{
    if (!point || point->GetKind() == TrxPoint::kAnchor || !landMap.HasTable())
        return true;
    // Under the landscape when the way straight up meets it.
    const Qov::Vector3& p = point->GetPosition();
    SimVec3 hit, normal;
    float parameter = 0.0f;
    return !landMap.IntersectSegment(SimVec3{p.x, p.y, p.z}, SimVec3{p.x, p.y, p.z + 1000.0f}, hit, normal,
                                     parameter);
}

} // namespace Trellan
