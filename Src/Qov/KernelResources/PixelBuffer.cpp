/*
 * Holds a rectangular pixel surface, its own or laid over a caller's memory, and draws, copies,
 * recolours and shrinks it. Create stores the layout and has SetRoutines choose a set of row and
 * span functions for the format; drawing and blitting then clip to the surface and hand whole runs
 * of pixels to those functions, which do no bounds checks of their own. Colours travel between
 * them as 32-bit values with alpha in the top byte, then red, green and blue. DownsampleChain sits
 * beside the surface and keeps the channel sums of the last reduced size, so that a series of
 * halvings need not read the full image each time.
 */
#include "Qov/KernelResources/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Qov
{
    namespace
    {
        // Going through memcpy allows a pixel at any address, aligned or not. The 32-bit helpers
        // use the machine's byte order, while the 16-bit ones below fix the low byte first.
        inline std::uint32_t Load32(const std::uint8_t* p)
        {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
        inline std::uint16_t Load16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
        inline void Store16(std::uint8_t* p, std::uint16_t v)
        {
            p[0] = std::uint8_t(v);
            p[1] = std::uint8_t(v >> 8);
        }

        // The low bits of each channel are left zero, so a full red of 31 becomes 248 and not 255;
        // alpha is set to 255. Pack565 drops the same bits again, so packing an expanded value
        // gives back the original.
        inline std::uint32_t Expand565(std::uint16_t v)
        {
            const std::uint32_t r = (v >> 11 & 0x1F) << 3;
            const std::uint32_t g = (v >> 5 & 0x3F) << 2;
            const std::uint32_t b = (v & 0x1F) << 3;
            return 0xFF000000u | r << 16 | g << 8 | b;
        }
        inline std::uint16_t Pack565(std::uint32_t c)
        {
            return std::uint16_t((c >> 19 & 0x1F) << 11 | (c >> 10 & 0x3F) << 5 | (c >> 3 & 0x1F));
        }

        // Blend without destination alpha: weights a + 1 and destinationWeight; a = 0 keeps, a = 255 stores.
        inline std::uint8_t BlendChannel(std::uint32_t s, std::uint32_t d, std::uint32_t a, std::uint32_t dw)
        {
            // Each product is cut down on its own. With a + 1 and dw adding up to at most 256, the
            // sum cannot pass 255. For s = 200, d = 100, a = 127 and dw = 128 it is 100 + 50 =
            // 150.
            return std::uint8_t(((s * (a + 1)) >> 8) + ((d * dw) >> 8));
        }

        // Spans pass a base of 254 and rows from 32-bit sources pass 255, so the two weights add
        // up to 255 or 256. For white over white at a = 127 that gives 253 or 254.
        void Blend24(std::uint8_t* p, std::uint32_t colour, std::uint32_t destinationWeightBase)
        {
            const std::uint32_t a = colour >> 24;
            if (a == 0)
                return;
            if (a == 255)
            {
                p[0] = std::uint8_t(colour);
                p[1] = std::uint8_t(colour >> 8);
                p[2] = std::uint8_t(colour >> 16);
                return;
            }
            const std::uint32_t dw = destinationWeightBase - a;
            p[0] = BlendChannel(colour & 0xFF, p[0], a, dw);
            p[1] = BlendChannel(colour >> 8 & 0xFF, p[1], a, dw);
            p[2] = BlendChannel(colour >> 16 & 0xFF, p[2], a, dw);
        }

        // Blends the 5 and 6-bit channels directly, without expanding the destination to 8 bits.
        // Alpha 255 has to leave before the weight is formed, because 254 - a would wrap around in
        // unsigned arithmetic.
        void Blend16(std::uint8_t* p, std::uint32_t colour)
        {
            const std::uint32_t a = colour >> 24;
            if (a == 0)
                return;
            if (a == 255)
            {
                Store16(p, Pack565(colour));
                return;
            }
            const std::uint16_t d = Load16(p);
            const std::uint32_t dw = 254 - a;
            const std::uint32_t r = (((colour >> 19 & 0x1F) * (a + 1)) >> 8) + (((d >> 11 & 0x1F) * dw) >> 8);
            const std::uint32_t g = (((colour >> 10 & 0x3F) * (a + 1)) >> 8) + (((d >> 5 & 0x3F) * dw) >> 8);
            const std::uint32_t b = (((colour >> 3 & 0x1F) * (a + 1)) >> 8) + (((d & 0x1F) * dw) >> 8);
            Store16(p, std::uint16_t((r & 0x1F) << 11 | (g & 0x3F) << 5 | (b & 0x1F)));
        }

        // Routines doing nothing (formats 0 and 5).
        void NoRead(std::uint32_t*, const std::uint8_t*, int) {}
        void NoSpan(std::uint8_t*, std::uint32_t, int, int) {}
        void NoRow(std::uint8_t*, const std::uint8_t*, int) {}

        // 32-bit (formats 2 and 3).
        void Read32(std::uint32_t* out, const std::uint8_t* p, int n) { std::memcpy(out, p, std::size_t(n) * 4); }
        // A stride of 0 means pixels side by side. Any other value is the byte distance from one
        // pixel to the next, which lets DrawLine use the same routine for columns (the pitch),
        // diagonals (the pitch plus or minus one pixel) and runs to the left (a negative pixel
        // size).
        void Write32(std::uint8_t* p, std::uint32_t c, int n, int stride)
        {
            const int step = stride ? stride : 4;
            for (int i = 0; i < n; ++i, p += step)
                Store32(p, c);
        }
        void BlendSpan32(std::uint8_t* p, std::uint32_t c, int n, int stride)
        {
            const int step = stride ? stride : 4;
            for (int i = 0; i < n; ++i, p += step)
                Store32(p, BlendPixel32(Load32(p), c));
        }
        // memmove, not memcpy, so that a row can be copied onto an overlapping part of itself.
        void Copy32(std::uint8_t* d, const std::uint8_t* s, int n) { std::memmove(d, s, std::size_t(n) * 4); }
        void From565To32(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i)
                Store32(d + 4 * i, Expand565(Load16(s + 2 * i)));
        }
        void From24To32(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i, d += 4, s += 3)
                Store32(d, 0xFF000000u | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0]);
        }
        void BlendRow32To32(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i)
                Store32(d + 4 * i, BlendPixel32(Load32(d + 4 * i), Load32(s + 4 * i)));
        }

        // 24-bit (format 1).
        void Read24(std::uint32_t* out, const std::uint8_t* p, int n)
        {
            for (int i = 0; i < n; ++i, p += 3)
                out[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
        void BlendSpan24(std::uint8_t* p, std::uint32_t c, int n, int stride)
        {
            const int step = stride ? stride : 3;
            for (int i = 0; i < n; ++i, p += step)
                Blend24(p, c, 254);
        }
        void Copy24(std::uint8_t* d, const std::uint8_t* s, int n) { std::memmove(d, s, std::size_t(n) * 3); }
        void From565To24(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i, d += 3)
            {
                const std::uint32_t c = Expand565(Load16(s + 2 * i));
                d[0] = std::uint8_t(c);
                d[1] = std::uint8_t(c >> 8);
                d[2] = std::uint8_t(c >> 16);
            }
        }
        // The source's alpha decides how much of each pixel lands here; the 24-bit destination has
        // none to update.
        void BlendRow32To24(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i, d += 3)
                Blend24(d, Load32(s + 4 * i), 255);
        }

        // 16-bit R5G6B5 (format 4).
        void Read16(std::uint32_t* out, const std::uint8_t* p, int n)
        {
            for (int i = 0; i < n; ++i)
                out[i] = Expand565(Load16(p + 2 * i));
        }
        void BlendSpan16(std::uint8_t* p, std::uint32_t c, int n, int stride)
        {
            const int step = stride ? stride : 2;
            for (int i = 0; i < n; ++i, p += step)
                Blend16(p, c);
        }
        void Copy16(std::uint8_t* d, const std::uint8_t* s, int n) { std::memmove(d, s, std::size_t(n) * 2); }
        void From24To16(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i, s += 3)
                Store16(d + 2 * i, std::uint16_t((s[2] >> 3) << 11 | (s[1] >> 2) << 5 | (s[0] >> 3)));
        }
        void BlendRow32To16(std::uint8_t* d, const std::uint8_t* s, int n)
        {
            for (int i = 0; i < n; ++i)
                Blend16(d + 2 * i, Load32(s + 4 * i));
        }

        // Rounds up for values between powers of two. CanDownsample lets its callers pass just
        // powers of two, where the result is exact: 1 gives 0 and 8 gives 3.
        int Log2(int v)
        {
            int n = 0;
            while ((1 << n) < v)
                ++n;
            return n;
        }
        // v & (v - 1) clears the lowest set bit, so nothing is left when there was one: 8 & 7 is
        // 0, but 12 & 11 is 8. Zero and negative values are refused first.
        bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

        // The premultiplication table mul[a][c] = (a * c + 127) / 255.
        struct MultiplyTable
        {
            std::uint8_t value[256][256];
            MultiplyTable()
            {
                // Adding 127 before the division rounds to the nearest value: a = 3 and c = 50
                // give 277 / 255 = 1, where plain division of 150 would give 0.
                for (int a = 0; a < 256; ++a)
                    for (int c = 0; c < 256; ++c)
                        value[a][c] = std::uint8_t((a * c + 127) / 255);
            }
        };
        const MultiplyTable& Multiply()
        {
            // Built on the first call and shared from then on; the language makes this
            // initialisation happen once even with several threads.
            static const MultiplyTable table;
            return table;
        }
    }

    // Lays source over destination with colours that are not premultiplied. A fully transparent
    // source leaves the destination as it is, and an opaque source or a fully transparent
    // destination yields the source unchanged, alpha included. The remaining cases mix the colours
    // with weight w out of 256.
    std::uint32_t BlendPixel32(std::uint32_t destination, std::uint32_t source)
    {
        const std::uint32_t a = source >> 24;
        if (a == 0)
            return destination;
        if (a == 255)
            return source;
        std::uint32_t d = destination >> 24;
        if (d == 0)
            return source;
        std::uint32_t w;
        // An opaque destination stays opaque, so d is kept and the source's alpha alone sets the
        // weight.
        if (d == 255)
            w = a + 1;
        else
        {
            // This is 255 less the product of both transparencies, done modulo 65536: for a = d =
            // 128 the product is 127 * 127 = 16129, 65536 - 16129 = 49407, and its high byte is
            // 192. If either alpha were 255 the product would be 0 and so would the result, which
            // is why those cases are handled before.
            const std::uint32_t newAlpha = ((0u - (255 - a) * (255 - d)) >> 8) & 0xFF;
            // The weight is the mean of a + 1 and the destination's transparency, so a faint
            // destination gives way more to the source. For a = d = 128 it is (129 + 127) / 2 =
            // 128, an even mix.
            w = ((a + 1) + (255 - d)) >> 1;
            d = newAlpha;
        }
        std::uint32_t result = d << 24;
        for (int shift = 0; shift < 24; shift += 8)
        {
            const std::uint32_t s = source >> shift & 0xFF;
            const std::uint32_t t = destination >> shift & 0xFF;
            result |= ((((s * w) >> 8) + ((t * (256 - w)) >> 8)) & 0xFF) << shift;
        }
        return result;
    }

    // Rectangles are half open: those that only touch along an edge have an empty intersection. An
    // empty result keeps the computed corner with zero width and height. For {0, 0, 10, 10} and
    // {6, 0, 10, 10} the result is {6, 0, 4, 10}.
    Rect Rect::Intersect(const Rect& a, const Rect& b)
    {
        const std::int64_t left = std::max(a.x, b.x);
        const std::int64_t top = std::max(a.y, b.y);
        // The far edges are added in 64 bits, since x + width may exceed the 32-bit range for a
        // very large clip rectangle.
        const std::int64_t right = std::min(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
        const std::int64_t bottom = std::min(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
        if (right <= left || bottom <= top || a.width < 1 || a.height < 1 || b.width < 1 || b.height < 1)
            return {std::int32_t(left), std::int32_t(top), 0, 0};
        return {std::int32_t(left), std::int32_t(top), std::int32_t(right - left), std::int32_t(bottom - top)};
    }

    // The routine pointers must point at something before any other method runs; kIndexed gives
    // the ones that do nothing.
    PixelBuffer::PixelBuffer() { SetRoutines(kIndexed); }

    PixelBuffer::~PixelBuffer() { Free(); }

    // Everything starts out as a routine that does nothing, and the cases then replace what the
    // format supports. So the pointers can be called for any format without a null check.
    void PixelBuffer::SetRoutines(int format)
    {
        ReadRow = NoRead;
        WriteSpan = BlendSpan = NoSpan;
        CopyRow = FromRow565 = FromRow24 = FromRow32 = BlendRow32 = NoRow;
        switch (format)
        {
        case kRGB24:
            m_bytesPerPixel = 3;
            ReadRow = Read24;
            // Writing and blending are the same routine here, and for kRGB565 below: with no alpha
            // to store, a translucent colour is mixed into the pixel even through WriteSpan, and
            // alpha 0 changes nothing.
            WriteSpan = BlendSpan = BlendSpan24;
            CopyRow = FromRow24 = Copy24;
            FromRow565 = From565To24;
            // Likewise a 32-bit source is blended by its alpha whether or not the caller asked for
            // blending; a 32-bit destination alone tells the two apart.
            FromRow32 = BlendRow32 = BlendRow32To24;
            break;
        case kARGB:
        case kXRGB:
            m_bytesPerPixel = 4;
            ReadRow = Read32;
            WriteSpan = Write32;
            BlendSpan = BlendSpan32;
            CopyRow = FromRow32 = Copy32;
            FromRow565 = From565To32;
            FromRow24 = From24To32;
            BlendRow32 = BlendRow32To32;
            break;
        case kRGB565:
            m_bytesPerPixel = 2;
            ReadRow = Read16;
            WriteSpan = BlendSpan = BlendSpan16;
            CopyRow = FromRow565 = Copy16;
            FromRow24 = From24To16;
            FromRow32 = BlendRow32 = BlendRow32To16;
            break;
        case kIndexed:
            m_bytesPerPixel = 1;
            break;
        default:
            m_bytesPerPixel = 0;
            break;
        }
    }

    // Brings the object back to an empty state, so it can be called repeatedly and Create can
    // start from it.
    void PixelBuffer::Free()
    {
        // Memory handed in by a caller is just forgotten; only an array allocated here is deleted.
        if (m_owned)
            delete[] m_data;
        delete[] m_palette;
        m_data = nullptr;
        m_palette = nullptr;
        m_owned = false;
        m_width = m_height = 0;
        m_pitch = 0;
        m_dataSize = 0;
        m_format = kIndexed;
        // The value -1 matches no case, so the pixel size becomes 0 and every routine does
        // nothing, even though the format now reads kIndexed.
        SetRoutines(-1);
    }

    // Replaces whatever the object held. Free runs first, so memory must not be the array this
    // object owns. A true result does not promise pixels: several paths below succeed with m_data
    // null, and callers that need pixels have to test it.
    bool PixelBuffer::Create(Size size, int pitch, int format, void* memory, std::int64_t dataSize)
    {
        Free();
        m_width = size.width;
        m_height = size.height;
        m_pitch = pitch;
        m_format = format;
        m_dataSize = dataSize;
        SetRoutines(format);
        if (format > kNoMemory)
            m_bytesPerPixel = 0;
        // With no pitch given, rows are rounded up to a multiple of 4 bytes: 3 pixels of 3 bytes
        // are 9 bytes and take 12. The sum is done in 64 bits so that a great width does not
        // overflow on the way.
        if (m_pitch == 0)
            m_pitch = std::int32_t(((std::int64_t(m_bytesPerPixel) * m_width + 3) & ~std::int64_t(3)));
        if (format == kNoMemory)
        {
            // A view of data in some other layout (compressed blocks): the memory is named, never owned.
            if (memory != kNoPixelMemory)
                m_data = static_cast<std::uint8_t*>(memory);
            return true;
        }
        // The pitch may be negative, so its absolute value gives the bytes per row.
        if (m_dataSize == 0)
            m_dataSize = std::int64_t(std::abs(m_pitch)) * m_height;
        // These layouts are recorded without pixels and still count as success.
        if (m_width < 1 || m_height < 1 || std::abs(m_pitch) < m_width || memory == kNoPixelMemory)
            return true;
        if (memory)
        {
            m_data = static_cast<std::uint8_t*>(memory);
            return true;
        }
        // Reached only when this object has to allocate. A size of 0 was replaced above, so this
        // stops a negative one before it turns into a huge unsigned count.
        if (m_dataSize <= 0)
            return false;
        m_data = new (std::nothrow) std::uint8_t[std::size_t(m_dataSize)];
        if (!m_data)
        {
            m_dataSize = 0;
            return false;
        }
        m_owned = true;
        return true;
    }

    // Allocates a block of bytes whose layout this class does not know. Create is used just to
    // record the size; because the format stays kNoMemory, CopyRows, DrawRect and DrawLine refuse
    // to draw on it. When the byte count is out of range or the allocation fails, the size stays
    // recorded but there is no data.
    bool PixelBuffer::CreateRaw(Size size, std::int64_t bytes)
    {
        Create(size, 0, kNoMemory, kNoPixelMemory, 0);
        if (bytes <= 0 || bytes > kMaxBytes)
            return false;
        m_data = new (std::nothrow) std::uint8_t[std::size_t(bytes)];
        if (!m_data)
            return false;
        m_owned = true;
        m_dataSize = bytes;
        return true;
    }

    // The caller owns the returned object but keeps ownership of memory, which must outlive it.
    // With a null pointer Create allocates pixels instead, and its result is not passed on.
    PixelBuffer* PixelBuffer::PixelBufferOver(Size size, int format, void* memory)
    {
        auto* buffer = new PixelBuffer;
        buffer->Create(size, 0, format, memory, 0);
        return buffer;
    }

    // Returns a new surface that the caller has to delete, or null when the rectangle is empty or
    // reaches outside the source, or when no pixels could be had.
    PixelBuffer* PixelBuffer::PixelBufferFromRect(const PixelBuffer& source, const Rect& rectangle)
    {
        // Only a rectangle inside the source can be copied.
        if (rectangle.IsEmpty() || !(Rect::Intersect(rectangle, source.GetBounds()) == rectangle) || !source.m_data)
            return nullptr;
        auto* buffer = new PixelBuffer;
        // The copy keeps the source's row length, however narrow the rectangle: 10 pixels cut from
        // a 32-bit image with a pitch of 400 still take 400 bytes per row. A negative pitch
        // becomes positive.
        const int pitch = std::abs(source.m_pitch);
        // Create also succeeds without pixels, for instance for a kNoMemory source, so the data
        // pointer is tested as well.
        if (!buffer->Create({rectangle.width, rectangle.height}, pitch, source.m_format, nullptr, 0) ||
            !buffer->m_data)
        {
            delete buffer;
            return nullptr;
        }
        const int bytes = source.m_bytesPerPixel * rectangle.width;
        for (int y = 0; y < rectangle.height; ++y)
            std::memcpy(buffer->GetRow(y), source.GetRow(rectangle.y + y) + source.m_bytesPerPixel * rectangle.x,
                        std::size_t(bytes));
        return buffer;
    }

    // The routines belong to this surface as the destination, and the source's format picks among
    // them. Blending matters just for 32-bit sources. Null tells CopyRows that there is no
    // conversion, and it then copies nothing.
    PixelBuffer::RowFn PixelBuffer::GetRowRoutine(int sourceFormat, bool blend) const
    {
        switch (sourceFormat)
        {
        case kRGB24:
            return FromRow24;
        case kARGB:
        case kXRGB:
            return blend ? BlendRow32 : FromRow32;
        case kRGB565:
            return FromRow565;
        default:
            return nullptr;
        }
    }

    // A point outside gives 0xFFFFFFFF, which cannot be told from an opaque white pixel. Without
    // data, or for a format whose read routine does nothing, the result is the initial 0.
    std::uint32_t PixelBuffer::GetPixel(Point point) const
    {
        if (point.x < 0 || point.y < 0 || point.x >= m_width || point.y >= m_height)
            return 0xFFFFFFFFu;
        std::uint32_t colour = 0;
        if (m_data)
            ReadRow(&colour, GetRow(point.y) + std::int64_t(point.x) * m_bytesPerPixel, 1);
        return colour;
    }

    // Points outside the clip or the surface are ignored. The write goes through WriteSpan, so a
    // 32-bit pixel takes the colour with its alpha as it is, while 24 and 16-bit pixels are
    // blended by that alpha.
    void PixelBuffer::SetPixel(Point point, std::uint32_t colour, const Rect& clip)
    {
        const Rect area = Rect::Intersect(clip, GetBounds());
        if (!m_data || point.x < area.x || point.y < area.y || point.x >= area.x + area.width ||
            point.y >= area.y + area.height)
            return;
        WriteSpan(GetRow(point.y) + std::int64_t(point.x) * m_bytesPerPixel, colour, 1, 0);
    }

    void PixelBuffer::CopyRows(const PixelBuffer& source, Point destination, const Rect& sourceRect,
                               const Rect& clip, bool blend, bool)
    {
        if (m_format == kNoMemory || !m_data || !source.m_data)
            return;
        RowFn routine = GetRowRoutine(source.m_format, blend);
        if (!routine)
            return;
        // Destination area (clipped, and never outside this surface) and the source area, in destination
        // coordinates; their common part is copied.
        const Rect target = Rect::Intersect(
            Rect::Intersect({destination.x, destination.y, sourceRect.width, sourceRect.height}, clip), GetBounds());
        const Rect from = Rect::Intersect(sourceRect, source.GetBounds());
        if (target.IsEmpty() || from.IsEmpty())
            return;
        // The offset turns source coordinates into destination ones. With sourceRect {-2, 0, 8, 8}
        // and destination x = 10 it is 12: the part that exists in the source starts at 0 and so
        // lands at 12, and the first two destination columns stay untouched instead of the image
        // sliding left.
        const std::int64_t offsetX = std::int64_t(destination.x) - sourceRect.x;
        const std::int64_t offsetY = std::int64_t(destination.y) - sourceRect.y;
        const Rect moved{std::int32_t(from.x + offsetX), std::int32_t(from.y + offsetY), from.width, from.height};
        const Rect common = Rect::Intersect(target, moved);
        if (common.IsEmpty())
            return;
        // Subtracting the offset leads back to the source pixel. Both ends of each row lie inside
        // their surfaces by now, which the row routines rely on.
        for (int y = 0; y < common.height; ++y)
        {
            const int dy = common.y + y;
            const std::int64_t sy = dy - offsetY;
            const std::int64_t sx = common.x - offsetX;
            routine(GetRow(dy) + std::int64_t(common.x) * m_bytesPerPixel,
                    source.GetRow(int(sy)) + sx * source.m_bytesPerPixel, common.width);
        }
    }

    void PixelBuffer::Blit(const PixelBuffer& source, Point destination, const Rect& sourceRect, const Rect& clip)
    {
        CopyRows(source, destination, sourceRect, clip, true, false);
    }

    // Differs from Blit only for a 32-bit source on a 32-bit destination, where pixels are copied
    // with their alpha instead of being blended.
    void PixelBuffer::BlitOpaque(const PixelBuffer& source, Point destination, const Rect& sourceRect,
                                 const Rect& clip)
    {
        CopyRows(source, destination, sourceRect, clip, false, true);
    }

    // Fills the clipped area with one span per row, or draws the outline as separate lines that
    // are each clipped by DrawLine. Without kBlend the colour goes through WriteSpan.
    void PixelBuffer::DrawRect(const Rect& rectangle, std::uint32_t colour, int flags, const Rect& clip)
    {
        if (m_format == kNoMemory || !m_data)
            return;
        SpanFn span = (flags & kBlend) ? BlendSpan : WriteSpan;
        if (flags & kFilled)
        {
            const Rect area = Rect::Intersect(Rect::Intersect(rectangle, clip), GetBounds());
            if (area.IsEmpty())
                return;
            for (int y = 0; y < area.height; ++y)
                span(GetRow(area.y + y) + std::int64_t(area.x) * m_bytesPerPixel, colour, area.width, 0);
            return;
        }
        if (rectangle.width < 1)
            return;
        // Just the blend flag is passed on, so the edges are drawn as plain spans even if the
        // caller set kAntiAliased.
        const int lineFlags = flags & kBlend;
        const int x = rectangle.x, y = rectangle.y, w = rectangle.width, h = rectangle.height;
        DrawLine({x, y}, {x + w - 1, y}, colour, lineFlags, clip);
        if (h > 1)
            DrawLine({x, y + h - 1}, {x + w - 1, y + h - 1}, colour, lineFlags, clip);
        // The sides start one row below the top and end one row above the bottom, so a translucent
        // colour is not blended twice at the corners. At a height of 3 each side is a single
        // pixel.
        if (h >= 3)
        {
            DrawLine({x + w - 1, y + 1}, {x + w - 1, y + h - 2}, colour, lineFlags, clip);
            DrawLine({x, y + 1}, {x, y + h - 2}, colour, lineFlags, clip);
        }
    }

    namespace
    {
        // Moves an end outside an edge along the segment onto it; false when both ends are outside.
        bool ClipEdge(Point& a, Point& b, int edge, bool vertical, bool below)
        {
            auto coord = [&](const Point& p) { return vertical ? p.y : p.x; };
            auto outside = [&](const Point& p) { return below ? coord(p) < edge : coord(p) > edge; };
            const bool oa = outside(a), ob = outside(b);
            if (oa && ob)
                return false;
            if (!oa && !ob)
                return true;
            Point& o = oa ? a : b;
            const Point& in = oa ? b : a;
            // t is how far along the segment the edge lies, seen from the outside end. The divisor
            // cannot be 0, as one end is outside and the other is not. With y going from -4 to 4,
            // x from 0 to 10 and the edge at 0, t is 0.5 and the end moves to (5, 0).
            const float t = float(edge - coord(o)) / float(coord(in) - coord(o));
            if (vertical)
            {
                o.x = int(float(o.x) + float(in.x - o.x) * t);
                o.y = edge;
            }
            else
            {
                o.y = int(float(o.y) + float(in.y - o.y) * t);
                o.x = edge;
            }
            return true;
        }
    }

    // Draws both end pixels as well as those between. The segment is first cut to the clip area,
    // then goes to the smoothed loop, to a single span for a vertical, horizontal or diagonal
    // line, or to the run slices at the end.
    void PixelBuffer::DrawLine(Point from, Point to, std::uint32_t colour, int flags, const Rect& clip)
    {
        if (m_format == kNoMemory || !m_data)
            return;
        const Rect area = Rect::Intersect(clip, GetBounds());
        if (area.IsEmpty())
            return;
        Point a = from, b = to;
        // The four edges are cut in turn, each working on the ends left by the one before, and the
        // first edge with both ends outside drops the line.
        if (!ClipEdge(a, b, area.y, true, true) || !ClipEdge(a, b, area.y + area.height - 1, true, false) ||
            !ClipEdge(a, b, area.x, false, true) || !ClipEdge(a, b, area.x + area.width - 1, false, false))
            return;
        // Truncation may leave an end a pixel off the area; such a line is drawn only inside it.
        auto inside = [&](const Point& p) {
            return p.x >= area.x && p.y >= area.y && p.x < area.x + area.width && p.y < area.y + area.height;
        };
        if (!inside(a) || !inside(b))
            return;
        // From here on the line runs downwards, dy is not negative, and xdir alone carries the
        // direction to left or right.
        if (a.y > b.y)
            std::swap(a, b);
        const int dx = b.x - a.x;
        const int dy = b.y - a.y;
        const int adx = std::abs(dx);
        const int xdir = dx < 0 ? -1 : 1;
        const Rect whole = GetBounds();

        if (flags & kAntiAliased)
        {
            SetPixel(a, colour, whole);
            // These lines pass exactly through pixel centres, so no pixel needs sharing. For a
            // single point n is 0, and the pixel already set is all there is.
            if (dx == 0 || dy == 0 || adx == dy)
            {
                const int n = std::max(adx, dy);
                for (int i = 1; i <= n; ++i)
                    SetPixel({a.x + (dx == 0 ? 0 : xdir * i), a.y + (dy == 0 ? 0 : i)}, colour, whole);
                return;
            }
            const std::uint32_t alpha = colour >> 24;
            const std::uint32_t rgb = colour & 0xFFFFFF;
            // Scales the colour's alpha by a weight out of 256 and leaves the rest. As SetPixel
            // writes through WriteSpan, a 32-bit surface stores this reduced alpha, while the
            // other formats blend with it.
            auto scaled = [&](std::uint32_t weight) { return ((alpha * weight) >> 8) << 24 | rgb; };
            std::uint32_t accumulator = 0;
            int x = a.x, y = a.y;
            if (dy > adx)
            {
                // The slope as a 16-bit fraction. For adx = 3 and dy = 4 it is 49152, or 0.75: the
                // first row has fraction 0.75, and the second passes 65535, moves x by one and
                // keeps 0.5. As adx is less than dy, one row carries at most once.
                const std::uint32_t step = std::uint32_t((std::uint64_t(adx) << 16) / std::uint64_t(dy));
                for (int i = 1; i < dy; ++i)
                {
                    accumulator += step;
                    if (accumulator > 0xFFFF)
                    {
                        x += xdir;
                        accumulator &= 0xFFFF;
                    }
                    ++y;
                    const std::uint32_t f = accumulator >> 8;
                    // The two neighbours share the colour: the farther one gets f, the nearer one
                    // roughly the rest, so f = 64 gives 190 and 64. Before the last row x has
                    // moved at most adx - 1 steps, so x + xdir does not pass the line's end, and
                    // clipping to the surface is enough.
                    SetPixel({x, y}, scaled(f ^ 254), whole);
                    SetPixel({x + xdir, y}, scaled(f), whole);
                }
            }
            else
            {
                // The same method with the axes exchanged: x moves on each step, and y carries.
                const std::uint32_t step = std::uint32_t((std::uint64_t(dy) << 16) / std::uint64_t(adx));
                for (int i = 1; i < adx; ++i)
                {
                    accumulator += step;
                    if (accumulator > 0xFFFF)
                    {
                        ++y;
                        accumulator &= 0xFFFF;
                    }
                    x += xdir;
                    const std::uint32_t f = accumulator >> 8;
                    SetPixel({x, y}, scaled(f ^ 254), whole);
                    SetPixel({x, y + 1}, scaled(f), whole);
                }
            }
            // The loops stop one step short, so the end pixel gets the full colour and is not
            // shared.
            SetPixel(b, colour, whole);
            return;
        }

        SpanFn span = (flags & kBlend) ? BlendSpan : WriteSpan;
        const int bpp = m_bytesPerPixel;
        if (dx == 0)
        {
            // A stride of one pitch steps down the column; dy + 1 counts both ends. A line of a
            // single point also ends here.
            span(GetRow(a.y) + std::int64_t(a.x) * bpp, colour, dy + 1, m_pitch);
            return;
        }
        if (dy == 0)
        {
            // The ends were ordered by y alone, so the left one has to be found.
            const int left = std::min(a.x, b.x);
            span(GetRow(a.y) + std::int64_t(left) * bpp, colour, adx + 1, 0);
            return;
        }
        if (adx == dy)
        {
            span(GetRow(a.y) + std::int64_t(a.x) * bpp, colour, dy + 1, m_pitch + xdir * bpp);
            return;
        }
        // Run slices: one span per run along the major axis.
        const bool xMajor = adx > dy;
        const int major = xMajor ? adx : dy;
        const int minor = xMajor ? dy : adx;
        // Neither dx nor dy is 0 here and they differ, so minor is at least 1 and each full run
        // has at least one pixel. For adx = 10 and dy = 3, whole_ is 3 with remainder 1, giving
        // adjustUp = 2 and adjustDown = 6. The error starts at -5 and becomes -2 after the
        // odd-length correction.
        const int whole_ = major / minor;
        const int adjustUp = 2 * (major % minor);
        const int adjustDown = 2 * minor;
        int error = (major % minor) - 2 * minor;
        // The first and last runs are about half a run, which centres the steps on the line. When
        // the division is exact and the run length even, the two halves would be one pixel too
        // many, so the first is shortened: for 4 by 1 they are 2 and 3, making the 5 pixels
        // needed.
        int first = whole_ / 2 + 1;
        const int last = whole_ / 2 + 1;
        if (adjustUp == 0 && (whole_ & 1) == 0)
            --first;
        // An odd run length cannot be halved evenly; the half pixel left over goes into the error
        // term.
        if (whole_ & 1)
            error += minor;
        int x = a.x, y = a.y;
        // Draws one run and moves on to the next row or column, so the runs must come in order
        // from a to b. A run to the left uses a negative stride.
        auto run = [&](int n) {
            if (xMajor)
            {
                span(GetRow(y) + std::int64_t(x) * bpp, colour, n, xdir * bpp);
                x += xdir * n;
                ++y;
            }
            else
            {
                span(GetRow(y) + std::int64_t(x) * bpp, colour, n, m_pitch);
                y += n;
                x += xdir;
            }
        };
        run(first);
        // In the 10 by 3 example the error goes to 0, giving a run of 3, then to 2, giving a run
        // of 4. With 2 pixels at each end that makes 11, which is adx + 1.
        for (int i = 0; i < minor - 1; ++i)
        {
            error += adjustUp;
            if (error > 0)
            {
                run(whole_ + 1);
                error -= adjustDown;
            }
            else
                run(whole_);
        }
        run(last);
    }

    // Clears the padding at the row ends along with the pixels. With a positive pitch the rows
    // form one block from m_data on; otherwise each is cleared from its own start.
    void PixelBuffer::ZeroPixels()
    {
        if (!m_data)
            return;
        if (m_pitch > 0)
            std::memset(m_data, 0, std::size_t(std::int64_t(m_pitch) * m_height));
        else
            for (int y = 0; y < m_height; ++y)
                std::memset(GetRow(y), 0, std::size_t(-m_pitch));
    }

    // Uses WriteSpan, so a translucent colour replaces 32-bit pixels but is mixed into 24 and
    // 16-bit ones.
    void PixelBuffer::Fill(std::uint32_t colour)
    {
        if (!m_data)
            return;
        for (int y = 0; y < m_height; ++y)
            WriteSpan(GetRow(y), colour, m_width, 0);
    }

    // Treats the image as a mask and gives it one colour. The new colour is multiplied by its own
    // alpha, and each pixel's alpha comes from the image.
    void PixelBuffer::Colourise(std::uint32_t colour)
    {
        if ((m_format != kARGB && m_format != kXRGB) || !m_data)
            return;
        const std::uint32_t a = colour >> 24;
        std::uint32_t c = colour & 0xFFFFFF;
        // For alpha 255 the table would return each channel unchanged, so it is skipped.
        if (a != 255)
        {
            const auto& mul = Multiply().value[a];
            c = std::uint32_t(mul[colour >> 16 & 0xFF]) << 16 | std::uint32_t(mul[colour >> 8 & 0xFF]) << 8 |
                mul[colour & 0xFF];
        }
        for (int y = 0; y < m_height; ++y)
        {
            std::uint8_t* row = GetRow(y);
            for (int x = 0; x < m_width; ++x)
            {
                const std::uint32_t p = Load32(row + 4 * x);
                // The shift keeps just the lowest byte, blue, as the new alpha. With colour
                // 0x80FF0000, c is 0x800000 and a pixel 0x00404040 becomes 0x40800000. Pixels that
                // are wholly zero stay zero instead of taking on the colour.
                if (p != 0)
                    Store32(row + 4 * x, p << 24 | c);
            }
        }
    }

    namespace
    {
        // Powers of two make every box the same whole number of pixels and let a shift replace the
        // division. A size equal to the image's is allowed, a larger one is not.
        bool CanDownsample(const PixelBuffer& image, int width, int height)
        {
            const int format = image.GetFormat();
            if ((format != PixelBuffer::kRGB24 && format != PixelBuffer::kARGB && format != PixelBuffer::kXRGB) ||
                !image.GetData())
                return false;
            return IsPowerOfTwo(image.GetWidth()) && IsPowerOfTwo(image.GetHeight()) && IsPowerOfTwo(width) &&
                   IsPowerOfTwo(height) && width <= image.GetWidth() && height <= image.GetHeight() &&
                   image.GetPitch() % 4 == 0;
        }
    }

    // Averages each box of source pixels, every channel by itself, into a new surface that the
    // caller must delete. Null means that the sizes or format do not qualify or that there was no
    // memory.
    PixelBuffer* PixelBuffer::Downsample(int width, int height) const
    {
        if (!CanDownsample(*this, width, height))
            return nullptr;
        auto* result = new PixelBuffer;
        if (!result->Create({width, height}, 0, m_format, nullptr, 0) || !result->m_data)
        {
            delete result;
            return nullptr;
        }
        const int boxW = m_width / width, boxH = m_height / height;
        // Going from 256 x 64 to 128 x 16 makes boxes of 2 x 4 = 8 pixels and a shift of 3. The
        // shift rounds down: values 10, 11, 11, 11 sum to 43, and 43 >> 2 is 10.
        const int shift = Log2(boxW * boxH);
        const int bpp = m_bytesPerPixel;
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                std::uint64_t sums[4] = {0, 0, 0, 0};
                for (int j = 0; j < boxH; ++j)
                {
                    const std::uint8_t* p = GetRow(y * boxH + j) + std::int64_t(x) * boxW * bpp;
                    for (int i = 0; i < boxW; ++i, p += bpp)
                        for (int c = 0; c < bpp; ++c)
                            sums[c] += p[c];
                }
                std::uint8_t* out = result->GetRow(y) + std::int64_t(x) * bpp;
                for (int c = 0; c < bpp; ++c)
                    out[c] = std::uint8_t(sums[c] >> shift);
            }
        }
        return result;
    }

    void DownsampleChain::Clear()
    {
        m_source = nullptr;
        m_width = m_height = 0;
        // Empty sums are what make Follows answer false, so the next call to Next reads the image
        // again.
        m_sums.clear();
        m_sums.shrink_to_fit();
    }

    // The image is recognised by its data pointer, size and format, not by its contents. After
    // pixels are changed in place, Clear has to be called before Next, or the old sums are used.
    bool DownsampleChain::Follows(const PixelBuffer& image) const
    {
        return !m_sums.empty() && image.GetData() == m_source && image.GetWidth() == m_sourceWidth &&
               image.GetHeight() == m_sourceHeight && image.GetFormat() == m_format;
    }

    namespace
    {
        // Adds each box of boxW x boxH pixels of the rows to its output's BPP sums.
        template <int BPP>
        void SumBoxes(const PixelBuffer& image, int width, int height, std::uint32_t* sums)
        {
            // The sums are added to, so they must be zero on entry. Since width * boxW is the
            // image's width, p passes over one whole row without being reset for each box.
            const int boxW = image.GetWidth() / width, boxH = image.GetHeight() / height;
            for (int y = 0; y < height; ++y, sums += std::size_t(width) * BPP)
            {
                for (int j = 0; j < boxH; ++j)
                {
                    const std::uint8_t* p = image.GetRow(y * boxH + j);
                    for (int x = 0; x < width; ++x)
                    {
                        std::uint32_t box[BPP] = {};
                        for (int i = 0; i < boxW; ++i, p += BPP)
                            for (int c = 0; c < BPP; ++c)
                                box[c] += p[c];
                        for (int c = 0; c < BPP; ++c)
                            sums[x * BPP + c] += box[c];
                    }
                }
            }
        }

        // The next level's width x height sums, each of fx x fy sums of the level before, made in place: sum
        // (x, y) reads from (fx * x, fy * y) on, never before its own place, so no sum is overwritten unread.
        template <int BPP>
        void HalveSums(std::uint32_t* sums, int fromWidth, int width, int height, int fx, int fy)
        {
            std::uint32_t* out = sums;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, out += BPP)
                {
                    // The box is summed in a local array because the output may be one of its own
                    // inputs, as at (0, 0). From width 8 to 4 with fx = fy = 2, output 1 is made
                    // of sums 2, 3, 10 and 11.
                    std::uint32_t box[BPP] = {};
                    for (int j = 0; j < fy; ++j)
                    {
                        const std::uint32_t* in = sums + (std::size_t(y * fy + j) * std::size_t(fromWidth) +
                                                          std::size_t(x * fx)) * BPP;
                        for (int i = 0; i < fx; ++i, in += BPP)
                            for (int c = 0; c < BPP; ++c)
                                box[c] += in[c];
                    }
                    for (int c = 0; c < BPP; ++c)
                        out[c] = box[c];
                }
        }
    }

    // Starts the chain from the image itself and records what Follows will compare later.
    void DownsampleChain::SumFrom(const PixelBuffer& image, int width, int height)
    {
        m_source = image.GetData();
        m_sourceWidth = image.GetWidth();
        m_sourceHeight = image.GetHeight();
        m_format = image.GetFormat();
        m_bytesPerPixel = image.GetBytesPerPixel();
        m_width = width;
        m_height = height;
        // assign also zeroes values kept from an earlier image, which SumBoxes needs.
        m_sums.assign(std::size_t(width) * std::size_t(height) * std::size_t(m_bytesPerPixel), 0);
        if (m_bytesPerPixel == 4)
            SumBoxes<4>(image, width, height, m_sums.data());
        else
            SumBoxes<3>(image, width, height, m_sums.data());
    }

    // Next calls this with each side either the same or half as long, so fx and fy are 1 or 2.
    void DownsampleChain::Halve(int width, int height)
    {
        const int fx = m_width / width, fy = m_height / height;
        if (m_bytesPerPixel == 4)
            HalveSums<4>(m_sums.data(), m_width, width, height, fx, fy);
        else
            HalveSums<3>(m_sums.data(), m_width, width, height, fx, fy);
        // Shrinking and the new size come last, because HalveSums reads the old rows with the old
        // width.
        m_sums.resize(std::size_t(width) * std::size_t(height) * std::size_t(m_bytesPerPixel));
        m_width = width;
        m_height = height;
    }

    // Gives the same pixels as Downsample, but can build them from the sums of the previous call.
    // Exact sums are kept rather than rounded averages, so rounding errors do not pile up from
    // level to level. The caller must delete the result.
    PixelBuffer* DownsampleChain::Next(const PixelBuffer& image, int width, int height)
    {
        if (!CanDownsample(image, width, height))
            return nullptr;
        // A box's sum stays within 32 bits while the image has at most 2^24 pixels (255 each).
        if (std::int64_t(image.GetWidth()) * image.GetHeight() > (std::int64_t(1) << 24))
        {
            // Downsample adds in 64 bits and has no such limit; the kept sums are dropped as they
            // do not belong to this request.
            Clear();
            return image.Downsample(width, height);
        }
        const bool follows = Follows(image);
        // When the sums already have the wanted size, neither step below runs and just the output
        // is made again. Asking for sizes in falling order, each side halved or kept, reads the
        // image once; any other jump sums it afresh.
        const bool same = follows && m_width == width && m_height == height;
        if (follows && !same && (m_width == width || m_width == 2 * width) &&
            (m_height == height || m_height == 2 * height))
            Halve(width, height);
        else if (!same)
            SumFrom(image, width, height);
        auto* result = new PixelBuffer;
        // A failure here leaves the sums intact, so a later call can still use them.
        if (!result->Create({width, height}, 0, m_format, nullptr, 0) || !result->GetData())
        {
            delete result;
            return nullptr;
        }
        // The shift counts the pixels of the original image in each sum, not those of the level
        // before: from 256 x 256 to 64 x 64 each sum holds 4 * 4 = 16 pixels, so the shift is 4.
        const int shift = Log2((m_sourceWidth / width) * (m_sourceHeight / height));
        const int rowValues = width * m_bytesPerPixel;
        for (int y = 0; y < height; ++y)
        {
            const std::uint32_t* sums = m_sums.data() + std::size_t(y) * std::size_t(rowValues);
            std::uint8_t* out = result->GetRow(y);
            for (int v = 0; v < rowValues; ++v)
                out[v] = std::uint8_t(sums[v] >> shift);
        }
        return result;
    }
}
