/*
 * Keeps level scores in memory and mirrors them to an enciphered file. Load tries Read, which
 * deciphers and parses the whole file; Refresh then brings good records in step with the level
 * files by modification time, while Rebuild collects them afresh after a failure. Both walk the
 * folders with ScanFolder and take their data from ReadLevelInfo. Serialize and Parse describe the
 * same byte layout and must change together. UpdateLevel does nothing until the table is loaded,
 * whereas GetTopScores loads it on demand.
 */
#include "Game/Level/ScoreTable.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"

#include "Qov/KernelStandard/Plugins/BFEncrypt.h"
#include "Qov/KernelStandard/Config/ConfigFileSave.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Trellan {

using Qov::ConfigNode;
using Qov::PooledString;

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t b[4];
    Qov::StoreLE32(b, value);
    out.insert(out.end(), b, b + 4);
}

// Writes the length and then the bytes without a terminator: "ab" becomes 02 00 00 00 61 62.
void PutString(std::vector<uint8_t>& out, const PooledString& s)
{
    uint32_t n = s.Length();
    PutU32(out, n);
    out.insert(out.end(), s.Text(), s.Text() + n);
}

// Bounds-checked little-endian reader over the deciphered content.
struct Reader {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;

    bool U32(uint32_t& out)
    {
        // Compares with what is left rather than testing pos + 4 against size. As pos never passes
        // size, the subtraction cannot wrap.
        if (size - pos < 4)
            return false;
        out = Qov::LoadLE32(data + pos);
        pos += 4;
        return true;
    }
    bool U16(uint16_t& out)
    {
        if (size - pos < 2)
            return false;
        out = Qov::LoadLE16(data + pos);
        pos += 2;
        return true;
    }
    bool String(PooledString& out)
    {
        uint32_t n;
        // The length comes from the file, so it is held against the remaining bytes before it is
        // used. A failure here has already moved pos past the length, which is harmless because
        // Parse stops at the first failure.
        if (!U32(n) || size - pos < n)
            return false;
        const char* text = reinterpret_cast<const char*>(data + pos);
        // The text ends at the first zero byte, yet pos moves by the full stored length: five
        // bytes "ab", 0, "cd" give "ab" and still advance by 5, keeping the next field aligned
        // with what was written.
        const void* zero = std::memchr(text, 0, n);
        size_t take = zero ? size_t(static_cast<const char*>(zero) - text) : n;
        out = take ? PooledString(text, take) : PooledString();
        pos += n;
        return true;
    }
};

} // namespace

// Fills the 56 key bytes from 14 draws of the seeded generator, draw i going to bytes 4i to 4i +
// 3. The draws are stored little-endian, so the byte order of the machine does not alter the key.
// The number and order of draws are part of the file format: changing either makes existing score
// files unreadable.
ScoreTable::ScoreTable(const char* databaseName, uint32_t keySeed) : database(databaseName ? databaseName : "Data")
{
    Qov::RandomGenerator generator;
    generator.Seed(keySeed);
    for (int i = 0; i < kKeyLength / 4; ++i)
        Qov::StoreLE32(key + 4 * i, generator.Next());
}

uint32_t ScoreTable::KeySeedFromOptions(const Qov::Options& options)
{
    Qov::TextBuffer text;
    if (!options.GetText(kKeySeedOption, text) || !text.Text() || !*text.Text())
        return kDefaultKeySeed;
    // A successful strtoull leaves errno alone, so an old error must be cleared before the test
    // below.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, hexadecimal and octal: "16", "0x10" and "020" all give 16. Trailing
    // text such as "16x" leaves *end non-zero and falls back to the default, as does a number
    // above 32 bits.
    unsigned long long value = std::strtoull(text.Text(), &end, 0);
    if (errno || *end || value > 0xFFFFFFFFull)
        return kDefaultKeySeed;
    return uint32_t(value);
}

std::string ScoreTable::GetScoreFilePath() const
{
    return Root() + "Profiles/scores.cfg";
}

// Produces the form in which records are named and looked up: "Data:/Levels/a.level" becomes
// "Levels/a.level". A path without a colon only loses its leading separators.
std::string ScoreTable::RelativeName(const char* path)
{
    if (!path)
        return {};
    const char* colon = std::strchr(path, ':');
    const char* p = colon ? colon + 1 : path;
    while (*p == ':' || *p == '/' || *p == '\\')
        ++p;
    return p;
}

// The write follows on both ways, and its result does not matter here: the table counts as loaded
// even when the file could not be saved.
bool ScoreTable::Load()
{
    Clear();
    if (Read())
        Refresh();
    else
        Rebuild();
    Write();
    loaded = true;
    return true;
}

// Resetting the flag as well makes the next GetTopScores load the table again.
void ScoreTable::Clear()
{
    records.Clear();
    loaded = false;
}

// Works in place and leaves the length as it is. Success says nothing about the key being the
// right one; that shows only in the checksum Parse tests.
bool ScoreTable::Encipher(uint8_t* data, size_t length, bool decipher) const
{
    Qov::BFEncrypt* cipher = Qov::CreateBlowfishCipher();
    if (!cipher)
        return false;
    int rc = cipher->SetKey(key, kKeyLength);
    if (rc == Qov::Encrypt::kOk)
        rc = decipher ? cipher->DecryptBuffer(data, length) : cipher->EncryptBuffer(data, length);
    cipher->Release();
    return rc == Qov::Encrypt::kOk;
}

// The layout is a checksum, the record count, then for each record 16 bytes of UId, two
// length-prefixed strings, the score and the file time. A record with two empty strings takes 16 +
// 4 + 4 + 4 + 4 = 32 bytes, so a table of one such record takes 40.
std::vector<uint8_t> ScoreTable::Serialize() const
{
    std::vector<uint8_t> out;
    // Holds the checksum's place. The sum is taken while these four bytes are zero, and Parse
    // zeroes them again before comparing.
    PutU32(out, 0);
    PutU32(out, uint32_t(records.Size()));
    for (const ScoreRecord& r : records)
    {
        PutU32(out, r.UId.data1);
        uint8_t b[2];
        Qov::StoreLE16(b, r.UId.data2);
        out.insert(out.end(), b, b + 2);
        Qov::StoreLE16(b, r.UId.data3);
        out.insert(out.end(), b, b + 2);
        out.insert(out.end(), r.UId.data4, r.UId.data4 + 8);
        PutString(out, r.fileName);
        PutString(out, r.architect);
        PutU32(out, uint32_t(r.score));
        PutU32(out, r.fileTime);
    }
    // Pads with zeros to a multiple of four: 41 bytes become 44, while 44 stay 44. This comes
    // before the checksum so that the padding is covered by it; Parse leaves the bytes after the
    // last record unread.
    out.resize((out.size() + 3) & ~size_t(3), 0);
    Qov::StoreLE32(out.data(), Qov::ComputeCrc32(out.data(), out.size(), 0));
    return out;
}

// On false, `out` may already hold the records read before the failure, so callers must discard
// it.
bool ScoreTable::Parse(const uint8_t* data, size_t length, std::vector<ScoreRecord>& out)
{
    if (length < 8)
        return false;
    // The checksum field has to be zeroed for the comparison and the input is const, hence the
    // copy.
    std::vector<uint8_t> copy(data, data + length);
    uint32_t stored = Qov::LoadLE32(copy.data());
    std::memset(copy.data(), 0, 4);
    if (Qov::ComputeCrc32(copy.data(), copy.size(), 0) != stored)
        return false;
    Reader in{copy.data(), copy.size(), 4};
    uint32_t n = 0;
    if (!in.U32(n))
        return false;
    // The count is not used to reserve memory; one larger than the content simply ends at the
    // first field that cannot be read.
    for (uint32_t i = 0; i < n; ++i)
    {
        ScoreRecord r;
        uint32_t score = 0;
        if (!in.U32(r.UId.data1) || !in.U16(r.UId.data2) || !in.U16(r.UId.data3) || in.size - in.pos < 8)
            return false;
        std::memcpy(r.UId.data4, in.data + in.pos, 8);
        in.pos += 8;
        if (!in.String(r.fileName) || !in.String(r.architect) || !in.U32(score) || !in.U32(r.fileTime))
            return false;
        r.score = int32_t(score);
        out.push_back(std::move(r));
    }
    return true;
}

bool ScoreTable::Read()
{
    std::vector<uint8_t> content;
    try
    {
        Qov::File file;
        if (file.Open(GetScoreFilePath().c_str(), Qov::kFileReadDetect | Qov::kFileOpenExisting) != Qov::kFileOk)
            return false;
        const int size = file.Size();
        if (size <= 0 || !Qov::ReadFileToEnd(file, content))
            return false;
        file.Close();
        if (content.size() < size_t(size))
            return false;
    }
    catch (const Qov::Exception&)
    {
        // An unreadable score file is rebuilt like a damaged one.
        return false;
    }
    if (!Encipher(content.data(), content.size(), true))
        return false;
    // A whole table or none: records of a file that breaks off half way would be read again by the rebuild.
    std::vector<ScoreRecord> parsed;
    if (!Parse(content.data(), content.size(), parsed))
        return false;
    for (ScoreRecord& r : parsed)
        records.PushBack(std::move(r));
    return true;
}

bool ScoreTable::Write() const
{
    bool written = false;
    std::vector<uint8_t> content = Serialize();
    // From here the buffer holds the enciphered bytes, so the callback below writes them as they
    // are.
    if (Encipher(content.data(), content.size(), false))
    {
        std::string folder = Root() + "Profiles";
        try
        {
            if (Qov::File::CheckExists(folder.c_str()) != 0)
                Qov::File::MakeDirectory(folder.c_str());
            // The callback answers true only when the full length was written, so a short write
            // counts as a failed save.
            written = Qov::SaveConfigFile(GetScoreFilePath().c_str(), false, [&](Qov::File& file) {
                return file.Write(content.data(), int(content.size()), 1) == int(content.size());
            });
        }
        catch (const Qov::Exception&)
        {
            written = false;
        }
    }
    // The scores live on in memory for this run; the next write tries again.
    if (!written)
    {
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "The score table \"%s\" could not be written; the old one stays",
                        GetScoreFilePath().c_str());
    }
    return written;
}

// Fills a local record and moves it to `out` only at the end, so a false answer leaves `out`
// unchanged. A file without a "Level" node is refused, while a missing UId, Score or Architect
// just keeps the record's initial value.
bool ScoreTable::ReadLevelInfo(const char* path, ScoreRecord& out, const char* name) const
{
    if (!path || !*path)
        return false;
    int64_t time = 0;
    if (!Qov::File::GetTime(path, time))
        return false;
    try
    {
        // Read as a level is read, within the same bound: the scan reads every design of every profile.
        ConfigNode tree;
        std::string unread;
        if (!Level::ReadTreeFile(path, tree, unread))
            return false;
        const ConfigNode* header = FindKey(tree, "Level");
        if (!header)
            return false;
        ScoreRecord r;
        // Only the low 32 bits of the time are kept. Refresh has to cut the time the same way
        // before comparing, or unchanged files would look modified.
        r.fileTime = uint32_t(time);
        if (const ConfigNode* uid = FindKey(*header, "UId"))
            r.UId.Parse(uid->ToString().Text());
        if (const ConfigNode* score = FindKey(*header, "Score"))
        {
            // The watch has to exist before ToInt runs, since it is asked afterwards whether that
            // conversion failed.
            Qov::ConfigNarrowingWatch watch;
            r.score = score->ToInt();
            // A score no int32 holds is no score: the level is left out of the table, as an unreadable one is.
            if (watch.HasFault())
            {
                Qov::Log::Print(Qov::Log::GetSource("Trellan"), "The level \"%s\" is left out of the scores: %s", path,
                                watch.Fault().c_str());
                return false;
            }
        }
        if (const ConfigNode* architect = FindKey(*header, "Architect"))
            r.architect = architect->ToString();
        // A name handed in is used as it stands; AddIfMissing passes the relative name it has just
        // searched for, so the record is stored under the same one.
        r.fileName = PooledString(name && *name ? std::string(name).c_str() : RelativeName(path).c_str());
        out = std::move(r);
        return true;
    }
    catch (const Qov::Exception&)
    {
        return false;
    }
}

// Existing records are settled first: those whose file is gone or no longer readable are dropped,
// and changed ones are read anew. The folder scan then adds files without a record. Erase already
// yields the next position, so those branches skip the increment.
void ScoreTable::Refresh()
{
    const std::string root = Root();
    for (auto it = records.begin(); it != records.end();)
    {
        std::string path = root + it->fileName.Text();
        int64_t time = 0;
        if (!Qov::File::GetTime(path.c_str(), time))
        {
            it = records.Erase(it);
            continue;
        }
        // Any difference counts, not just a later time, so a level file replaced by an older copy
        // is read again too.
        if (uint32_t(time) != it->fileTime)
        {
            ScoreRecord fresh;
            if (!ReadLevelInfo(path.c_str(), fresh, nullptr))
            {
                it = records.Erase(it);
                continue;
            }
            *it = std::move(fresh);
        }
        ++it;
    }
    ScanFolder(root.c_str(), [this](const char* path) { AddIfMissing(path); });
}

// Appends without looking for an existing record, so it relies on an empty table. Load ensures
// this by calling Clear first, and Read adds nothing when it fails.
void ScoreTable::Rebuild()
{
    ScanFolder(Root().c_str(), [this](const char* path) {
        ScoreRecord r;
        if (ReadLevelInfo(path, r, nullptr))
            records.PushBack(std::move(r));
    });
}

void ScoreTable::AddIfMissing(const char* path)
{
    // The search by name comes before the file is read, so a level that already has a record costs
    // no parsing.
    std::string name = RelativeName(path);
    if (FindRecord(PooledString(name.c_str())))
        return;
    ScoreRecord r;
    if (ReadLevelInfo(path, r, name.c_str()))
        records.PushBack(std::move(r));
}

void ScoreTable::UpdateLevel(const char* path)
{
    // Before the table is loaded nothing need be done, because Load will notice the new or changed
    // file itself.
    if (!loaded || !path || !*path)
        return;
    ScoreRecord r;
    if (!ReadLevelInfo(path, r, nullptr))
        return;
    // A replaced record keeps its place in the table, and that place decides its rank among equal
    // scores in GetTopScores.
    if (ScoreRecord* existing = FindRecord(r.fileName))
        *existing = std::move(r);
    else
        records.PushBack(std::move(r));
    Write();
}

// Returns the first match without regard to case, as a pointer into the table. It must not be used
// once that record has been erased or the table cleared.
ScoreRecord* ScoreTable::FindRecord(const PooledString& name)
{
    for (ScoreRecord& r : records)
        if (r.fileName.EqualsNoCase(name))
            return &r;
    return nullptr;
}

namespace {

// Folder names compare as the score table's file names do, without regard to the letters' case.
bool StartsWithNoCase(const char* text, const std::string& prefix)
{
    // Only A to Z are folded; other bytes, such as accented letters in UTF-8, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!text[i] || lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

} // namespace

int ScoreTable::GetTopScores(const Qov::Guid& uid, std::vector<ScoreRecord>& out, int limit, const char* folder)
{
    const std::string prefix = folder ? folder : "";
    // These early answers leave `out` as it was, so the caller must go by the returned count.
    if (uid.IsZero() || limit <= 0)
        return 0;
    if (!loaded)
        Load();
    out.clear();
    // Pointers suffice for sorting because the table does not change before the chosen records are
    // copied out.
    std::vector<const ScoreRecord*> best;
    for (const ScoreRecord& r : records)
    {
        if (!(r.UId == uid) || r.score <= 0)
            continue;
        if (!prefix.empty() && !StartsWithNoCase(r.fileName.IsNull() ? "" : r.fileName.Text(), prefix))
            continue;
        // Before every record of equal score collected earlier: the later one in the table leads.
        auto at = best.begin();
        // Stops at the first score not above the new one. Scores 50, 80, 50 in table order end up
        // as 80, the third record, the first record.
        while (at != best.end() && (*at)->score > r.score)
            ++at;
        best.insert(at, &r);
    }
    // The limit is applied only after all matches are sorted; stopping the collection early could
    // miss a better score later in the table.
    for (const ScoreRecord* r : best)
    {
        if (int(out.size()) == limit)
            break;
        out.push_back(*r);
    }
    return int(out.size());
}

void ScoreTable::ScanFolder(const char* folder, const std::function<void(const char*)>& callback)
{
    std::string base = folder ? folder : "";
    // A separator is added only where one is needed: "Data:" stays as it is, while "Data:Levels"
    // becomes "Data:Levels/".
    if (!base.empty() && base.back() != ':' && base.back() != '/' && base.back() != '\\')
        base += '/';
    std::vector<std::string> found;
    std::vector<bool> isFolder;
    try
    {
        Qov::File::Find find;
        // The pattern takes in more than level files because folders must be listed for the
        // descent; the extension is tested further down.
        bool more = find.Open((base + "*;*.*;*.level").c_str());
        while (more)
        {
            const Qov::FileEntryRecord& e = find.GetEntry();
            found.emplace_back(e.name);
            // A linked folder is not descended: links can loop back up the tree or list a level twice.
            if ((e.attributes & Qov::FileEntryRecord::kDirectory) && (e.attributes & Qov::FileEntryRecord::kLink))
            {
                found.pop_back();
                more = find.Next();
                continue;
            }
            // `found` and `isFolder` must grow in step, as one index serves both. That is why a
            // skipped link is taken out of `found` above.
            isFolder.push_back((e.attributes & Qov::FileEntryRecord::kDirectory) != 0);
            more = find.Next();
        }
    }
    catch (const Qov::Exception&)
    {
        // A folder that cannot be listed adds nothing; what was listed before the failure still counts.
    }
    // The search is closed before descending, so deep trees hold one open listing at a time.
    for (size_t i = 0; i < found.size(); ++i)
    {
        const std::string& entry = found[i];
        if (isFolder[i])
        {
            // Descending into "." or ".." would list the same folders again without end.
            if (entry != "." && entry != "..")
                ScanFolder((base + entry).c_str(), callback);
        }
        else if (Qov::PathHasExtension(entry.c_str(), "level"))
            callback((base + entry).c_str());
    }
}

} // namespace Trellan
