/*
 * Builds the water's reflection camera on demand, ties it to the water's material and settles the
 * render mode with the water manager. Ensure creates the camera once and passes the switch through
 * Apply, which also sizes the texture; Drop unties and deletes it. A refused render-to-texture
 * mode is remembered across Drop, so later cameras start with the other mode.
 */
#include "Game/World/ReflectionSetUp.h"

#include "Game/Level/Level.h"
#include "Game/World/ReflectionWater.h"
#include "Game/World/TrxReflectionCamera.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"

namespace Trellan {

bool ReflectionSetUp::Apply(bool on)
{
    ReflectionWater water;
    // Without water the switch comes back unchanged, so the setting is not lost.
    if (!FindReflectionWater(water) || !water.manager)
        return on;
    if (!on || !m_camera)
    {
        water.manager->SetRenderMode(1);
        return on;
    }
    int mode = m_renderToTexture ? 3 : 2;
    if (!water.manager->SetRenderMode(mode))
    {
        // After a refusal the manager's actual mode decides. If 3 was asked and it reports 2, the
        // 1024 texture is made and later calls ask for 2 directly; a mode other than 2 or 3 ends
        // in mode 1 and a false switch.
        mode = water.manager->GetRenderMode();
        if (mode == 2)
            m_renderToTexture = false;
        else if (mode != 3)
        {
            water.manager->SetRenderMode(1);
            return false;
        }
    }
    // The engine's mode samples a cube whose first face holds the picture; the game's a plain texture.
    if (mode == 2)
        m_camera->CreateTexture(true, true, 1024, 1024);
    else
        m_camera->CreateTexture(false, true, 512, 512);
    return true;
}

void ReflectionSetUp::Ensure(Qov::RenderKernel* kernel, Qov::Camera* main, Qov::Particle* world, Level* level,
                             bool& setting)
{
    if (!m_camera && kernel && main && level)
    {
        ReflectionWater water;
        // Nothing has been created yet, so a later call simply tries again.
        if (!FindReflectionWater(water) || !water.manager || !water.manager->GetMaterial())
            return;
        auto* camera = new TrxReflectionCamera(&m_host);
        if (!camera->Init(kernel, 512, 512, main, 50, 55.0f, 1.0f, !m_renderToTexture))
        {
            delete camera;
            return;
        }
        Qov::WaterMaterialFresWave* material = water.manager->GetMaterial();
        camera->SetBounds(water.boundsMin, water.boundsMax);
        camera->SetSceneRoot(world);
        camera->SetLevelSceneRoot(level->commonRoot);
        const Qov::Vector4& colour = material->GetWaterColor();
        camera->SetClearColour(colour.x, colour.y, colour.z, colour.w);
        camera->SetFrameColour(m_host.GetFrameClearColour());
        camera->SetWaterHeight(level->WaterLevel);
        material->SetReflectionCamera(camera);
        m_camera = camera;
        m_manager = water.manager;
        // Must follow the assignment of m_camera: without it Apply would choose mode 1 and make no
        // texture.
        setting = Apply(setting);
    }
    if (m_camera)
        m_camera->Enable();
}

void ReflectionSetUp::Drop()
{
    if (!m_camera)
        return;
    // The material is untied before the delete so that it keeps no dangling pointer, and only if
    // it still holds this camera. m_manager is a plain pointer, so Drop has to run while the
    // manager exists.
    if (m_manager)
        if (Qov::WaterMaterialFresWave* material = m_manager->GetMaterial())
            if (material->GetReflectionCamera() == m_camera)
                material->SetReflectionCamera(nullptr);
    delete m_camera;
    m_camera = nullptr;
    m_manager = nullptr;
    m_host.SetReflectionPassFlag(false);
    m_host.SetNoClipPassFlag(false);
}

} // namespace Trellan
