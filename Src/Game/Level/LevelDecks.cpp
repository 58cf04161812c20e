// What the design editing needs of decks and of the ground, kept in one place. Decks and the ground test
// belong to the level's object and runtime code; until those land, no deck can exist (none is created and
// none loads), so these answer as for a design without decks.
#include "Game/Level/Level.h"

#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"

namespace Trellan {

TrxLinkBase* Level::DeckLinkOf(const TrxObject* /*deck*/)
{
    return nullptr;
}

bool Level::IsDeckValid(const TrxObject* /*deck*/)
{
    return false;
}

TrxObject* Level::CreateDeck(const char* /*definitionName*/, TrxLinkBase* /*link*/)
{
    return nullptr;
}

} // namespace Trellan
