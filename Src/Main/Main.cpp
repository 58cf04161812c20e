// The trellan executable's entry routine: everything runs inside the guarded runner.
#include "Qov/KernelStandard/PluginSystem.h"
#include "Qov/KernelStandard/ProgramPlugins.h"
#include "Qov/KernelStandard/RunGuarded.h"

namespace
{
    struct Arguments
    {
        int count;
        char** values;
    };

    int RunTrellan(void*)
    {
        return 0;
    }
}

int main(int argc, char** argv)
{
    Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
    Arguments arguments{argc, argv};
    return Qov::RunGuarded(&RunTrellan, &arguments);
}
