// qovtool art build: draws the game's 2-D art from a recipe and writes it below an output folder: sprites packed
// into atlases with their descriptors, stand-alone pictures, cursors with their hot spots, image fonts, icon and
// bitmap-border descriptors. The recipe format is described at the top of Data/Interface/art.recipe.txt.
//
// Nothing is written until the whole recipe has been read: a bad line fails the run naming file and line, and
// leaves what an earlier run wrote as it was. The same recipe always gives the same bytes.
#include "Commands.h"
#include "GridFont.h"
#include "ToolFiles.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Platform/Glyphs/GlyphFace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

namespace QovTool
{
    namespace
    {
        // Turns a recipe into files in three stages. CmdArt splits each line into words and passes
        // them to Build::Line, which draws on one current picture and queues finished texts and
        // pictures in memory. Build::Finish then closes an open border and queues the atlas pages,
        // and Build::Write puts the queue on disk. Drawing commands describe a Shape and a Paint,
        // which Draw samples and blends into the picture. A problem in the recipe is thrown as
        // BadLine from any depth and caught in CmdArt, which adds the recipe's name and line.
        constexpr int kMaxSide = 4096;

        // A failure of the line being read.
        struct BadLine
        {
            // Holds the message without a position; CmdArt knows the line number and puts it in
            // front.
            std::string what;
        };

        // Marked as not returning, so value-returning helpers can end a failing branch with it and
        // code after a check can rely on the check.
        [[noreturn]] void Bad(const std::string& what) { throw BadLine{what}; }

        // ---- Pictures -----------------------------------------------------------------------------------------

        // Straight (not premultiplied) 0xAARRGGBB pixels, top row first.
        struct Picture
        {
            // pixels holds width * height values row by row. At does no range check, so callers
            // clip their coordinates first.
            int width = 0, height = 0;
            std::vector<std::uint32_t> pixels;

            Picture() = default;
            // The sides are widened before multiplying. Pixels start as 0, which is fully
            // transparent.
            Picture(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), 0) {}
            std::uint32_t& At(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
            std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
        };

        // Lays colour over the pixel with the given coverage (0 to 1), source over destination.
        void Blend(std::uint32_t& pixel, std::uint32_t colour, double coverage)
        {
            const double sa = double(colour >> 24) / 255.0 * coverage;
            // Besides saving work, this keeps the division below valid: with sa above 0, oa is
            // above 0 as well.
            if (sa <= 0.0)
                return;
            const double da = double(pixel >> 24) / 255.0;
            // Example: colour 80FFFFFF at coverage 0.5 over FF000000 gives sa = 128/255 * 0.5 =
            // 0.251 and oa = 1, and each channel becomes 255 * 0.251 = 64, so the pixel ends as
            // FF404040.
            const double oa = sa + da * (1.0 - sa);
            std::uint32_t out = std::uint32_t(std::lround(oa * 255.0)) << 24;
            for (int shift = 0; shift <= 16; shift += 8)
            {
                const double s = double((colour >> shift) & 0xFF), d = double((pixel >> shift) & 0xFF);
                // Dividing by oa keeps the result straight rather than premultiplied. Over a fully
                // transparent pixel da is 0, so the colour comes through unchanged and just the
                // alpha shows the coverage.
                const double c = (s * sa + d * da * (1.0 - sa)) / oa;
                out |= std::uint32_t(std::clamp(std::lround(c), 0L, 255L)) << shift;
            }
            pixel = out;
        }

        // A region of the plane: its bounds and whether a point lies inside.
        struct Shape
        {
            // The bounds merely limit which pixels Draw samples. Bounds that are too large cost
            // time; bounds that are too small cut the shape off.
            double x0, y0, x1, y1;
            // Has to own what it needs, since a Shape outlives the function that built it; the
            // shapes here capture by value or by move.
            std::function<bool(double, double)> inside;
        };

        using Paint = std::function<std::uint32_t(int, int)>;

        // Each pixel takes the paint with the part of its 4 x 4 samples that fall inside the shape.
        void Draw(Picture& picture, const Shape& shape, const Paint& paint)
        {
            constexpr int kSamples = 4;
            // Clips the bounds to the picture, which is what makes the unchecked At below valid.
            // Number limits coordinates to 1e6, so the conversions to int stay in range.
            const int xa = std::max(0, int(std::floor(shape.x0))), ya = std::max(0, int(std::floor(shape.y0)));
            const int xb = std::min(picture.width, int(std::ceil(shape.x1)) + 1);
            const int yb = std::min(picture.height, int(std::ceil(shape.y1)) + 1);
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x)
                {
                    int hits = 0;
                    for (int j = 0; j < kSamples; ++j)
                        for (int i = 0; i < kSamples; ++i)
                            hits += shape.inside(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples);
                    // The paint is asked once per covered pixel, with whole pixel coordinates, and
                    // coverage alone softens the edge.
                    if (hits)
                        Blend(picture.At(x, y), paint(x, y), double(hits) / (kSamples * kSamples));
                }
        }

        Paint Solid(std::uint32_t colour)
        {
            return [colour](int, int) { return colour; };
        }

        struct Point2
        {
            double x, y;
        };

        // Empty when a side is not positive (the inside of a frame thicker than half the rectangle).
        Shape RoundedRect(double x, double y, double w, double h, double r)
        {
            w = std::max(w, 0.0);
            h = std::max(h, 0.0);
            // The radius is cut to half the shorter side: a 40 x 10 rectangle with radius 8 gets
            // 5, which makes its short ends half circles.
            r = std::clamp(r, 0.0, std::min(w, h) / 2);
            return {x, y, x + w, y + h, [=](double px, double py) {
                        // Left and top edges belong to the shape, right and bottom ones do not, so
                        // rectangles that touch do not both claim a sample on the shared edge. A
                        // width or height of 0 leaves no point inside.
                        if (px < x || py < y || px >= x + w || py >= y + h)
                            return false;
                        // Finds the nearest point of the rectangle shrunk by r on each side and
                        // asks whether it lies within r. Along the straight edges this is met by
                        // the test above; only near the corners does it cut anything away.
                        const double cx = std::clamp(px, x + r, x + w - r), cy = std::clamp(py, y + r, y + h - r);
                        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
                    }};
        }

        // Even-odd rule.
        Shape Polygon(std::vector<Point2> points)
        {
            // The bounds start inside out, so the first point replaces all four.
            Shape s{1e9, 1e9, -1e9, -1e9, {}};
            for (const Point2& p : points)
            {
                s.x0 = std::min(s.x0, p.x);
                s.y0 = std::min(s.y0, p.y);
                s.x1 = std::max(s.x1, p.x);
                s.y1 = std::max(s.y1, p.y);
            }
            s.inside = [points = std::move(points)](double px, double py) {
                bool in = false;
                // j trails i by one and starts at the last point, so the edge that closes the
                // polygon is tested without repeating the first point in the list.
                for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
                {
                    const Point2 &a = points[i], &b = points[j];
                    // Counts the edges crossed by a ray going right from the point. The two ">"
                    // tests make a corner shared by two edges count consistently, and they fail
                    // for a horizontal edge, so the division never has a zero divisor. In a square
                    // from 0,0 to 10,10 the point 5,5 crosses just the right edge, an odd count,
                    // and is inside.
                    if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y))
                        in = !in;
                }
                return in;
            };
            return s;
        }

        double SegmentDistance2(Point2 p, Point2 a, Point2 b)
        {
            // Works with squared lengths throughout, so callers compare against a squared radius
            // and no root is taken.
            const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
            // A segment whose ends coincide is treated as a single point instead of dividing by
            // zero.
            double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
            // Holding t between 0 and 1 measures beyond an end to the end point itself, which
            // gives strokes their round ends and joints.
            t = std::clamp(t, 0.0, 1.0);
            const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
            return ex * ex + ey * ey;
        }

        // A stroke of the given width along the segments, round at the joints and ends.
        Shape Stroke(std::vector<Point2> points, double width, bool closed)
        {
            // Polygon is used for its bounds alone; its inside test is replaced below. It takes a
            // copy, because points is still needed for the new test.
            Shape s = Polygon(points);
            const double half = width / 2;
            s.x0 -= half;
            s.y0 -= half;
            s.x1 += half;
            s.y1 += half;
            s.inside = [points = std::move(points), half, closed](double px, double py) {
                const std::size_t n = points.size();
                // With three points an open stroke tests the segments 0-1 and 1-2, and a closed
                // one also 2-0, where the remainder wraps the index back to the first point.
                for (std::size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i)
                    if (SegmentDistance2({px, py}, points[i], points[(i + 1) % n]) <= half * half)
                        return true;
                return false;
            };
            return s;
        }

        Shape Union(Shape a, Shape b)
        {
            // Joining the tests before drawing means a pixel covered by both parts is blended
            // once, so a translucent colour does not come out denser where they overlap.
            return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1),
                    [a = std::move(a.inside), b = std::move(b.inside)](double x, double y) { return a(x, y) || b(x, y); }};
        }

        Shape Difference(Shape a, Shape b)
        {
            // Removing b cannot make a larger, so a's bounds still hold. If b is empty, all of a
            // remains.
            return {a.x0, a.y0, a.x1, a.y1,
                    [a = std::move(a.inside), b = std::move(b.inside)](double x, double y) { return a(x, y) && !b(x, y); }};
        }

        // An arc of a circle of radius r, width w centred on it, from angle a0 to a1 in degrees (0 along +x, 90
        // along +y, that is down), going with increasing angle.
        Shape Arc(double cx, double cy, double r, double w, double a0, double a1)
        {
            // The inner radius stops at 0, so a line at least twice as wide as the radius fills
            // the centre.
            const double outer = r + w / 2, inner = std::max(0.0, r - w / 2);
            const double sweep = a1 - a0;
            return {cx - outer, cy - outer, cx + outer, cy + outer, [=](double px, double py) {
                        const double dx = px - cx, dy = py - cy, d2 = dx * dx + dy * dy;
                        if (d2 > outer * outer || d2 < inner * inner)
                            return false;
                        // A full turn skips the angle test, so no seam can appear where the start
                        // and end meet.
                        if (sweep >= 360.0)
                            return true;
                        // Measures the point's angle from a0, so the final comparison needs only
                        // the sweep. For an arc from 350 to 370 the sweep is 20; a point at 5
                        // degrees gives -345, which wraps to 15 and is inside.
                        double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi - a0;
                        angle = std::fmod(angle, 360.0);
                        // fmod keeps the sign of its first argument, so negative angles are moved
                        // up into 0 to 360.
                        if (angle < 0)
                            angle += 360.0;
                        return angle <= sweep;
                    }};
        }

        // ---- Text ---------------------------------------------------------------------------------------------

        // Code points of UTF-8 text; bytes that do not form a character stand for themselves (Windows-1252).
        std::vector<std::uint32_t> CodePoints(const std::string& text)
        {
            std::vector<std::uint32_t> codes;
            for (std::size_t i = 0; i < text.size();)
            {
                const auto byte = std::uint8_t(text[i]);
                // The number of continuation bytes the lead byte announces; 0 means the byte is
                // taken by itself.
                int extra = byte >= 0xF0 && byte < 0xF8 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
                // Keeps the payload bits of the lead byte: 0x1F for one continuation byte, 0x0F
                // for two, 0x07 for three. The bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
                std::uint32_t code = extra ? byte & (0x3F >> extra) : byte;
                // False when the text ends before the sequence does, which also keeps the loop
                // from reading past the end.
                bool whole = i + std::size_t(extra) < text.size();
                for (int k = 1; whole && k <= extra; ++k)
                {
                    const auto next = std::uint8_t(text[i + std::size_t(k)]);
                    whole = (next & 0xC0) == 0x80;
                    code = code << 6 | (next & 0x3F);
                }
                // On a broken sequence only the first byte is consumed, so the bytes after it are
                // judged afresh. A lone E9 at the end of the text becomes code 0xE9.
                if (!extra || !whole)
                {
                    codes.push_back(byte);
                    ++i;
                }
                else
                {
                    codes.push_back(code);
                    i += std::size_t(extra) + 1;
                }
            }
            return codes;
        }

        // The coverage of one line of text: glyph ink combined by its maximum.
        struct TextMask
        {
            int width = 0, height = 0, ascender = 0;
            // One byte per pixel from 0 to 255, width * height of them, row by row from the top.
            std::vector<std::uint8_t> coverage;
        };

        TextMask RenderText(Qov::Platform::GlyphFace& face, const std::vector<std::uint32_t>& codes)
        {
            struct Placed
            {
                std::uint32_t code;
                int pen;
                Qov::Platform::GlyphBox box;
            };
            // The text is handled in two passes: this one measures and places every glyph, and the
            // next draws them once the size of the mask is known.
            std::vector<Placed> placed;
            int pen = 0, right = 0;
            for (std::uint32_t code : codes)
            {
                Qov::Platform::GlyphBox box;
                // A missing glyph fails the recipe line instead of leaving a gap in the picture.
                if (!face.Box(code, box))
                    Bad("the font has no glyph for the character " + std::to_string(code));
                placed.push_back({code, pen, box});
                // The right edge of the ink is tracked apart from the pen, because a negative c
                // pulls the pen back behind it.
                right = std::max(right, pen + box.a + box.b);
                pen += box.a + box.b + box.c;
            }
            TextMask mask;
            // The box of the text is its advance; ink that overhangs it is kept but does not move the text.
            mask.width = std::max(pen, right);
            mask.height = face.Height();
            mask.ascender = face.Metrics().ascender;
            mask.coverage.assign(std::size_t(mask.width) * std::size_t(mask.height), 0);
            std::vector<std::uint8_t> glyph;
            for (const Placed& p : placed)
            {
                // A glyph without ink, such as a blank, has already moved the pen and has nothing
                // to draw.
                if (p.box.b <= 0)
                    continue;
                // Cleared for each glyph, as the buffer is reused and the next one may have
                // another width.
                glyph.assign(std::size_t(p.box.b) * std::size_t(mask.height), 0);
                // The offset of -a puts the ink's left edge in column 0 of a buffer just b wide; a
                // is added back when x0 is worked out.
                if (!face.Render(p.code, -p.box.a, glyph.data(), p.box.b, p.box.b))
                    Bad("the font cannot draw the character " + std::to_string(p.code));
                const int x0 = p.pen + p.box.a;
                for (int y = 0; y < mask.height; ++y)
                    for (int x = 0; x < p.box.b; ++x)
                        if (x0 + x >= 0 && x0 + x < mask.width)
                        {
                            std::uint8_t& out = mask.coverage[std::size_t(y) * std::size_t(mask.width) + std::size_t(x0 + x)];
                            // Taking the larger value keeps touching glyphs from adding up to a
                            // darker spot where their soft edges overlap.
                            out = std::max(out, glyph[std::size_t(y) * std::size_t(p.box.b) + std::size_t(x)]);
                        }
            }
            return mask;
        }

        // ---- Recipe lines -------------------------------------------------------------------------------------

        // The words of a line: blanks separate them, double quotes hold blanks (\" and \\ inside), "#" outside
        // quotes starts a comment.
        std::vector<std::string> Words(const std::string& line)
        {
            std::vector<std::string> words;
            std::size_t i = 0;
            while (i < line.size())
            {
                const char c = line[i];
                // The carriage return counts as a blank, so recipes with Windows line ends read
                // the same.
                if (c == ' ' || c == '\t' || c == '\r')
                    ++i;
                else if (c == '#')
                    break;
                else if (c == '"')
                {
                    std::string word;
                    // The loop has no condition of its own: it ends at the closing quote, or by
                    // the error when the line runs out.
                    for (++i;; ++i)
                    {
                        if (i >= line.size())
                            Bad("a quoted word has no closing quote");
                        if (line[i] == '"')
                            break;
                        // A backslash before any other character is kept as an ordinary character.
                        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                            ++i;
                        word += line[i];
                    }
                    ++i;
                    // Refuses "a""b" rather than guessing whether one word or two were meant.
                    if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                        Bad("a quoted word runs into the next one");
                    // An empty pair of quotes still yields a word, so it counts as an argument.
                    words.push_back(word);
                }
                else
                {
                    // Quotes inside an unquoted word have no special meaning. A setting whose
                    // value holds blanks is therefore quoted as a whole, key included.
                    const std::size_t end = line.find_first_of(" \t\r", i);
                    words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
                    i = end == std::string::npos ? line.size() : end;
                }
            }
            return words;
        }

        double Number(const std::string& word, const char* what)
        {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            // The empty word needs its own test, since strtod then stops at the terminating zero
            // just as it does after a good number. The finite test refuses "inf" and "nan", which
            // strtod accepts, and the limit of 1e6 keeps later conversions to int in range.
            if (word.empty() || *end || !std::isfinite(v) || std::fabs(v) > 1e6)
                Bad(std::string(what) + " is a number, not \"" + word + "\"");
            return v;
        }

        // A size, a radius or a line width: a number not below 0.
        double Length(const std::string& word, const char* what)
        {
            const double v = Number(word, what);
            if (v < 0)
                Bad(std::string(what) + " is not below 0, not \"" + word + "\"");
            return v;
        }

        int Integer(const std::string& word, const char* what, int low, int high)
        {
            char* end = nullptr;
            const long v = std::strtol(word.c_str(), &end, 10);
            // A number too large for long comes back from strtol as the nearest limit of the type,
            // which the range test then refuses.
            if (word.empty() || *end || v < low || v > high)
                Bad(std::string(what) + " is a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not \"" + word + "\"");
            return int(v);
        }

        std::uint32_t Colour(const std::string& word)
        {
            // Exactly eight digits are required, so a colour without its alpha, such as FF0000, is
            // an error and the value fits 32 bits.
            if (word.size() != 8 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Bad("a colour is AARRGGBB in hexadecimal, not \"" + word + "\"");
            return std::uint32_t(std::strtoul(word.c_str(), nullptr, 16));
        }

        Point2 PointWord(const std::string& word)
        {
            const std::size_t comma = word.find(',');
            if (comma == std::string::npos)
                Bad("a point is X,Y, not \"" + word + "\"");
            // Splits at the first comma; a second one would remain in the y part, where Number
            // refuses it.
            return {Number(word.substr(0, comma), "a coordinate"), Number(word.substr(comma + 1), "a coordinate")};
        }

        // Several integers separated by commas.
        std::vector<int> Integers(const std::string& word, std::size_t count, const char* what)
        {
            std::vector<int> values;
            std::size_t start = 0;
            while (true)
            {
                const std::size_t comma = word.find(',', start);
                // An empty piece, as in "1,,2", reaches Integer as an empty word and is refused
                // there.
                values.push_back(Integer(word.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                                         what, -kMaxSide, kMaxSide));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            // Checked after splitting, so both too few and too many numbers are caught.
            if (values.size() != count)
                Bad(std::string(what) + " takes " + std::to_string(count) + " numbers separated by commas");
            return values;
        }

        // A name of a file below the output folder: relative, "/" between folders, no "." or ".." steps.
        std::string OutputName(const std::string& word)
        {
            if (word.empty() || word[0] == '/' || word.find('\\') != std::string::npos ||
                word.find(':') != std::string::npos)
                Bad("\"" + word + "\" is not a name below the output folder");
            std::size_t start = 0;
            // The "<=" lets the loop see the empty step after a trailing slash, so "a/" is refused
            // as well as "a//b".
            while (start <= word.size())
            {
                std::size_t end = word.find('/', start);
                if (end == std::string::npos)
                    end = word.size();
                const std::string step = word.substr(start, end - start);
                if (step.empty() || step == "." || step == "..")
                    Bad("\"" + word + "\" is not a name below the output folder");
                start = end + 1;
            }
            return word;
        }

        std::string BaseName(const std::string& path)
        {
            const std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        // A float as the configuration format reads it: always with a decimal point.
        std::string FloatText(double v)
        {
            char text[64];
            // Examples: 3 prints as "3" and becomes "3.0", 2.5 stays as it is, and a value printed
            // with an exponent is left alone.
            std::snprintf(text, sizeof text, "%.6g", v);
            std::string s = text;
            if (s.find_first_of(".e") == std::string::npos)
                s += ".0";
            return s;
        }

        bool JustificationWord(const std::string& word)
        {
            static const char* const kWords[] = {"Left", "Right", "Centre", "Center", "Top", "Bottom", "Middle"};
            // Case is ignored here, but callers write the word as the recipe spells it.
            for (const char* w : kWords)
                if (!strcasecmp(word.c_str(), w))
                    return true;
            return false;
        }

        // ---- The build ----------------------------------------------------------------------------------------

        struct Atlas
        {
            // Also the start of each page's file name: the page number and ".tga" are appended to
            // it.
            std::string prefix;
            int side = 0;
            std::vector<Picture> pages;
            // Where the next sprite goes on the last page, and the height of the tallest sprite in
            // the current row. Earlier pages are not filled further.
            int x = 0, y = 0, rowHeight = 0;
        };

        struct BorderPart
        {
            // The part's settings, each ended by a newline; CloseBorder splits them again to
            // indent them.
            std::string lines;
            // 0 for a part that stands before any "group" line; otherwise the number of its group
            // within the border.
            int group;
        };

        class Build
        {
        public:
            // Needs at least one word, because the first is the command. Call it for each line in
            // order, then Finish once, then Write.
            void Line(const std::vector<std::string>& words, int number);
            void Finish();
            bool Write(const std::string& folder, std::string& file, std::string& why) const;

        private:
            void Need(const std::vector<std::string>& w, std::size_t least, std::size_t most, const char* usage) const
            {
                // The counts include the command word itself.
                if (w.size() < least || w.size() > most)
                    Bad(std::string("usage: ") + usage);
            }
            // The picture stays current until the next "image" line, so one drawing can be saved
            // as a tga, a cursor and a sprite in turn.
            Picture& Current()
            {
                if (!m_picture)
                    Bad("draws before any \"image\" line");
                return *m_picture;
            }
            void Claim(const std::string& path)
            {
                // One set covers texts and pictures together, so two commands cannot quietly
                // overwrite each other's output.
                if (!m_claimed.insert(path).second)
                    Bad("\"" + path + "\" is written a second time");
            }
            void AddText(const std::string& path, std::string text)
            {
                Claim(path);
                m_texts.emplace_back(path, std::move(text));
            }
            void AddPicture(const std::string& path, const Picture& picture)
            {
                Claim(path);
                // Stores a copy, so drawing on after a "tga" line does not change what was saved.
                m_pictures.emplace_back(path, picture);
            }
            void CloseBorder();
            void Text(const std::vector<std::string>& w);
            void Sprite(const std::vector<std::string>& w);
            void Icon(const std::vector<std::string>& w);

            // Empty until the first "image" line.
            std::optional<Picture> m_picture;
            // The atlas that "sprite" lines fill. The next "atlas" line or Finish moves it to
            // m_atlases.
            std::unique_ptr<Atlas> m_atlas;
            std::vector<std::unique_ptr<Atlas>> m_atlases;
            std::set<std::string> m_claimed;
            std::vector<std::pair<std::string, std::string>> m_texts;
            std::vector<std::pair<std::string, Picture>> m_pictures;
            // Fonts already opened, by face name and by pixel size and style packed into one
            // number, so repeated text lines open the file once.
            std::map<std::pair<std::string, int>, std::unique_ptr<Qov::Platform::GlyphFace>> m_faces;
            // The border being described: its file and its parts so far.
            std::string m_border;
            // Kept for the message about a border without parts, which is noticed only at a later
            // line or at the end.
            int m_borderLine = 0;
            std::vector<BorderPart> m_parts;
            int m_group = 0;
        };

        void Build::Line(const std::vector<std::string>& w, int number)
        {
            const std::string& command = w[0];
            // A border has no closing command: the first line other than "part" or "group" ends
            // it, even a drawing command.
            if (!m_border.empty() && command != "part" && command != "group")
                CloseBorder();
            if (command == "image")
            {
                Need(w, 3, 3, "image WIDTH HEIGHT");
                // Replaces the former picture with a fully transparent one.
                m_picture.emplace(Integer(w[1], "a width", 1, kMaxSide), Integer(w[2], "a height", 1, kMaxSide));
            }
            else if (command == "fill")
            {
                Need(w, 2, 2, "fill COLOUR");
                Picture& p = Current();
                // Overwrites rather than blends, alpha included, so filling with 00000000 clears
                // the picture.
                std::fill(p.pixels.begin(), p.pixels.end(), Colour(w[1]));
            }
            else if (command == "gradient")
            {
                Need(w, 4, 9, "gradient COLOUR COLOUR down|across [X Y W H [RADIUS]]");
                Picture& p = Current();
                const std::uint32_t from = Colour(w[1]), to = Colour(w[2]);
                if (w[3] != "down" && w[3] != "across")
                    Bad("a gradient runs \"down\" or \"across\", not \"" + w[3] + "\"");
                // Need lets through 4 to 9 words, but 5 to 7 would be a rectangle with some of its
                // numbers left out.
                if (w.size() != 4 && w.size() < 8)
                    Bad("usage: gradient COLOUR COLOUR down|across [X Y W H [RADIUS]]");
                const bool down = w[3] == "down";
                // Without a rectangle the gradient covers the whole picture.
                double x = 0, y = 0, width = p.width, height = p.height, r = 0;
                if (w.size() >= 8)
                {
                    x = Number(w[4], "x");
                    y = Number(w[5], "y");
                    width = Length(w[6], "a width");
                    height = Length(w[7], "a height");
                    r = w.size() == 9 ? Length(w[8], "a radius") : 0.0;
                }
                // One less than the side, so the last row or column gets the second colour
                // exactly: at height 100 the span is 99 and row 99 has t = 1. The minimum of 1
                // avoids dividing by zero on a side of one pixel.
                const double span = std::max(1.0, (down ? height : width) - 1);
                const double origin = down ? y : x;
                Draw(p, RoundedRect(x, y, width, height, r), [=](int px, int py) {
                    const double t = std::clamp(((down ? py : px) - origin) / span, 0.0, 1.0);
                    std::uint32_t c = 0;
                    // Runs to shift 24, so the alpha is interpolated along with the colours.
                    // Halfway from FF000000 to FFFFFFFF gives FF808080.
                    for (int shift = 0; shift <= 24; shift += 8)
                    {
                        const double a = double((from >> shift) & 0xFF), b = double((to >> shift) & 0xFF);
                        c |= std::uint32_t(std::lround(a + (b - a) * t)) << shift;
                    }
                    return c;
                });
            }
            else if (command == "rect" || command == "roundrect")
            {
                const bool round = command == "roundrect";
                Need(w, round ? 7 : 6, round ? 7 : 6, round ? "roundrect COLOUR X Y W H RADIUS" : "rect COLOUR X Y W H");
                Draw(Current(),
                     RoundedRect(Number(w[2], "x"), Number(w[3], "y"), Length(w[4], "a width"), Length(w[5], "a height"),
                                 round ? Length(w[6], "a radius") : 0.0),
                     Solid(Colour(w[1])));
            }
            else if (command == "frame")
            {
                Need(w, 7, 8, "frame COLOUR WIDTH X Y W H [RADIUS]");
                const double line = Length(w[2], "a line width"), x = Number(w[3], "x"), y = Number(w[4], "y");
                const double width = Length(w[5], "a width"), height = Length(w[6], "a height");
                const double r = w.size() == 8 ? Length(w[7], "a radius") : 0.0;
                // The inner radius is smaller by the line width, so the band keeps its thickness
                // round the corners: radius 10 with a line of 3 leaves 7 inside. A line thicker
                // than half the rectangle empties the inner shape, and the frame is drawn solid.
                Draw(Current(),
                     Difference(RoundedRect(x, y, width, height, r),
                                RoundedRect(x + line, y + line, width - 2 * line, height - 2 * line, std::max(0.0, r - line))),
                     Solid(Colour(w[1])));
            }
            else if (command == "polygon")
            {
                // Five words are the least: the command, the colour and three points.
                Need(w, 5, 1000, "polygon COLOUR X,Y X,Y X,Y ...");
                std::vector<Point2> points;
                for (std::size_t i = 2; i < w.size(); ++i)
                    points.push_back(PointWord(w[i]));
                Draw(Current(), Polygon(points), Solid(Colour(w[1])));
            }
            else if (command == "outline" || command == "lines")
            {
                Need(w, 5, 1000, "outline|lines COLOUR WIDTH X,Y X,Y ...");
                const double width = Length(w[2], "a line width");
                std::vector<Point2> points;
                for (std::size_t i = 3; i < w.size(); ++i)
                    points.push_back(PointWord(w[i]));
                // The two commands differ only in whether the last point is joined back to the
                // first.
                Draw(Current(), Stroke(points, width, command == "outline"), Solid(Colour(w[1])));
            }
            else if (command == "circle")
            {
                Need(w, 5, 5, "circle COLOUR CX CY RADIUS");
                const double r = Length(w[4], "a radius");
                // A disc is drawn as a ring: radius 10 becomes a line of width 10 centred on
                // radius 5, which reaches from 0 to 10.
                Draw(Current(), Arc(Number(w[2], "x"), Number(w[3], "y"), r / 2, r, 0, 360), Solid(Colour(w[1])));
            }
            else if (command == "arc")
            {
                Need(w, 8, 8, "arc COLOUR WIDTH CX CY RADIUS FROM TO");
                const double from = Number(w[6], "an angle"), to = Number(w[7], "an angle");
                // An arc that passes 0 degrees is written with an end above 360, for example from
                // 350 to 370.
                if (to < from || to - from > 360)
                    Bad("an arc runs from an angle to a larger one, at most 360 degrees on");
                Draw(Current(),
                     Arc(Number(w[3], "x"), Number(w[4], "y"), Length(w[5], "a radius"), Length(w[2], "a line width"),
                         from, to),
                     Solid(Colour(w[1])));
            }
            else if (command == "arrow")
            {
                Need(w, 6, 6, "arrow COLOUR WIDTH HEAD X,Y X,Y");
                const double width = Length(w[2], "a line width"), head = Length(w[3], "a head length");
                const Point2 from = PointWord(w[4]), tip = PointWord(w[5]);
                const double dx = tip.x - from.x, dy = tip.y - from.y, length = std::hypot(dx, dy);
                // Refusing a length of 0 also protects the divisions that follow, and a head
                // longer than the arrow would start behind its tail.
                if (length <= 0 || head <= 0 || head > length)
                    Bad("an arrow's head is longer than 0 and no longer than the arrow");
                const double ux = dx / length, uy = dy / length;
                // The head is as wide as it is long; the shaft ends square where the head begins.
                const Point2 base{tip.x - ux * head, tip.y - uy * head};
                // Half widths, laid off along the perpendicular (-uy, ux). From 0,0 to 20,0 with
                // head 6 and width 2, the base is at 14,0, the shaft spans y from -1 to 1 and the
                // head spans -3 to 3 at its base.
                const double hw = head / 2, sw = width / 2;
                Shape shaft = Polygon({{from.x - uy * sw, from.y + ux * sw},
                                       {base.x - uy * sw, base.y + ux * sw},
                                       {base.x + uy * sw, base.y - ux * sw},
                                       {from.x + uy * sw, from.y - ux * sw}});
                Shape tipShape = Polygon({{base.x - uy * hw, base.y + ux * hw}, tip, {base.x + uy * hw, base.y - ux * hw}});
                Draw(Current(), Union(std::move(shaft), std::move(tipShape)), Solid(Colour(w[1])));
            }
            else if (command == "text")
                Text(w);
            else if (command == "tga")
            {
                Need(w, 2, 2, "tga FILE.tga");
                const std::string path = OutputName(w[1]);
                // At least one character has to stand before the ending, which is compared with
                // case.
                if (path.size() < 5 || path.compare(path.size() - 4, 4, ".tga"))
                    Bad("a picture's file ends in \".tga\"");
                AddPicture(path, Current());
            }
            else if (command == "cursor")
            {
                Need(w, 4, 4, "cursor NAME X Y");
                const Picture& p = Current();
                const std::string name = OutputName(w[1]);
                // The hot spot has to be a pixel of the picture, so the highest value is one less
                // than the side.
                const int x = Integer(w[2], "a hot spot x", 0, p.width - 1);
                const int y = Integer(w[3], "a hot spot y", 0, p.height - 1);
                AddPicture(name + ".tga", p);
                // Names the picture without its folder, as both files are written side by side:
                // cursor "ui/hand" gives "ui/hand.cursor.txt" with "File=hand.tga".
                AddText(name + ".cursor.txt",
                        "File=" + BaseName(name) + ".tga\nHotSpot=" + std::to_string(x) + "," + std::to_string(y) + "\n");
            }
            else if (command == "atlas")
            {
                Need(w, 2, 3, "atlas PREFIX [SIDE]");
                // The former atlas is put aside before the new one is made, so its prefix takes
                // part in the comparison below.
                if (m_atlas)
                    m_atlases.push_back(std::move(m_atlas));
                m_atlas = std::make_unique<Atlas>();
                m_atlas->prefix = OutputName(w[1]);
                m_atlas->side = w.size() == 3 ? Integer(w[2], "an atlas side", 16, kMaxSide) : 1024;
                // Two atlases with one prefix would number their pages alike and give the same
                // file names.
                for (const auto& earlier : m_atlases)
                    if (earlier->prefix == m_atlas->prefix)
                        Bad("the atlas \"" + m_atlas->prefix + "\" is named a second time");
            }
            else if (command == "sprite")
                Sprite(w);
            else if (command == "font")
            {
                Need(w, 3, 3, "font FILE.tga \"FACE,SIZE[,COLOUR[,STYLE]]\"");
                const std::string path = OutputName(w[1]);
                Qov::PixelBuffer grid;
                std::string failure;
                // FontGrid makes the whole picture from the description and supplies the message
                // on failure. The current picture is neither needed nor changed.
                if (!FontGrid(w[2], grid, failure))
                    Bad(failure);
                Picture p(grid.GetWidth(), grid.GetHeight());
                for (int y = 0; y < p.height; ++y)
                    for (int x = 0; x < p.width; ++x)
                        p.At(x, y) = grid.GetPixel({x, y});
                AddPicture(path, p);
            }
            else if (command == "icon")
                Icon(w);
            else if (command == "border")
            {
                Need(w, 2, 2, "border NAME");
                m_border = OutputName(w[1]) + ".bmborder.txt";
                // The name is claimed when the border opens, so a duplicate is reported at the
                // "border" line rather than where it closes.
                Claim(m_border);
                m_borderLine = number;
                m_parts.clear();
                m_group = 0;
            }
            else if (command == "group")
            {
                Need(w, 1, 1, "group");
                if (m_border.empty())
                    Bad("\"group\" belongs to a border");
                // Each "group" line starts a new group that lasts until the next one or the end of
                // the border. A group that gets no part leaves nothing in the output.
                ++m_group;
            }
            else if (command == "part")
            {
                Need(w, 2, 10, "part PICTURE [just=WORD]... [repeat=A,B,C,D] [indent=L,T,R,B]");
                if (m_border.empty())
                    Bad("\"part\" belongs to a border");
                std::string lines = "Image=" + w[1] + "\n";
                for (std::size_t i = 2; i < w.size(); ++i)
                {
                    const std::size_t equals = w[i].find('=');
                    // Without "=" the whole word becomes the key and the value is empty, which the
                    // checks below refuse for every key.
                    const std::string key = w[i].substr(0, equals), value = equals == std::string::npos ? "" : w[i].substr(equals + 1);
                    if (key == "just" && JustificationWord(value))
                        lines += "Just=" + value + "\n";
                    else if (key == "repeat" || key == "indent")
                    {
                        // The numbers are written back from their parsed values, so the output has
                        // one form whatever the spelling in the recipe.
                        const std::vector<int> v = Integers(value, 4, key == "repeat" ? "a repeat" : "an indent");
                        lines += std::string(key == "repeat" ? "Repeat=" : "Indent=") + std::to_string(v[0]) + "," +
                                 std::to_string(v[1]) + "," + std::to_string(v[2]) + "," + std::to_string(v[3]) + "\n";
                    }
                    else
                        Bad("a part takes just=WORD, repeat=A,B,C,D and indent=L,T,R,B, not \"" + w[i] + "\"");
                }
                m_parts.push_back({lines, m_group});
            }
            else
                Bad("unknown command \"" + command + "\"");
        }

        void Build::Text(const std::vector<std::string>& w)
        {
            Need(w, 11, 11, "text COLOUR \"FACE\" PIXELS regular|bold|italic|bolditalic X Y W H ALIGN \"TEXT\"");
            Picture& p = Current();
            const std::uint32_t colour = Colour(w[1]);
            const int pixels = Integer(w[3], "a pixel size", 4, 512);
            static const std::pair<const char*, int> kStyles[] = {
                {"regular", 0}, {"bold", Qov::Platform::kGlyphBold}, {"italic", Qov::Platform::kGlyphItalic},
                {"bolditalic", Qov::Platform::kGlyphBold | Qov::Platform::kGlyphItalic}};
            // -1 marks an unknown word, because 0 is the valid value for regular.
            int style = -1;
            for (const auto& [word, bits] : kStyles)
                if (w[4] == word)
                    style = bits;
            if (style < 0)
                Bad("a style is regular, bold, italic or bolditalic, not \"" + w[4] + "\"");
            const double x = Number(w[5], "x"), y = Number(w[6], "y"), width = Length(w[7], "a width"),
                         height = Length(w[8], "a height");
            // ALIGN: horizontal and vertical words joined by a comma, as "centre,middle".
            const std::size_t comma = w[9].find(',');
            // Without a comma the second word stays empty and the check below refuses the
            // alignment.
            const std::string across = w[9].substr(0, comma), down = comma == std::string::npos ? "" : w[9].substr(comma + 1);
            if ((across != "left" && across != "centre" && across != "right") ||
                (down != "top" && down != "middle" && down != "bottom"))
                Bad("an alignment is left|centre|right,top|middle|bottom, not \"" + w[9] + "\"");
            // Multiplying the size by 8 leaves three low bits for the style, so keys stay distinct
            // as long as the style bits stay below 8. A face seen for the first time yields an
            // empty pointer, which is filled below.
            auto& face = m_faces[{w[2], pixels * 8 + style}];
            if (!face)
            {
                bool known = false;
                const std::string file = Qov::Platform::GlyphFaceFile(w[2].c_str(), style, known);
                if (!known)
                    Bad("\"" + w[2] + "\" is not a face we have");
                face.reset(Qov::Platform::GlyphFace::Open(file, pixels, style));
                if (!face)
                    Bad("the font file \"" + file + "\" cannot be read");
            }
            const TextMask mask = RenderText(*face, CodePoints(w[10]));
            // With x = 10, width 100 and a text 40 wide, left gives 10, centre 40 and right 70.
            // The box only aligns: text wider than it spills over its edges.
            const double left = across == "left" ? x : across == "right" ? x + width - mask.width : x + (width - mask.width) / 2;
            const double top = down == "top" ? y : down == "bottom" ? y + height - mask.height : y + (height - mask.height) / 2;
            // Whole pixel positions keep the glyphs' rendered edges as they are. Adding 0.5 before
            // floor rounds halves upward for negative positions too.
            const int ox = int(std::floor(left + 0.5)), oy = int(std::floor(top + 0.5));
            for (int row = 0; row < mask.height; ++row)
                for (int column = 0; column < mask.width; ++column)
                {
                    const int px = ox + column, py = oy + row;
                    const std::uint8_t c = mask.coverage[std::size_t(row) * std::size_t(mask.width) + std::size_t(column)];
                    // Text is clipped at the picture's edges, since At does not check its
                    // arguments.
                    if (c && px >= 0 && py >= 0 && px < p.width && py < p.height)
                        Blend(p.At(px, py), colour, c / 255.0);
                }
        }

        void Build::Sprite(const std::vector<std::string>& w)
        {
            Need(w, 3, 3, "sprite NAME background|frame|foreground|KEY");
            const Picture& p = Current();
            if (!m_atlas)
                Bad("a sprite needs an \"atlas\" line before it");
            const std::string name = OutputName(w[1]);
            // The three words are shorthand for fixed draw keys; any other word has to be the
            // number itself.
            double key = 0;
            if (w[2] == "background")
                key = 3.0;
            else if (w[2] == "frame")
                key = 4.0;
            else if (w[2] == "foreground")
                key = 1.0;
            else
                key = Number(w[2], "a draw key");
            Atlas& a = *m_atlas;
            // One transparent pixel around each sprite keeps filtering from reading its neighbours.
            const int w2 = p.width + 2, h2 = p.height + 2;
            // Tested against an empty page, border included: an atlas of side 64 takes pictures up
            // to 62 x 62.
            if (w2 > a.side || h2 > a.side)
                Bad("the picture is larger than the atlas");
            // Sprites are set in rows from left to right in recipe order. When the row is full,
            // the next one starts below its tallest sprite.
            if (a.pages.empty() || a.x + w2 > a.side)
            {
                a.x = 0;
                a.y += a.rowHeight;
                a.rowHeight = 0;
            }
            // Tested after the row change, so it sees the new y. With side 64 and 30 x 20
            // pictures, each takes 32 x 22: two fit in a row, rows start at 0 and 22, and the
            // fifth would end at 66 and opens a new page.
            if (a.pages.empty() || a.y + h2 > a.side)
            {
                a.pages.emplace_back(a.side, a.side);
                a.x = a.y = a.rowHeight = 0;
            }
            Picture& page = a.pages.back();
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    page.At(a.x + 1 + x, a.y + 1 + y) = p.At(x, y);
            // Has to match the name Finish gives this page: the prefix, the page's index from 0
            // and ".tga".
            const std::string texture = "/" + a.prefix + std::to_string(a.pages.size() - 1) + ".tga";
            // The rectangle names the picture without its border, so the first sprite of a page
            // starts at 1, 1.
            AddText(name + ".sprite.txt", "version 1.0\nSprite\n{\n    Texture = \"" + texture + "\";\n    UVI = " +
                                              std::to_string(a.x + 1) + ", " + std::to_string(a.y + 1) + ", " +
                                              std::to_string(p.width) + ", " + std::to_string(p.height) +
                                              ";\n    Position = 0.5, 0.5, " + FloatText(key) + ";\n}\n");
            // Moved on only now, because the descriptor above still needs the sprite's own
            // position.
            a.x += w2;
            a.rowHeight = std::max(a.rowHeight, h2);
        }

        void Build::Icon(const std::vector<std::string>& w)
        {
            Need(w, 3, 11, "icon NAME KEY=VALUE...");
            static const char* const kKeys[] = {"Image.Bitmap", "Image.Just.Hor", "Image.Just.Ver", "Image.Offset", "Min.Size",
                                                "Text.Font", "Text.Just.Hor", "Text.Just.Ver", "Text.Offset"};
            std::string text;
            for (std::size_t i = 2; i < w.size(); ++i)
            {
                const std::size_t equals = w[i].find('=');
                const std::string key = w[i].substr(0, equals), value = equals == std::string::npos ? "" : w[i].substr(equals + 1);
                // Keys are compared exactly, case included, unlike the justification words.
                const char* const* known = std::find_if(std::begin(kKeys), std::end(kKeys),
                                                        [&](const char* k) { return key == k; });
                if (known == std::end(kKeys) || value.empty())
                    Bad("an icon takes Image.Bitmap, Image.Just.Hor, Image.Just.Ver, Image.Offset, Min.Size, Text.Font, "
                        "Text.Just.Hor, Text.Just.Ver or Text.Offset with a value, not \"" + w[i] + "\"");
                if (key.find(".Just.") != std::string::npos && !JustificationWord(value))
                    Bad("\"" + value + "\" is not a justification word");
                // Called for its check alone; the value is written as the recipe has it.
                if (key == "Image.Offset" || key == "Min.Size" || key == "Text.Offset")
                    Integers(value, 2, key.c_str());
                text += key + "=" + value + "\n";
            }
            AddText(OutputName(w[1]) + ".icon.txt", text);
        }

        void Build::CloseBorder()
        {
            // The error turns up while a later line is read, so the message names the line that
            // opened the border.
            if (m_parts.empty())
                Bad("the border of line " + std::to_string(m_borderLine) + " has no part");
            std::string text;
            for (std::size_t i = 0; i < m_parts.size();)
            {
                // Parts are stored in recipe order, so those of one group stand together. Groups
                // 0, 1, 1, 2 give one bare Image, a Group of two and a Group of one.
                const int group = m_parts[i].group;
                const std::string indent = group ? "    " : "";
                if (group)
                    text += "Group {\n";
                // Advances the same index as the outer loop, which then goes on at the first part
                // of the next group.
                for (; i < m_parts.size() && m_parts[i].group == group; ++i)
                {
                    text += indent + "Image {\n";
                    std::istringstream lines(m_parts[i].lines);
                    for (std::string line; std::getline(lines, line);)
                        text += indent + "    " + line + "\n";
                    text += indent + "}\n";
                }
                if (group)
                    text += "}\n";
            }
            // Added directly instead of through AddText, which would claim the name a second time
            // and fail.
            m_texts.emplace_back(m_border, text);
            // An empty name is what marks that no border is open.
            m_border.clear();
            m_parts.clear();
        }

        void Build::Finish()
        {
            // A recipe may end inside a border, with no later command to close it.
            if (!m_border.empty())
                CloseBorder();
            if (m_atlas)
                m_atlases.push_back(std::move(m_atlas));
            // Pages are queued only now because sprites can be added up to the last line.
            // AddPicture claims each name, so a clash with a "tga" line's file is found here. An
            // atlas without sprites has no pages and gives no file.
            for (const auto& atlas : m_atlases)
                for (std::size_t i = 0; i < atlas->pages.size(); ++i)
                    AddPicture(atlas->prefix + std::to_string(i) + ".tga", atlas->pages[i]);
        }

        // Texts and pictures are both saved to a temporary and renamed over the file: a failed run leaves the file
        // of the run before whole.
        bool Build::Write(const std::string& folder, std::string& file, std::string& why) const
        {
            namespace fs = std::filesystem;
            const auto prepare = [&](const std::string& name) {
                const fs::path path = fs::path(folder) / name;
                std::error_code error;
                // Taking the error code keeps this from throwing. It is not looked at, because
                // saving into a missing folder fails and is reported by the caller of this lambda.
                fs::create_directories(path.parent_path(), error);
                return path.string();
            };
            for (const auto& [name, text] : m_texts)
            {
                const std::string path = prepare(name);
                // Stops at the first failure and reports that path; files saved before it stay in
                // place.
                if (!SaveWhole(path.c_str(), Qov::kFileWrite, text, why))
                {
                    file = path;
                    return false;
                }
            }
            for (const auto& [name, picture] : m_pictures)
            {
                const std::string path = prepare(name);
                Qov::PixelBuffer image;
                image.Create({picture.width, picture.height}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
                // Copied row by row through GetRow, so nothing is assumed about how the image
                // spaces its rows. Each pixel is four bytes, and both sides use the ARGB layout.
                for (int y = 0; y < picture.height; ++y)
                    std::memcpy(image.GetRow(y), &picture.pixels[std::size_t(y) * std::size_t(picture.width)],
                                std::size_t(picture.width) * 4);
                if (!image.WriteTGA(path.c_str()))
                {
                    file = path;
                    why = "cannot be written";
                    return false;
                }
            }
            return true;
        }
    }

    int CmdArt(int argc, char** argv)
    {
        if (argc != 4 || std::strcmp(argv[1], "build"))
            return Fail("art", "usage: art build RECIPE OUTDIR");
        const char* recipe = argv[2];
        std::ifstream file(recipe);
        if (!file)
            return Fail(recipe, "cannot be read");
        Build build;
        std::string line;
        int number = 0;
        try
        {
            while (std::getline(file, line))
            {
                // Counted before the words are looked at, so blank lines and comments count and
                // the number matches an editor's.
                ++number;
                const std::vector<std::string> words = Words(line);
                if (!words.empty())
                    build.Line(words, number);
            }
            // Errors from Finish belong to no single line; 0 makes the handler below name the
            // recipe alone.
            number = 0;
            build.Finish();
        }
        catch (const BadLine& bad)
        {
            const std::string where = std::string(recipe) + (number ? ":" + std::to_string(number) : "");
            return Fail(where.c_str(), bad.what.c_str());
        }
        std::string failed, why;
        // Reached only after the whole recipe was accepted, so the first file is written when no
        // recipe error can follow.
        if (!build.Write(argv[3], failed, why))
            return Fail(failed.c_str(), why.c_str());
        return 0;
    }
}
