// qovtool config: converts configuration trees between the text and binary forms, prints their checksum and
// lists their nodes.
#include "Commands.h"

#include "Game/Level/Level.h"
#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Handles the config command: CmdConfig picks an action by the word after the command, the
        // action reads its own arguments, and LoadEither turns the input file into a tree
        // whichever form it is in. The action then makes its result from that tree with one call
        // on the parser or on its root node. The exit status is 2 for a command line that does not
        // fit and 1 when the input does not load; LoadEither has by then printed the reason, so
        // the actions add no message of their own.
        int Usage()
        {
            std::fprintf(stderr, "usage: qovtool config convert IN OUT --text|--binary [--compressed]\n"
                                 "       qovtool config checksum IN [--skip NAME]\n"
                                 "       qovtool config dump IN\n");
            return 2;
        }

        // Loads either form, plain or block-compressed, from one open file; the root loses its name. Null after
        // reporting a failure. Levels and designs are the largest trees the game reads, so their bound serves every
        // tree: a compressed file stating more is refused by its header before a block of it is decoded.
        std::unique_ptr<Qov::ConfigParser> LoadEither(const char* path)
        {
            Qov::File file;
            if (file.Open(path, Qov::kFileReadDetect | Qov::kFileOpenExisting) != Qov::kFileOk)
            {
                Fail(path, "cannot be read");
                return nullptr;
            }
            // Both locals stand outside the try block: the handler below chooses its message by
            // binary, and text is parsed after the block has ended.
            bool binary = false;
            std::vector<std::uint8_t> text;
            try
            {
                // An empty refusal means that the size is accepted and reading goes on.
                const std::string refusal =
                    Qov::RefuseContentBeyond(file, path, Trellan::Level::kMaxFileBytes, "a configuration tree");
                if (!refusal.empty())
                {
                    std::fprintf(stderr, "qovtool: %s\n", Printable(refusal.c_str()).c_str());
                    return nullptr;
                }
                unsigned char header[4] = {};
                // A file shorter than four bytes fails the count test and is treated as text.
                binary = file.Read(header, 4, 1) == 4 && header[0] == 0x43 && header[1] == 0x44 &&
                         header[2] == 0x01 && header[3] == 0x01;
                // The probe has consumed four bytes, and both readers below need the file from its
                // start.
                file.Seek(0, 0);
                if (binary)
                {
                    // The node has to be freed by hand on a failed read, because no parser holds
                    // it yet.
                    Qov::ConfigNode* root = Qov::AllocConfigNode();
                    bool read = false;
                    try
                    {
                        // Running out of memory leaves read false, so it is reported as a damaged
                        // file, just like a refusal by ReadBinary itself.
                        read = root->ReadBinary(file);
                    }
                    catch (const std::bad_alloc&)
                    {
                    }
                    if (!read)
                    {
                        Qov::FreeConfigNode(root);
                        Fail(path, "damaged binary configuration");
                        return nullptr;
                    }
                    auto parser = std::make_unique<Qov::ConfigParser>(root);
                    parser->GetRoot()->SetName(nullptr);
                    return parser;
                }
                if (!Qov::ReadFileToEnd(file, text))
                {
                    Fail(path, "cannot be read");
                    return nullptr;
                }
            }
            catch (const Qov::Exception&)
            {
                Fail(path, binary ? "damaged binary configuration" : "cannot be read");
                return nullptr;
            }
            auto parser = std::make_unique<Qov::ConfigParser>();
            if (parser->LoadFromMemory(reinterpret_cast<const char*>(text.data()), text.size(), path) !=
                Qov::ConfigParser::kLoaded)
            {
                std::fprintf(stderr, "qovtool: %s\n", parser->GetErrorText());
                return nullptr;
            }
            parser->GetRoot()->SetName(nullptr);
            return parser;
        }

        // Takes paths and switches in any order, the first path being the input. With both --text
        // and --binary the later one wins. A third path or an unknown word with two dashes gives
        // the usage text, while a word with a single dash counts as a path.
        int Convert(int argc, char** argv)
        {
            const char* paths[2] = {};
            int form = 0;  // 1 text, 2 binary
            bool compressed = false;
            int n = 0;
            for (int k = 2; k < argc; ++k)
            {
                if (!std::strcmp(argv[k], "--text"))
                    form = 1;
                else if (!std::strcmp(argv[k], "--binary"))
                    form = 2;
                else if (!std::strcmp(argv[k], "--compressed"))
                    compressed = true;
                else if (argv[k][0] == '-' && argv[k][1] == '-')
                    return Usage();
                else if (n < 2)
                    paths[n++] = argv[k];
                else
                    return Usage();
            }
            if (n != 2 || !form)
                return Usage();
            std::unique_ptr<Qov::ConfigParser> tree = LoadEither(paths[0]);
            if (!tree)
                return 1;
            const bool saved = form == 1 ? tree->Save(paths[1], compressed)
                                         : tree->GetRoot()->SaveBinary(paths[1], compressed);
            return saved ? 0 : Fail(paths[1], "cannot be written");
        }

        // Takes one input and an optional --skip NAME. A --skip with no word after it falls
        // through to the last branch, since it starts with a dash, and ends in the usage text.
        int Checksum(int argc, char** argv)
        {
            const char* in = nullptr;
            const char* skip = nullptr;
            for (int k = 2; k < argc; ++k)
            {
                if (!std::strcmp(argv[k], "--skip") && k + 1 < argc)
                    skip = argv[++k];
                else if (!in && argv[k][0] != '-')
                    in = argv[k];
                else
                    return Usage();
            }
            if (!in)
                return Usage();
            std::unique_ptr<Qov::ConfigParser> tree = LoadEither(in);
            if (!tree)
                return 1;
            Qov::PooledString excluded(skip);
            // Padded to eight digits, so 0x1A2B is printed as 00001A2B. The excluded name sits in
            // a local so that its handle outlives the call.
            std::printf("%08X\n", tree->GetRoot()->ComputeChecksum(0, excluded.Handle()));
            return 0;
        }

        int Dump(int argc, char** argv)
        {
            if (argc != 3)
                return Usage();
            std::unique_ptr<Qov::ConfigParser> tree = LoadEither(argv[2]);
            if (!tree)
                return 1;
            std::string text;
            Qov::DumpConfigTree(*tree->GetRoot(), text);
            // Written by length, so percent signs and zero bytes in the dump reach the output
            // unchanged.
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
    }

    int CmdConfig(int argc, char** argv)
    {
        // argv[0] is the command word itself, so the action is argv[1] and its own arguments start
        // at argv[2].
        if (argc < 2)
            return Usage();
        if (!std::strcmp(argv[1], "convert"))
            return Convert(argc, argv);
        if (!std::strcmp(argv[1], "checksum"))
            return Checksum(argc, argv);
        if (!std::strcmp(argv[1], "dump"))
            return Dump(argc, argv);
        return Usage();
    }
}
