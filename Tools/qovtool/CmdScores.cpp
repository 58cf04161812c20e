// qovtool scores: loads the score table of a data folder (rebuilding it from the level files when its file is
// missing or damaged, and writing it back) and lists its records in table order.
#include "Commands.h"

#include "Game/Level/ScoreTable.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace QovTool
{
    int CmdScores(int argc, char** argv)
    {
        const char* data = nullptr;
        for (int i = 1; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                data = argv[++i];
            else
            {
                std::fprintf(stderr, "usage: qovtool scores --data DIR\n");
                return 2;
            }
        }
        if (!data)
        {
            std::fprintf(stderr, "usage: qovtool scores --data DIR\n");
            return 2;
        }
        struct stat info;
        if (::stat(data, &info) != 0 || !S_ISDIR(info.st_mode))
            return Fail(data, "not a folder");
        std::string folder = data;
        if (folder.back() != '/')
            folder += '/';
        Qov::File::SetSubst("Data", folder.c_str(), true);

        Trellan::ScoreTable table("Data");
        table.Load();
        for (const Trellan::ScoreRecord& r : table.Records())
        {
            char uid[Qov::Guid::kTextLength + 1];
            r.UId.FormatTo(uid);
            std::printf("%s\t%s\t%s\t%d\t%u\n", uid, r.fileName.Text(), r.architect.Text(), r.score, r.fileTime);
        }
        Qov::FileSubstList::RemoveAll();
        return 0;
    }
}
