/*
 * Draws the scene mirrored in the water into the reflection texture, in two phases. Update places
 * the mirrored camera from the source camera and fills three queues: sky, unclipped objects and
 * world. Render draws those queues in the same order and copies the picture out, so it relies on
 * an earlier Update. All three share one camera, whose scene root and sometimes position are
 * swapped for a moment by a scoped helper. The host's pass flags are raised around each phase and
 * lowered at its end.
 */
#include "Game/World/TrxReflectionCamera.h"

#include "Game/Level/Level.h"
#include "Game/World/Sky.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/Display.h"

#include <cmath>

namespace Trellan {

namespace {

// Sets a camera's scene root and position for a while and puts both back.
class CameraDetour {
public:
    // The old root and position are saved in the initialiser list, before the body changes either.
    // A null position swaps the root alone. Orientation is left as it is, so the sky is seen from
    // the origin in the mirrored camera's direction.
    CameraDetour(Qov::Camera& camera, Qov::Particle* root, const Qov::Vector3* position)
        : m_camera(camera), m_root(camera.GetSceneRoot()), m_position(camera.GetPosition()), m_moved(position != nullptr)
    {
        if (m_moved)
            camera.SetPosition(*position);
        camera.SetSceneRoot(root);
    }
    ~CameraDetour()
    {
        m_camera.SetSceneRoot(m_root);
        if (m_moved)
            m_camera.SetPosition(m_position);
    }
    // A copy would put the saved root and position back a second time.
    CameraDetour(const CameraDetour&) = delete;
    CameraDetour& operator=(const CameraDetour&) = delete;

private:
    Qov::Camera& m_camera;
    Qov::Particle* m_root;
    Qov::Vector3 m_position;
    bool m_moved;
};

const Qov::Vector3 kOrigin(0.0f, 0.0f, 0.0f);

} // namespace

TrxReflectionCamera::~TrxReflectionCamera()
{
    // The two viewports are owned here; the sky scene is borrowed from the level's sky and is not
    // deleted.
    delete m_skyViewport;
    delete m_objectViewport;
}

bool TrxReflectionCamera::Init(Qov::RenderKernel* kernel, int width, int height, Qov::Camera* source, int32_t order,
                               float fieldOfView, float aspect, bool cube)
{
    if (!WaterReflectionCamera::Init(kernel, width, height, source, order, fieldOfView, aspect, cube) || !m_texture)
        return false;
    // Without a level Init still succeeds and leaves both extra viewports null, which is why the
    // other methods test them.
    Level* level = m_host ? m_host->GetReflectionLevel() : nullptr;
    if (!level)
        return true;
    const Qov::ViewRect rect{m_viewportX, m_viewportY, m_viewportWidth, m_viewportHeight};
    if (!m_skyViewport && level->sky && level->sky->GetBackground())
    {
        m_skyScene = level->sky->GetBackground();
        m_skyViewport = new SkyViewport(m_camera);
        m_skyViewport->SetOrigin(rect.x, rect.y);
        m_skyViewport->SetSize(rect.width, rect.height);
        m_skyViewport->SetEnabled(false);
        m_skyViewport->SetClearFlags(0);
    }
    if (!m_objectViewport)
    {
        m_objectViewport = new Qov::WaterReflectionViewport(m_camera, &rect);
        m_objectViewport->SetEnabled(false);
        m_objectViewport->SetClearFlags(0);
    }
    return true;
}

void TrxReflectionCamera::SetClearColour(float red, float green, float blue, float alpha)
{
    // The call must name the base class: an unqualified three-argument call would reach the
    // override in the header, which calls this method again without end. The alpha goes to the sky
    // viewport alone.
    WaterReflectionCamera::SetClearColour(red, green, blue);
    if (m_skyViewport)
        m_skyViewport->SetClearColor(red, green, blue, alpha);
}

void TrxReflectionCamera::LayoutTarget()
{
    WaterReflectionCamera::LayoutTarget();
    for (Qov::ViewPort* view : {static_cast<Qov::ViewPort*>(m_skyViewport), static_cast<Qov::ViewPort*>(m_objectViewport)})
        if (view)
        {
            view->SetOrigin(m_viewportX, m_viewportY);
            view->SetSize(m_viewportWidth, m_viewportHeight);
        }
}

void TrxReflectionCamera::ClearScene()
{
    if (m_camera)
    {
        // With no scene root the BeginFrame calls have nothing to collect. The detour ends before
        // the base class clears, so the real root is back by then.
        CameraDetour none(*m_camera, nullptr, nullptr);
        if (m_skyViewport)
            m_skyViewport->BeginFrame(0.0f);
        if (m_objectViewport)
            m_objectViewport->BeginFrame(0.0f);
    }
    m_objectsPrepared = 0;
    WaterReflectionCamera::ClearScene();
}

void TrxReflectionCamera::CollectScene()
{
    if (m_camera && m_skyScene && m_skyViewport)
    {
        CameraDetour sky(*m_camera, m_skyScene, &kOrigin);
        m_skyViewport->BeginFrame(0.0f);
    }
    if (m_camera && m_levelRoot && m_objectViewport)
    {
        // Objects decide by this flag whether they take part, so it is lowered again before the
        // world is collected below.
        if (m_host)
            m_host->SetNoClipPassFlag(true);
        {
            CameraDetour objects(*m_camera, m_levelRoot, nullptr);
            m_objectViewport->BeginFrame(0.0f);
        }
        m_objectsPrepared = 1;
        if (m_host)
            m_host->SetNoClipPassFlag(false);
    }
    WaterReflectionCamera::CollectScene();
}

void TrxReflectionCamera::Update(float)
{
    if (m_host)
        m_host->SetReflectionPassFlag(true);
    if ((m_flags & kEnabled) && m_camera && m_sourceCamera)
    {
        const Qov::Vector3 p = m_sourceCamera->GetPosition();
        const Qov::Vector3 d = m_sourceCamera->Forward();
        const Qov::Vector3 u = m_sourceCamera->GetUp();
        const float w = m_waterHeight;
        if (w + 0.0001f < p.z)
        {
            const Qov::Vector3 t = p + d;
            // The height is reflected about the water plane: water at 10 and a camera at 14 give 2
            // * 10 - 14 = 6.
            m_camera->SetPosition(Qov::Vector3(p.x, p.y, 2.0f * w - p.z));
            // The up vector is the mirrored one negated, so an upright main camera gives an
            // upright mirrored one.
            m_camera->LookAt(Qov::Vector3(t.x, t.y, 2.0f * w - t.z), Qov::Vector3(-u.x, -u.y, u.z));
        }
        else
        {
            // At or under the surface there is nothing to mirror: the picture is the scene from the camera's place.
            m_camera->SetPosition(p);
            m_camera->SetOrientation(m_sourceCamera->GetOrientationQuaternion());
        }
        if (m_boundsMax.x == -kEmpty)
            m_distance = 100.0f;
        else
        {
            // Takes the corner of the bounds farthest along the main camera's view. Looking along
            // (1, -1, 0) picks the greatest x, the smallest y and, since 0 counts as positive, the
            // greatest z.
            const Qov::Vector3 corner(d.x >= 0.0f ? m_boundsMax.x : m_boundsMin.x,
                                      d.y >= 0.0f ? m_boundsMax.y : m_boundsMin.y,
                                      d.z >= 0.0f ? m_boundsMax.z : m_boundsMin.z);
            const Qov::Vector3 k = corner - m_camera->GetPosition();
            const bool same = std::fabs(k.x) <= 0.01f && std::fabs(k.y) <= 0.01f && std::fabs(k.z) <= 0.01f;
            m_distance = same ? 100.0f : k.Length();
        }
        CollectScene();
    }
    else if (m_flags & kHasScene)
    {
        ClearScene();
        // Dropping the flag makes the clearing happen once, not on every disabled frame.
        m_flags &= uint8_t(~kHasScene);
    }
    if (m_host)
        m_host->SetReflectionPassFlag(false);
}

void TrxReflectionCamera::Render()
{
    // These tests come before the pass flag is raised, so an early return cannot leave it on.
    if (!(m_flags & kEnabled) || !m_camera || !m_sourceCamera || !m_viewport)
        return;
    Qov::Display* display = GetDisplay();
    if (m_host)
        m_host->SetReflectionPassFlag(true);
    BeginTarget();
    ComputeMatrices();
    if (m_skyViewport && m_skyScene && !m_skyViewport->Items().empty())
    {
        const SkyViewport* own = m_skyScene->GetViewport();
        m_skyViewport->ambient = own ? own->ambient : Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        {
            CameraDetour sky(*m_camera, m_skyScene, &kOrigin);
            m_skyViewport->BeginDraw();
            m_skyViewport->Draw();
            m_skyViewport->EndDraw();
        }
        ClearTarget(2, m_viewportX, m_viewportY, m_viewportWidth, m_viewportHeight);
    }
    Qov::SetMultiPassFlag(false);
    if (m_objectsPrepared && m_objectViewport)
    {
        if (m_host)
            m_host->SetNoClipPassFlag(true);
        m_objectViewport->BeginDraw();
        m_objectViewport->Draw();
        m_objectViewport->ViewPort::EndDraw();
        // A collected object queue is drawn once; the next draw needs a new CollectScene.
        m_objectsPrepared = 0;
        if (m_host)
            m_host->SetNoClipPassFlag(false);
    }
    const bool clip = display && m_host && m_host->IsReflectionClipOn();
    if (clip)
    {
        // The plane's value is z minus the water height: with water at 10, a point at 12 gives 2
        // and one at 7 gives -3, on the far side of the cut.
        const float plane[4] = {0.0f, 0.0f, 1.0f, -m_waterHeight};
        display->SetClipPlane(0, m_camera->BuildViewMatrix(), plane);
        display->EnableClipPlane(0, true);
        m_host->RecordReflectionClipPlane(*m_camera);
    }
    m_viewport->BeginDraw();
    m_viewport->Draw();
    m_viewport->ViewPort::EndDraw();
    // The copy has to follow all three draws and come before the frame is restored.
    CopyToTexture();
    RestoreFrame();
    if (clip)
        display->EnableClipPlane(0, false);
    if (m_host)
        m_host->SetReflectionPassFlag(false);
}

} // namespace Trellan
