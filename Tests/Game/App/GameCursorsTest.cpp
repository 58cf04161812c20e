/*
 * Checks how GameCursors reads a cursor picture by its number. Tga builds picture bytes in memory,
 * and the test writes them with short text descriptions into a temporary folder, then asks
 * ReadPicture for one number after another. Good pictures are judged by their contents and hot
 * spot, bad ones by the file name in the error text.
 */
#include "Game/App/GameCursors.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Trellan::GameCursors;

// An uncompressed 32-bit TGA, rows from the top, of width x height pixels 0xAARRGGBB.
std::string Tga(int width, int height, const std::vector<uint32_t>& pixels)
{
    // Header fields that are not set below stay zero, so the picture has no id text and no colour
    // map.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(width & 0xFF);
    out[13] = char(width >> 8);
    out[14] = char(height & 0xFF);
    out[15] = char(height >> 8);
    out[16] = 32;
    out[17] = 0x28; // top-left origin, eight alpha bits
    // Lowest byte first gives the file's blue, green, red, alpha order: 0x80FF0000 is written as
    // 00 00 FF 80.
    for (uint32_t p : pixels)
        for (int shift : {0, 8, 16, 24})
            out.push_back(char((p >> shift) & 0xFF));
    return out;
}

TEST(GameCursors, APictureReadsWithItsHotSpotAndABadOneSaysWhichFile)
{
    QovTest::TempFolder folder;
    const std::vector<uint32_t> pixels = {0xFF000000u, 0xFFFFFFFFu, 0x00000000u, 0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu};
    folder.Write("Resources/cursor104.tga", Tga(3, 2, pixels));
    folder.Write("Resources/cursor104.cursor.txt", "File = cursor104.tga\nHotSpot = 2, 1\n");
    // A hot spot beyond the picture comes back to its edge.
    folder.Write("Resources/cursor105.tga", Tga(3, 2, pixels));
    // This description has no File line, yet cursor105.tga must still be found. In a picture of 3
    // x 2 the hot spot 40, -3 becomes 2, 0.
    folder.Write("Resources/cursor105.cursor.txt", "HotSpot = 40, -3\n");
    folder.Write("Resources/cursor106.cursor.txt", "File = cursor106.tga\nHotSpot = 0, 0\n");
    folder.Write("Resources/cursor106.tga", "not a picture");
    folder.Write("Resources/cursor107.cursor.txt", "File = ../cursor104.tga\n");

    GameCursors::Picture picture;
    std::string error;
    ASSERT_TRUE(GameCursors::ReadPicture(folder.Path(), 104, picture, error)) << error;
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(picture.pixels, pixels);
    EXPECT_EQ(picture.hotX, 2);
    EXPECT_EQ(picture.hotY, 1);
    ASSERT_TRUE(GameCursors::ReadPicture(folder.Path(), 105, picture, error)) << error;
    EXPECT_EQ(picture.hotX, 2);
    EXPECT_EQ(picture.hotY, 0);

    struct Case {
        int resource;
        const char* named;
    };
    // 106 has an unreadable picture, 107 names a file outside its folder, and 108 has no files at
    // all; the last two must be blamed on the description.
    for (const Case& c : {Case{106, "cursor106.tga"}, Case{107, "cursor107.cursor.txt"}, Case{108, "cursor108.cursor.txt"}})
    {
        SCOPED_TRACE(c.resource);
        // Cleared so that text left by an earlier call cannot satisfy the search.
        error.clear();
        EXPECT_FALSE(GameCursors::ReadPicture(folder.Path(), c.resource, picture, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }

}

} // namespace
