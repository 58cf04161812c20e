// qovtool archive: makes, lists and extracts the engine's archives ("ARCH" files of "FIL " entries).
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileEntryRecord.h"
#include "Qov/KernelStandard/Files/FileSubArchive.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace QovTool
{
    using namespace Qov;

    namespace
    {
        // Runs the three archive verbs. Create checks and normalises the names, then builds the
        // archive under a temporary name beside the target and renames it into place as the last
        // step. List and Extract both go through OpenArchive and walk the entries with a cursor.
        // All three reach the archive through one substitution name in File's table, so entries
        // are opened as "qovtool-archive:NAME", and List and Extract drop that substitution when
        // they are done with an opened archive.
        const char kSubst[] = "qovtool-archive";

        // Entry names are relative paths with '/' separators that stay below the archive's root.
        const char* CheckName(const char* name)
        {
            // Returns null for a usable name, otherwise the text the caller hands to Fail.
            if (!*name)
                return "empty entry name";
            // A length equal to kNameSize is refused too, which leaves one byte for the
            // terminating zero.
            if (std::strlen(name) >= size_t(FileEntryRecord::kNameSize))
                return "entry name too long (an entry's name holds at most 259 bytes)";
            if (IsPathSeparator(*name) || std::strchr(name, '\\') || std::strchr(name, ':') || !PathStaysInside(name))
                return "entry names are relative paths with '/' separators";
            if (std::strpbrk(name, "*?;"))
                return "entry names cannot hold '*', '?' or ';'";
            return nullptr;
        }

        // The name an entry is stored under: empty and "." components and repeated separators dropped, so
        // "./f" and "sub//f.txt" are found again as "f" and "sub/f.txt".
        std::string NormalName(const char* name)
        {
            // Walks the name one component at a time: "sub//f.txt" gives "sub", "" and "f.txt",
            // and the empty one is skipped. A ".." component is copied as it stands, so refusing
            // bad ones is left to CheckName.
            std::string out;
            for (const char* p = name; *p;)
            {
                const char* end = std::strchr(p, '/');
                const size_t n = end ? size_t(end - p) : std::strlen(p);
                if (n && !(n == 1 && p[0] == '.'))
                {
                    if (!out.empty())
                        out += '/';
                    out.append(p, n);
                }
                // Steps over the separator only when there was one, so the last component leaves p
                // on the terminating zero and ends the loop.
                p += n + (end ? 1 : 0);
            }
            return out;
        }

        int Create(int argc, char** argv)
        {
            bool store = false;
            std::vector<const char*> files;
            const char* archive = nullptr;
            // argv[1] is the verb. "--store" is recognised at any later position and applies to
            // all the files; the first other word is the archive.
            for (int i = 2; i < argc; ++i)
            {
                if (std::strcmp(argv[i], "--store") == 0)
                    store = true;
                else if (!archive)
                    archive = argv[i];
                else
                    files.push_back(argv[i]);
            }
            if (!archive || files.empty())
                return Fail("archive", "usage: qovtool archive create [--store] ARCHIVE FILE...");
            // Checked before any work, because the rename at the end would silently replace an
            // existing file.
            if (::access(archive, F_OK) == 0)
                return Fail(archive, "already exists");
            std::vector<std::string> names;
            for (const char* file : files)
            {
                if (const char* problem = CheckName(file))
                    return Fail(file, problem);
                std::string name = NormalName(file);
                // Checked again because normalising can leave nothing: "./." becomes the empty
                // string, which cannot name an entry.
                if (const char* problem = CheckName(name.c_str()))
                    return Fail(file, problem);
                // Compares normalised names, so giving both "f" and "./f" is refused as a
                // duplicate.
                for (const std::string& earlier : names)
                    if (earlier == name)
                        return Fail(file, ("is already in the archive as " + name).c_str());
                names.push_back(std::move(name));
            }

            // The temporary is placed in the archive's own folder, because rename cannot move a
            // file across file systems.
            char temporary[kMaxPath];
            PathBuffer target(archive);
            std::memcpy(temporary, target.text, sizeof temporary);
            PathStripFileName(temporary, false);
            char name[40];
            MakeTemporaryName(name, sizeof name);
            if (!target.text[0] || !PathAppend(temporary, name))
                return Fail(archive, "path too long");

            // Errors that belong to no single input file, exceptions among them, are reported
            // against the archive.
            const char* failedFile = archive;
            std::string error;
            int slot = -1;
            try
            {
                // The archive is created exclusively under the new name; it replaces nothing until renamed.
                File::SetSubst(kSubst, temporary, true);
                // The target's availability tells whether the file was created; only then is the
                // temporary registered.
                if (!FileSubstList::FindSubst(kSubst)->GetTargets().front()->IsAvailable())
                    error = "cannot create";
                else
                    slot = RegisterTemporary(temporary);
                for (size_t i = 0; i < files.size(); ++i)
                {
                    const char* file = files[i];
                    // Stops on an error from creating the archive as well as on one from the entry
                    // before.
                    if (!error.empty())
                        break;
                    std::string content;
                    if (!ReadWhole(file, kFileReadPlain, content, error))
                    {
                        failedFile = file;
                        break;
                    }
                    File entry;
                    std::string path = std::string(kSubst) + ":" + names[i];
                    if (entry.Open(path.c_str(), (store ? kFileWrite : kFileWriteCompressed) | kFileCreate) != kFileOk)
                        error = "cannot add an entry";
                    else if (entry.Write(content.data(), int(content.size()), 1) != int(content.size()) ||
                             entry.Close() != 0)
                        error = "adding the entry failed";
                    if (!error.empty())
                        failedFile = file;
                }
            }
            catch (const Exception& e)
            {
                error = e.GetReason();
            }
            // Dropped on success and failure alike, and before the file is renamed or removed.
            File::SetSubst(kSubst, nullptr, false);
            if (error.empty() && ::rename(temporary, archive) != 0)
                error = "cannot rename the finished archive into place";
            // Also reached when the rename itself failed, so no half-made or stray temporary is
            // left beside the target.
            if (!error.empty())
                ::unlink(temporary);
            // Released last, once the temporary name has been renamed away or unlinked. The slot
            // is still -1 if nothing was registered.
            UnregisterTemporary(slot);
            if (!error.empty())
                return Fail(failedFile, error.c_str());
            return 0;
        }

        // Opens the archive read-only as a target of its own; null with a message when it is not one.
        FileSubArchive* OpenArchive(const char* path)
        {
            // Tested first so that an unreadable file gets a different message from a readable one
            // that is no archive.
            if (::access(path, R_OK) != 0)
            {
                Fail(path, "cannot open");
                return nullptr;
            }
            File::SetSubst(kSubst, path, false);
            // The cast is unchecked: it relies on this substitution's first target being a
            // FileSubArchive.
            auto* archive = static_cast<FileSubArchive*>(FileSubstList::FindSubst(kSubst)->GetTargets().front());
            if (!archive->IsAvailable())
            {
                Fail(path, "not an archive");
                return nullptr;
            }
            return archive;
        }

        int List(const char* path)
        {
            FileSubArchive* archive = OpenArchive(path);
            if (!archive)
                return 1;
            // The cursor holds the position of the walk and has to be handed back once NextEntry
            // reports the end.
            int cursor = archive->AcquireCursor();
            FileEntryRecord record;
            while (archive->NextEntry(cursor, record))
                std::printf("%s\n", record.name);
            archive->ReleaseCursor(cursor);
            File::SetSubst(kSubst, nullptr, false);
            return 0;
        }

        int Extract(const char* path, const char* name, const char* out)
        {
            // Writing the entry over its own archive would destroy the archive for one entry.
            struct stat in, existing;
            // Compares device and inode rather than the paths, so another spelling or a link to
            // the archive is caught too. If the output does not exist yet, stat fails and the test
            // passes.
            if (::stat(path, &in) == 0 && ::stat(out, &existing) == 0 && in.st_dev == existing.st_dev &&
                in.st_ino == existing.st_ino)
                return Fail(out, "is the archive itself; extract to another file");
            FileSubArchive* archive = OpenArchive(path);
            if (!archive)
                return 1;
            // Exactly this name: no wildcards, and a folder implied by other entries is no entry.
            bool found = false;
            FileEntryRecord record;
            int cursor = archive->AcquireCursor();
            // Testing found first stops the walk on the match, so record still describes that
            // entry when its attributes are read below. The name is compared as typed: "./f" does
            // not match an entry stored as "f".
            while (!found && archive->NextEntry(cursor, record))
                found = std::strcmp(record.name, name) == 0;
            archive->ReleaseCursor(cursor);
            int status = 0;
            if (!found)
                status = Fail(path, (std::string("no entry ") + name).c_str());
            else
            {
                std::string content, error;
                std::string entry = std::string(kSubst) + ":" + name;
                // The entry's own record decides how it is read, so the caller need not know
                // whether it was stored with --store.
                const bool compressed = record.attributes & FileEntryRecord::kCompressed;
                // The entry is read completely before the output is touched, so a failed read
                // leaves an existing output file alone.
                if (!ReadWhole(entry.c_str(), compressed ? kFileReadCompressed : kFileReadPlain, content, error))
                    status = Fail(path, (std::string(name) + ": " + error).c_str());
                else if (!SaveWhole(out, kFileWrite, content, error))
                    status = Fail(out, error.c_str());
            }
            File::SetSubst(kSubst, nullptr, false);
            return status;
        }
    }

    int CmdArchive(int argc, char** argv)
    {
        // Create takes any number of arguments and checks them itself; the other two verbs need an
        // exact count and otherwise fall through to the usage text.
        if (argc >= 2 && std::strcmp(argv[1], "create") == 0)
            return Create(argc, argv);
        if (argc == 3 && std::strcmp(argv[1], "list") == 0)
            return List(argv[2]);
        if (argc == 5 && std::strcmp(argv[1], "extract") == 0)
            return Extract(argv[2], argv[3], argv[4]);
        return Fail("archive", "usage: qovtool archive create [--store] ARCHIVE FILE... | list ARCHIVE | "
                               "extract ARCHIVE NAME OUT");
    }
}
