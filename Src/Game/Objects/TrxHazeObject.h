#pragma once
// A scenery object whose definition also carries the level's heat haze: each copy made for a level hands the
// shimmer's texture, tiling, scale over the day and speed to the render kernel's haze cache, which draws the
// sheets of the "haze" material. Without the player's "Haze" setting, the cache or a "HazeTexture" it is plain
// scenery.
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelStandard/Math/Vector2.h"

namespace Trellan {

class TrxHazeObject : public TrxSceneObject {
public:
    static constexpr float kDefaultTiling[2] = {2.0f, 4.0f};
    static constexpr float kDefaultScale = 0.02f;
    static constexpr float kDefaultSpeed = 0.25f;

    TrxObject* NewInstance() const override { return new TrxHazeObject; }
    bool CopyTo(TrxObject* copy) const override;

    // "HazeScale": two floats are one key at time 0; a block has one key per child, named by its time of day.
    // A track left without keys gets the constant default scale.
    static void ReadScaleTrack(const Qov::ConfigNode* scale, Qov::KeyTrack<Qov::Vector2>& track);

protected:
    ~TrxHazeObject() override = default;
};

} // namespace Trellan
