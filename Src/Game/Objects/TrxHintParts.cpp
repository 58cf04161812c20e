/*
 * Loads, copies and places the translucent parts that show where to build. A link hint reads its
 * two spots in Load, which ends in the virtual Rebuild, so each kind lays itself out in its own
 * way: as a stretched mesh, as the same mesh shifted along y, or through a hydraulic set.
 */
#include "Game/Objects/TrxHintParts.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/PlacementMath.h"
#include "Game/Objects/TrxHydraulicSet.h"

#include <cmath>

namespace Trellan {

using Qov::ConfigNode;

bool TrxTPoint::LoadDefinition(const ConfigNode& node)
{
    if (!TrxSceneObject::LoadDefinition(node))
        return false;
    SetAlpha(0.3f);
    return true;
}

bool TrxTPoint::CopyTo(TrxObject* copy) const
{
    if (!TrxSceneObject::CopyTo(copy))
        return false;
    copy->SetAlpha(0.3f);
    return true;
}

bool TrxTLink::LoadDefinition(const ConfigNode& node)
{
    endA = endB = Qov::Vector3();
    if (!TrxObject::LoadDefinition(node))
        return false;
    // The mesh is optional here, but one that is named and does not load still fails the
    // definition.
    if (FindKey(node, "Mesh") && !mesh.LoadFromDefinition(node, *this))
        return false;
    SetAlpha(alpha);
    return true;
}

bool TrxTLink::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxTLink*>(copy);
    mesh.CopyTo(target->mesh, *target);
    target->endA = endA;
    target->endB = endB;
    target->SetAlpha(alpha);
    return TrxObject::CopyTo(copy);
}

bool TrxTLink::Load(const ConfigNode& node)
{
    if (!TrxObject::Load(node))
        return false;
    const Qov::PooledString key("Position");
    Qov::Vector3* ends[2] = {&endA, &endB};
    for (int i = 0; i < 2; ++i)
    {
        // Both ends use the same key and are told apart by order: the first fills endA, the second
        // endB. A missing or empty one leaves that end as it was.
        const ConfigNode* p = node.FindNthChild(key.Handle(), i);
        if (p && !p->IsEmpty())
        {
            float f[3] = {0, 0, 0};
            ReadFloats(*p, f, 3);
            *ends[i] = Qov::Vector3(f[0], f[1], f[2]);
        }
    }
    Rebuild();
    return true;
}

void TrxTLink::Save(ConfigNode& node) const
{
    // The order of these two lines matters, since Load takes the first "Position" as endA.
    AddKey(node, "Position")->SetFloat3(endA);
    AddKey(node, "Position")->SetFloat3(endB);
    TrxObject::Save(node);
}

void TrxTLink::Rebuild()
{
    mesh.StretchTo(FastDistance(endA, endB));
    PlaceFacing(endA, endB);
}

void TrxTLink::RecalculateBoundingSphere()
{
    m_sphere = SpanSphere(endA, endB);
}

void TrxTDeck::Rebuild()
{
    // The stored ends themselves move, so the placement and the bounding sphere both use the
    // shifted spots: y = 5 becomes 0.
    endA.y -= 5.0f;
    endB.y -= 5.0f;
    TrxTLink::Rebuild();
}

bool TrxTHydraulic::LoadDefinition(const ConfigNode& node)
{
    return TrxTLink::LoadDefinition(node) && TrxHydraulicSet::Attach(*this, set);
}

bool TrxTHydraulic::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxTHydraulic*>(copy);
    // Attach works on the copy after the base copy has run, so the pointer is set for the copy and
    // not taken from the prototype.
    return TrxTLink::CopyTo(copy) && TrxHydraulicSet::Attach(*target, target->set);
}

void TrxTHydraulic::Rebuild()
{
    if (set)
        set->Place(endA, endB, false);
}

} // namespace Trellan
