#pragma once
// The application services qovtool offers a level: no display, no sound, the player and profile of the
// command line, and the data folder mapped to the "Data" database. Meshes load through a render kernel on the
// null display, so the objects that carry them load as in the game.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <memory>
#include <string>

namespace QovTool
{
    class HeadlessHost : public Trellan::ApplicationServices
    {
    public:
        const char* GetProfileName() const override { return profile.c_str(); }
        const char* GetPlayerName() const override { return profile.c_str(); }
        Trellan::ScoreTable* GetScoreTable() override { return scores; }
        // The camera's placement, once loadtest places one (its sound's listener).
        bool GetMainCamera(Qov::Vector3& position, Qov::Matrix3& orientation) override
        {
            position = cameraPosition;
            orientation = cameraOrientation;
            return hasCamera;
        }

        // The kernel that meshes load through; false when the null display does not open.
        bool StartRenderKernel()
        {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            meshes = std::make_unique<Trellan::HeadlessMeshKernel>();
            return meshes->IsReady();
        }

        std::string profile;
        Trellan::ScoreTable* scores = nullptr;
        bool hasCamera = false;
        Qov::Vector3 cameraPosition;
        Qov::Matrix3 cameraOrientation;

    private:
        std::unique_ptr<Trellan::HeadlessMeshKernel> meshes;
    };
}
