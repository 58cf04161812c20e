/*
 * Loads and copies a link together with its hydraulic set, then hands placement, stress and mesh
 * value on to that set. Without a set, those three calls do nothing.
 */
#include "Game/Objects/TrxHydraulic.h"

#include "Game/Objects/TrxHydraulicSet.h"

namespace Trellan {

bool TrxHydraulic::LoadDefinition(const Qov::ConfigNode& node)
{
    return TrxLinkBase::LoadDefinition(node) && TrxHydraulicSet::Attach(*this, set);
}

bool TrxHydraulic::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxHydraulic*>(copy);
    // The set is looked up for the copy itself, only after the base copy succeeds.
    return TrxLinkBase::CopyTo(copy) && TrxHydraulicSet::Attach(*target, target->set);
}

void TrxHydraulic::Place()
{
    if (set)
        set->Place(endA, endB, false);
}

void TrxHydraulic::SetStress(const float values[4])
{
    if (set)
        set->SetStress(values);
}

void TrxHydraulic::SetMeshValue(float value)
{
    if (set)
        set->SetMeshValue(value);
}

} // namespace Trellan
