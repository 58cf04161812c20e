#pragma once
// PrimitiveObject: the game's lightweight drawable node, one material and one geometry chunk, lit by the scene's
// lights like a mesh (on the CPU, through its light list), drawable again by texture projectors and drawable
// translucent. PrimitivePlane is its one kind: a flat rectangle in the node's x-y plane facing +z, divided into
// a grid; the sky's sun and moons are planes with their own materials.
#include "Qov/Render3DCore/LightTarget.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/TriangleGeometry.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Material.h"

#include <cstdint>

namespace Qov {
class GeometryChunk;
class RenderKernel;
}

namespace Trellan {

class PrimitiveObject : public Qov::TriangleGeometry, public Qov::Particle, public Qov::LightTarget {
public:
    // ---- what projectors use
    // Draws the chunk once more for another pass, lit by the light list when asked.
    void DrawPass(Qov::Display* display, Qov::ViewPort* viewport, const Qov::Matrix4& transform,
                  bool withLighting) override;
    // Not drawn in the display's current frame.
    bool IsStale(const Qov::Display* display) const override;
    Qov::Sphere GetWorldSphere(bool refresh) override;
    Qov::Sphere GetSphere(bool refresh) { return GetWorldSphere(refresh); }

    // The material "POMN_Color_<packed colour>m.notex" of the colour (ambient, diffuse and specular); false when
    // the object has a material already or the kernel gives none.
    virtual bool SetColorMaterial(Qov::RenderKernel* kernel, const Qov::Colour& colour);
    // A share of the material; false when the object has a material already.
    virtual bool SetMaterial(Qov::RenderKernel* kernel, Qov::Material* material);
    virtual uint32_t GetTriangleCount() const;
    // The shape's centre in its own frame and its two radii.
    virtual Qov::Vector3 GetCentreOffset() const = 0;
    virtual float GetRadius() const = 0;
    virtual float GetSecondRadius() const = 0;

    // The one chunk, made by the material: positions, normals, one texture-coordinate set and, when asked,
    // colours lit on the CPU. Null when there is a chunk already, no material, or the material makes none.
    Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t triangleCount, uint32_t indexCount,
                                    bool vertexColours);

    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;
    // Rewrites the alpha of every vertex colour, then keeps the node's own.
    uint32_t SetAlpha(float alpha) override;
    // Relights the chunk from the light list when the list changed or when forced.
    int Update(Qov::Display* display, Qov::ViewPort* viewport, const Qov::Matrix4& modelView, bool force) override;

    Qov::Material* GetMaterial() const { return material; }
    Qov::GeometryChunk* GetChunk() const { return chunk; }
    Qov::RenderKernel* GetKernel() const { return kernel; }

protected:
    PrimitiveObject() { m_dirty = 1; }
    ~PrimitiveObject() override;
    // The centre offset turned with the node and moved to its position; radius and second radius from the
    // shape. Moves under 0.01 on every axis keep the stored centre.
    void RecalculateBoundingSphere() override;

private:
    void FillLightList();

    Qov::RenderKernel* kernel = nullptr;
    Qov::GeometryChunk* chunk = nullptr;  // owned
    Qov::Material* material = nullptr;    // one reference
    Qov::LightList displayLights;
};

class PrimitivePlane : public PrimitiveObject {
public:
    PrimitivePlane() = default;

    Qov::Vector3 GetCentreOffset() const override { return Qov::Vector3(); }
    // Half the diagonal.
    float GetRadius() const override;
    float GetSecondRadius() const override { return GetRadius(); }

    // width x height in segmentsX x segmentsY cells (0 counts as 1) with the colour's material (or the given
    // material); vertex colours start at the display's ambient. False when the material or the chunk fails.
    bool CreateColored(Qov::RenderKernel* kernel, const Qov::Colour& colour, float width, float height,
                       uint32_t segmentsX, uint32_t segmentsY, bool vertexColours);
    bool CreateWithMaterial(Qov::RenderKernel* kernel, Qov::Material* material, float width, float height,
                            uint32_t segmentsX, uint32_t segmentsY, bool vertexColours);
    bool BuildGeometry(Qov::RenderKernel* kernel, uint32_t segmentsX, uint32_t segmentsY, bool vertexColours);

    float GetWidth() const { return width; }
    float GetHeight() const { return height; }

protected:
    ~PrimitivePlane() override = default;

private:
    float width = 0.0f;
    float height = 0.0f;
};

// The two triangles of every cell of a grid of columns x rows cells, row by row.
void BuildGridIndices(uint32_t columns, uint32_t rows, uint16_t* out);

} // namespace Trellan
