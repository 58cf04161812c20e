// Writes the seed corpora of the fuzz targets with the engine's own writers (run by hand when a format changes):
//   fuzz_make_seeds Fuzz/Corpus
// Seeds are named seed-*; inputs that fuzzing found are kept beside them under other names.

#include "Game/Level/ScoreTable.h"
#include "Game/Sim/LandMap.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/ChunkWriter.h"
#include "Qov/KernelStandard/ConfigNode.h"
#include "Qov/KernelStandard/ConfigParser.h"
#include "Qov/KernelStandard/File.h"
#include "Qov/KernelStandard/FileSubstList.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    std::string g_root;

    std::string PathOf(const char* target, const char* name)
    {
        std::filesystem::create_directories(g_root + "/" + target);
        return g_root + "/" + target + "/" + name;
    }

    void WriteBytes(const char* target, const char* name, const std::string& bytes)
    {
        std::ofstream(PathOf(target, name), std::ios::binary) << bytes;
    }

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

    void PutLittle(std::string& out, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out += char(value >> (8 * i));
    }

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
        std::string out("LANDMAP", 7);
        PutFloat(out, -2.0f);
        PutFloat(out, 10.0f);
        PutLittle(out, std::uint32_t(half));
        const float v[4][3] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 3}, {0, 10, 3}};
        PutLittle(out, withTriangles ? 4 : 0);
        for (int i = 0; withTriangles && i < 4; ++i)
            for (float c : v[i])
                PutFloat(out, c);
        PutLittle(out, withTriangles ? 2 : 0);
        const int t[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int i = 0; withTriangles && i < 2; ++i)
        {
            for (int k : t[i])
                PutLittle(out, std::uint32_t(k));
            PutFloat(out, 0.0f);
            PutFloat(out, -0.196f);
            PutFloat(out, 0.981f);
        }
        const int cells = (2 * half) * (2 * half);
        PutLittle(out, std::uint32_t(cells));
        for (int c = 0; c < cells; ++c)
        {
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
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s corpus-root\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    bool ok = true;

    for (size_t i = 0; i < std::size(kOptions); ++i)
        WriteBytes("OptionsText", ("seed-" + std::to_string(i)).c_str(), kOptions[i]);

    ConfigParser parser;
    ok &= parser.LoadFromMemory(kConfigText, sizeof kConfigText - 1, "seed.cfg") == ConfigParser::kLoaded;
    ok &= parser.Save(PathOf("ConfigText", "seed-tree").c_str(), false);
    WriteBytes("ConfigText", "seed-hand", "version 1.00\nA = 1;\nB(x)\n{\n  C = \"q\",2.5;\n}\n");
    ok &= parser.GetRoot()->SaveBinary(PathOf("ConfigBinary", "seed-plain").c_str(), false);
    ok &= parser.GetRoot()->SaveBinary(PathOf("ConfigBinary", "seed-compressed").c_str(), true);

    std::string content;
    for (int i = 0; content.size() < 20000; ++i)
        content += "block " + std::to_string(i % 97) + " of compressible text;";
    ok &= WriteFile(PathOf("BlockCompressed", "seed-two-blocks"), content, kFileWriteCompressed);
    ok &= WriteFile(PathOf("BlockCompressed", "seed-small"), "abcabcabcabcabc xyz", kFileWriteCompressed);

    {
        const std::string path = PathOf("Archive", "seed-archive");
        std::filesystem::remove(path);
        File::SetSubst("seed", path.c_str(), true);
        ok &= WriteFile("seed:a.txt", "plain entry", kFileWrite);
        ok &= WriteFile("seed:dir/b.bin", content.substr(0, 3000), kFileWriteCompressed);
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
        pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 2, pcx[10] = 1, pcx[65] = 1, pcx[66] = 4;
        pcx += std::string("\x01\x02\xC2\x03\x04\x05\xC1\xC9\x00", 9);
        pcx += '\x0C';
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
        record.fileName = PooledString("Profiles/Anna/bridge.level");
        record.score = 0;
        table.Append(record);
        const std::vector<std::uint8_t> bytes = table.Serialize();
        WriteBytes("ScoreFile", "seed-records", std::string(bytes.begin(), bytes.end()));
    }

    if (!ok)
        std::fprintf(stderr, "fuzz_make_seeds: a writer failed\n");
    return ok ? 0 : 1;
}
