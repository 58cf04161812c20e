/*
 * Fills the level's light list, either with one parallel sun that turns with the time of day or
 * with the "Light" children of a config node. Both paths register a light with the application if
 * there is one, attach it to the common scene and append it to the list. Clearing undoes those
 * steps in reverse and releases each entry.
 */
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Render/LightObject.h"

namespace Trellan {

void Level::MakeOwnSun()
{
    auto* sun = new LightObject();
    if (!sun->CreateLight(LightObject::kParallel, 1000000.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f))
    {
        sun->Release();
        return;
    }
    if (application)
        application->SetClearColour(0.5f, 0.5f, 0.5f, 1.0f);
    // Below the horizon at midnight, overhead at noon, below again at the next midnight.
    const float halfPi = 1.5707964f;
    Qov::KeyTrack<Qov::Quaternion> track;
    track.AddKey(0.0f, Qov::Quaternion::FromEuler(halfPi, 0.0f, 0.0f));
    track.AddKey(0.5f, Qov::Quaternion::FromEuler(0.0f, 0.0f, 0.0f));
    track.AddKey(1.0f, Qov::Quaternion::FromEuler(-halfPi, 0.0f, 0.0f));
    sun->SetOrientationTrack(track);
    sun->SetDayTime(DayTime);
    if (application)
        application->RegisterLight(sun);
    AttachToScene(kCommon, sun);
    lights.push_back(sun);
    // The list holds the reference that gets released; this is a second pointer to the same light,
    // so clearing must null it too.
    ownSun = sun;
}

void Level::LoadLights(const Qov::ConfigNode* node)
{
    if (!node)
        return;
    const Qov::PooledString lightKey("Light");
    for (const Qov::ConfigNode* item : node->Children())
    {
        // Pooled strings are compared by handle, not by text.
        if (item->GetName() != lightKey.Handle())
            continue;
        auto* light = new LightObject();
        if (!light->Load(*item))
        {
            Warn("a \"Light\" of \"Lights\" does not load: it is left out");
            light->Release();
            continue;
        }
        if (application)
            application->RegisterLight(light);
        AttachToScene(kCommon, light);
        lights.push_back(light);
    }
}

void Level::ClearLights()
{
    for (LightObject* light : lights)
    {
        if (application)
            application->UnregisterLight(light);
        if (light->GetParent() == commonRoot)
            commonRoot->RemoveChild(light);
        // Released last, since the calls above still use the light.
        light->Release();
    }
    lights.clear();
    ownSun = nullptr;
}

} // namespace Trellan
