// Reading a pack file: only string keys count, so a damaged file shows fewer levels rather than odd titles.
#include "Game/Level/MapPackFile.h"

#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <fstream>
#include <iterator>

namespace Trellan {

namespace {

// A missing key and a key of another kind both come back as an empty string, the same as a key
// written with empty text, so callers need no error path.
std::string StringKey(const Qov::ConfigNode& node, const char* key)
{
    const Qov::ConfigNode* child = node.FindChild(Qov::PooledString(key).Handle());
    if (!child || child->GetKind() != Qov::ConfigValueKind::String)
        return {};
    return child->ToString().Text();
}

} // namespace

bool MapPackFile::Read(const char* text, size_t length, const char* fileName, std::string& error)
{
    *this = MapPackFile{};
    Qov::ConfigParser parser;
    if (parser.LoadFromMemory(text, length, fileName) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
    {
        const char* why = parser.GetErrorText();
        error = why && *why ? why : std::string(fileName) + ": not a readable pack file";
        return false;
    }
    const Qov::ConfigNode* pack = parser.GetRoot()->FindChild(Qov::PooledString("MapPack").Handle());
    if (!pack)
    {
        error = std::string(fileName) + ": no \"MapPack\" node";
        return false;
    }
    description = StringKey(*pack, "Description");
    completion = StringKey(*pack, "Completion");
    // Places are read independently: with "Level0" and "Level2" but no "Level1", titles[1] stays
    // empty and titles[2] is still filled.
    for (int i = 0; i < kMaxLevels; ++i)
    {
        const std::string index = std::to_string(i);
        titles[i] = StringKey(*pack, ("Level" + index).c_str());
        uidTexts[i] = StringKey(*pack, ("UId" + index).c_str());
        // The text is kept even when it does not parse; uids[i] counts only where uidValid[i] is
        // true.
        uidValid[i] = !uidTexts[i].empty() && Qov::Guid::TryParse(uidTexts[i].c_str(), uids[i]);
    }
    return true;
}

bool MapPackFile::Load(const char* path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *this = MapPackFile{};
        error = std::string(path) + ": cannot be opened";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Read(text.data(), text.size(), path, error);
}

// Counts the filled places, which is not a bound for indexing: titles in places 0 and 5 give 2, so
// a walk over the levels must go through all the places and skip empty ones.
int MapPackFile::LevelCount() const
{
    int count = 0;
    for (const std::string& title : titles)
        count += !title.empty();
    return count;
}

} // namespace Trellan
