/*
 * Keeps one design member stretched between two points and works out its cost and length limit.
 * Material and bond records are read into a prototype, copied into each new link, and then Load
 * turns the saved point numbers into points and hands them to Connect. The two stored ends
 * remember where the mesh was last built; Connect and Update compare the points with them and call
 * Stretch, then Place, when they differ. Cost and length are worked out from the live point
 * positions instead.
 */
#include "Game/Objects/TrxLinkBase.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/PlacementMath.h"
#include "Game/Objects/TrxPoint.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Trellan {

using Qov::ConfigNode;

namespace {

const char* const kKindNames[3] = {"Normal", "Cross", "Quad"};

int KindIndex(const char* text)
{
    for (int i = 0; i < 3; ++i)
        if (!std::strcmp(text, kKindNames[i]))
            return i;
    return -1;
}

// The shared walk of "Link" and "Bond" blocks: "Zero", a copy of another kind, or keys.
template <class Record, class ReadKeys>
void ReadRecords(const ConfigNode& block, Record out[3], ReadKeys readKeys)
{
    // Copies wait until the three kinds have been read, so "Normal" can take its values from
    // "Quad", which is read after it.
    int copyOf[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
    {
        const ConfigNode* child = FindKey(block, kKindNames[i]);
        // A kind that is not in the block keeps what the caller passed in, which is how the struct
        // defaults survive.
        if (!child)
            continue;
        if (child->GetKind() == Qov::ConfigValueKind::String)
        {
            Qov::PooledString text = child->ToString();
            if (!std::strcmp(text.Text(), "Zero"))
            {
                // The defaults are wiped too: a "Zero" material has a MaxLength of 0, not 22.5.
                // Clearing bytes works because both record types hold only plain numbers.
                std::memset(static_cast<void*>(&out[i]), 0, sizeof(Record));
                continue;
            }
            int source = KindIndex(text.Text());
            if (source >= 0)
            {
                copyOf[i] = source;
                continue;
            }
        }
        readKeys(*child, out[i]);
    }
    for (int i = 0; i < 3; ++i)
        if (copyOf[i] >= 0)
            out[i] = out[copyOf[i]];
}

} // namespace

void TrxLinkBase::ReadMaterials(const ConfigNode& block, LinkMaterial out[3])
{
    ReadRecords(block, out, [](const ConfigNode& n, LinkMaterial& m) {
        ReadFloat(n, "Weight", m.Weight);
        ReadFloat(n, "Cost", m.Cost);
        ReadFloat(n, "MaxLength", m.MaxLength);
        if (const ConfigNode* c = FindKey(n, "Color"))
            ReadFloats(*c, m.Color, 3);
        ReadFloat(n, "Size", m.Size);
    });
}

// A file value of -100 becomes -0.04 and one of 150 becomes 0.06, the same as the defaults.
// Scaling without the check would shrink a default whose key is absent.
void TrxLinkBase::ReadBonds(const ConfigNode& block, LinkBond out[3])
{
    ReadRecords(block, out, [](const ConfigNode& n, LinkBond& b) {
        ReadFloat(n, "Elasticity", b.Elasticity);
        // The file gives limits in units of 1/2500; the defaults are already in metres, so only read values
        // are scaled.
        if (ReadFloat(n, "Compression", b.Compression))
            b.Compression *= 0.0004f;
        if (ReadFloat(n, "Tension", b.Tension))
            b.Tension *= 0.0004f;
        ReadInt(n, "Cycles", b.Cycles);
        ReadFloat(n, "Size", b.Size);
    });
}

bool TrxLinkBase::LoadDefinition(const ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    if (const ConfigNode* link = FindKey(node, "Link"))
        ReadMaterials(*link, materials);
    if (const ConfigNode* bond = FindKey(node, "Bond"))
        ReadBonds(*bond, bonds);
    // A cost or weight that is not a number, or below zero, would make every score and every load of the
    // design meaningless; such a material is refused rather than used.
    for (const LinkMaterial& m : materials)
    {
        // The comparison is negated so that NaN, which fails >= 0, is caught with the negative
        // numbers; infinity passes it and needs isfinite. Records the block did not mention are
        // tested as well.
        const char* bad = !(m.Cost >= 0.0f && std::isfinite(m.Cost))       ? "\"Cost\""
                          : !(m.Weight >= 0.0f && std::isfinite(m.Weight)) ? "\"Weight\""
                                                                            : nullptr;
        if (bad)
        {
            GetObjectPrototypeRegistry().NoteRefusal(
                (std::string(bad) + " is not a number of zero or more").c_str());
            return false;
        }
    }
    // Without a mesh the link works unseen; a named mesh that does not load refuses the material.
    return !FindKey(node, "Mesh") || mesh.LoadFromDefinition(node, *this);
}

// The target has to be a TrxLinkBase, as the cast does not check. Points, kind and ends are not
// carried over; the copy gets them from Connect.
bool TrxLinkBase::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxLinkBase*>(copy);
    for (int i = 0; i < 3; ++i)
    {
        target->materials[i] = materials[i];
        target->bonds[i] = bonds[i];
    }
    mesh.CopyTo(target->mesh, *target);
    return TrxObject::CopyTo(copy);
}

bool TrxLinkBase::Load(const ConfigNode& node)
{
    int32_t a = 0, b = 0;
    ReadInt(node, "Part1", a);
    ReadInt(node, "Part2", b);
    Qov::PooledString text;
    ReadString(node, "Link", text);
    // Text other than these two means a normal link, so Save can leave the key out for that kind.
    int32_t k = !std::strcmp(text.Text(), "Cross") ? kCross : !std::strcmp(text.Text(), "Deck") ? kDeck : kNormal;
    TrxPoint* pa = level ? level->PointAt(a) : nullptr;
    TrxPoint* pb = level ? level->PointAt(b) : nullptr;
    if (level && (!pa || !pb))
        level->Warn("link \"%s\" joins point %d to point %d, but the level has %d points: it is left out of the test",
                    typeName.Text(), int(a), int(b), level->points.Count());
    // Connect is called even with a missing point: the link then exists, costs 0 and is not too
    // long.
    Connect(k, pa, pb);
    return TrxObject::Load(node);
}

void TrxLinkBase::Save(ConfigNode& node) const
{
    AddKey(node, "Part1")->SetInt(level ? level->GetPointIndex(pointA) : 0);
    AddKey(node, "Part2")->SetInt(level ? level->GetPointIndex(pointB) : 0);
    if (kind == kCross || kind == kDeck)
        AddKey(node, "Link")->SetString(Qov::PooledString(kind == kCross ? "Cross" : "Deck").Handle());
    TrxObject::Save(node);
}

void TrxLinkBase::Connect(int32_t newKind, TrxPoint* a, TrxPoint* b)
{
    // The kind is stored before the early return, so changing only the kind of a link between the
    // same two points takes effect.
    kind = newKind;
    if (a == pointA && b == pointB)
        return;
    pointA = a;
    pointB = b;
    if (!a || !b)
        return;
    const Qov::Vector3& pa = a->GetPosition();
    const Qov::Vector3& pb = b->GetPosition();
    if (pa.x == endA.x && pa.y == endA.y && pa.z == endA.z && pb.x == endB.x && pb.y == endB.y && pb.z == endB.z)
        return;
    endA = pa;
    endB = pb;
    Stretch();
    Place();
}

void TrxLinkBase::Stretch()
{
    // The mesh uses the fast distance while GetCost and IsTooLong use the exact one, so the
    // stretched length is no basis for judging a limit.
    mesh.StretchTo(FastDistance(endA, endB));
    // The span is the link's own geometry: its sphere follows the ends.
    InvalidateBounds();
}

void TrxLinkBase::RecalculateBoundingSphere()
{
    m_sphere = SpanSphere(endA, endB);
}

void TrxLinkBase::Place()
{
    PlaceFacing(endA, endB);
}

float TrxLinkBase::GetCost() const
{
    if (!pointA || !pointB)
        return 0.0f;
    // Decks are priced from the normal record and then tripled: 5 units at a Cost of 10 come to
    // 150 for a deck and 50 for a normal link.
    const LinkMaterial& m = materials[kind == kCross ? 1 : 0];
    float cost = ExactDistance(pointA->GetPosition(), pointB->GetPosition()) * m.Cost;
    return kind == kDeck ? cost * 3.0f : cost;
}

bool TrxLinkBase::IsTooLong() const
{
    if (!pointA || !pointB)
        return false;
    const LinkMaterial& m = materials[kind == kCross ? 1 : 0];
    // A link exactly at MaxLength is still accepted.
    return ExactDistance(pointA->GetPosition(), pointB->GetPosition()) > m.MaxLength;
}

void TrxLinkBase::Update(float dt)
{
    if (pointA && pointB && IsVisible())
    {
        const Qov::Vector3& pa = pointA->GetPosition();
        const Qov::Vector3& pb = pointB->GetPosition();
        // The ends change only when the mesh is rebuilt, so slow drift adds up against them until
        // it is noticed. A hidden link is not followed and catches up in its first Update after it
        // is shown.
        if (!IsNearlySame(pa, endA) || !IsNearlySame(pb, endB))
        {
            endA = pa;
            endB = pb;
            Stretch();
            Place();
        }
    }
    TrxObject::Update(dt);
}

} // namespace Trellan
