#pragma once
// The viewport through which the player sees the level. Around the engine viewport's pass it sets the distance
// fog of the air or, when the camera is under the water surface, of the water (at half brightness), and after
// the scene it lays a translucent tint of the water colour over the part of the view below the water line.
#include "Game/World/FogSettings.h"
#include "Qov/Render3DCore/ViewPort.h"

namespace Trellan {

class ApplicationServices;

class MainViewport : public Qov::ViewPort {
public:
    // The application answers where the water is and whether the editor's guide plane is shown; null: no level.
    MainViewport(Qov::Camera* camera, ApplicationServices* application);

    void BeginDraw() override;
    void EndDraw() override;

    // Whether the camera is below the loaded level's water level.
    bool IsCameraUnderWater() const;

    // The view's rectangle in the window, as the application services hand it out and take it.
    void GetViewRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    void SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height);

    // Written by the level's sky and its day-time notifications.
    ColourTrack waterColour;
    FogSettings airFog;
    FogSettings waterFog;
    float dayTime = 0.5f;

private:
    void DrawWaterTint(Qov::Display& display, float waterLevel);

    ApplicationServices* m_application;
};

} // namespace Trellan
