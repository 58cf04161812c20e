#pragma once
// The program's plugins and the sound kernel's fake driver: one registration list for every suite of the
// program, as the plugin system reads it once.
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/SoundCore/Kernel/KernelFixture.h"

namespace Trellan::Test {

inline void RegisterGameSoundTestPlugins()
{
    Qov::RegisterProgramPlugins();
    KernelTest::RegisterSoundTestPlugins();
}

} // namespace Trellan::Test
