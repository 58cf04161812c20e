#pragma once
// RenderAlphaPrim<ReflectObject<T>>: an engine render primitive (T = RenderPlane or RenderBox) for the editor's
// overlays. It keeps out of the water's mirrored passes unless its reflection flags ask for them (they start
// cleared, so the guide plane and the selection boxes never show in the water), and while translucent it goes
// through the game's transparent-object cache, which orders it with the water tiles along y.
#include "Game/Level/ApplicationServices.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Qov/Render3DCore/ReflectObject.h"
#include "Qov/Render3DCore/RenderBox.h"
#include "Qov/Render3DCore/RenderPlane.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Layer.h"

namespace Trellan {

// Whether an object with these reflection flags draws in the pass the application is drawing now: outside the
// mirrored pass always; inside it only in the sub-pass its no-clip flag names, and then when it reflects, or
// refracts while the camera is under the water.
inline bool DrawsInReflectionPass(const ApplicationServices* application, bool reflect, bool refract,
                                  bool noClipReflect)
{
    if (!application || !application->IsReflectionPass())
        return true;
    if (noClipReflect != application->IsNoClipReflectionPass())
        return false;
    return reflect || (refract && application->IsCameraUnderWater());
}

// Draws below this alpha go through the transparent-object cache.
inline constexpr float kAlphaPrimOpaque = 0.9999f;

template <class Base>
class RenderAlphaPrim : public Base {
public:
    // The application answers which pass is drawing; null: there are no mirrored passes.
    explicit RenderAlphaPrim(ApplicationServices* application = nullptr) : m_application(application) {}

    ApplicationServices* GetApplication() const { return m_application; }

    bool DrawsInCurrentPass() const
    {
        return DrawsInReflectionPass(m_application, this->IsReflected(), this->IsRefracted(),
                                     this->IsNoClipReflect());
    }

    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override
    {
        if (DrawsInCurrentPass())
            Base::Render(viewport, matrix);
    }

    // Material alpha times the first chunk's alpha; 1 without either.
    float GetDrawAlpha() const
    {
        const Qov::Material* material = this->GetMaterial();
        const auto& chunks = this->GetChunks();
        if (!material || chunks.empty())
            return 1.0f;
        return material->GetAlpha() * chunks.front()->GetAlpha();
    }

    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override
    {
        TrxAlphaCache* cache = TrxAlphaCache::Get();
        Qov::Material* material = this->GetMaterial();
        if (!cache || !material || !(GetDrawAlpha() < kAlphaPrimOpaque))
        {
            Base::Draw(display, layer, item);
            return;
        }
        const Qov::Matrix4 world = this->ComposeDrawMatrix(item.world);
        // The node's place in the world is the sort key (item.world already holds the node's own placement).
        const Qov::Vector3 position(item.world.At(0, 3), item.world.At(1, 3), item.world.At(2, 3));
        for (Qov::GeometryChunk* chunk : this->GetChunks())
            cache->Add(world, nullptr, position, chunk, material);
    }

private:
    ApplicationServices* m_application;
};

// Takes a node out of the scene it hangs in; the parent's reference goes with it.
inline void RemoveFromParent(Qov::Particle* node)
{
    if (node && node->GetParent())
        node->GetParent()->RemoveChild(node);
}

// Out of the scene, then the owner's own reference let go.
template <class Prim>
void DeletePrimitive(Prim*& primitive)
{
    if (!primitive)
        return;
    RemoveFromParent(primitive);
    primitive->Release();
    primitive = nullptr;
}

using AlphaPlane = RenderAlphaPrim<Qov::ReflectObject<Qov::RenderPlane>>;
using AlphaBox = RenderAlphaPrim<Qov::ReflectObject<Qov::RenderBox>>;

} // namespace Trellan
