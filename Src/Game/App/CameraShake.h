#pragma once
// The camera's shake: two offset curves over one period, a duration and a clock. A shake shifts the camera's
// position and focus together by the selected curve's value at clock / duration until the clock reaches the
// duration. The curves and the duration come from "Effects/shake.camera.txt" of the game's database when it
// has them; what the file lacks keeps the built-in values.
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Qov {
class ConfigNode;
}

namespace Trellan {

class CameraShake {
public:
    using Curve = Qov::KeyTrack<Qov::Vector3>;
    static constexpr float kDefaultDuration = 0.4f;
    static constexpr const char* kFileName = "Effects/shake.camera.txt";

    CameraShake();

    // Back to the built-in curves and duration; no shake running.
    void SetBuiltIn();
    // Takes what a file's tree has ("CameraShake" with "Duration" and up to two "Shake" blocks). Keys whose
    // time or offset is not a finite number are left out and counted in `skipped`.
    void Read(const Qov::ConfigNode& root, int* skipped = nullptr);
    // Reads the file of the named database (substitution); false, with `error` saying why, when it is there
    // but does not parse. A missing file is no error: the built-in values stay.
    bool Load(const char* database, std::string& error);

    // Starts a shake: at a random point of the duration with a random curve, or from the start with curve A.
    // `random` gives 32-bit numbers; without one the shake's own generator does.
    void Start(bool random, uint32_t (*source)() = nullptr);
    // The offset of this frame, then the clock runs on by `seconds`; false (offset zero) when no shake runs.
    bool Advance(float seconds, Qov::Vector3& offset);
    bool IsRunning() const { return selected && clock < duration; }

    const Curve& GetCurve(int index) const { return curves[index & 1]; }
    float GetDuration() const { return duration; }
    float GetClock() const { return clock; }
    // 0 curve A, 1 curve B, -1 none.
    int GetSelected() const { return selected ? int(selected - curves) : -1; }

private:
    Curve curves[2];
    const Curve* selected = nullptr;
    float duration = kDefaultDuration;
    float clock = 0.0f;
};

} // namespace Trellan
