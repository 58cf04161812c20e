// Build-time generator: turns the Layer III table files kept beside the decoder (Src/Qov/SoundCore/Mp3/Data) into
// one C++ source with constant arrays. Usage: Mp3TableGen <data folder> <output .cpp>
// Any malformed or missing block stops the build with a message naming the file and line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

    struct Block
    {
        std::string keyword;
        std::vector<std::string> header; // numbers after the keyword
        std::vector<std::vector<std::string>> rows;
        int line = 0;
    };

    [[noreturn]] void Fail(const std::string& what)
    {
        std::fprintf(stderr, "Mp3TableGen: %s\n", what.c_str());
        std::exit(1);
    }

    std::vector<std::string> Split(const std::string& line)
    {
        std::vector<std::string> out;
        std::istringstream in(line);
        std::string field;
        while (in >> field)
            out.push_back(field);
        return out;
    }

    std::vector<Block> ReadBlocks(const std::string& path)
    {
        std::ifstream in(path);
        if (!in)
            Fail("cannot open " + path);
        std::vector<Block> blocks;
        std::string line;
        int number = 0;
        bool open = false;
        while (std::getline(in, line))
        {
            ++number;
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> fields = Split(line);
            if (fields.empty())
                continue;
            if (!open)
            {
                Block b;
                b.keyword = fields[0];
                b.header.assign(fields.begin() + 1, fields.end());
                b.line = number;
                blocks.push_back(b);
                open = true;
            }
            else if (fields.size() == 1 && fields[0] == "END")
            {
                open = false;
            }
            else
            {
                blocks.back().rows.push_back(fields);
            }
        }
        if (open)
            Fail(path + ": block at line " + std::to_string(blocks.back().line) + " has no END");
        return blocks;
    }

    long ToInt(const std::string& s)
    {
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        if (end == s.c_str() || *end != 0)
            Fail("not an integer: '" + s + "'");
        return v;
    }

    const Block& Find(const std::vector<Block>& blocks, const std::string& keyword, const std::vector<long>& header)
    {
        for (const Block& b : blocks)
        {
            if (b.keyword != keyword || b.header.size() < header.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < header.size(); ++i)
                same = same && ToInt(b.header[i]) == header[i];
            if (same)
                return b;
        }
        std::string h;
        for (long v : header)
            h += " " + std::to_string(v);
        Fail("missing block " + keyword + h);
    }

    void Expect(const Block& b, size_t rows, size_t fields)
    {
        if (b.rows.size() != rows)
            Fail(b.keyword + " at line " + std::to_string(b.line) + ": wrong row count");
        for (const auto& r : b.rows)
            if (r.size() != fields)
                Fail(b.keyword + " at line " + std::to_string(b.line) + ": wrong field count");
    }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        Fail("usage: Mp3TableGen <data folder> <output.cpp>");
    const std::string dir = argv[1];
    const std::vector<Block> huff = ReadBlocks(dir + "/huffman.txt");
    const std::vector<Block> bands = ReadBlocks(dir + "/sfbands.txt");

    std::ostringstream out;
    out << "// Generated at build time by Mp3TableGen from Src/Qov/SoundCore/Mp3/Data. Do not edit.\n"
        << "#include \"Qov/SoundCore/Mp3/Mp3StandardTables.h\"\n\nnamespace Qov::Mp3Std {\n\n";

    // Huffman code lists.
    const Block& lin = Find(huff, "LINBITS", {32});
    Expect(lin, 32, 4);
    std::map<long, size_t> counts;
    for (const Block& b : huff)
    {
        if (b.keyword != "TABLE" && b.keyword != "QUAD")
            continue;
        const long n = ToInt(b.header.at(0));
        const bool quad = b.keyword == "QUAD";
        out << "static const HuffCode kCodes" << n << "[] = {\n";
        for (const auto& r : b.rows)
        {
            long x, y, length;
            std::string bits;
            if (quad)
            {
                if (r.size() != 3)
                    Fail("QUAD row with wrong field count");
                x = ToInt(r[0]), y = 0, length = ToInt(r[1]), bits = r[2];
            }
            else
            {
                if (r.size() != 4)
                    Fail("TABLE row with wrong field count");
                x = ToInt(r[0]), y = ToInt(r[1]), length = ToInt(r[2]), bits = r[3];
            }
            if (length != static_cast<long>(bits.size()) || length < 1 || length > 32)
                Fail("code length does not match its bits in table " + std::to_string(n));
            unsigned long value = 0;
            for (char c : bits)
            {
                if (c != '0' && c != '1')
                    Fail("bad code bit in table " + std::to_string(n));
                value = value * 2 + static_cast<unsigned long>(c - '0');
            }
            out << "    {" << x << ", " << y << ", " << length << ", 0x" << std::hex << value << std::dec << "u},\n";
        }
        out << "};\n";
        counts[n] = b.rows.size();
    }
    out << "\nconst HuffList kHuffLists[34] = {\n";
    for (const auto& r : lin.rows)
    {
        const long table = ToInt(r[0]), linbits = ToInt(r[1]), xmax = ToInt(r[2]), of = ToInt(r[3]);
        if (of > 0 && !counts.count(of))
            Fail("LINBITS names a missing table " + std::to_string(of));
        out << "    {" << (of > 0 ? "kCodes" + std::to_string(of) : std::string("nullptr")) << ", "
            << (of > 0 ? counts[of] : 0) << ", " << linbits << ", " << xmax << ", " << of << "},  // " << table << "\n";
    }
    for (long q : {32L, 33L})
    {
        if (!counts.count(q))
            Fail("missing QUAD " + std::to_string(q));
        out << "    {kCodes" << q << ", " << counts[q] << ", 0, 1, " << q << "},\n";
    }
    out << "};\n\n";

    // Sampling rates and bit rates.
    long rates[2][4];
    out << "const int kSampleRate[2][4] = {";
    for (int ver = 1; ver <= 2; ++ver)
    {
        const Block& b = Find(bands, "SAMPLING_FREQUENCY", {ver, ver == 1 ? 1 : 0});
        Expect(b, 4, 2);
        out << "{";
        for (int i = 0; i < 4; ++i)
            rates[ver - 1][i] = ToInt(b.rows[i][1]), out << rates[ver - 1][i] << ", ";
        out << "}, ";
    }
    out << "};\n";
    out << "const int kBitrateKbps[2][16] = {";
    for (int ver = 1; ver <= 2; ++ver)
    {
        const Block& b = Find(bands, "BITRATE_L3", {ver});
        Expect(b, 16, 2);
        out << "{";
        for (const auto& r : b.rows)
            out << ToInt(r[1]) << ", ";
        out << "}, ";
    }
    out << "};\n";

    // Scale-factor bands, by version and sampling index.
    for (const char* kind : {"SFB_LONG", "SFB_SHORT"})
    {
        const bool isLong = std::string(kind) == "SFB_LONG";
        const size_t n = isLong ? 23 : 14;
        out << "const int " << (isLong ? "kSfbLong[2][3][23]" : "kSfbShort[2][3][14]") << " = {\n";
        for (int ver = 1; ver <= 2; ++ver)
        {
            out << "  {";
            for (int i = 0; i < 3; ++i)
            {
                const Block& b = Find(bands, kind, {rates[ver - 1][i], ver});
                Expect(b, 1, n);
                out << "{";
                for (const auto& v : b.rows[0])
                    out << ToInt(v) << ", ";
                out << "}, ";
            }
            out << "},\n";
        }
        out << "};\n";
    }

    const Block& pretab = Find(bands, "PRETAB", {22});
    Expect(pretab, 1, 22);
    out << "const int kPretab[22] = {";
    for (const auto& v : pretab.rows[0])
        out << ToInt(v) << ", ";
    out << "};\n";

    const Block& slen = Find(bands, "SLEN", {16});
    Expect(slen, 16, 3);
    out << "const int kSlen[16][2] = {";
    for (const auto& r : slen.rows)
        out << "{" << ToInt(r[1]) << ", " << ToInt(r[2]) << "}, ";
    out << "};\n";

    const Block& scfsi = Find(bands, "SCFSI_BANDS", {4});
    Expect(scfsi, 4, 3);
    out << "const int kScfsiBands[4][2] = {";
    for (const auto& r : scfsi.rows)
        out << "{" << ToInt(r[1]) << ", " << ToInt(r[2]) << "}, ";
    out << "};\n";

    const Block& nr = Find(bands, "NR_OF_SFB_BLOCK", {18});
    Expect(nr, 18, 6);
    long nrTable[6][3][4] = {};
    for (const auto& r : nr.rows)
    {
        const long row = ToInt(r[0]), block = ToInt(r[1]);
        if (row < 0 || row > 5 || block < 0 || block > 2)
            Fail("NR_OF_SFB_BLOCK index out of range");
        for (int k = 0; k < 4; ++k)
            nrTable[row][block][k] = ToInt(r[2 + k]);
    }
    out << "const int kNrOfSfbBlock[6][3][4] = {";
    for (auto& row : nrTable)
    {
        out << "{";
        for (auto& block : row)
            out << "{" << block[0] << ", " << block[1] << ", " << block[2] << ", " << block[3] << "}, ";
        out << "}, ";
    }
    out << "};\n";

    const Block& facts = Find(bands, "FRAME_L3", {2});
    Expect(facts, 2, 6);
    out << "const FrameFacts kFrameFacts[2] = {";
    for (const auto& r : facts.rows)
        out << "{" << ToInt(r[1]) << ", " << ToInt(r[2]) << ", " << ToInt(r[3]) << ", " << ToInt(r[4]) << ", "
            << ToInt(r[5]) << "}, ";
    out << "};\n";

    // Fractions are copied as printed, so the compiler does the one decimal-to-binary rounding.
    const Block& alias = Find(bands, "ALIAS_CI", {8});
    Expect(alias, 8, 2);
    out << "const double kAliasC[8] = {";
    for (const auto& r : alias.rows)
        out << r[1] << ", ";
    out << "};\n";

    std::ifstream win(dir + "/window.txt");
    if (!win)
        Fail("cannot open " + dir + "/window.txt");
    std::vector<std::string> values(512);
    std::vector<bool> seen(512, false);
    std::string line;
    while (std::getline(win, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = Split(line);
        if (f.empty())
            continue;
        if (f.size() != 2)
            Fail("window.txt: bad line '" + line + "'");
        const long i = ToInt(f[0]);
        if (i < 0 || i >= 512 || seen[i])
            Fail("window.txt: bad or repeated index " + f[0]);
        char* end = nullptr;
        std::strtod(f[1].c_str(), &end);
        if (end == f[1].c_str() || *end != 0)
            Fail("window.txt: bad value " + f[1]);
        values[i] = f[1];
        seen[i] = true;
    }
    for (int i = 0; i < 512; ++i)
        if (!seen[i])
            Fail("window.txt: index " + std::to_string(i) + " missing");
    out << "const double kSynthesisWindow[512] = {\n";
    for (int i = 0; i < 512; ++i)
        out << "    " << values[i] << ",\n";
    out << "};\n\n}  // namespace Qov::Mp3Std\n";

    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush())
            Fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0)
        Fail(std::string("cannot rename to ") + argv[2]);
    return 0;
}
