/*
 * Keeps a deck either laid on a link or standing free, and the link pointer decides which in
 * loading, saving and updating. Load looks for a link between the two points the node names, so
 * the level has to be set before it runs. Save writes the keys that match the state. Update works
 * only on a visible deck: it lays the mesh anew when an end of the link has moved, or holds a free
 * deck at its natural length.
 */
#include "Game/Objects/TrxDeck.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/PlacementMath.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Qov/KernelStandard/Math/Quaternion.h"

#include <utility>

namespace Trellan {

using Qov::ConfigNode;
using Qov::Vector3;

namespace {

// Compares without tolerance, so even the smallest turn makes Save convert the current orientation
// instead of writing the quaternion it read.
bool IsSameMatrix(const Qov::Matrix3& a, const Qov::Matrix3& b)
{
    for (int i = 0; i < 9; ++i)
        if (a.m[i] != b.m[i])
            return false;
    return true;
}

} // namespace

bool TrxDeck::LoadDefinition(const ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    if (!mesh.LoadFromDefinition(node, *this))
        return false;
    naturalLength = mesh.MeasureLength();
    return true;
}

bool TrxDeck::CopyTo(TrxObject* copy) const
{
    // The cast is unchecked: the copy has to be a TrxDeck, such as NewInstance makes.
    auto* target = static_cast<TrxDeck*>(copy);
    mesh.CopyTo(target->mesh, *target);
    bool result = TrxObject::CopyTo(copy);
    target->naturalLength = naturalLength;
    return result;
}

void TrxDeck::Init(Level* owner, Qov::Particle* parent, TrxLinkBase* onLink)
{
    SetLevel(owner);
    link = onLink;
    if (parent)
        AttachToParent(parent);
}

bool TrxDeck::Load(const ConfigNode& node)
{
    link = nullptr;
    if (const ConfigNode* ends = FindKey(node, "Link");
        ends && ends->GetKind() == Qov::ConfigValueKind::IntArray && ends->GetArrayCount() >= 2 && level)
    {
        int32_t index[2] = {0, 0};
        ReadInts(*ends, index, 2);
        TrxPoint* a = level->PointAt(index[0]);
        TrxPoint* b = level->PointAt(index[1]);
        // An index that names no point names no link, not some unconnected one.
        if (a && b)
            link = level->FindLinkBetween(a, b);
    }
    // Also reached when "Link" is present but leads to no link; the deck then stands free.
    if (!link)
    {
        Vector3 position;
        ReadVector(node, "Position", position);
        SetPosition(position);
        // The identity rotation, which stands when the node has no "Orientation".
        float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (const ConfigNode* orientation = FindKey(node, "Orientation"))
            ReadFloats(*orientation, q, 4);
        loadedOrientation = Qov::Quaternion(q[0], q[1], q[2], q[3]);
        loadedOrientation.ToMatrix3(loadedMatrix);
        // Set from the very matrix that is kept, because Save compares the two exactly to tell
        // whether the deck has turned.
        SetOrientation(loadedMatrix);
    }
    return TrxObject::Load(node);
}

void TrxDeck::Save(ConfigNode& node) const
{
    if (link)
    {
        // Points cannot be numbered without a level, so 0 is written for both ends then.
        int32_t ends[2] = {level ? level->GetPointIndex(link->GetPointA()) : 0,
                           level ? level->GetPointIndex(link->GetPointB()) : 0};
        AddKey(node, "Link")->SetIntArray(ends, 2);
    }
    else
    {
        AddKey(node, "Position")->SetFloat3(GetPosition());
        // The quaternion as read while the deck has not turned since: converting it to a matrix and back
        // is not exact, and a design that merely was loaded and saved must not count as changed.
        Qov::Quaternion q = IsSameMatrix(GetOrientation(), loadedMatrix) ? loadedOrientation
                                                                          : Qov::Quaternion::FromMatrix3(GetOrientation());
        const float values[4] = {q.x, q.y, q.z, q.w};
        AddKey(node, "Orientation")->SetFloatArray(values, 4);
    }
    TrxObject::Save(node);
}

void TrxDeck::Update(float dt)
{
    if (IsVisible())
    {
        if (link)
        {
            const TrxPoint* pa = link->GetPointA();
            const TrxPoint* pb = link->GetPointB();
            // The test is against the ends as last laid, not as last seen, so a slow drift adds up
            // until it passes the tolerance and the deck is laid again.
            if (pa && pb && !(IsNearlySame(pa->GetPosition(), endA) && IsNearlySame(pb->GetPosition(), endB)))
            {
                endA = pa->GetPosition();
                endB = pb->GetPosition();
                // Laid from the end with the smaller x, whichever way round the link runs.
                Vector3 first = endA, second = endB;
                // With ends at x = 8 and x = 2, first becomes the one at 2; endA and endB keep the
                // link's own order for the comparison above.
                if (first.x > second.x)
                    std::swap(first, second);
                mesh.StretchTo(FastDistance(first, second));
                // Both ends shift alike, so the length is unaffected: (2, 0, 0) and (8, 0, 0) give
                // a deck about 6 long from (2, 5, 0) to (8, 5, 0).
                const Vector3 across(0.0f, kOffset, 0.0f);
                PlaceFacing(first + across, second + across);
            }
        }
        else if (naturalLength != 0.0f)
        {
            // A copied mesh starts out stretched to 0, so this gives a free deck its real length
            // at its first visible update.
            mesh.StretchTo(naturalLength);
        }
    }
    TrxObject::Update(dt);
}

} // namespace Trellan
