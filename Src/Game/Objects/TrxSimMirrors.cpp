/*
 * Moves the drawn load-test objects to where the solver has their elements. Init stores the solver
 * index, and Update reads the element through it before running the base update. Links pass
 * through Rebuild, which fixes the rest length, and then through the virtual Place, which measures
 * strain against it. Vehicles add a chase camera: RequestFollow asks the application for it,
 * SetActive switches followed, and the methods that move the view do nothing while followed is
 * false.
 */
#include "Game/Objects/TrxSimMirrors.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/PlacementMath.h"
#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/Animator.h"

#include <cmath>

namespace Trellan {

using Qov::Vector3;

namespace {

// Multiplies the matrix by a column vector, so the columns of r are the turned axes: (0, 0, 1)
// yields the third column.
Vector3 Rotate(const Qov::Matrix3& r, const Vector3& v)
{
    return {r.At(0, 0) * v.x + r.At(0, 1) * v.y + r.At(0, 2) * v.z, r.At(1, 0) * v.x + r.At(1, 1) * v.y + r.At(1, 2) * v.z,
            r.At(2, 0) * v.x + r.At(2, 1) * v.y + r.At(2, 2) * v.z};
}

Qov::Matrix3 ToMatrix(const Qov::Quaternion& q)
{
    Qov::Matrix3 r;
    q.ToMatrix3(r);
    return r;
}

// The mirrored reflection pass draws nothing that lies under the water: it would show through the surface.
bool ReflectionPassBelowWater(const Level* level, float z)
{
    ApplicationServices* application = TrxObject::GetApplication();
    return level && application && application->IsReflectionPass() && z < level->WaterLevel;
}

// A bending mirror follows the curve through its neighbours instead of scaling.
void PassBendPoints(TrxSimLink& mirror, const SimLinkState& s)
{
    if (!mirror.mesh.HasBendingChunks())
        return;
    // The solver call fills next before previous, while SetBendPoints takes previous first.
    SimVec3 next, previous;
    Sim_GetLinkNeighbours(mirror.solverIndex, next, previous);
    mirror.mesh.SetBendPoints(previous, s.a, s.b, next, mirror.restLength != 0.0f ? mirror.length / mirror.restLength : 1.0f);
}

void PassStress(TrxSimLink& mirror, const SimLinkState& s)
{
    const float values[4] = {s.stressRatio, static_cast<float>(s.stressSign), s.maxStressRatio,
                             static_cast<float>(s.maxStressSign)};
    // The call is virtual, so a hydraulic hands the values to its set instead of its own mesh.
    mirror.SetStress(values);
}

} // namespace

// ---- points

void TrxSimParticle::Init(Level* owner, int index, Qov::Particle* parent)
{
    tracking = true;
    SetLevel(owner);
    solverIndex = index;
    SetPosition(Sim_GetPointPosition(index));
    AttachToParent(parent);
}

void TrxSimParticle::Update(float dt)
{
    // With tracking off the point stays where it was last put, but its base update still runs.
    if (tracking)
        SetPosition(Sim_GetPointPosition(solverIndex));
    TrxSceneObject::Update(dt);
}

bool TrxSimParticle::IsInView(Qov::ViewPort* viewport)
{
    if (ReflectionPassBelowWater(level, GetPosition().z))
        return false;
    return TrxSceneObject::IsInView(viewport);
}

// ---- links

bool TrxSimLink::LoadDefinition(const Qov::ConfigNode& node)
{
    if (!TrxObject::LoadDefinition(node))
        return false;
    Qov::PooledString named;
    if (!ReadString(node, "Mesh", named) || named.IsEmpty())
        return true;
    // A mesh that does not load refuses the mirror; its element then stays unseen.
    return mesh.LoadFromDefinition(node, *this);
}

bool TrxSimLink::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxSimLink*>(copy);
    // Only the mesh is copied here. Ends and lengths belong to one solver element, and the copy
    // gets its own from Init.
    mesh.CopyTo(target->mesh, *target);
    return TrxObject::CopyTo(copy);
}

void TrxSimLink::Init(Level* owner, int index, Qov::Particle* parent, bool attach)
{
    SetLevel(owner);
    solverIndex = index;
    if (attach)
        AttachToParent(parent);
    // Rebuild reads the solver through solverIndex, so the index has to be stored first.
    Rebuild();
}

void TrxSimLink::Rebuild()
{
    SimLinkState s = Sim_GetLinkState(solverIndex);
    // Place measures with FastDistance too, so an unstrained link gets a ratio of exactly 1. The
    // mesh is stretched to this length before Place scales it.
    length = restLength = FastDistance(s.a, s.b);
    if (mesh.IsLoaded())
        mesh.StretchTo(length);
    Place(s.a, s.b, Vector3(0, 0, 0));
    PassStress(*this, s);
    PassBendPoints(*this, s);
}

void TrxSimLink::Update(float dt)
{
    // The solver tells of a new link before it counts it, so a mirror made then read no ends and has its
    // mesh built for no length: it builds it now.
    if (restLength == 0.0f && solverIndex >= 0) {
        // If the ends still coincide, restLength stays 0 and the next Update tries again.
        Rebuild();
        TrxObject::Update(dt);
        return;
    }
    SimLinkState s = Sim_GetLinkState(solverIndex);
    // Place comes first because it refreshes length, which PassBendPoints divides by restLength.
    Place(s.a, s.b, Vector3(0, 0, 0));
    PassStress(*this, s);
    PassBendPoints(*this, s);
    SetSelected(IsSelected());
    TrxObject::Update(dt);
}

bool TrxSimLink::IsInView(Qov::ViewPort* viewport)
{
    // One end above the water is enough to keep the link: at water level 0, ends at heights -2 and
    // 3 are still drawn.
    if (ReflectionPassBelowWater(level, endA.z) && ReflectionPassBelowWater(level, endB.z))
        return false;
    return TrxObject::IsInView(viewport);
}

void TrxSimLink::Place(const Vector3& a, const Vector3& b, const Vector3& up)
{
    // The stored ends change only when this test fails, so a slow drift adds up against them until
    // it counts as a move.
    if (IsNearlySame(a, endA) && IsNearlySame(b, endB))
        return;
    endA = a;
    endB = b;
    length = FastDistance(a, b);
    if (mesh.IsLoaded() && restLength != 0.0f && !mesh.HasBendingChunks())
    {
        // A rest length of 10 strained to 10.5 gives 1.05, applied along x only, so the section
        // keeps its width. Bending meshes follow their curve instead, and a zero rest length would
        // divide by zero.
        meshScale = length / restLength;
        mesh.SetMeshScale(Vector3(meshScale, 1.0f, 1.0f));
    }
    SetPosition(a);
    const Vector3 direction = b - a;
    // Ends that meet give no direction; the mirror keeps the one it had rather than turning into nonsense.
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f)
        return;
    const bool noUp = up.x == 0.0f && up.y == 0.0f && up.z == 0.0f;
    // A fixed lean off the vertical, so that a mirror standing straight up still gets a frame.
    const Vector3 hint = noUp ? Vector3(1.25f, 0.0f, 42.5f) : up;
    SetOrientation(ToMatrix(Qov::Quaternion::FromDirectionX(direction, hint)));
}

void TrxSimLink::SetSelected(bool selected)
{
    mesh.SetSelected(selected);
}

void TrxSimLink::SetStress(const float values[4])
{
    mesh.SetStress(values);
}

void TrxSimQuad::Rebuild()
{
    SimVec3 nearCentre, farCentre, normal;
    Sim_GetQuadFrame(solverIndex, nearCentre, farCentre, normal);
    length = restLength = FastDistance(nearCentre, farCentre);
    if (mesh.IsLoaded())
        mesh.StretchTo(length);
    // The quad's normal serves as the up direction, so the mirror turns about its length with the
    // face of the quad.
    Place(nearCentre, farCentre, normal);
}

// solverIndex counts quads here, so the link's Update, which would use it to read a link, is
// bypassed for the base update.
void TrxSimQuad::Update(float dt)
{
    SimVec3 nearCentre, farCentre, normal;
    Sim_GetQuadFrame(solverIndex, nearCentre, farCentre, normal);
    Place(nearCentre, farCentre, normal);
    SetSelected(IsSelected());
    TrxObject::Update(dt);
}

// ---- vehicles

bool TrxSimObject::LoadDefinition(const Qov::ConfigNode& node)
{
    // The block is looked up before anything is stored, so a definition without it fails with the
    // object unchanged.
    const Qov::ConfigNode* block = FindKey(node, "Physics");
    if (!block)
        return false;
    physics = *block;
    if (const Qov::ConfigNode* camera = FindKey(node, "CameraPosition"))
    {
        hasCamera = true;
        cameraRig.Load(camera);
        cameraRig.landDistance = -1.0f;
    }
    ReadString(node, "SpriteRoot", SpriteRoot);
    ReadFloat(node, "AnimationDist", AnimationDist);
    return TrxSceneObject::LoadDefinition(node);
}

bool TrxSimObject::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxSimObject*>(copy);
    // Only what the definition gave is copied; the solver index and the followed and sunk states
    // are left for the copy to gain itself.
    target->physics = physics;
    target->hasCamera = hasCamera;
    target->cameraRig = cameraRig;
    target->SpriteRoot = SpriteRoot;
    target->AnimationDist = AnimationDist;
    return TrxSceneObject::CopyTo(copy);
}

bool TrxSimObject::Init(Level* owner, int index, float groundOffset, Qov::Particle* parent, bool cameraAllowed)
{
    SetLevel(owner);
    solverIndex = index;
    AttachToParent(parent);
    initialised = true;
    hasCamera = hasCamera && cameraAllowed;
    for (int i = 0; i < ChildCount(); ++i)
    {
        Vector3 p = ChildAt(i)->GetPosition();
        ChildAt(i)->SetPosition(Vector3(p.x, p.y, p.z - groundOffset));
    }
    cameraRig.homePosition.z -= groundOffset;
    cameraRig.homeFocus.z -= groundOffset;
    // The home values must be lowered first, since the rig is set to them here.
    cameraRig.SetHome();
    TakeFrame();
    lastPosition = GetPosition();
    return RequestFollow(true);
}

void TrxSimObject::TakeFrame()
{
    SimVec3 position;
    // If the solver has no frame to give, the vehicle keeps its last place and turn.
    Qov::Quaternion orientation;
    // The vehicle's y axis points where it drives; its chase camera sits behind it along -y.
    if (Sim_GetVehicleFrame(solverIndex, position, orientation))
    {
        SetPosition(position);
        SetOrientation(ToMatrix(orientation));
    }
}

void TrxSimObject::Update(float dt)
{
    if (initialised)
    {
        TakeFrame();
        // Without a level the lowest float stands in for the water, so no vehicle counts as sunk.
        const float waterLevel = level ? level->WaterLevel : -3.4028235e38f;
        if (GetPosition().z < waterLevel)
        {
            // A sunken vehicle's smoke and dust live out their particles where it went down, and it is not
            // heard again; without a chase camera it stops showing in the reflection.
            if (!sunk)
            {
                sunk = true;
                ReleaseEffectsToLevel(this);
                DropSounds();
            }
            if (!hasCamera)
                reflect = false;
        }
        UpdateCamera();
        // The camera can go under before or after the vehicle does, so its own world height is
        // tested, after this frame's move. The vehicle then gives up the camera.
        if (hasCamera && ToWorld(cameraRig.position).z < waterLevel)
        {
            reflect = false;
            RequestFollow(false);
        }
    }
    TrxSceneObject::Update(dt);
    Qov::Animator* playing = GetAnimator();
    // With a scale of 3, a vehicle at speed 6 plays its animation at twice its own pace. The
    // solver's pause stops it at 0.
    if (animationScale != 0.0f && playing && !GetRunningAnimation().IsNull())
        playing->SetAnimationSpeed(GetRunningAnimation(), Sim_IsPaused() ? 0.0f : GetSpeed() / animationScale);
    if (initialised)
        lastPosition = GetPosition();
}

void TrxSimObject::SetupAnimation(const char* skeletonName)
{
    TrxSceneObject::SetupAnimation(skeletonName);
    // Cleared before the early return, or a scale worked out for an earlier animation would go on
    // driving this one.
    animationScale = 0.0f;
    Qov::Animator* playing = GetAnimator();
    if (AnimationDist == 0.0f || !playing || GetRunningAnimation().IsNull())
        return;
    for (const Qov::AnimationModifier* animation : playing->GetAnimations())
        // An animation without a length cannot be timed by distance: it keeps its own pace.
        if (animation && animation->GetName() == GetRunningAnimation() && animation->GetLength() > 0.0f)
            animationScale = AnimationDist / animation->GetLength();
}

void TrxSimObject::StopSounds(int fadeMs)
{
    RequestFollow(false);
    TrxSceneObject::StopSounds(fadeMs);
}

void TrxSimObject::OnPhaseStarted(int /*phaseNumber*/, int /*phaseType*/)
{
    RequestFollow(false);
}

Vector3 TrxSimObject::ToWorld(const Vector3& local) const
{
    Vector3 p = local;
    // Each step turns the point and then adds the node's position, climbing from the vehicle to
    // the topmost parent. Adding first would turn the position as well.
    for (const Qov::Particle* node = this; node; node = node->GetParent())
        p = Trellan::Rotate(node->GetOrientation(), p) + node->GetPosition();
    return p;
}

void TrxSimObject::SetActive(bool follow)
{
    // A repeated call must not hand over camera control or start the sounds again.
    if (follow == followed)
        return;
    // Set before UpdateCamera, which returns at once while followed is false.
    followed = follow;
    if (ApplicationServices* application = GetApplication())
        application->SetUserCameraControl(!followed);
    UpdateCamera();
    // The vehicle the camera rides with is heard going about its business.
    if (followed)
        SwitchEventSounds("Activity", kSoundsStartDelayed);
}

void TrxSimObject::UpdateCamera()
{
    if (!followed)
        return;
    ApplicationServices* application = GetApplication();
    if (!application)
        return;
    const Qov::Matrix3& r = GetOrientation();
    // The third column is the vehicle's z axis in its parent's frame. It is a direction, so the
    // parents only turn it and their positions are left out.
    Vector3 up(r.At(0, 2), r.At(1, 2), r.At(2, 2));
    for (const Qov::Particle* node = GetParent(); node; node = node->GetParent())
        up = Trellan::Rotate(node->GetOrientation(), up);
    application->RequestCameraMove(ToWorld(cameraRig.position), ToWorld(cameraRig.focus), up);
}

void TrxSimObject::MoveCamera(const Vector3& offset)
{
    if (!followed)
        return;
    // Position and focus shift together, which keeps the viewing direction. The offset is in the
    // vehicle's frame, like the rig.
    cameraRig.position += offset;
    cameraRig.focus += offset;
    cameraRig.Recompute();
    UpdateCamera();
}

void TrxSimObject::TurnCamera(float yaw, float pitch)
{
    if (!followed)
        return;
    cameraRig.Orbit(-yaw, -pitch);
    UpdateCamera();
}

void TrxSimObject::ResetCamera()
{
    if (!followed)
        return;
    cameraRig.SetHome();
    UpdateCamera();
}

bool TrxSimObject::RequestFollow(bool follow)
{
    ApplicationServices* application = GetApplication();
    // A vehicle without a camera never reaches the application, whether it asks to be followed or
    // to be let go.
    if (!hasCamera || !application)
        return false;
    return application->FollowVehicle(this, follow);
}

bool TrxSimObject::IsPaused() const { return Sim_IsPaused(); }

float TrxSimObject::GetSpeed() const
{
    float speed = 0.0f, maxSpeed = 0.0f;
    Sim_GetVehicleSpeed(solverIndex, speed, maxSpeed);
    return speed;
}

int TrxSimObject::AdjustFrequency(int frequency, float normalSpeed) const
{
    float speed = 0.0f, maxSpeed = 0.0f;
    Sim_GetVehicleSpeed(solverIndex, speed, maxSpeed);
    if (normalSpeed == 0.0f)
        normalSpeed = 0.9f * maxSpeed;
    // With normalSpeed 0 and a top speed of 20 the reference is 18; speed 22.5 at speed factor 1
    // gives 1.25, and a frequency of 22050 becomes 27562.
    float ratio = Sim_GetSpeedFactor() * speed / normalSpeed;
    // A standing vehicle with no top speed gives 0/0; an infinite or undefined ratio takes the nearest bound
    // rather than reaching the integer conversion.
    if (std::isnan(ratio))
        ratio = 0.5f;
    // The sound is kept between half and twice its given frequency.
    ratio = std::fmin(std::fmax(ratio, 0.5f), 2.0f);
    return static_cast<int>(std::nearbyint(ratio * static_cast<float>(frequency) - 0.5f));
}

} // namespace Trellan
