#pragma once
// Translucent hint parts of a tutorial level: where the player should build. They take no part in the
// design; the level hides a hint link once the design holds a link between the same two spots.
#include "Game/Objects/StretchMesh.h"
#include "Game/Objects/TrxObject.h"

namespace Trellan {

class TrxTPoint : public TrxSceneObject {
public:
    TrxObject* NewInstance() const override { return new TrxTPoint; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
};

class TrxTLink : public TrxObject {
public:
    TrxObject* NewInstance() const override { return new TrxTLink; }
    ResizeMeshObject* GetResizeMesh() override { return &mesh; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    // The two spots: the first and the second "Position" of the node.
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    virtual void Rebuild();

    Qov::Vector3 endA, endB;
    // Stretched to the distance between the ends; a hydraulic hint draws through its set instead.
    StretchMesh mesh;

protected:
    void RecalculateBoundingSphere() override;

    float alpha = 0.45f;
};

// A deck hint: its ends sit 5 m behind the link they stand for, as a design deck is set off from its link.
class TrxTDeck : public TrxTLink {
public:
    TrxObject* NewInstance() const override { return new TrxTDeck; }
    void Rebuild() override;
};

class TrxHydraulicSet;

// A hydraulic hint: its set's pieces divide the distance between the two spots evenly.
class TrxTHydraulic : public TrxTLink {
public:
    TrxTHydraulic() { alpha = 0.44f; }
    TrxObject* NewInstance() const override { return new TrxTHydraulic; }
    // Both fail when the object has no hydraulic set among its children.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    void Rebuild() override;

    TrxHydraulicSet* GetSet() const { return set; }

private:
    TrxHydraulicSet* set = nullptr;  // not counted: a child
};

} // namespace Trellan
