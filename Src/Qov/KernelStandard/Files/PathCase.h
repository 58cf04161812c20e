#pragma once
// Case-insensitive path lookup on a file system that tells case apart.
//
// Data files name paths with '\\' and in any letter case. A path that does not exist as written is matched one
// component at a time against each folder's listing, ignoring case with the engine's own Windows-1252 folding.

namespace Qov
{
    // Lower-case form of one path character: 'A' to 'Z' and the upper-case letters of Windows-1252.
    char FoldPathChar(char c);

    // Turns '\\' into '/' and, when the path does not exist as written, replaces each component that does not
    // exist by the entry of its folder that equals it ignoring case (an exact match wins). From the first
    // component that matches nothing on, the rest is kept as written, so a file about to be created keeps its
    // name. Listings are cached per folder and read again when the folder changed. resolved holds kMaxPath
    // characters; false (and an empty result) when the result does not fit.
    bool ResolvePathCase(const char* path, char* resolved);
}
