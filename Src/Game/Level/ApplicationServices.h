#pragma once
// What the level and its objects ask of the application they run in. The game's application object
// answers for real; qovtool's headless host answers with fixed values and no display.
namespace Qov {
class Particle;
}

namespace Trellan {

class CameraRig;
class ScoreTable;

class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    virtual const char* GetDatabaseName() const { return "Data"; }
    virtual const char* GetPlayerName() const { return ""; }
    virtual const char* GetProfileName() const { return ""; }
    virtual bool IsQuitting() const { return false; }
    // The "NoWater" start-up option turns this off.
    virtual bool IsWaterEnabled() const { return true; }
    // The "SaveAsText" option.
    virtual bool SaveLevelsAsText() const { return false; }
    virtual bool CanDrawHazeBands() const { return false; }
    // The main scene node the level's roots are shown under; null without a display.
    virtual Qov::Particle* GetMainScene() { return nullptr; }
    virtual void SetCameraRig(CameraRig*) {}
    virtual void SetLoadProgress(int /*percent*/) {}
    // The application's one score table; none where nothing keeps scores.
    virtual ScoreTable* GetScoreTable() { return nullptr; }
};

} // namespace Trellan
