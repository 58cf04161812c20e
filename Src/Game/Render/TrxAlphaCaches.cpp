/*
 * Collects translucent draw requests and, at Flush, sorts them along y and draws them from far to
 * near for the current camera. Add fills a growing array that Flush empties, so its storage is
 * reused from one flush to the next. One global pointer holds the cache that Create made, until
 * Destroy or the cache's own destructor clears it. The small blend cache beside it only sets the
 * display state for its alpha drawing, with depth writes on.
 */
#include "Game/Render/TrxAlphaCaches.h"

#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>

namespace Trellan {

TrxAlphaBlendCache::TrxAlphaBlendCache() : AlphaBlendCache(Qov::PooledString(kName)) {}

void TrxAlphaBlendCache::BeginAlphaState(Qov::Display& display)
{
    display.EnableAlphaTestCached(false);
    display.EnableBlendCached(true);
    display.EnableDepthWriteCached(true);
}

TrxAlphaCache::TrxAlphaCache() : RenderingCache(Qov::PooledString(kName), kOrder) {}

TrxAlphaCache::~TrxAlphaCache()
{
    if (s_global == this)
        s_global = nullptr;
}

TrxAlphaCache* TrxAlphaCache::Create(Qov::RenderKernel* kernel)
{
    if (auto* found = dynamic_cast<TrxAlphaCache*>(kernel->FindCache(Qov::PooledString(kName))))
        return found;
    auto* cache = new TrxAlphaCache();
    kernel->AddCache(cache);
    if (s_global)
        s_global->Release();
    s_global = cache;
    return cache;
}

void TrxAlphaCache::Destroy()
{
    if (!s_global)
        return;
    TrxAlphaCache* cache = s_global;
    // Cleared before the release, so Get no longer hands out the cache while it may be going away.
    s_global = nullptr;
    cache->Release();
}

void TrxAlphaCache::Add(const Qov::Matrix4& renderContext, const Qov::LightList* drawData,
                        const Qov::Vector3& position, Qov::GeometryChunk* chunk, Qov::Material* material)
{
    if (m_count == m_capacity)
    {
        auto grown = std::make_unique<Request[]>(m_capacity + kGrowth);
        std::copy(m_requests.get(), m_requests.get() + m_count, grown.get());
        m_requests = std::move(grown);
        m_capacity += kGrowth;
    }
    Request& r = m_requests[m_count++];
    // The number records the order of arrival and settles equal y values in the sort, since
    // std::sort alone does not keep their order.
    r.sequence = ++m_sequence;
    r.renderContext = renderContext;
    r.position = position;
    r.chunk = chunk;
    r.material = material;
    // Only the pointer to the light list is kept, so the list must live until Flush; null stands
    // for no lights.
    r.drawData = drawData;
}

void TrxAlphaCache::BeginView(Qov::Display*, Qov::Layer*) { m_sequence = 0; }

void TrxAlphaCache::Flush(Qov::Display* display, Qov::Layer* view)
{
    if (!display)
    {
        m_count = 0;
        return;
    }
    Request* first = m_requests.get();
    Request* last = first + m_count;
    std::sort(first, last, [](const Request& a, const Request& b) {
        return a.position.y < b.position.y || (a.position.y == b.position.y && a.sequence < b.sequence);
    });
    display->EnableAlphaTestCached(false);
    display->EnableBlendCached(true);
    display->EnableDepthWriteCached(false);

    // A camera looking towards -y sees the low end of the list farthest away.
    const auto* viewport = dynamic_cast<const Qov::ViewPort*>(view);
    const bool ascending = !viewport || !viewport->GetCamera() || viewport->GetCamera()->GetBack().y > 0.0f;
    static const Qov::LightList kNoLights;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        // With y values 1, 3 and 7, a camera looking towards -y draws 1 first, and one looking
        // towards +y draws 7 first. The backward walk also reverses the order among equal y
        // values.
        const Request& r = m_requests[ascending ? i : m_count - 1 - i];
        display->SetBlendFuncCached(4, 5);
        r.material->DrawChunk(*display, view, r.chunk, r.drawData ? r.drawData : &kNoLights, r.renderContext);
    }

    display->EnableBlendCached(false);
    display->EnableAlphaTestCached(false);
    display->EnableDepthWriteCached(true);
    m_count = 0;
}

} // namespace Trellan
