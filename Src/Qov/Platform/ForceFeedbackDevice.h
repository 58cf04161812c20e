#pragma once
// A force-feedback pointing device and its effects: the device is opened for the application's instance and
// window, effects are made on it from their parameters, started as often as wanted and released by deleting
// them. This system has no force-feedback mouse driver, so the device it opens never initialises; tests and
// tools may install a factory of their own.

#include <cstdint>

namespace Qov::Platform
{
    // The shape of an effect's strength over its run: the record's size in bytes, then the attack level and
    // time and the fade level and time.
    struct ForceFeedbackEnvelope
    {
        uint32_t size = 20;
        uint32_t attackLevel = 0;
        uint32_t attackTime = 0;
        uint32_t fadeLevel = 0;
        uint32_t fadeTime = 0;
    };

    // The waveforms of a periodic effect.
    enum class ForceFeedbackWave : int
    {
        Square,
        Sine,
    };

    struct ForceFeedbackPeriodic
    {
        ForceFeedbackWave wave = ForceFeedbackWave::Square;
        uint32_t magnitude = 0;   // 10000 is full strength
        uint32_t period = 0;      // milliseconds
        uint32_t duration = 0;    // milliseconds
        int32_t directionX = 0;
        int32_t directionY = 0;
        int32_t offset = 0;
        uint32_t phase = 0;
        const ForceFeedbackEnvelope* envelope = nullptr;   // none when null
        uint32_t flags = 0;
    };

    struct ForceFeedbackRamp
    {
        int32_t directionX = 0;
        int32_t directionY = 0;
        uint32_t duration = 0;    // milliseconds
        int32_t startMagnitude = 0;
        int32_t endMagnitude = 0;
        const ForceFeedbackEnvelope* envelope = nullptr;
        uint32_t flags = 0;
    };

    class ForceFeedbackEffect
    {
    public:
        ForceFeedbackEffect() = default;
        ForceFeedbackEffect(const ForceFeedbackEffect&) = delete;
        ForceFeedbackEffect& operator=(const ForceFeedbackEffect&) = delete;
        virtual ~ForceFeedbackEffect() = default;
        // Plays the effect `iterations` times (0x80000000 and above: until stopped); false when it did not start.
        virtual bool Start(uint32_t iterations, uint32_t flags, bool restart) = 0;
    };

    class ForceFeedbackDevice
    {
    public:
        ForceFeedbackDevice() = default;
        ForceFeedbackDevice(const ForceFeedbackDevice&) = delete;
        ForceFeedbackDevice& operator=(const ForceFeedbackDevice&) = delete;
        virtual ~ForceFeedbackDevice() = default;
        // Finds and opens the device for the application; false when there is none.
        virtual bool Initialize(void* instance, void* window, uint32_t mode, bool exclusive) = 0;
        // A new effect on the opened device, or null when it could not be made with these parameters.
        virtual ForceFeedbackEffect* CreatePeriodic(const ForceFeedbackPeriodic& periodic) = 0;
        virtual ForceFeedbackEffect* CreateRamp(const ForceFeedbackRamp& ramp) = 0;
    };

    // A new, unopened device from the installed factory, or the system's own (which finds no device).
    ForceFeedbackDevice* CreateForceFeedbackDevice();
    using ForceFeedbackDeviceFactory = ForceFeedbackDevice* (*)();
    // Null restores the system's device.
    void SetForceFeedbackDeviceFactory(ForceFeedbackDeviceFactory factory);
}
