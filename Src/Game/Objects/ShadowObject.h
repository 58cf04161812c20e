#pragma once
// ShadowObject: the projected shadow of one mesh object. It owns a shadow caster built from the object's
// shadow mesh (which may be the visible mesh) whose volumes are cast by the sun onto a projection height (a
// world z): the shadow mesh's lowest point unless the owner keeps it at an offset from its own height, and
// never below the level's water. The node stands beside the owner in the scene and follows its moves.
#include "Qov/Render3DCore/Particle.h"

#include <memory>

namespace Qov {
class IndexedMeshInstance;
class RenderKernel;
class ShadowCaster;
}

namespace Trellan {

class ShadowObject : public Qov::Particle {
public:
    // "No height yet" and "no offset".
    static constexpr float kNoHeight = -3.4028235e38f;

    // Follows the owner's visible mesh instance (not owned).
    explicit ShadowObject(Qov::IndexedMeshInstance* ownerMesh);

    // Makes the caster from the shadow mesh at the height (kNoHeight: the shadow mesh's lowest point, raised to
    // the water level); false when the caster cannot be made.
    bool Build(Qov::RenderKernel* kernel, Qov::IndexedMeshInstance* shadowMesh, float height);
    // The shadow mesh was rebuilt (a member changed length): the caster keeps its lights and height.
    void SetShadowChunks(Qov::IndexedMeshInstance* shadowMesh);
    void SetShadowHeight(float height);
    // Only ever raises it.
    void RaiseShadowHeight(float height);
    float GetShadowHeight() const;
    // The lowest point of the shadow mesh, as Build found it.
    float GetBaseHeight() const { return baseHeight; }
    void SetOffset(float value) { offset = value; }
    float GetOffset() const { return offset; }

    // Moves of more than 0.01 on some axis make the caster recompute its shadow and, with an offset, move the
    // projection height with the object.
    void SetPosition(const Qov::Vector3& position) override;
    void SetOrientation(const Qov::Quaternion& orientation) override;
    using Qov::Particle::SetOrientation;
    // No shadow without caster, with the player's shadows switched off or with the camera under water;
    // otherwise whether one of the caster's volumes (the sun's) reaches into the camera's view.
    bool IsInView(Qov::ViewPort* viewport) override;
    // Nothing in the water's mirrored passes; otherwise the shadow is queued with the owner mesh's placement.
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // The caster brings its volumes up to date for the view; the shadow cache counts them into the stencil.
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    // A shadow for another owner's instance: the same node data, offset and a clone of the caster.
    ShadowObject* CloneFor(Qov::IndexedMeshInstance* ownerMesh) const;
    Qov::ShadowCaster* GetCaster() const { return caster.get(); }

protected:
    ~ShadowObject() override;

private:
    // The level's water level when the application has a level.
    static bool WaterLevel(float& level);

    std::unique_ptr<Qov::ShadowCaster> caster;
    Qov::IndexedMeshInstance* owner;
    Qov::Vector3 lastPosition{-99999.0f, -999999.0f, -99999.0f};
    float offset = kNoHeight;
    float baseHeight = kNoHeight;
};

} // namespace Trellan
