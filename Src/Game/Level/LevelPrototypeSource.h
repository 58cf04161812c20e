#pragma once
// The solver's view of the object definitions: link materials by "SimType", vehicles by "SimObject".
#include "Game/Sim/SimInterfaces.h"

#include <string>

namespace Trellan {

class LevelPrototypeSource : public SimPrototypeSource {
public:
    bool FindLinkMaterials(int simType, SimLinkMaterials& out) override;
    // Reads the definition's "Physics" block: "Point" and "Wheel" rows (file axes), "Mass", "Acceleration",
    // "MaxSpeed", "NumOfWheels", "WheelSteer".
    bool FindVehicleDefinition(int simObject, SimVehicleSource& out) override;

private:
    std::string vehicleName;  // keeps the name the last answer points at
};

} // namespace Trellan
