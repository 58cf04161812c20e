#pragma once
// The force-feedback mouse: one device and the game's five short effects on it. Effect 0 is felt when design
// pieces are committed in the editor, 1 when design points are deleted, 2 when a simulated point strikes the
// ground or the water, 3 and 4 when the pointer enters and leaves an enabled sprite button. Without a device,
// or with the option "NoForces", every effect is silent.
#include "Qov/Platform/ForceFeedbackDevice.h"

namespace Qov {
struct AppCore;
}

namespace Trellan {

class ForceFeedbackMouse {
public:
    static constexpr int kEffects = 5;

    // The single instance, created empty on first use and shut down at process exit.
    static ForceFeedbackMouse& Get();

    ForceFeedbackMouse() = default;
    ForceFeedbackMouse(const ForceFeedbackMouse&) = delete;
    ForceFeedbackMouse& operator=(const ForceFeedbackMouse&) = delete;
    ~ForceFeedbackMouse() { Shutdown(); }

    // Opens the device for the kernel's instance and host window and makes the five effects; an effect the
    // device refuses leaves its slot empty. Call once, after Shutdown to open again.
    void Initialize(const Qov::AppCore* core);
    // Starts effect `index` (0 to 4); any other index, a missing device or an empty slot plays nothing.
    void Play(int index);
    // Releases the effects and then the device; harmless when nothing is open.
    void Shutdown();

    bool HasDevice() const { return m_device != nullptr; }
    bool HasEffect(int index) const { return index >= 0 && index < kEffects && m_effects[index] != nullptr; }

private:
    Qov::Platform::ForceFeedbackDevice* m_device = nullptr;
    Qov::Platform::ForceFeedbackEffect* m_effects[kEffects] = {};
};

}
