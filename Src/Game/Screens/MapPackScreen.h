#pragma once
// The page on which the player chooses one of the five map packs. Focusing a pack's button shows the pack's
// description and preview; choosing it hands the pack's name and description to the application and opens the
// level picker. The pack files are read again on every activation, so edited packs show without a restart.
#include "Game/Screens/Screen.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <string>

namespace Trellan {

class MapPackScreen : public Screen {
public:
    static constexpr int kPacks = 5;
    struct PackEntry {
        const char* button;
        const char* key;
        const char* name;
        int preview; // the number in "/Interface/Pack<k>Preview"
    };
    static const PackEntry kPackTable[kPacks];

    bool Create() override;
    bool Activate() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("MapPack"); }
    int32_t GetScreenId() const override { return 1; }
    bool Layout() override;

    // "Data:Levels/<name>.pack.txt" for the application's database.
    static std::string PackFilePath(const char* database, const char* pack);
    // "/Interface/Pack<k>Preview": the border graphics the preview shows for the pack of that index.
    static std::string PreviewName(int pack);

    bool ShowPack(int pack);
    bool ChoosePack(int pack);
    const Qov::ConfigNode& GetPackNode(int pack) const { return m_packs[pack]; }

private:
    bool GoBack();
    // Reads one pack file into its node; a file that does not load leaves the node as it was.
    void ReadPack(int pack);

    Qov::ConfigNode m_packs[kPacks];
};

} // namespace Trellan
