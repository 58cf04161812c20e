#pragma once
// Texture: a named, counted handle on one display texture, registered with the texture manager under its name.
// Code that fills its display texture itself (water, projections, render targets) uses it as it is; textures fed
// by resources and the substitute texture derive from it.
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstdint>

namespace Qov
{
    class DisplayTexture;
    class PixelBuffer;
    class TextureManager;

    class Texture : public ReferenceCount
    {
    public:
        enum Flags : uint8_t
        {
            // The manager keeps the texture in its animated list and calls Update every frame.
            kAnimated = 1
        };

        // Joins the manager (when there is one) under the name, without a display texture.
        Texture(const PooledString& name, TextureManager* manager);
        // The same with a display texture (taken over) and an alpha hint (-1: not known).
        Texture(const PooledString& name, TextureManager* manager, DisplayTexture* displayTexture, int alphaHint);
        Texture(const Texture&) = delete;
        Texture& operator=(const Texture&) = delete;

        // A copy under a decorated name in the same manager, with the settings copied; one reference, the caller's.
        virtual Texture* Clone();
        virtual bool IsReady();
        // Leaves the manager and joins it again under the new name.
        virtual void Rename(const PooledString& name);
        virtual PooledString GetSourceName();
        // Bytes of level 0 of the display texture; 0 without one.
        virtual uint32_t GetMemorySize() const;
        virtual int GetAlphaHint();
        // The display texture's dimension (3 without one), depth (0) and size ({0, 0}).
        virtual int GetDimension();
        virtual int GetDepth();
        virtual Size GetSize();
        virtual Size GetSourceSize();
        // Counts the texture once per frame with the manager; what the manager answers.
        virtual bool MarkUsed();
        // Called every frame for animated textures; nothing here.
        virtual void Update(float dt, float seconds);
        virtual void Bind(int stage);
        virtual void SetTimeValue(float value);
        // Puts the pixels at (x, y) of the display texture, with the smaller levels following; the flag goes to
        // the display texture with them. False without a display texture or when the display refuses.
        virtual bool UpdateRegion(int x, int y, const PixelBuffer& pixels, int flag);

        // The name of a copy: eight hex digits of a process-wide counter, "%%", then the name. A name decorated
        // before keeps its tail and takes the next counter value in its first eight characters.
        static PooledString DecorateName(const char* name);
        // Gives the clone a duplicate of the display texture when it has none, the alpha hint and the animated
        // flag.
        void CopySettings(Texture* clone) const;

        const PooledString& GetName() const { return m_name; }
        // The manager's key of the texture: its name.
        const PooledString& GetKey() const { return m_name; }
        uint8_t GetFlags() const { return m_flags; }
        // Changes the flags; a change of the animated flag moves the texture in or out of the manager's list.
        void SetFlags(uint8_t flags);
        DisplayTexture* GetDisplayTexture() const { return m_displayTexture; }
        TextureManager* GetManager() const { return m_manager; }
        uint32_t GetFrameStamp() const { return m_frameStamp; }

    protected:
        ~Texture() override;

        PooledString m_name;
        uint32_t m_frameStamp = 0;
        DisplayTexture* m_displayTexture = nullptr;
        int32_t m_alphaHint = -1;
        uint8_t m_flags = 0;
        TextureManager* m_manager = nullptr;
    };
}
