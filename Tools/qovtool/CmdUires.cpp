// qovtool uires: draws an interface icon or border resource into an image (draw), and makes the interface's
// pictures from recipes at build time (gen).
#include "Commands.h"
#include "GridFont.h"
#include "UiresSession.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/Interface/IconResource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Turns a "uires draw" or "uires gen" command line into one TGA picture, with CmdUires
        // choosing the path by argv[1]. Draw opens a session over a data directory, locks one
        // resource and lets it paint a cleared ARGB image. Gen reads a recipe line by line and
        // applies each command to a single image; drawing commands are refused until that image
        // has pixel data. Both hold the image in memory and write it as their last step, so an
        // earlier failure leaves the output file untouched.
        int Draw(int argc, char** argv)
        {
            const char* data = nullptr;
            const char* text = "";
            std::vector<const char*> words;
            for (int i = 2; i < argc; ++i)
            {
                // An option is taken only when a value follows it, so a trailing "--data" falls
                // through to the "--" test and is refused there. Words that are not options are
                // kept in order: resource, size, output.
                if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                    data = argv[++i];
                else if (!std::strcmp(argv[i], "--text") && i + 1 < argc)
                    text = argv[++i];
                else if (argv[i][0] == '-' && argv[i][1] == '-')
                    return Fail(argv[i], "is not a valid argument here");
                else
                    words.push_back(argv[i]);
            }
            int width = 0, height = 0;
            if (!data || words.size() != 3)
                return Fail("uires draw", "usage: uires draw --data DIR RESOURCE WxH OUT.tga [--text T]");
            if (!ParseSize(words[1], width, height))
                return Fail(words[1], "is not a size WxH");
            UiresSession session;
            session.Open(data);
            Qov::Resource* resource = session.Db()->Get(words[0]);
            // Get can yield a resource whose lock then fails. Its use is still given back in that
            // case, but without Unlock, since no lock was obtained.
            if (!resource || resource->Lock(0) != Qov::RES_OK)
            {
                if (resource)
                    Qov::ReleaseResourceUse(resource);
                return Fail(words[0], "cannot be loaded");
            }
            Qov::PixelBuffer image;
            image.Create({width, height}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
            // Pixels the resource does not paint stay zero, alpha included.
            image.ZeroPixels();
            const Qov::Rect all = image.GetBounds();
            bool drawn = true;
            if (auto* icon = dynamic_cast<Qov::IconResource*>(resource))
                icon->Draw(image, all, all, {0, 0}, 0, text);
            else if (auto* border = dynamic_cast<Qov::BitmapBorderResource*>(resource))
                border->Draw(image, all, all);
            else
                drawn = false;
            // Unlocking and releasing come before the result is looked at, so a resource of an
            // unsupported type is given back as well. The image holds its own pixels by now and
            // can be written afterwards.
            resource->Unlock();
            Qov::ReleaseResourceUse(resource);
            if (!drawn)
                return Fail(words[0], "is neither an icon nor a bitmap border");
            return image.WriteTGA(words[2]) ? 0 : Fail(words[2], "cannot be written");
        }

        bool ParseColour(const std::string& text, std::uint32_t& out)
        {
            char* end = nullptr;
            const unsigned long v = std::strtoul(text.c_str(), &end, 16);
            // strtoul stops at the first character that is no hex digit, so anything left at end
            // refuses the word: "80FF0000" passes and "80FG" does not. The empty test is separate
            // because an empty string also leaves end at the terminator.
            if (text.empty() || *end)
                return false;
            out = std::uint32_t(v);
            return true;
        }

        // Reads what is left of a recipe line as X,Y words, so the command and colour must already
        // have been taken from the stream. Fractions are allowed. Fewer than two points is a
        // failure, and after a failure points may still hold the pairs read before the bad word.
        bool ParsePoints(std::istringstream& in, std::vector<std::pair<double, double>>& points)
        {
            std::string word;
            while (in >> word)
            {
                double x = 0, y = 0;
                char comma = 0;
                std::istringstream pair(word);
                // Extraction into a char accepts whatever character stands there, hence the
                // explicit comma test: "3.5,7" gives 3.5 and 7, while "3;7" is refused.
                if (!(pair >> x >> comma >> y) || comma != ',')
                    return false;
                points.emplace_back(x, y);
            }
            return points.size() >= 2;
        }

        // Even-odd fill sampled at pixel centres.
        void FillPolygon(Qov::PixelBuffer& image, const std::vector<std::pair<double, double>>& p, std::uint32_t colour)
        {
            const Qov::Rect all = image.GetBounds();
            for (int y = 0; y < image.GetHeight(); ++y)
            {
                const double yc = y + 0.5;
                std::vector<double> xs;
                for (std::size_t i = 0; i < p.size(); ++i)
                {
                    const auto& a = p[i];
                    const auto& b = p[(i + 1) % p.size()];
                    // The test is half-open: a corner exactly on the sample line counts as above
                    // it for both of its edges, which keeps the number of crossings even. A level
                    // edge never passes, so the division cannot be by zero. An edge from 0,0 to
                    // 4,4 crosses yc 1.5 at x 1.5.
                    if ((a.second <= yc) != (b.second <= yc))
                        xs.push_back(a.first + (yc - a.second) * (b.first - a.first) / (b.second - a.second));
                }
                std::sort(xs.begin(), xs.end());
                // Sorted crossings pair up as entry and exit, so the gap between the second and
                // third stays unpainted. The start rounds up to the first centre not left of the
                // entry: 1.5 gives pixel 1, 1.6 gives pixel 2. The exit is exclusive: at 4.5 the
                // last pixel is 3, and a neighbour starting at 4.5 begins with pixel 4, so shared
                // edges are not painted twice.
                for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
                    for (int x = std::max(0, int(xs[i] - 0.5 + 0.999999)); x + 0.5 < xs[i + 1] && x < image.GetWidth(); ++x)
                        image.SetPixel({x, y}, colour, all);
            }
        }

        int Gen(int argc, char** argv)
        {
            if (argc != 4)
                return Fail("uires gen", "usage: uires gen RECIPE OUT.tga");
            std::ifstream file(argv[2]);
            if (!file)
                return Fail(argv[2], "cannot be read");
            Qov::PixelBuffer image;
            std::string line, failure;
            int number = 0;
            // The loop ends at the first failure, which leaves number at the offending line for
            // the message below.
            while (failure.empty() && std::getline(file, line))
            {
                ++number;
                // A "#" cuts the line wherever it stands. Lines left blank are skipped but have
                // already been counted, so reported numbers match the recipe as an editor shows
                // it.
                if (const std::size_t hash = line.find('#'); hash != std::string::npos)
                    line.erase(hash);
                std::istringstream in(line);
                std::string command;
                if (!(in >> command))
                    continue;
                std::uint32_t colour = 0;
                std::string colourText;
                if (command == "size")
                {
                    int w = 0, h = 0;
                    // The sides are checked before anything is allocated, which bounds the image
                    // at 4096 by 4096.
                    if (!(in >> w >> h) || w < 1 || h < 1 || w > 4096 || h > 4096)
                        failure = "a size is two sides from 1 to 4096";
                    else
                    {
                        image.Create({w, h}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
                        image.ZeroPixels();
                    }
                }
                else if (command == "fontgrid")
                {
                    // This command is handled ahead of the pixel data test, so it may run before
                    // any "size" line. The rest of the line is passed on unparsed, and errors come
                    // back through failure.
                    std::string arguments;
                    std::getline(in, arguments);
                    FontGrid(arguments, image, failure);
                }
                else if (!image.GetData())
                    failure = "\"size\" comes first";
                else if (!(in >> colourText) || !ParseColour(colourText, colour))
                    failure = "a colour is AARRGGBB in hexadecimal";
                else if (command == "fill")
                    image.Fill(colour);
                else if (command == "rect")
                {
                    int x = 0, y = 0, w = 0, h = 0;
                    if (!(in >> x >> y >> w >> h))
                        failure = "rect COLOUR X Y W H";
                    else
                        image.DrawRect({x, y, w, h}, colour, 1, image.GetBounds());
                }
                else if (command == "polygon" || command == "outline")
                {
                    std::vector<std::pair<double, double>> points;
                    if (!ParsePoints(in, points))
                        failure = command + " COLOUR X,Y X,Y ...";
                    else if (command == "polygon")
                        FillPolygon(image, points, colour);
                    else
                        for (std::size_t i = 0; i < points.size(); ++i)
                        {
                            // The modulo joins the last point to the first, so three points give
                            // three lines. Coordinates lose their fraction here, 3.9 becoming 3,
                            // whereas the filled polygon uses them in full.
                            const auto& a = points[i];
                            const auto& b = points[(i + 1) % points.size()];
                            image.DrawLine({int(a.first), int(a.second)}, {int(b.first), int(b.second)}, colour, 0,
                                           image.GetBounds());
                        }
                }
                else
                    failure = "unknown command \"" + command + "\"";
            }
            if (!failure.empty())
                return Fail(argv[2], ("line " + std::to_string(number) + ": " + failure).c_str());
            // A recipe that is empty or holds only comments reaches this point without a failure
            // and without pixels.
            if (!image.GetData())
                return Fail(argv[2], "makes no image");
            return image.WriteTGA(argv[3]) ? 0 : Fail(argv[3], "cannot be written");
        }
    }

    int CmdUires(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "draw"))
            return Draw(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "gen"))
            return Gen(argc, argv);
        return Fail("uires", "usage: uires draw --data DIR RESOURCE WxH OUT.tga [--text T] | uires gen RECIPE OUT.tga");
    }
}
