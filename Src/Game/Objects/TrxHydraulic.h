#pragma once
// A link the load test can shorten and lengthen. It has the material, bond and cost data of any link but
// draws itself through its hydraulic set, a telescope of three pieces, instead of a mesh of its own.
#include "Game/Objects/TrxLinkBase.h"

namespace Trellan {

class TrxHydraulicSet;

class TrxHydraulic : public TrxLinkBase {
public:
    TrxObject* NewInstance() const override { return new TrxHydraulic; }
    // Both fail when the object has no hydraulic set among its children.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    // Lays the set out between the ends; the hydraulic itself stays where it is.
    void Place() override;

    // The stress colours and the mesh value go to the set's pieces.
    void SetStress(const float values[4]);
    void SetMeshValue(float value);

    TrxHydraulicSet* GetSet() const { return set; }

protected:
    ~TrxHydraulic() override = default;
    // The set's pieces are what is stretched.
    void Stretch() override {}

private:
    TrxHydraulicSet* set = nullptr;  // not counted: a child
};

} // namespace Trellan
