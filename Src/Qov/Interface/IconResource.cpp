/*
 * Loads an icon made of a picture and a text label from a keyed text descriptor, then draws and
 * measures it. SetKey turns each value into member state: the picture goes in as a deferred
 * lookup, while the font is kept as a name until OnLoadComplete assigns it. Draw, SizeFor,
 * HeightFor, TextWidth and TextHeight hold the resource lock while they use that state, and give
 * up with nothing drawn or a zero result when the lock fails. SizeFor and HeightFor share Measure,
 * which relies on their lock. Unload returns the members to their empty state.
 */
#include "Qov/Interface/IconResource.h"

#include "Qov/Interface/InterfaceResources.h"
#include "Qov/KernelResources/BitmapBaseResource.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <cstdio>

namespace Qov
{
    namespace
    {
        // Sorted without regard to case, as the descriptor reader wants.
        const char* const kIconKeys[] = {"Image.Bitmap", "Image.Just.Hor", "Image.Just.Ver", "Image.Offset", "Min.Size",
                                     "Text.Font",    "Text.Just.Hor",  "Text.Just.Ver",  "Text.Offset"};
        // The order must match kIconKeys, since SetKey uses the same index for its switch and for
        // the key name it hands to ReadPair.
        enum IconKey
        {
            kImageBitmap,
            kImageJustHor,
            kImageJustVer,
            kImageOffset,
            kMinSize,
            kTextFont,
            kTextJustHor,
            kTextJustVer,
            kTextOffset,
            kIconKeyCount
        };

        // Construct it only after Lock has returned RES_OK; the destructor then gives back that
        // one lock on every way out of the scope.
        struct IconLock
        {
            Resource* resource;
            ~IconLock() { resource->Unlock(); }
        };
    }

    int IconResource::LoadText(int context, char* path)
    {
        // SetKey only ORs bits into these words, so bits left from an earlier load would mix with
        // the new ones.
        m_imageJust = m_textJust = 0;
        if (ReadDescriptor(context, path, kIconKeys, kIconKeyCount))
            return RES_OK;
        Log::Print(Log::GetSource("Interface"), "The icon \"%s\" cannot be read\n", GetName().Text());
        return RES_FAILED_TO_LOAD;
    }

    bool IconResource::SetKey(int, int keyIndex, const char* given)
    {
        char buffer[kMaxLoadPath];
        // The value is copied because trimming needs a writable buffer; text beyond kMaxLoadPath -
        // 1 characters is cut off.
        std::snprintf(buffer, sizeof buffer, "%s", given);
        char* value = TrimValue(buffer);
        switch (keyIndex)
        {
        case kImageBitmap:
        case kTextFont: {
            if (!CheckDescriptorName(*this, value))
                return false;
            char name[kMaxLoadPath];
            std::snprintf(name, sizeof name, "%s", value);
            ExpandPath(name, kMaxLoadPath);
            if (keyIndex == kImageBitmap)
                DeferLookup(&m_picture, name);
            else
                m_fontName = name;
            break;
        }
        case kImageJustHor:
        case kImageJustVer:
            // The horizontal and vertical keys share one word, so ORing lets them come in either
            // order without erasing each other.
            m_imageJust |= JustificationWord(value);
            break;
        case kTextJustHor:
        case kTextJustVer:
            m_textJust |= JustificationWord(value);
            break;
        case kImageOffset:
        case kTextOffset: {
            std::pair<int, int> p;
            if (!ReadPair(kIconKeys[keyIndex], value, p))
                return false;
            (keyIndex == kImageOffset ? m_imageOffset : m_textOffset) = {p.first, p.second};
            break;
        }
        case kMinSize: {
            std::pair<int, int> p;
            if (!ReadPair(kIconKeys[keyIndex], value, p))
                return false;
            m_minSize = {p.first, p.second};
            break;
        }
        default:
            break;
        }
        return true;
    }

    void IconResource::OnLoadComplete()
    {
        // The font is looked up here, on the main thread, like the picture.
        m_font.Assign(GetDatabase(), m_fontName.empty() ? nullptr : m_fontName.c_str());
        Resource::OnLoadComplete();
    }

    bool IconResource::Unload()
    {
        // Pending lookups hold the address of m_picture, so they are dropped before it is cleared.
        DropDeferredLookups();
        m_picture.Clear();
        m_font.Clear();
        m_fontName.clear();
        m_imageJust = m_textJust = 0;
        m_imageOffset = m_textOffset = {0, 0};
        m_minSize = {0, 0};
        return true;
    }

    void IconResource::Draw(PixelBuffer& target, const Rect& r, const Rect& clip, Point pressed, int textFlags,
                            const char* text)
    {
        if (Lock(0) != RES_OK)
            return;
        IconLock guard{this};
        // With no bitmap behind the reference the picture is skipped and the text is still drawn.
        if (auto* picture = dynamic_cast<BitmapBaseResource*>(m_picture.resource))
            picture->Draw(0, target, {r.x + m_imageOffset.x, r.y + m_imageOffset.y, r.width, r.height},
                          int(m_imageJust), clip);
        if (text && *text)
        {
            // The pressed shift moves the text only. Taking dx off the width keeps the right edge
            // in place: x 10, width 100 and dx 3 give x 13, width 97, still ending at 110.
            const int dx = m_textOffset.x + pressed.x, dy = m_textOffset.y + pressed.y;
            m_font.DrawText(target, {r.x + dx, r.y + dy, r.width - dx, r.height - dy}, clip, int(m_textJust),
                            textFlags, text, -1);
        }
    }

    // A negative wrapWidth means no wrapping. The width returned is that of the unwrapped text
    // even when the height is wrapped.
    Size IconResource::Measure(int textFlags, const char* text, int wrapWidth)
    {
        Size picture{0, 0};
        if (auto* bitmap = dynamic_cast<BitmapBaseResource*>(m_picture.resource); bitmap && bitmap->Lock(0) == RES_OK)
        {
            Rect area = bitmap->GetArea();
            // An empty area falls back to the bounds of the pixels, if there are any.
            if (area.IsEmpty())
                if (PixelBuffer* pixels = bitmap->GetBitmap())
                    area = pixels->GetBounds();
            bitmap->Unlock();
            picture = {area.width + m_imageOffset.x, area.height + m_imageOffset.y};
        }
        Size words{0, 0};
        if (text && *text)
        {
            const int flags = textFlags & Font::kEscapes;
            words = m_font.Measure(flags, text, -1);
            if (wrapWidth >= 0)
                words.height = m_font.TextHeight(textFlags | Font::kWordWrap, text, -1, wrapWidth);
            // Text takes up at least one line's height.
            words.height = std::max(words.height, m_font.LineHeight());
            words.width += m_textOffset.x;
            words.height += m_textOffset.y;
        }
        Size size{std::max(picture.width, words.width), std::max(picture.height, words.height)};
        const std::uint32_t pj = m_imageJust, tj = m_textJust;
        // By default picture and text overlap, so the larger extent wins. When both words have
        // their low two bits set but differ in bits 2 and 3, the heights add up: words 7 and 11
        // with heights 32 and 16 give 48, not 32. The next test does the same for widths with the
        // bit pairs swapped.
        if ((pj & 3) == 3 && (tj & 3) == 3 && (pj & 12) != (tj & 12))
            size.height = picture.height + words.height;
        if ((pj & 12) == 12 && (tj & 12) == 12 && (pj & 3) != (tj & 3))
            size.width = picture.width + words.width;
        return {std::max(size.width, m_minSize.width), std::max(size.height, m_minSize.height)};
    }

    Size IconResource::SizeFor(int textFlags, const char* text)
    {
        if (Lock(0) != RES_OK)
            return {0, 0};
        IconLock guard{this};
        return Measure(textFlags, text, -1);
    }

    int IconResource::HeightFor(int textFlags, const char* text, int width)
    {
        if (Lock(0) != RES_OK)
            return 0;
        IconLock guard{this};
        // Clamped to 0 because Measure would take a negative width as a request not to wrap.
        return Measure(textFlags, text, std::max(width, 0)).height;
    }

    int IconResource::TextWidth(const char* text)
    {
        if (Lock(0) != RES_OK)
            return 0;
        IconLock guard{this};
        return m_font.TextWidth(text);
    }

    int IconResource::TextHeight(int textFlags, const char* text, const Rect& rectangle)
    {
        if (Lock(0) != RES_OK)
            return 0;
        IconLock guard{this};
        return m_font.TextHeight(textFlags, text, -1, rectangle.width);
    }
}
