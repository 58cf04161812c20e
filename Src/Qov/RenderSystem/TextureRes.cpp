#include "Qov/RenderSystem/TextureRes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Qov
{
    Display* TextureDisplayOf(TextureManager* manager)
    {
        RenderKernel* kernel = manager ? manager->GetKernel() : nullptr;
        return kernel ? kernel->GetDisplay() : nullptr;
    }

    PooledString DecorateTextureName(const char* name)
    {
        static std::atomic<std::uint32_t> counter{0};
        const std::uint32_t number = counter.fetch_add(1);
        const char* text = name ? name : "";
        char buffer[1024];
        if (std::strlen(text) >= 10 && std::strncmp(text + 8, "%%", 2) == 0)
            std::snprintf(buffer, sizeof buffer, "%08x%s", number, text + 8);
        else
            std::snprintf(buffer, sizeof buffer, "%08x%%%%%s", number, text);
        return PooledString(buffer);
    }

    TextureRes::TextureRes(const PooledString& name, TextureManager* manager, TextureResource* resource,
                           Display* display, bool useKernelDisplay)
        : Texture(name, 0), m_manager(manager), m_resource(resource)
    {
        if (m_manager)
            m_manager->AddRef();
        if (!display && useKernelDisplay)
            display = TextureDisplayOf(manager);
        if (display)
            m_displayTexture = display->CreateTexture();
        if (m_resource)
        {
            m_resource->AddUse();
            m_resource->AddObserver(this);
            // Already loaded: the upload waits for the next resource update rather than running in here.
            if (m_resource->IsReady())
                m_resource->RequestCompletion();
        }
        if (m_manager)
            m_manager->AddTexture(this);
    }

    TextureRes::~TextureRes()
    {
        if (m_manager)
        {
            m_manager->RemoveTexture(this);
            m_manager->Release();
        }
        if (m_resource)
        {
            m_resource->RemoveObserver(this);
            ReleaseResourceUse(m_resource);
        }
        if (m_displayTexture)
            m_displayTexture->Release();
    }

    void TextureRes::ResourceLoaded(Resource*) { Upload(); }

    void TextureRes::Upload()
    {
        if (m_state != kNotUploaded || !m_resource)
            return;
        if (m_resource->Lock(0) != RES_OK)
            return;
        if (m_displayTexture)
            m_state = m_resource->Upload(m_displayTexture) == 0 ? kUploaded : kUploadFailed;
        m_resource->Unlock();
    }

    void TextureRes::PrepareForBind()
    {
        if (m_state != kNotUploaded || !m_resource)
            return;
        if (m_resource->IsReady())
            Upload();
        if (m_state != kNotUploaded)
            return;
        // Still loading: load it now (the sources too) and upload before the first use.
        if (m_resource->Lock(0) == RES_OK)
        {
            m_resource->Preload(true);
            m_resource->Unlock();
        }
        Upload();
    }

    bool TextureRes::IsReady() { return m_resource && m_resource->IsReady() && m_state == kUploaded; }

    int TextureRes::GetAlphaHint()
    {
        if (m_alphaHint != -1)
            return m_alphaHint;
        if (!m_resource || m_resource->Lock(0) != RES_OK)
            return -1;
        m_resource->Preload(true);
        const int hint = m_resource->GetAlphaHint();
        m_resource->Unlock();
        return hint;
    }

    Size TextureRes::GetSourceSize()
    {
        if (!m_resource || m_resource->Lock(0) != RES_OK)
            return {};
        m_resource->Preload(true);
        const Size size = m_resource->GetSize();
        m_resource->Unlock();
        return size;
    }

    Size TextureRes::GetSize()
    {
        if (m_state == kUploaded && m_displayTexture)
            return {m_displayTexture->GetWidth(), m_displayTexture->GetHeight()};
        return GetSourceSize();
    }

    std::uint32_t TextureRes::GetMemorySize() const
    {
        return m_displayTexture ? std::uint32_t(m_displayTexture->GetWidth()) *
                                      std::uint32_t(m_displayTexture->GetHeight()) * 4u
                                : 0u;
    }

    namespace
    {
        SubstituteTexture* g_substitute = nullptr;
        TextureManager* g_sourceManager = nullptr;
    }

    SubstituteTexture::SubstituteTexture(TextureManager* manager, Display* display)
        : Texture(PooledString("substituteTexture"), 0), m_manager(manager), m_display(display)
    {
        if (m_manager)
        {
            m_manager->AddRef();
            m_manager->AddTexture(this);
        }
    }

    SubstituteTexture::~SubstituteTexture()
    {
        if (g_substitute == this)
            g_substitute = nullptr;
        if (m_manager)
        {
            m_manager->RemoveTexture(this);
            m_manager->Release();
        }
        if (m_displayTexture)
            m_displayTexture->Release();
    }

    SubstituteTexture* SubstituteTexture::Acquire(TextureManager* manager, Display* display)
    {
        if (g_substitute)
        {
            g_substitute->AddRef();
            return g_substitute;
        }
        g_substitute = new SubstituteTexture(manager, display ? display : TextureDisplayOf(manager));
        return g_substitute;
    }

    SubstituteTexture* SubstituteTexture::Current() { return g_substitute; }

    void SubstituteTexture::FillChequer(PixelBuffer& image)
    {
        for (int i = 0; i < image.GetHeight(); ++i)
        {
            std::uint8_t* row = image.GetRow(i);
            for (int j = 0; j < image.GetWidth(); ++j)
            {
                static const std::uint8_t kRed[3] = {255, 68, 68};
                static const std::uint8_t kGreen[3] = {34, 255, 34};
                std::memcpy(row + 3 * j, (i < 8) != (j < 8) ? kRed : kGreen, 3);
            }
        }
    }

    bool SubstituteTexture::MakeImage()
    {
        if (m_displayTexture)
            return true;
        if (!m_display)
            return false;
        m_displayTexture = m_display->CreateTexture();
        if (!m_displayTexture)
            return false;
        PixelBuffer image;
        bool ok = image.Create({kSide, kSide}, 0, PixelBuffer::kRGB24, nullptr, 0) && image.GetData();
        if (ok)
        {
            FillChequer(image);
            ok = m_displayTexture->UploadLevel(0, image, image.GetBounds());
        }
        for (int level = 1; ok && level < kLevels; ++level)
        {
            const int side = kSide >> level;
            std::unique_ptr<PixelBuffer> smaller(image.Downsample(side, side));
            ok = smaller && m_displayTexture->UploadLevel(level, *smaller, smaller->GetBounds());
        }
        if (!ok)
        {
            m_displayTexture->Release();
            m_displayTexture = nullptr;
        }
        return ok;
    }

    std::uint32_t SubstituteTexture::GetMemorySize() const
    {
        return m_displayTexture ? std::uint32_t(m_displayTexture->GetWidth()) *
                                      std::uint32_t(m_displayTexture->GetHeight()) * 4u
                                : 0u;
    }

    Texture* TextureResourceSource::CreateTexture(ResourceDatabase* owner, const char* baseName,
                                                  const PooledString& key, TextureManager* manager)
    {
        g_sourceManager = manager;
        if (!owner || !baseName)
            return nullptr;
        Resource* resource = owner->Get(baseName);
        auto* texture = dynamic_cast<TextureResource*>(resource);
        if (!texture)
        {
            if (resource)
                ReleaseResourceUse(resource);
            return nullptr;
        }
        TextureRes* made = texture->CreateTexture(key, manager);
        // The texture holds its own use now.
        ReleaseResourceUse(resource);
        return made;
    }

    Texture* TextureResourceSource::GetSubstituteTexture() { return SubstituteTexture::Acquire(g_sourceManager); }

    void TextureResourceSource::Install()
    {
        static TextureResourceSource source;
        TextureManager::SetTextureSource(&source);
    }
}
