/*
 * Lays three stretched child pieces between two end points and passes stress, selection, mesh
 * value, start, finish and pause on to them. Loading and copying both end in CollectParts, which
 * finds the pieces among the children and decides success, so it has to run after the base class
 * has made those children. Place does nothing until three pieces are known, while the forwarding
 * methods skip empty slots.
 */
#include "Game/Objects/TrxHydraulicSet.h"

#include "Game/Objects/PlacementMath.h"
#include "Game/Objects/TrxHydraulicPart.h"

namespace Trellan {

using Qov::Vector3;

bool TrxHydraulicSet::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    return CollectParts();
}

bool TrxHydraulicSet::CopyTo(TrxObject* copy) const
{
    if (!TrxObject::CopyTo(copy))
        return false;
    // The copy looks up its own pieces; taking over this set's pointers would make it move the
    // prototype's pieces.
    return static_cast<TrxHydraulicSet*>(copy)->CollectParts();
}

bool TrxHydraulicSet::CollectParts()
{
    int found = 0;
    for (int i = 0; i < ChildCount(); ++i)
    {
        Qov::Particle* node = ChildAt(i);
        if (node->GetType() != kLevelObject)
            continue;
        auto* part = dynamic_cast<TrxHydraulicPart*>(static_cast<TrxObject*>(node));
        if (!part)
            continue;
        // A fourth piece is counted but not stored, so it fails the final test without writing
        // past the array.
        if (found < kPartCount)
            parts[found] = part;
        ++found;
    }
    return found == kPartCount;
}

TrxHydraulicSet* TrxHydraulicSet::FindIn(const Qov::Particle& object)
{
    for (int i = 0; i < object.ChildCount(); ++i)
    {
        Qov::Particle* node = object.ChildAt(i);
        if (node->GetType() != kLevelObject)
            continue;
        if (auto* set = dynamic_cast<TrxHydraulicSet*>(static_cast<TrxObject*>(node)))
            return set;
    }
    return nullptr;
}

void TrxHydraulicSet::Place(const Vector3& a, const Vector3& b, bool placed)
{
    if (!parts[0] || !parts[1] || !parts[2])
        return;
    const float l0 = parts[0]->GetLength(), l1 = parts[1]->GetLength(), l2 = parts[2]->GetLength();
    const float total = l0 + l1 + l2;
    const Vector3 d = b - a;
    const float dist = Qov::FastHypot(Qov::FastHypot(d.x, d.y), d.z);

    // Below 0.01 the direction would be divided by almost nothing, and beyond the summed lengths
    // the pieces cannot reach, so both cases fall back to equal thirds.
    if (!placed || dist < 0.01f || dist > total)
    {
        const Vector3 third = d * 0.33333334f;
        const Vector3 p1 = a + third;
        const Vector3 p2 = p1 + third;
        parts[0]->Place(p1, a, !placed);
        parts[1]->Place(p2, p1, !placed);
        parts[2]->Place(b, p2, !placed);
        return;
    }

    // Telescope: piece 0 stays at a, piece 2 at b, piece 1 slides out between them as the distance grows.
    const Vector3 u = d * (1.0f / d.Length());
    const Vector3 q0 = a + u * l0;
    const Vector3 q1 = q0 + u * l1;
    const Vector3 r = b - u * l2;
    // With three lengths of 10: under 10 each piece is given the ends b and a; at 12 piece 1 ends
    // at 11; at 20 it trails b by 2 and spans 8 to 18; from 22 on it stays at 10 to 20 while piece
    // 2 moves on. Piece 1's leading end agrees on both sides of 10, 14 and 22, so it does not
    // jump.
    if (dist < l0)
    {
        for (TrxHydraulicPart* part : parts)
            part->Place(b, a, false);
    }
    else if (dist < l0 + 4.0f)
    {
        parts[0]->Place(q0, a, false);
        parts[1]->Place(b - u * ((dist - l0) * 0.5f), a, false);
        parts[2]->Place(b, a, false);
    }
    else if (dist < l0 + l1 + 2.0f)
    {
        const Vector3 w = b - u * 2.0f;
        parts[0]->Place(q0, a, false);
        parts[1]->Place(w, w - u * l1, false);
        parts[2]->Place(b, r, false);
    }
    else
    {
        parts[0]->Place(q0, a, false);
        parts[1]->Place(q1, q0, false);
        parts[2]->Place(b, r, false);
    }
}

void TrxHydraulicSet::SetStress(const float values[4])
{
    for (TrxHydraulicPart* part : parts)
        if (part)
            part->GetMesh().SetStress(values);
}

void TrxHydraulicSet::SetSelected(bool selected)
{
    for (TrxHydraulicPart* part : parts)
        if (part)
            part->GetMesh().SetSelected(selected);
}

void TrxHydraulicSet::SetMeshValue(float value)
{
    for (TrxHydraulicPart* part : parts)
        if (part)
            part->GetMesh().SetMeshValue(value);
}

void TrxHydraulicSet::Start()
{
    for (TrxHydraulicPart* part : parts)
        if (part)
            part->Start();
}

void TrxHydraulicSet::Finish()
{
    for (TrxHydraulicPart* part : parts)
        if (part)
            part->Finish();
}

void TrxHydraulicSet::SetPaused(bool paused)
{
    for (TrxHydraulicPart* part : parts)
        if (part)
            part->SetPaused(paused);
}

} // namespace Trellan
