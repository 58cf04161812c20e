#pragma once
// SpriteInstance: one drawn sprite quad; SpriteManager: the overlay layer that draws them in key order.
#include "Qov/Render3DCore/SpriteResource.h"
#include "Qov/RenderSystem/Overlay.h"

#include <vector>

namespace Qov
{
    class ResourceDatabase;
    class SpriteManager;

    enum SpriteAnchor : int32_t
    {
        kSpriteAnchorCorner = 0, // the unrotated quad's minimum corner at the position
        kSpriteAnchorCentre = 1  // centred on the position
    };

    class SpriteInstance
    {
    public:
        enum Flags : uint32_t
        {
            kVisible = 1,
            kQuadDirty = 2
        };

        SpriteInstance() = default;
        SpriteInstance(const SpriteInstance&) = delete;
        SpriteInstance& operator=(const SpriteInstance&) = delete;
        virtual ~SpriteInstance();

        virtual void Update(float dt);
        // Asks the texture to be resident; skipped without a prepared resource.
        virtual void Prepare();
        virtual void BuildQuad(Display* display);
        // Builds the quad when dirty and draws it; skipped when hidden or without a prepared resource.
        void Draw(Display* display, Texture*& lastBound);

        // Loads the named sprite synchronously, prepares it and copies its parameters; false on a failed load
        // or prepare (the instance then does not draw until a later SetSprite succeeds).
        bool SetSprite(Display* display, const char* name, ResourceDatabase* database);
        // The draw-order key; the manager re-sorts before it next draws.
        void SetDepth(float key);
        // The resource's pixel rectangle: the texture size when "UVI" was not given.
        void GetPixelSize(int32_t& width, int32_t& height) const;

        void SetVisible(bool on) { m_flags = on ? m_flags | kVisible : m_flags & ~kVisible; }
        bool IsVisible() const { return (m_flags & kVisible) != 0; }
        void MarkDirty() { m_flags |= kQuadDirty; }
        void SetAnchor(int32_t anchor) { m_anchor = anchor; MarkDirty(); }
        int32_t GetAnchor() const { return m_anchor; }
        SpriteParameters& Parameters() { return m_parameters; }
        const PackedVertexPCT* GetVertices() const { return m_vertices; }
        SpriteResource* GetResource() const { return m_resource; }
        SpriteManager* GetManager() const { return m_manager; }
        void SetManager(SpriteManager* manager) { m_manager = manager; }

    protected:
        PackedVertexPCT m_vertices[4] = {};
        SpriteResource* m_resource = nullptr;
        SpriteParameters m_parameters;
        uint32_t m_flags = kVisible | kQuadDirty;
        SpriteManager* m_manager = nullptr;
        int32_t m_anchor = kSpriteAnchorCorner;
    };

    class SpriteManager : public Overlay
    {
    public:
        SpriteManager(const PooledString& name, int32_t order);

        // Appends the instance (not owned) and makes this its manager.
        void Add(SpriteInstance* instance);
        void BeginFrame(float dt) override;
        void Draw() override;
        void RequestSort() { m_resort = 1; }
        // -1 when a's key is greater (drawn first), 1 when smaller, 0 when equal.
        static int CompareDepth(const SpriteInstance* a, const SpriteInstance* b);
        std::vector<SpriteInstance*>& Instances() { return m_instances; }

    private:
        std::vector<SpriteInstance*> m_instances;
        uint8_t m_resort = 0;
    };
}
