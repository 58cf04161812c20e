// qovtool landscape: makes a level's ".landscape" height block (512 x 512 little-endian floats, 5 m apart,
// the centre sample at the origin, rows along y) from a recipe: a height profile along x.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        constexpr int kSide = 512;
        constexpr float kSpacing = 5.0f;

        // Piecewise linear between the (x, height) pairs, flat beyond the ends. The x values do not decrease,
        // so the segment is found by halving: a profile of a million numbers stays quick for 262,144 samples.
        float ProfileHeight(const std::vector<float>& pairs, float x)
        {
            size_t n = pairs.size() / 2;
            if (x <= pairs[0])
                return pairs[1];
            // The first k >= 1 with x <= x_k, or n when x lies beyond the last pair.
            size_t low = 1, high = n;
            while (low < high)
            {
                const size_t middle = low + (high - low) / 2;
                if (x <= pairs[2 * middle])
                    high = middle;
                else
                    low = middle + 1;
            }
            if (low == n)
                return pairs[2 * n - 1];
            const size_t k = low;
            float x0 = pairs[2 * k - 2], h0 = pairs[2 * k - 1], x1 = pairs[2 * k], h1 = pairs[2 * k + 1];
            return x1 > x0 ? h0 + (h1 - h0) * ((x - x0) / (x1 - x0)) : h1;
        }
    }

    bool WriteLandscape(const char* out, const std::function<float(float x, float y)>& height, std::string& error)
    {
        std::vector<uint8_t> block(size_t(kSide) * kSide * 4);
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
            {
                float h = height(kSpacing * static_cast<float>(i - kSide / 2), kSpacing * static_cast<float>(j - kSide / 2));
                uint32_t bits;
                std::memcpy(&bits, &h, 4);
                uint8_t* p = &block[(size_t(j) * kSide + size_t(i)) * 4];
                p[0] = uint8_t(bits);
                p[1] = uint8_t(bits >> 8);
                p[2] = uint8_t(bits >> 16);
                p[3] = uint8_t(bits >> 24);
            }
        return SaveWhole(out, Qov::kFileWrite, std::string(block.begin(), block.end()), error);
    }

    int CmdLandscape(int argc, char** argv)
    {
        if (argc != 3)
        {
            std::fprintf(stderr, "usage: qovtool landscape RECIPE OUT\n");
            return 2;
        }
        const char* recipe = argv[1];
        const char* out = argv[2];
        Qov::ConfigParser parser;
        if (parser.Load(recipe) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            return Fail(recipe, "not a readable recipe");
        const Qov::ConfigNode* profile = parser.GetRoot()->FindChild(Qov::PooledString("Profile").Handle());
        if (!profile || profile->IsEmpty() || (profile->GetKind() != Qov::ConfigValueKind::FloatArray &&
                         profile->GetKind() != Qov::ConfigValueKind::IntArray))
            return Fail(recipe, "no \"Profile\" list of x, height pairs");
        std::vector<float> pairs;
        for (int i = 0; i < profile->GetArrayCount(); ++i)
            pairs.push_back(profile->GetKind() == Qov::ConfigValueKind::FloatArray
                                ? profile->GetFloatData()[i]
                                : static_cast<float>(profile->GetIntData()[i]));
        if (pairs.size() < 2 || pairs.size() % 2)
            return Fail(recipe, "\"Profile\" needs pairs of x and height");
        for (size_t k = 2; k < pairs.size(); k += 2)
            if (pairs[k] < pairs[k - 2])
                return Fail(recipe, "\"Profile\" x values must not decrease");

        std::string error;
        if (!WriteLandscape(out, [&pairs](float x, float) { return ProfileHeight(pairs, x); }, error))
            return Fail(out, error.c_str());
        return 0;
    }
}
