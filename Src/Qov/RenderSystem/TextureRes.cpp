/*
 * Connects texture objects to the resources that hold their pixels. The source asks the owner's
 * database for a resource and has it make a TextureRes, which holds a use of that resource,
 * observes it and fills its display texture from the load notification or, failing that, from the
 * first bind or region update. Once an upload into the display texture was tried, m_state leaves
 * kNotUploaded, so a failed one is not repeated.
 */
#include "Qov/RenderSystem/TextureRes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/SubstituteTexture.h"
#include "Qov/RenderSystem/TextureResource.h"

namespace Qov
{
    Display* TextureDisplayOf(TextureManager* manager)
    {
        RenderKernel* kernel = manager ? manager->GetKernel() : nullptr;
        return kernel ? kernel->GetDisplay() : nullptr;
    }

    TextureRes::TextureRes(const PooledString& name, TextureManager* manager, TextureResource* resource,
                           Display* display, bool useKernelDisplay)
        : Texture(name, manager), m_display(display), m_resource(resource)
    {
        // Clone passes false here, so a copy of a texture without a display stays without one
        // instead of picking up the kernel's.
        if (!m_display && useKernelDisplay)
            m_display = TextureDisplayOf(manager);
        if (m_display)
            m_displayTexture = m_display->CreateTexture();
        if (m_resource)
        {
            // The use is taken before the observer is added and the destructor undoes both in
            // reverse order, so the resource is held for as long as it can call back here.
            m_resource->AddUse();
            m_resource->AddObserver(this);
            // Already loaded: the upload waits for the next resource update rather than running in here.
            if (m_resource->IsReady())
                m_resource->RequestCompletion();
        }
    }

    TextureRes::~TextureRes()
    {
        if (m_resource)
        {
            m_resource->RemoveObserver(this);
            ReleaseResourceUse(m_resource);
        }
    }

    Texture* TextureRes::Clone()
    {
        // The copy makes and fills its own display texture from the same resource.
        auto* clone = new TextureRes(DecorateName(m_name.Text()), m_manager, m_resource, m_display, false);
        CopySettings(clone);
        return clone;
    }

    void TextureRes::ResourceLoaded(Resource*) { Upload(); }

    void TextureRes::Upload()
    {
        // The load notification and a bind can both lead here; the first one does the work and the
        // other returns.
        if (m_state != kNotUploaded || !m_resource)
            return;
        if (m_resource->Lock(0) != RES_OK)
            return;
        // Without a display texture the state stays kNotUploaded, and IsReady keeps answering
        // false.
        if (m_displayTexture)
            m_state = m_resource->Upload(m_displayTexture) == 0 ? kUploaded : kUploadFailed;
        m_resource->Unlock();
    }

    void TextureRes::UploadBeforeUse(int bindStage)
    {
        if (m_state != kNotUploaded || !m_resource)
            return;
        if (m_resource->IsReady())
            Upload();
        if (m_state != kNotUploaded)
            return;
        // Still loading: the stage gets the empty texture meanwhile, then the resource and its sources are
        // loaded here and now.
        if (bindStage >= 0 && m_displayTexture)
            m_displayTexture->Bind(bindStage);
        if (m_resource->Lock(0) == RES_OK)
        {
            m_resource->Preload(true);
            m_resource->Unlock();
        }
        // If the load above already uploaded through ResourceLoaded, the state check makes this
        // call do nothing.
        Upload();
    }

    void TextureRes::Bind(int stage)
    {
        UploadBeforeUse(stage);
        Texture::Bind(stage);
    }

    bool TextureRes::UpdateRegion(int x, int y, const PixelBuffer& pixels, int flag)
    {
        // Stage -1 binds no empty texture during the load. The stored pixels go in first, because
        // a later upload would write over the region.
        UploadBeforeUse(-1);
        return m_state == kUploaded && Texture::UpdateRegion(x, y, pixels, flag);
    }

    void TextureRes::SetTimeValue(float value)
    {
        if (m_resource)
            m_resource->SetTimeValue(value);
    }

    bool TextureRes::IsReady() { return m_resource && m_resource->IsReady() && m_state == kUploaded; }

    PooledString TextureRes::GetSourceName() { return m_resource ? m_resource->GetName() : m_name; }

    template <typename Answer, typename Question>
    Answer TextureRes::AskResource(Answer fallback, Question question)
    {
        // A failed lock returns before the unlock, so the two calls stay paired.
        if (!m_resource || m_resource->Lock(0) != RES_OK)
            return fallback;
        m_resource->Preload(true);
        const Answer answer = question(*m_resource);
        m_resource->Unlock();
        return answer;
    }

    int TextureRes::GetAlphaHint()
    {
        // -1 means that no hint was set on this texture, and it is also the answer when the
        // resource cannot be locked.
        if (m_alphaHint != -1)
            return m_alphaHint;
        return AskResource(-1, [](TextureResource& r) { return r.GetAlphaHint(); });
    }

    int TextureRes::GetDimension()
    {
        if (m_state == kUploaded && m_displayTexture)
            return Texture::GetDimension();
        return AskResource(3, [](TextureResource& r) { return r.GetDimension(); });
    }

    int TextureRes::GetDepth()
    {
        if (m_state == kUploaded && m_displayTexture)
            return Texture::GetDepth();
        return AskResource(0, [](TextureResource& r) { return r.GetDepth(); });
    }

    Size TextureRes::GetSize()
    {
        // Upload can leave out large levels, so the display texture may be smaller than the stored
        // image; GetSourceSize asks the resource in either case.
        if (m_state == kUploaded && m_displayTexture)
            return Texture::GetSize();
        return GetSourceSize();
    }

    Size TextureRes::GetSourceSize()
    {
        return AskResource(Size{}, [](TextureResource& r) { return r.GetSize(); });
    }

    Texture* TextureResourceSource::CreateTexture(ResourceDatabase* owner, const char* baseName,
                                                  const PooledString& key, TextureManager* manager)
    {
        if (!owner || !baseName)
            return nullptr;
        // Get gives a use that must be released on both paths: at once for a resource of another
        // type, and after the new object exists for a texture resource.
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

    Texture* TextureResourceSource::GetSubstituteTexture(TextureManager* manager)
    {
        return SubstituteTexture::Acquire(manager);
    }

    void TextureResourceSource::Install()
    {
        // SetTextureSource is handed a pointer, so the source has to outlive this call.
        static TextureResourceSource source;
        TextureManager::SetTextureSource(&source);
    }
}
