#pragma once
// The game's file browser. In load mode it lists the current profile's saved bridges ("Bridges:") or the
// shipped levels ("Levels:") pack by pack, shows the chosen file's description and opens it in the editor
// through the loading page; in save mode, opened from the editor, it writes the current level under a typed
// name into the chosen pack's folder of the profile. The folder list is the list of packs, not the folders
// on disk; the last chosen pack is chosen again on the next opening.
#include "Game/Screens/ListEntries.h"
#include "Game/Screens/Screen.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <string>
#include <vector>

namespace Qov::UI {
class Scroller;
}

namespace Trellan {

class FilesScreen : public Screen, public FilesScreenSetup {
public:
    static constexpr const char* kBridges = "Bridges:";
    static constexpr const char* kLevels = "Levels:";

    bool Create() override;
    void Destroy() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Files"); }
    int32_t GetScreenId() const override { return 7; }
    bool Layout() override;
    void Activated(int32_t previousId) override;
    void LeaveHook() override { LeaveFiles(); }

    // Bit 0 of the mode: save mode.
    bool Setup(const char* kind, uint32_t mode) override;

    bool FolderSelected();
    bool FileSelected();
    bool LoadOrSave();
    bool SaveAs();
    bool CancelFiles();
    // A double click on a file: chosen, then loaded (or saved over).
    bool OpenFile();

    // A name from a file name: its last two extensions removed ("Easy.pack.txt" and "My.bridge.level" give
    // "Easy" and "My").
    static std::string EntryName(const char* fileName);
    // The names of the files (not folders) the pattern finds, in name order.
    static std::vector<std::string> FindFiles(const char* pattern);

    // The page's own control of that name, never a list entry named like it.
    Qov::UI::Region* GetControl(const char* name) const { return m_controls.Get(name); }
    bool IsLoadMode() const { return m_loadMode; }
    const Qov::PooledString& GetSelectedFolder() const { return m_folder; }
    const Qov::PooledString& GetRememberedFolder() const { return m_rememberedFolder; }
    const Qov::PooledString& GetSelectedFile() const { return m_file; }
    const Qov::PooledString& GetKind() const { return m_kind; }
    // The tree and path of the last file read for its description; empty when that read failed.
    const Qov::ConfigNode& GetFileDescription() const { return m_description; }
    const Qov::PooledString& GetFilePath() const { return m_filePath; }

private:
    void FillFolderList();
    void FillFileList();
    void ShowLevelDescription();
    bool LeaveFiles();
    Qov::UI::Scroller* List(const char* name) const;
    bool IsBridges() const;

    PageControls m_controls;
    ListEntryTemplate m_entries;
    Qov::PooledString m_folder{""};
    Qov::PooledString m_rememberedFolder{""};
    Qov::PooledString m_file{""};
    Qov::PooledString m_kind{""};
    bool m_loadMode = true;
    Qov::ConfigNode m_description;
    Qov::PooledString m_filePath{""};
};

} // namespace Trellan
