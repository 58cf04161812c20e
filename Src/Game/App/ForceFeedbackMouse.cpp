#include "Game/App/ForceFeedbackMouse.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"

#include <cstdlib>

namespace Trellan {

namespace {

using namespace Qov::Platform;

// Device mode and exclusivity the game opens the mouse with.
constexpr uint32_t kDeviceMode = 4;
constexpr bool kDeviceExclusive = true;

// Started "until stopped": the effects end by their own duration.
constexpr uint32_t kPlayIterations = 0x80000000u;

// Strikes fade out over 360 ms from full strength.
const ForceFeedbackEnvelope kStrikeEnvelope{20, 10000, 0, 0, 360};

ForceFeedbackPeriodic Periodic(ForceFeedbackWave wave, uint32_t magnitude, uint32_t period, uint32_t duration,
                               const ForceFeedbackEnvelope* envelope)
{
    ForceFeedbackPeriodic p;
    p.wave = wave;
    p.magnitude = magnitude;
    p.period = period;
    p.duration = duration;
    p.directionX = 1;
    p.envelope = envelope;
    return p;
}

ForceFeedbackRamp Ramp(int32_t start, int32_t end)
{
    ForceFeedbackRamp r;
    r.directionX = 1;
    r.directionY = 1;
    r.duration = 500;
    r.startMagnitude = start;
    r.endMagnitude = end;
    return r;
}

void ShutdownAtExit() { ForceFeedbackMouse::Get().Shutdown(); }

}

ForceFeedbackMouse& ForceFeedbackMouse::Get()
{
    // Never destroyed: the exit handler releases the device while the rest of the process is still there.
    static ForceFeedbackMouse* instance = [] {
        auto* mouse = new ForceFeedbackMouse();
        std::atexit(&ShutdownAtExit);
        return mouse;
    }();
    return *instance;
}

void ForceFeedbackMouse::Initialize(const Qov::AppCore* core)
{
    if (core && core->options && core->options->Has("NoForces"))
        return;
    if (m_device)
        return;
    ForceFeedbackDevice* device = CreateForceFeedbackDevice();
    if (!device)
        return;
    void* window = core ? static_cast<void*>(core->hostWindow) : nullptr;
    if (!device->Initialize(core ? core->instance : nullptr, window, kDeviceMode, kDeviceExclusive))
    {
        delete device;
        return;
    }
    m_device = device;
    m_effects[0] = device->CreatePeriodic(Periodic(ForceFeedbackWave::Square, 5000, 10, 300, nullptr));
    m_effects[1] = device->CreatePeriodic(Periodic(ForceFeedbackWave::Sine, 10000, 255, 500, nullptr));
    m_effects[2] = device->CreatePeriodic(Periodic(ForceFeedbackWave::Sine, 10000, 13, 300, &kStrikeEnvelope));
    m_effects[3] = device->CreateRamp(Ramp(7000, 4000));
    m_effects[4] = device->CreateRamp(Ramp(2000, 50000));
}

void ForceFeedbackMouse::Play(int index)
{
    // The index comes from callers all over the game: anything outside the table is silent.
    if (!m_device || !HasEffect(index))
        return;
    m_effects[index]->Start(kPlayIterations, 0, true);
}

void ForceFeedbackMouse::Shutdown()
{
    for (ForceFeedbackEffect*& effect : m_effects)
    {
        delete effect;
        effect = nullptr;
    }
    delete m_device;
    m_device = nullptr;
}

}
