// Pack files as the pack and level screens read them: the "MapPack" node's texts, the level titles and their UIds.
// A pack that reads must hold at most eight titles, and every UId it took must be the one its text gives.
#include "FuzzInput.h"

#include "Game/Level/MapPackFile.h"

#include <string>

using namespace Trellan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    MapPackFile pack;
    std::string error;
    if (!pack.Read(reinterpret_cast<const char*>(data), size, "Fuzz.pack.txt", error))
    {
        QovFuzz::Check(!error.empty(), "a pack file that does not read gives no reason");
        return 0;
    }
    QovFuzz::Check(pack.LevelCount() <= MapPackFile::kMaxLevels, "more titles than places");
    for (int i = 0; i < MapPackFile::kMaxLevels; ++i)
    {
        if (!pack.uidValid[i])
            continue;
        char text[Qov::Guid::kTextLength + 1];
        pack.uids[i].FormatTo(text);
        Qov::Guid again;
        QovFuzz::Check(Qov::Guid::TryParse(text, again) && again == pack.uids[i], "a UId does not survive its text");
    }
    return 0;
}
