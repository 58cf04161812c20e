#pragma once
// One drawable grass patch: a scene node with one chunk of two triangles for every blade the grass manager
// placed. Its vertices are in world coordinates; the node's position (the patch centre) only places it for
// bounds and sorting. Built once, never changed.
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Particle.h"

#include <cstdint>
#include <vector>

namespace Qov {
class GeometryChunk;
class Material;
class RandomGenerator;
class RenderKernel;
} // namespace Qov

namespace Trellan {

class ApplicationServices;

// One blade picture of the grass texture: its texture rectangle (v the top edge) and its world width at scale 1.
struct GrassTextureRect {
    float u = 0.0f, v = 1.0f, width = 1.0f, height = 1.0f;
    float size = 1.0f;
};

struct GrassBlade {
    Qov::Vector3 left, right;
    int32_t rectangle = 0;
    float scale = 1.0f;
};

class GrassObject : public Qov::Particle {
public:
    // Where the reflection pass is asked about; none draws in every pass.
    static void SetApplication(ApplicationServices* application) { s_application = application; }

    GrassObject() = default;

    // The material of that decorated name from the kernel's material manager, a chunk for the blades (one sway
    // phase drawn from the generator per blade), prepared for the kernel's display; false when either fails.
    // The node is placed at the centre in any case.
    bool Build(Qov::RenderKernel* kernel, const char* materialName, const Qov::Vector3& centre,
               const std::vector<GrassBlade>& blades, const std::vector<GrassTextureRect>& rectangles,
               Qov::RandomGenerator& random);

    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;
    // The box of the blades against the camera's six frustum planes.
    bool IsInView(Qov::ViewPort* viewport) override;

    Qov::Material* GetMaterial() const { return material; }
    Qov::GeometryChunk* GetChunk() const { return chunk; }
    bool HasSway() const { return sway != 0; }
    const Qov::Vector3& GetBoxMin() const { return boxMin; }
    const Qov::Vector3& GetBoxMax() const { return boxMax; }

protected:
    ~GrassObject() override;
    void RecalculateBoundingSphere() override;

private:
    Qov::Material* material = nullptr;
    Qov::GeometryChunk* chunk = nullptr;
    uint8_t sway = 1;
    Qov::Vector3 boxMin, boxMax;

    static inline ApplicationServices* s_application = nullptr;
};

} // namespace Trellan
