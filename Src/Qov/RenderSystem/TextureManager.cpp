/*
 * Keeps the table of live textures by name, hands out references to them, and tracks their use per
 * frame and their memory. A request builds a key from owner and name, looks it up, then asks the
 * installed texture source to create the texture, and falls back to that source's substitute. The
 * table holds bare pointers without references: textures add and remove themselves, so removal has
 * to clear the animated and used lists too. BeginFrame starts a new count, which NoteUsed fills.
 */
#include "Qov/RenderSystem/TextureManager.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureNames.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        TextureSource* g_textureSource = nullptr;

        // Hashes the pooled handle, not the characters, so lookup works only while equal names
        // share one handle. The result is 0 to 96.
        uint32_t BucketOf(const PooledString& key)
        {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.Handle()) % 97);
        }

        // The formats "DefaultTextureFormat" may name, in the order their names are tried. The 16-bit kinds share
        // one name, so only the first of them can be chosen.
        constexpr int kNamedFormats[] = {10, 12, 13, 1, 2, 3, 4, 5, 6, 7};

        // A missing option or any other word leaves filter as it was.
        void ReadFilter(const Options& options, const char* name, int& filter)
        {
            TextBuffer value;
            if (!options.GetText(name, value))
                return;
            if (EqualsNoCase(value.Text(), "nearest"))
                filter = 0;
            else if (EqualsNoCase(value.Text(), "linear"))
                filter = 1;
        }
    }

    TextureDefaults& TextureManager::Defaults()
    {
        // One record for the whole process, so Init on one manager changes the defaults for all.
        static TextureDefaults defaults;
        return defaults;
    }

    void TextureManager::SetTextureSource(TextureSource* source) { g_textureSource = source; }
    TextureSource* TextureManager::GetTextureSource() { return g_textureSource; }

    bool TextureManager::Init(RenderKernel* kernel)
    {
        m_kernel = kernel;
        TextureNames::Create();
        AppCore* core = kernel ? kernel->GetCore() : nullptr;
        const Options* options = core ? core->options : nullptr;
        if (!options)
            return true;
        TextureDefaults& d = Defaults();
        options->GetInt("GlobalTextureResolution", d.resolutionReduction, d.resolutionReduction);
        options->GetInt("TextureResThreshold", d.resolutionThreshold, d.resolutionThreshold);
        TextBuffer format;
        options->GetTextOr("DefaultTextureFormat", format, "RGBA8888");
        // A name that matches none of these leaves d.format unchanged.
        for (int kind : kNamedFormats)
            if (EqualsNoCase(TextureNames::Format(kind).Text(), format.Text()))
            {
                d.format = kind;
                break;
            }
        TextBuffer filter;
        if (options->GetText("DefaultTextureFilter", filter))
        {
            if (EqualsNoCase(filter.Text(), "none"))
                d.minFilter = d.magFilter = d.mipFilter = 0;
            else
            {
                // Any word but "none" counts as linear here; "trilinear" differs only in setting
                // mipFilter to 1. The three separate options are read only when this one is
                // absent.
                d.minFilter = d.magFilter = 1;
                d.mipFilter = EqualsNoCase(filter.Text(), "trilinear") ? 1 : 0;
            }
        }
        else
        {
            ReadFilter(*options, "DefaultMinFilter", d.minFilter);
            ReadFilter(*options, "DefaultMipFilter", d.mipFilter);
            ReadFilter(*options, "DefaultMagFilter", d.magFilter);
        }
        return true;
    }

    PooledString TextureManager::MakeKey(const PooledString& ownerName, const char* name, PooledString* baseName)
    {
        std::string base = name ? name : "";
        const char* dot = std::strrchr(base.c_str(), '.');
        const char* extension = dot ? dot + 1 : "";
        // Room and wall.bmp give Room:wall.bmp-tex, while door.movie keeps its name. The extension
        // points into base, so it is compared before base grows.
        if (!EqualsNoCase(extension, "texture") && !EqualsNoCase(extension, "movie"))
            base += "-tex";
        if (baseName)
            *baseName = PooledString(base.c_str());
        std::string key = std::string(ownerName.IsNull() ? "" : ownerName.Text()) + ":" + base;
        return PooledString(key.c_str());
    }

    Texture* TextureManager::GetTexture(ResourceDatabase* owner, const char* name)
    {
        PooledString base;
        PooledString key = MakeKey(owner ? owner->GetName() : PooledString(), name, &base);
        if (Texture* texture = FindTexture(key))
        {
            // The table itself holds no reference, so the caller gets one of its own and has to
            // release it.
            texture->AddRef();
            return texture;
        }
        if (owner && g_textureSource)
            if (Texture* texture = g_textureSource->CreateTexture(owner, base.Text(), key, this))
                return texture;
        return GetSubstituteTexture();
    }

    Texture* TextureManager::GetSubstituteTexture()
    {
        // Null when no source is installed, so GetTexture can return null as well.
        return g_textureSource ? g_textureSource->GetSubstituteTexture(this) : nullptr;
    }

    void TextureManager::AddTexture(Texture* texture)
    {
        if (!texture)
            return;
        // A texture joins once: its destruction leaves the table once, and a second entry would outlive it.
        auto& bucket = m_buckets[BucketOf(texture->GetKey())];
        if (std::find(bucket.begin(), bucket.end(), texture) != bucket.end())
            return;
        // Only the same pointer is refused; textures with equal names may share a bucket, and
        // FindTexture returns the one added first.
        bucket.push_back(texture);
        ++m_count;
        m_recompute = true;
        if (texture->GetFlags() & Texture::kAnimated)
            m_animated.push_back(texture);
    }

    void TextureManager::RemoveTexture(Texture* texture)
    {
        if (!texture)
            return;
        // Key and flags must be the same as when the texture was added, or it is sought in the
        // wrong bucket or left in the animated list.
        auto& bucket = m_buckets[BucketOf(texture->GetKey())];
        auto it = std::find(bucket.begin(), bucket.end(), texture);
        if (it != bucket.end())
        {
            bucket.erase(it);
            --m_count;
            m_recompute = true;
        }
        if (texture->GetFlags() & Texture::kAnimated)
            m_animated.erase(std::remove(m_animated.begin(), m_animated.end(), texture), m_animated.end());
        // A texture destroyed in mid-frame would otherwise leave a dangling pointer here.
        m_used.erase(std::remove(m_used.begin(), m_used.end(), texture), m_used.end());
    }

    Texture* TextureManager::FindTexture(const PooledString& key) const
    {
        for (Texture* t : m_buckets[BucketOf(key)])
            if (t->GetKey() == key)
                return t;
        return nullptr;
    }

    void TextureManager::BeginFrame()
    {
        m_used.clear();
        m_usedMemory = 0;
        // Moving the frame number on makes the last frame's stamps stale, so a texture is counted
        // again on its next MarkUsed.
        ++m_frame;
    }

    bool TextureManager::NoteUsed(Texture* texture)
    {
        if (!texture)
            return false;
        if (m_used.size() == m_used.capacity())
            m_used.reserve(m_used.size() + 256);
        m_used.push_back(texture);
        m_usedMemory += texture->GetMemorySize();
        return true;
    }

    void TextureManager::Update(float dt)
    {
        // Indexing, with the size read on each turn, stays valid if an Update makes the list grow;
        // iterators might not.
        for (size_t i = 0; i < m_animated.size(); ++i)
            m_animated[i]->Update(dt, dt);
    }

    uint32_t TextureManager::GetTotalMemoryKB()
    {
        if (m_recompute)
        {
            uint32_t total = 0;
            // Sizes are rounded down to whole KB before adding: 5000 bytes count as 4, 1000 bytes
            // as 0.
            for (const auto& bucket : m_buckets)
                for (Texture* t : bucket)
                    total += t->GetMemorySize() >> 10;
            m_totalKB = total;
            m_recompute = false;
        }
        return m_totalKB;
    }
}
