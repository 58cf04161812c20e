/*
 * Turns a resource name into a Font and lends that font to interface code under a resource lock.
 * The kind is fixed at creation: when the name without its last extension is an existing file, the
 * resource is an image font, otherwise the name itself is the description. LoadBinary later reads
 * the image or parses the name, and both paths end in Font::Build. FontHandle refers to such a
 * resource by name; its measuring and drawing calls lock it, ask the font, and unlock it again.
 */
#include "Qov/Interface/FontResource.h"

#include "Qov/Interface/FontFxBitmap.h"
#include "Qov/Interface/FontFxTT.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        LogSource* FontResourceLog() { return Log::GetSource("Font"); }

        // The name without its last extension (the image of an image font).
        std::string ImageName(const char* name)
        {
            std::string image = name ? name : "";
            const std::size_t dot = image.find_last_of('.');
            const std::size_t slash = image.find_last_of("/\\:");
            // A dot counts only after the last separator: "a/small.tga.font" becomes
            // "a/small.tga", while "fonts.v2/small" stays whole because its dot belongs to the
            // folder.
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                image.erase(dot);
            return image;
        }

        bool ImageExists(ResourceDatabase* database, const std::string& image)
        {
            char qualified[Resource::kMaxLoadPath];
            // snprintf returns the length it wanted to write, so a result of the buffer size or
            // more means a cut path, which counts as no image.
            if (image.empty() || (database ? !database->Qualify(qualified, sizeof qualified, image.c_str())
                                           : std::snprintf(qualified, sizeof qualified, "%s", image.c_str()) >=
                                                 int(sizeof qualified)))
                return false;
            return File::CheckExists(qualified) == 0;
        }

        // Finds the plugin type in the FontFx group and makes one instance. The caller owns the
        // effect and must release it; null covers an unknown name, a type that is no factory and
        // an instance of another class.
        FontFx* CreateEffect(const std::string& name)
        {
            PluginType* type = nullptr;
            if (GetPluginTypeInGroup(PluginGroupId::FontFx, PooledString(name.c_str()), type) != 0 || !type)
                return nullptr;
            FontFx* effect = nullptr;
            if (auto* factory = dynamic_cast<PluginFactory*>(type))
            {
                PluginInstance* object = factory->CreateInstance();
                effect = dynamic_cast<FontFx*>(object);
                // The caller gets null for an object that is not a FontFx and could not release
                // it, so that happens here.
                if (!effect && object)
                    object->Release();
            }
            type->Release();
            return effect;
        }

        std::string Trim(const std::string& text)
        {
            // For " TrueType " first is 1 and the last kept character is at 8, giving a length of
            // 8 - 1 + 1 = 8. Text of blanks alone gives an empty string.
            const std::size_t first = text.find_first_not_of(" \t");
            if (first == std::string::npos)
                return std::string();
            return text.substr(first, text.find_last_not_of(" \t") - first + 1);
        }
    }

    Resource* FontResourceType::Create(const PooledString& name, ResourceDatabase* database)
    {
        return CreateWithoutFile(name, database);
    }

    Resource* FontResourceType::CreateWithoutFile(const PooledString& name, ResourceDatabase* database)
    {
        // Only the existence of the image is tested here; its pixels are read in LoadBinary.
        return new FontResource(name, database, ImageExists(database, ImageName(name.Text())));
    }

    Font* FontResource::BuildImageFont(const PixelBuffer& image)
    {
        auto* effect = new FontFxBitmap();
        if (!effect->LoadImage(image))
        {
            effect->Release();
            return nullptr;
        }
        auto font = std::make_unique<Font>();
        font->AddEffect(effect);
        // Gives up the local hold on the effect once the font has it. The returned Font belongs to
        // the caller.
        effect->Release();
        return font->Build() ? font.release() : nullptr;
    }

    Font* FontResource::BuildNamedFont(const char* fullName)
    {
        std::string name = fullName ? fullName : "";
        if (const std::size_t cut = name.rfind(".font"); cut != std::string::npos)
            name.erase(cut);
        m_describedByName = true;
        auto font = std::make_unique<Font>();
        // Turns true once an effect of the list has started. While it is false, the name may still
        // be read as the four fields below.
        bool any = false;
        // A list of effects: NAME(ARGUMENTS), separated by commas.
        std::size_t at = 0;
        while (at < name.size())
        {
            const std::size_t open = name.find('(', at);
            if (open == std::string::npos)
                break;
            // Counts nested brackets so that arguments may hold their own: in "A(b(c),d)" the
            // depth runs 1, 2, 1, 0 and the scan stops at the last one.
            int depth = 0;
            std::size_t close = open;
            for (; close < name.size(); ++close)
            {
                if (name[close] == '(')
                    ++depth;
                else if (name[close] == ')' && --depth == 0)
                    break;
            }
            if (close >= name.size())
            {
                // After a started effect an unclosed bracket is an error. Before one, the loop
                // just ends and the four-field form gets its turn.
                if (any)
                {
                    Log::Print(FontResourceLog(), "The font \"%s\" has a \"(\" without \")\"\n", GetName().Text());
                    return nullptr;
                }
                break;
            }
            const std::string plugin = Trim(name.substr(at, open - at));
            // In "TrueType(Arial, 12)" open is 8 and close is 18, so 18 - 8 - 1 = 9 characters are
            // taken: "Arial, 12".
            const std::string arguments = name.substr(open + 1, close - open - 1);
            // An effect that cannot be created is skipped, but one that is created and fails Init
            // ends the whole build.
            if (FontFx* effect = CreateEffect(plugin))
            {
                const bool ok = effect->Init(arguments.c_str());
                if (ok)
                    font->AddEffect(effect);
                // Released before ok is tested, so that the early return below does not leak a
                // failed effect.
                effect->Release();
                if (!ok)
                {
                    Log::Print(FontResourceLog(), "The font \"%s\": the effect \"%s\" did not start\n", GetName().Text(),
                               plugin.c_str());
                    return nullptr;
                }
                any = true;
            }
            at = close + 1;
            while (at < name.size() && (name[at] == ' ' || name[at] == '\t'))
                ++at;
            if (at < name.size() && name[at] == ',')
                ++at;
        }
        if (!any)
        {
            // Face, height, colour, style.
            char face[260];
            int size = 0, style = 0;
            std::uint32_t colour = 0;
            std::string fields = name;
            int commas = 0;
            for (char c : fields)
                commas += c == ',';
            // Four fields need at least three commas, so "Arial,12" never reaches ParseArguments.
            if (commas >= 3 && FontFxTT::ParseArguments(fields.c_str(), face, sizeof face, size, colour, style))
            {
                // Stored before the face is opened, so the getters give the described values even
                // when Create fails.
                m_height = size;
                m_colour = colour;
                m_style = style;
                auto* effect = new FontFxTT();
                if (effect->Create(face, size, colour, style))
                    font->AddEffect(effect);
                effect->Release();
            }
        }
        // A name that fitted neither form arrives here with no effect added.
        if (!font->Build())
        {
            Log::Print(FontResourceLog(), "The font \"%s\" cannot be made\n", GetName().Text());
            return nullptr;
        }
        return font.release();
    }

    int FontResource::LoadBinary(int, char* path)
    {
        // The old font goes first, so a failed reload leaves null and not the earlier font.
        // Pointers from GetFont do not survive a load.
        m_font.reset();
        if (m_imageFont)
        {
            const std::string image = ImageName(path);
            char qualified[kMaxLoadPath];
            PixelBuffer pixels;
            const bool read = GetDatabase() ? GetDatabase()->Qualify(qualified, sizeof qualified, image.c_str())
                                            : std::snprintf(qualified, sizeof qualified, "%s", image.c_str()) <
                                                  int(sizeof qualified);
            // When read is false the buffer may hold a cut or unset path, so it must not be passed
            // on.
            if (read && pixels.Load(qualified))
                m_font.reset(BuildImageFont(pixels));
            if (!m_font)
                Log::Print(FontResourceLog(), "The font image of \"%s\" is not a usable font\n", GetName().Text());
        }
        else
            m_font.reset(BuildNamedFont(path));
        return m_font ? RES_OK : RES_FAILED_TO_LOAD;
    }

    bool FontResource::Unload()
    {
        m_font.reset();
        m_height = 0;
        m_colour = 0;
        return true;
    }

    void FontHandle::Assign(ResourceDatabase* database, const char* name) { m_ref.Assign(database, name); }

    void FontHandle::Set(Resource* resource)
    {
        // The resource is looked up again by name in its own database, so one without a database
        // cannot be held and empties the handle.
        if (!resource || !resource->GetDatabase())
            m_ref.Clear();
        else if (resource != m_ref.resource)
            m_ref.Assign(resource->GetDatabase(), resource->GetName().Text());
    }

    Font* FontHandle::Lock()
    {
        // The cast gives null for an empty handle as well as for a resource of another class.
        auto* font = dynamic_cast<FontResource*>(m_ref.resource);
        if (!font || font->Lock(0) != RES_OK)
            return nullptr;
        // The lock is undone here because callers unlock only after a non-null answer.
        if (!font->GetFont())
        {
            font->Unlock();
            return nullptr;
        }
        return font->GetFont();
    }

    void FontHandle::Unlock()
    {
        // The handle must still hold the resource that was locked: an Assign or Clear in between
        // would unlock another one, or none.
        if (m_ref.resource)
            m_ref.resource->Unlock();
    }

    int FontHandle::LineHeight()
    {
        Font* font = Lock();
        if (!font)
            return kFallbackHeight;
        // Copied before the unlock, since the font may be unloaded once the lock is gone.
        const int height = font->GetLineHeight();
        Unlock();
        return height;
    }

    int FontHandle::CharWidth(std::uint32_t code)
    {
        Font* font = Lock();
        if (!font)
            return kFallbackCharWidth;
        const int width = font->CharWidth(code);
        Unlock();
        return width;
    }

    int FontHandle::TextWidth(const char* text) { return TextWidthN(text, 0x7FFFFFFF); }

    int FontHandle::TextWidthN(const char* text, int n)
    {
        Font* font = Lock();
        // A negative n counts as 0, as it would turn into a huge size_t. "hello" with n = 3 gives
        // 2 * 3 = 6 pixels.
        if (!font)
            return text ? kFallbackCharWidth * int(strnlen(text, std::size_t(n < 0 ? 0 : n))) : 0;
        const int width = font->TextWidthN(text, n);
        Unlock();
        return width;
    }

    Size FontHandle::Measure(int flags, const char* text, int length)
    {
        Font* font = Lock();
        if (!font)
        {
            // A negative length means the whole text here, unlike in TextWidthN: "abc" with -1
            // measures 6 by 10.
            const std::size_t n = !text ? 0 : length < 0 ? std::strlen(text) : strnlen(text, std::size_t(length));
            return {kFallbackCharWidth * int(n), kFallbackHeight};
        }
        const Size size = font->Measure(flags, text, length);
        Unlock();
        return size;
    }

    int FontHandle::TextHeight(int flags, const char* text, int length, int width)
    {
        Font* font = Lock();
        // The fallback is one line high, whatever the text and width.
        if (!font)
            return kFallbackHeight;
        const int height = font->TextHeight(flags, text, length, width);
        Unlock();
        return height;
    }

    int FontHandle::CaretOffset(const Rect& rectangle, int alignment, const char* text, int n)
    {
        Font* font = Lock();
        // Without a font the offset is counted from the left edge, and rectangle and alignment
        // play no part.
        if (!font)
            return text ? kFallbackCharWidth * int(strnlen(text, std::size_t(n < 0 ? 0 : n))) : 0;
        const int offset = font->CaretOffset(rectangle, alignment, text, n);
        Unlock();
        return offset;
    }

    void FontHandle::DrawText(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment, int flags,
                              const char* text, int length)
    {
        if (Font* font = Lock())
        {
            font->DrawText(target, rectangle, clip, alignment, flags, text, length);
            Unlock();
        }
    }

    void FontHandle::DrawRepeated(PixelBuffer& target, const Rect& rectangle, const Rect& clip, int alignment,
                                  std::uint32_t code, int count)
    {
        if (Font* font = Lock())
        {
            font->DrawRepeated(target, rectangle, clip, alignment, code, count);
            Unlock();
        }
    }
}
