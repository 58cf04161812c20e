#pragma once
// The application services qovtool offers a level: no display, no sound, the player and profile of the
// command line, and the data folder mapped to the "Data" database.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/ScoreTable.h"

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

        std::string profile;
        Trellan::ScoreTable* scores = nullptr;
        bool hasCamera = false;
        Qov::Vector3 cameraPosition;
        Qov::Matrix3 cameraOrientation;
    };
}
