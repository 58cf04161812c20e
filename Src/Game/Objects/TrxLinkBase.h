#pragma once
// A member of the player's design between two points: a beam or a cable of one material. The material's
// values come from its definition; the level file gives only the two end points and the kind.
#include "Game/Objects/StretchMesh.h"
#include "Game/Objects/TrxObject.h"

namespace Trellan {

class TrxPoint;

struct LinkMaterial {
    float Weight = 0.0f;
    float Cost = 10.0f;  // per unit of length
    float MaxLength = 22.5f;
    float Color[3] = {0.35f, 0.35f, 0.35f};
    float Size = 0.4f;
};

struct LinkBond {
    float Elasticity = 0.2f;
    float Compression = -0.04f;
    float Tension = 0.06f;
    int32_t Cycles = 15;
    float Size = 0.5f;
};

class TrxLinkBase : public TrxObject {
public:
    enum Kind { kNormal = 0, kCross = 1, kDeck = 2 };

    TrxObject* NewInstance() const override { return new TrxLinkBase; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    void Update(float dt) override;
    bool IsDesignLink() const override { return true; }
    ResizeMeshObject* GetResizeMesh() override { return &mesh; }

    virtual float GetCost() const;
    virtual bool IsTooLong() const;
    virtual void Connect(int32_t kind, TrxPoint* a, TrxPoint* b);
    virtual void SetValid(bool flag) { valid = flag; }
    virtual bool IsValid() const { return valid; }
    virtual bool IsSuspensionCable() const { return simType % 10 == 5; }
    // Puts the link at endA facing endB.
    virtual void Place();

    int32_t GetKind() const { return kind; }
    TrxPoint* GetPointA() const { return pointA; }
    TrxPoint* GetPointB() const { return pointB; }
    const LinkMaterial& GetMaterial(int index) const { return materials[index]; }
    const LinkBond& GetBond(int index) const { return bonds[index]; }
    // The length the mesh was last stretched to.
    float GetStretchLength() const { return mesh.GetStretchedLength(); }
    const Qov::PooledString& GetMeshName() const { return mesh.GetMeshName(); }

    // Reads a "Link" or "Bond" block into three records (Normal, Cross, Quad).
    static void ReadMaterials(const Qov::ConfigNode& block, LinkMaterial out[3]);
    static void ReadBonds(const Qov::ConfigNode& block, LinkBond out[3]);

protected:
    // Stretches the mesh to the distance between endA and endB.
    virtual void Stretch();
    void RecalculateBoundingSphere() override;

    LinkMaterial materials[3];
    LinkBond bonds[3];
    TrxPoint* pointA = nullptr;
    TrxPoint* pointB = nullptr;
    int32_t kind = kNormal;
    Qov::Vector3 endA, endB;
    bool valid = true;
    StretchMesh mesh;
};

} // namespace Trellan
