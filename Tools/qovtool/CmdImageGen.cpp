// qovtool image gen: makes a 32-bit TGA texture from a recipe of one "Image" block: "Size" (width, height, 1 to 4096),
// "Pattern" (flat, checker, stripes, noise, round, streak, gradient, clouds, blades or bumps), "Color" and "Color2" (red,
// green, blue, alpha optional), "Cell" (the checker's or the stripes' width in pixels, the clouds' cell) and "Seed"
// (noise, clouds). "round" blends smoothly from Color at the centre to Color2 at the edge of the inscribed ellipse and
// beyond; "streak" keeps the middle bright further along the height (the distance along it counts squared), a sprite
// for stretched sparks. "gradient" runs from Color in the first row to Color2 in the last (a sky's colours from zenith
// to horizon); "clouds" is soft noise that tiles, cells of "Cell" pixels with half-size detail over them, Color where
// it is thinnest and Color2 where it is densest. The same recipe gives the same bytes. "blades" draws one tapering
// grass blade in every column "Cell" pixels wide, Color at its foot (the last row) fading to Color2 at its tip, clear
// around it. "bumps" is a tangent-space bump map (normal x, y, z in red, green, blue, (0.5, 0.5, 1) flat) of
// rounded lumps: smooth noise of "Cell" pixels with half-size detail over it ("Seed") taken as height, tiling as
// "clouds" does; the colours are not used.
// A broken recipe is one line naming the file and the line; nothing is written then.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace QovTool
{
    namespace
    {
        using ImageGenError = RecipeError;

        // A lattice value in [0, 1) of a cell corner, the lattice wrapping every `period` cells.
        float ImageGenLattice(int cx, int cy, int period, uint32_t seed)
        {
            cx = ((cx % period) + period) % period;
            cy = ((cy % period) + period) % period;
            uint32_t v = uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u ^ (seed + 1u) * 83492791u;
            v ^= v >> 13;
            v *= 0x5bd1e995u;
            v ^= v >> 15;
            return float(v & 0xFFFF) / 65536.0f;
        }

        // Smooth noise over cells of `cell` pixels, blended across the cell; it tiles when the cell divides
        // the picture.
        float ImageGenSmooth(int x, int y, int w, int h, int cell, uint32_t seed)
        {
            const int period = std::max(1, std::max(w, h) / cell);
            const float fx = float(x) / float(cell), fy = float(y) / float(cell);
            const int cx = int(std::floor(fx)), cy = int(std::floor(fy));
            float sx = fx - float(cx), sy = fy - float(cy);
            sx = sx * sx * (3.0f - 2.0f * sx);
            sy = sy * sy * (3.0f - 2.0f * sy);
            const float top = ImageGenLattice(cx, cy, period, seed) +
                              (ImageGenLattice(cx + 1, cy, period, seed) - ImageGenLattice(cx, cy, period, seed)) * sx;
            const float bottom =
                ImageGenLattice(cx, cy + 1, period, seed) +
                (ImageGenLattice(cx + 1, cy + 1, period, seed) - ImageGenLattice(cx, cy + 1, period, seed)) * sx;
            return top + (bottom - top) * sy;
        }

        // Two octaves of smooth noise, sharpened so that clear sky shows between the clouds.
        float ImageGenClouds(int x, int y, int w, int h, int cell, uint32_t seed)
        {
            float v = 0.65f * ImageGenSmooth(x, y, w, h, cell, seed);
            if (cell >= 2)
                v += 0.35f * ImageGenSmooth(x, y, w, h, cell / 2, seed + 7u);
            const float t = (v - 0.45f) / 0.4f;
            return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }

        // The line of a key in the recipe, for messages (the first line that starts with it).
        int ImageGenLineOf(const char* path, const char* key)
        {
            std::ifstream in(path, std::ios::binary);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
            {
                const size_t first = line.find_first_not_of(" \t");
                if (first != std::string::npos && line.compare(first, std::strlen(key), key) == 0)
                    return number;
            }
            return 1;
        }

        void ImageGenNumbers(const char* path, const Qov::ConfigNode* v, float* out, int least, int most,
                             const char* key)
        {
            RecipeNumbers(v, out, least, most, std::string(path) + ":" + std::to_string(ImageGenLineOf(path, key)), key);
        }

        uint32_t ImageGenPack(const float c[4])
        {
            auto byte = [](float f) { return uint32_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
            return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
        }

        int ImageGen(const char* path, const char* out)
        {
            try
            {
                Qov::ConfigParser parser;
                if (parser.Load(path) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
                {
                    const char* why = parser.GetErrorText();
                    throw ImageGenError{std::string(path) + ": " + (*why ? why : "cannot be read")};
                }
                const Qov::ConfigNode* image = parser.GetRoot()->FindChild(Qov::PooledString("Image").Handle());
                if (!image || image->IsEmpty())
                    throw ImageGenError{std::string(path) + ":1: the recipe has no \"Image\" block"};
                float size[2] = {64, 64}, a[4] = {1, 1, 1, 1}, b[4] = {0, 0, 0, 1}, cell = 8, seed = 1;
                std::string pattern = "flat";
                for (const Qov::ConfigNode* k : image->Children())
                {
                    const std::string key = k->GetNameText() ? k->GetNameText() : "";
                    if (key == "Size")
                        ImageGenNumbers(path, k, size, 2, 2, "Size");
                    else if (key == "Pattern")
                        pattern = k->ToString().Text();
                    else if (key == "Color" || key == "Color2")
                        ImageGenNumbers(path, k, key == "Color" ? a : b, 3, 4, key.c_str());
                    else if (key == "Cell")
                        ImageGenNumbers(path, k, &cell, 1, 1, "Cell");
                    else if (key == "Seed")
                        ImageGenNumbers(path, k, &seed, 1, 1, "Seed");
                    else
                        throw ImageGenError{std::string(path) + ":" + std::to_string(ImageGenLineOf(path, key.c_str())) +
                                            ": unknown key \"" + Printable(key.c_str()) + "\""};
                }
                const int w = int(size[0]), h = int(size[1]);
                if (size[0] != float(w) || size[1] != float(h) || w < 1 || h < 1 || w > 4096 || h > 4096)
                    throw ImageGenError{std::string(path) + ":" + std::to_string(ImageGenLineOf(path, "Size")) +
                                        ": \"Size\" is two whole numbers from 1 to 4096"};
                if (!(cell >= 1 && cell <= 4096))
                    throw ImageGenError{std::string(path) + ":" + std::to_string(ImageGenLineOf(path, "Cell")) +
                                        ": \"Cell\" is from 1 to 4096"};
                if (pattern != "flat" && pattern != "checker" && pattern != "stripes" && pattern != "noise" &&
                    pattern != "round" && pattern != "streak" && pattern != "gradient" && pattern != "clouds" &&
                    pattern != "blades" && pattern != "bumps")
                    throw ImageGenError{std::string(path) + ":" + std::to_string(ImageGenLineOf(path, "Pattern")) +
                                        ": unknown pattern \"" + Printable(pattern.c_str()) + "\""};
                Qov::PixelBuffer buffer;
                if (!buffer.Create({w, h}, 0, Qov::PixelBuffer::kARGB, nullptr, 0) || !buffer.GetData())
                    return Fail(out, "the image cannot be made");
                const uint32_t first = ImageGenPack(a), second = ImageGenPack(b);
                uint32_t state = uint32_t(seed) * 2654435761u + 1u;
                const int n = int(cell);
                for (int y = 0; y < h; ++y)
                {
                    uint32_t* row = reinterpret_cast<uint32_t*>(buffer.GetRow(y));
                    for (int x = 0; x < w; ++x)
                    {
                        uint32_t pixel = first;
                        if (pattern == "checker")
                            pixel = ((x / n + y / n) % 2) ? second : first;
                        else if (pattern == "stripes")
                            pixel = ((x / n) % 2) ? second : first;
                        else if (pattern == "noise")
                        {
                            state ^= state << 13;
                            state ^= state >> 17;
                            state ^= state << 5;
                            const float t = float(state & 0xFFFF) / 65535.0f;
                            float c[4];
                            for (int i = 0; i < 4; ++i)
                                c[i] = a[i] + (b[i] - a[i]) * t;
                            pixel = ImageGenPack(c);
                        }
                        else if (pattern == "gradient")
                        {
                            const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
                            float c[4];
                            for (int i = 0; i < 4; ++i)
                                c[i] = a[i] + (b[i] - a[i]) * t;
                            pixel = ImageGenPack(c);
                        }
                        else if (pattern == "clouds")
                        {
                            const float t = ImageGenClouds(x, y, w, h, n, uint32_t(seed));
                            float c[4];
                            for (int i = 0; i < 4; ++i)
                                c[i] = a[i] + (b[i] - a[i]) * t;
                            pixel = ImageGenPack(c);
                        }
                        else if (pattern == "blades")
                        {
                            // Height t from the tip (0) to the foot (1); the blade widens towards its foot.
                            const float t = (float(y) + 0.5f) / float(h);
                            const float half = 0.5f * float(n) * std::pow(t, 0.4f);
                            const float from = std::fabs(float(x % n) + 0.5f - 0.5f * float(n));
                            float c[4];
                            for (int i = 0; i < 4; ++i)
                                c[i] = b[i] + (a[i] - b[i]) * t;
                            if (from > half)
                                c[3] = 0.0f;
                            pixel = ImageGenPack(c);
                        }
                        else if (pattern == "bumps")
                        {
                            // Slopes by central differences over the tiling heights; a lump one cell wide leans
                            // the normal by about 45 degrees at its steepest.
                            auto height = [&](int px, int py) {
                                px = ((px % w) + w) % w;
                                py = ((py % h) + h) % h;
                                return ImageGenSmooth(px, py, w, h, n, uint32_t(seed)) +
                                       (n >= 2 ? 0.5f * ImageGenSmooth(px, py, w, h, n / 2, uint32_t(seed) + 7u) : 0.0f);
                            };
                            const float scale = 0.5f * float(n);
                            const float dx = (height(x + 1, y) - height(x - 1, y)) * scale;
                            const float dy = (height(x, y + 1) - height(x, y - 1)) * scale;
                            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
                            const float c[4] = {0.5f - 0.5f * dx / length, 0.5f - 0.5f * dy / length,
                                                0.5f + 0.5f / length, 1.0f};
                            pixel = ImageGenPack(c);
                        }
                        else if (pattern == "round" || pattern == "streak")
                        {
                            const float dx = (float(x) + 0.5f - 0.5f * float(w)) / (0.5f * float(w));
                            const float dy = (float(y) + 0.5f - 0.5f * float(h)) / (0.5f * float(h));
                            const float along = pattern == "streak" ? dy * dy : dy;
                            const float t = std::fmin(std::sqrt(dx * dx + along * along), 1.0f);
                            const float s = t * t * (3.0f - 2.0f * t);
                            float c[4];
                            for (int i = 0; i < 4; ++i)
                                c[i] = a[i] + (b[i] - a[i]) * s;
                            pixel = ImageGenPack(c);
                        }
                        row[x] = pixel;
                    }
                }
                const std::string temporary = std::string(out) + ".part";
                if (!buffer.WriteTGA(temporary.c_str()) || !Qov::File::Rename(temporary.c_str(), out))
                {
                    Qov::File::Delete(temporary.c_str());
                    return Fail(out, "cannot be written");
                }
                return 0;
            }
            catch (const ImageGenError& e)
            {
                std::fprintf(stderr, "qovtool: %s\n", Printable(e.text.c_str()).c_str());
                return 1;
            }
        }
    }

    int CmdImageGen(int argc, char** argv)
    {
        if (argc == 4)
            return ImageGen(argv[2], argv[3]);
        std::fprintf(stderr, "usage: qovtool image gen RECIPE OUT.tga\n");
        return 2;
    }
}
