/*
 * Holds a level's objects and shows them through three scene roots: common, design and simulation.
 * Each object list belongs to one root, and ReleaseList and ReleaseObject undo an object's ties to
 * root and caustic projector before giving up its reference. Roots are shown and hidden by bit
 * mask, with SetViewMode swapping design and simulation. Activate connects the level to the
 * application and the simulation, and Deactivate hides the roots and takes the sky off the day
 * time list. Teardown runs from users to used: objects first, then the projector, then the roots.
 */
#include "Game/Level/Level.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/LevelMirrors.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Render/GrassManager.h"
#include "Game/World/TrxTextureProjector.h"
#include "Game/Sim/Sim.h"

#include <atomic>
#include <algorithm>
#include <unordered_set>

namespace Trellan {

int LevelObjectList::IndexOf(const TrxObject* object) const
{
    auto it = std::find(items.begin(), items.end(), object);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Hands the object over without releasing it, so the list's reference passes to the caller. The
// index must be valid, as it is not checked.
TrxObject* LevelObjectList::Take(int i)
{
    TrxObject* object = items[static_cast<size_t>(i)];
    items.erase(items.begin() + i);
    return object;
}

// One counter serves all levels. The first serial is 1, and the atomic increment keeps serials
// distinct across threads.
uint64_t Level::NextDesignSerial()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

Level::Level(ApplicationServices* app) : application(app)
{
    commonRoot = new Qov::Particle;
    designRoot = new Qov::Particle;
    simulationRoot = new Qov::Particle;
    cameraRig.SetLevel(this);
    tutorial = std::make_unique<Tutorial>(this);
    grassManager = std::make_unique<GrassManager>(this);
    // The application may be null, in which case the projector is built without a render kernel.
    causticProjector = new TrxTextureProjector(app ? app->GetRenderKernel() : nullptr, app);
    commonRoot->AddChild(causticProjector);
}

namespace {

// The mesh a caustic-flagged object receives the caustics on; null for an object without one.
Qov::TriangleGeometry* CausticReceiver(TrxObject* object)
{
    if (!object || !object->IsCaustic())
        return nullptr;
    // Any object can carry the caustic flag, but the mesh is reached only through TrxSceneObject,
    // so others yield null.
    auto* scenery = dynamic_cast<TrxSceneObject*>(object);
    return scenery ? scenery->GetSceneMesh().GetMesh() : nullptr;
}

} // namespace

Level::~Level()
{
    // The solver's reports must never reach a level that is gone: its mirrors go with it, and the next load
    // test starts without a link to it.
    if (mirrorLink && Sim_GetGameLink() == mirrorLink)
    {
        Sim_DestroyMirrors();
        Sim_SetGameLink(nullptr);
    }
    // These go while the object lists and scene roots still exist.
    tutorial.reset();
    flyThrough.reset();
    titleFlyThrough.reset();
    ReleaseMirrors();
    // 7 is 1 + 2 + 4, all three roots, taken out of the main scene before their contents are
    // released.
    HideScenes(7);
    ClearScenery();
    ClearDesign();
    // ClearDesign does not cover the pending lists, so they are released here.
    ReleaseList(pendingPoints, kDesign);
    ReleaseList(pendingLinks, kDesign);
    ReleaseList(pendingDecks, kDesign);
    // Must wait until the lists are empty, because ReleaseObject takes each caustic mesh off this
    // projector.
    commonRoot->RemoveChild(causticProjector);
    causticProjector->Release();
    causticProjector = nullptr;
    delete mirrorLink;
    meshGroups.clear();
    // The roots go last, since releasing the lists detaches objects from them.
    commonRoot->Release();
    designRoot->Release();
    simulationRoot->Release();
}

Qov::Particle* Level::GetRoot(int kind)
{
    switch (kind)
    {
    case kCommon:
        return commonRoot;
    case kDesign:
        return designRoot;
    case kSimulation:
        return simulationRoot;
    default:
        return nullptr;
    }
}

void Level::AttachToScene(int kind, Qov::Particle* node)
{
    if (Qov::Particle* root = GetRoot(kind))
        root->AddChild(node);
}

void Level::AttachObject(int kind, TrxObject* object)
{
    if (Qov::Particle* root = GetRoot(kind))
        object->AttachToParent(root);
}

void Level::ShowScenes(int mask)
{
    Qov::Particle* scene = application ? application->GetMainScene() : nullptr;
    for (int bit : {1, 2, 4})
    {
        if (!(mask & bit))
            continue;
        // Recorded even when there is no main scene to add the root to.
        shownMask |= bit;
        Qov::Particle* root = GetRoot(bit);
        if (!scene || !root)
            continue;
        // Showing a shown root again moves it to the end of the scene's list (drawn last).
        root->AddRef();
        scene->RemoveChild(root);
        scene->AddChild(root);
        root->Release();
    }
}

void Level::HideScenes(int mask)
{
    Qov::Particle* scene = application ? application->GetMainScene() : nullptr;
    for (int bit : {1, 2, 4})
    {
        if (!(mask & bit))
            continue;
        shownMask &= ~bit;
        if (scene)
            scene->RemoveChild(GetRoot(bit));
    }
}

// Only modes 2 and 4 change what is shown; any other mode just releases the mirrors. The common
// root is left as it is.
void Level::SetViewMode(int mode)
{
    ReleaseMirrors();
    if (mode == 2)
    {
        HideScenes(kSimulation);
        ShowScenes(kDesign);
    }
    else if (mode == 4)
    {
        HideScenes(kDesign);
        ShowScenes(kSimulation);
    }
}

void Level::Activate()
{
    ShowScenes(kCommon | kDesign);
    if (application)
        application->SetCameraRig(&cameraRig);
    SimLevelSetup setup;
    FillSimSetup(setup);
    Sim_ReadLevelSetup(setup);
    SetEffectsActive(true);
    // The sky's colours are set before the first frame.
    if (application && sky)
        application->AddDayTimeObserver(sky.get(), 0);
    // Sent after the sky has joined, so that it receives this first time as well.
    if (application)
        application->NotifyDayTime(DayTime);
    // A name already set is kept; only a null or empty one is filled in, and only if the player
    // has a name.
    if ((Architect.IsNull() || Architect.IsEmpty()) && application && application->GetPlayerName()[0])
        Architect = application->GetPlayerName();
}

void Level::Deactivate()
{
    HideScenes(7);
    if (application && sky)
        application->RemoveDayTimeObserver(sky.get());
}

// Does not put the object in a list or under a root. The receiver added here is taken off again by
// ReleaseObject.
void Level::AdoptObject(TrxObject* object)
{
    object->SetLevel(this);
    if (Qov::TriangleGeometry* receiver = CausticReceiver(object))
        causticProjector->AddReceiver(receiver);
}

void Level::ReleaseObject(TrxObject* object, int kind)
{
    // Its effects die out where they are.
    TrxObject::ReleaseEffectsToLevel(object);
    Qov::Particle* root = GetRoot(kind);
    // An object under another parent, or already detached by ReleaseList, is left alone.
    if (root && object->GetParent() == root)
        object->DetachFromParent(root);
    // The mesh is taken off the projector before Release below, which may destroy the object that
    // owns it.
    if (Qov::TriangleGeometry* receiver = CausticReceiver(object); receiver && causticProjector)
        causticProjector->RemoveReceiver(receiver);
    object->StopSounds(2500);
    object->Release();
}

void Level::ReleaseList(LevelObjectList& list, int kind)
{
    // The list is emptied before the first release, so nothing called from there finds a
    // half-released list.
    std::vector<TrxObject*> items;
    items.swap(list.items);
    list.items.reserve(items.capacity());
    // Detached from the root in one pass: one by one, each removal would shift every later child, and a
    // design of 100,000 points took seconds to clear.
    if (Qov::Particle* root = GetRoot(kind); root && !items.empty())
    {
        std::unordered_set<const Qov::Particle*> leaving(items.begin(), items.end());
        root->RemoveChildrenIf([&leaving](const Qov::Particle* child) { return leaving.count(child) != 0; });
    }
    for (TrxObject* object : items)
        ReleaseObject(object, kind);
}

// Leaves points, links and decks alone; those belong to ClearDesign.
void Level::ClearScenery()
{
    meshGroups.clear();
    ClearArrows();
    ReleaseList(tutorialParts, kDesign);
    ReleaseList(sceneObjects, kCommon);
    ReleaseList(simVehicles, kSimulation);
    ReleaseList(simLinks, kSimulation);
    ReleaseList(simParticles, kSimulation);
    ClearLights();
    sky.reset();
    ClearAmbientSounds();
}

void Level::ClearDesign()
{
    ReleaseList(points, kDesign);
    ReleaseList(links, kDesign);
    ReleaseList(decks, kDesign);
}

void Level::SetEffectsActive(bool on)
{
    for (LevelObjectList* list : {&sceneObjects, &tutorialParts, &simVehicles, &simLinks, &simParticles, &points,
                                  &links, &decks})
        for (TrxObject* object : *list)
            object->SetEffectsActive(on);
}

void Level::SetDayTime(float time)
{
    // Stored before the observers are told, so one that reads DayTime gets the new value.
    DayTime = time;
    if (application)
        application->NotifyDayTime(time);
}

int Level::GetPointIndex(const TrxObject* point) const
{
    if (!point)
        return 0;
    // Point numbers start at 1 and 0 means none: IndexOf answers -1 for an unknown point, which
    // becomes 0. The third point is 3, and PointAt(3) finds it again.
    return points.IndexOf(point) + 1;
}

TrxPoint* Level::PointAt(int index) const
{
    if (index < 1 || index > points.Count())
        return nullptr;
    // The cast is unchecked, so this list must hold nothing but TrxPoint objects.
    return static_cast<TrxPoint*>(points.At(index - 1));
}

} // namespace Trellan
