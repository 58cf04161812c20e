/*
 * Finds the on-disk spelling of a path whose separators or letter case differ. A path that exists
 * once its separators are turned is kept; otherwise it is walked from the left, and a missing
 * component is looked up in the listing of the folder spelled out so far, so each lookup builds on
 * the ones before it. Listings sit in one map shared by all callers under one lock, and the
 * folder's modification time tells whether a listing is still current.
 */
#include "Qov/KernelStandard/Files/PathCase.h"

#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Files/Path.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace Qov
{
    char FoldPathChar(char c)
    {
        return ToLower1252(c);
    }

    namespace
    {
        struct Listing
        {
            struct timespec changed{};
            std::vector<std::string> names;
        };

        std::mutex gListingLock;
        // Keyed by the folder as the walk spells it, trailing slash included; an empty key stands
        // for the working folder.
        std::map<std::string, Listing> gListings;

        bool SameTime(const struct timespec& a, const struct timespec& b)
        {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        }

        bool EqualNoCase(const std::string& a, const char* b, size_t n)
        {
            if (a.size() != n)
                return false;
            for (size_t i = 0; i < n; ++i)
                if (FoldPathChar(a[i]) != FoldPathChar(b[i]))
                    return false;
            return true;
        }

        // The entry of folder that equals name ignoring case; false when there is none.
        bool FindNoCase(const std::string& folder, const char* name, size_t n, std::string& found)
        {
            struct stat info;
            if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return false;
            std::lock_guard<std::mutex> hold(gListingLock);
            Listing& listing = gListings[folder];
            // The time was taken before the folder is read, so a change during the read shows up
            // as a newer time at the next lookup. An empty list counts as unread, which also
            // retries a folder that could not be opened.
            if (!SameTime(listing.changed, info.st_mtim) || listing.names.empty())
            {
                listing.changed = info.st_mtim;
                listing.names.clear();
                if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str()))
                {
                    while (dirent* entry = readdir(dir))
                        listing.names.emplace_back(entry->d_name);
                    closedir(dir);
                }
            }
            // Among names that differ only in case, the first one readdir reported wins.
            for (const std::string& entry : listing.names)
                if (EqualNoCase(entry, name, n))
                {
                    found = entry;
                    return true;
                }
            return false;
        }
    }

    namespace
    {
        bool Deliver(const std::string& path, char* resolved)
        {
            // The terminator needs room too: 4095 characters fit, 4096 do not.
            if (path.size() >= size_t(kMaxPath))
            {
                resolved[0] = 0;
                return false;
            }
            std::memcpy(resolved, path.c_str(), path.size() + 1);
            return true;
        }
    }

    bool ResolvePathCase(const char* path, char* resolved)
    {
        std::string out(path);
        for (char& c : out)
            if (c == '\\')
                c = '/';
        struct stat info;
        std::string built;
        // lstat does not follow a final link, so a link whose target is gone still counts as
        // existing.
        if (out.empty() || lstat(out.c_str(), &info) == 0)
            return Deliver(out, resolved);

        size_t i = 0;
        if (out[0] == '/')
        {
            built.push_back('/');
            i = 1;
        }
        bool matching = true;
        // With "data/map.bin" on disk, "Data/MAP.bin" first gives "data/", then "data/map.bin".
        // Empty components pass through, so doubled and trailing slashes survive.
        while (i < out.size())
        {
            size_t end = out.find('/', i);
            if (end == std::string::npos)
                end = out.size();
            std::string component = out.substr(i, end - i);
            std::string candidate = built + component;
            if (matching && !component.empty() && component != "." && component != ".." &&
                lstat(candidate.c_str(), &info) != 0)
            {
                std::string found;
                if (FindNoCase(built, component.data(), component.size(), found))
                    candidate = built + found;
                else
                    matching = false;
            }
            built = candidate;
            if (end < out.size())
                built += '/';
            i = end + 1;
        }
        return Deliver(built, resolved);
    }
}
