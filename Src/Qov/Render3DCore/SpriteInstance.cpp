/*
 * Places sprites as textured quads and draws them in depth order. SetSprite ties an instance to a
 * resource and copies its parameters, BuildQuad turns those into four vertices, and Draw passes
 * the vertices to the resource. The manager drives this each frame: BeginFrame updates and
 * prepares the instances, then Draw sorts them if asked and draws them. It keeps plain pointers,
 * so an instance must leave Instances() before it is destroyed.
 */
#include "Qov/Render3DCore/SpriteInstance.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/RenderSystem/Display.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    SpriteInstance::~SpriteInstance() { ReleaseResourceUse(m_resource); }

    void SpriteInstance::Update(float) {}

    void SpriteInstance::Prepare()
    {
        if (IsVisible() && m_resource && m_resource->IsPrepared())
            m_resource->Request();
    }

    // The new resource is looked up before the old one is released, so setting the same sprite
    // again does not drop its use in between. A failed lookup still lets the old sprite go.
    bool SpriteInstance::SetSprite(Display* display, const char* name, ResourceDatabase* database)
    {
        Resource* found = database && name ? database->Get(name) : nullptr;
        auto* sprite = dynamic_cast<SpriteResource*>(found);
        if (found && !sprite)
            ReleaseResourceUse(found); // some other kind of resource under that name
        // The instance holds the lookup's use until it is given another sprite or destroyed.
        ReleaseResourceUse(m_resource);
        m_resource = sprite;
        if (!sprite)
            return false;
        if (sprite->Lock() != RES_OK)
            return false;
        sprite->Unlock();
        const bool prepared = sprite->Prepare(display);
        // Must follow Prepare, which may rewrite the texture coordinates from the pixel rectangle.
        sprite->CopyParameters(m_parameters);
        return prepared;
    }

    void SpriteInstance::SetDepth(float key)
    {
        // The z is only a sort key: BuildQuad writes 0 as vertex depth, so the quad need not be
        // rebuilt.
        m_parameters.position.z = key;
        if (m_manager)
            m_manager->RequestSort();
    }

    void SpriteInstance::GetPixelSize(int32_t& width, int32_t& height) const
    {
        width = m_resource ? m_resource->GetPixelRect()[2] : 0;
        height = m_resource ? m_resource->GetPixelRect()[3] : 0;
    }

    void SpriteInstance::BuildQuad(Display* display)
    {
        const SpriteParameters& p = m_parameters;
        const float hw = p.width * 0.5f * p.scale;
        const float hh = p.height * 0.5f * p.scale;
        const float corners[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
        const float uv[4][2] = {{p.uMin, p.vMax}, {p.uMax, p.vMax}, {p.uMax, p.vMin}, {p.uMin, p.vMin}};
        float offsetX = 0.0f, offsetY = 0.0f;
        // Adding the half size puts the minimum corner on the position: with x 100 and hw 16 the
        // quad spans 100 to 132. An anchor of neither kind leaves the quad around the origin.
        if (m_anchor == kSpriteAnchorCorner)
        {
            offsetX = p.position.x + hw;
            offsetY = p.position.y + hh;
        }
        else if (m_anchor == kSpriteAnchorCentre)
        {
            offsetX = p.position.x;
            offsetY = p.position.y;
        }
        const float c = std::cos(p.rotation), s = std::sin(p.rotation);
        const uint32_t colour = display ? display->PackColour(p.colour) : 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
        {
            float x = corners[i][0], y = corners[i][1];
            // Turns the corner about the quad's own centre, whatever the anchor, because the
            // offset is added afterwards. The angle is in radians and a positive one takes +x
            // towards -y. Both results are computed before x is overwritten.
            if (p.rotation != 0.0f)
            {
                const float rx = x * c + y * s;
                const float ry = y * c - x * s;
                x = rx;
                y = ry;
            }
            m_vertices[i] = PackedVertexPCT{{x + offsetX, y + offsetY, 0.0f}, colour, {uv[i][0], uv[i][1]}};
        }
    }

    void SpriteInstance::Draw(Display* display, Texture*& lastBound)
    {
        if (!IsVisible() || !m_resource || !m_resource->IsPrepared())
            return;
        // Values changed through Parameters() reach the vertices only once MarkDirty has set this
        // flag.
        if (m_flags & kQuadDirty)
        {
            BuildQuad(display);
            m_flags &= ~kQuadDirty;
        }
        m_resource->Draw(display, m_vertices, lastBound);
    }

    SpriteManager::SpriteManager(const PooledString& name, int32_t order) : Overlay(name, order, true)
    {
        SetUnitProjection(true);
    }

    void SpriteManager::Add(SpriteInstance* instance)
    {
        m_instances.push_back(instance);
        instance->SetManager(this);
        m_resort = 1;
    }

    void SpriteManager::BeginFrame(float dt)
    {
        // All updates finish before the first Prepare, so a visibility change made by one
        // instance's Update on another still counts this frame.
        for (SpriteInstance* instance : m_instances)
            instance->Update(dt);
        for (SpriteInstance* instance : m_instances)
            instance->Prepare();
    }

    int SpriteManager::CompareDepth(const SpriteInstance* a, const SpriteInstance* b)
    {
        const float ka = static_cast<SpriteInstance*>(const_cast<SpriteInstance*>(a))->Parameters().position.z;
        const float kb = static_cast<SpriteInstance*>(const_cast<SpriteInstance*>(b))->Parameters().position.z;
        return ka > kb ? -1 : (ka < kb ? 1 : 0);
    }

    void SpriteManager::Draw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        if (display->GetContext()->cullMode != 0)
            display->SetCullModeCached(0);
        if (m_resort)
        {
            // Equal keys may end up in either order, as std::sort is not stable. A NaN key would
            // break the strict ordering it requires.
            std::sort(m_instances.begin(), m_instances.end(),
                      [](const SpriteInstance* a, const SpriteInstance* b) { return CompareDepth(a, b) < 0; });
            m_resort = 0;
        }
        // Shared along the loop so that neighbours with the same texture bind it once; it starts
        // null because other drawing may have bound something else since.
        Texture* lastBound = nullptr;
        for (SpriteInstance* instance : m_instances)
            instance->Draw(display, lastBound);
    }
}
