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
