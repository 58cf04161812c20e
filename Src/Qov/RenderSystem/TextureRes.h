#pragma once
// Texture objects fed by texture resources, the shared substitute texture, and the texture source that plugs them
// into the texture manager.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Point.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

namespace Qov
{
    class Display;
    class DisplayTexture;
    class TextureResource;
    class PixelBuffer;

    // The display of the manager's render kernel; null without one.
    Display* TextureDisplayOf(TextureManager* manager);

    // The name of a copy of a texture: eight hex digits of a process-wide counter, "%%", then the name. A name
    // decorated before keeps its tail and takes the next counter value in its first eight characters.
    PooledString DecorateTextureName(const char* name);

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

        bool IsReady();
        // Uploads first when that has not been tried yet (loading the resource synchronously when needed), as a
        // bind does before the display texture is used.
        void PrepareForBind();
        int GetAlphaHint();
        Size GetSize();
        Size GetSourceSize();
        std::uint32_t GetMemorySize() const override;
        void ResourceLoaded(Resource* resource) override;

        int GetState() const { return m_state; }
        DisplayTexture* GetDisplayTexture() const { return m_displayTexture; }
        TextureResource* GetResource() const { return m_resource; }
        void SetAlphaHint(int hint) { m_alphaHint = hint; }

    protected:
        ~TextureRes() override;

    private:
        void Upload();

        TextureManager* m_manager;
        TextureResource* m_resource;
        DisplayTexture* m_displayTexture = nullptr;
        int m_state = kNotUploaded;
        int m_alphaHint = -1;
    };

    // The one chequered texture shown in place of textures that cannot be had.
    class SubstituteTexture : public Texture
    {
    public:
        static constexpr int kSide = 16;
        static constexpr int kLevels = 5;

        // The single instance with a new reference, made on first request.
        static SubstituteTexture* Acquire(TextureManager* manager, Display* display = nullptr);
        static SubstituteTexture* Current();

        // Creates the image when it is missing (after a failure, again); false when it cannot be made.
        bool MakeImage();
        std::uint32_t GetMemorySize() const override;
        DisplayTexture* GetDisplayTexture() const { return m_displayTexture; }
        // The 16 x 16 quadrants: light red where exactly one of row < 8 and column < 8 holds, else green.
        static void FillChequer(PixelBuffer& image);

    protected:
        ~SubstituteTexture() override;

    private:
        SubstituteTexture(TextureManager* manager, Display* display);

        TextureManager* m_manager;
        Display* m_display;
        DisplayTexture* m_displayTexture = nullptr;
    };

    // The texture manager's way to texture resources: the owner's resource of the texture's name.
    class TextureResourceSource : public TextureSource
    {
    public:
        Texture* CreateTexture(ResourceDatabase* owner, const char* baseName, const PooledString& key,
                               TextureManager* manager) override;
        Texture* GetSubstituteTexture() override;

        // Plugs one source in for the process (the texture resource types register it).
        static void Install();
    };
}
