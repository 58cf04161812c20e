#pragma once
// The game's two caches for transparent geometry, attached to the render kernel and found there by name:
// - TrxAlphaBlendCache: the engine's blended cache, but the primitives of a sorted chunk go near to far and the
//   blended draws write depth (the bridge's glass-like parts hide what lies behind them once drawn);
// - TrxAlphaCache: a flat list of blended draws (water tiles, the editor's guide plane, the box selection) sorted
//   along the world y axis and drawn from the far end to the near end of the camera's view along y.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderingCache.h"

#include <cstdint>
#include <memory>

namespace Qov {
class GeometryChunk;
class Material;
class RenderKernel;
} // namespace Qov

namespace Trellan {

class TrxAlphaBlendCache : public Qov::AlphaBlendCache {
public:
    static constexpr const char* kName = "TrxAlphaBlendCache";

    TrxAlphaBlendCache();

    // Alpha test off, blending on, depth writes on.
    void BeginAlphaState(Qov::Display& display) override;

protected:
    ~TrxAlphaBlendCache() override = default;
    bool PrimitiveBefore(float a, float b) const override { return a < b; }
};

class TrxAlphaCache : public Qov::RenderingCache {
public:
    static constexpr const char* kName = "TrxAlphaCache";
    static constexpr float kOrder = 38.0f;
    static constexpr uint32_t kGrowth = 20;

    struct Request {
        uint32_t sequence = 0;
        // The node's world matrix, handed back to the material.
        Qov::Matrix4 renderContext;
        // A point of the object in world coordinates; y is the sort key.
        Qov::Vector3 position;
        Qov::GeometryChunk* chunk = nullptr;
        Qov::Material* material = nullptr;
        // The lights the material draws with; null: none.
        const Qov::LightList* drawData = nullptr;
    };

    // The kernel's cache of this name, or a new one added to its caches; it becomes the global one.
    static TrxAlphaCache* Create(Qov::RenderKernel* kernel);
    // Gives back the global cache's reference; callers then draw at once.
    static void Destroy();
    static TrxAlphaCache* Get() { return s_global; }

    void Add(const Qov::Matrix4& renderContext, const Qov::LightList* drawData, const Qov::Vector3& position,
             Qov::GeometryChunk* chunk, Qov::Material* material);

    void Reset() override { m_count = 0; }
    void BeginView(Qov::Display* display, Qov::Layer* view) override;
    void Flush(Qov::Display* display, Qov::Layer* view) override;

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    const Request& GetRequest(uint32_t index) const { return m_requests[index]; }

protected:
    TrxAlphaCache();
    ~TrxAlphaCache() override;

private:
    static inline TrxAlphaCache* s_global = nullptr;

    uint32_t m_sequence = 0;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    std::unique_ptr<Request[]> m_requests;
};

} // namespace Trellan
