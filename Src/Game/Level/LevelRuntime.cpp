// The level's work while a load test runs: mirrors that appear, move and go as the solver reports.
#include "Game/Level/Level.h"
#include "Game/Level/LevelMirrors.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxHintParts.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"

#include <cmath>

namespace Trellan {

void Level::ReleaseMirrors()
{
    ReleaseList(simVehicles, kSimulation);
    ReleaseList(simLinks, kSimulation);
    ReleaseList(simParticles, kSimulation);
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

namespace {

TrxSimObjectBase* MirrorBase(TrxObject* object)
{
    return dynamic_cast<TrxSimObjectBase*>(object);
}

// Deck style of a quad: 2 (rail) when the first wheeled spawn entry whose start lies strictly between the
// solver z of corners 0 and 1 is of the heavier class, else 1 (road).
int QuadStyle(int quad)
{
    const SimQuadRecord& q = g_Sim.quads[quad];
    float z0 = g_Sim.points[q.corner[0]].position.z, z1 = g_Sim.points[q.corner[1]].position.z;
    float lo = z0 < z1 ? z0 : z1, hi = z0 < z1 ? z1 : z0;
    for (int e = 0; e < g_Sim.spawnCount; ++e)
    {
        const SimSpawnRecord& s = g_Sim.spawns[e];
        if (s.id >= 32)
            continue;
        if (s.position.z > lo && s.position.z < hi)
            return s.id < 16 ? 2 : 1;
    }
    return 1;
}

} // namespace

int Level::MirrorLink::Find(LevelObjectList& list, int index, bool quad) const
{
    for (int i = 0; i < list.Count(); ++i)
    {
        TrxObject* object = list.At(i);
        TrxSimObjectBase* base = MirrorBase(object);
        if (base && base->solverIndex == index && (dynamic_cast<TrxSimQuad*>(object) != nullptr) == quad)
            return i;
    }
    return -1;
}

TrxObject* Level::MirrorLink::CreateMirror(int simType) const
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    TrxObject* source = registry.FindBySimKey(false, simType);
    if (!source)
        return nullptr;
    TrxObject* mirror = registry.CreateObject(source->GetTypeName());
    source->Release();
    return mirror;
}

void Level::MirrorLink::Remove(LevelObjectList& list, int index, bool quad)
{
    int i = Find(list, index, quad);
    if (i >= 0)
        level.ReleaseObject(list.Take(i), kSimulation);
}

void Level::MirrorLink::OnPointAdded(int point)
{
    int kind = g_Sim.points[point].kind;
    if (kind >= 10)
        return;
    TrxObject* object = CreateMirror(300 + (kind == 0 ? 1 : kind));
    auto* mirror = dynamic_cast<TrxSimParticle*>(object);
    if (!mirror)
    {
        if (object)
            object->Release();
        return;
    }
    mirror->Init(&level, point, level.simulationRoot);
    level.simParticles.Append(mirror);
}

void Level::MirrorLink::OnPointMoved(int from, int to)
{
    int i = Find(level.simParticles, from, false);
    if (i >= 0)
        MirrorBase(level.simParticles.At(i))->solverIndex = to;
}

void Level::MirrorLink::OnPointRemoved(int point)
{
    Remove(level.simParticles, point, false);
}

void Level::MirrorLink::OnLinkAdded(int link)
{
    const SimLinkRecord& l = g_Sim.links[link];
    if (l.material < 0)
        return;
    TrxObject* object = CreateMirror(100 + l.material);
    if (!object)
        object = CreateMirror(60 + l.material);
    auto* mirror = dynamic_cast<TrxSimLink*>(object);
    if (!mirror || dynamic_cast<TrxSimQuad*>(object))
    {
        if (object)
            object->Release();
        return;
    }
    mirror->Init(&level, link, level.simulationRoot, l.type < 20);
    level.simLinks.Append(mirror);
}

void Level::MirrorLink::OnLinkMoved(int from, int to)
{
    int i = Find(level.simLinks, from, false);
    if (i >= 0)
        MirrorBase(level.simLinks.At(i))->solverIndex = to;
}

void Level::MirrorLink::OnLinkChanged(int link)
{
    int i = Find(level.simLinks, link, false);
    if (i < 0)
        return;
    TrxObject* mirror = level.simLinks.At(i);
    bool shown = g_Sim.links[link].type < 20;
    if (shown && !mirror->GetParent())
        mirror->AttachToParent(level.simulationRoot);
    else if (!shown && mirror->GetParent())
        mirror->DetachFromParent(level.simulationRoot);
}

void Level::MirrorLink::OnLinkRemoved(int link)
{
    Remove(level.simLinks, link, false);
}

void Level::MirrorLink::OnQuadAdded(int quad)
{
    TrxObject* object = CreateMirror(200 + QuadStyle(quad));
    auto* mirror = dynamic_cast<TrxSimQuad*>(object);
    if (!mirror)
    {
        if (object)
            object->Release();
        return;
    }
    mirror->Init(&level, quad, level.simulationRoot, true);
    level.simLinks.Append(mirror);
}

void Level::MirrorLink::OnQuadRemoved(int quad)
{
    Remove(level.simLinks, quad, true);
}

void Level::MirrorLink::OnVehicleAdded(int vehicle, float height, bool camera, const char* definition)
{
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject(definition);
    auto* mirror = dynamic_cast<TrxSimObject*>(object);
    if (!mirror)
    {
        if (object)
            object->Release();
        return;
    }
    mirror->Init(&level, vehicle, height, level.simulationRoot, camera);
    level.simVehicles.Append(mirror);
}

void Level::MirrorLink::OnVehicleMoved(int from, int to)
{
    int i = Find(level.simVehicles, from, false);
    if (i >= 0)
        MirrorBase(level.simVehicles.At(i))->solverIndex = to;
}

void Level::MirrorLink::OnVehicleRemoved(int vehicle)
{
    Remove(level.simVehicles, vehicle, false);
}

void Level::MirrorLink::OnPhaseStarted(int phase, int type)
{
    for (LevelObjectList* list : {&level.simVehicles, &level.simLinks, &level.simParticles})
        for (TrxObject* object : *list)
            if (TrxSimObjectBase* base = MirrorBase(object))
                base->OnPhaseStarted(phase, type);
}

void Level::MirrorLink::ShowSimulationScene()
{
    level.ShowScenes(kSimulation);
}

void Level::MirrorLink::UpdateMirrors(float dt)
{
    for (LevelObjectList* list : {&level.simVehicles, &level.simLinks, &level.simParticles})
        for (TrxObject* object : *list)
            object->Update(dt);
}

} // namespace Trellan
