// Cursor, icon, bitmap-border and font resources read from descriptors in a database, and what their handles
// answer when a resource cannot be had.
#include "LogTap.h"
#include "ResourceTestData.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/KernelResources/BitmapBaseResource.h"
#include "Qov/Interface/CursorResource.h"
#include "Qov/Interface/FontFxTT.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/Interface/InterfaceResources.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qov;
using namespace InterfaceTest;
using QovTest::LogTap;

namespace
{
    // Each test starts with these pictures and the font image written to the database, so a
    // descriptor can name them straight away. Locks taken through Locked are held until the
    // fixture goes. Tests that expect a refusal call data.Use and Lock themselves, and give back
    // only a lock that succeeded.
    class InterfaceResources : public ::testing::Test
    {
    protected:
        InterfaceResources()
        {
            // The sizes and colours here are built into the expected values of the tests: 20 x 10
            // enters the icon sums, and opaque green, red and blue are what the pixel checks look
            // for after drawing.
            data.WriteImage("pic.tga", *Image(20, 10, 0xFF00FF00));
            data.WriteImage("red.tga", *Image(4, 4, 0xFFFF0000));
            data.WriteImage("blue.tga", *Image(4, 4, 0xFF0000FF));
            data.WriteImage("font8.tga", *GridFontImage(16, 8, 10, 12, TestWidths()));
        }

        // Answers null when the name gives no resource, when locking fails, or when the resource
        // is not a T.
        template <class T>
        T* Locked(const char* name)
        {
            Resource* resource = data.Use(name);
            if (!resource || resource->Lock(0) != RES_OK)
                return nullptr;
            // Recorded before the cast, so that a resource of another type, for which the caller
            // gets null, still has its lock given back at the end.
            locked.push_back(resource);
            return dynamic_cast<T*>(resource);
        }

        // The body runs before the members are destroyed, so the resources are unlocked while the
        // data they came from still exists.
        ~InterfaceResources() override
        {
            for (Resource* resource : locked)
                resource->Unlock();
        }

        Data data;
        std::vector<Resource*> locked;
    };
}

TEST(InterfaceWords, Justification)
{
    struct Case
    {
        const char* word;
        // The values are bits: centre is left and right together (1 | 2 = 3), middle is top and
        // bottom together (4 | 8 = 12). Letter case does not matter, and a word that is not known,
        // such as "Mid", gives 0, as does a null pointer.
        std::uint32_t value;
    } cases[] = {{"Left", 1},   {"right", 2},  {"Centre", 3}, {"CENTER", 3}, {"Top", 4},
                 {"bottom", 8}, {"Middle", 12}, {"Mid", 0},    {"", 0},       {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(JustificationWord(c.word), c.value) << (c.word ? c.word : "(null)");
}

TEST_F(InterfaceResources, IconKeysAndDefaults)
{
    // The lines differ on purpose in how they are written: with and without spaces round the
    // equals sign, with no equals sign at all, with a key in lower case, and with a space inside a
    // pair. The unknown key at the end must not keep the icon from loading.
    data.Write("full.icon.txt", "Image.Bitmap = pic.tga\n"
                                "Image.Just.Hor Right\nimage.just.ver=Bottom\nImage.Offset=1,2\nMin.Size=5,6\n"
                                "Text.Font=font8.tga.font\nText.Just.Hor=Centre\nText.Just.Ver=Middle\n"
                                "Text.Offset=3, 4\nUnknown.Key=7\n");
    data.Write("empty.icon.txt", "; nothing\n");
    auto* full = Locked<IconResource>("full.icon");
    ASSERT_NE(full, nullptr);
    EXPECT_NE(full->GetPicture(), nullptr);
    // The horizontal and the vertical word come from two keys but are answered as one mask: right
    // 2 and bottom 8 make 10.
    EXPECT_EQ(full->GetImageJustification(), 2u | 8u);
    EXPECT_EQ(full->GetImageOffset(), (Point{1, 2}));
    EXPECT_EQ(full->GetMinSize(), (Size{5, 6}));
    EXPECT_NE(full->GetFont().GetResource(), nullptr);
    EXPECT_EQ(full->GetTextJustification(), 3u | 12u);
    EXPECT_EQ(full->GetTextOffset(), (Point{3, 4}));
    // A descriptor with nothing but a comment is valid: it locks, and each value asked for below
    // is zero or null.
    auto* empty = Locked<IconResource>("empty.icon");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetPicture(), nullptr);
    EXPECT_EQ(empty->GetImageJustification(), 0u);
    EXPECT_EQ(empty->GetTextOffset(), (Point{0, 0}));
    EXPECT_EQ(empty->GetMinSize(), (Size{0, 0}));
    EXPECT_EQ(empty->SizeFor(0, ""), (Size{0, 0}));
}

TEST_F(InterfaceResources, IconSizes)
{
    // Picture 20 x 10 offset (1, 2): 21 x 12. Text "ab" 10 x 12 offset (3, 4): 13 x 16.
    struct Case
    {
        const char* name;
        const char* justification;
        // Stacked, the wider part sets the width and the heights add up: max(21, 13) by 12 + 16.
        // Side by side it is the reverse: 21 + 13 by max(12, 16). When both are centred they
        // overlap, and each direction takes the larger: 21 by 16. A minimum size larger than the
        // content wins outright.
        Size size;
    } cases[] = {
        {"stacked", "Image.Just.Hor=Centre\nImage.Just.Ver=Top\nText.Just.Hor=Centre\nText.Just.Ver=Bottom\n", {21, 28}},
        {"sides", "Image.Just.Hor=Left\nImage.Just.Ver=Middle\nText.Just.Hor=Right\nText.Just.Ver=Middle\n", {34, 16}},
        {"over", "Image.Just.Hor=Centre\nImage.Just.Ver=Middle\nText.Just.Hor=Centre\nText.Just.Ver=Middle\n", {21, 16}},
        {"minimum", "Min.Size=100,40\n", {100, 40}},
    };
    for (const Case& c : cases)
    {
        // The picture, font and offsets are the same for each case, so only the justification or
        // the minimum size accounts for the different results.
        data.Write(std::string(c.name) + ".icon.txt",
                   std::string("Image.Bitmap=pic.tga\nImage.Offset=1,2\nText.Font=font8.tga.font\nText.Offset=3,4\n") +
                       c.justification);
        auto* icon = Locked<IconResource>((std::string(c.name) + ".icon").c_str());
        ASSERT_NE(icon, nullptr) << c.name;
        EXPECT_EQ(icon->SizeFor(0, "ab"), c.size) << c.name;
    }
    // Wrapped within a width: "aaa bbb" in 20 pixels is two lines.
    auto* stacked = Locked<IconResource>("stacked.icon");
    // The sum is the picture's 10 plus its offset 2, then two text lines of 12, then the text's
    // vertical offset 4: 40 in all.
    EXPECT_EQ(stacked->HeightFor(0, "aaa bbb", 20), 12 + 24 + 4);
    // Each of these letters advances 5 pixels, so three give 15. The picture and the text offset
    // are not part of this width.
    EXPECT_EQ(stacked->TextWidth("abc"), 15);

    // Drawing: the picture justified in the rectangle, the text below it moved by the pressed offset.
    auto target = Image(40, 40, 0);
    stacked->Draw(*target, {0, 0, 40, 40}, target->GetBounds(), {1, 1}, 0, "ab");
    EXPECT_EQ(target->GetPixel({11, 2}), 0xFF00FF00u); // (40 - 20) / 2 + 1, offset y 2
    // One pixel left of the picture is still untouched, which pins its left edge at exactly 11.
    EXPECT_EQ(target->GetPixel({10, 2}), 0u);
    // Text rectangle (4, 5, 36, 35), centred, at the bottom: "ab" from x 4 + 13 = 17, y 40 - 12 = 28.
    EXPECT_EQ(target->GetPixel({17, 28}), GlyphColour('a'));
    // The text rectangle starts at the text offset plus the pressed offset, (3 + 1, 4 + 1), and
    // loses the same amounts in size: 36 by 35. Centring 10 pixels in 36 leaves 13 on the left, so
    // column 16 must stay empty.
    EXPECT_EQ(target->GetPixel({16, 28}), 0u);
}

TEST_F(InterfaceResources, IconOffsetsBeyondAScreenAreRefusedNamingTheFileAndKey)
{
    // Values that wrap or overflow the sums of drawing and measuring, and the largest that load.
    struct Case
    {
        const char* name;
        const char* line;
        const char* key;  // empty: loads
        // Compared only for the case that loads; the refused ones leave them at zero.
        Point image, text;
    } cases[] = {
        {"lowest-text", "Text.Offset = 20,-2147483648", "Text.Offset", {}, {}},
        {"highest-image", "Image.Offset = 2,2147483647", "Image.Offset", {}, {}},
        {"wraps-to-one", "Image.Offset = 4294967297,0", "Image.Offset", {}, {}},
        {"beyond-long", "Text.Offset = 0,99999999999999999999999", "Text.Offset", {}, {}},
        {"just-beyond", "Text.Offset = -16385,0", "Text.Offset", {}, {}},
        {"edges", "Image.Offset = -16384,16384\nText.Offset = 16384,-16384", "", {-16384, 16384}, {16384, -16384}},
    };
    LogTap log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The tap collects for as long as it lives, so without this a message from an earlier case
        // could satisfy the check of a later one.
        log.lines.clear();
        data.Write(std::string(c.name) + ".icon.txt",
                   std::string("Image.Bitmap=pic.tga\nText.Font=font8.tga.font\n") + c.line + "\n");
        // Locked is not used here because it would answer null for a refused icon, and the test
        // still has to draw with that object.
        Resource* resource = data.Use((std::string(c.name) + ".icon").c_str());
        ASSERT_NE(resource, nullptr);
        auto* icon = dynamic_cast<IconResource*>(resource);
        ASSERT_NE(icon, nullptr);
        const bool loads = !*c.key;
        const bool locked = resource->Lock(0) == RES_OK;
        EXPECT_EQ(locked, loads);
        EXPECT_EQ(log.Names({std::string(c.name) + ".icon.txt", c.key, "line 3"}), !loads) << log.First();
        // Whatever loaded draws and measures; a refused icon draws nothing.
        auto target = Image(40, 40, 0);
        // Called whether or not the lock succeeded. With the extreme offsets that load, the point
        // is that drawing and measuring get through the sums at all; the size itself is not
        // compared.
        icon->Draw(*target, {0, 0, 40, 40}, target->GetBounds(), {1, 1}, 0, "ab");
        icon->SizeFor(0, "ab");
        if (!locked)
        {
            EXPECT_EQ(target->GetPixel({0, 0}), 0u);
            // Leaves before Unlock, as there is no lock to give back.
            continue;
        }
        if (loads)
        {
            EXPECT_EQ(icon->GetImageOffset(), c.image);
            EXPECT_EQ(icon->GetTextOffset(), c.text);
        }
        resource->Unlock();
    }
}

TEST_F(InterfaceResources, PairsAndRectanglesBeyondAScreenAreRefusedNamingTheFileKeyAndLine)
{
    // Each number of a pair or rectangle either loads as written or refuses the file: values that an int would
    // wrap (2^32 + 40 reads as 40), that lie past int or long, or just past a screen; then the edges that load.
    struct Case
    {
        // Carries the extension, unlike the names of the icon cases above, because this table
        // mixes four kinds of resource.
        const char* name;
        const char* text;
        const char* key; // empty: loads
        int line;
        // Checks the values that were read; it runs only while the resource is locked, and is left
        // empty for descriptors that are refused.
        std::function<void(Resource*)> loaded;
    };
    const Case cases[] = {
        {"wraps.icon", "Image.Bitmap=pic.tga\nMin.Size = 4294967336,40\n", "Min.Size", 2, {}},
        {"below-int.icon", "Min.Size = 40,-2147483649\n", "Min.Size", 1, {}},
        {"past-screen.icon", "; a comment\n\nMin.Size = 16385,1\n", "Min.Size", 3, {}},
        {"indent.bmborder", "Image {\n  Image=red.tga\n  Indent=1,2,3,2147483648\n}\n", "Indent", 3, {}},
        {"repeat.bmborder", "Image {\n  Image=red.tga\n  Repeat=0,0,-4294967295,1\n}\n", "Repeat", 3, {}},
        {"area.bmframe", "; the image's left half\nArea=0,0,4294967306,10\nImage=pic.tga\n", "Area", 2, {}},
        {"hot.cursor", "File=pic.tga\n\nHotSpot = 99999999999999999999,0\n", "HotSpot", 3, {}},
        {"edges.icon", "Min.Size = 16384,-16384\n", "", 0,
         [](Resource* r) { EXPECT_EQ(dynamic_cast<IconResource*>(r)->GetMinSize(), (Size{16384, -16384})); }},
        {"edges.bmborder", "Image {\n  Image=red.tga\n  Indent=-16384,16384,0,7\n  Repeat=0,0,16384,2\n}\n", "", 0,
         [](Resource* r) {
             // Indent is read in the order left, top, right, bottom. Of the four numbers of
             // Repeat, the last two arrive in repeatX and repeatY.
             const auto& part = dynamic_cast<BitmapBorderResource*>(r)->GetPart(0);
             EXPECT_EQ((std::vector<int>{part.left, part.top, part.right, part.bottom, part.repeatX, part.repeatY}),
                       (std::vector<int>{-16384, 16384, 0, 7, 16384, 2}));
         }},
        {"edges.bmframe", "Area=-16384,0,16384,10\nImage=pic.tga\n", "", 0,
         [](Resource* r) { EXPECT_EQ(dynamic_cast<BitmapBaseResource*>(r)->GetArea(), (Rect{-16384, 0, 16384, 10})); }},
        {"edges.cursor", "File=pic.tga\nHotSpot = -16384, 16384\n", "", 0,
         [](Resource* r) { EXPECT_EQ(dynamic_cast<CursorResource*>(r)->GetHotSpot(), (Point{-16384, 16384})); }},
    };
    LogTap log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        data.Write(std::string(c.name) + ".txt", c.text);
        Resource* resource = data.Use(c.name);
        ASSERT_NE(resource, nullptr);
        const bool loads = !*c.key;
        const bool locked = resource->Lock(0) == RES_OK;
        EXPECT_EQ(locked, loads);
        // The key is looked for with its quotation marks, so a longer word that merely contains it
        // does not count as a match.
        EXPECT_EQ(log.Names({std::string(c.name) + ".txt", std::string("\"") + c.key + "\"",
                             "line " + std::to_string(c.line)}),
                  !loads)
            << log.First();
        if (locked)
        {
            // Calling an empty std::function throws, so a case without a check that loaded by
            // mistake is reported by the comparison above and not by an exception here.
            if (c.loaded)
                c.loaded(resource);
            resource->Unlock();
        }
    }
}

TEST_F(InterfaceResources, BorderPartsEachInTheirHalf)
{
    // Two parts share a group and take opposite sides, while a third stands outside it with
    // indents and no Repeat line, so that its repeat values are the defaults.
    data.Write("frame.bmborder.txt", "Group {\n"
                                     "  Image {\n    Image=red.tga\n    Just=Left\n    Repeat=0,0,0,0\n  }\n"
                                     "  Image {\n    Image=blue.tga\n    Just=Right\n    Repeat=0,0,0,0\n  }\n"
                                     "}\n"
                                     "Image {\n  Image=red.tga\n  Indent=1,2,3,4\n  Just=Bottom\n}\n");
    auto* border = Locked<BitmapBorderResource>("frame.bmborder");
    ASSERT_NE(border, nullptr);
    ASSERT_EQ(border->GetPartCount(), 3u);
    // Parts inside the Group block carry its number, 1; a part outside any group has 0.
    EXPECT_EQ(border->GetPart(0).group, 1);
    EXPECT_EQ(border->GetPart(1).group, 1);
    EXPECT_EQ(border->GetPart(2).group, 0);
    EXPECT_EQ(border->GetPart(2).repeatX, 0);
    EXPECT_EQ(border->GetPart(2).repeatY, 1);
    EXPECT_EQ(border->GetPart(2).justification, 8u);
    // The width is odd on purpose. The left part gets 41 / 2 = 20 columns, and the right part
    // starts at 20 and takes the remaining 21, so the halves neither overlap nor leave a gap.
    const Rect target{0, 0, 41, 8};
    EXPECT_EQ(border->PartArea(0, target), (Rect{0, 0, 20, 8}));
    EXPECT_EQ(border->PartArea(1, target), (Rect{20, 0, 21, 8}));
    // The third part has the whole rectangle less its indents 1, 2, 3, 4: width 41 - 1 - 3 = 37
    // and height 8 - 2 - 4 = 2, starting at (1, 2).
    EXPECT_EQ(border->PartArea(2, target), (Rect{1, 2, 37, 2}));
    auto image = Image(41, 8, 0);
    border->Draw(*image, target, image->GetBounds());
    // The pixels checked lie in rows 0 and 7, clear of the third part, which is also red but
    // covers only rows 2 and 3. Columns 19 and 20 show the seam, and (40, 7) shows that a 4 x 4
    // picture fills a half whose width is no multiple of 4.
    EXPECT_EQ(image->GetPixel({0, 0}), 0xFFFF0000u);
    EXPECT_EQ(image->GetPixel({19, 0}), 0xFFFF0000u);
    EXPECT_EQ(image->GetPixel({20, 0}), 0xFF0000FFu);
    EXPECT_EQ(image->GetPixel({40, 7}), 0xFF0000FFu);
}

TEST_F(InterfaceResources, AnImageBlockOpenedInsideAnotherIsRefusedWithItsLine)
{
    // The outer part's picture is queued for look-up when the inner block opens: the border must not load.
    data.Write("nested.bmborder.txt", "Image {\n  Image=red.tga\n  Image {\n    Image=blue.tga\n  }\n}\n");
    LogTap log;
    Resource* resource = data.Use("nested.bmborder");
    ASSERT_NE(resource, nullptr);
    EXPECT_NE(resource->Lock(0), RES_OK);
    auto* border = dynamic_cast<BitmapBorderResource*>(resource);
    ASSERT_NE(border, nullptr);
    // A refused border keeps no parts, not even the outer one that had been read before the error.
    EXPECT_EQ(border->GetPartCount(), 0u);
    EXPECT_TRUE(log.Names({"nested.bmborder", "line 3"})) << log.First();
    // The same parts one after the other load.
    data.Write("apart.bmborder.txt", "Image {\n  Image=red.tga\n}\nImage {\n  Image=blue.tga\n}\n");
    auto* apart = Locked<BitmapBorderResource>("apart.bmborder");
    ASSERT_NE(apart, nullptr);
    EXPECT_EQ(apart->GetPartCount(), 2u);
}

TEST_F(InterfaceResources, CursorsAndNamesOutsideTheDatabase)
{
    data.WriteImage("arrow.tga", *Image(32, 32, 0xFF000000));
    data.Write("Arrow.cursor.txt", "File=arrow.tga\nHotSpot=16, 16\n");
    // The descriptors that follow fail for different reasons: no File key, a picture that does not
    // exist, and then names that lead out of the database by a parent directory, an absolute path,
    // a drive letter, or a step up hidden behind a sub-directory.
    data.Write("nofile.cursor.txt", "HotSpot=1,2\n");
    data.Write("missing.cursor.txt", "File=none.tga\n");
    data.Write("up.cursor.txt", "File=../arrow.tga\n");
    data.Write("abs.icon.txt", "Image.Bitmap=/etc/pic.tga\n");
    data.Write("drive.bmborder.txt", "Image {\n Image=C:pic.tga\n}\n");
    data.Write("font.icon.txt", "Text.Font=sub/../../font8.tga.font\n");
    auto* arrow = Locked<CursorResource>("Arrow.cursor");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->GetHotSpot(), (Point{16, 16}));
    // The descriptor gives no area, so the whole 32 x 32 picture is used.
    EXPECT_EQ(arrow->GetArea(), (Rect{0, 0, 32, 32}));
    ASSERT_NE(arrow->GetBitmap(), nullptr);
    BitmapBorderResource* drive = nullptr;
    for (const char* name : {"nofile.cursor", "missing.cursor", "up.cursor", "abs.icon", "drive.bmborder", "font.icon"})
    {
        // Looking the name up still gives an object for each of these; the refusal comes only when
        // it is locked.
        Resource* resource = data.Use(name);
        ASSERT_NE(resource, nullptr) << name;
        EXPECT_NE(resource->Lock(0), RES_OK) << name;
        if (auto* border = dynamic_cast<BitmapBorderResource*>(resource))
            drive = border;
    }
    // A border that cannot be locked draws nothing.
    ASSERT_NE(drive, nullptr);
    auto image = Image(8, 8, 0);
    drive->Draw(*image, {0, 0, 8, 8}, {0, 0, 8, 8});
    EXPECT_EQ(image->GetPixel({0, 0}), 0u);
}

TEST_F(InterfaceResources, FontResourcesAndTheirFallbacks)
{
    FontHandle image;
    image.Assign(&data.Db(), "font8.tga.font");
    auto* imageFont = dynamic_cast<FontResource*>(image.GetResource());
    ASSERT_NE(imageFont, nullptr);
    EXPECT_TRUE(imageFont->IsImageFont());
    EXPECT_EQ(image.LineHeight(), 12);
    EXPECT_EQ(image.TextWidth("ab"), 10);

    FontHandle arial;
    // The name itself describes the font: face, height, colour in hexadecimal, and style, with no
    // descriptor file written for it.
    arial.Assign(&data.Db(), "Arial,12,FFFFFF,1.font");
    ASSERT_NE(arial.GetResource(), nullptr);
    Font* font = arial.Lock();
    ASSERT_NE(font, nullptr);
    auto* resource = dynamic_cast<FontResource*>(arial.GetResource());
    EXPECT_FALSE(resource->IsImageFont());
    EXPECT_TRUE(resource->IsDescribedByName());
    EXPECT_EQ(resource->GetHeight(), 12);
    EXPECT_EQ(resource->GetColour(), 0xFFFFFFu);
    EXPECT_EQ(resource->GetStyle(), 1);
    auto* effect = dynamic_cast<FontFxTT*>(font->GetEffect());
    ASSERT_NE(effect, nullptr);
    // Height 12 becomes 16 pixels, the ratio of 4 to 3 that points have to pixels at 96 to the
    // inch.
    EXPECT_EQ(effect->GetPixelSize(), 16);
    EXPECT_EQ(effect->GetColour(), 0xFFFFFFu);
    arial.Unlock();
    // Asked after the unlock: the size must still be known then.
    EXPECT_GT(resource->GetDataSize(), 0);

    // Effect lists: unknown plugins are passed over.
    for (const char* name : {"TrueType(DejaVu Sans Mono, 10).font", "Glow(3), TrueType(Arial,9).font"})
    {
        FontHandle listed;
        listed.Assign(&data.Db(), name);
        EXPECT_NE(listed.Lock(), nullptr) << name;
        listed.Unlock();
    }

    // What cannot be made answers the fixed values and draws nothing.
    data.WriteImage("broken.tga", *Image(1, 1, 0xFFFFFFFF));
    // In order: a picture of one pixel that holds no glyph grid, a face that does not exist, a
    // missing closing bracket, a size of zero, and a description with three fields where the
    // working one above has four.
    for (const char* name : {"broken.tga.font", "NoSuchFace.font", "TrueType(Arial,12.font", "TrueType(Arial,0).font",
                             "Arial,12,FFFFFF.font"})
    {
        FontHandle bad;
        bad.Assign(&data.Db(), name);
        EXPECT_EQ(bad.Lock(), nullptr) << name;
        EXPECT_EQ(bad.LineHeight(), 10) << name;
        EXPECT_EQ(bad.CharWidth('a'), 2) << name;
        EXPECT_EQ(bad.TextWidth("abc"), 6) << name;
        EXPECT_EQ(bad.Measure(0, "abcd", -1), (Size{8, 10})) << name;
        auto target = Image(20, 20, 0);
        bad.DrawText(*target, target->GetBounds(), target->GetBounds(), 0, 0, "abc", -1);
        EXPECT_EQ(target->GetPixel({0, 0}), 0u);
    }
    // A handle that was never assigned a name answers the same line height as one whose font
    // failed.
    FontHandle none;
    EXPECT_EQ(none.LineHeight(), 10);
}
