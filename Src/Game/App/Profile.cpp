/*
 * Finds a profile's folder, keeps its list of unlocked levels and moves both settings and progress
 * between memory and config files. Reading runs from the bytes on disk through ReadProfileText,
 * the parser and ReadProfileTree to DecipherProgress and DropUnknownCodes; writing goes through
 * WriteProfileTree and EncipherProgress to the parser's Save. Both directions must be given the
 * same profile name, because the cipher's key is made from it. The profile and settings readers
 * and writers catch the engine's exceptions and answer with a result instead. Nothing is
 * remembered between calls except in TypedWords, which keeps its place in a half-typed word.
 */
#include "Game/App/Profile.h"

#include "Game/Objects/ConfigKeys.h"

#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Plugins/BFEncrypt.h"
#include "Qov/KernelStandard/Run/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Trellan {

using Qov::ConfigNode;
using Qov::ConfigValueKind;

namespace {

// A profile's length in any form the engine reads: compressed, every block of content adds its two-byte word to
// the header.
constexpr size_t kMaxStoredProfileBytes =
    kMaxProfileFileBytes + size_t(Qov::kBlockHeaderSize) + 2 * (kMaxProfileFileBytes / size_t(Qov::kBlockSize) + 1);

// The position gives the pack's number, index 0 being pack 1, and that number is part of each
// stored code. Another order would give the codes in existing files a different meaning.
constexpr const char* kNumberedPacks[4] = {"Easy", "Medium", "Hard", "Complex"};
// Bounds the titles CountPackLevels looks for and, through IsProgressCode, the highest level
// number a stored code may carry, which is one more than this.
constexpr int kPackSlots = 8;

// The profile's key: its name in lower case and the terminating zero.
std::vector<uint8_t> ProfileKey(const char* profile)
{
    // "Bob" and "bob" both give the four bytes 'b', 'o', 'b', 0, so a change of case in the name
    // still opens the file. A null or empty name gives the single zero byte.
    std::vector<uint8_t> key;
    for (const char* p = profile ? profile : ""; *p; ++p)
        key.push_back(uint8_t(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p));
    key.push_back(0);
    return key;
}

// Entries 1 to 81 through the cipher, as the little-endian bytes the file's integers hold.
bool RunCipher(int32_t entries[ProfileProgress::kEntries], const char* profile, bool decipher)
{
    // Entry i lies at byte 4 * (i - 1), so 81 entries fill the 324 bytes. Entry 0 stays out
    // because it carries the marker or the checksum, never a code.
    uint8_t bytes[ProfileProgress::kCipherBytes];
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        Qov::StoreLE32(bytes + 4 * (i - 1), uint32_t(entries[i]));
    Qov::BFEncrypt* cipher = Qov::CreateBlowfishCipher();
    if (!cipher)
        return false;
    const std::vector<uint8_t> key = ProfileKey(profile);
    // The result of whichever step failed is carried past Release, so the cipher is given back
    // before either return.
    int rc = cipher->SetKey(key.data(), key.size());
    if (rc == Qov::Encrypt::kOk)
        rc = decipher ? cipher->DecryptBuffer(bytes, sizeof bytes) : cipher->EncryptBuffer(bytes, sizeof bytes);
    cipher->Release();
    if (rc != Qov::Encrypt::kOk)
        return false;
    // The entries are overwritten only once the cipher has succeeded; a failure leaves them as
    // they came in.
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        entries[i] = int32_t(Qov::LoadLE32(bytes + 4 * (i - 1)));
    return true;
}

// Covers the bytes as stored, that is enciphered, and skips entry 0 where the sum itself goes. It
// can therefore be checked without the key, but it cannot tell that a block belongs to another
// profile.
uint32_t StoredChecksum(const int32_t stored[ProfileProgress::kEntries])
{
    uint8_t bytes[ProfileProgress::kCipherBytes];
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        Qov::StoreLE32(bytes + 4 * (i - 1), uint32_t(stored[i]));
    return Qov::ComputeCrc32(bytes, sizeof bytes, 0);
}

void AddBool(ConfigNode& root, const char* key, bool value) { AddKey(root, key)->SetBool(value ? 1 : 0); }

// Folds only A to Z, whatever the locale; other characters come back as they are.
char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerLetter(a[i]) != LowerLetter(b[i]))
            return false;
    return true;
}

bool EndsWithNoCase(const std::string& name, const char* ending)
{
    const size_t n = std::strlen(ending);
    if (name.size() < n)
        return false;
    // Only the name is folded, so the ending must be passed in lower case: ".level" matches
    // "A.LEVEL", while an ending of ".LEVEL" would match nothing.
    for (size_t i = 0; i < n; ++i)
    {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

} // namespace

void ProfileProgress::Reset()
{
    std::memset(codes, 0, sizeof codes);
    // The result is 999, 101, 201, 301, 401 and then 77 zeros, the free entries.
    codes[0] = kMarker;
    for (int pack = 1; pack <= 4; ++pack)
        codes[pack] = pack * 100 + 1;
}

bool ProfileProgress::Contains(int32_t code) const
{
    // Zero marks a free entry, so without this test it would be found in nearly every progress.
    if (code == 0)
        return false;
    for (int32_t entry : codes)
        if (entry == code)
            return true;
    return false;
}

bool ProfileProgress::operator==(const ProfileProgress& other) const
{
    // Order counts: the same levels unlocked in a different order compare as unequal.
    return std::memcmp(codes, other.codes, sizeof codes) == 0;
}

std::string TrimProfileName(const std::string& name)
{
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    // For " Bob " the first non-blank is at 1 and the last at 3, giving 3 - 1 + 1 = 3 characters.
    // Blanks inside the name stay, and so do tabs, which IsValidProfileName then refuses.
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string NameUnlocksNotIn(const ProfileProgress& progress, const ProfileProgress& saved)
{
    std::string names;
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
    {
        // Code 203 splits into pack 2 and level 3 and reads "Medium 3". Free entries give pack 0
        // and are passed over by the range test below.
        const int32_t code = progress.codes[i];
        const int32_t pack = code / 100;
        if (pack < 1 || pack > 4 || saved.Contains(code))
            continue;
        names += (names.empty() ? "" : ", ") + std::string(kNumberedPacks[pack - 1]) + " " + std::to_string(code % 100);
    }
    return names;
}

bool IsValidProfileName(const char* name)
{
    if (!name)
        return false;
    // Blanks alone pass this check, so a caller that wants a real name trims it first, as
    // ReadSettingsFile does; the trimmed name is then empty and refused by its length.
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxProfileNameLength)
        return false;
    for (const char* p = name; *p; ++p)
    {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return false;
    }
    return true;
}

std::string ExistingProfileName(const char* database, const char* name)
{
    const std::string wanted = name ? name : "";
    std::string found;
    try
    {
        Qov::File::Find find;
        for (bool more = find.Open((std::string(database ? database : "") + ":Profiles/*").c_str()); more;
             more = find.Next())
        {
            const Qov::FileEntryRecord& entry = find.GetEntry();
            if (!(entry.attributes & Qov::FileEntryRecord::kDirectory))
                continue;
            const std::string folder = entry.name;
            // The exact spelling ends the search at once, so the name order matters only when no
            // folder is spelled as asked. For "Bob" with folders "bob" and "BOB" the answer is
            // "BOB", as capitals sort first.
            if (folder == wanted)
                return folder;
            // Of two folders that differ only in case (left by an older game), the first in name order.
            if (found.empty() || folder < found)
                if (folder.size() == wanted.size() && EqualsNoCase(folder, wanted))
                    found = folder;
        }
    }
    catch (const Qov::Exception&)
    {
        // No profiles folder yet.
    }
    if (!found.empty())
        return found;
    // The default profile is there before its folder is.
    return EqualsNoCase(wanted, kDefaultProfile) ? std::string(kDefaultProfile) : wanted;
}

std::string ProfileFolder(const char* database, const char* profile)
{
    return std::string(database ? database : "") + ":Profiles/" + (profile ? profile : "");
}

std::string ProfileFilePath(const char* database, const char* profile)
{
    // For database "Data" and profile "Bob" this gives "Data:Profiles/Bob/Bob.cfg". The name goes
    // in unchecked, so it must have passed IsValidProfileName before.
    return ProfileFolder(database, profile) + "/" + (profile ? profile : "") + ".cfg";
}

int32_t PackNumber(const char* pack)
{
    if (!pack)
        return 0;
    for (int i = 0; i < 4; ++i)
        if (!std::strcmp(pack, kNumberedPacks[i]))
            return i + 1;
    return 0;
}

int32_t CountPackLevels(const ConfigNode& description)
{
    // Counting stops at the first gap: with Level0, Level1 and Level3 present the answer is 2. A
    // title that is not a string counts as a gap too.
    int32_t k = 0;
    while (k < kPackSlots)
    {
        char key[16];
        std::snprintf(key, sizeof key, "Level%d", int(k));
        const ConfigNode* title = FindKey(description, key);
        if (!title || title->GetKind() != ConfigValueKind::String || title->ToString().IsEmpty())
            break;
        ++k;
    }
    return k;
}

bool IsLevelUnlocked(const ProfileProgress& progress, const char* pack, int32_t level)
{
    const int32_t number = PackNumber(pack);
    if (number == 0)
        return true;
    // Level 3 of "Medium" is looked up as 2 * 100 + 3 = 203.
    return progress.Contains(number * 100 + level);
}

bool UnlockNextLevel(ProfileProgress& progress, int32_t code, int32_t packLevels)
{
    // Only the codes of the four packs' levels have a next level (a level file with another code is refused
    // when it loads).
    if (code <= 100 || code / 100 > 4 || code % 100 == 0)
        return false;
    const int32_t next = code + 1;
    int32_t* free = nullptr;
    // The search ends at the first zero, which relies on the codes standing together without gaps;
    // a copy of the code behind a gap would be missed. Entry 0 is walked as well, and its nonzero
    // marker keeps it from being taken as free.
    for (int32_t& entry : progress.codes)
    {
        if (entry == next)
            return false;
        if (entry == 0)
        {
            free = &entry;
            break;
        }
    }
    if (!free)
        return false;
    *free = next;
    // With 8 levels, passing 108 stores 109 and 9 > 8 answers true, while passing 103 stores 104
    // and answers false. Passing 108 again finds 109 already stored and answers false, so the end
    // of a pack is reported once.
    return next % 100 > packLevels;
}

// Accepts 101 to 109, 201 to 209, 301 to 309 and 401 to 409. That makes 36 different codes at
// most, so a progress without repeats or foreign codes cannot fill its 81 entries.
bool IsProgressCode(int32_t code)
{
    // The last level of a pack unlocks the code after it, which the block keeps like any other.
    return code / 100 >= 1 && code / 100 <= 4 && code % 100 >= 1 && code % 100 <= kPackSlots + 1;
}

int DropUnknownCodes(ProfileProgress& progress)
{
    ProfileProgress kept;
    // The constructor has filled in the first levels; clearing all but the marker lets the loop
    // decide what is kept.
    std::memset(kept.codes + 1, 0, sizeof kept.codes - sizeof kept.codes[0]);
    int dropped = 0, next = 1;
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
    {
        const int32_t code = progress.codes[i];
        // Free entries are not counted as dropped, and skipping them closes any gap between codes.
        if (code == 0)
            continue;
        // From 101, 101, 555, 102 the second 101 and 555 go, leaving 101 and 102 with two dropped;
        // 201, 301 and 401 are then added behind them. The next index stays within the array
        // because at most 36 different codes pass.
        if (!IsProgressCode(code) || kept.Contains(code))
            ++dropped;
        else
            kept.codes[next++] = code;
    }
    if (dropped)
        // What is left may not open a single pack: the first levels are open in any profile.
        for (int pack = 1; pack <= 4; ++pack)
            if (!kept.Contains(pack * 100 + 1))
                kept.codes[next++] = pack * 100 + 1;
    std::memcpy(progress.codes + 1, kept.codes + 1, sizeof kept.codes - sizeof kept.codes[0]);
    return dropped;
}

bool EncipherProgress(const ProfileProgress& progress, const char* profile, int32_t stored[ProfileProgress::kEntries])
{
    std::memcpy(stored, progress.codes, sizeof progress.codes);
    if (!RunCipher(stored, profile, false))
        return false;
    // Must follow the cipher, since the sum is taken over the enciphered entries. It replaces the
    // marker that was copied in with the codes.
    stored[0] = int32_t(StoredChecksum(stored));
    return true;
}

bool DecipherProgress(const int32_t stored[ProfileProgress::kEntries], const char* profile, ProfileProgress& progress)
{
    // Tested before the cipher runs, so a damaged block is refused without being deciphered.
    if (uint32_t(stored[0]) != StoredChecksum(stored))
        return false;
    // Deciphering works on a copy, which is how a failing cipher leaves the caller's progress
    // alone.
    int32_t plain[ProfileProgress::kEntries];
    std::memcpy(plain, stored, sizeof plain);
    if (!RunCipher(plain, profile, true))
        return false;
    std::memcpy(progress.codes, plain, sizeof plain);
    // The copy still has the checksum in entry 0. Left there, it could equal a level code and be
    // found by Contains, or be zero and be taken as a free entry.
    progress.codes[0] = ProfileProgress::kMarker;
    return true;
}

bool ReadProfileTree(const ConfigNode& root, const char* profile, ProfileSettings& settings, std::string& problem)
{
    // The switches and the architect are read before the progress is judged, so they reach the
    // settings even when the progress is refused.
    ReadBool(root, "Reflection", settings.reflection);
    ReadBool(root, "Shadows", settings.shadows);
    ReadBool(root, "Lighting", settings.lighting);
    ReadBool(root, "Haze", settings.haze);
    ReadBool(root, "GrassWind", settings.grassWind);
    ReadString(root, "Architect", settings.architect);
    const ConfigNode* block = FindKey(root, "Progress");
    if (!block)
    {
        problem = "it holds no progress";
        return false;
    }
    if (block->GetKind() != ConfigValueKind::IntArray)
    {
        problem = "its progress is not a list of integers";
        return false;
    }
    // A shorter block cannot be the one the game wrote: it is refused whole rather than read in part.
    if (block->GetArrayCount() < ProfileProgress::kEntries)
    {
        problem = "its progress holds " + std::to_string(block->GetArrayCount()) + " of " +
                  std::to_string(ProfileProgress::kEntries) + " integers";
        return false;
    }
    int32_t stored[ProfileProgress::kEntries];
    // Exactly 82 integers are taken; a longer block passes the check above and its surplus is
    // ignored.
    std::memcpy(stored, block->GetIntData(), sizeof stored);
    if (!DecipherProgress(stored, profile, settings.progress))
    {
        problem = "its progress is damaged (the checksum does not match)";
        return false;
    }
    // Any key deciphers a block, so another profile's file (copied in, or a folder renamed) reads as junk codes
    // that would fill every free entry and leave no room for an unlock.
    settings.droppedCodes = DropUnknownCodes(settings.progress);
    return true;
}

void WriteProfileTree(const ProfileSettings& settings, const char* profile, ConfigNode& root)
{
    AddBool(root, "Reflection", settings.reflection);
    AddBool(root, "Shadows", settings.shadows);
    AddBool(root, "Lighting", settings.lighting);
    AddBool(root, "Haze", settings.haze);
    AddBool(root, "GrassWind", settings.grassWind);
    // A null architect is written as an empty string, so the key is there in either case.
    const Qov::PooledString architect = settings.architect.IsNull() ? Qov::PooledString("") : settings.architect;
    AddKey(root, "Architect")->SetString(architect.Handle());
    int32_t stored[ProfileProgress::kEntries];
    if (EncipherProgress(settings.progress, profile, stored))
        AddKey(root, "Progress")->SetIntArray(stored, ProfileProgress::kEntries);
}

bool MergeProgress(ProfileProgress& progress, const ProfileProgress& other)
{
    bool added = false;
    int free = 1;
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
    {
        const int32_t code = other.codes[i];
        if (!IsProgressCode(code) || progress.Contains(code))
            continue;
        // The index only moves forward, as every entry before it is in use. With 101, 201, 301,
        // 401, 102 held and 101, 102, 103 offered, 103 goes to entry 6.
        while (free < ProfileProgress::kEntries && progress.codes[free] != 0)
            ++free;
        if (free == ProfileProgress::kEntries)
            break;
        progress.codes[free] = code;
        added = true;
    }
    return added;
}

ProfileFileRead ReadProfileText(const char* path, std::string& text, std::string& problem)
{
    const std::string name = path ? path : "";
    text.clear();
    try
    {
        // The bytes as they are on disk: only a failure to open or read them leaves the file unknown. What was
        // read and does not decode (a compressed file cut short, a block garbled) is damaged, as a text file
        // that does not parse is.
        std::vector<uint8_t> raw(kMaxStoredProfileBytes + 1);
        int64_t stated = 0;
        {
            Qov::File file;
            // Cleared so that a code left by some earlier call is not reported as the reason for
            // this failure.
            errno = 0;
            if (file.Open(name.c_str(), Qov::kFileReadPlain | Qov::kFileOpenExisting) != Qov::kFileOk)
            {
                // Saved before CheckExists, which may change errno. Existence is asked only after
                // a failed open, to tell a missing file from one that is barred.
                const int error = errno;
                if (Qov::File::CheckExists(name.c_str()) != 0)
                    return ProfileFileRead::kMissing;
                problem = "The profile file \"" + name + "\" is there but could not be opened" +
                          (error ? std::string(" (") + std::strerror(error) + ")" : std::string());
                return ProfileFileRead::kUnreadable;
            }
            // Has its own handler because the outer one answers kDamaged, and a failed read must
            // answer kUnreadable: the contents are unknown, not bad.
            try
            {
                errno = 0;
                stated = file.StatedLength();
                // Shrinks the buffer to what was really read; the size tests below depend on it.
                raw.resize(size_t(file.Read(raw.data(), int(raw.size()), 1)));
            }
            catch (const Qov::Exception&)
            {
                const int error = errno;
                problem = "The profile file \"" + name + "\" is there but could not be read (" +
                          (error ? std::strerror(error) : "a read failed") + ")";
                return ProfileFileRead::kUnreadable;
            }
        }
        auto tooLong = [&](int64_t length) {
            problem = "The profile file \"" + name + "\" states " + std::to_string(length) +
                      " bytes, longer than " + std::to_string(kMaxProfileFileBytes / 1024) + " KB (" +
                      std::to_string(kMaxProfileFileBytes) + " bytes), which no profile is";
            return ProfileFileRead::kDamaged;
        };
        // Read as the engine reads every file: a "CFIL" header of full length makes it block-compressed, and the
        // length it states is the one refused.
        const bool compressed =
            raw.size() >= size_t(Qov::kBlockHeaderSize) && std::memcmp(raw.data(), Qov::kBlockMagic, 4) == 0;
        // The header's stated length is tested before decoding, so a small file that claims a huge
        // content costs no memory.
        if (compressed && Qov::LoadLE32(raw.data() + 8) > kMaxProfileFileBytes)
            return tooLong(Qov::LoadLE32(raw.data() + 8));
        // The buffer holds one byte more than the longest acceptable form, so filling it proves
        // the file too long without reading the rest. The message gives the file's stated length,
        // as the buffer's size would be too small.
        if (raw.size() > kMaxStoredProfileBytes)
            return tooLong(stated);
        if (compressed)
        {
            std::vector<uint8_t> content;
            if (!Qov::DecodeCompressedForm(raw.data(), raw.size(), content))
            {
                problem = "The profile file \"" + name +
                          "\" is compressed, and its blocks do not decode (cut short or damaged)";
                return ProfileFileRead::kDamaged;
            }
            text.assign(content.begin(), content.end());
        }
        else
            text.assign(raw.begin(), raw.end());
        // The test above allows for the header and block words of a compressed file, so a plain
        // file of 65537 bytes gets past it and is caught here.
        if (text.size() > kMaxProfileFileBytes)
            return tooLong(int64_t(text.size()));
        return ProfileFileRead::kRead;
    }
    catch (const Qov::Exception&)
    {
        problem = "The profile file \"" + name + "\" could not be read";
        return ProfileFileRead::kDamaged;
    }
}

ProfileFileRead ReadProfileFile(const char* path, const char* profile, ProfileSettings& settings,
                                std::string& problem)
{
    const std::string name = path ? path : "";
    std::string text;
    const ProfileFileRead read = ReadProfileText(path, text, problem);
    // Added only for damage: an unreadable file may still hold good progress, so nothing is said
    // of starting anew.
    if (read == ProfileFileRead::kDamaged)
        problem += "; its progress starts anew";
    if (read != ProfileFileRead::kRead)
        return read;
    try
    {
        Qov::ConfigParser parser;
        const int rc = parser.LoadFromMemory(text.data(), text.size(), name.c_str());
        if (rc != Qov::ConfigParser::kLoaded || !parser.GetRoot())
        {
            problem = "The profile file \"" + name + "\" does not parse; its progress starts anew";
            return ProfileFileRead::kDamaged;
        }
        // The tree reader does not know the path, so its reason is collected here and set into a
        // message that names the file.
        std::string why;
        if (!ReadProfileTree(*parser.GetRoot(), profile, settings, why))
        {
            problem = "The profile file \"" + name + "\": " + why + "; its progress starts anew";
            return ProfileFileRead::kDamaged;
        }
        return ProfileFileRead::kRead;
    }
    catch (const Qov::Exception&)
    {
        problem = "The profile file \"" + name + "\" could not be read; its progress starts anew";
        return ProfileFileRead::kDamaged;
    }
}

bool KeepDamagedFileAside(const char* path, std::string& aside)
{
    const std::string name = path ? path : "";
    try
    {
        for (int n = 1; n <= 99; ++n)
        {
            // "Bob.cfg" is tried as "Bob.cfg.damaged", then "Bob.cfg.damaged2", up to 99. The
            // first free name is the only one a rename is tried with; if that fails the search
            // ends.
            aside = name + ".damaged" + (n > 1 ? std::to_string(n) : "");
            if (Qov::File::CheckExists(aside.c_str()) == 0)
                continue;
            if (Qov::File::Rename(name.c_str(), aside.c_str()))
                return true;
            break;
        }
    }
    catch (const Qov::Exception&)
    {
    }
    // It still holds the last name tried, which a caller could mistake for the place the file
    // went.
    aside.clear();
    return false;
}

bool WriteProfileFile(const char* path, const char* profile, const ProfileSettings& settings)
{
    const std::string target = path ? path : "";
    // Either slash ends the folder part: "Data:Profiles/Bob/Bob.cfg" gives "Data:Profiles/Bob". A
    // path without one has no folder to make.
    const size_t slash = target.find_last_of("/\\");
    try
    {
        if (slash != std::string::npos)
        {
            const std::string folder = target.substr(0, slash);
            if (Qov::File::CheckExists(folder.c_str()) != 0)
                Qov::File::MakeDirectory(folder.c_str());
        }
        Qov::ConfigParser parser(Qov::AllocConfigNode());
        WriteProfileTree(settings, profile, *parser.GetRoot());
        return parser.Save(target.c_str(), false);
    }
    catch (const Qov::Exception&)
    {
        return false;
    }
}

bool ReadSettingsFile(const char* path, Qov::PooledString& profile, std::string& problem)
{
    const std::string name = path ? path : "";
    // Read into a local first, so the caller's profile changes only once a name has been found and
    // judged.
    Qov::PooledString named;
    try
    {
        Qov::ConfigParser parser;
        const int rc = parser.Load(name.c_str());
        // No reason is given here, so an empty problem tells the caller there is nothing to
        // report.
        if (rc == Qov::ConfigParser::kUnreadable)
            return false;
        if (rc != Qov::ConfigParser::kLoaded || !parser.GetRoot())
        {
            problem = "The settings file \"" + name + "\" does not parse; the profile stays \"" +
                      std::string(profile.IsNull() ? "" : profile.Text()) + "\"";
            return false;
        }
        // A file that parses but yields no name is treated the same way: profile and problem stay
        // as they were.
        if (!ReadString(*parser.GetRoot(), "Profile", named))
            return false;
    }
    catch (const Qov::Exception&)
    {
        problem = "The settings file \"" + name + "\" could not be read";
        return false;
    }
    // Written by hand or by another tool, the file names a profile as a typed name does: "Bob " is "Bob".
    const char* text = named.IsNull() ? "" : named.Text();
    const std::string trimmed = TrimProfileName(text);
    if (!IsValidProfileName(trimmed.c_str()))
    {
        problem = "The settings file \"" + name + "\" names the profile \"" + text +
                  "\", which is not a profile name (1 to 30 letters, digits and blanks); \"Default\" is used";
        // The answer is false although the profile has changed, so a caller must look at the
        // profile itself and not only at the result.
        profile = kDefaultProfile;
        return false;
    }
    profile = trimmed.c_str();
    return true;
}

bool WriteSettingsFile(const char* path, const char* profile)
{
    try
    {
        Qov::ConfigParser parser(Qov::AllocConfigNode());
        // The saved tree has this single key. The name is written as given, a null one as an empty
        // string; it is judged when ReadSettingsFile reads it back.
        AddKey(*parser.GetRoot(), "Profile")->SetString(Qov::PooledString(profile ? profile : "").Handle());
        return parser.Save(path, false);
    }
    catch (const Qov::Exception&)
    {
        return false;
    }
}

int DeleteSavedLevels(const char* folder)
{
    std::string base = folder ? folder : "";
    // No slash is put after a colon, so a bare database name such as "Data:" is searched as
    // "Data:*".
    if (!base.empty() && base.back() != ':' && base.back() != '/' && base.back() != '\\')
        base += '/';
    // Names are gathered first and acted on after the listing has ended, so nothing is deleted
    // from a folder while it is being walked.
    std::vector<std::string> files, folders;
    try
    {
        Qov::File::Find find;
        for (bool more = find.Open((base + "*").c_str()); more; more = find.Next())
        {
            const Qov::FileEntryRecord& e = find.GetEntry();
            const std::string name = e.name;
            if (e.attributes & Qov::FileEntryRecord::kDirectory)
            {
                // A linked folder may lead out of the profile or back up the tree.
                if (!(e.attributes & Qov::FileEntryRecord::kLink) && name != "." && name != "..")
                    folders.push_back(name);
            }
            else if (EndsWithNoCase(name, ".level") || EndsWithNoCase(name, ".level.txt"))
                files.push_back(name);
        }
    }
    catch (const Qov::Exception&)
    {
        // A folder that cannot be listed loses nothing.
    }
    int deleted = 0;
    // A file that cannot be deleted is left out of the count and does not stop the others.
    for (const std::string& name : files)
        deleted += Qov::File::Delete((base + name).c_str()) ? 1 : 0;
    // Each subfolder is emptied of its designs by the same rules, but the folder itself stays.
    for (const std::string& name : folders)
        deleted += DeleteSavedLevels((base + name).c_str());
    return deleted;
}

int TypedWords::Feed(uint32_t character)
{
    // While a word is under way this points at the letter expected next; null means idle.
    if (m_next)
    {
        if (character != uint8_t(*m_next))
        {
            // The breaking letter is not tried as a new start: in "pplonk" the second "p" ends the
            // attempt and the remaining "lonk" starts none, so nothing is recognised.
            m_next = nullptr;
            return -1;
        }
        // Steps to the next letter; reaching the terminating zero means the word is complete, as
        // after the "k" of "plonk", which answers 1.
        if (*++m_next)
            return -1;
        m_next = nullptr;
        return m_word;
    }
    // The first letter alone settles the word, so the words must begin with different letters; of
    // two that began alike the second could not be reached.
    for (int word = 0; word < 2; ++word)
        if (character == uint8_t(kWords[word][0]))
        {
            m_word = word;
            // The first letter is already matched, so waiting starts at the second. A word
            // therefore needs at least two letters.
            m_next = kWords[word] + 1;
            return -1;
        }
    return -1;
}

} // namespace Trellan
