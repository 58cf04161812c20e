#pragma once
// The player's profile: the graphics switches, the architect's name and the levels unlocked so far, kept in
// "<database>:Profiles/<name>/<name>.cfg" with the progress enciphered under the profile's own name; and the
// settings file of the working folder that names the current profile. The application owns one of each; the
// readers and writers here know nothing of the running game, so the tool and the checks use them alone.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <string>

namespace Qov {
class ConfigNode;
}

namespace Trellan {

// Entry 0 holds the marker 999 in memory (the checksum only in the file); entries 1 to 81 hold the codes of
// the unlocked levels (pack number x 100 + level number) in the order they were unlocked, 0 for a free entry.
struct ProfileProgress {
    static constexpr int kEntries = 82;
    static constexpr int32_t kMarker = 999;
    static constexpr size_t kCipherBytes = (kEntries - 1) * 4;

    ProfileProgress() { Reset(); }
    // The marker, then the first level of each of the four packs.
    void Reset();
    bool Contains(int32_t code) const;
    bool operator==(const ProfileProgress& other) const;

    int32_t codes[kEntries];
};

struct ProfileSettings {
    bool reflection = true;
    bool shadows = true;
    bool lighting = true;
    bool haze = true;
    bool grassWind = true;
    Qov::PooledString architect;
    ProfileProgress progress;
    // Codes the read found in the progress that are no level of the packs (see DropUnknownCodes).
    int droppedCodes = 0;
};

// The settings file, relative to the working folder.
constexpr const char* kSettingsFileName = "Spanwright.cfg";
constexpr const char* kDefaultProfile = "Default";
constexpr size_t kMaxProfileNameLength = 30;

// 1 to 30 ASCII letters, digits and blanks: the characters the profile name box accepts. Anything else could
// name a place outside the profiles folder.
bool IsValidProfileName(const char* name);
// The name without the blanks at either end, as a name typed or stored names its profile: "Bob " and " Bob" are
// the profile "Bob", not look-alikes beside it. Blanks alone name nothing (an empty answer).
std::string TrimProfileName(const std::string& name);

// Profile names compare without regard to case (letters A to Z): "Bob" and "bob" are one profile, kept in one
// folder, so the folders and the score table's records (which match file names without regard to case) agree.
// The name as the profiles folder spells it when a folder of that name in any case exists, else the name
// ("Default" for that name in any case).
std::string ExistingProfileName(const char* database, const char* name);

// "<database>:Profiles/<profile>" and that folder's "<profile>.cfg".
std::string ProfileFolder(const char* database, const char* profile);
std::string ProfileFilePath(const char* database, const char* profile);

// Level codes: "Easy" 1, "Medium" 2, "Hard" 3, "Complex" 4; 0 for any other pack. Names compare exactly.
int32_t PackNumber(const char* pack);
// The titles a pack description ("Level0" to "Level7") gives before the first missing or empty one.
int32_t CountPackLevels(const Qov::ConfigNode& description);
// Level m (from 1) of the pack is unlocked: every level of a pack outside the four numbered ones, else the
// level whose code the progress holds.
bool IsLevelUnlocked(const ProfileProgress& progress, const char* pack, int32_t level);
// A code the progress may hold: a level of one of the four packs (up to eight levels), or the code after a
// pack's last level, which passing that level stores.
bool IsProgressCode(int32_t code);
// Removes from the progress every code that is not such a code, and every repeated one, keeping the order of
// the rest; when any went, the first level of each pack is added where missing. Answers how many went.
int DropUnknownCodes(ProfileProgress& progress);
// Passing the level of that code stores the next code in the first free entry. True when the passed level was
// the last of a pack of packLevels levels; false for codes up to 100, a code already stored, or a full block.
bool UnlockNextLevel(ProfileProgress& progress, int32_t code, int32_t packLevels);

// The levels the progress holds unlocked that the saved one does not, as the player reads them ("Easy 2",
// "Medium 3", in the order they were unlocked), joined by commas; empty when there are none.
std::string NameUnlocksNotIn(const ProfileProgress& progress, const ProfileProgress& saved);

// Entries 1 to 81 as the file stores them: enciphered with the profile's key (its lower-case name and the
// terminating zero) and entry 0 set to the CRC-32 of their 324 bytes. False when no cipher could be made.
bool EncipherProgress(const ProfileProgress& progress, const char* profile, int32_t stored[ProfileProgress::kEntries]);
// The reverse; false (progress untouched) for a checksum that does not match or no cipher.
bool DecipherProgress(const int32_t stored[ProfileProgress::kEntries], const char* profile, ProfileProgress& progress);

// Reads the values of a loaded profile file into settings: the switches and the architect that are present,
// and the progress when its block is whole and its checksum matches, without the codes that are no level of
// the packs (counted in droppedCodes). Settings keep the values the file lacks
// (the caller resets the progress first). Answers false, with the reason in `problem`, for a progress block
// that is missing, short, of another kind, damaged or tampered with.
bool ReadProfileTree(const Qov::ConfigNode& root, const char* profile, ProfileSettings& settings, std::string& problem);
// The tree the profile file holds, in the file's order.
void WriteProfileTree(const ProfileSettings& settings, const char* profile, Qov::ConfigNode& root);

// The progress entries the other holds that this one lacks go to this one's free entries, in the other's order:
// a level unlocked anywhere stays unlocked. Codes that are no level of the packs are not taken. False when
// nothing was added.
bool MergeProgress(ProfileProgress& progress, const ProfileProgress& other);

// The game writes about a kilobyte (five switches, the architect, 82 integers). A file can grow by hand with
// comments and blanks, but not sixty times over; a longer one is not a profile, and is told by its length
// without being read whole (a start that read a file of gigabytes would take seconds and as much memory).
constexpr size_t kMaxProfileFileBytes = 64 * 1024;

enum class ProfileFileRead { kRead, kMissing, kDamaged, kUnreadable };
// Reads the profile file at the path, plain or block-compressed. kMissing: no file (settings untouched);
// kDamaged: a file read whole that does not decode (a compressed one cut short), does not parse, is longer than
// kMaxProfileFileBytes or whose progress block is refused (what could be read is kept); kUnreadable: a file is
// there but could not be opened or read (its permissions, a read error), so nothing is known of what it holds.
// The reason names the file.
ProfileFileRead ReadProfileFile(const char* path, const char* profile, ProfileSettings& settings,
                                std::string& problem);
// The text of the profile file at the path, plain or block-compressed, as ReadProfileFile reads it, without
// parsing it: kMissing, kUnreadable and kDamaged (a compressed form that does not decode, a file that is or states
// more than kMaxProfileFileBytes, refused before it is decoded) as there; kRead with the text.
ProfileFileRead ReadProfileText(const char* path, std::string& text, std::string& problem);
// Moves a damaged file aside to "<path>.damaged" (".damaged2" and on when that is taken), so that the new file
// written in its place destroys nothing the player might still want. False, with nothing moved, when it cannot.
bool KeepDamagedFileAside(const char* path, std::string& aside);
// Writes the profile file, its folder made first; the old file is replaced only after a complete write.
bool WriteProfileFile(const char* path, const char* profile, const ProfileSettings& settings);

// The profile the settings file names, without blanks at either end. False, name untouched, for a missing file;
// false with a reason for a file that does not parse or names a profile that is not a valid name (blanks alone
// too), which gives "Default".
bool ReadSettingsFile(const char* path, Qov::PooledString& profile, std::string& problem);
bool WriteSettingsFile(const char* path, const char* profile);

// Deletes every file below the folder, at any depth, whose name ends in ".level" or ".level.txt" (letters in
// any case): the designs the player saved. Linked folders are not entered. Answers how many went.
int DeleteSavedLevels(const char* folder);

// The two typed words: "margolt" (word 0) and "plonk" (word 1). Characters compare exactly; a character that
// breaks a word leaves the recogniser idle without starting a new attempt itself.
class TypedWords {
public:
    static constexpr const char* kWords[2] = {"margolt", "plonk"};
    // The word this character completes, or -1.
    int Feed(uint32_t character);
    bool IsMatching() const { return m_next != nullptr; }

private:
    int m_word = 0;
    const char* m_next = nullptr;
};

} // namespace Trellan
