/*
 * Reads, copies and writes a design point. The definition gives the marker type EditType, and a
 * saved node gives the kind as a word. SetEditView later compares EditType with the type names of
 * the children to choose which of them show.
 */
#include "Game/Objects/TrxPoint.h"

#include "Game/Objects/ConfigKeys.h"

#include <cstring>

namespace Trellan {

bool TrxPoint::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxSceneObject::LoadDefinition(node))
        return false;
    ReadString(node, "EditType", EditType);
    return true;
}

bool TrxPoint::CopyTo(TrxObject* copy) const
{
    if (!TrxSceneObject::CopyTo(copy))
        return false;
    static_cast<TrxPoint*>(copy)->EditType = EditType;
    return true;
}

bool TrxPoint::Load(const Qov::ConfigNode& node)
{
    Qov::PooledString text;
    ReadString(node, "Point", text);
    const char* t = text.Text();
    if (!std::strcmp(t, "Anchor"))
        kind = kAnchor;
    else if (!std::strcmp(t, "Joint"))
        kind = kJoint;
    else if (!std::strcmp(t, "Cable"))
        kind = kCable;
    else
        kind = kPlain;
    return TrxSceneObject::Load(node);
}

void TrxPoint::Save(Qov::ConfigNode& node) const
{
    // kPlain has no word, so it writes no "Point" key; Load turns any text but the three words
    // back into kPlain.
    const char* text = kind == kAnchor ? "Anchor" : kind == kJoint ? "Joint" : kind == kCable ? "Cable" : nullptr;
    if (text)
        AddKey(node, "Point")->SetString(Qov::PooledString(text).Handle());
    TrxSceneObject::Save(node);
}

void TrxPoint::SetEditView(bool hideMarker)
{
    for (int i = 0; i < ChildCount(); ++i)
    {
        Qov::Particle* child = ChildAt(i);
        // The cast below needs a kLevelObject; other children keep their visibility.
        if (child->GetType() != kLevelObject)
            continue;
        bool same = static_cast<TrxObject*>(child)->GetTypeName() == EditType;
        child->SetVisible(hideMarker ? !same : same);
    }
}

} // namespace Trellan
