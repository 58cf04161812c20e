// Archives: opened through a substitution, every entry found by a search and by a walk is opened and read.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Files/FileSubArchive.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"

#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Opens one entry through the "fz" substitution, reads it from the start, then again from its
    // middle, so that a read which does not follow the last one is tried too.
    void ReadWhole(const std::string& name)
    {
        QovFuzz::Guarded([&] {
            File file;
            if (file.Open(("fz:" + name).c_str(), kFileReadDetect) != kFileOk)
                return;
            static char buffer[4096];
            // At most 64 reads of 4,096 bytes, 262,144 in all, so an entry that claims a huge size
            // cannot hold up the run.
            for (int n = 0; n < 64 && file.Read(buffer, int(sizeof buffer), 1) > 0; ++n)
            {
            }
            file.Seek(file.Size() / 2, 0);
            file.Read(buffer, 16, 1);
        });
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* path = QovFuzz::WriteInput(data, size, "archive.qa");
    {
        FileSubArchive archive(path, false);
        if (archive.IsAvailable())
        {
            std::vector<std::string> names;
            const int cursor = archive.AcquireCursor();
            FileEntryRecord record;
            // The record is filled anew by each step, so the names are copied; the cursor can then
            // be released before any entry is opened.
            for (int n = 0; n < 256 && archive.NextEntry(cursor, record); ++n)
                names.emplace_back(record.name);
            archive.ReleaseCursor(cursor);

            File::SetSubst("fz", path, false);
            for (const auto& name : names)
                ReadWhole(name);
            // The second way to the entries: a wildcard search through the substitution, with the
            // same limit of 256 as the walk.
            File::Find find;
            int n = 0;
            for (bool more = find.Open("fz:*"); more && n < 256; more = find.Next(), ++n)
                ReadWhole(find.GetEntry().name);
            std::int64_t time = 0;
            // Asks for a fixed name, whether or not the archive holds it.
            File::GetTime("fz:a.txt", time);
        }
    }
    // Substitutions outlast this call, so they are removed before the next input puts its own
    // archive under "fz".
    FileSubstList::RemoveAll();
    return 0;
}
