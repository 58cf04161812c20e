/*
 * Makes force-feedback devices through a factory that can be swapped at run time, and without one
 * hands out a device that never opens.
 */
#include "Qov/Platform/ForceFeedbackDevice.h"

#include <atomic>

namespace Qov::Platform
{
    namespace
    {
        // No force-feedback mouse driver exists here: opening always fails, so no effect is ever asked for.
        class AbsentForceFeedbackDevice final : public ForceFeedbackDevice
        {
        public:
            bool Initialize(void*, void*, uint32_t, bool) override { return false; }
            ForceFeedbackEffect* CreatePeriodic(const ForceFeedbackPeriodic&) override { return nullptr; }
            ForceFeedbackEffect* CreateRamp(const ForceFeedbackRamp&) override { return nullptr; }
        };

        std::atomic<ForceFeedbackDeviceFactory> g_forceFeedbackFactory{nullptr};
    }

    ForceFeedbackDevice* CreateForceFeedbackDevice()
    {
        // Loaded once, so a factory cleared by another thread between test and call is not called
        // as null.
        if (ForceFeedbackDeviceFactory factory = g_forceFeedbackFactory.load())
            return factory();
        // A fresh object on every call, which the caller has to delete.
        return new AbsentForceFeedbackDevice();
    }

    void SetForceFeedbackDeviceFactory(ForceFeedbackDeviceFactory factory) { g_forceFeedbackFactory = factory; }
}
