#include "Game/Screens/ProfilesScreen.h"

#include "Game/App/Profile.h"
#include "Game/App/ScreenCache.h"
#include "Game/Screens/MessageScreen.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace Trellan {

namespace {

std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::vector<std::string> ProfilesScreen::ListProfiles(const char* database)
{
    std::vector<std::string> names;
    try
    {
        Qov::File::Find find;
        for (bool more = find.Open((std::string(database ? database : "Data") + ":Profiles/*").c_str()); more;
             more = find.Next())
        {
            const Qov::FileEntryRecord& entry = find.GetEntry();
            const std::string name = entry.name;
            if (!(entry.attributes & Qov::FileEntryRecord::kDirectory) || name == "." || name == "..")
                continue;
            // Choosing such a folder would make "Default" current under another entry's name.
            if (!IsValidProfileName(name.c_str()))
            {
                Qov::LogSource* log = Qov::Log::GetSource("Trellan");
                log->SetLevel(Qov::kLogDiag);
                Qov::Log::Print(log, "The folder \"%s\" of the profiles is not a profile name and is not listed",
                                name.c_str());
                continue;
            }
            names.push_back(name);
        }
    }
    catch (const Qov::Exception&)
    {
        // No profiles folder yet: only the default profile.
    }
    SortNames(names);
    const bool hasDefault = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return !strcasecmp(name.c_str(), kDefaultProfile);
    });
    if (!hasDefault)
        names.push_back(kDefaultProfile);
    return names;
}

bool ProfilesScreen::Create()
{
    if (!Screen::Create())
        return false;
    m_controls.Find(GetDialog(), "Profiles");
    m_entries.Take(m_controls.Get("dDummy"), dynamic_cast<Qov::UI::Scroller*>(m_controls.Get("profileList")));
    auto* back = new Qov::CallCpp<ProfilesScreen>(this, &ProfilesScreen::GoBack);
    BindEvent("Back", "OnClick", back);
    BindKey(HotKey("KC_Esc"), back);
    // The name box has the keys: Esc there leaves the page as it does anywhere else on it.
    BindEvent("ProfileName", "OnEscape", back);
    back->Release();
    auto* create = new Qov::CallCpp<ProfilesScreen>(this, &ProfilesScreen::CreateProfile);
    BindEvent("Create", "OnClick", create);
    BindEvent("ProfileName", "OnUpdate", create);
    create->Release();
    auto* selected = new Qov::CallCpp<ProfilesScreen>(this, &ProfilesScreen::ProfileSelected);
    BindEvent("profileList", "OnSelect", selected);
    selected->Release();
    if (auto* name = dynamic_cast<Qov::UI::EditBox*>(m_controls.Get("ProfileName")))
    {
        name->SetAllowedChars(kTypedNameCharacters);
        name->SetMaxLength(kTypedNameLength);
    }
    return true;
}

void ProfilesScreen::Destroy()
{
    m_entries.Drop();
    m_controls.Clear();
    Screen::Destroy();
}

bool ProfilesScreen::Activate()
{
    const bool activated = Screen::Activate();
    if (activated)
        FillProfileList();
    return activated;
}

void ProfilesScreen::Activated(int32_t previousId)
{
    Screen::Activated(previousId);
    m_nameBoxWaits = true;
}

void ProfilesScreen::Update(float /*seconds*/)
{
    // The one thing to type here is a new profile's name. The box takes the keys from the page's first frame on:
    // the character of the key that opened the page ("p" on the main menu) comes with that key, before it.
    if (m_nameBoxWaits)
        GiveKeyFocus(m_controls.Get("ProfileName"));
    m_nameBoxWaits = false;
}

bool ProfilesScreen::Layout() { return LayoutOverFlyThrough("wProfile"); }

void ProfilesScreen::FillProfileList()
{
    ScreenApplication* application = GetApplication();
    auto* list = dynamic_cast<Qov::UI::Scroller*>(m_controls.Get("profileList"));
    EmptyList(list);
    for (const std::string& name : ListProfiles(application ? application->GetDatabaseName() : "Data"))
        m_entries.Add(GetDialog(), list, name.c_str(), false);
    ChooseCurrentEntry();
}

void ProfilesScreen::ChooseCurrentEntry()
{
    ScreenApplication* application = GetApplication();
    auto* list = dynamic_cast<Qov::UI::Scroller*>(m_controls.Get("profileList"));
    const std::string current = LowerCase(application ? application->GetCurrentProfile() : "");
    m_filling = true;
    ChooseEntry(FindEntry(list, [&](Qov::UI::Switch* entry) {
        const Qov::PooledString text = EntryText(entry);
        return !text.IsNull() && LowerCase(text.Text()) == current;
    }));
    m_filling = false;
}

bool ProfilesScreen::ProfileSelected()
{
    auto* list = dynamic_cast<Qov::UI::Scroller*>(m_controls.Get("profileList"));
    const Qov::PooledString name = EntryText(list ? list->GetCurrentItem() : nullptr);
    ScreenApplication* application = GetApplication();
    if (name.IsNull() || name.IsEmpty() || !application)
        return false;
    SwitchTo(name.Text());
    ShowText(m_controls.Get("Profile"), application->GetCurrentProfile());
    return true;
}

void ProfilesScreen::SwitchTo(const char* name)
{
    ScreenApplication* application = GetApplication();
    // The current profile chosen again (as the list shows it whenever the page opens) is kept as it is: reading
    // its file anew would drop what this run holds and its file could not take yet.
    if (strcasecmp(application->GetCurrentProfile(), name) == 0)
    {
        if (!m_filling)
            application->SaveChosenProfile();
        return;
    }
    Leave(name, false);
}

void ProfilesScreen::Leave(const std::string& name, bool create)
{
    ScreenApplication* application = GetApplication();
    m_next = name;
    m_create = create;
    // The profile left is saved first; levels it unlocked that its file still lacks would be gone with the switch,
    // so the player decides.
    application->SaveSettings();
    const std::string unsaved = application->GetUnsavedProgress();
    ScreenCache* screens = application->GetScreens();
    if (unsaved.empty() || !screens)
    {
        Enter();
        return;
    }
    auto* enter = new Qov::CallCpp<ProfilesScreen>(this, &ProfilesScreen::Enter);
    auto* stay = new Qov::CallCpp<ProfilesScreen>(this, &ProfilesScreen::ShowCurrent);
    const std::string question = std::string("The progress of ") + application->GetCurrentProfile() +
                                 " could not be saved:\n" + unsaved + " unlocked.\nSwitch to " + name +
                                 " and drop it?";
    if (!screens->ShowMessage(question.c_str(), MessageScreen::kYes | MessageScreen::kNo | MessageScreen::kCentred,
                              enter, stay, nullptr))
        ShowCurrent();
    enter->Release();
    stay->Release();
}

bool ProfilesScreen::Enter()
{
    ScreenApplication* application = GetApplication();
    const std::string name = m_next;
    if (m_create)
    {
        application->SetProfileName(name.c_str());
        application->SetPlayerName(name.c_str());
        application->ResetProgress();
        application->SaveSettings();
        application->SaveChosenProfile();
        FillProfileList();
        ShowCurrent();
        return true;
    }
    application->SetProfileName(name.c_str());
    application->LoadSettings(false);
    application->SaveChosenProfile();
    ShowCurrent();
    // A profile whose file could not be read leaves the default one current: the list shows which, and the
    // player learns why the choice did not hold.
    if (strcasecmp(application->GetCurrentProfile(), name.c_str()) != 0)
        if (ScreenCache* screens = application->GetScreens())
            screens->ShowMessage("This profile could not be read; Default is played.", MessageScreen::kOk, nullptr,
                                 nullptr, nullptr);
    return true;
}

bool ProfilesScreen::ShowCurrent()
{
    // An entry clicked turns itself on before it asks for the switch.
    auto* list = dynamic_cast<Qov::UI::Scroller*>(m_controls.Get("profileList"));
    if (auto* chosen = dynamic_cast<Qov::UI::Switch*>(list ? list->GetCurrentItem() : nullptr))
        chosen->SetOn(false);
    ChooseCurrentEntry();
    if (ScreenApplication* application = GetApplication())
        ShowText(m_controls.Get("Profile"), application->GetCurrentProfile());
    return true;
}

bool ProfilesScreen::CreateProfile()
{
    PlayClickSound();
    ScreenApplication* application = GetApplication();
    // A name of blanks only is none.
    const std::string name = TrimProfileName(ControlText(m_controls.Get("ProfileName")));
    if (!name.empty() && application)
    {
        // The name of a profile there is already (in any case) chooses that profile, with all it holds.
        const std::string lower = LowerCase(name);
        const std::vector<std::string> existing = ListProfiles(application->GetDatabaseName());
        const bool exists = std::any_of(existing.begin(), existing.end(),
                                        [&](const std::string& profile) { return LowerCase(profile) == lower; });
        if (exists)
            SwitchTo(name.c_str());
        else
            Leave(name, true);
    }
    FillProfileList();
    return true;
}

bool ProfilesScreen::GoBack()
{
    PlayClickSound();
    ScreenCache* screens = GetApplication() ? GetApplication()->GetScreens() : nullptr;
    return screens && screens->Back(kNoScreen);
}

} // namespace Trellan
