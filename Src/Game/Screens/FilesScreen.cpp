#include "Game/Screens/FilesScreen.h"

#include "Game/App/ScreenCache.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Screens/LoadingScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstring>

namespace Trellan {

using Qov::UI::Region;

namespace {

ScreenCache* BrowserScreens()
{
    return Screen::GetApplication() ? Screen::GetApplication()->GetScreens() : nullptr;
}

const char* BrowserDatabase()
{
    return Screen::GetApplication() ? Screen::GetApplication()->GetDatabaseName() : "Data";
}

void AppendPathComponent(std::string& path, const char* component)
{
    if (!component || !*component)
        return;
    if (!path.empty() && path.back() != '/' && path.back() != ':')
        path += '/';
    path += component;
}

} // namespace

std::string FilesScreen::EntryName(const char* fileName)
{
    std::string name = fileName ? fileName : "";
    for (int i = 0; i < 2; ++i)
    {
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    return name;
}

std::vector<std::string> FilesScreen::FindFiles(const char* pattern)
{
    std::vector<std::string> names;
    try
    {
        Qov::File::Find find;
        for (bool more = find.Open(pattern); more; more = find.Next())
        {
            const Qov::FileEntryRecord& entry = find.GetEntry();
            if (!(entry.attributes & Qov::FileEntryRecord::kDirectory))
                names.push_back(entry.name);
        }
    }
    catch (const Qov::Exception&)
    {
        // A folder that cannot be listed lists nothing.
    }
    // The folder's own order is no order at all on Linux: the player sees names as a listing would show them.
    SortNames(names);
    return names;
}

bool FilesScreen::Create()
{
    if (!Screen::Create())
        return false;
    m_controls.Find(GetDialog(), "Files");
    m_entries.Take(m_controls.Get("dDummy"), List("FolderList"));
    auto* cancel = new Qov::CallCpp<FilesScreen>(this, &FilesScreen::CancelFiles);
    BindEvent("Cancel", "OnClick", cancel);
    BindKey(HotKey("KC_Esc"), cancel);
    // The name box has the keys while saving: Esc there leaves the page as it does anywhere else on it.
    BindEvent("FileName", "OnEscape", cancel);
    cancel->Release();
    auto* load = new Qov::CallCpp<FilesScreen>(this, &FilesScreen::LoadOrSave);
    BindEvent("Load", "OnClick", load);
    load->Release();
    auto* folder = new Qov::CallCpp<FilesScreen>(this, &FilesScreen::FolderSelected);
    BindEvent("FolderList", "OnSelect", folder);
    folder->Release();
    auto* file = new Qov::CallCpp<FilesScreen>(this, &FilesScreen::FileSelected);
    BindEvent("FileList", "OnSelect", file);
    file->Release();
    auto* open = new Qov::CallCpp<FilesScreen>(this, &FilesScreen::OpenFile);
    BindEvent("FileList", "OnDoubleClickSelect", open);
    open->Release();
    if (auto* name = dynamic_cast<Qov::UI::EditBox*>(m_controls.Get("FileName")))
    {
        name->SetAllowedChars(kTypedNameCharacters);
        name->SetMaxLength(kTypedNameLength);
    }
    return true;
}

void FilesScreen::Destroy()
{
    m_entries.Drop();
    m_controls.Clear();
    Screen::Destroy();
}

bool FilesScreen::Layout() { return LayoutOverFlyThrough("wFiles"); }

void FilesScreen::Activated(int32_t previousId)
{
    Screen::Activated(previousId);
    // Saving asks for a name first: typing goes into the name box at once, without a click on it, and takes the
    // place of the name the list proposes (the caret keys or a click keep that name to change it).
    if (Region* name = m_controls.Get("FileName"); name && !m_loadMode)
    {
        GiveKeyFocus(name);
        if (auto* box = dynamic_cast<Qov::UI::EditBox*>(name))
            box->SelectAll();
    }
}

Qov::UI::Scroller* FilesScreen::List(const char* name) const
{
    return dynamic_cast<Qov::UI::Scroller*>(m_controls.Get(name));
}

bool FilesScreen::IsBridges() const { return StringOf(m_kind) == kBridges; }

bool FilesScreen::Setup(const char* kind, uint32_t mode)
{
    if (!IsCreated())
        return false;
    m_kind = kind ? kind : "";
    m_loadMode = (mode & 1) == 0;
    ShowText(m_controls.Get("FileTitle"), StringOf(m_kind).c_str());
    Region* button = m_controls.Get("Load");
    ShowText(button, m_loadMode ? "Load" : "Save");
    if (auto* item = dynamic_cast<SpriteUIItem*>(button))
        item->SetSprites(true,
                         !m_loadMode   ? "/Interface/MainMenu_SaveBridge.sprite"
                         : IsBridges() ? "/Interface/MainMenu_LoadBridge.sprite"
                                       : "/Interface/MainMenu_LoadLevel.sprite",
                         "");
    if (auto* name = dynamic_cast<Qov::UI::EditBox*>(m_controls.Get("FileName")))
        name->SetEditFlag(Qov::UI::EditBox::kReadOnly, m_loadMode);
    // Before any choice the pack being played is the one meant: a bridge saved under another pack's folder
    // would look for its scenery there.
    if (m_rememberedFolder.IsEmpty() && GetApplication())
        m_rememberedFolder = GetApplication()->GetCurrentPack();
    FillFolderList();
    return true;
}

void FilesScreen::FillFolderList()
{
    const std::string remembered = StringOf(m_rememberedFolder);
    Qov::UI::Scroller* list = List("FolderList");
    EmptyList(list);
    bool first = true;
    for (const std::string& file : FindFiles((std::string(BrowserDatabase()) + ":Levels/*.pack.txt").c_str()))
    {
        // Only the file's name counts: a pack file that does not parse still names its folder.
        m_entries.Add(GetDialog(), list, EntryName(file.c_str()).c_str(), first);
        first = false;
    }
    if (Qov::UI::Switch* again = FindEntry(list, [&](Qov::UI::Switch* entry) {
            return StringOf(EntryText(entry)) == remembered;
        }))
        ChooseEntry(again);
    // Without packs no folder is chosen: the files lie directly in the profile's folder.
    if (!list || !list->GetCurrentItem())
    {
        m_folder = "";
        FillFileList();
        ShowText(m_controls.Get("Folder"), "");
    }
}

bool FilesScreen::FolderSelected()
{
    Qov::UI::Scroller* list = List("FolderList");
    m_folder = EntryText(list ? list->GetCurrentItem() : nullptr);
    m_rememberedFolder = m_folder;
    FillFileList();
    ShowText(m_controls.Get("Folder"), StringOf(m_folder).c_str());
    return true;
}

void FilesScreen::ShowLevelDescription()
{
    ScreenApplication* application = GetApplication();
    if (Level* level = application ? application->GetCurrentLevel() : nullptr)
        ShowText(m_controls.Get("Desc"), StringOf(level->Description).c_str());
}

void FilesScreen::FillFileList()
{
    Qov::UI::Scroller* list = List("FileList");
    EmptyList(list);
    m_file = "";
    ShowText(m_controls.Get("FileName"), "");
    if (m_loadMode)
        ShowText(m_controls.Get("Desc"), "");
    else
        ShowLevelDescription();
    const std::string folder = StringOf(m_folder);
    if (folder.empty() && m_loadMode && !IsBridges())
        return;
    std::string pattern = std::string(BrowserDatabase()) + ":";
    if (IsBridges() || !m_loadMode)
    {
        pattern += "Profiles";
        AppendPathComponent(pattern, GetApplication() ? GetApplication()->GetCurrentProfile() : "");
    }
    else if (StringOf(m_kind) == kLevels)
        pattern += "Levels";
    AppendPathComponent(pattern, folder.c_str());
    AppendPathComponent(pattern, "*.level");
    bool first = true;
    for (const std::string& file : FindFiles(pattern.c_str()))
    {
        m_entries.Add(GetDialog(), list, EntryName(file.c_str()).c_str(), first);
        first = false;
    }
}

bool FilesScreen::FileSelected()
{
    Qov::UI::Scroller* list = List("FileList");
    m_file = EntryText(list ? list->GetCurrentItem() : nullptr);
    ShowText(m_controls.Get("FileName"), StringOf(m_file).c_str());
    if (!m_loadMode)
    {
        ShowLevelDescription();
        return true;
    }
    ScreenApplication* application = GetApplication();
    const char* profile = IsBridges() && application ? application->GetCurrentProfile() : "";
    std::string why;
    if (!Level::ReadLevelFile(profile, StringOf(m_folder).c_str(), StringOf(m_file).c_str(), m_description, m_filePath,
                              &why, BrowserDatabase()))
    {
        // What was read before belongs to another file: it must not load under this one's name.
        m_description = Qov::ConfigNode();
        m_filePath = "";
        ShowText(m_controls.Get("Desc"), "");
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "The file \"%s\" shows no description: %s", StringOf(m_file).c_str(), why.c_str());
        return true;
    }
    Qov::PooledString description("");
    if (const Qov::ConfigNode* header = FindKey(m_description, "Level"))
        ReadString(*header, "Description", description);
    ShowText(m_controls.Get("Desc"), StringOf(description).c_str());
    return true;
}

bool FilesScreen::LoadOrSave()
{
    PlayClickSound();
    ScreenApplication* application = GetApplication();
    if (!application)
        return false;
    if (m_loadMode)
    {
        if (m_file.IsEmpty())
            return false;
        // Nothing read: a bridge of the player's that is damaged is dealt with as the loader deals with one that
        // does not build; anything else (a file of the game's levels) opens nothing.
        const bool read = !m_filePath.IsEmpty() && m_description.CountAllChildren();
        std::string design;
        if (!read && IsBridges())
        {
            design = Level::MakeFilePath(BrowserDatabase(), application->GetCurrentProfile(),
                                         StringOf(m_folder).c_str()) +
                     "/" + m_file.Text() + ".level";
            if (Qov::File::CheckExists(design.c_str()) != 0)
                design.clear();
        }
        if (!read && design.empty())
            return false;
        application->SetCurrentLevelName(m_file.Text());
        application->SetCurrentPack(StringOf(m_rememberedFolder).c_str());
        ScreenCache* screens = BrowserScreens();
        auto* loading = screens ? dynamic_cast<LoadingScreen*>(screens->GetScreen(kLoadingScreen)) : nullptr;
        if (!loading)
            return false;
        const bool opened =
            read ? loading->LoadFromTree(m_description, m_file.Text(), m_filePath.Text(), kEditorScreen, false, nullptr)
                 : loading->OpenWithoutDesign(design.c_str(), m_file.Text(), kEditorScreen, false, nullptr);
        // A damaged bridge may have gone aside: the list shows what the folder holds now.
        if (!opened)
            FillFileList();
        return opened;
    }
    Region* box = m_controls.Get("FileName");
    const std::string name = ControlText(box);
    if (!box || !application->GetCurrentLevel())
        return false;
    // No name, no file: the browser stays for the player to type one.
    if (name.empty())
        return false;
    std::string path = Level::MakeFilePath(BrowserDatabase(), application->GetCurrentProfile(), StringOf(m_folder).c_str());
    path += "/" + name + ".level";
    if (Qov::File::CheckExists(path.c_str()) != 0)
        return SaveAs();
    ScreenCache* screens = BrowserScreens();
    auto* yes = new Qov::CallCpp<FilesScreen>(this, &FilesScreen::SaveAs);
    const bool shown = screens && screens->ShowMessage("File already exists. Overwrite?",
                                                       MessageScreen::kYes | MessageScreen::kNo |
                                                           MessageScreen::kCentred,
                                                       yes, nullptr, nullptr);
    yes->Release();
    return shown;
}

bool FilesScreen::SaveAs()
{
    ScreenApplication* application = GetApplication();
    Level* level = application ? application->GetCurrentLevel() : nullptr;
    Region* box = m_controls.Get("FileName");
    const std::string name = ControlText(box);
    if (box && level && !name.empty())
    {
        if (WriteDesign(*level, name.c_str(), StringOf(m_folder).c_str()))
            FillFileList();
        else
        {
            Qov::LogSource* log = Qov::Log::GetSource("Trellan");
            log->SetLevel(Qov::kLogErr);
            Qov::Log::Print(log, "The bridge \"%s\" was not saved: %s", name.c_str(), level->GetLastError().c_str());
            // Told as every other failed save is: back in the editor, which still holds the design.
            const bool left = LeaveFiles();
            if (ScreenCache* screens = BrowserScreens())
                screens->ShowMessage("The bridge could not be saved.", MessageScreen::kOk, nullptr, nullptr, nullptr);
            return left;
        }
    }
    return LeaveFiles();
}

bool FilesScreen::OpenFile()
{
    FileSelected();
    return LoadOrSave();
}

bool FilesScreen::CancelFiles()
{
    PlayClickSound();
    return LeaveFiles();
}

bool FilesScreen::LeaveFiles()
{
    ScreenCache* screens = BrowserScreens();
    return screens && screens->Back(m_loadMode ? kMainMenuScreen : kEditorScreen);
}

} // namespace Trellan
