#pragma once
// OSDSystem: the registry of live OSD fonts, one for the process while any OSD exists. Asking twice for the
// same font resource or plugin gives the same OSDFont.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <vector>

namespace Qov
{
    class Display;
    class FontHandle;
    class OSDFont;

    class OSDSystem : public ReferenceCount
    {
    public:
        // The system every OSD shares: made by the first call, counted by each caller.
        static OSDSystem* Acquire();
        static OSDSystem* Current();

        // A font with a reference for the caller: a live one that matches, or a new one.
        OSDFont* GetFont(Display* display, FontHandle& font);
        OSDFont* GetFontByName(Display* display, const char* name);
        // Called by a font as it goes.
        void RemoveFont(OSDFont* font);
        std::size_t GetFontCount() const { return m_fonts.size(); }

    protected:
        OSDSystem() = default;
        ~OSDSystem() override;

    private:
        std::vector<OSDFont*> m_fonts;
    };
}
