#include "Game/Objects/TrxHydraulic.h"

#include "Game/Objects/TrxHydraulicSet.h"

namespace Trellan {

bool TrxHydraulic::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxLinkBase::LoadDefinition(node))
        return false;
    set = TrxHydraulicSet::FindIn(*this);
    return set != nullptr;
}

bool TrxHydraulic::CopyTo(TrxObject* copy) const
{
    if (!TrxLinkBase::CopyTo(copy))
        return false;
    auto* target = static_cast<TrxHydraulic*>(copy);
    target->set = TrxHydraulicSet::FindIn(*target);
    return target->set != nullptr;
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
