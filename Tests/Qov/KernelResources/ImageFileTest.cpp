// Image files: every variant the readers take, decoded pixel for pixel from files made here; damaged files; the
// writers and what reading their files back gives.
#include "ImageData.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Lists rows from the top and pixels from the left, the same order as ImageCase::pixels, so
    // the two vectors can be compared directly.
    std::vector<std::uint32_t> Pixels(const PixelBuffer& b)
    {
        std::vector<std::uint32_t> all;
        for (int y = 0; y < b.GetHeight(); ++y)
            for (int x = 0; x < b.GetWidth(); ++x)
                all.push_back(b.GetPixel({x, y}));
        return all;
    }

    struct ImageCase
    {
        const char* what;
        const char* kind; // "tga", "bmp" or "pcx"
        Bytes file;
        int width, height, format;
        std::vector<std::uint32_t> pixels; // rows from the top
    };

    // Each case pairs a file with the size, format and pixels it must decode to. Bytes are stored
    // blue, green, red, so 1, 2, 3 becomes 0xFF030201, with alpha set to 255 where the file has
    // none.
    std::vector<ImageCase> GoodImages()
    {
        Bytes palette(256 * 3, 0);
        palette[3] = 0, palette[4] = 0, palette[5] = 255; // entry 1: pure red, stored blue, green, red
        // Entry 2 has blue 10, green 20 and red 30, which decodes to 0xFF1E140A.
        palette[6] = 10, palette[7] = 20, palette[8] = 30;
        Bytes mapped = palette;
        // The pixel data follows the map directly: indices 1, 2, 0, 1 give red, 0xFF1E140A, black
        // and red.
        Append(mapped, {1, 2, 0, 1});
        const Bytes rows24{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 2 x 2, blue green red
        // 16-bit pixels hold five bits a channel, low byte first: 0x7C00 is full red, 31 << 3 =
        // 0xF8, and the top bit of 0x83FF is ignored. Index 2 in the two-colour BMP lies past its
        // palette and reads black. In a PCX, 0xC3 repeats the next byte three times; with 4 bytes
        // per 3-pixel row, the run of 3s fills the first row's last pixel and padding and then
        // starts the second row. 0xC9 needs the run code 0xC1 before it, as it would be taken for
        // a run itself.
        return {
            {"tga 24 top-down", "tga", Tga(2, 0, 0, 0, 2, 2, 24, 0x20, rows24), 2, 2, PixelBuffer::kXRGB,
             {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
            {"tga 24 bottom-up", "tga", Tga(2, 0, 0, 0, 2, 2, 24, 0x00, rows24), 2, 2, PixelBuffer::kXRGB,
             {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
            {"tga 32 keeps alpha", "tga", Tga(2, 0, 0, 0, 1, 1, 32, 0x28, {1, 2, 3, 0x40}), 1, 1, PixelBuffer::kARGB,
             {0x40030201}},
            {"tga 16", "tga", Tga(2, 0, 0, 0, 2, 1, 16, 0x20, {0x00, 0x7C, 0xFF, 0x83}), 2, 1, PixelBuffer::kXRGB,
             {0xFFF80000, 0xFF00F8F8}},
            {"tga mapped, id skipped", "tga", Tga(1, 1, 256, 24, 2, 2, 8, 0x20, mapped, 3), 2, 2,
             PixelBuffer::kXRGB, {0xFFFF0000, 0xFF1E140A, 0xFF000000, 0xFFFF0000}},
            {"bmp 24 bottom-up", "bmp", Bmp(4, 1, 24, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 4, 1,
             PixelBuffer::kXRGB, {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
            {"bmp 8 top-down, two colours used", "bmp",
             Bmp(4, -2, 8, 2, {1, 2, 3, 0, 4, 5, 6, 0}, {0, 1, 0, 1, 1, 1, 2, 0}), 4, 2, PixelBuffer::kXRGB,
             {0xFF030201, 0xFF060504, 0xFF030201, 0xFF060504, 0xFF060504, 0xFF060504, 0xFF000000, 0xFF030201}},
            {"bmp 8 bottom-up", "bmp", Bmp(4, 2, 8, 0, Bytes(1024, 0x11), {0, 0, 0, 0, 1, 1, 1, 1}), 4, 2,
             PixelBuffer::kXRGB, std::vector<std::uint32_t>(8, 0xFF111111)},
            {"pcx run", "pcx", Pcx(3, 1, 3, {0xC3, 7}), 3, 1, PixelBuffer::kXRGB,
             {PcxColour(7), PcxColour(7), PcxColour(7)}},
            {"pcx odd width with padding, runs across rows", "pcx", Pcx(3, 2, 4, {1, 2, 0xC3, 3, 4, 5, 0xC1, 0xC9}),
             3, 2, PixelBuffer::kXRGB,
             {PcxColour(1), PcxColour(2), PcxColour(3), PcxColour(3), PcxColour(4), PcxColour(5)}},
            {"pcx run past the end is cut", "pcx", Pcx(2, 1, 2, {0xFF, 9}), 2, 1, PixelBuffer::kXRGB,
             {PcxColour(9), PcxColour(9)}},
        };
    }

    // Calls the reader directly, with no file or name involved; any kind other than "tga" and
    // "bmp" goes to the PCX reader.
    bool Read(PixelBuffer& b, const std::string& kind, const Bytes& file)
    {
        if (kind == "tga")
            return b.ReadTGA(file.data(), std::int64_t(file.size()));
        if (kind == "bmp")
            return b.ReadBMP(file.data(), std::int64_t(file.size()));
        return b.ReadPCX(file.data(), std::int64_t(file.size()));
    }

    TEST(ImageRead, EveryVariantDecodesPixelExactly)
    {
        TempFolder folder;
        for (const ImageCase& c : GoodImages())
        {
            PixelBuffer b;
            // A failed read ends the test here, since the checks below would have no surface to
            // look at.
            ASSERT_TRUE(Read(b, c.kind, c.file)) << c.what;
            EXPECT_EQ(b.GetWidth(), c.width) << c.what;
            EXPECT_EQ(b.GetHeight(), c.height) << c.what;
            EXPECT_EQ(b.GetFormat(), c.format) << c.what;
            EXPECT_EQ(Pixels(b), c.pixels) << c.what;
            // The same through a file, the extension in capitals.
            const std::string path = folder.Path(std::string("image.") + (c.kind[0] == 't' ? "TGA" : c.kind));
            // Write takes a name inside the folder, so the folder's own path is cut off the front.
            // Of the three kinds only TGA gets the capital extension.
            folder.Write(path.substr(folder.Path().size()), AsString(c.file));
            PixelBuffer loaded;
            ASSERT_TRUE(loaded.Load(path.c_str())) << c.what;
            EXPECT_EQ(Pixels(loaded), c.pixels) << c.what;
        }
    }

    TEST(ImageRead, DamagedAndUnsupportedFilesFailAndLeaveTheSurfaceEmpty)
    {
        // Twelve bytes are exactly the 2 x 2 x 3 that a 24-bit image needs, so the cases using
        // them fail because of a header field and not for lack of data.
        const Bytes rows24(12, 1);
        Bytes shortMap(100, 0);
        struct Bad
        {
            const char* what;
            const char* kind;
            Bytes file;
        };
        // Cut-short cases miss by little: 11 bytes of 12 in the TGA, 23 of 24 in the BMP. The
        // overflowing BMP needs about 3 * 2^62 bytes, beyond a signed 64-bit number. The most
        // negative height has no positive counterpart in 32 bits, so it cannot simply be negated.
        // The PCX whose data runs out has 3 bytes for 16 pixels and must not go on decoding its
        // palette.
        const Bad cases[] = {
            {"tga run-length", "tga", Tga(10, 0, 0, 0, 2, 2, 24, 0x20, rows24)},
            {"tga right-to-left", "tga", Tga(2, 0, 0, 0, 2, 2, 24, 0x30, rows24)},
            {"tga interleaved", "tga", Tga(2, 0, 0, 0, 2, 2, 24, 0x60, rows24)},
            {"tga depth 8 true-colour", "tga", Tga(2, 0, 0, 0, 2, 2, 8, 0x20, rows24)},
            {"tga true-colour with a map", "tga", Tga(2, 1, 0, 0, 2, 2, 24, 0x20, rows24)},
            {"tga map entries of 32 bits", "tga", Tga(1, 1, 256, 32, 1, 1, 8, 0, Bytes(1025, 0))},
            {"tga map of 16 entries", "tga", Tga(1, 1, 16, 24, 1, 1, 8, 0, Bytes(49, 0))},
            {"tga map cut short", "tga", Tga(1, 1, 256, 24, 1, 1, 8, 0, shortMap)},
            {"tga pixels cut short", "tga", Tga(2, 0, 0, 0, 2, 2, 24, 0x20, Bytes(11, 1))},
            {"tga huge", "tga", Tga(2, 0, 0, 0, 65535, 65535, 32, 0x20, rows24)},
            {"tga zero width", "tga", Tga(2, 0, 0, 0, 0, 2, 24, 0x20, rows24)},
            {"tga header only", "tga", Bytes(10, 0)},
            {"bmp width 6", "bmp", Bmp(6, 1, 24, 0, {}, Bytes(18, 0))},
            {"bmp run-length", "bmp", Bmp(4, 1, 8, 0, Bytes(1024, 0), Bytes(4, 0), 1)},
            {"bmp other header", "bmp", Bmp(4, 1, 24, 0, {}, Bytes(12, 0), 0, 108)},
            {"bmp 32 bits", "bmp", Bmp(4, 1, 32, 0, {}, Bytes(16, 0))},
            {"bmp pixels cut short", "bmp", Bmp(4, 2, 24, 0, {}, Bytes(23, 0))},
            {"bmp palette cut short", "bmp", Bmp(4, 1, 8, 0, Bytes(100, 0), {})},
            {"bmp overflowing size", "bmp", Bmp(0x7FFFFFFC, 0x7FFFFFFF, 24, 0, {}, Bytes(12, 0))},
            {"bmp most negative height", "bmp", Bmp(4, -0x7FFFFFFF - 1, 24, 0, {}, Bytes(12, 0))},
            {"bmp not BM", "bmp", Bytes(60, 'x')},
            {"pcx version 4", "pcx", Pcx(2, 1, 2, {1, 2}, 4)},
            {"pcx data runs out", "pcx", Pcx(4, 4, 4, {1, 2, 3})},
            {"pcx shorter than its palette", "pcx", Bytes(500, 12)},
            {"pcx huge", "pcx", Pcx(65535, 65535, 65535, {0xFF, 1})},
            {"pcx of three planes (24-bit colour)", "pcx", Pcx(2, 1, 2, Bytes(6, 1), 5, 3)},
        };
        for (const Bad& c : cases)
        {
            PixelBuffer b;
            // The buffer starts with a 2 x 2 surface, so a reader that fails without clearing it
            // would be caught by the checks below.
            b.Create({2, 2}, 0, PixelBuffer::kXRGB, nullptr, 0);
            EXPECT_FALSE(Read(b, c.kind, c.file)) << c.what;
            EXPECT_EQ(b.GetData(), nullptr) << c.what;
            EXPECT_EQ(b.GetWidth(), 0) << c.what;
        }
        Bytes noMarker = Pcx(1, 1, 1, {1});
        // Replaces the palette marker 12, which stands right before the 768 palette bytes, while
        // everything else in the file stays valid.
        noMarker[noMarker.size() - 769] = 11;
        PixelBuffer b;
        EXPECT_FALSE(b.ReadPCX(noMarker.data(), std::int64_t(noMarker.size())));
    }

    TEST(ImageLoad, NamesDecideTheReaderAndJpegIsRecognisedButNotRead)
    {
        TempFolder folder;
        // The same valid TGA goes under every name, so a refusal can only come from the name.
        const Bytes tga = Tga(2, 0, 0, 0, 1, 1, 24, 0x20, {1, 2, 3});
        for (const char* name : {"a.jpg", "a.JPEG", "a.png", "noextension"})
            folder.Write(name, AsString(tga));
        PixelBuffer b;
        for (const char* name : {"a.jpg", "a.JPEG", "a.png", "noextension", "missing.tga"})
            EXPECT_FALSE(b.Load(folder.Path(name).c_str())) << name;
        EXPECT_FALSE(b.Load(nullptr));
        EXPECT_FALSE(b.Load(""));

        // The block-compressed form is expanded by the file layer.
        const std::string packed = folder.Path("packed.tga");
        File file;
        // The block scope of the file ends with Close before the folder reads it back; the packed
        // data has to be complete on disk by then.
        ASSERT_EQ(file.Open(packed.c_str(), kFileWriteCompressed | kFileCreate), kFileOk);
        file.Write(tga.data(), int(tga.size()), 1);
        file.Close();
        // Confirms that the file on disk really differs from the plain TGA; otherwise the load
        // below would not show that anything was expanded.
        ASSERT_NE(folder.Read("packed.tga").substr(0, 4), AsString(tga).substr(0, 4));
        ASSERT_TRUE(b.Load(packed.c_str()));
        EXPECT_EQ(b.GetPixel({0, 0}), 0xFF030201u);
    }

    TEST(ImageWrite, TgaStoresTheBottomRowFirstUnderABottomLeftOriginAndReadsBackUnchanged)
    {
        TempFolder folder;
        PixelBuffer b;
        ASSERT_TRUE(b.Create({2, 2}, 0, PixelBuffer::kARGB, nullptr, 0));
        const std::uint32_t top[] = {0x11223344, 0x55667788};
        const std::uint32_t bottom[] = {0x99AABBCC, 0xDDEEFF00};
        // Rows are put in as raw 32-bit values, so each pixel keeps its own alpha. The four values
        // share no byte, which makes a swapped row or channel visible.
        b.FromRow32(b.GetRow(0), reinterpret_cast<const std::uint8_t*>(top), 2);
        b.FromRow32(b.GetRow(1), reinterpret_cast<const std::uint8_t*>(bottom), 2);
        const std::string path = folder.Path("out.tga");
        ASSERT_TRUE(b.Save(path.c_str()));
        const std::string bytes = folder.Read("out.tga");
        // A descriptor of 0 means that rows start at the bottom, hence the order bottom, top in
        // the loop below. Comparing the entire file also pins down the header.
        Bytes expected = Tga(2, 0, 0, 0, 2, 2, 32, 0, {});
        for (std::uint32_t v : {bottom[0], bottom[1], top[0], top[1]})
            Put32(expected, v);
        EXPECT_EQ(bytes, AsString(expected));
        PixelBuffer back;
        ASSERT_TRUE(back.Load(path.c_str()));
        EXPECT_EQ(Pixels(back), (std::vector<std::uint32_t>{top[0], top[1], bottom[0], bottom[1]}));
        // The 32-bit depth alone is enough for the reader to choose a format with alpha, although
        // the descriptor declares no alpha bits.
        EXPECT_EQ(back.GetFormat(), PixelBuffer::kARGB);
    }

    TEST(ImageWrite, BmpRowsArePaddedAndReadBackUnchanged)
    {
        TempFolder folder;
        PixelBuffer b;
        ASSERT_TRUE(b.Create({3, 1}, 0, PixelBuffer::kXRGB, nullptr, 0));
        const std::uint32_t row[] = {0xFF010203, 0xFF040506, 0xFF070809};
        b.FromRow32(b.GetData(), reinterpret_cast<const std::uint8_t*>(row), 3);
        ASSERT_TRUE(b.Save(folder.Path("three.bmp").c_str()));
        const std::string bytes = folder.Read("three.bmp");
        // Three pixels take 9 bytes, padded to 12 so that the row is a multiple of four, after 54
        // bytes of headers.
        ASSERT_EQ(bytes.size(), 54u + 12u);
        // The writer stores the rows from the top, hence the height of -1. The zero pixels here
        // only supply the right length; just the first 54 bytes are compared.
        const Bytes header = Bmp(3, -1, 24, 0, {}, Bytes(12, 0));
        EXPECT_EQ(bytes.substr(0, 54), AsString(header).substr(0, 54));
        EXPECT_EQ(bytes.substr(54), AsString({3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));

        PixelBuffer square;
        ASSERT_TRUE(square.Create({4, 2}, 0, PixelBuffer::kARGB, nullptr, 0));
        // Pixel i gets red i, green 2i and blue 3i. The largest, 21, fits in its byte, so no
        // channel carries into the next. Alpha is 0x80 in order to show that BMP drops it.
        for (int i = 0; i < 8; ++i)
            square.SetPixel({i % 4, i / 4}, 0x80000000u | std::uint32_t(i * 0x010203), square.GetBounds());
        ASSERT_TRUE(square.Save(folder.Path("square.BMP").c_str()));
        PixelBuffer back;
        ASSERT_TRUE(back.Load(folder.Path("square.BMP").c_str()));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(back.GetPixel({i % 4, i / 4}), 0xFF000000u | std::uint32_t(i * 0x010203)); // opaque now
    }

    TEST(ImageWrite, WrongFormatsAndNamesFailAndAFailedSaveKeepsTheOldFile)
    {
        TempFolder folder;
        PixelBuffer rgb;
        // 24-bit surfaces are refused by both writers, although a BMP stores 24-bit pixels: its
        // input is a 32-bit surface.
        ASSERT_TRUE(rgb.Create({2, 2}, 0, PixelBuffer::kRGB24, nullptr, 0));
        EXPECT_FALSE(rgb.Save(folder.Path("a.tga").c_str()));
        EXPECT_FALSE(rgb.Save(folder.Path("a.bmp").c_str()));
        PixelBuffer opaque;
        ASSERT_TRUE(opaque.Create({2, 2}, 0, PixelBuffer::kXRGB, nullptr, 0));
        EXPECT_FALSE(opaque.Save(folder.Path("a.tga").c_str())); // TGA takes format 2 only
        EXPECT_FALSE(opaque.Save(folder.Path("a.pcx").c_str()));
        // BMP accepts this format, as the test above shows, so the missing folder is what makes
        // this save fail.
        EXPECT_FALSE(opaque.Save(folder.Path("missing/a.bmp").c_str()));
        folder.Write("keep.tga", "old");
        EXPECT_FALSE(opaque.Save(folder.Path("keep.tga").c_str()));
        EXPECT_EQ(folder.Read("keep.tga"), "old");
        // One entry, keep.tga, may remain. The count covers the failed saves further up too, since
        // they used the same folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                std::filesystem::directory_iterator()),
                  1); // no temporary left behind
    }
}
