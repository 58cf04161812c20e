#pragma once
// The page that lists the player profiles (the folders under the profiles folder, and "Default" always), makes
// the chosen one current and creates new ones. The list is read again on every activation; the current
// profile is the chosen entry whenever it has a folder or is the default.
#include "Game/Screens/ListEntries.h"
#include "Game/Screens/Screen.h"

#include <string>
#include <vector>

namespace Trellan {

class ProfilesScreen : public Screen {
public:
    bool Create() override;
    void Destroy() override;
    bool Activate() override;
    void Activated(int32_t previousId) override;
    void Update(float seconds) override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Profiles"); }
    int32_t GetScreenId() const override { return 5; }
    bool Layout() override;

    // The page's own control of that name, never a list entry named like it.
    Qov::UI::Region* GetControl(const char* name) const { return m_controls.Get(name); }

    bool ProfileSelected();
    bool CreateProfile();
    bool GoBack();

    // The profile folders in name order, "." and ".." and names outside the profile-name rule left out (the
    // latter with a log line each), "Default" added at the end unless a folder has that name in any case.
    static std::vector<std::string> ListProfiles(const char* database);

private:
    void FillProfileList();
    // The entry of the current profile becomes the chosen one, without the choice being the player's.
    void ChooseCurrentEntry();
    // Makes the profile of that name current; the current one chosen again changes nothing. The settings file
    // names it when the player chose it (not when the list only shows the current profile as chosen).
    void SwitchTo(const char* name);
    // Saves the profile left and goes to the one of that name (a new one when create); when the save failed and
    // levels unlocked would be dropped, asks first (Yes: Enter; No: ShowCurrent).
    void Leave(const std::string& name, bool create);
    // Makes the profile Leave was given current: a new one is written at once, an existing one is read. When its
    // file could not be read and the default profile stays current, the list chooses that and a message says so.
    bool Enter();
    // The list and "Profile" show the current profile as chosen.
    bool ShowCurrent();

    PageControls m_controls;
    ListEntryTemplate m_entries;
    bool m_filling = false;
    // Opened, its name box not yet given the keys.
    bool m_nameBoxWaits = false;
    // The profile Leave goes to, and whether it is made anew.
    std::string m_next;
    bool m_create = false;
};

} // namespace Trellan
