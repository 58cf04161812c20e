// A player's profile file, read as the game's start reads it, then (when it holds a progress block of full
// length) read again with the block's checksum made to match, so that the deciphering runs on every input that
// gets that far. Whatever the input, the progress keeps its marker; a refused block leaves the progress as it was;
// an accepted one is written and read back unchanged.
#include "FuzzInput.h"

#include "Game/App/Profile.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"

#include <string>

using namespace Trellan;

namespace
{
    constexpr const char* kProfile = "Fuzz Player";

    std::string Text(const Qov::PooledString& s) { return s.IsNull() ? std::string() : std::string(s.Text()); }

    void CheckRead(const Qov::ConfigNode& root)
    {
        ProfileSettings settings;
        std::string problem;
        if (!ReadProfileTree(root, kProfile, settings, problem))
        {
            QovFuzz::Check(settings.progress == ProfileProgress(), "a refused block changed the progress");
            QovFuzz::Check(!problem.empty(), "a refused block gives no reason");
            return;
        }
        QovFuzz::Check(settings.progress.codes[0] == ProfileProgress::kMarker, "the progress lost its marker");
        Qov::ConfigParser written(Qov::AllocConfigNode());
        WriteProfileTree(settings, kProfile, *written.GetRoot());
        ProfileSettings again;
        QovFuzz::Check(ReadProfileTree(*written.GetRoot(), kProfile, again, problem), "a written profile does not read");
        QovFuzz::Check(again.progress == settings.progress && again.reflection == settings.reflection &&
                           again.haze == settings.haze && again.grassWind == settings.grassWind &&
                           Text(again.architect) == Text(settings.architect),
                       "a written profile reads back changed");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The file as the game opens it.
    const char* path = QovFuzz::WriteInput(data, size, "profile.cfg");
    ProfileSettings settings;
    std::string problem;
    const ProfileFileRead result = ReadProfileFile(path, kProfile, settings, problem);
    QovFuzz::Check(settings.progress.codes[0] == ProfileProgress::kMarker, "the progress lost its marker");
    QovFuzz::Check((result == ProfileFileRead::kDamaged) == !problem.empty(), "damage and its reason disagree");

    Qov::ConfigParser parser;
    if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "profile.cfg") != Qov::ConfigParser::kLoaded ||
        !parser.GetRoot())
        return 0;
    CheckRead(*parser.GetRoot());
    Qov::ConfigNode* block = parser.GetRoot()->FindChild(Qov::PooledString("Progress").Handle());
    if (!block || block->GetKind() != Qov::ConfigValueKind::IntArray ||
        block->GetArrayCount() < ProfileProgress::kEntries)
        return 0;
    int32_t* stored = block->GetIntData();
    std::uint8_t bytes[ProfileProgress::kCipherBytes];
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        Qov::StoreLE32(bytes + 4 * (i - 1), std::uint32_t(stored[i]));
    stored[0] = int32_t(Qov::ComputeCrc32(bytes, sizeof bytes, 0));
    CheckRead(*parser.GetRoot());
    return 0;
}
