/*
 * Reads a border description into a list of picture parts and draws them into a rectangle. The
 * descriptor reader calls back for blocks and keys: an "Image" block opens a part, its keys fill
 * it, and closing the block moves it to m_parts. Pictures are looked up later through the address
 * of the part's reference, so parts live on the heap and keep their place while the list grows.
 * Drawing locks the resource, works out the area of each part from its indents and its neighbours
 * in the group, and tiles the picture there.
 */
#include "Qov/Interface/BitmapBorderResource.h"

#include "Qov/Interface/InterfaceResources.h"
#include "Qov/KernelResources/BitmapBaseResource.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace Qov
{
    namespace
    {
        // The enumerators below are the indexes into this table, so both must keep the same order.
        const char* const kBorderKeys[] = {"Group", "Image", "Indent", "Just", "Repeat"};
        enum BorderKey
        {
            kGroup,
            kImage,
            kIndent,
            kJust,
            kRepeat,
            kBorderKeyCount
        };

        // Keeps x in [from, to) and y in [top, bottom).
        Rect KeepBorderArea(const Rect& area, std::int64_t from, std::int64_t to, std::int64_t top, std::int64_t bottom)
        {
            // The far edges are added in 64 bits, as x plus width may pass the range of an int. An
            // area of x 0 and width 100 kept from 50 on becomes x 50 and width 50; where nothing
            // is left, the result has no size.
            const std::int64_t x0 = std::max<std::int64_t>(area.x, from);
            const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(area.x) + area.width, to);
            const std::int64_t y0 = std::max<std::int64_t>(area.y, top);
            const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(area.y) + area.height, bottom);
            if (x1 <= x0 || y1 <= y0)
                return {int(x0), int(y0), 0, 0};
            return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
        }
    }

    int BitmapBorderResource::LoadText(int context, char* path)
    {
        m_parts.clear();
        m_open.reset();
        m_group = 0;
        m_groupDepth = 0;
        const bool ok = ReadDescriptor(context, path, kBorderKeys, kBorderKeyCount);
        // A part whose block was not closed by the end of the text is discarded.
        m_open.reset();
        if (!ok)
        {
            m_parts.clear();
            Log::Print(Log::GetSource("Interface"), "The border \"%s\" cannot be read\n", GetName().Text());
        }
        return ok ? RES_OK : RES_FAILED_TO_LOAD;
    }

    bool BitmapBorderResource::BeginBlock(int keyIndex, const char*)
    {
        if (keyIndex == kGroup)
        {
            // The number goes up with each group block, so two groups in a row get 1 and 2; parts
            // outside a group get 0.
            ++m_group;
            ++m_groupDepth;
        }
        else if (keyIndex == kImage)
        {
            // The open part may already have its picture queued for look-up by address: replacing it would
            // leave that look-up writing into freed memory.
            if (m_open)
            {
                Log::Print(Log::GetSource("Interface"), "The border \"%s\" opens an \"Image\" block inside another "
                           "at line %d\n", GetName().Text(), GetDescriptorLine());
                return false;
            }
            m_open = std::make_unique<Part>();
            m_open->group = m_groupDepth > 0 ? m_group : 0;
        }
        return true;
    }

    // A part joins the list only when its block closes. Moving the pointer leaves the part itself
    // at the same address, which the queued look-up depends on.
    bool BitmapBorderResource::EndBlock(int keyIndex, const char*)
    {
        if (keyIndex == kGroup && m_groupDepth > 0)
            --m_groupDepth;
        else if (keyIndex == kImage && m_open)
            m_parts.push_back(std::move(m_open));
        return true;
    }

    bool BitmapBorderResource::SetKey(int, int keyIndex, const char* given)
    {
        // Keys outside an "Image" block are accepted and ignored.
        if (!m_open)
            return true;
        char buffer[kMaxLoadPath];
        std::snprintf(buffer, sizeof buffer, "%s", given);
        char* value = TrimValue(buffer);
        Part& part = *m_open;
        switch (keyIndex)
        {
        case kImage: {
            if (!CheckDescriptorName(*this, value))
                return false;
            char name[kMaxLoadPath];
            std::snprintf(name, sizeof name, "%s", value);
            ExpandPath(name, kMaxLoadPath);
            // The address of part.image is queued, so the part has to stay alive until the look-up
            // is done or dropped.
            DeferLookup(&part.image, name);
            break;
        }
        case kIndent: {
            Quad q;
            if (!ReadRect(kBorderKeys[keyIndex], value, q))
                return false;
            part.left = q.a, part.top = q.b, part.right = q.c, part.bottom = q.d;
            break;
        }
        case kJust: {
            const std::uint32_t word = JustificationWord(value);
            // Several "Just" lines add up. The two lowest bits hold the horizontal value and the
            // next two the vertical one, and a direction that is named gets a repeat of 1. A later
            // "Repeat" line replaces that, as a later "Just" line replaces an earlier repeat.
            part.justification |= word;
            if (word & 3)
                part.repeatX = 1;
            if (word & 12)
                part.repeatY = 1;
            break;
        }
        case kRepeat: {
            Quad q;
            if (!ReadRect(kBorderKeys[keyIndex], value, q))
                return false;
            // The first two of the four numbers are not used.
            part.repeatX = q.c;
            part.repeatY = q.d;
            break;
        }
        default:
            break;
        }
        return true;
    }

    bool BitmapBorderResource::Unload()
    {
        // The queued look-ups point into the parts, so they go before the parts are freed.
        DropDeferredLookups();
        m_parts.clear();
        m_open.reset();
        return true;
    }

    // Starts with the target less the indents, then cuts the area against every other part of the
    // group. Horizontally 1 is left, 2 right and 3 middle. In a target of x 0 and width 300, a
    // middle part beside a left and a right one keeps 100 to 200, while a left part beside a right
    // one alone keeps 0 to 150. Each cut can only narrow the area, so the order of the parts does
    // not matter. Parts outside a group block all have group 0 and so share the rectangle as well.
    Rect BitmapBorderResource::PartArea(std::size_t index, const Rect& t) const
    {
        const Part& part = *m_parts[index];
        Rect area{t.x + part.left, t.y + part.top, t.width - part.left - part.right, t.height - part.top - part.bottom};
        const std::int64_t X = t.x, Y = t.y, W = t.width, H = t.height;
        const std::int64_t kLow = INT32_MIN, kHigh = INT32_MAX;
        const std::uint32_t h = part.justification & 3, v = part.justification & 12;
        for (std::size_t other = 0; other < m_parts.size(); ++other)
        {
            if (other == index || m_parts[other]->group != part.group)
                continue;
            const std::uint32_t oh = m_parts[other]->justification & 3, ov = m_parts[other]->justification & 12;
            if (h == 2 && oh == 1)
                area = KeepBorderArea(area, X + W / 2, kHigh, kLow, kHigh);
            else if (h == 3 && oh == 1)
                area = KeepBorderArea(area, X + W / 3, kHigh, kLow, kHigh);
            else if (h == 1 && oh == 2)
                area = KeepBorderArea(area, kLow, X + W / 2, kLow, kHigh);
            else if (h == 3 && oh == 2)
                area = KeepBorderArea(area, kLow, X + 2 * W / 3, kLow, kHigh);
            else if (h == 1 && oh == 3)
                area = KeepBorderArea(area, kLow, X + W / 3, kLow, kHigh);
            else if (h == 2 && oh == 3)
                area = KeepBorderArea(area, X + 2 * W / 3, X + 2 * W / 3 + W / 3, kLow, kHigh);
            // Vertically 4 is top, 8 bottom and 12 middle. Cuts against 8 or 12 also hold x within
            // the target; cuts against 4 leave x alone.
            if (v == 8 && ov == 4)
                area = KeepBorderArea(area, kLow, kHigh, Y + H / 2, kHigh);
            else if (v == 12 && ov == 4)
                area = KeepBorderArea(area, kLow, kHigh, Y + H / 3, kHigh);
            else if (v == 4 && ov == 8)
                area = KeepBorderArea(area, X, X + W, Y, Y + H / 2);
            else if (v == 12 && ov == 8)
                area = KeepBorderArea(area, X, X + W, Y, Y + 2 * H / 3);
            else if (v == 4 && ov == 12)
                area = KeepBorderArea(area, X, X + W, Y, Y + H / 3);
            else if (v == 8 && ov == 12)
                area = KeepBorderArea(area, X, X + W, Y + 2 * H / 3, Y + 2 * H / 3 + H / 3);
        }
        return area;
    }

    void BitmapBorderResource::Draw(PixelBuffer& target, const Rect& rectangle, const Rect& clip)
    {
        // Returning here without Unlock keeps the two calls paired.
        if (Lock(0) != RES_OK)
            return;
        for (std::size_t i = 0; i < m_parts.size(); ++i)
        {
            const Part& part = *m_parts[i];
            // A picture that was not found, or is not a bitmap, gives null and its part is
            // skipped. Parts are drawn in list order, later ones over earlier ones.
            auto* image = dynamic_cast<BitmapBaseResource*>(part.image.resource);
            const Rect area = PartArea(i, rectangle);
            if (image && !area.IsEmpty())
                image->DrawTiled(0, target, area, int(part.justification), clip, {part.repeatX, part.repeatY});
        }
        Unlock();
    }
}
