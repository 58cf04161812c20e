#pragma once
// The best scores of every level file the player has: one record per level file under the data folder (the
// shipped levels and the copies saved in the profiles). Kept enciphered in "<database>:Profiles/scores.cfg" and
// rebuilt from the level files when that file is missing or damaged.
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qov
{
    class Options;
}

namespace Trellan {

struct ScoreRecord {
    Qov::Guid UId;
    // Relative to the data folder: "Levels/<folder>/<name>.level" or "Profiles/<profile>/...".
    Qov::PooledString fileName;
    Qov::PooledString architect;
    int32_t score = 0;
    // Modification time of the level file when the record was made.
    uint32_t fileTime = 0;
};

class ScoreTable {
public:
    static constexpr int kKeyLength = 56;
    // The seed the cipher key is drawn from, unless the setting "ScoreKeySeed" names another. A score file
    // written under another seed fails its checksum and is rebuilt.
    static constexpr uint32_t kDefaultKeySeed = 0x7E1A2B39u;
    static constexpr const char* kKeySeedOption = "ScoreKeySeed";

    // `database` is the substitution name of the data folder ("Data").
    explicit ScoreTable(const char* database = "Data", uint32_t keySeed = kDefaultKeySeed);
    ScoreTable(const ScoreTable&) = delete;
    ScoreTable& operator=(const ScoreTable&) = delete;

    // The key seed from the run's settings, the default when absent or not a number.
    static uint32_t KeySeedFromOptions(const Qov::Options& options);

    // Reads the score file; refreshes the records from the level files when it was good, rebuilds them
    // otherwise; writes the file anew. Always true.
    bool Load();
    void Clear();
    // False, with the table left empty, for a missing, short, undecipherable or damaged file.
    bool Read();
    // Replaces the score file atomically; false when it could not be written (the old file stays).
    bool Write() const;
    void Refresh();
    void Rebuild();
    // After a save of the level file at `path`: its record is replaced or appended, and the file written.
    void UpdateLevel(const char* path);
    ScoreRecord* FindRecord(const Qov::PooledString& name);
    // The records of the level with a score above 0, best first (later records first among equal scores); with a
    // folder ("Profiles/<profile>/"), only the records of files in it (the letters' case aside).
    int GetTopScores(const Qov::Guid& uid, std::vector<ScoreRecord>& out, int limit, const char* folder = nullptr);
    bool ReadLevelInfo(const char* path, ScoreRecord& out, const char* name) const;
    void AddIfMissing(const char* path);
    // Every "*.level" file below the folder, recursively, in the file-find's order.
    static void ScanFolder(const char* folder, const std::function<void(const char*)>& callback);

    // The path relative to the data folder: up to the first ':' removed, then leading ':', '/' and '\'.
    static std::string RelativeName(const char* path);
    std::string GetScoreFilePath() const;

    bool IsLoaded() const { return loaded; }
    uint64_t Count() const { return records.Size(); }
    const Qov::SegmentedList<ScoreRecord, 65>& Records() const { return records; }
    void Append(const ScoreRecord& record) { records.PushBack(record); }

    // The deciphered file content, and back; exposed for the file's own tests.
    std::vector<uint8_t> Serialize() const;
    static bool Parse(const uint8_t* data, size_t length, std::vector<ScoreRecord>& out);
    bool Encipher(uint8_t* data, size_t length, bool decipher) const;

private:
    std::string Root() const { return database + ":"; }

    Qov::SegmentedList<ScoreRecord, 65> records;
    bool loaded = false;
    uint8_t key[kKeyLength];
    std::string database;
};

} // namespace Trellan
