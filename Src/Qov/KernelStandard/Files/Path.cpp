#include "Qov/KernelStandard/Files/Path.h"

#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/PathCase.h"

#include <cstring>
#include <unistd.h>

namespace Qov
{
    namespace
    {
        bool IsSep(char c) { return c == '/' || c == '\\'; }

        // Index of the last separator (or ':' too when withColon), -1 when none.
        int LastSeparator(const char* path, bool withColon)
        {
            int last = -1;
            for (int i = 0; path[i]; ++i)
                if (IsSep(path[i]) || (withColon && path[i] == ':'))
                    last = i;
            return last;
        }

        bool Fail(char* path)
        {
            path[0] = 0;
            return false;
        }

        // Appends n characters of text at path[length], if they fit.
        bool Put(char* path, size_t length, const char* text, size_t n)
        {
            if (length + n >= size_t(kMaxPath))
                return Fail(path);
            std::memmove(path + length, text, n);
            path[length + n] = 0;
            return true;
        }

        bool FoldEqual(char a, char b)
        {
            if (IsSep(a) && IsSep(b))
                return true;
            return FoldPathChar(a) == FoldPathChar(b);
        }
    }

    bool PathBuffer::Assign(const char* source)
    {
        text[0] = 0;
        if (!source)
            return true;
        size_t n = std::strlen(source);
        return Put(text, 0, source, n);
    }

    bool PathJoin(char* destination, const char* base, const char* name)
    {
        if (!name)
            name = "";
        if (!base || !*base)
        {
            size_t n = std::strlen(name);
            return Put(destination, 0, name, n);
        }
        char joined[kMaxPath];
        size_t length;
        int last = LastSeparator(base, false);
        if (last >= 0)
        {
            length = size_t(last) + 1;
            if (!Put(joined, 0, base, length))
                return Fail(destination);
        }
        else
        {
            length = std::strlen(base);
            if (!Put(joined, 0, base, length))
                return Fail(destination);
            if (base[0] != '.' && !std::strchr(base, ':') && !Put(joined, length++, ":", 1))
                return Fail(destination);
            if (!Put(joined, length++, "/", 1))
                return Fail(destination);
        }
        if (IsSep(*name))
            ++name;
        if (!Put(joined, length, name, std::strlen(name)))
            return Fail(destination);
        std::memcpy(destination, joined, std::strlen(joined) + 1);
        return true;
    }

    bool PathAppendN(char* path, const char* component, int n)
    {
        size_t length = std::strlen(path);
        if (length > 0 && !IsSep(path[length - 1]))
        {
            if (!Put(path, length, "/", 1))
                return false;
            ++length;
        }
        if (!component)
            return true;
        while (n > 0 && IsSep(*component))
        {
            ++component;
            --n;
        }
        size_t take = 0;
        while (int(take) < n && component[take])
            ++take;
        return Put(path, length, component, take);
    }

    bool PathAppend(char* path, const char* component)
    {
        return PathAppendN(path, component, kMaxPath * 4);
    }

    bool PathAddTrailingSlash(char* path)
    {
        size_t length = std::strlen(path);
        if (length > 0 && (IsSep(path[length - 1]) || path[length - 1] == ':'))
            return true;
        return Put(path, length, "/", 1);
    }

    void PathStripFileName(char* path, bool dropSlash)
    {
        int last = LastSeparator(path, true);
        if (last < 0)
            path[0] = 0;
        else if (dropSlash && path[last] != ':')
            path[last] = 0;
        else
            path[last + 1] = 0;
    }

    void PathStripDirectory(char* path)
    {
        const char* name = PathFindFileName(path);
        std::memmove(path, name, std::strlen(name) + 1);
    }

    const char* PathFindFileName(const char* path)
    {
        return path + (LastSeparator(path, true) + 1);
    }

    char* PathFindFileName(char* path)
    {
        return path + (LastSeparator(path, true) + 1);
    }

    const char* PathSkipPrefix(const char* path)
    {
        const char* colon = std::strchr(path, ':');
        return colon ? colon + 1 : path;
    }

    void PathRemoveParentDirectory(char* path)
    {
        int last = -1, previous = -1;
        for (int i = 0; path[i]; ++i)
            if (IsSep(path[i]))
            {
                previous = last;
                last = i;
            }
        if (previous < 0)
            return;
        std::memmove(path + previous + 1, path + last + 1, std::strlen(path + last + 1) + 1);
    }

    void PathRemoveDirectories(char* path)
    {
        size_t keep = 0;
        const char* colon = std::strchr(path, ':');
        if (colon && IsSep(colon[1]))
            keep = size_t(colon - path) + 1;
        else if (colon)
        {
            const char* sep = colon;
            while (*sep && !IsSep(*sep))
                ++sep;
            if (!*sep)
                return;
            keep = size_t(sep - path) + 1;
        }
        else if (IsSep(path[0]))
            keep = 1;
        const char* name = PathFindFileName(path);
        if (size_t(name - path) <= keep)
            return;
        std::memmove(path + keep, name, std::strlen(name) + 1);
    }

    void PathRemoveBaseName(char* path)
    {
        char* name = PathFindFileName(path);
        char* dot = std::strrchr(name, '.');
        if (!dot)
            *name = 0;
        else
            std::memmove(name, dot, std::strlen(dot) + 1);
    }

    bool PathSetExtension(char* path, const char* extension)
    {
        char* name = path + (LastSeparator(path, false) + 1);
        if (char* dot = std::strrchr(name, '.'))
            *dot = 0;
        if (!extension)
            return true;
        size_t length = std::strlen(path);
        if (*extension != '.')
        {
            if (!Put(path, length++, ".", 1))
                return false;
        }
        return Put(path, length, extension, std::strlen(extension));
    }

    bool PathHasExtension(const char* path, const char* extension)
    {
        if (!extension)
            return !*path;
        const char* name = path + (LastSeparator(path, false) + 1);
        const char* dot = std::strrchr(name, '.');
        const char* own = dot ? dot + 1 : "";
        if (*extension == '.')
            ++extension;
        for (; *own && *extension; ++own, ++extension)
            if (FoldPathChar(*own) != FoldPathChar(*extension))
                return false;
        return *own == 0 && *extension == 0;
    }

    void PathPopFirstComponent(char* path, char* component)
    {
        const char* p = path;
        size_t length = 0;
        for (;;)
        {
            while (IsSep(*p))
                ++p;
            length = 0;
            while (p[length] && !IsSep(p[length]) && p[length] != ':')
                ++length;
            if (p[length] != ':')
                break;
            p += length + 1; // a drive or substitution prefix is dropped
        }
        if (length >= size_t(kMaxPath))
            length = kMaxPath - 1;
        std::memcpy(component, p, length);
        component[length] = 0;
        p += length;
        while (*p && !IsSep(*p))
            ++p; // a component cut at the buffer's size loses its tail, never the rest of the path
        if (IsSep(*p))
            ++p;
        std::memmove(path, p, std::strlen(p) + 1);
    }

    bool PathNormalize(char* path)
    {
        char rebuilt[kMaxPath] = {0};
        // Folders added by this rebuild that a ".." may remove; a leading drive or substitution prefix and
        // leading ".." components are not among them.
        int removable = 0;
        const char* p = path;
        bool trailing = false;
        while (*p)
        {
            while (IsSep(*p))
                ++p;
            if (!*p)
            {
                trailing = true;
                break;
            }
            const char* start = p;
            while (*p && !IsSep(*p))
                ++p;
            size_t n = size_t(p - start);
            if (IsSep(*p) && !p[1])
                trailing = true;
            if (n == 1 && start[0] == '.')
                continue;
            if (n == 2 && start[0] == '.' && start[1] == '.')
            {
                if (removable > 0)
                {
                    if (!PathAddTrailingSlash(rebuilt))
                        return Fail(path);
                    // The last folder is removed; with only one left the whole rebuilt text goes.
                    int last = LastSeparator(rebuilt, false);
                    int previous = -1;
                    for (int i = 0; i < last; ++i)
                        if (IsSep(rebuilt[i]) || rebuilt[i] == ':')
                            previous = i;
                    rebuilt[previous + 1] = 0;
                    --removable;
                    continue;
                }
                if (!PathAppendN(rebuilt, "..", 2))
                    return Fail(path);
                continue;
            }
            if (!PathAppendN(rebuilt, start, int(n)))
                return Fail(path);
            bool prefix = start[n - 1] == ':' && removable == 0 && rebuilt[n] == 0;
            if (!prefix)
                ++removable;
        }
        if (trailing && rebuilt[0] && !PathAddTrailingSlash(rebuilt))
            return Fail(path);
        std::memcpy(path, rebuilt, std::strlen(rebuilt) + 1);
        return true;
    }

    // One step of the wildcard walk where neither the name nor the pattern has ended: '*' never crosses a
    // separator and remembers where to resume, '?' matches one character but no separator. True on a mismatch.
    static bool StepPattern(const char*& p, const char*& q, const char*& starQ, const char*& starP)
    {
        if (*q == '*')
        {
            if (IsSep(*p))
                ++q;
            else if (FoldEqual(*p, q[1]))
            {
                starQ = q;
                starP = p;
                ++q;
            }
            else
                ++p;
            return false;
        }
        if (*q == '?')
        {
            if (!IsSep(*p))
                ++p;
            ++q;
            return false;
        }
        if (FoldEqual(*q, *p))
        {
            ++p;
            ++q;
            return false;
        }
        return true;
    }

    bool PathMatchWildcard(const char* path, const char* patterns, const char** remainder)
    {
        if (remainder)
            *remainder = nullptr;
        const char* p = path;
        const char* q = patterns;
        const char* starQ = nullptr;
        const char* starP = nullptr;

        // The folder part: everything up to the pattern list's last separator.
        const char* lastSep = nullptr;
        for (const char* s = patterns; *s; ++s)
            if (IsSep(*s))
                lastSep = s;
        if (lastSep)
        {
            for (;;)
            {
                bool mismatch = false;
                if (q == lastSep)
                {
                    if (IsSep(*p))
                    {
                        if (!q[1] && remainder)
                            *remainder = p;
                        ++p;
                        ++q;
                        break;
                    }
                    mismatch = true;
                }
                else if (!*p)
                    mismatch = true;
                else
                    mismatch = StepPattern(p, q, starQ, starP);

                if (mismatch)
                {
                    if (!starQ)
                        return false;
                    p = starP + 1;
                    q = starQ;
                    starQ = starP = nullptr;
                }
            }
        }

        // The file part against each alternative in turn.
        const char* const fileStart = p;
        starQ = starP = nullptr;
        for (;;)
        {
            bool mismatch = false;
            const bool altEnded = !*q || *q == ';';
            if (!*p)
            {
                if (altEnded)
                    return true;
                if (q[0] == '*' && (!q[1] || q[1] == ';' || (q[1] == '.' && (!q[2] || q[2] == ';'))))
                    return true;
                mismatch = true;
            }
            else if (altEnded)
            {
                if (IsSep(*p) && remainder && !*remainder)
                    *remainder = p;
                mismatch = true;
            }
            else
                mismatch = StepPattern(p, q, starQ, starP);

            if (mismatch)
            {
                if (starQ)
                {
                    p = starP + 1;
                    q = starQ;
                    starQ = starP = nullptr;
                    continue;
                }
                while (*q && *q != ';')
                    ++q;
                if (!*q)
                    return false;
                ++q;
                p = fileStart;
            }
        }
    }

    FileSubst* FindSubstOfPath(const char* path)
    {
        const char* colon = std::strchr(path, ':');
        if (!colon)
            return nullptr;
        char name[kMaxPath];
        size_t n = size_t(colon - path);
        if (n >= sizeof name)
            return nullptr;
        std::memcpy(name, path, n);
        name[n] = 0;
        return FileSubstList::FindSubst(name);
    }

    bool GetWorkingFolder(char* buffer)
    {
        if (!getcwd(buffer, kMaxPath))
            return Fail(buffer);
        return true;
    }

    void StrToLower(char* text)
    {
        for (; *text; ++text)
            *text = FoldPathChar(*text);
    }

    void StrErase(char* text, int position, int count)
    {
        int length = int(std::strlen(text));
        if (position < 0 || position >= length || count <= 0)
            return;
        if (count >= length - position)
            text[position] = 0;
        else
            std::memmove(text + position, text + position + count, size_t(length - position - count) + 1);
    }

    bool PathStaysInside(const char* name)
    {
        if (IsSep(*name))
            ++name;
        if (IsSep(*name) || std::strchr(name, ':'))
            return false;
        int depth = 0;
        for (const char* p = name; *p;)
        {
            const char* start = p;
            while (*p && !IsSep(*p))
                ++p;
            size_t n = size_t(p - start);
            if (n == 2 && start[0] == '.' && start[1] == '.')
            {
                if (--depth < 0)
                    return false;
            }
            else if (n > 0 && !(n == 1 && start[0] == '.'))
                ++depth;
            while (IsSep(*p))
                ++p;
        }
        return true;
    }
}
