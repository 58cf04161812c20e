// Writes the seed corpora of the fuzz targets with the engine's own writers (run by hand when a format changes):
//   fuzz_make_seeds Fuzz/Corpus Data
// Seeds are named seed-*; inputs that fuzzing found are kept beside them under other names.

#include "Game/App/Profile.h"
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Sim/LandMap.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Files/ChunkWriter.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Set from the first argument before main writes anything, because PathOf builds each seed's
    // path on it.
    std::string g_root;

    // Makes the target's folder on the way, so a writer can open the path at once. An empty name
    // gives the folder itself with its closing slash, which the profile seeds rely on.
    std::string PathOf(const char* target, const char* name)
    {
        std::filesystem::create_directories(g_root + "/" + target);
        return g_root + "/" + target + "/" + name;
    }

    void WriteBytes(const char* target, const char* name, const std::string& bytes)
    {
        std::ofstream(PathOf(target, name), std::ios::binary) << bytes;
    }

    // Writes through the engine's File, so the path may use a substitution such as "seed:" and the
    // mode decides whether the content is compressed. The create flag is added here; callers pass
    // the write mode alone. Success is what Close reports.
    bool WriteFile(const std::string& path, const std::string& content, std::uint32_t mode)
    {
        File file;
        if (file.Open(path.c_str(), mode | kFileCreate) != kFileOk)
            return false;
        file.Write(content.data(), int(content.size()), 1);
        return file.Close() == 0;
    }

    const char kConfigText[] = "version 1.00\n"
                               "Title = level1;\nScale = 1.5;\nPoints = 1,2,3;\n"
                               "Camera(main)\n{\n  Position = 0.0,10.0,-5.5;\n  Inner(\"5\")\n  {\n    Deep = 5.e-002;\n  }\n"
                               "  After = ;\n}\nEmpty = ();\nQuoted = \"two words\";\n\"a;b\" = \"x=y\";\n"
                               "Names = \"two words\",word,\"\";\n";

    // A text the options store reads: switches, quoted and unquoted values, comments, a list.
    const char* const kOptions[] = {
        "+fullscreen -sound width=1024 height = 768\n# a comment line\nname=\"two words\" list=a,b;c /debug\n",
        "-Level='first level' speed=1.5e3 path=C:\\games\\trellan\\ +x-y\r\n#\ncolour = 1 2 3 /end",
    };

    // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    void PutLittle(std::string& out, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out += char(value >> (8 * i));
    }

    // Copies the float's bit pattern instead of converting its value: 10.0f is 0x41200000 and goes
    // out as 00 00 20 41.
    void PutFloat(std::string& out, float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        PutLittle(out, bits);
    }

    // The landscape collision form: magic, ground height, cell size, half cell count, vertices, triangles with
    // their normals, then per cell a count and the triangle numbers.
    std::string LandMapBytes(int half, bool withTriangles)
    {
        // The explicit length keeps to the seven letters, with no zero after them.
        std::string out("LANDMAP", 7);
        PutFloat(out, -2.0f);
        PutFloat(out, 10.0f);
        PutLittle(out, std::uint32_t(half));
        // A 10 by 10 square that starts at the origin and climbs from height 1 at y = 0 to height
        // 3 at y = 10.
        const float v[4][3] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 3}, {0, 10, 3}};
        PutLittle(out, withTriangles ? 4 : 0);
        for (int i = 0; withTriangles && i < 4; ++i)
            for (float c : v[i])
                PutFloat(out, c);
        PutLittle(out, withTriangles ? 2 : 0);
        // Both triangles share the diagonal from vertex 0 to vertex 2, which splits the square.
        const int t[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int i = 0; withTriangles && i < 2; ++i)
        {
            for (int k : t[i])
                PutLittle(out, std::uint32_t(k));
            // One normal serves both triangles, as they lie in one plane. The slope rises 2 over
            // 10, giving (0, -0.2, 1); divided by its length, about 1.02, that is (0, -0.196,
            // 0.981). Change the vertices and these numbers must change too.
            PutFloat(out, 0.0f);
            PutFloat(out, -0.196f);
            PutFloat(out, 0.981f);
        }
        // The grid has twice the half count on each side: a half of 1 gives 4 cells, a half of 2
        // gives 16.
        const int cells = (2 * half) * (2 * half);
        PutLittle(out, std::uint32_t(cells));
        for (int c = 0; c < cells; ++c)
        {
            // Row half, column half: the cell whose lower corner is the grid's middle, where the
            // square lies. With a half of 1 that is cell 3 of 0 to 3. The other cells get a count
            // of zero and no triangle numbers.
            const bool used = withTriangles && c == (half * 2 + 1) * half;
            PutLittle(out, used ? 2 : 0);
            if (used)
            {
                PutLittle(out, 0);
                PutLittle(out, 1);
            }
        }
        return out;
    }

    // A texture made in memory, saved by the texture resource's own writer: every level down to 1 x 1, each
    // face's pixels counting up from its level and face.
    class SeedTexture : public TextureResource
    {
    public:
        SeedTexture(Size size, int format, int dimension, int depth)
            : TextureResource(PooledString("seed.texture"), nullptr), m_size(size), m_format(format),
              m_dimension(dimension), m_depth(depth)
        {
        }
        Size GetSize() override { return m_size; }
        int GetFormat() override { return m_format; }
        int GetDimension() override { return m_dimension; }
        int GetDepth() override { return m_depth; }
        int GetMipLevels() override { return FullMipCount(m_size.width, m_size.height); }
        int GetAlphaHint() override { return 1; }
        PixelBuffer* GetLevelImage(int level, int face, Size size) override
        {
            const std::int64_t bytes = TextureLevelBytes(m_format, size.width, size.height);
            auto& block = m_blocks.emplace_back(std::size_t(bytes));
            // The sum wraps at 256. Byte 3 of level 1, face 2 is 21 + 31 + 114 = 166, so a
            // mixed-up level or face shows in the pixels.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = std::uint8_t(i * 7 + std::size_t(level) * 31 + std::size_t(face) * 57);
            auto* buffer = new PixelBuffer;
            buffer->Create(size, 0, PixelBuffer::kNoMemory, block.data(), bytes);
            return buffer;
        }

    private:
        Size m_size;
        int m_format, m_dimension, m_depth;
        // One block for each image asked for, kept until the texture goes, so the memory given to
        // a PixelBuffer outlasts the save. Growing the outer vector moves the blocks but leaves
        // their bytes where they are.
        std::vector<std::vector<std::uint8_t>> m_blocks;
    };

    // Saves the texture, then loads the file through a second resource; either step failing makes
    // the seed a failure.
    bool WriteTextureSeed(const char* name, Size size, int format, int dimension, int depth)
    {
        SeedTexture texture(size, format, dimension, depth);
        const std::string path = PathOf("TextureFile", name);
        if (!texture.Save(path.c_str(), nullptr))
            return false;
        // A seed that does not load would never reach past the header checks.
        std::vector<char> buffer(path.begin(), path.end());
        // The added characters are zeros and end the string, so the path has to be shorter than
        // kMaxLoadPath.
        buffer.resize(Resource::kMaxLoadPath);
        TextureResource check(PooledString("check.texture"), nullptr);
        return check.LoadBinary(0, buffer.data()) == RES_OK;
    }

    // Each sample level, loaded with the data folder's object definitions and saved in both forms.
    bool WriteLevelSeeds(const char* data)
    {
        Trellan::ApplicationServices host;
        File::SetSubst("Data", (std::string(data) + "/").c_str(), true);
        // The definitions name generated meshes, which load through a kernel on the null display.
        PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
        // Has to exist before the definitions load and stay until they are unloaded; as a local it
        // is destroyed after the Unload call at the end.
        Trellan::HeadlessMeshKernel meshes;
        Trellan::GetObjectPrototypeRegistry().Load(&host);
        bool ok = true;
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(data) + "/Levels/Samples"))
        {
            if (entry.path().extension() != ".level")
                continue;
            const std::string stem = entry.path().stem().string();
            Trellan::Level level(&host);
            if (!level.Load("", "Samples", stem.c_str()))
            {
                // A level that fails is reported and passed over, so one run names every bad level
                // while the result still turns false.
                std::fprintf(stderr, "fuzz_make_seeds: %s\n", level.GetLastError().c_str());
                ok = false;
                continue;
            }
            // Each level gives three seeds: "Bridge.level" would become seed-Bridge.text,
            // seed-Bridge.binary and seed-Bridge.plain.
            ok &= level.SaveToPath(PathOf("LevelFile", ("seed-" + stem + ".text").c_str()).c_str(), true);
            ok &= level.SaveToPath(PathOf("LevelFile", ("seed-" + stem + ".binary").c_str()).c_str(), false);
            // The game writes the binary form compressed; the loader takes it plain as well, and plain bytes give
            // the fuzzer the tree's fields to change.
            ConfigNode* tree = AllocConfigNode();
            level.WriteTree(*tree, true);
            ok &= tree->SaveBinary(PathOf("LevelFile", ("seed-" + stem + ".plain").c_str()).c_str(), false);
            FreeConfigNode(tree);
            ++found;
        }
        // The definitions go while the host and the mesh kernel are still alive, and after the
        // last level that used them.
        Trellan::GetObjectPrototypeRegistry().Unload();
        FileSubstList::RemoveAll();
        // A folder without a single level that loads counts as a failure, not as an empty success.
        return ok && found > 0;
    }
}

// Results gather in ok with &=, which still makes the call on its right, so a failed writer does
// not stop the later seeds. The exit code is 2 for wrong arguments, 1 when a step that reports to
// ok failed and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s corpus-root data-folder\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    bool ok = true;

    for (size_t i = 0; i < std::size(kOptions); ++i)
        WriteBytes("OptionsText", ("seed-" + std::to_string(i)).c_str(), kOptions[i]);

    ConfigParser parser;
    // The size leaves out the literal's closing zero. The tree read here is the source of the text
    // seed and both binary seeds below, so it has to load first.
    ok &= parser.LoadFromMemory(kConfigText, sizeof kConfigText - 1, "seed.cfg") == ConfigParser::kLoaded;
    ok &= parser.Save(PathOf("ConfigText", "seed-tree").c_str(), false);
    WriteBytes("ConfigText", "seed-hand", "version 1.00\nA = 1;\nB(x)\n{\n  C = \"q\",2.5;\n}\n");
    ok &= parser.GetRoot()->SaveBinary(PathOf("ConfigBinary", "seed-plain").c_str(), false);
    ok &= parser.GetRoot()->SaveBinary(PathOf("ConfigBinary", "seed-compressed").c_str(), true);

    std::string content;
    // The number starts again after 97 pieces, so the text repeats every 2900 characters; the loop
    // ends after 669 pieces with exactly 20000.
    for (int i = 0; content.size() < 20000; ++i)
        content += "block " + std::to_string(i % 97) + " of compressible text;";
    ok &= WriteFile(PathOf("BlockCompressed", "seed-two-blocks"), content, kFileWriteCompressed);
    ok &= WriteFile(PathOf("BlockCompressed", "seed-small"), "abcabcabcabcabc xyz", kFileWriteCompressed);

    {
        const std::string path = PathOf("Archive", "seed-archive");
        // An archive left by an earlier run goes first, so the new one is built from the three
        // writes below alone.
        std::filesystem::remove(path);
        // From here "seed:" stands for the archive file, and the names after it are entries
        // inside. The substitution is dropped again once the entries are written.
        File::SetSubst("seed", path.c_str(), true);
        ok &= WriteFile("seed:a.txt", "plain entry", kFileWrite);
        ok &= WriteFile("seed:dir/b.bin", content.substr(0, 3000), kFileWriteCompressed);
        // The same name a second time, with other content, gives the fuzzer an archive in which an
        // entry was written twice.
        ok &= WriteFile("seed:a.txt", "second copy", kFileWrite);
        FileSubstList::RemoveAll();
    }

    {
        // Chunk writers patch sizes by seeking back, which a compressed file being written cannot do: the
        // compressed seed is the plain one written again.
        File file;
        const std::string path = PathOf("ChunkFile", "seed-plain");
        ok &= file.Open(path.c_str(), kFileWrite | kFileCreate) == kFileOk;
        {
            // No call ends a chunk; the writers' scopes do. The inner key closes before KEYS, both
            // before the form, and the form before the file, so the braces must stay as they are.
            ChunkWriter form(file);
            form.BeginForm(file, "ANIM");
            {
                ChunkWriter head(file);
                head.BeginChunk(file, "HEAD");
                file.Write("123456", 6, 1);
            }
            {
                ChunkWriter keys(file);
                keys.BeginChunk(file, "KEYS");
                ChunkWriter inner(file);
                inner.BeginChunk(file, "KEY ");
                file.Write("kk", 2, 1);
            }
        }
        ok &= file.Close() == 0;
        std::ifstream in(path, std::ios::binary);
        const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok &= WriteFile(PathOf("ChunkFile", "seed-compressed"), plain, kFileWriteCompressed);
    }

    // Four cells, four vertices and two triangles make 151 bytes; the flat map below has sixteen
    // empty cells and no geometry, 95 bytes.
    WriteBytes("LandMap", "seed-square", LandMapBytes(1, true));
    WriteBytes("LandMap", "seed-flat", LandMapBytes(2, false));
    {
        // A seed that does not load would never reach the queries.
        Trellan::LandMap map;
        const std::string bytes = LandMapBytes(1, true);
        ok &= map.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    {
        PixelBuffer image;
        ok &= image.Create({3, 2}, 0, PixelBuffer::kARGB, nullptr, 0);
        // Six different pixels at half alpha: x changes the lowest byte and y the one above, so
        // (2, 1) is 0x801060B0. Swapped rows or columns would show.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                image.SetPixel({x, y}, 0x80102030u + std::uint32_t(x * 0x40 + y * 0x4000), image.GetBounds());
        ok &= image.WriteTGA(PathOf("ImageFile", "seed-argb.tga").c_str());
        ok &= image.WriteBMP(PathOf("ImageFile", "seed-argb.bmp").c_str());
        PixelBuffer opaque;
        ok &= opaque.Create({5, 3}, 0, PixelBuffer::kXRGB, nullptr, 0);
        opaque.Fill(0xFF336699u);
        ok &= opaque.WriteBMP(PathOf("ImageFile", "seed-xrgb.bmp").c_str());
        // PCX has no writer here: a 3 x 2 picture of 8-bit indices with runs, then its palette.
        std::string pcx(128, '\0');
        // The header's right and bottom edges are inclusive, so 2 and 1 mean 3 by 2 pixels. A line
        // takes 4 bytes, one of them padding.
        pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 2, pcx[10] = 1, pcx[65] = 1, pcx[66] = 4;
        // A byte with its top two bits set is a run count. The first line unpacks to 1, 2, 3, 3;
        // the second to 4, 5, 0xC9, 0, where 0xC9 needs a run of one to pass as a pixel. The
        // length is given because the data ends in a zero.
        pcx += std::string("\x01\x02\xC2\x03\x04\x05\xC1\xC9\x00", 9);
        pcx += '\x0C';
        // Three bytes for each index, 768 in all, wrapping at 256: index 201 becomes 201, 146, 54.
        for (int i = 0; i < 256; ++i)
            pcx += std::string{char(i), char(2 * i), char(255 - i)};
        WriteBytes("ImageFile", "seed-indexed.pcx", pcx);
        PixelBuffer check;
        ok &= check.ReadPCX(reinterpret_cast<const std::uint8_t*>(pcx.data()), std::int64_t(pcx.size()));
    }

    {
        Trellan::ScoreTable table;
        Trellan::ScoreRecord record;
        record.fileName = PooledString("Levels/First/bridge.level");
        record.architect = PooledString("Anna");
        record.score = 1250;
        record.fileTime = 1700000000u;
        table.Append(record);
        // The record is used again: architect and file time stay as they were, only the name and
        // the score change.
        record.fileName = PooledString("Profiles/Anna/bridge.level");
        record.score = 0;
        table.Append(record);
        const std::vector<std::uint8_t> bytes = table.Serialize();
        WriteBytes("ScoreFile", "seed-records", std::string(bytes.begin(), bytes.end()));
    }

    {
        // Profiles under the fuzz target's name: a played one, a fresh one, and one with a short block.
        Trellan::ProfileSettings played;
        played.haze = false;
        played.architect = PooledString("Anna");
        played.progress.codes[5] = 102;
        played.progress.codes[6] = 202;
        // The empty name makes the folder and returns it with a slash at its end, ready for the
        // file names.
        const std::string folder = PathOf("ProfileFile", "");
        ok &= Trellan::WriteProfileFile((folder + "seed-played").c_str(), "Fuzz Player", played);
        ok &= Trellan::WriteProfileFile((folder + "seed-fresh").c_str(), "Fuzz Player", Trellan::ProfileSettings());
        WriteBytes("ProfileFile", "seed-short", "version 1.00\nReflection = 0;\nArchitect = \"Anna\";\n"
                                                "Progress = 1,2,3;\n");
    }

    ok &= WriteTextureSeed("seed-rgba", {4, 2}, kTexRGBA8888, TextureResource::kTwo, 1);
    ok &= WriteTextureSeed("seed-cube", {2, 2}, kTexRGB0888, TextureResource::kCube, 6);
    // DXT1 packs 4 by 4 pixels into 8 bytes, so 8 by 4 is two blocks and each smaller level still
    // takes a whole one.
    ok &= WriteTextureSeed("seed-dxt1", {8, 4}, kTexDXT1, TextureResource::kTwo, 1);
    // Sets the "Data" substitution and clears the whole list when done, so nothing that needs a
    // substitution of its own may depend on it afterwards.
    ok &= WriteLevelSeeds(argv[2]);

    if (!ok)
        std::fprintf(stderr, "fuzz_make_seeds: a writer failed\n");
    return ok ? 0 : 1;
}
