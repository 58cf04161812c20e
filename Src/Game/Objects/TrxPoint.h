#pragma once
// A node of the player's design. Its kind tells the solver how it behaves.
#include "Game/Objects/TrxObject.h"

namespace Trellan {

class TrxPoint : public TrxSceneObject {
public:
    enum Kind { kAnchor = 0, kPlain = 1, kJoint = 2, kCable = 3 };

    TrxPoint() = default;
    TrxObject* NewInstance() const override { return new TrxPoint; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;

    virtual int32_t GetKind() const { return kind; }
    virtual void SetKind(int32_t value) { kind = value; }
    // Shows the marker children whose type is EditType (hideMarker false) or the others (true).
    void SetEditView(bool hideMarker);

    const Qov::PooledString& GetEditType() const { return EditType; }
    Qov::Vector3 offset;

protected:
    Qov::PooledString EditType;
    int32_t kind = kPlain;
};

class TrxJoint : public TrxPoint {
public:
    TrxJoint() { kind = kJoint; }
    TrxObject* NewInstance() const override { return new TrxJoint; }
};

} // namespace Trellan
