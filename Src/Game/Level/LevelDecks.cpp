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

} // namespace Trellan
