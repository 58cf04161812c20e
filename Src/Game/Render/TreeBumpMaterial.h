#pragma once
// The trees' material "mptreebump": the engine's bump-mapped multi-pass lighting whose ambient light is raised by
// the level's billboard ambient colour, which the sky moves over the day. Trees thereby brighten and darken with
// the time of day apart from the scene's other ambient light.
#include "Qov/Render3DCore/MultiPassBumpChunk.h"
#include "Qov/Render3DCore/MultiPassMaterials.h"

namespace Trellan {

class ApplicationServices;

// The chunk class of the tree material: the engine's bump chunk over position, normal, texel and tangent records.
class MultiPassTreeBumpChunk final : public Qov::MultiPassBumpChunkTemplate<Qov::PackedVertexPNTA> {
public:
    using MultiPassBumpChunkTemplate::MultiPassBumpChunkTemplate;

protected:
    ~MultiPassTreeBumpChunk() override = default;
};

class TreeBumpMaterial : public Qov::MultiPassBumpMaterial {
public:
    using MultiPassBumpMaterial::MultiPassBumpMaterial;
    Qov::PooledString GetType() const override;
    Qov::GeometryChunk* CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                        uint32_t extra, uint32_t flags) override;

    // Where the level's billboard ambient colour comes from; without an application it is black.
    static void SetApplication(ApplicationServices* application) { s_application = application; }
    static ApplicationServices* GetApplication() { return s_application; }

protected:
    ~TreeBumpMaterial() override = default;
    void RunPasses(Qov::MultiPassRenderState& state) override;

private:
    static inline ApplicationServices* s_application = nullptr;
};

} // namespace Trellan
