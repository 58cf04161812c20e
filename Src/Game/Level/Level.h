#pragma once
// One level: the site and its settings, the scenery, the player's design, the tutorial's hint parts and,
// during a load test, the simulation mirrors. Objects hang under three scene roots (1 common, 2 design,
// 4 simulation); the same numbers are mask bits where several roots are meant.
#include "Game/Level/CameraRig.h"
#include "Game/Sim/LandMap.h"
#include "Game/Sim/SimInterfaces.h"
#include "Qov/KernelStandard/ConfigNode.h"
#include "Qov/KernelStandard/Guid.h"
#include "Qov/KernelStandard/PooledString.h"
#include "Qov/KernelStandard/Vector3.h"
#include "Qov/Render3DCore/Particle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Trellan {

class TrxObject;
class TrxPoint;
class ApplicationServices;

// Objects in insertion order, one reference held per element.
class LevelObjectList {
public:
    LevelObjectList() { items.reserve(128); }
    LevelObjectList(const LevelObjectList&) = delete;
    LevelObjectList& operator=(const LevelObjectList&) = delete;

    int Count() const { return static_cast<int>(items.size()); }
    TrxObject* At(int i) const { return items[static_cast<size_t>(i)]; }
    int IndexOf(const TrxObject* object) const;
    // Takes over the caller's reference.
    void Append(TrxObject* object) { items.push_back(object); }
    // Hands the list's reference to the caller.
    TrxObject* Take(int i);
    size_t Capacity() const { return items.capacity(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

private:
    friend class Level;
    std::vector<TrxObject*> items;
};

class Level {
public:
    enum SceneKind { kCommon = 1, kDesign = 2, kSimulation = 4 };

    explicit Level(ApplicationServices* application);
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // ---- scene roots and objects
    void AttachToScene(int kind, Qov::Particle* node);
    void AttachObject(int kind, TrxObject* object);
    void ShowScenes(int mask);
    void HideScenes(int mask);
    void SetViewMode(int mode);
    void Activate();
    void Deactivate();
    void AdoptObject(TrxObject* object);
    void ReleaseObject(TrxObject* object, int kind);
    void ReleaseList(LevelObjectList& list, int kind);
    void ClearScenery();
    void ClearDesign();
    void SetEffectsActive(bool on);
    void SetDayTime(float time);
    Qov::Particle* GetRoot(int kind);

    // ---- files
    // Locates "<profile or data>/Levels/<folder>/<name>.level" and loads it; false with a message in
    // GetLastError otherwise.
    bool Load(const char* profile, const char* folder, const char* name);
    bool LoadFile(const char* path, const char* folder, const char* name);
    bool LoadFromTree(const char* folder, const char* name, const char* path, const Qov::ConfigNode& tree);
    bool LoadSections(const Qov::ConfigNode& tree, bool full);
    // Saves into the level folder of the current profile; replaces the file atomically.
    bool Save(const char* name, const char* folder);
    bool SaveToPath(const char* path, bool asText);
    void WriteTree(Qov::ConfigNode& tree, bool full) const;
    bool ReadHeader(const Qov::ConfigNode* node);
    void WriteHeader(Qov::ConfigNode& node) const;
    bool LoadSectionObjects(const Qov::ConfigNode* section, LevelObjectList& list, int kind);
    bool LoadObject(const Qov::ConfigNode& node, LevelObjectList& list, int kind);
    void SaveSectionObjects(Qov::ConfigNode& section, const LevelObjectList& list) const;
    const std::string& GetLastError() const { return lastError; }

    // ---- paths (data tree relative names only)
    // "<database>:Levels/<folder>" or, with a profile, "<database>:Profiles/<profile>/Levels/<folder>".
    std::string MakeFilePath(const char* profile, const char* folder) const;
    // False for names that would leave the data tree: "..", absolute, drive or empty forms.
    static bool IsSafeDataName(const char* name);
    bool LoadLandscape();

    // ---- design points
    int GetPointIndex(const TrxObject* point) const;  // 1-based, 0 when absent
    TrxPoint* PointAt(int index) const;               // 1-based

    // ---- the solver's view of the level
    void FillSimDesign(SimDesign& design) const;
    void FillSimSetup(SimLevelSetup& setup) const;
    SimGameLink* GetSimGameLink();

    // ---- runtime
    void Update(float dt);
    void UpdateTutorialHints(bool withPending);
    // Mirrors of the solver's elements, created and moved as the solver reports them.
    void ReleaseMirrors();

    // ---- fields
    ApplicationServices* application;
    Qov::Particle* commonRoot;
    Qov::Particle* designRoot;
    Qov::Particle* simulationRoot;
    LevelObjectList sceneObjects, points, links, decks, arrows, tutorialParts;
    uint32_t savedChecksum = 0;
    uint32_t headerValue = 0;
    Qov::Guid UId;
    int32_t Score = 0;
    LevelObjectList simVehicles, simLinks, simParticles;
    LevelObjectList pendingPoints, pendingLinks, pendingDecks;
    bool linksChanged = false;
    Qov::Vector3 selectionAnchor;
    float WaterLevel = -10.0f;
    float Wind = 5.0f;
    float Water = 2.0f;
    int32_t MaxMaterials[6] = {10000, 10000, 10000, 10000, 10000, 10000};
    Qov::PooledString name, filePath, folder;
    Qov::PooledString Designer{"Unknown"};
    int32_t Budget = 100000;
    Qov::PooledString Description{""};
    Qov::PooledString Architect;
    Qov::Vector3 PreviewPosition, PreviewFocus;
    bool hasPreview = false;
    Qov::ConfigNode phasesNode, phaseModifierNode, objectsNode, landscapeNode, causticNode;
    Qov::PooledString skyName;
    float DayTime = 0.5f;
    Qov::PooledString ambientSoundsName;
    float ambientVolume = 1.0f;
    float lastCameraHeight = 10000.0f;
    Qov::PooledString flyThroughName;
    Qov::PooledString SplashPfxName{"simsplash.pfx"};
    Qov::PooledString DustPfxName{"dust.pfx"};
    CameraRig cameraRig;
    LandMap landMap;
    bool reportProgress = false;
    int32_t progressTotal = 0, progressDone = 0, progressShown = 0;

private:
    void BeginLoadProgress(int total);
    void StepLoadProgress();
    void SetLoadProgress(int percent);
    bool Fail(const char* file, const char* problem);

    std::string lastError;
    int shownMask = 0;
    class MirrorLink;
    MirrorLink* mirrorLink = nullptr;
};

} // namespace Trellan
