// Image files of PixelBuffer: TGA, BMP and PCX readers, TGA and BMP writers. Every size a file states is checked
// against what the file holds and against the largest image accepted, in 64-bit arithmetic.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/FileLog.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Qov
{
    namespace
    {
        // Reads byte by byte, low byte first, so neither the alignment of p nor the machine's byte
        // order matters: 34 12 gives 0x1234.
        std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
        std::uint32_t U32(const std::uint8_t* p)
        {
            // Each byte is widened before its shift; as a signed int, a byte of 0x80 or more would
            // not fit when shifted by 24.
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
        }
        void Put16(std::uint8_t* p, std::uint32_t v)
        {
            p[0] = std::uint8_t(v);
            p[1] = std::uint8_t(v >> 8);
        }
        // Also stores pixels: 0xFF102030 becomes the bytes 30 20 10 FF, which is blue, green, red,
        // alpha.
        void Put32(std::uint8_t* p, std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                p[i] = std::uint8_t(v >> (8 * i));
        }

        bool ExtensionIs(const char* path, const char* extension, std::size_t n)
        {
            const char* dot = std::strrchr(path, '.');
            if (!dot)
                return false;
            for (std::size_t i = 0; i < n; ++i)
            {
                const char c = dot[1 + i];
                if (c == 0)
                    return false;
                // Setting bit 0x20 lowers an ASCII letter ('T' 0x54 becomes 't' 0x74), so the
                // extension passed in must be lower case.
                if (char(c | 0x20) != extension[i])
                    return false;
            }
            return true;
        }

        // Writes a file beside the target and renames it over the target, so that a failed save leaves the old
        // file as it was.
        class AtomicWriter
        {
        public:
            // Keeps the pointer and not a copy, so path must outlive the writer. The temporary
            // takes the directory part of path: for "img/a.tga" it is created in "img/", which
            // lets Commit rename it without moving it to another directory. Callers check IsOk
            // before writing.
            explicit AtomicWriter(const char* path) : m_path(path)
            {
                const char* name = PathFindFileName(path);
                char temporary[64];
                MakeTemporaryName(temporary, sizeof temporary);
                const int n = std::snprintf(m_temporary, sizeof m_temporary, "%.*s%s", int(name - path), path,
                                            temporary);
                // Created exclusively: never an existing file, never through a link placed at that name.
                m_ok = n > 0 && n < int(sizeof m_temporary) &&
                       m_file.Open(m_temporary, kFileWrite | kFileCreateNew) == kFileOk;
                if (m_ok)
                    m_slot = RegisterTemporaryHandle(m_file.GetHandle());
            }
            ~AtomicWriter()
            {
                UnregisterTemporary(m_slot);
                // Still open means that Commit was not called or gave up before closing, so the
                // unfinished temporary is removed.
                if (m_file.IsOpen())
                {
                    m_file.Close();
                    File::Delete(m_temporary);
                }
            }
            // A failed write (a full disk) is a failed save: the temporary goes, an old file stays as it was.
            bool Write(const void* data, std::int64_t length)
            {
                try
                {
                    // A short write counts as a failure. Once m_ok is false, later calls skip the
                    // file, so callers may ignore the results and rely on Commit.
                    m_ok = m_ok && m_file.Write(data, int(length), 1) == int(length);
                }
                catch (const Exception& e)
                {
                    LogFileError("%s: not written: %s", m_path, e.GetReason());
                    m_ok = false;
                }
                return m_ok;
            }
            // Refuses after a failed write. The file is committed and closed before the rename, so
            // the target's name passes to the new file only when both steps succeeded. If
            // m_file.Commit throws, the destructor removes the temporary; after a failed close or
            // rename it is deleted here.
            bool Commit()
            {
                if (!m_ok)
                    return false;
                try
                {
                    m_file.Commit();
                }
                catch (const Exception& e)
                {
                    LogFileError("%s: not written: %s", m_path, e.GetReason());
                    m_ok = false;
                    return false;
                }
                const bool closed = m_file.Close() == 0;
                if (!closed || !File::Rename(m_temporary, m_path))
                {
                    File::Delete(m_temporary);
                    return false;
                }
                return true;
            }
            bool IsOk() const { return m_ok; }

        private:
            const char* m_path;
            char m_temporary[kMaxPath];
            File m_file;
            bool m_ok = false;
            int m_slot = -1;  // listed for removal on SIGINT and SIGTERM while pending
        };
    }

    bool PixelBuffer::CreateForImage(std::int64_t width, std::int64_t height, int format)
    {
        // The sides are tested first, so the product is formed only from values in range and the
        // casts below lose nothing. Four bytes are counted per pixel whatever the format.
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || width * height * 4 > kMaxBytes)
            return false;
        // A Create that succeeds without giving memory also counts as a failure.
        return Create({std::int32_t(width), std::int32_t(height)}, 0, format, nullptr, 0) && m_data;
    }

    // Shared by the TGA and BMP readers. Rows must be packed with no padding between them, and the
    // pixel function turns one stored pixel into a 32-bit value. For example, 100 by 50 pixels of
    // 3 bytes need 15000 bytes available.
    bool PixelBuffer::DecodeRows(const std::uint8_t* rows, std::int64_t available, std::int64_t width,
                                 std::int64_t height, int bytesPerPixel, bool topDown, int format,
                                 std::uint32_t (*pixel)(const std::uint8_t* in, const void* context),
                                 const void* context)
    {
        // The rows must be in the file before their memory is taken: a header alone could ask for 512 MiB.
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
            width * bytesPerPixel * height > available)
            return false;
        if (!CreateForImage(width, height, format))
            return false;
        const std::int64_t rowBytes = width * bytesPerPixel;
        for (std::int64_t r = 0; r < height; ++r)
        {
            const std::uint8_t* in = rows + r * rowBytes;
            // In a bottom-up file the first stored row is the lowest: with a height of 50, r = 0
            // goes to row 49.
            std::uint8_t* out = GetRow(int(topDown ? r : height - 1 - r));
            for (std::int64_t x = 0; x < width; ++x)
                Put32(out + 4 * x, pixel(in + x * bytesPerPixel, context));
        }
        return true;
    }

    // Drops the current picture first, so a failed load leaves the buffer empty and not with the
    // old pixels. The reader is chosen by the extension, whatever the data holds.
    bool PixelBuffer::Load(const char* name, const char* substitutionName)
    {
        Free();
        if (!name || !*name)
            return false;
        const char* dot = std::strrchr(name, '.');
        if (!dot)
            return false;
        MemoryFile memory;
        const int result = substitutionName ? memory.LoadIn(substitutionName, name, kFileReadDetect)
                                            : memory.Load(name, kFileReadDetect);
        if (result != kFileOk)
            return false;
        // Borrowed from memory until FreeData; the readers copy what they need into the buffer's
        // own pixels.
        const std::uint8_t* data = memory.GetData();
        const std::int64_t size = memory.GetSize();
        bool ok = false;
        if (ExtensionIs(name, "tga", 3))
            ok = ReadTGA(data, size);
        else if (ExtensionIs(name, "bmp", 3))
            ok = ReadBMP(data, size);
        else if (ExtensionIs(name, "pcx", 3))
            ok = ReadPCX(data, size);
        // JPEG names ("jpg", "jpeg") are recognised and not read; any other extension fails too.
        memory.FreeData();
        if (!ok)
            Free();
        return ok;
    }

    // Reads uncompressed TGA: type 1 with a palette and type 2 with direct colours. After the 18
    // header bytes come the id field, the colour map and the rows, and offset moves past each in
    // turn, checked against size before the next part is read.
    bool PixelBuffer::ReadTGA(const std::uint8_t* data, std::int64_t size)
    {
        Free();
        if (!data || size < 18)
            return false;
        const int idLength = data[0];
        const int mapType = data[1];
        const int imageType = data[2];
        const int mapLength = U16(data + 5);
        const int mapEntrySize = data[7];
        const std::int64_t width = U16(data + 12);
        const std::int64_t height = U16(data + 14);
        const int depth = data[16];
        const int descriptor = data[17];
        // Bit 0x10 means columns stored from right to left, which DecodeRows cannot mirror, and
        // values above 63 set the interleaving bits.
        if ((descriptor & 0x10) || descriptor > 63)
            return false;
        const bool topDown = (descriptor & 0x20) != 0;
        std::int64_t offset = 18 + idLength;
        if (offset > size)
            return false;

        std::uint32_t palette[256];
        int bytesPerPixel;
        int format = kXRGB;
        if (imageType == 1)
        {
            // Only maps of exactly 256 entries are read; other lengths would misplace the pixels.
            if (mapType != 1 || mapEntrySize != 24 || depth != 8 || mapLength != 256)
                return false;
            if (offset + 768 > size)
                return false;
            for (int i = 0; i < 256; ++i)
            {
                const std::uint8_t* e = data + offset + 3 * i;
                // Map entries are stored blue, green, red; the alpha byte is set to opaque.
                palette[i] = 0xFF000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
            }
            offset += 768;
            bytesPerPixel = 1;
        }
        else if (imageType == 2)
        {
            if (mapType != 0 || (depth != 16 && depth != 24 && depth != 32))
                return false;
            bytesPerPixel = depth / 8;
            // Only 32-bit pixels bring their own alpha; the smaller depths get 0xFF in the top
            // byte.
            if (depth == 32)
                format = kARGB;
        }
        else
            return false;

        // The pixel function is a plain function pointer and cannot capture, so the palette and
        // pixel size travel through this struct. It has to live only until DecodeRows returns.
        struct Context
        {
            const std::uint32_t* palette;
            int bytesPerPixel;
        } context{palette, bytesPerPixel};
        auto pixel = [](const std::uint8_t* in, const void* c) -> std::uint32_t {
            const auto* ctx = static_cast<const Context*>(c);
            switch (ctx->bytesPerPixel)
            {
            case 1:
                return ctx->palette[in[0]];
            case 2:
            {
                // Five bits per channel, shifted up by three: 0x7C00 has red 31, which becomes
                // 248, giving 0xFFF80000. The top bit is ignored.
                const std::uint16_t v = U16(in);
                return 0xFF000000u | std::uint32_t((v >> 10 & 0x1F) << 3) << 16 |
                       std::uint32_t((v >> 5 & 0x1F) << 3) << 8 | std::uint32_t((v & 0x1F) << 3);
            }
            case 3:
                return 0xFF000000u | std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
            default:
                return U32(in);
            }
        };
        return DecodeRows(data + offset, size - offset, width, height, bytesPerPixel, topDown, format, pixel,
                          &context);
    }

    // Reads uncompressed BMP with a 40-byte info header, at 8 or 24 bits per pixel. The palette
    // and rows are taken to follow the 54 header bytes directly.
    bool PixelBuffer::ReadBMP(const std::uint8_t* data, std::int64_t size)
    {
        Free();
        // 54 is the 14-byte file header plus the info header; 0x4D42 is "BM" read low byte first.
        if (!data || size < 54 || U16(data) != 0x4D42)
            return false;
        const std::uint8_t* info = data + 14;
        const std::int64_t width = std::int32_t(U32(info + 4));
        const std::int64_t storedHeight = std::int32_t(U32(info + 8));
        const int planes = U16(info + 12);
        const int bits = U16(info + 14);
        const std::uint32_t compression = U32(info + 16);
        std::uint32_t coloursUsed = U32(info + 32);
        if (U32(info) != 40 || planes != 1 || compression != 0)
            return false;
        // BMP pads its rows to four bytes. A width divisible by 4 needs no padding at 8 or 24
        // bits, which is what DecodeRows expects: 8 pixels of 3 bytes make 24.
        if (width < 1 || width % 4 != 0)
            return false;
        const bool topDown = storedHeight < 0;
        // A negative height marks rows stored from the top. It is negated in 64 bits, so even the
        // lowest 32-bit value does not overflow; DecodeRows then checks the range.
        const std::int64_t height = topDown ? -storedHeight : storedHeight;
        std::int64_t offset = 54;

        std::uint32_t palette[256];
        for (std::uint32_t& entry : palette)
            entry = 0xFF000000u; // entries the file leaves out are black
        int bytesPerPixel;
        if (bits == 8)
        {
            // Zero stands for the full 256 entries, and a larger count is cut to what palette can
            // hold.
            if (coloursUsed == 0 || coloursUsed > 256)
                coloursUsed = 256;
            if (offset + std::int64_t(coloursUsed) * 4 > size)
                return false;
            for (std::uint32_t i = 0; i < coloursUsed; ++i)
            {
                // Entries take four bytes, blue, green, red and one that is ignored.
                const std::uint8_t* e = data + offset + 4 * i;
                palette[i] = 0xFF000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
            }
            offset += std::int64_t(coloursUsed) * 4;
            bytesPerPixel = 1;
        }
        else if (bits == 24)
            bytesPerPixel = 3;
        else
            return false;

        // The context tells the depths apart: a palette for 8-bit indices, null for 24-bit
        // colours.
        auto pixel = [](const std::uint8_t* in, const void* c) -> std::uint32_t {
            return c ? static_cast<const std::uint32_t*>(c)[in[0]]
                     : 0xFF000000u | std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
        };
        return DecodeRows(data + offset, size - offset, width, height, bytesPerPixel, topDown, kXRGB, pixel,
                          bytesPerPixel == 1 ? palette : nullptr);
    }

    // Expands run-length coded PCX rows of palette indices. The stored rows lie between the
    // 128-byte header and the palette in the last 769 bytes, and decoding may not run into the
    // palette.
    bool PixelBuffer::ReadPCX(const std::uint8_t* data, std::int64_t size)
    {
        Free();
        // 769 is one marker byte plus 256 entries of three bytes, so the smallest size accepted is
        // 897.
        if (!data || size < 128 + 769)
            return false;
        // One plane of 8-bit palette indices: three planes are 24-bit colour, which these rows would scramble.
        if (data[1] != 5 || data[2] != 1 || data[3] != 8 || data[65] != 1)
            return false;
        // The stored edges are inclusive: 0 to 319 is a width of 320. Reversed edges can give zero
        // or less, which is refused below.
        const std::int64_t width = std::int64_t(U16(data + 8)) - U16(data + 4) + 1;
        const std::int64_t height = std::int64_t(U16(data + 10)) - U16(data + 6) + 1;
        // Rows are stored bytesPerLine long; the bytes past the width are padding.
        std::int64_t lineBytes = U16(data + 66);
        if (lineBytes < width)
            lineBytes = width;
        const std::int64_t paletteAt = size - 769;
        if (data[paletteAt] != 12)
            return false;
        std::uint32_t palette[256];
        for (int i = 0; i < 256; ++i)
        {
            const std::uint8_t* e = data + paletteAt + 1 + 3 * i;
            // Red comes first here, unlike in the TGA and BMP palettes.
            palette[i] = 0xFF000000u | std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
        }
        // A run gives at most 63 bytes for two stored ones: rows the stored bytes cannot make are refused before
        // their memory is taken.
        const std::int64_t total = lineBytes * height;
        // 63 bytes from two is 31.5 for each stored byte, rounded up to 32: 1000 stored bytes can
        // justify at most 32000.
        if (width < 1 || height < 1 || total > (paletteAt - 128) * 32)
            return false;
        if (!CreateForImage(width, height, kXRGB))
            return false;

        std::int64_t produced = 0;
        std::int64_t in = 128;
        // Turns the running count into a row and column, so a run may continue across a row's end.
        // With lineBytes 322 and width 321, position 643 is row 1, column 321: padding, counted
        // but not drawn.
        auto put = [&](std::uint8_t index) {
            const std::int64_t row = produced / lineBytes;
            const std::int64_t column = produced % lineBytes;
            if (column < width)
                Put32(GetRow(int(row)) + 4 * column, palette[index]);
            ++produced;
        };
        while (produced < total)
        {
            // The data ended before the picture was full, so the partly filled buffer is given up.
            if (in >= paletteAt)
            {
                Free();
                return false;
            }
            const std::uint8_t byte = data[in++];
            // Both top bits set mark a run, with its length in the lower six: 197 followed by 7
            // writes index 7 five times. A length of zero still uses up its value byte.
            if (byte >= 192)
            {
                if (in >= paletteAt)
                {
                    Free();
                    return false;
                }
                const std::uint8_t value = data[in++];
                // The second condition cuts a run that goes past the last row, which would
                // otherwise write outside the buffer.
                for (int n = byte - 192; n > 0 && produced < total; --n)
                    put(value);
            }
            else
                put(byte);
        }
        return true;
    }

    // Picks the writer by extension, and other names, "pcx" included, return false.
    bool PixelBuffer::Save(const char* path) const
    {
        if (!path)
            return false;
        if (ExtensionIs(path, "tga", 3))
            return WriteTGA(path);
        if (ExtensionIs(path, "bmp", 3))
            return WriteBMP(path);
        return false;
    }

    bool PixelBuffer::WriteTGA(const char* path) const
    {
        // TGA holds its sides in 16 bits. Testing before the writer is built means a refused save
        // creates no temporary file.
        if (m_format != kARGB || !m_data || m_width > 0xFFFF || m_height > 0xFFFF)
            return false;
        AtomicWriter out(path);
        if (!out.IsOk())
            return false;
        std::uint8_t header[18] = {};
        // Type 2 at 32 bits is uncompressed colour with alpha, which ReadTGA takes back.
        header[2] = 2;
        Put16(header + 12, std::uint32_t(m_width));
        Put16(header + 14, std::uint32_t(m_height));
        header[16] = 32;
        // Descriptor 0: a bottom-left origin, the layout every TGA reader takes; the bottom row goes first.
        out.Write(header, sizeof header);
        // The rows already have the file's byte order, so they are written as they lie. A failed
        // write is reported by Commit.
        for (int y = m_height - 1; y >= 0; --y)
            out.Write(GetRow(y), std::int64_t(m_width) * 4);
        return out.Commit();
    }

    bool PixelBuffer::WriteBMP(const char* path) const
    {
        if ((m_format != kARGB && m_format != kXRGB) || !m_data)
            return false;
        // Rounds the row up to a multiple of four, as BMP requires: 5 pixels make 15 bytes, stored
        // as 16.
        const std::int64_t rowBytes = (std::int64_t(m_width) * 3 + 3) & ~std::int64_t(3);
        const std::int64_t pixelBytes = rowBytes * m_height;
        // Keeps the file size within a signed 32-bit number, so the size fields below cannot wrap.
        if (54 + pixelBytes > 0x7FFFFFFF)
            return false;
        AtomicWriter out(path);
        if (!out.IsOk())
            return false;
        std::uint8_t header[54] = {};
        header[0] = 'B';
        header[1] = 'M';
        Put32(header + 2, std::uint32_t(54 + pixelBytes));
        Put32(header + 10, 54);
        Put32(header + 14, 40);
        Put32(header + 18, std::uint32_t(m_width));
        // Negative for top-down rows, so the loop can write from row 0 on; ReadBMP recognises the
        // sign.
        Put32(header + 22, std::uint32_t(-m_height));
        Put16(header + 26, 1);
        Put16(header + 28, 24);
        Put32(header + 34, std::uint32_t(pixelBytes));
        out.Write(header, sizeof header);
        // Starts as zeros, and the loop never touches the padding at the end, so those bytes stay
        // zero in each row.
        std::vector<std::uint8_t> row(std::size_t(rowBytes), 0);
        for (int y = 0; y < m_height; ++y)
        {
            const std::uint8_t* in = GetRow(y);
            // Copies blue, green and red and leaves out the fourth byte, so the alpha of a kARGB
            // picture is not saved.
            for (int x = 0; x < m_width; ++x)
                std::memcpy(&row[std::size_t(3 * x)], in + 4 * x, 3);
            out.Write(row.data(), rowBytes);
        }
        return out.Commit();
    }
}
