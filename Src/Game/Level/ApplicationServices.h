#pragma once
// What the level and its objects ask of the application they run in. The game's application object
// answers for real; qovtool's headless host answers with fixed values and no display.
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"

#include <cstdint>

namespace Qov {
class Camera;
class Particle;
class ParticleFXSystem;
class RenderKernel;
}

namespace Trellan {

class CameraRig;
class DayTimeObserver;
class LightObject;
class LightingSystem;
class MainViewport;
class ScoreTable;
class TrxSimObject;

class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    virtual const char* GetDatabaseName() const { return "Data"; }
    virtual const char* GetPlayerName() const { return ""; }
    virtual const char* GetProfileName() const { return ""; }
    virtual bool IsQuitting() const { return false; }
    // The "NoWater" start-up option turns this off.
    virtual bool IsWaterEnabled() const { return true; }
    // The player's "Reflection" setting: the water draws the mirrored scene (its material's own mode) when on.
    virtual bool IsWaterReflectionOn() const { return false; }
    // The "SaveAsText" option.
    virtual bool SaveLevelsAsText() const { return false; }
    virtual bool CanDrawHazeBands() const { return false; }
    // The player's "Haze" graphics setting: haze objects hand their settings to the kernel's haze cache.
    virtual bool IsHazeOn() const { return false; }
    // The main scene node the level's roots are shown under; null without a display.
    virtual Qov::Particle* GetMainScene() { return nullptr; }
    virtual void SetCameraRig(CameraRig*) {}
    // Passes the time of day in [0,1) to everything that follows it (the level, the sky, the renderers).
    virtual void NotifyDayTime(float /*time*/) {}
    // Registrations with the application's day-time subject, told in descending priority (the newest first
    // among equals) by NotifyDayTime; a removal while the subject tells its observers takes effect after it.
    // Nothing where nothing keeps time.
    virtual void AddDayTimeObserver(DayTimeObserver* /*observer*/, int /*priority*/) {}
    virtual void RemoveDayTimeObserver(DayTimeObserver* /*observer*/) {}
    virtual bool IsDayTimeObserverActive(DayTimeObserver* /*observer*/) const { return false; }
    virtual void SetLoadProgress(int /*percent*/) {}
    // The application's one score table; none where nothing keeps scores.
    virtual ScoreTable* GetScoreTable() { return nullptr; }
    // The first level load builds the prototypes of every simulation definition; the loading screen shows
    // that as the first part of its bar.
    virtual void SetPreloadProgress(int /*percent*/) {}

    // ---- the camera
    // The main camera's placement; false where there is no camera.
    virtual bool GetMainCamera(Qov::Vector3& /*position*/, Qov::Matrix3& /*orientation*/) { return false; }
    // The main camera itself, which views that draw for it (terrains) follow; null where there is none.
    virtual Qov::Camera* GetMainCameraNode() { return nullptr; }
    // The camera moves there on its next update.
    virtual void RequestCameraMove(const Qov::Vector3& /*position*/, const Qov::Vector3& /*focus*/,
                                   const Qov::Vector3& /*up*/) {}
    virtual void SetUserCameraControl(bool /*on*/) {}
    virtual void ReturnCameraHome() {}
    // The load-test screen's choice of vehicles the camera can follow: adds or drops one; its answer.
    virtual bool FollowVehicle(TrxSimObject* /*vehicle*/, bool /*follow*/) { return false; }

    // ---- the render set-up
    // The loaded level's water level; false without a loaded level.
    virtual bool GetWaterLevel(float& /*level*/) const { return false; }
    // The player's "Shadows" switch.
    virtual bool AreShadowsOn() const { return true; }
    // While the water draws its mirrored scene: the pass itself, and its sub-pass of objects drawn without
    // the clip plane.
    virtual bool IsReflectionPass() const { return false; }
    virtual bool IsNoClipReflectionPass() const { return false; }
    // The reflection pass's clipped draw cuts away everything under the water's surface.
    virtual bool IsReflectionClipOn() const { return false; }
    // The main camera is below the water's surface.
    virtual bool IsCameraUnderWater() const { return false; }
    // The bridge editor shows its guide plane in the scene.
    virtual bool IsGuidePlaneShown() const { return false; }
    // The game's render kernel, on which the editor's overlays make their primitives; null without one.
    virtual Qov::RenderKernel* GetRenderKernel() { return nullptr; }
    // The loaded level's time of day; false without a level.
    virtual bool GetLevelDayTime(float& /*time*/) const { return false; }
    // The loaded level's billboard ambient colour (red, green, blue, alpha), which the trees' ambient light
    // gains; false without a level.
    virtual bool GetBillboardAmbient(Qov::Vector4& /*colour*/) const { return false; }
    // The loaded level's water ambient colour (red, green, blue, alpha), which the sky sets over the day; false
    // without a level.
    virtual bool GetWaterAmbient(Qov::Vector4& /*colour*/) const { return false; }
    // The main view's rectangle in pixels (y from the top); false where there is no main view.
    virtual bool GetViewportRect(int32_t& /*x*/, int32_t& /*y*/, int32_t& /*width*/, int32_t& /*height*/) const
    {
        return false;
    }
    virtual void SetViewportRect(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {}

    // ---- lights
    // The light joins (leaves) the application's lighting system; the one named "MainSunLight" is kept as the
    // main sun while it is registered. Nothing where nothing lights.
    virtual void RegisterLight(LightObject* /*light*/) {}
    virtual void UnregisterLight(LightObject* /*light*/) {}
    virtual LightingSystem* GetLightingSystem() { return nullptr; }
    virtual LightObject* GetMainSunLight() { return nullptr; }
    // The scene's ambient light (red, green, blue, alpha): the display's global ambient light; `store` keeps it
    // as the application's scene ambient. Nothing without a display.
    virtual void SetSceneAmbient(const Qov::Vector4& /*colour*/, bool /*store*/) {}
    // The main viewport, whose fogs and water colour a level's sky sets; null where there is none.
    virtual MainViewport* GetMainViewport() const { return nullptr; }
    // The colour the main view clears to, kept as the application's default.
    virtual void SetClearColour(float /*r*/, float /*g*/, float /*b*/, float /*a*/) {}

    // ---- the bridge's display modes
    // 0 stress display off, 1 the current stress ("chkStress"), 2 the maximum stress ("chkMax"); the editor
    // screen's activation resets it.
    int32_t stressDisplayMode = 0;
    // The user clip plane the bridge's reflection programs clip with (a, b, c, d, eye space); none by default.
    virtual void GetUserClipPlane(float plane[4]) const { plane[0] = plane[1] = plane[2] = plane[3] = 0.0f; }

    // A new instance of the particle effect of that name from the resource database ("Effects\<name>"),
    // holding one reference; null when there is none. The object registry makes it.
    virtual Qov::ParticleFXSystem* CreateEffect(const char* name);
};

} // namespace Trellan
