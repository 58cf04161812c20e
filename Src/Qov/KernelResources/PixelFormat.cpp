/*
 * Describes pixel layouts by a table of channel shifts and widths, and converts rows of pixels
 * between some pairs of them. SetKind copies a table row into a format and DetectKind searches for
 * the row that equals a format's fields, so both depend on the same column order. ConvertRows asks
 * Choose for a row routine by source kind and destination code, runs it once per row into
 * t_scratch, then points the caller at that block. The source's kind must therefore be set before
 * a conversion; of its layout fields only bits is read there.
 */
#include "Qov/KernelResources/PixelFormat.h"

#include <cstring>
#include <vector>

namespace Qov
{
    namespace
    {
        // bits, then shift/bits of red, green, blue, alpha and extra, for kinds 0 to 20.
        const std::uint8_t kLayouts[21][11] = {
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        // 0 none
            {32, 16, 8, 8, 8, 0, 8, 24, 8, 0, 0},     // 1 A8R8G8B8
            {32, 0, 8, 8, 8, 16, 8, 24, 8, 0, 0},     // 2 A8B8G8R8
            {32, 16, 8, 8, 8, 0, 8, 0, 0, 0, 0},      // 3 X8R8G8B8
            {32, 0, 8, 8, 8, 16, 8, 0, 0, 0, 0},      // 4 X8B8G8R8
            {24, 16, 8, 8, 8, 0, 8, 0, 0, 0, 0},      // 5 R8G8B8
            {24, 0, 8, 8, 8, 16, 8, 0, 0, 0, 0},      // 6 B8G8R8
            {16, 8, 4, 4, 4, 0, 4, 12, 4, 0, 0},      // 7 A4R4G4B4
            {16, 11, 5, 5, 6, 0, 5, 0, 0, 0, 0},      // 8 R5G6B5
            {16, 10, 5, 5, 5, 0, 5, 0, 0, 0, 0},      // 9 X1R5G5B5
            {32, 0, 8, 0, 8, 0, 8, 0, 1, 0, 0},       // 10 block-compressed, 1-bit alpha
            {32, 0, 8, 0, 8, 0, 8, 0, 1, 0, 0},       // 11
            {32, 0, 8, 0, 8, 0, 8, 0, 8, 0, 0},       // 12 block-compressed, 8-bit alpha
            {32, 0, 8, 0, 8, 0, 8, 0, 8, 0, 0},       // 13
            {8, 0, 8, 0, 8, 0, 8, 0, 0, 0, 0},        // 14 grey
            {16, 0, 8, 0, 8, 0, 8, 8, 8, 0, 0},       // 15 grey and alpha
            {8, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0},        // 16 alpha
            {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16},      // 17 depth
            {24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24},      // 18
            {32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32},      // 19
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        // 20 custom: no fixed layout
        };

        // Writes the fields in the column order of kLayouts, so that a format can be compared with
        // a table row byte for byte. The kind is left out. A new field means changing this, the
        // table and SetKind together.
        void Fields(const PixelFormat& f, std::uint8_t* out)
        {
            const std::uint8_t values[11] = {f.bits,      f.redShift,  f.redBits,   f.greenShift,
                                             f.greenBits, f.blueShift, f.blueBits,  f.alphaShift,
                                             f.alphaBits, f.extraShift, f.extraBits};
            std::memcpy(out, values, 11);
        }

        // Each thread has its own block, so conversions on different threads do not overwrite each
        // other. The next conversion on the same thread overwrites the last result, and may move
        // it when the block grows.
        thread_local std::vector<std::uint8_t> t_scratch;

        inline std::uint32_t LoadPixel32(const std::uint8_t* p)
        {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        // Low byte first whatever the host's byte order: 0xFC08 is stored as 08, FC.
        inline void Store16(std::uint8_t* p, std::uint32_t v)
        {
            p[0] = std::uint8_t(v);
            p[1] = std::uint8_t(v >> 8);
        }

        using Converter = void (*)(std::uint8_t* out, const std::uint8_t* in, int n);

        void SwapRB32(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, i += 4)
            {
                o[0] = i[2];
                o[1] = i[1];
                o[2] = i[0];
                o[3] = i[3];
            }
        }
        // The fourth byte is not written, as the X layouts give it no meaning; it keeps whatever
        // the scratch block held before.
        void SwapRB32KeepFourth(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, i += 4)
            {
                o[0] = i[2];
                o[1] = i[1];
                o[2] = i[0];
            }
        }
        // Keeps the top four bits of each channel, alpha highest: 0x80FF4020 becomes 0x8F42.
        void ARGBTo4444(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 2, i += 4)
                Store16(o, std::uint32_t(i[3] >> 4) << 12 | std::uint32_t(i[2] >> 4) << 8 |
                               std::uint32_t(i[1] >> 4) << 4 | std::uint32_t(i[0] >> 4));
        }
        // Bytes blue, green, red at b, b+1, b+2 of each source pixel of the given size.
        template <int Size>
        void ToRGB(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 3, i += Size)
            {
                o[0] = i[2];
                o[1] = i[1];
                o[2] = i[0];
            }
        }
        // Drops the low bits without rounding: red 255, green 128, blue 64 give 31, 32 and 8,
        // packed as 0xFC08. Size is the source step; with 4, the fourth byte is skipped.
        template <int Size>
        void To565(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 2, i += Size)
                Store16(o, std::uint32_t(i[2] >> 3) << 11 | std::uint32_t(i[1] >> 2) << 5 | std::uint32_t(i[0] >> 3));
        }
        void RGB24ToBGRX(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, i += 3)
            {
                o[0] = i[0];
                o[1] = i[1];
                o[2] = i[2];
            }
        }
        void RGB24ToRGBX(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, i += 3)
            {
                o[0] = i[2];
                o[1] = i[1];
                o[2] = i[0];
            }
        }
        void GreyTo32(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, ++i)
            {
                o[0] = o[1] = o[2] = i[0];
                o[3] = 255;
            }
        }
        void GreyTo24(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 3, ++i)
                o[0] = o[1] = o[2] = i[0];
        }
        void GreyAlphaTo32(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, i += 2)
            {
                o[0] = o[1] = o[2] = i[0];
                o[3] = i[1];
            }
        }
        // The source has no colour, so the pixel is black with the stored byte as its alpha, which
        // reads the same in either channel order.
        void AlphaTo32(std::uint8_t* o, const std::uint8_t* i, int n)
        {
            for (int k = 0; k < n; ++k, o += 4, ++i)
            {
                o[0] = o[1] = o[2] = 0;
                o[3] = i[0];
            }
        }

        // The codes are the values of PixelDestination::Code. Null means the pair has no
        // converter, and that includes a source already in the destination's layout, such as
        // kA8R8G8B8 to code 1.
        Converter Choose(int kind, int code)
        {
            switch (kind)
            {
            case PixelFormat::kA8R8G8B8:
                return code == 2 ? SwapRB32 : code == 7 ? ARGBTo4444 : nullptr;
            case PixelFormat::kA8B8G8R8:
                return code == 1 ? SwapRB32 : nullptr;
            case PixelFormat::kX8R8G8B8:
                return code == 4 ? SwapRB32KeepFourth : code == 6 ? ToRGB<4> : code == 8 ? To565<4> : nullptr;
            case PixelFormat::kX8B8G8R8:
                return code == 3 ? SwapRB32KeepFourth : nullptr;
            case PixelFormat::kR8G8B8:
                return code == 3 ? RGB24ToBGRX : code == 4 ? RGB24ToRGBX : code == 6 ? ToRGB<3> : code == 8 ? To565<3> : nullptr;
            case PixelFormat::kGrey:
                return code == 3 || code == 4 ? GreyTo32 : code == 6 ? GreyTo24 : nullptr;
            case PixelFormat::kGreyAlpha:
                return code == 1 || code == 2 ? GreyAlphaTo32 : nullptr;
            case PixelFormat::kAlpha:
                return code == 1 || code == 2 ? AlphaTo32 : nullptr;
            default:
                return nullptr;
            }
        }
    }

    void PixelFormat::SetKind(int newKind)
    {
        *this = PixelFormat{};
        // The fields are already zero here, so a kind outside 1 to 19, kCustom included, leaves
        // kind 0 and not the number asked for.
        if (newKind < 1 || newKind > 19)
            return;
        const std::uint8_t* l = kLayouts[newKind];
        kind = std::uint8_t(newKind);
        bits = l[0];
        redShift = l[1], redBits = l[2];
        greenShift = l[3], greenBits = l[4];
        blueShift = l[5], blueBits = l[6];
        alphaShift = l[7], alphaBits = l[8];
        extraShift = l[9], extraBits = l[10];
    }

    void PixelFormat::DetectKind()
    {
        if (kind != 0)
            return;
        std::uint8_t mine[11];
        Fields(*this, mine);
        // The first match wins. Rows 10 and 11 are equal, as are 12 and 13, so 11 and 13 are never
        // found here and have to be set beforehand. All-zero fields match no row and end as
        // kCustom.
        for (int k = 1; k <= 19; ++k)
        {
            if (std::memcmp(mine, kLayouts[k], 11) == 0)
            {
                kind = std::uint8_t(k);
                return;
            }
        }
        kind = kCustom;
    }

    bool PixelFormat::Equals(const PixelFormat& other) const
    {
        std::uint8_t a[11], b[11];
        Fields(*this, a);
        Fields(other, b);
        return std::memcmp(a, b, 11) == 0;
    }

    bool ConvertRows(const PixelFormat& source, const PixelDestination& destination, const void*& data, int& pitch,
                     int width, int height)
    {
        const Converter convert = Choose(source.kind, destination.code);
        if (!convert || width < 1 || height < 1 || !data)
            return false;
        const int sourceBytes = source.bits / 8;
        // Must equal the bytes per pixel that the chosen routine writes: this sizes the block and
        // spaces the rows, while the routine's own step is fixed by the code.
        const int outBytes = destination.bits / 8;
        const std::int64_t sourcePitch = pitch == 0 ? width : pitch;
        const std::size_t needed = std::size_t(std::int64_t(width) * outBytes * height);
        if (t_scratch.size() < needed)
            t_scratch.resize(needed);
        const auto* in = static_cast<const std::uint8_t*>(data);
        // Output rows are packed without gaps, while source rows keep their pitch. For 24-bit
        // pixels to 565 with width 3 and pitch 4, row 1 is read from byte 12 and written at byte
        // 6.
        for (int y = 0; y < height; ++y)
            convert(t_scratch.data() + std::int64_t(y) * width * outBytes, in + y * sourcePitch * sourceBytes, width);
        data = t_scratch.data();
        pitch = width;
        return true;
    }
}
