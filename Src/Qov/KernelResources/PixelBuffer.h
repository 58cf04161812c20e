#pragma once
// PixelBuffer: the engine's in-memory image, a rectangle of pixels in one of six formats, with software routines
// to read, fill, blend, copy, blit, draw lines and rectangles, scale down, colourise, and load and save TGA, BMP
// and PCX files. The working colour is 0xAARRGGBB.
//
// Row order: row 0 (the first at GetData()) is the top of the picture and rows run downwards; x runs rightwards.
// Everything that fills or empties a buffer keeps it: the readers turn bottom-up files over as they read, the
// writers state the origin their file format expects, a display's GrabScreen turns the frame buffer's bottom-up
// rows over, and a texture upload sends row 0 first (t = 0 is the picture's top).
#include "Qov/KernelStandard/Math/Point.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    struct Rect
    {
        std::int32_t x = 0, y = 0, width = 0, height = 0;

        bool IsEmpty() const { return width < 1 || height < 1; }
        bool operator==(const Rect&) const = default;
        // The overlap of two rectangles; width and height 0 without one.
        static Rect Intersect(const Rect& a, const Rect& b);
    };

    class PixelBuffer
    {
    public:
        enum Format : int
        {
            kIndexed = 0, // 8-bit palette index, no routines
            kRGB24 = 1,   // bytes blue, green, red
            kARGB = 2,    // 0xAARRGGBB with alpha
            kXRGB = 3,    // 0xAARRGGBB, opaque
            kRGB565 = 4,  // R5G6B5
            kNoMemory = 5 // a size only
        };
        enum DrawFlags : int
        {
            kFilled = 1,
            kAntiAliased = 2,
            kBlend = 4,
        };
        // The largest image a file may describe: each side, and the bytes of its pixels.
        static constexpr std::int64_t kMaxSide = 32768;
        static constexpr std::int64_t kMaxBytes = std::int64_t(512) << 20;

        using ReadRowFn = void (*)(std::uint32_t* out, const std::uint8_t* pixels, int n);
        using SpanFn = void (*)(std::uint8_t* pixels, std::uint32_t colour, int n, int stride);
        using RowFn = void (*)(std::uint8_t* destination, const std::uint8_t* source, int n);

        PixelBuffer();
        ~PixelBuffer();
        PixelBuffer(const PixelBuffer&) = delete;
        PixelBuffer& operator=(const PixelBuffer&) = delete;

        // memory == kNoPixelMemory: a surface without pixel memory (the data pointer stays null).
        static inline void* const kNoPixelMemory = reinterpret_cast<void*>(~std::uintptr_t(0));
        static PixelBuffer* PixelBufferOver(Size size, int format, void* memory);
        static PixelBuffer* PixelBufferFromRect(const PixelBuffer& source, const Rect& rectangle);

        // Frees what was held, then takes the size, pitch (0: computed), format and memory (null: allocated and
        // owned). False when pixel memory was wanted and could not be had.
        bool Create(Size size, int pitch, int format, void* memory, std::int64_t dataSize);
        void Free();
        // A raw image (kNoMemory) of the size that owns a block of that many bytes (driver-compressed texels);
        // false when the block cannot be had.
        bool CreateRaw(Size size, std::int64_t bytes);

        RowFn GetRowRoutine(int sourceFormat, bool blend) const;
        std::uint32_t GetPixel(Point point) const;
        void SetPixel(Point point, std::uint32_t colour, const Rect& clip);
        void Blit(const PixelBuffer& source, Point destination, const Rect& sourceRect, const Rect& clip);
        void BlitOpaque(const PixelBuffer& source, Point destination, const Rect& sourceRect, const Rect& clip);
        void DrawLine(Point from, Point to, std::uint32_t colour, int flags, const Rect& clip);
        void DrawRect(const Rect& rectangle, std::uint32_t colour, int flags, const Rect& clip);
        void ZeroPixels();
        void Fill(std::uint32_t colour);
        void Colourise(std::uint32_t colour);
        PixelBuffer* Downsample(int width, int height) const;

        // Image files.
        bool Load(const char* name, const char* substitutionName = nullptr);
        bool Save(const char* path) const;
        bool ReadTGA(const std::uint8_t* data, std::int64_t size);
        bool ReadBMP(const std::uint8_t* data, std::int64_t size);
        bool ReadPCX(const std::uint8_t* data, std::int64_t size);
        bool WriteTGA(const char* path) const;
        bool WriteBMP(const char* path) const;

        int GetWidth() const { return m_width; }
        int GetHeight() const { return m_height; }
        Rect GetBounds() const { return {0, 0, m_width, m_height}; }
        int GetPitch() const { return m_pitch; }
        int GetBytesPerPixel() const { return m_bytesPerPixel; }
        int GetFormat() const { return m_format; }
        std::uint8_t* GetData() const { return m_data; }
        std::uint8_t* GetRow(int y) const { return m_data + std::int64_t(y) * m_pitch; }
        std::int64_t GetDataSize() const { return m_dataSize; }
        bool OwnsData() const { return m_owned; }
        std::uint8_t* GetPalette() const { return m_palette; }

        // The row routines of the current format.
        ReadRowFn ReadRow;
        SpanFn WriteSpan;
        SpanFn BlendSpan;
        RowFn CopyRow;
        RowFn FromRow565;
        RowFn FromRow24;
        RowFn FromRow32;
        RowFn BlendRow32;

    private:
        void SetRoutines(int format);
        void CopyRows(const PixelBuffer& source, Point destination, const Rect& sourceRect, const Rect& clip,
                      bool blend, bool allowNegative);
        // Makes a format 2 or 3 surface of the given size for a reader; false when the size is not acceptable.
        bool CreateForImage(std::int64_t width, std::int64_t height, int format);
        // Creates the surface and fills it from rows of stored pixels (bottom-up unless topDown), each turned
        // into a colour by pixel; false when the size is not acceptable or the rows are not all there.
        bool DecodeRows(const std::uint8_t* rows, std::int64_t available, std::int64_t width, std::int64_t height,
                        int bytesPerPixel, bool topDown, int format,
                        std::uint32_t (*pixel)(const std::uint8_t* in, const void* context), const void* context);

        std::int32_t m_width = 0;
        std::int32_t m_height = 0;
        std::uint8_t* m_palette = nullptr;
        std::uint8_t* m_data = nullptr;
        std::int32_t m_pitch = 0;
        std::int32_t m_bytesPerPixel = 0;
        std::int32_t m_format = kIndexed;
        bool m_owned = false;
        std::int64_t m_dataSize = 0;
    };

    // The levels of an image made smaller by Downsample, largest first, each the same as Downsample of the whole
    // image would make it. The chain keeps each level's per-channel box sums, and the next level's sums are those
    // of 2 x 2 (or 2 x 1) of them: a texture's mipmaps then cost about one pass over the image instead of one pass
    // per level. The image must stay unchanged until Clear, or until the chain is asked for a level of another.
    class DownsampleChain
    {
    public:
        // The image at width x height; null where Downsample refuses it.
        PixelBuffer* Next(const PixelBuffer& image, int width, int height);
        void Clear();

    private:
        bool Follows(const PixelBuffer& image) const;
        void SumFrom(const PixelBuffer& image, int width, int height);
        void Halve(int width, int height);

        const std::uint8_t* m_source = nullptr;
        std::int32_t m_sourceWidth = 0, m_sourceHeight = 0, m_format = 0, m_bytesPerPixel = 0;
        std::int32_t m_width = 0, m_height = 0;
        std::vector<std::uint32_t> m_sums; // m_width x m_height pixels of m_bytesPerPixel channels, top row first
    };

    // 0xAARRGGBB blend of colour s onto one 32-bit pixel (the interface's composition arithmetic).
    std::uint32_t BlendPixel32(std::uint32_t destination, std::uint32_t source);
}
