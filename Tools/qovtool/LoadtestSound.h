#pragma once
// What qovtool loadtest --sound-out hears: a world sound on the loopback device, its listener at the level's
// camera home looking at the home focus, the mix rendered 50 ms at a time on a simulated clock.
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <memory>

namespace Trellan
{
    class AmbientSound;
}
#include <string>
#include <vector>

namespace QovTool
{
    class LoadtestSound
    {
    public:
        LoadtestSound();
        ~LoadtestSound();
        // Starts the world sound over the data folder (the "Data" database); false with `error` set.
        bool Start(const char* dataFolder, std::string& error);
        // The listener's placement: at `position` looking at `focus`.
        void Place(const Qov::Vector3& position, const Qov::Vector3& focus, Qov::Matrix3& orientation);
        // 20 ms of sound after a step of the solver and the level.
        bool Step(std::string& error);
        // One line on standard error: the ambient sound's name and the gain it plays at, or that it is silent.
        void ReportAmbient(const Trellan::AmbientSound& ambient);
        // Ends the world sound (its sounds stop) and writes the 16-bit stereo WAV.
        bool Finish(const char* path, std::string& error);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
}
