#pragma once
// Translucent hint parts of a tutorial level: where the player should build. They take no part in the
// design; the level hides a hint link once the design holds a link between the same two spots.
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
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    // The two spots: the first and the second "Position" of the node.
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    virtual void Rebuild();

    Qov::Vector3 endA, endB;
    float length = 0.0f;

protected:
    float alpha = 0.45f;
};

// A deck hint: its ends sit 5 m behind the link they stand for, as a design deck is set off from its link.
class TrxTDeck : public TrxTLink {
public:
    TrxObject* NewInstance() const override { return new TrxTDeck; }
    void Rebuild() override;
};

} // namespace Trellan
