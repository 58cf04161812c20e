#pragma once
// The page on which the player picks a level of the chosen pack: one button per level (locked ones disabled),
// and for the focused level its title, the picture of the player's own bridge and the player's best score. The
// chosen level loads behind the loading page and opens the editor. Del offers to delete the designs saved in
// the default profile. While it is current, the message page places its box under the level's title.
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/Screen.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <string>

namespace Trellan {

class LevelScreen : public Screen, public MessageScreenHost {
public:
    static constexpr int kLevels = 8;
    static constexpr int32_t kButtonX = 10;
    static constexpr int32_t kButtonStep = 40;
    static constexpr int32_t kColumnTop = 80;

    bool Create() override;
    bool Activate() override;
    void Deactivate(bool hide) override;
    void Activated(int32_t previousId) override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Level"); }
    int32_t GetScreenId() const override { return 2; }
    bool Layout() override;

    Qov::Point PlaceMessage(const Qov::Size& size) override;

    bool ShowLevel(int index);
    bool ChooseLevel(int index);
    // The reset question; Yes deletes the default profile's saved designs.
    bool AskReset();
    bool Reset();

    // Null when the pack has no level in that place.
    const Qov::PooledString& GetTitle(int index) const { return m_titles[index]; }
    // Without pixels when the level has no preview.
    const Qov::PixelBuffer& GetPreview(int index) const { return m_previews[index]; }
    const Qov::Guid& GetUId(int index) const { return m_uids[index]; }
    // "<database>:Profiles/<profile>/<pack>/Preview<n>.tga" of level n (from 1).
    static std::string PreviewPath(const char* database, const char* profile, const char* pack, int level);

private:
    bool GoBack();
    void LoadPreviews();

    Qov::PooledString m_titles[kLevels];
    Qov::PixelBuffer m_previews[kLevels];
    Qov::Guid m_uids[kLevels];
};

} // namespace Trellan
