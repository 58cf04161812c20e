// qovtool config: converts configuration trees between the text and binary forms, prints their checksum and
// lists their nodes.
#include "Commands.h"

#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace QovTool
{
    namespace
    {
        int Usage()
        {
            std::fprintf(stderr, "usage: qovtool config convert IN OUT --text|--binary [--compressed]\n"
                                 "       qovtool config checksum IN [--skip NAME]\n"
                                 "       qovtool config dump IN\n");
            return 2;
        }

        bool StartsLikeBinary(const char* path)
        {
            Qov::File file;
            if (file.Open(path, Qov::kFileReadDetect | Qov::kFileOpenExisting) != Qov::kFileOk)
                return false;
            unsigned char header[4] = {};
            bool binary = false;
            try
            {
                binary = file.Read(header, 4, 1) == 4 && header[0] == 0x43 && header[1] == 0x44 &&
                         header[2] == 0x01 && header[3] == 0x01;
            }
            catch (const Qov::Exception&)
            {
            }
            file.Close();
            return binary;
        }

        // Loads either form, plain or block-compressed; the root loses its name. Null after reporting a failure.
        std::unique_ptr<Qov::ConfigParser> LoadEither(const char* path)
        {
            auto parser = std::make_unique<Qov::ConfigParser>();
            if (StartsLikeBinary(path))
            {
                Qov::ConfigNode* root = Qov::AllocConfigNode();
                if (!root->LoadBinary(path))
                {
                    Qov::FreeConfigNode(root);
                    Fail(path, "damaged binary configuration");
                    return nullptr;
                }
                parser = std::make_unique<Qov::ConfigParser>(root);
            }
            else
            {
                const int result = parser->Load(path);
                if (result == Qov::ConfigParser::kUnreadable)
                {
                    Fail(path, "cannot be read");
                    return nullptr;
                }
                if (result != Qov::ConfigParser::kLoaded)
                {
                    std::fprintf(stderr, "qovtool: %s\n", parser->GetErrorText());
                    return nullptr;
                }
            }
            parser->GetRoot()->SetName(nullptr);
            return parser;
        }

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
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
    }

    int CmdConfig(int argc, char** argv)
    {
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
