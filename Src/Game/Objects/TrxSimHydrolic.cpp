/*
 * Turns link ends and phase starts into calls on the hydraulic set. TrxSimLink::Update reaches the
 * Place below, which replaces the link's own and ends a motion at its target; Update here then
 * ends the motion of a broken link. Both return motion to kStill, so the second does not call
 * Finish again.
 */
#include "Game/Objects/TrxSimHydrolic.h"

#include "Game/Objects/PlacementMath.h"
#include "Game/Objects/TrxHydraulicSet.h"
#include "Game/Sim/Sim.h"

namespace Trellan {

using Qov::Vector3;

bool TrxSimHydrolic::LoadDefinition(const Qov::ConfigNode& node)
{
    return TrxSimLink::LoadDefinition(node) && TrxHydraulicSet::Attach(*this, set);
}

bool TrxSimHydrolic::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxSimHydrolic*>(copy);
    // The copy looks up its own child; a copied pointer would drive the source's set.
    return TrxSimLink::CopyTo(copy) && TrxHydraulicSet::Attach(*target, target->set);
}

void TrxSimHydrolic::Place(const Vector3& a, const Vector3& b, const Vector3& /*up*/)
{
    if (IsNearlySame(a, endA) && IsNearlySame(b, endB))
        return;
    endA = a;
    endB = b;
    if (!set)
        return;
    // placed is still false for the first layout, which also fixes the length that later targets
    // are measured against.
    if (!placed)
        startLength = ExactDistance(a, b);
    set->Place(a, b, placed);
    placed = true;
    EndMotionAtTarget();
}

bool TrxSimHydrolic::IsAtTarget(int32_t kind) const
{
    const float d = ExactDistance(endA, endB);
    // With a startLength of 10, contracting is done at 5.1 or less and extending at 9.9 or more.
    return (kind == kContracting && d <= 0.51f * startLength) || (kind == kExtending && d >= 0.99f * startLength);
}

void TrxSimHydrolic::EndMotionAtTarget()
{
    if (motion != kStill && IsAtTarget(motion))
    {
        motion = kStill;
        set->Finish();
    }
}

void TrxSimHydrolic::Update(float dt)
{
    TrxSimLink::Update(dt);
    if (set && motion != kStill && Sim_IsLinkFragment(solverIndex))
    {
        // Broken: it will not reach its target.
        motion = kStill;
        set->Finish();
    }
}

void TrxSimHydrolic::OnPhaseStarted(int /*phaseNumber*/, int phaseType)
{
    if (!set || (phaseType != kContracting && phaseType != kExtending) || Sim_IsLinkFragment(solverIndex))
        return;
    // A hydraulic already at the phase's target does not move, so no placement would ever end its motion
    // and its running sound would never stop.
    if (placed && IsAtTarget(phaseType))
        return;
    motion = phaseType;
    set->Start();
}

void TrxSimHydrolic::SetPaused(bool paused)
{
    if (set)
        set->SetPaused(paused);
}

void TrxSimHydrolic::SetStress(const float values[4])
{
    if (set)
        set->SetStress(values);
}

void TrxSimHydrolic::SetSelected(bool selected)
{
    if (set)
        set->SetSelected(selected);
}

void TrxSimHydrolic::SetMeshValue(float value)
{
    if (set)
        set->SetMeshValue(value);
}

} // namespace Trellan
