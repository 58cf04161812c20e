#pragma once
// A pack file ("Levels/<Pack>.pack.txt"): its "MapPack" node with the pack's description and completion text
// and up to eight level titles, each with the UId the score table keeps the level's scores under.
#include "Qov/KernelStandard/Plugins/Guid.h"

#include <cstddef>
#include <string>

namespace Trellan {

struct MapPackFile {
    static constexpr int kMaxLevels = 8;

    std::string description, completion;
    // An empty title means no level in that place.
    std::string titles[kMaxLevels];
    std::string uidTexts[kMaxLevels];
    Qov::Guid uids[kMaxLevels];
    bool uidValid[kMaxLevels] = {};

    // Reads the file's text; false with a one-line reason (the file's name first) when it does not parse or has
    // no "MapPack" node. Keys of the wrong kind count as missing.
    bool Read(const char* text, size_t length, const char* fileName, std::string& error);
    bool Load(const char* path, std::string& error);

    int LevelCount() const;
};

} // namespace Trellan
