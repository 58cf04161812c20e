// qovtool grass: plants grass on the null display (grass draws "onetex" there) and prints what became of it:
// "patch I blades B centre X Y Z" per patch, "field X Y R" for the circle around them, and "result 0|1" per
// placement. Either a level loads with its grass, or one source is placed with one definition. "grass geom"
// writes a grass geometry file of "GEOM" blocks from lists of vertex numbers; "grass gen" makes one from a recipe
// of "Grid" blocks ("grass source" prints the grass's built-in vertex-program text), each a flat rectangle of cells (two triangles each) in one block: "Origin" (x, y, z of its
// first corner), "Size" (along x and y), "Cells" (along x and y, 1 to 100) and "Colour" and "Colour2" (red,
// green, blue, alpha at the rectangle's first and last row along y, blended between).
#include "Commands.h"
#include "HeadlessHost.h"
#include "ToolFiles.h"

#include "Game/Level/Level.h"
#include "Game/Render/GrassManager.h"
#include "Game/Render/GrassMaterial.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // The null display makes no vertex programs: grass falls back to "onetex" there.
        constexpr const char* kGrassDisplay = " -NullRender -NullRenderCapabilities=279552 -Width=640 -Height=480";

        // Returns the exit code 2, so that a caller can print the usage and leave in one
        // statement.
        int GrassUsage()
        {
            std::fprintf(stderr,
                         "usage: qovtool grass --data DIR (--pack F --level N | --source NAME --config NAME "
                         "[--at X,Y,Z]) [--seed S]\n"
                         "       qovtool grass geom OUT BLOCK...   (BLOCK: x,y,z,r,g,b,a per vertex, comma "
                         "separated)\n"
                         "       qovtool grass gen RECIPE OUT\n"
                         "       qovtool grass source   (the grass's vertex-program text)\n");
            return 2;
        }

        // Walks the text with strtof, one number and one comma at a time. "1,2,3" gives three
        // values. Empty text and a trailing comma as in "1,2," both fail, because strtof then
        // finds no number, so success means at least one value. On failure `out` may hold the
        // numbers read before the bad one.
        bool ParseNumbers(const char* text, std::vector<float>& out)
        {
            out.clear();
            const char* at = text;
            for (;;)
            {
                char* end = nullptr;
                const float value = std::strtof(at, &end);
                // `end == at` means that no number was found. The finite test is needed as well,
                // since strtof accepts "inf" and "nan" and turns a number too large for a float
                // into infinity.
                if (end == at || !std::isfinite(value))
                    return false;
                out.push_back(value);
                if (!*end)
                    return true;
                if (*end != ',')
                    return false;
                at = end + 1;
            }
        }

        // Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
        // 01.
        void PutWord(std::vector<uint8_t>& bytes, uint32_t w)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(w >> (8 * i)));
        }

        // Appends one block: the four tag letters, a zero word, the vertex count, then the numbers
        // themselves. The caller must pass a multiple of seven numbers, because the division would
        // drop a remainder from the count while the loop still wrote it. Two vertices are 14
        // numbers, so the block takes 12 + 56 = 68 bytes.
        void PutBlock(std::vector<uint8_t>& bytes, const std::vector<float>& numbers)
        {
            bytes.insert(bytes.end(), {'G', 'E', 'O', 'M'});
            PutWord(bytes, 0);
            PutWord(bytes, uint32_t(numbers.size() / 7));
            for (float f : numbers)
            {
                uint32_t w;
                // Copies the float's bit pattern; a plain conversion to uint32_t would store the
                // rounded value instead.
                std::memcpy(&w, &f, sizeof w);
                PutWord(bytes, w);
            }
        }

        // Builds all blocks in memory and saves once at the end, so a mistake in a later "Grid"
        // returns before anything is handed to the writer.
        int GenerateGeometry(const char* path, const char* out)
        {
            Qov::ConfigParser parser;
            if (parser.Load(path) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            {
                const char* why = parser.GetErrorText();
                return Fail(path, *why ? why : "cannot be read");
            }
            std::vector<uint8_t> bytes;
            try
            {
                for (const Qov::ConfigNode* grid : parser.GetRoot()->Children())
                {
                    // A node may have no name, and strcmp must not be given null, so a missing
                    // name is compared as empty text and refused.
                    if (std::strcmp(grid->GetNameText() ? grid->GetNameText() : "", "Grid") != 0)
                        return Fail(path, "holds something else than \"Grid\" blocks");
                    // These are set anew for each block, so nothing carries over from the one
                    // before. A "Grid" without keys is a single cell of 1 by 1 at the origin,
                    // opaque green throughout.
                    float origin[3] = {0, 0, 0}, size[2] = {1, 1}, cells[2] = {1, 1};
                    float a[4] = {0, 1, 0, 1}, b[4] = {0, 1, 0, 1};
                    for (const Qov::ConfigNode* k : grid->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        const std::string where = std::string(path) + ": Grid";
                        // The two counts given to RecipeNumbers are the least and the most numbers
                        // the key may have; here they are equal, so the count is fixed. A
                        // RecipeError raised on the way is turned into a failure by the catch
                        // below.
                        if (key == "Origin")
                            RecipeNumbers(k, origin, 3, 3, where, key);
                        else if (key == "Size")
                            RecipeNumbers(k, size, 2, 2, where, key);
                        else if (key == "Cells")
                            RecipeNumbers(k, cells, 2, 2, where, key);
                        else if (key == "Colour" || key == "Colour2")
                            RecipeNumbers(k, key == "Colour" ? a : b, 4, 4, where, key);
                        else
                            return Fail(path, ("unknown key \"" + Printable(key.c_str()) + "\"").c_str());
                    }
                    const int nx = int(cells[0]), ny = int(cells[1]);
                    // Comparing the integers with the floats they came from finds fractions: 2.5
                    // became 2, which differs. The upper limit keeps a block to 100 * 100 * 6 =
                    // 60000 vertices.
                    if (float(nx) != cells[0] || float(ny) != cells[1] || nx < 1 || ny < 1 || nx > 100 || ny > 100)
                        return Fail(path, "\"Cells\" is two whole numbers from 1 to 100");
                    std::vector<float> numbers;
                    // Appends the seven numbers of one grid corner, position then colour, as
                    // PutBlock expects. Here i runs from 0 to nx and j from 0 to ny, one more
                    // corner than cells. With a width of 10 in 4 cells, i = 1 lies 2.5 from the
                    // origin. The colour depends on j alone: with ny = 2, j = 1 gives f = 0.5,
                    // halfway between the two colours.
                    auto vertex = [&](int i, int j) {
                        const float f = float(j) / float(ny);
                        numbers.insert(numbers.end(), {origin[0] + size[0] * float(i) / float(nx),
                                                       origin[1] + size[1] * f, origin[2]});
                        for (int c = 0; c < 4; ++c)
                            numbers.push_back(a[c] + (b[c] - a[c]) * f);
                    };
                    for (int j = 0; j < ny; ++j)
                        for (int i = 0; i < nx; ++i)
                        {
                            // The two triangles of a cell share the diagonal from (i, j) to (i +
                            // 1, j + 1) and run the same way round; changing the order in only one
                            // would make them face opposite ways. The shared corners are written
                            // twice, as the block holds no indices.
                            for (auto [ci, cj] : {std::pair{i, j}, std::pair{i + 1, j}, std::pair{i + 1, j + 1}})
                                vertex(ci, cj);
                            for (auto [ci, cj] : {std::pair{i, j}, std::pair{i + 1, j + 1}, std::pair{i, j + 1}})
                                vertex(ci, cj);
                        }
                    PutBlock(bytes, numbers);
                }
            }
            catch (const RecipeError& error)
            {
                return Fail(path, error.text.c_str());
            }
            // Each "Grid" adds at least its header, so no bytes here means that the loop met no
            // block at all.
            if (bytes.empty())
                return Fail(path, "has no \"Grid\" block");
            return SaveWholeOrFail(out, bytes);
        }

        // CmdGrass passes its arguments shifted by one, so argv[0] is "geom", argv[1] the output
        // and each word from argv[2] on becomes one block.
        int WriteGeometry(int argc, char** argv)
        {
            if (argc < 3)
                return GrassUsage();
            std::vector<uint8_t> bytes;
            for (int i = 2; i < argc; ++i)
            {
                std::vector<float> numbers;
                // Seven numbers make one vertex: x, y, z, red, green, blue, alpha. Eight numbers
                // are refused, and so is an empty word, by ParseNumbers.
                if (!ParseNumbers(argv[i], numbers) || numbers.size() % 7 != 0)
                    return Fail(argv[i], "is not a list of vertices of seven numbers");
                PutBlock(bytes, numbers);
            }
            return SaveWholeOrFail(argv[1], bytes);
        }

        // Serves both ways of placing grass. The records go to standard output and the problems to
        // standard error, so a script can read the records alone.
        void PrintGrass(const Trellan::GrassManager& grass)
        {
            int index = 0;
            for (const Trellan::GrassManager::PatchRecord& patch : grass.GetPatches())
                std::printf("patch %d blades %u centre %.6g %.6g %.6g\n", index++, patch.blades,
                            double(patch.centre.x), double(patch.centre.y), double(patch.centre.z));
            const float* field = grass.GetFieldCircle();
            std::printf("field %.6g %.6g %.6g\n", double(field[0]), double(field[1]), double(field[2]));
            for (bool result : grass.GetResults())
                std::printf("result %d\n", result ? 1 : 0);
            for (const std::string& problem : grass.GetProblems())
                std::fprintf(stderr, "qovtool: grass: %s\n", Printable(problem.c_str()).c_str());
        }
    }

    // The subcommands are tried first, by the first word; otherwise the words are read as options
    // and grass is placed.
    int CmdGrass(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "geom"))
            return WriteGeometry(argc - 1, argv + 1);
        if (argc == 2 && !std::strcmp(argv[1], "source"))
        {
            std::fputs(Trellan::GrassProgramTexts::Source(), stdout);
            return 0;
        }
        if (argc >= 2 && !std::strcmp(argv[1], "gen"))
            return argc == 4 ? GenerateGeometry(argv[2], argv[3]) : GrassUsage();
        const char* data = nullptr;
        const char* pack = nullptr;
        const char* levelName = nullptr;
        const char* source = nullptr;
        const char* config = nullptr;
        Qov::Vector3 at(0.0f, 0.0f, 0.0f);
        bool seeded = false;
        uint32_t seed = 0;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            // An option that ends the line without its value matches no branch and ends in the
            // usage, so argv is not read past its end.
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--data") && hasValue)
                data = argv[++i];
            else if (!std::strcmp(a, "--pack") && hasValue)
                pack = argv[++i];
            else if (!std::strcmp(a, "--level") && hasValue)
                levelName = argv[++i];
            else if (!std::strcmp(a, "--source") && hasValue)
                source = argv[++i];
            else if (!std::strcmp(a, "--config") && hasValue)
                config = argv[++i];
            else if (!std::strcmp(a, "--at") && hasValue)
            {
                std::vector<float> v;
                if (!ParseNumbers(argv[++i], v) || v.size() != 3)
                    return Fail(argv[i], "is not a position X,Y,Z");
                at = Qov::Vector3(v[0], v[1], v[2]);
            }
            else if (!std::strcmp(a, "--seed") && hasValue)
            {
                char* end = nullptr;
                const unsigned long long value = std::strtoull(argv[++i], &end, 10);
                // strtoull returns its largest value on overflow, which the range test refuses. It
                // also accepts a minus sign and wraps the result, so "-18446744073709551615" would
                // pass as 1 without the test of the first character.
                if (end == argv[i] || *end || value > 0xFFFFFFFFull || argv[i][0] == '-')
                    return Fail(argv[i], "is not a seed from 0 to 4294967295");
                seed = uint32_t(value);
                // Kept apart from the number so that "--seed 0" differs from giving no seed.
                seeded = true;
            }
            else
                return GrassUsage();
        }
        const bool fromLevel = pack && levelName;
        const bool fromSource = source && config;
        // Exactly one way must be complete: equal flags mean both or neither. The last two tests
        // refuse a leftover half, such as --pack beside a full --source and --config.
        if (!data || fromLevel == fromSource || (!fromLevel && (pack || levelName)) || (!fromSource && (source || config)))
            return GrassUsage();
        // Set before either route below places any grass.
        Trellan::GrassManager::SetFixedSeed(seeded, seed);
        HeadlessHost host;
        if (fromLevel)
            return RunLoadedLevel(host, "grass", data, pack, levelName, kGrassDisplay, [&](Trellan::Level& level) {
                PrintGrass(*level.grassManager);
                return 0;
            });
        // Both names are joined to folder prefixes further down, so they are checked before a path
        // is built from them.
        if (!Trellan::Level::IsSafeDataName(source) || !Trellan::Level::IsSafeDataName(config))
            return Fail(source, "grass names stay inside the data folder");
        std::string folder;
        if (!DataFolderOf(data, folder))
            return Fail(data, "no such data folder");
        host.OpenDataDatabase(folder);
        if (!host.StartRenderKernel())
            return Fail("grass", "the null display did not open");
        std::string why;
        if (!host.StartGameRender(kGrassDisplay, 0, why))
            return Fail("grass", why.c_str());
        // Declared after the host whose address it takes, so it is destroyed first.
        Trellan::Level level(&host);
        level.grassManager->AddGrass("Data", (std::string("Models/") + source).c_str(),
                                     (std::string("Objects/") + config).c_str(), at, Qov::Quaternion());
        // A placement that did not succeed still ends with exit code 0; the outcome is in the
        // printed lines.
        PrintGrass(*level.grassManager);
        return 0;
    }
}
