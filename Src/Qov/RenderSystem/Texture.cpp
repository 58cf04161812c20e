/*
 * Ties a named handle to a display texture and keeps the manager's records in step with it. A
 * texture joins the manager when constructed and leaves when destroyed; in between, a change of
 * the name or the animated flag is made by leaving, changing and joining again, because the
 * manager files by both. The texture holds a reference on its manager, but AddTexture takes none
 * on the texture. Drawing and uploads are passed on to the display texture.
 */
#include "Qov/RenderSystem/Texture.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Qov
{
    Texture::Texture(const PooledString& name, TextureManager* manager) : Texture(name, manager, nullptr, -1) {}

    Texture::Texture(const PooledString& name, TextureManager* manager, DisplayTexture* displayTexture,
                     int alphaHint)
        : m_name(name), m_displayTexture(displayTexture), m_alphaHint(alphaHint), m_manager(manager)
    {
        // Joining comes last because AddTexture reads the name and flags, which must be set by
        // then.
        if (m_manager)
        {
            m_manager->AddRef();
            m_manager->AddTexture(this);
        }
    }

    Texture::~Texture()
    {
        if (m_manager)
        {
            // Leaves the table before giving up the reference, since that Release may be the last
            // one holding the manager.
            m_manager->RemoveTexture(this);
            m_manager->Release();
        }
        if (m_displayTexture)
            m_displayTexture->Release();
    }

    PooledString Texture::DecorateName(const char* name)
    {
        static std::atomic<std::uint32_t> counter{0};
        const std::uint32_t number = counter.fetch_add(1);
        const char* text = name ? name : "";
        char buffer[1024];
        // The length test keeps text + 8 inside the string. With counter 5, brick becomes
        // 00000005%%brick; decorating that with counter 6 gives 00000006%%brick, not a second
        // prefix.
        if (std::strlen(text) >= 10 && std::strncmp(text + 8, "%%", 2) == 0)
            std::snprintf(buffer, sizeof buffer, "%08x%s", number, text + 8);
        else
            std::snprintf(buffer, sizeof buffer, "%08x%%%%%s", number, text);
        return PooledString(buffer);
    }

    void Texture::CopySettings(Texture* clone) const
    {
        if (!clone)
            return;
        if (m_displayTexture && !clone->m_displayTexture)
            clone->m_displayTexture = m_displayTexture->Clone();
        clone->m_alphaHint = m_alphaHint;
        // Goes through SetFlags so that the clone enters or leaves the animated list; its other
        // flag bits stay as they were.
        clone->SetFlags(uint8_t((clone->m_flags & ~kAnimated) | (m_flags & kAnimated)));
    }

    void Texture::SetFlags(uint8_t flags)
    {
        if (flags == m_flags)
            return;
        // The manager files animated textures when they join, so a change of that flag joins again.
        const bool rejoin = m_manager && ((flags ^ m_flags) & kAnimated);
        if (rejoin)
            m_manager->RemoveTexture(this);
        // RemoveTexture must see the old flags and AddTexture the new ones, as both use them to
        // decide whether to touch the animated list.
        m_flags = flags;
        if (rejoin)
            m_manager->AddTexture(this);
    }

    Texture* Texture::Clone()
    {
        auto* clone = new Texture(DecorateName(m_name.Text()), m_manager);
        CopySettings(clone);
        return clone;
    }

    bool Texture::IsReady() { return m_displayTexture != nullptr; }

    void Texture::Rename(const PooledString& name)
    {
        // The name picks the manager's bucket, so the texture must be taken out while it still has
        // the old one.
        if (m_manager)
            m_manager->RemoveTexture(this);
        m_name = name;
        if (m_manager)
            m_manager->AddTexture(this);
    }

    PooledString Texture::GetSourceName() { return m_name; }

    uint32_t Texture::GetMemorySize() const { return m_displayTexture ? m_displayTexture->GetByteSize() : 0; }

    int Texture::GetAlphaHint() { return m_alphaHint; }

    int Texture::GetDimension() { return m_displayTexture ? m_displayTexture->GetDimension() : 3; }

    int Texture::GetDepth() { return m_displayTexture ? m_displayTexture->GetDepth() : 0; }

    Size Texture::GetSize()
    {
        return m_displayTexture ? Size{m_displayTexture->GetWidth(), m_displayTexture->GetHeight()} : Size{};
    }

    Size Texture::GetSourceSize() { return {}; }

    bool Texture::MarkUsed()
    {
        if (!m_manager)
            return false;
        // A matching stamp means the texture is already counted for this frame; NoteUsed does not
        // check for repeats itself.
        if (m_frameStamp == m_manager->GetFrameNumber())
            return true;
        m_frameStamp = m_manager->GetFrameNumber();
        return m_manager->NoteUsed(this);
    }

    void Texture::Update(float, float) {}

    void Texture::Bind(int stage)
    {
        if (!m_displayTexture)
            return;
        m_displayTexture->Bind(stage);
        if (m_manager)
            m_manager->MarkMemoryChanged();
    }

    void Texture::SetTimeValue(float) {}

    bool Texture::UpdateRegion(int x, int y, const PixelBuffer& pixels, int flag)
    {
        if (!m_displayTexture)
            return false;
        return m_displayTexture->UploadWithMipmaps(pixels, {x, y, pixels.GetWidth(), pixels.GetHeight()}, flag);
    }
}
