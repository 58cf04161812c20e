#pragma once
// Free functions that take apart, join and compare the paths handed around the engine.
//
// Paths are zero-terminated texts in buffers of kMaxPath characters (terminator included). '/' and '\\' are both
// separators; ':' ends a drive or substitution prefix; functions that build paths insert '/'. Functions that
// write into a path buffer assume it holds kMaxPath characters: a result that would not fit leaves the buffer
// empty and returns false, so a cut-off path never names some other file.

#include <cstddef>

namespace Qov
{
    class FileSubst;

    // Linux's own limit for a path handed to the system (PATH_MAX, terminator included). On-disk name fields
    // have sizes of their own: a path's limit never changes a file's layout.
    constexpr int kMaxPath = 4096;

    inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

    // A fixed path buffer filled from a zero-terminated text; empty for a null or too long one.
    struct PathBuffer
    {
        char text[kMaxPath];

        PathBuffer() { text[0] = 0; }
        explicit PathBuffer(const char* source) { Assign(source); }
        bool Assign(const char* source);
        operator char*() { return text; }
        operator const char*() const { return text; }
    };

    bool PathJoin(char* destination, const char* base, const char* name);
    bool PathAppend(char* path, const char* component);
    bool PathAppendN(char* path, const char* component, int n);
    bool PathAddTrailingSlash(char* path);
    void PathStripFileName(char* path, bool dropSlash);
    void PathStripDirectory(char* path);
    const char* PathFindFileName(const char* path);
    char* PathFindFileName(char* path);
    const char* PathSkipPrefix(const char* path);
    void PathRemoveParentDirectory(char* path);
    void PathRemoveDirectories(char* path);
    void PathRemoveBaseName(char* path);
    bool PathSetExtension(char* path, const char* extension);
    bool PathHasExtension(const char* path, const char* extension);
    void PathPopFirstComponent(char* path, char* component);
    bool PathNormalize(char* path);

    // True when path matches one of the ';'-separated patterns, ignoring case, '/' matching '\\'. A pattern that
    // matches a leading part of the path up to a separator sets *remainder (when given) to that separator.
    bool PathMatchWildcard(const char* path, const char* patterns, const char** remainder = nullptr);

    // The substitution named by the text before the path's first ':', or null.
    FileSubst* FindSubstOfPath(const char* path);

    // The process's working folder; false (and an empty buffer) when it does not fit.
    bool GetWorkingFolder(char* buffer);

    void StrToLower(char* text);
    void StrErase(char* text, int position, int count);

    // True when a name joined onto a folder stays inside it: no drive or substitution prefix, and no ".." that
    // climbs above the folder. One leading separator is allowed (joining strips it).
    bool PathStaysInside(const char* name);
}
