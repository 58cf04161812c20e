// The level's work while it is shown: the per-frame update, fly-throughs, the tutorial's arrows and hints,
// the ground queries and, during a load test, the mirrors that appear, move and go as the solver reports,
// with their splashes, dust and mesh batches.
#include "Game/App/ForceFeedbackMouse.h"
#include "Game/Effects/ParticleEffectsEx.h"
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Level/LevelMirrors.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxHintParts.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "Game/World/TrxTextureProjector.h"

#include <algorithm>
#include <cmath>

namespace Trellan {

using Qov::Vector3;

// ---- per frame

namespace {

// The columns of a unit quaternion's rotation: its up (Z) and forward (Y) axes.
Vector3 AxisZ(const Qov::Quaternion& q)
{
    return {2.0f * (q.x * q.z + q.y * q.w), 2.0f * (q.y * q.z - q.x * q.w), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

Vector3 AxisY(const Qov::Quaternion& q)
{
    return {2.0f * (q.x * q.y - q.z * q.w), 1.0f - 2.0f * (q.x * q.x + q.z * q.z), 2.0f * (q.y * q.z + q.x * q.w)};
}

} // namespace

void Level::Update(float dt)
{
    if (causticProjector)
        causticProjector->Update(dt);
    for (LevelObjectList* list : {&points, &links, &decks, &pendingPoints, &pendingLinks, &pendingDecks, &sceneObjects,
                                  &arrows, &tutorialParts, &simVehicles, &simLinks, &simParticles})
        for (TrxObject* object : *list)
            object->Update(dt);
    if (sky)
        sky->Update(dt);
    if (flyThroughRunning)
    {
        Vector3 position;
        Qov::Quaternion orientation;
        if (titleFlyThroughActive)
        {
            // Camera control stays off after the title path ends, until the title is stopped.
            if (!titleFlyThrough || !titleFlyThrough->Update(dt, position, orientation))
                flyThroughRunning = false;
        }
        else if (flyThrough)
            flyThrough->Update(dt, position, orientation);
        if (application)
            application->RequestCameraMove(position, position + AxisY(orientation), AxisZ(orientation));
    }
    for (const auto& sound : ambientSounds)
        sound->Update(dt);
    if (tutorial)
        tutorial->Update(dt);
}

void Level::UpdateCameraWaterState()
{
    Vector3 position;
    Qov::Matrix3 orientation;
    if (!application || !application->GetMainCamera(position, orientation))
        return;
    if (sky)
        sky->SetCameraOrientation(Qov::Quaternion::FromMatrix3(orientation));
    bool wasUnder = lastCameraHeight < WaterLevel;
    bool isUnder = position.z < WaterLevel;
    lastCameraHeight = position.z;
    if (wasUnder == isUnder)
        return;
    for (const auto& sound : ambientSounds)
        sound->SetUnderWater(isUnder);
}

// ---- fly-throughs, sounds and the tutorial

void Level::StartFlyThrough(bool title)
{
    Qov::FlyThrough* path = title ? titleFlyThrough.get() : flyThrough.get();
    if (!path)
        return;
    path->Reset();
    titleFlyThroughActive = title;
    flyThroughRunning = true;
    if (application)
        application->SetUserCameraControl(false);
}

void Level::StopFlyThrough()
{
    flyThroughRunning = false;
    if (application)
    {
        application->SetUserCameraControl(true);
        application->ReturnCameraHome();
    }
}

void Level::EnableAmbientSounds(bool on)
{
    for (const auto& sound : ambientSounds)
        sound->SetEnabled(on);
}

void Level::SetTutorialScreen(TutorialScreen* screen)
{
    tutorial->SetScreen(screen);
}

void Level::StopTutorial()
{
    tutorial->ClearStep();
}

void Level::SetTutorialState(const char* state)
{
    tutorial->SetState(state);
}

void Level::SetTutorialTarget(const Vector3& target)
{
    tutorial->SetClick(target);
}

void Level::SetTutorialTargets(const Vector3& first, const Vector3& second)
{
    tutorial->SetBend(first, second);
}

void Level::AddArrow(const Vector3& from, const Vector3& to)
{
    if (arrowName.IsNull())
        arrowName = "arrow";
    TrxObject* arrow = GetObjectPrototypeRegistry().CreateObject(arrowName);
    if (!arrow)
        return;
    AdoptObject(arrow);
    arrow->PlaceFacing(from, to);
    arrow->SetEffectsActive(true);
    arrows.Append(arrow);
    AttachObject(kDesign, arrow);
}

void Level::ClearArrows()
{
    ReleaseList(arrows, kDesign);
}

namespace {

bool Within(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return std::fabs(a.x - b.x) <= 0.1f && std::fabs(a.y - b.y) <= 0.1f && std::fabs(a.z - b.z) <= 0.1f;
}

// A visible, valid design link between the two spots, in either direction.
bool Covers(const LevelObjectList& list, const Qov::Vector3& p, const Qov::Vector3& q)
{
    for (TrxObject* object : list)
    {
        auto* link = dynamic_cast<TrxLinkBase*>(object);
        if (!link || !link->IsVisible() || !link->IsValid() || !link->GetPointA() || !link->GetPointB())
            continue;
        const Qov::Vector3& a = link->GetPointA()->GetPosition();
        const Qov::Vector3& b = link->GetPointB()->GetPosition();
        if ((Within(p, a) && Within(q, b)) || (Within(p, b) && Within(q, a)))
            return true;
    }
    return false;
}

} // namespace

void Level::UpdateTutorialHints(bool withPending)
{
    for (TrxObject* object : tutorialParts)
    {
        auto* hint = dynamic_cast<TrxTLink*>(object);
        if (!hint)
            continue;
        bool matched = Covers(links, hint->endA, hint->endB) ||
                       (withPending && Covers(pendingLinks, hint->endA, hint->endB));
        hint->SetVisible(!matched);
    }
}

// ---- ground

bool Level::IsAboveGround(const Vector3& position) const
{
    Vector3 hit, normal;
    float fraction = 0.0f;
    return !landMap.IntersectSegment(Vector3(position.x, position.y, position.z - 1.0f),
                                     Vector3(position.x, position.y, position.z + 10000.0f), hit, normal, fraction);
}

bool Level::IsPointClearOfGround(const TrxPoint* point) const
{
    if (!point || point->GetKind() == TrxPoint::kAnchor)
        return true;
    return IsAboveGround(point->GetPosition());
}

// ---- mirrors

namespace {

TrxSimObjectBase* MirrorBase(TrxObject* object)
{
    return dynamic_cast<TrxSimObjectBase*>(object);
}

// The first mirror in the list that follows solver element `index`, of mirror type `type` unless that is -1.
int FindMirror(const LevelObjectList& list, int index, int type = -1)
{
    for (int i = 0; i < list.Count(); ++i)
    {
        const TrxSimObjectBase* base = MirrorBase(list.At(i));
        if (base && base->solverIndex == index && (type < 0 || base->mirrorType == type))
            return i;
    }
    return -1;
}

void Renumber(LevelObjectList& list, int oldIndex, int newIndex, int type = -1)
{
    int i = FindMirror(list, oldIndex, type);
    if (i >= 0)
        MirrorBase(list.At(i))->solverIndex = newIndex;
}

// The object made from the first definition of that "SimType"; null when there is none.
TrxObject* CreateBySimType(int type)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    TrxObject* source = registry.FindBySimKey(false, type);
    if (!source)
        return nullptr;
    TrxObject* object = registry.CreateObject(source->GetTypeName());
    source->Release();
    return object;
}

// The object as a T; an object of another class is dropped.
template <class T>
T* As(TrxObject* object)
{
    T* typed = dynamic_cast<T*>(object);
    if (!typed && object)
        object->Release();
    return typed;
}

} // namespace

void Level::AddSimParticle(int type, int index)
{
    auto* mirror = As<TrxSimParticle>(CreateBySimType(type));
    if (!mirror)
        return;
    mirror->Init(this, index, simulationRoot);
    mirror->mirrorType = type;
    mirror->SetEffectsActive(true);
    simParticles.Append(mirror);
}

void Level::RenumberSimParticle(int oldIndex, int newIndex)
{
    Renumber(simParticles, oldIndex, newIndex);
}

void Level::RemoveSimParticle(int index)
{
    RemoveMirror(simParticles, index, -1);
}

bool Level::RemoveMirror(LevelObjectList& list, int index, int type)
{
    int i = FindMirror(list, index, type);
    if (i < 0)
        return false;
    ReleaseObject(list.Take(i), kSimulation);
    return true;
}

void Level::AddSimLink(int type, int index, bool attach)
{
    TrxObject* object = CreateBySimType(type);
    if (!object)
        object = CreateBySimType(type - 40);
    auto* mirror = As<TrxSimLink>(object);
    if (!mirror)
        return;
    mirror->Init(this, index, simulationRoot, attach);
    // Identified by the type asked for, also when it was made from the fallback definition, so that the
    // solver's later reports about this element find it.
    mirror->mirrorType = type;
    mirror->SetEffectsActive(true);
    simLinks.Append(mirror);
}

void Level::RenumberSimLink(int type, int oldIndex, int newIndex)
{
    Renumber(simLinks, oldIndex, newIndex, type);
}

void Level::ShowSimLink(int type, int index, bool show)
{
    int i = FindMirror(simLinks, index, type);
    if (i < 0)
        return;
    if (show)
        simLinks.At(i)->AttachToParent(simulationRoot);
    else
        simLinks.At(i)->DetachFromParent(simulationRoot);
}

bool Level::RemoveSimLink(int type, int index)
{
    return RemoveMirror(simLinks, index, type);
}

void Level::AddSimVehicle(const char* definitionName, int index, float height, bool followable)
{
    auto* mirror = As<TrxSimObject>(GetObjectPrototypeRegistry().CreateObject(definitionName));
    if (!mirror)
        return;
    mirror->Init(this, index, height, simulationRoot, followable);
    mirror->SetEffectsActive(true);
    simVehicles.Append(mirror);
}

void Level::RenumberSimVehicle(int oldIndex, int newIndex)
{
    Renumber(simVehicles, oldIndex, newIndex);
}

void Level::RemoveSimVehicle(int index)
{
    // A vehicle's particle effects are to play out under the simulation root; vehicles carry none yet.
    RemoveMirror(simVehicles, index, -1);
}

void Level::PauseSimObjects(bool paused)
{
    for (LevelObjectList* list : {&simVehicles, &simLinks, &simParticles})
        for (TrxObject* object : *list)
            if (TrxSimObjectBase* base = MirrorBase(object))
                base->SetPaused(paused);
}

void Level::NotifyPhaseStarted(int phase, int type)
{
    for (LevelObjectList* list : {&simVehicles, &simLinks, &simParticles})
        for (TrxObject* object : *list)
            if (TrxSimObjectBase* base = MirrorBase(object))
                base->OnPhaseStarted(phase, type);
}

void Level::ReleaseMirrors()
{
    ReleaseList(simVehicles, kSimulation);
    ReleaseList(simLinks, kSimulation);
    ReleaseList(simParticles, kSimulation);
}

namespace {

// A level object's mesh instance is one of its child nodes.
Qov::GroupedIndexedMesh* GroupedMeshOf(const TrxObject* object)
{
    for (int i = 0; i < object->ChildCount(); ++i)
        if (auto* mesh = dynamic_cast<Qov::GroupedIndexedMesh*>(object->ChildAt(i)))
            return mesh;
    return nullptr;
}

} // namespace

void Level::BuildMeshGroups(Qov::RenderKernel* kernel)
{
    if (!kernel)
    {
        meshGroups.clear();
        return;
    }
    BuildMeshGroups([kernel] { return new MeshGroup(kernel); });
}

void Level::BuildMeshGroups(const std::function<MeshGroup*()>& make)
{
    meshGroups.clear();
    struct Found {
        Qov::GroupedIndexedMesh* mesh;
        float x;
    };
    std::vector<Found> found;
    for (LevelObjectList* list : {&sceneObjects, &simLinks, &simVehicles, &simParticles})
        for (TrxObject* object : *list)
            if (Qov::GroupedIndexedMesh* mesh = GroupedMeshOf(object))
                found.push_back({mesh, mesh->GetWorldPosition().x});
    if (found.empty() || !make)
        return;
    float lo = found[0].x, hi = found[0].x;
    for (const Found& f : found)
    {
        lo = std::min(lo, f.x);
        hi = std::max(hi, f.x);
    }
    // Far-flung or broken positions keep the slice count where the conversion to an integer is defined.
    const auto sliceOf = [lo](float x) {
        const float slice = std::nearbyint((x - lo) * 0.025f - 0.5f);
        return slice >= 0.0f && slice < 65536.0f ? int(slice) : slice >= 65536.0f ? 65535 : 0;
    };
    const int count = std::max(sliceOf(hi), 1);
    std::vector<MeshGroup*> slots(static_cast<size_t>(count), nullptr);
    auto newGroup = [&](size_t slot) {
        MeshGroup* group = make();
        if (group)
            meshGroups.emplace_back(group);
        slots[slot] = group;
        return group;
    };
    for (const Found& f : found)
    {
        const size_t s = static_cast<size_t>(std::clamp(sliceOf(f.x), 0, count - 1));
        MeshGroup* group = slots[s] ? slots[s] : newGroup(s);
        if (group && !group->Add(f.mesh))
        {
            // The slot's group is full: a fresh one takes its place for the rest of the slice.
            if (MeshGroup* fresh = newGroup(s))
                fresh->Add(f.mesh);
        }
    }
}

// ---- effects

void Level::AddSplash(const Vector3& position, const Vector3& velocity)
{
    if (!splashReady)
        EnsureSplashEffect();
    if (splashEmitter)
        splashEmitter->AddRequest({position, velocity.x, velocity.y, 5.0f * velocity.z});
}

void Level::EnsureSplashEffect()
{
    // One attempt per level: a missing effect is not looked for again at every splash.
    splashReady = true;
    Qov::ParticleFXSystem* effect = application ? application->CreateEffect(SplashPfxName.Text()) : nullptr;
    if (!effect)
        return;
    ParticleFxEmitterSplash* emitter = FindSplashEmitter(effect);
    if (!emitter)
    {
        effect->Release();
        return;
    }
    splashEmitter = emitter;
    simulationRoot->AddChild(effect);
    effect->FixBoundingRadius(10000.0f);
    effect->Release();
}

void Level::AddDust(const Vector3& position)
{
    Qov::ParticleFXSystem* effect = application ? application->CreateEffect(DustPfxName.Text()) : nullptr;
    if (!effect)
        return;
    effect->SetPosition(position);
    // A puff plays once: when its last particle has died the effect leaves the scene rather than staying there
    // empty for the rest of the load test.
    effect->SetDeleteWhenDone();
    simulationRoot->AddChild(effect);
    effect->Release();
}

// ---- the solver's reports

void Level::MirrorLink::OnPointAdded(int point)
{
    int kind = g_Sim.points[point].kind;
    if (kind < 10)
        level.AddSimParticle(300 + (kind == 0 ? 1 : kind), point);
}

void Level::MirrorLink::OnPointMoved(int from, int to)
{
    level.RenumberSimParticle(from, to);
}

void Level::MirrorLink::OnPointRemoved(int point)
{
    level.RemoveSimParticle(point);
}

void Level::MirrorLink::OnLinkAdded(int link)
{
    const SimLinkRecord& l = g_Sim.links[link];
    if (l.material >= 0)
        level.AddSimLink(100 + l.material, link, l.type < 20);
}

void Level::MirrorLink::OnLinkMoved(int from, int to)
{
    int material = g_Sim.links[from].material;
    if (material >= 0)
        level.RenumberSimLink(100 + material, from, to);
}

void Level::MirrorLink::OnLinkChanged(int link)
{
    const SimLinkRecord& l = g_Sim.links[link];
    if (l.material >= 0)
        level.ShowSimLink(100 + l.material, link, l.type < 20);
}

void Level::MirrorLink::OnLinkRemoved(int link)
{
    int material = g_Sim.links[link].material;
    if (material >= 0)
        level.RemoveSimLink(100 + material, link);
}

void Level::MirrorLink::OnQuadAdded(int quad)
{
    level.AddSimLink(200 + Sim_GetQuadStyle(quad), quad, true);
}

void Level::MirrorLink::OnQuadRemoved(int quad)
{
    // The style comes from the corners' current places, which the test has moved since the mirror was made;
    // a deck that swayed across a spawn line is found under the other style.
    int style = Sim_GetQuadStyle(quad);
    if (!level.RemoveSimLink(200 + style, quad))
        level.RemoveSimLink(200 + (style == 1 ? 2 : 1), quad);
}

void Level::MirrorLink::OnVehicleAdded(int vehicle, float height, bool camera, const char* definition)
{
    level.AddSimVehicle(definition, vehicle, height, camera);
}

void Level::MirrorLink::OnVehicleMoved(int from, int to)
{
    level.RenumberSimVehicle(from, to);
}

void Level::MirrorLink::OnVehicleRemoved(int vehicle)
{
    level.RemoveSimVehicle(vehicle);
}

void Level::MirrorLink::OnPhaseStarted(int phase, int type)
{
    level.NotifyPhaseStarted(phase, type);
}

void Level::MirrorLink::SpawnDust(SimVec3 position)
{
    level.AddDust(position);
}

void Level::MirrorLink::SpawnSplash(SimVec3 position, SimVec3 velocity)
{
    level.AddSplash(position, velocity);
}

void Level::MirrorLink::PlayForceFeedback(int effect)
{
    ForceFeedbackMouse::Get().Play(effect);
}

void Level::MirrorLink::TurnChaseCamera(int vehicle, float yaw, float pitch)
{
    int i = FindMirror(level.simVehicles, vehicle);
    if (i >= 0)
        if (auto* mirror = dynamic_cast<TrxSimObject*>(level.simVehicles.At(i)))
            mirror->TurnCamera(yaw, pitch);
}

void Level::MirrorLink::ShowSimulationScene()
{
    level.ShowScenes(kSimulation);
}

} // namespace Trellan
