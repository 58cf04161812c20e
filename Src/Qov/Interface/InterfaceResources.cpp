// The interface's resource types and font effects, registered from the program's registration list.
#include "Qov/Interface/InterfaceResources.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/Interface/CursorResource.h"
#include "Qov/Interface/FontFxTT.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/Interface/OSDFontPlugin.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstring>
#include <strings.h>

namespace Qov
{
    std::uint32_t JustificationWord(const char* word)
    {
        struct Word
        {
            const char* text;
            std::uint32_t value;
        };
        // The values are bits: Left 1 and Right 2 together make Centre 3, and Top 4 and Bottom 8
        // make Middle 12. A horizontal and a vertical word therefore combine without overlap, as
        // Right with Bottom gives 10.
        static const Word kWords[] = {{"Left", 1},  {"Right", 2},  {"Centre", 3},  {"Center", 3},
                                      {"Top", 4},   {"Bottom", 8}, {"Middle", 12}};
        for (const Word& w : kWords)
            if (word && !strcasecmp(word, w.text))
                return w.value;
        return 0;
    }

    bool CheckDescriptorName(const Resource& descriptor, const char* name)
    {
        // The order matters: the null test must come before the reads. A colon is refused anywhere
        // in the name, not just after a first letter.
        bool ok = name && *name && *name != '/' && *name != '\\' && !std::strchr(name, ':');
        for (const char* p = name; ok && *p;)
        {
            const std::size_t length = std::strcspn(p, "/\\");
            // Only a whole component of two dots is refused: "art/../x" fails at its second
            // component, while "art/..x" passes.
            if (length == 2 && p[0] == '.' && p[1] == '.')
                ok = false;
            p += length;
            if (*p)
                ++p;
        }
        if (!ok)
            Log::Print(Log::GetSource("Interface"), "The descriptor \"%s\" names \"%s\", which is not inside its database\n",
                       descriptor.GetName().Text(), name ? name : "");
        return ok;
    }

    // Changes the buffer and returns a pointer into it, so the value must be writable and not
    // null, and the result must not be freed by itself. " = Left" with a line end becomes "Left".
    char* TrimValue(char* value)
    {
        // "Key = value" leaves the equals sign to the value.
        while (*value == ' ' || *value == '\t' || *value == '=')
            ++value;
        // Measured from the new start, so the cut can't run back past it; a value of blanks alone
        // becomes an empty string.
        std::size_t n = std::strlen(value);
        while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t' || value[n - 1] == '\r' || value[n - 1] == '\n'))
            value[--n] = 0;
        return value;
    }
}

namespace Qov::PluginRegistration
{
    void RegisterCursorResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<CursorResource>>(entry);
    }

    void RegisterIconResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<IconResource>>(entry);
    }

    void RegisterBitmapBorderResource(const PluginEntry& entry)
    {
        RegisterResourceTypeOnce<ResourceType<BitmapBorderResource>>(entry);
    }

    void RegisterFontResource(const PluginEntry& entry) { RegisterResourceTypeOnce<FontResourceType>(entry); }

    void RegisterFontFxTrueType(const PluginEntry& entry)
    {
        // A function-local static, so the factory is made on the first call and later calls make
        // no second one, whatever entry they pass.
        static auto* factory = NewPluginFactory<PluginFactoryOf<FontFxTT, FontFx>>(entry);
        (void)factory;
    }

    void RegisterOSDFont8a(const PluginEntry& entry)
    {
        static auto* factory = NewPluginFactory<PluginFactoryOf<OSDFont8a, OSDFontPlugin>>(entry);
        (void)factory;
    }
}
