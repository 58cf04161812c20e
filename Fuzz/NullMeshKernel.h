#pragma once
// The game's meshes on the null display with the program's plugins registered, made once for every input of a
// fuzz target that builds geometry; a display that does not open ends the run.
#include "FuzzInput.h"

#include "Game/Objects/MeshObject.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

namespace QovFuzz {

inline Trellan::HeadlessMeshKernel& EnsureNullMeshKernel()
{
    static Trellan::HeadlessMeshKernel* meshes = [] {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        return new Trellan::HeadlessMeshKernel;
    }();
    if (!meshes->IsReady())
        Fail("the null display does not open");
    return *meshes;
}

} // namespace QovFuzz
