#pragma once
// The look of a hydraulic: no mesh of its own, exactly three stretched pieces (its child objects) laid out
// between the hydraulic's two ends. Design and hint hydraulics divide the distance evenly; the load test's
// mirror, once placed, keeps the pieces' lengths and slides them as a telescope.
#include "Game/Objects/TrxObject.h"

namespace Trellan {

class TrxHydraulicPart;

class TrxHydraulicSet : public TrxObject {
public:
    static constexpr int kPartCount = 3;

    TrxObject* NewInstance() const override { return new TrxHydraulicSet; }
    // Both succeed only when the object ends up with exactly three pieces among its children.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;

    // Lays the pieces out from `a` to `b`. Unplaced, the distance is split in three and each piece takes a
    // third as its length; placed, the pieces keep their lengths and overlap as a telescope.
    virtual void Place(const Qov::Vector3& a, const Qov::Vector3& b, bool placed);
    virtual void SetStress(const float values[4]);
    virtual void SetMeshValue(float value);
    virtual void SetSelected(bool selected);
    virtual void Start();
    virtual void Finish();
    virtual void SetPaused(bool paused);

    TrxHydraulicPart* GetPart(int i) const { return parts[i]; }
    // The first child of `object` that is a hydraulic set; none when it has none.
    static TrxHydraulicSet* FindIn(const Qov::Particle& object);
    // Points `set` at that child; false when there is none. Objects drawn through a set refuse to exist
    // without one.
    static bool Attach(const Qov::Particle& object, TrxHydraulicSet*& set)
    {
        set = FindIn(object);
        return set != nullptr;
    }

protected:
    ~TrxHydraulicSet() override = default;

private:
    bool CollectParts();

    TrxHydraulicPart* parts[kPartCount] = {nullptr, nullptr, nullptr};  // not counted: children
};

} // namespace Trellan
