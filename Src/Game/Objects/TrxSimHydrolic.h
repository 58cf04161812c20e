#pragma once
// The load test's mirror of a hydraulic: its set's three pieces follow the solver's link, first divided
// evenly, then sliding as a telescope while a phase contracts or extends the hydraulic. The pieces' sounds
// run while the hydraulic moves.
#include "Game/Objects/TrxSimMirrors.h"

namespace Trellan {

class TrxHydraulicSet;

class TrxSimHydrolic : public TrxSimLink {
public:
    enum Motion { kStill = 0, kContracting = 1, kExtending = 2 };

    TrxObject* NewInstance() const override { return new TrxSimHydrolic; }
    // Both fail when the object has no hydraulic set among its children.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    void Update(float dt) override;
    // Lays the set out between the ends and ends the motion once the length reaches its target.
    void Place(const Qov::Vector3& a, const Qov::Vector3& b, const Qov::Vector3& up) override;
    void SetStress(const float values[4]) override;
    void SetSelected(bool selected) override;
    void SetMeshValue(float value);

    // Phase type 1 contracts the hydraulic, 2 extends it.
    void OnPhaseStarted(int phaseNumber, int phaseType) override;
    void SetPaused(bool paused) override;

    TrxHydraulicSet* GetSet() const { return set; }
    int GetMotion() const { return motion; }
    float GetStartLength() const { return startLength; }

protected:
    ~TrxSimHydrolic() override = default;

private:
    bool IsAtTarget(int32_t kind) const;
    // Ends the motion when the exact length between the ends has reached the motion's target.
    void EndMotionAtTarget();

    TrxHydraulicSet* set = nullptr;  // not counted: a child
    bool placed = false;
    int32_t motion = kStill;
    float startLength = 0.0f;
};

} // namespace Trellan
