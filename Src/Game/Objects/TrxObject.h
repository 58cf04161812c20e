#pragma once
// The base of every object a level holds: scenery, design parts, hint parts, simulation mirrors. Each is
// made from a named object definition (ObjectPrototypeRegistry) and keeps a pointer to that definition's
// tree; a level file node carries only the keys that differ per object.
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/Animator.h"

#include <cstdint>
#include <memory>

namespace Qov {
class SkeletonModifier;
}

namespace Trellan {

class Level;
class ApplicationServices;
class ObjSndRegistry;
class ResizeMeshObject;

// The random generator the level objects share: props pick their paths, meshes and animations from it and
// spawners their waves, so a level plays the same on every run. Seeded 1 at first use.
// A uniform draw in [0, 1).
float SceneRandomUnit();
// Starts the sequence again from the seed (tests, and a run that must repeat one).
void SeedSceneRandom(uint32_t seed);

class TrxObject : public Qov::Particle {
public:
    TrxObject() = default;

    int32_t GetType() const override { return kLevelObject; }
    // Moves as any node does; the lights the object carries are then judged again.
    void SetPosition(const Qov::Vector3& position) override;
    void SetOrientation(const Qov::Quaternion& orientation) override;
    void SetOrientation(const Qov::Matrix3& orientation);
    void SetPositionAndOrientation(const Qov::Vector3& position, const Qov::Quaternion& orientation) override;
    // Leaves the object out of the water's mirrored passes it does not belong to.
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // Whether the pass the application is drawing now takes this object: outside the mirrored pass every
    // object; in it those whose NoClipReflect matches the sub-pass, when they reflect (or, with the camera
    // under water, refract).
    bool DrawsInCurrentPass() const;

    // Set by the registry before anything else runs on a new object.
    void SetDefinitionInfo(const Qov::PooledString& typeName, int32_t simType, int32_t simObject,
                           const Qov::ConfigNode* definition);
    const Qov::PooledString& GetTypeName() const { return typeName; }
    int32_t GetSimType() const { return simType; }
    int32_t GetSimObject() const { return simObject; }
    const Qov::ConfigNode* GetDefinition() const { return definition; }

    Level* GetLevel() const { return level; }
    virtual void SetLevel(Level* owner) { level = owner; }

    // A new object of the same class, not yet initialised from any definition.
    virtual TrxObject* NewInstance() const = 0;
    // Classes whose prototype is handed out itself instead of a copy.
    virtual bool IsShared() const { return false; }

    // Reads the definition keys into the prototype. Child "Node" entries become child objects made through
    // the registry.
    virtual bool LoadDefinition(const Qov::ConfigNode& definition);
    // Makes `copy` (a fresh NewInstance of this class) a copy of this prototype.
    virtual bool CopyTo(TrxObject* copy) const;
    // The level file's keys of this object.
    virtual bool Load(const Qov::ConfigNode& node);
    virtual void Save(Qov::ConfigNode& node) const;

    virtual bool IsDesignLink() const { return false; }
    // The mesh that members of this type rebuild for their length; null for objects of one shape.
    virtual ResizeMeshObject* GetResizeMesh() { return nullptr; }
    // A hit on anything below the object is a hit on the object: it claims the result.
    bool TestCollision(const Qov::LineSegment& query, Qov::CollisionResult& result,
                       const Qov::Particle* ignore) override;
    bool TestCollision(const Qov::Line& query, Qov::CollisionResult& result, const Qov::Particle* ignore) override;
    // Advances the event sounds, updates the child level objects, then releases those that asked to be removed.
    void Update(float dt) override;
    // Set by an object whose path or animation ends in "Die"; its parent releases it on its next update.
    void MarkForRemoval() { removeFlag = true; }
    bool IsMarkedForRemoval() const { return removeFlag; }

    // The editor's selection: a selected object is drawn translucent.
    virtual void Select();
    virtual void Deselect();
    bool IsSelected() const { return selected; }

    bool IsReflect() const { return reflect; }
    bool IsRefract() const { return refract; }
    bool IsNoClipReflect() const { return noClipReflect; }
    // The object takes the water's caustic projection on its mesh ("Caustic").
    bool IsCaustic() const { return caustic; }
    virtual void AttachToParent(Qov::Particle* parent);
    virtual void DetachFromParent(Qov::Particle* parent);
    // Switches the event sounds of the object and of every level object below it: an active object's sounds
    // play and hear their ends. Sounds already playing are left as they are. The light objects below join the
    // application's lighting when on and leave it when off.
    virtual void SetEffectsActive(bool on);
    bool AreEffectsActive() const { return effectsActive; }
    // Switches the sounds off and fades every playing one out (the level passes 2500 ms).
    virtual void StopSounds(int fadeMs);
    // StopSounds, then the object has no event sounds at all.
    void DropSounds();
    // Starts or stops the event sounds the definition binds to an event ("Start", "Run", ...): starting waits
    // the entry's delay unless it is immediate; stopping fades over 1500 ms unless it is immediate.
    enum SoundSwitch { kSoundsStopFading, kSoundsStopNow, kSoundsStartDelayed, kSoundsStartNow };
    virtual void SwitchEventSounds(const char* event, SoundSwitch how);
    // One "Sound" item of a definition becomes an event sound of the object.
    void AddEventSound(const Qov::ConfigNode& item);
    // One "Light" item becomes a light object placed on the object; an item the light refuses is dropped.
    void AddLight(const Qov::ConfigNode& item);
    // Places an attachment made from an item: "Position" (three numbers), "Orientation" (three angles in
    // radians), under the attachment point "Attachment" names or else under the object itself.
    void PlaceAttachment(const Qov::ConfigNode& item, Qov::Particle* child);
    // Every light object below the node is judged again by the lighting system (its carrier moved).
    static void FlagLightsMoved(Qov::Particle* node);
    // The items of one kind of the definition: "Pfx" items become effects placed on the object, "Sound"
    // items event sounds, "Light" items light objects. The number of items of that kind.
    int LoadAttachmentsOfKind(const Qov::ConfigNode& definition, const char* kind);
    // The "Pfx", "Sound" and "Light" items of a definition, in that order.
    void LoadAttachments(const Qov::ConfigNode& definition);
    // One "Pfx" item: the effect the application makes of its name, placed as the item says; nothing when
    // there is no such effect.
    void CreateAttachment(const Qov::ConfigNode& item);
    // The effects below the object stop emitting and leave it; with a level they stay where they were, in
    // its simulation scene, for their particles to die out; without one they go.
    static void ReleaseEffectsToLevel(TrxObject* object);
    ObjSndRegistry* GetEventSounds() const { return eventSounds; }
    // What the event sounds ask of the object: a paused object mutes them, the speed and the frequency follow
    // the object's motion. A plain object stands still.
    virtual bool IsPaused() const { return false; }
    virtual float GetSpeed() const { return 0.0f; }
    virtual int AdjustFrequency(int frequency, float /*normalSpeed*/) const { return frequency; }
    // The attachment point of that name below root, depth first, each child before its own children; null
    // for the empty name or when there is none.
    static Qov::Particle* FindAttachmentPoint(Qov::Particle* root, const Qov::PooledString& name);

    // Moves to `position` and turns the object's x axis (along which stretched meshes lie) toward `target`,
    // its z axis up (world x for a vertical direction); a target on the position only moves it.
    void PlaceFacing(const Qov::Vector3& position, const Qov::Vector3& target);

    int32_t GetElementId() const { return elementId; }
    // Links that share a non-zero id were placed by one action and are deleted together.
    void SetElementId(int32_t id) { elementId = id; }
    // The highest "ElementId" a level file load has seen; reset before each load.
    static void ResetHighestElementId() { highestElementId = 0; }
    static int32_t GetHighestElementId() { return highestElementId; }
    // A new id above every one loaded or handed out since the last load.
    static int32_t TakeNewElementId() { return ++highestElementId; }

    static void SetApplication(ApplicationServices* application) { s_application = application; }
    static ApplicationServices* GetApplication() { return s_application; }

protected:
    ~TrxObject() override;

    Qov::PooledString typeName;
    int32_t simType = -1;
    int32_t simObject = -1;
    const Qov::ConfigNode* definition = nullptr;
    Level* level = nullptr;
    int32_t elementId = 0;
    bool reflect = false;
    bool refract = false;
    bool noClipReflect = false;
    bool caustic = false;
    bool effectsActive = false;
    bool removeFlag = false;
    bool selected = false;
    // Made with the first "Sound" item; owned.
    ObjSndRegistry* eventSounds = nullptr;

    // "Reflect", "Refract" and "NoClipReflect" of a definition or a level file node; an object drawn in the
    // mirrored pass without the clip plane is drawn in that pass at all.
    void ReadReflectionFlags(const Qov::ConfigNode& node);
    // Makes, attaches and loads one child object for every "Node" entry of the definition.
    void CreateNodeChildren(TrxObject* target, const Qov::ConfigNode& node) const;

private:
    static inline int32_t highestElementId = 0;
    static inline ApplicationServices* s_application = nullptr;
};

// A scenery object: a level object with a place in the scene, read from "Position" and "Orientation". A
// prop may move along one of its definition's "Path" entries, offsets from the position the level gives it.
class TrxSceneObject : public TrxObject {
public:
    // What happens when an animation or a path ends ("OnAnimationEnd", "OnPathEnd").
    enum EndAction { kContinue = 0, kStop = 1, kNext = 2, kDie = 3 };
    static EndAction ParseEndAction(const char* text);

    TrxSceneObject();
    TrxObject* NewInstance() const override { return new TrxSceneObject; }
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    // Moves along the path, then updates the child objects.
    void Update(float dt) override;
    // The projected shadow stands beside the object under the same parent and follows its moves.
    void AttachToParent(Qov::Particle* parent) override;
    void DetachFromParent(Qov::Particle* parent) override;
    void SetPosition(const Qov::Vector3& position) override;
    void SetOrientation(const Qov::Quaternion& orientation) override;
    void SetOrientation(const Qov::Matrix3& orientation);
    void SetPositionAndOrientation(const Qov::Vector3& position, const Qov::Quaternion& orientation) override;
    void SetVisible(bool visible) override;
    // The shadow's height is kept above the level's water.
    void SetLevel(Level* owner) override;
    // Once the object itself is in view its visible children are drawn without a test of their own: an
    // animated mesh's bounds do not follow its bones.
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // The cull test of the object around its path bone when it has one (a prop whose skeleton carries it
    // away from its node), else around its bounds.
    bool IsInView(Qov::ViewPort* viewport) override;

    // Starts the definition's "Animation" on the mesh's skeleton (below the mesh node of that name, when one
    // is given), anew: the animator made before goes. With a "PathBone" the object stays hidden for the
    // first frames, until the skeleton has moved the bone where it belongs.
    virtual void SetupAnimation(const char* skeletonName);
    // Starts the next of the definition's animations (one name, or one of an array) at a speed drawn from
    // "AnimationSpeed"; the same animation running already only takes the new speed.
    void PlayNextAnimation();
    // An animation ending or looping acts by "OnAnimationEnd".
    void OnAnimationEvent(const Qov::AnimationEvent& event);
    Qov::Animator* GetAnimator() const { return animator.get(); }
    Qov::SkeletonModifier* GetSkeleton() const { return skeleton.get(); }
    // The name of the animation last started ("Animation" value), empty when none.
    const Qov::PooledString& GetAnimationName() const { return animationName; }
    // The engine's name of the running animation, null when none runs.
    const Qov::PooledString& GetRunningAnimation() const { return runningAnimation; }
    float GetAnimationSpeed() const { return animationSpeed; }
    int GetRemainingAnimations() const { return remainingAnimations; }
    Qov::Particle* GetPathBone() const { return pathBone; }

    // Puts the object where its level (or parent) places it: the start of any path, and what is saved.
    void PlaceAtOrigin(const Qov::Vector3& position);
    // Picks one of the definition's "Path" entries at random and starts it; none leaves the object still.
    void ChoosePath();
    // A "Position" that is three floats is one key at time 0; otherwise each child is a key named by its time.
    static void ReadPathTrack(const Qov::ConfigNode& position, Qov::KeyTrack<Qov::Vector3>& track);

    // The mesh the prototype chose from the definition's "Mesh" (one name, or one of an array, chosen once
    // per type); it loads while a render kernel is set, and every copy shows the same one.
    const Qov::PooledString& GetMeshName() const { return meshName; }
    const MeshObject& GetSceneMesh() const { return sceneMesh; }
    bool IsOnPath() const { return onPath; }
    // Plants the grass of the definition's "Grass" source with its "GrassConfig" through the level's grass
    // manager at the object's place; true when no grass is named, false when it could not be read.
    bool CreateGrass();
    const Qov::PooledString& GetGrassModel() const { return grassModel; }
    const Qov::PooledString& GetGrassConfig() const { return grassConfig; }
    float GetPathDuration() const { return pathDuration; }
    EndAction GetPathEndAction() const { return pathEndAction; }
    EndAction GetAnimationEndAction() const { return animationEndAction; }

protected:
    ~TrxSceneObject() override;

    Qov::PooledString meshName;
    // "Models/<Grass>" and "Objects/<GrassConfig>", or empty.
    Qov::PooledString grassModel, grassConfig;
    bool castShadow = true;
    MeshObject sceneMesh;
    EndAction animationEndAction = kContinue;
    EndAction pathEndAction = kStop;
    float pathDuration = -1.0f;
    float pathTime = 0.0f;
    bool onPath = false;
    bool noFacing = false;
    // The definition's "AnimationCount": the least and the most animations "Next" plays, drawn for each copy. Read
    // with the rest of the definition, so that a number no int32 holds refuses the definition, not the level.
    int32_t animationCount[2] = {0, 0};
    bool hasAnimationCount = false;
    // The position the level file gave; path positions are offsets from it, and it is what is saved.
    Qov::Vector3 pathOrigin;
    bool originSet = false;
    Qov::KeyTrack<Qov::Vector3> pathTrack;

private:
    // Hands the animator's events to the object.
    class AnimationLink : public Qov::AnimationObserver {
    public:
        explicit AnimationLink(TrxSceneObject* owner) : owner(owner) {}
        void Notify(const Qov::AnimationEvent& event) override { owner->OnAnimationEvent(event); }

    private:
        TrxSceneObject* owner;
    };

    void DropAnimator();

    // The animator goes before the skeleton it plays on.
    std::unique_ptr<Qov::SkeletonModifier> skeleton;
    std::unique_ptr<Qov::Animator> animator;
    AnimationLink animationLink;
    float animationSpeed = 1.0f;
    Qov::PooledString animationName;
    // The engine's name of the running animation (its file), which its events carry.
    Qov::PooledString runningAnimation;
    int remainingAnimations = 0;
    int showDelay = 0;
    // A node of the mesh, not owned.
    Qov::Particle* pathBone = nullptr;

    // "ShadowOffset": the shadow's height kept that far from the object's own.
    void ReadShadowOffset(const Qov::ConfigNode& node);
};

} // namespace Trellan
