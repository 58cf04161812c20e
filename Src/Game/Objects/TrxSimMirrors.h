#pragma once
// Mirrors of the solver's elements during a load test. Each knows its element's index in the solver arrays
// and reads the element back every frame.
#include "Game/Objects/StretchMesh.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Level/CameraRig.h"

namespace Trellan {

class TrxSimObjectBase {
public:
    virtual ~TrxSimObjectBase() = default;
    virtual void OnPhaseStarted(int /*phaseNumber*/, int /*phaseType*/) {}
    virtual void SetPaused(bool /*paused*/) {}
    int32_t solverIndex = -1;
    // The type the level asked for when it made the mirror; links and deck quads share a list and are told
    // apart by it.
    int32_t mirrorType = -1;
};

class TrxSimParticle : public TrxSceneObject, public TrxSimObjectBase {
public:
    TrxObject* NewInstance() const override { return new TrxSimParticle; }
    void Init(Level* owner, int index, Qov::Particle* parent);
    void Update(float dt) override;
    // Under the water the point is left out of the mirrored reflection pass.
    bool IsInView(Qov::ViewPort* viewport) override;

    bool tracking = false;
};

class TrxSimLink : public TrxObject, public TrxSimObjectBase {
public:
    TrxObject* NewInstance() const override { return new TrxSimLink; }
    ResizeMeshObject* GetResizeMesh() override { return &mesh; }
    // Without "Mesh" the mirror shows nothing but is kept; a named mesh must load.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    void Init(Level* owner, int index, Qov::Particle* parent, bool attach);
    virtual void Rebuild();
    void Update(float dt) override;
    // Puts the mirror at `a` with its x axis toward `b`; a zero `up` uses the fixed hint (1.25, 0, 42.5).
    virtual void Place(const Qov::Vector3& a, const Qov::Vector3& b, const Qov::Vector3& up);
    // The element's stress ratio, its sign, the greatest ratio so far and its sign, which colour the mesh.
    virtual void SetStress(const float values[4]);
    // A link with both ends under the water is left out of the mirrored reflection pass.
    bool IsInView(Qov::ViewPort* viewport) override;
    // The object's selection, handed to its pieces every frame so that they draw in the selection colour.
    virtual void SetSelected(bool selected);

    float length = 0.0f;
    float restLength = 1.0f;
    Qov::Vector3 endA, endB;
    // Stretched once to the rest length; while the element strains, the mesh is only scaled along its
    // length by length / restLength.
    StretchMesh mesh;
    float meshScale = 1.0f;
};

class TrxSimQuad : public TrxSimLink {
public:
    TrxObject* NewInstance() const override { return new TrxSimQuad; }
    void Rebuild() override;
    void Update(float dt) override;
};

class TrxSimObject : public TrxSceneObject, public TrxSimObjectBase {
public:
    TrxObject* NewInstance() const override { return new TrxSimObject; }
    // "Physics" is required.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    // Answers whether the load-test screen took the vehicle among those the camera can follow.
    bool Init(Level* owner, int index, float groundOffset, Qov::Particle* parent, bool cameraAllowed);
    void Update(float dt) override;
    // The animation's playing speed follows the vehicle's speed when "AnimationDist" is given.
    void SetupAnimation(const char* skeletonName) override;
    void StopSounds(int fadeMs) override;
    void OnPhaseStarted(int phaseNumber, int phaseType) override;

    // ---- the chase camera: the rig is in the vehicle's frame
    void SetActive(bool follow);
    void UpdateCamera();
    void MoveCamera(const Qov::Vector3& offset);
    void TurnCamera(float yaw, float pitch);
    void ResetCamera();
    bool RequestFollow(bool follow);
    // A point of the vehicle's frame in the world.
    Qov::Vector3 ToWorld(const Qov::Vector3& local) const;
    // The frequency of a speed-dependent sound at the vehicle's speed; normalSpeed 0 means 0.9 x top speed.
    int AdjustFrequency(int frequency, float normalSpeed) const override;
    float GetSpeed() const override;
    // The solver's pause mutes the vehicle's sounds.
    bool IsPaused() const override;

    Qov::ConfigNode physics;
    CameraRig cameraRig;
    bool hasCamera = false;
    bool followed = false;
    Qov::PooledString SpriteRoot;
    float AnimationDist = 0.0f;
    // "AnimationDist" over the running animation's length: the speed at which the animation plays at its own
    // pace; 0 when the animation does not follow the speed.
    float animationScale = 0.0f;
    Qov::Vector3 lastPosition;
    bool initialised = false;
    // Gone under the water: its effects were left to the level and its sounds dropped.
    bool sunk = false;

private:
    void TakeFrame();
};

} // namespace Trellan
