#pragma once
// Texture objects fed by texture resources, and the texture source that plugs them into the texture manager.
#include "Qov/KernelResource/Resource.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

namespace Qov
{
    class Display;
    class TextureResource;

    // The display of the manager's render kernel; null without one.
    Display* TextureDisplayOf(TextureManager* manager);

    // A counted texture whose display texture is filled from a texture resource: when the resource's load
    // completes, or at the latest when the texture is first bound.
    class TextureRes : public Texture, public ResourceObserver
    {
    public:
        enum State : int
        {
            kNotUploaded = 0,
            kUploadFailed = 1,
            kUploaded = 2
        };

        // Holds a use of the resource; joins the manager; creates its display texture on the display (by default
        // the one of the manager's render kernel).
        TextureRes(const PooledString& name, TextureManager* manager, TextureResource* resource,
                   Display* display = nullptr, bool useKernelDisplay = true);

        Texture* Clone() override;
        bool IsReady() override;
        PooledString GetSourceName() override;
        int GetAlphaHint() override;
        int GetDimension() override;
        int GetDepth() override;
        Size GetSize() override;
        Size GetSourceSize() override;
        // Uploads first when that has not been tried yet (loading the resource and its sources at once when they
        // are still on their way), then binds.
        void Bind(int stage) override;
        void SetTimeValue(float value) override;
        bool UpdateRegion(int x, int y, const PixelBuffer& pixels, int flag) override;
        void ResourceLoaded(Resource* resource) override;

        int GetState() const { return m_state; }
        TextureResource* GetResource() const { return m_resource; }
        void SetAlphaHint(int hint) { m_alphaHint = hint; }

    protected:
        ~TextureRes() override;

    private:
        void Upload();
        // Uploads now when nothing was tried yet; bindStage >= 0 binds the empty texture there while the
        // resource loads.
        void UploadBeforeUse(int bindStage);
        // Runs the question on the locked resource with its sources loaded; fallback when it cannot be locked.
        template <typename Answer, typename Question>
        Answer AskResource(Answer fallback, Question question);

        Display* m_display;
        TextureResource* m_resource;
        int m_state = kNotUploaded;
    };

    // The texture manager's way to texture resources: the owner's resource of the texture's name.
    class TextureResourceSource : public TextureSource
    {
    public:
        Texture* CreateTexture(ResourceDatabase* owner, const char* baseName, const PooledString& key,
                               TextureManager* manager) override;
        Texture* GetSubstituteTexture(TextureManager* manager) override;

        // Plugs one source in for the process (the texture resource types register it).
        static void Install();
    };
}
