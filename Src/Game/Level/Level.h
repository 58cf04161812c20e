#pragma once
// One level: the site and its settings, the scenery, the player's design, the tutorial's hint parts and,
// during a load test, the simulation mirrors. Objects hang under three scene roots (1 common, 2 design,
// 4 simulation); the same numbers are mask bits where several roots are meant.
#include "Game/Level/CameraRig.h"
#include "Game/Render/MeshGroup.h"
#include "Game/Screens/Tutorial.h"
#include "Game/Sound/AmbientSound.h"
#include "Game/Sim/LandMap.h"
#include "Game/Sim/SimInterfaces.h"
#include "Game/World/Sky.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/Render3DCore/FlyThrough.h"
#include "Qov/Render3DCore/Particle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Qov {
class ConfigParser;
}

namespace Trellan {

class GrassManager;
class LightObject;
class ParticleFxEmitterSplash;
class TrxTextureProjector;
class TrxObject;
class TrxPoint;
class TrxLinkBase;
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

// Links of the editor's six materials (iron, steel, cable, suspension cable, heavy steel, hydraulic) have the
// indices 0 to 5: the definition's "SimType" modulo 10, minus 2; higher grades add 10 to the code.
constexpr int kMaterialCount = 6;
int MaterialIndexOf(int32_t simType);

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
    // The SceneKind bits of the roots shown in the main scene.
    int GetShownScenes() const { return shownMask; }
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
    // Finds a level file by profile, folder and name (the profile's copy before the one in the levels folder)
    // and reads its tree, binary first, then text. False for an unsafe or missing name, no such file or a file
    // that is neither form; `error` (when given) then says why. Nothing is built.
    static bool ReadLevelFile(const char* profile, const char* folder, const char* name, Qov::ConfigNode& tree,
                              Qov::PooledString& path, std::string* error = nullptr, const char* database = "Data",
                              bool* unreadable = nullptr);
    // The most content a level or design file may state. The largest shipped level holds 11 KB and the largest
    // reference design 22 KB, but the sandbox levels allow thousands of parts of each material and a file edited
    // by hand may carry comments: a megabyte keeps every design a player can build, and a compressed file that
    // states hundreds of megabytes is refused by its header before a block of it is decoded.
    static constexpr int64_t kMaxFileBytes = int64_t(1) << 20;
    // The tree of the level file at the path, binary first, then text; false with the reason otherwise (also for a
    // file that states more than kMaxFileBytes of content). When
    // given, `unreadable` tells a file that could not be opened or read now (its permissions, a read error: it
    // may read well another time) from one whose bytes were read whole and hold no tree.
    static bool ReadTreeFile(const char* path, Qov::ConfigNode& tree, std::string& error, bool* unreadable = nullptr);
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
    // Why the last load failed: its file could not be read now, or was read and holds no level (it does not
    // parse, has no "Level" header, or a number no whole-number key takes), or the level it holds does not build,
    // or another file the load read for it (its grass, its water's geometry) holds such a number; the error then
    // starts with that file.
    enum class LoadFault { kNone, kUnreadable, kDamaged, kBuild, kCompanion };
    LoadFault GetLoadFault() const { return loadFault; }
    // Faults in the file that loading tolerates (a value it replaces, a part it drops): each is a line that
    // starts with the file and is also logged. Cleared by every full load.
    void Warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& GetWarnings() const { return warnings; }

    // ---- paths (data tree relative names only)
    // "<database>:Levels/<folder>" or, with a profile, "<database>:Profiles/<profile>/<folder>".
    std::string MakeFilePath(const char* profile, const char* folder) const;
    static std::string MakeFilePath(const char* database, const char* profile, const char* folder);
    // False for names that would leave the data tree: "..", absolute, drive or empty forms.
    static bool IsSafeDataName(const char* name);
    // The file path without its database ("Profiles/P/F/N.level"), as the details screen shows it.
    Qov::PooledString GetRelativePath() const;
    bool LoadLandscape();
    // Both flights from the "FlyThrough" companion: the level's own, and the title's ("Title" before the
    // file name, else the same file). A companion that is missing or does not load leaves its flight out.
    void LoadFlyThroughs();
    // The 512 x 512 height block of a "Landscape" named with the extension "landscape", read from the level's
    // folder; null for any other name or when nothing can be read.
    // problem, when given, receives why the block is not the file's exact content (empty when it is).
    std::unique_ptr<float[]> ReadLandscapeHeights(std::string* problem = nullptr) const;

    // ---- design points
    int GetPointIndex(const TrxObject* point) const;  // 1-based, 0 when absent
    TrxPoint* PointAt(int index) const;               // 1-based

    // ---- cost, stock, change checksum and score
    float SumLinkCost() const;
    int GetDeckCount() const { return decks.Count(); }
    float SumNewLinkCost() const;
    // Adds to counts[material index]; the caller clears the array.
    void CountLinksByMaterial(int32_t counts[kMaterialCount]) const;
    bool IsWithinMaterialLimits() const;
    void GetMaterialLimits(int32_t limits[kMaterialCount]) const;
    // CRC-32 of the design sections, the architect and the score.
    uint32_t ComputeChecksum() const;
    bool IsUnchangedSinceSave() const;
    // From the solver's average maximum stress ratio after a passed test; stored in Score.
    void ComputeScore();
    // 0 .. 10000: half for a cheap bridge (cost against budget; budget 0 leaves the cost out), half for a
    // lightly stressed one.
    static int32_t ScoreFor(float averageMaxStress, float linkCost, int32_t budget);

    // ---- design lookups (none changes anything)
    TrxPoint* FindPointNear(const Qov::Vector3& position, float radius) const;
    TrxPoint* FindPendingPointNear(const Qov::Vector3& position) const;
    TrxLinkBase* FindLinkBetween(const TrxObject* a, const TrxObject* b) const;
    TrxObject* FindDeckOnLink(const TrxLinkBase* link) const;
    TrxObject* FindPendingDeckOnLink(const TrxLinkBase* link) const;
    bool HasDeckAt(const Qov::Vector3& position) const;
    TrxLinkBase* FindDeckLinkAt(const Qov::Vector3& position) const;
    // The two side links and the two diagonals of the deck frame on a link: out[0] far side, out[1] the link's
    // own points, out[2] and out[3] the diagonals.
    int FindDeckFrameLinks(const TrxLinkBase* link, TrxLinkBase* out[4]) const;
    void SetPointMarkersVisible(bool on);
    bool IsPointClearOfGround(const TrxPoint* point) const;

    // ---- placing pending parts, checking and committing them
    TrxPoint* CreatePoint(const Qov::Vector3& position, int32_t kind);
    TrxPoint* FindOrCreatePoint(const Qov::Vector3& position, int32_t kind);
    TrxLinkBase* CreateLink(const char* definitionName, int32_t kind, TrxPoint* a, TrxPoint* b);
    // material 0 .. 5 for the editor's materials, + 10 per higher grade.
    TrxLinkBase* CreateLinkObject(int32_t material, int32_t kind, TrxPoint* a, TrxPoint* b);
    TrxObject* CreateDeck(const char* definitionName, TrxLinkBase* link);
    TrxObject* CreateDeckForLink(TrxLinkBase* link);
    // Replaces a committed point whose kind no longer fits its class; returns the point now in its place.
    TrxPoint* MatchPointClass(TrxPoint* point);
    bool ValidatePendingParts();
    bool CommitEdit();
    void DiscardPending();
    void RetargetPendingLinks(const TrxPoint* oldPoint, TrxPoint* newPoint);

    // ---- deleting, copying, pasting and moving groups of parts; a box is min x, y, z, max x, y, z
    void CollectPointsInBox(std::vector<TrxObject*>& out, const float box[6]) const;
    void CollectLinksAndDecksInBox(std::vector<TrxObject*>& out, const float box[6]) const;
    void DeleteObjects(TrxObject* const* points, int count);
    // Entries handled are set to null.
    void DeleteLinks(TrxObject** links, int count);
    void DeleteElement(int32_t id);
    void MarkOrphanPoints(TrxObject* const* points, int count);
    void PurgeMarked(LevelObjectList& list);
    void CopyToClipboard(Qov::ConfigNode& tree, const float box[6]) const;
    void PasteFromClipboard(const Qov::ConfigNode& tree);
    bool GetPendingPointsBox(float box[6]) const;
    void MovePendingSelection(const Qov::Vector3& target);
    void MirrorPendingSelection();

    // ---- the solver's view of the level
    void FillSimDesign(SimDesign& design) const;
    void FillSimSetup(SimLevelSetup& setup) const;
    SimGameLink* GetSimGameLink();

    // ---- runtime (per frame, fly-throughs, sounds, tutorial)
    void Update(float dt);
    // The application calls this whenever it moves the camera.
    void UpdateCameraWaterState();
    void StartFlyThrough(bool title);
    void StopFlyThrough();
    bool IsFlyThroughRunning() const { return flyThroughRunning; }
    void EnableAmbientSounds(bool on);
    // The ambient sound file the header's "AmbientSounds" names (Data:Objects/<name>.sounds.txt): one sound per
    // "Node" of its "Sounds" block. True when that block was found; a damaged file or node is left out with a
    // warning that names the file.
    bool LoadAmbientSounds(const Qov::ConfigNode* node);
    // The sky the header's "Sky" names (Data:Levels/<name>.sky.txt, its "Sky" block). A missing file is a
    // level without a sky; a broken one, or one without the block, is a warning that names the file. True
    // when the level has a sky.
    bool LoadSky();
    // Stops every ambient sound at once and deletes it.
    void ClearAmbientSounds();
    // ---- lights
    // The level's own sun: a parallel light over the whole level that rises at a quarter of the day, stands
    // overhead at noon and sets at three quarters; made when the level has no sky with a sun. It sets the
    // clear colour to mid grey as the default.
    void MakeOwnSun();
    // The header's "Lights": one light object per "Light" item, registered with the application and shown
    // under the common root; an item the light refuses is dropped with a warning.
    void LoadLights(const Qov::ConfigNode* node);
    // Unregisters and releases the level's own lights (its sun and the header's lights).
    void ClearLights();
    const std::vector<LightObject*>& GetLights() const { return lights; }
    LightObject* GetOwnSun() const { return ownSun; }
    const std::vector<std::unique_ptr<AmbientSound>>& GetAmbientSounds() const { return ambientSounds; }
    void SetTutorialScreen(TutorialScreen* screen);
    void StopTutorial();
    void SetTutorialState(const char* state);
    void SetTutorialTarget(const Qov::Vector3& target);
    void SetTutorialTargets(const Qov::Vector3& first, const Qov::Vector3& second);
    void AddArrow(const Qov::Vector3& from, const Qov::Vector3& to);
    void ClearArrows();
    void UpdateTutorialHints(bool withPending);

    // ---- mirrors of the solver's elements, created, renumbered and removed as the solver reports them
    void AddSimParticle(int type, int index);
    void RenumberSimParticle(int oldIndex, int newIndex);
    void RemoveSimParticle(int index);
    void AddSimLink(int type, int index, bool attach);
    void RenumberSimLink(int type, int oldIndex, int newIndex);
    void ShowSimLink(int type, int index, bool show);
    // False when no mirror has that type and index.
    bool RemoveSimLink(int type, int index);
    void AddSimVehicle(const char* definitionName, int index, float height, bool followable);
    void RenumberSimVehicle(int oldIndex, int newIndex);
    void RemoveSimVehicle(int index);
    void PauseSimObjects(bool paused);
    void NotifyPhaseStarted(int phase, int type);
    void ReleaseMirrors();
    // Batches the grouped meshes of the static scene and of the mirrors in slices 40 units wide along x: one
    // mesh group per slice, made on demand on the kernel, and a new one for the slice whenever a group is full.
    // The groups live until the next build or the level goes.
    void BuildMeshGroups(Qov::RenderKernel* kernel);
    // The same slicing with groups from `make` (null: the slice's objects stay ungrouped).
    void BuildMeshGroups(const std::function<MeshGroup*()>& make);

    // ---- effects of a load test
    void AddSplash(const Qov::Vector3& position, const Qov::Vector3& velocity);
    void EnsureSplashEffect();
    void AddDust(const Qov::Vector3& position);

    // ---- ground
    // False when the landscape lies above the position or less than a unit below it.
    bool IsAboveGround(const Qov::Vector3& position) const;

    // ---- fields
    ApplicationServices* application;
    Qov::Particle* commonRoot;
    Qov::Particle* designRoot;
    Qov::Particle* simulationRoot;
    LevelObjectList sceneObjects, points, links, decks, arrows, tutorialParts;
    uint32_t savedChecksum = 0;
    // Different for every level made or loaded during the run: what belongs to one level's design (the editor's
    // undo history) is told apart from another level's, even one that took the same place in memory.
    uint64_t designSerial = NextDesignSerial();
    static uint64_t NextDesignSerial();
    // The level's code from its header: pack number x 100 + level number for the four numbered packs (levels 1
    // to kMaxPackLevels), up to 100 for any other level (0: none). Loading refuses any other value.
    uint32_t headerValue = 0;
    static constexpr uint32_t kMaxPackLevels = 8;
    static bool IsLevelCode(uint32_t code)
    {
        return code <= 100 || (code / 100 <= 4 && code % 100 >= 1 && code % 100 <= kMaxPackLevels);
    }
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
    Qov::ConfigNode phasesNode, phaseModifierNode, objectsNode, landscapeNode, causticNode, lightsNode;
    Qov::PooledString skyName;
    float DayTime = 0.5f;
    // Written by the sky over the day; the trees' ambient light gains it. Black until a sky writes it.
    Qov::Vector4 billboardAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    // Written by the sky over the day for the water; black until a sky writes it.
    Qov::Vector4 waterAmbient{0.0f, 0.0f, 0.0f, 0.0f};
    Qov::PooledString ambientSoundsName;
    float ambientVolume = 1.0f;
    float lastCameraHeight = 10000.0f;
    Qov::PooledString flyThroughName;
    std::unique_ptr<Tutorial> tutorial;
    std::unique_ptr<Sky> sky;
    // Made with the level on the render kernel the level's meshes draw through; its patches live in the
    // common scenery.
    std::unique_ptr<GrassManager> grassManager;
    // The water's caustics over the objects that take them: a child of the common root, one reference held
    // here; loaded with the level's name.
    TrxTextureProjector* causticProjector = nullptr;
    std::vector<std::unique_ptr<AmbientSound>> ambientSounds;
    // One reference each; each is a child of the common root and registered with the application.
    std::vector<LightObject*> lights;
    LightObject* ownSun = nullptr;
    std::unique_ptr<Qov::FlyThrough> flyThrough, titleFlyThrough;
    bool flyThroughRunning = false;
    bool titleFlyThroughActive = false;
    ParticleFxEmitterSplash* splashEmitter = nullptr;
    bool splashReady = false;
    std::vector<std::unique_ptr<MeshGroup>> meshGroups;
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
    // The top-level `block` of the companion file "<database>:<folder>/<companion><suffix>" (path receives it),
    // read into the parser. Null without a name, for a name that leaves the data folder or a broken file or one
    // without the block (a warning each), and silently for a missing file.
    const Qov::ConfigNode* ReadCompanion(Qov::ConfigParser& parser, const Qov::PooledString& companion,
                                         const char* folder, const char* suffix, const char* block, const char* what,
                                         bool plural, std::string& path);
    // Warns about the parts of the load-test set-up the solver passes over: unknown phase types, vehicle
    // numbers without a definition, positions that are not numbers.
    void CheckTestSetup();

    void AddToDesign(TrxObject* object);
    static void RewriteEnds(TrxLinkBase* link, const TrxPoint* from, TrxPoint* to);
    static TrxLinkBase* DeckLinkOf(const TrxObject* deck);
    static bool IsDeckValid(const TrxObject* deck);
    bool IsMarked(const TrxObject* object) const;
    void Mark(TrxObject* object);
    bool IsPointInUse(const TrxObject* point) const;
    void MarkLinkWithDeck(TrxLinkBase* link);
    void PurgeAllMarked();
    void PlacePendingGroup();
    // Editing moves the hints only while the tutorial runs; a stopped tutorial leaves them as they stand.
    void UpdateHintsIfTutorialRuns(bool withPending);
    // Releases the first mirror of the list that follows `index` (of mirror type `type` unless that is -1).
    bool RemoveMirror(LevelObjectList& list, int index, int type);

    std::string lastError;
    LoadFault loadFault = LoadFault::kNone;
    std::vector<std::string> warnings;
    int shownMask = 0;
    // Objects a deletion has marked for removal; purged within the same call.
    std::unordered_set<const TrxObject*> markedForRemoval;
    class MirrorLink;
    MirrorLink* mirrorLink = nullptr;
    Qov::PooledString arrowName;
};

} // namespace Trellan
