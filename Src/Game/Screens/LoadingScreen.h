#pragma once
// The page shown while a level is read and built: the percentage and a bar. It also performs the game's two ways
// of loading a level, by name and from a configuration tree already read; the load runs inside the caller and the
// page is drawn only through SetProgress.
#include "Game/Screens/Screen.h"

#include <string>

namespace Qov {
class ConfigNode;
}

namespace Trellan {

class LoadingScreen : public Screen {
public:
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Loading"); }
    int32_t GetScreenId() const override { return 12; }
    void Activated(int32_t previousId) override;
    bool Layout() override;

    // Shows base + range x percent / 100 and draws one frame.
    void SetProgress(int percent);
    // False when the level did not load: the page that started the load is current again, with no level.
    bool LoadLevel(const char* name, int32_t target, bool keepHistory, Qov::CallBackBase* callback);
    // The level of the current pack shown behind the menus, which the player did not open: a saved design of it
    // that does not load is left as it is (the log says why) and the level shows without it. The design's
    // recovery waits for the player to open the level.
    bool LoadBackground(const char* name, int32_t target);
    bool LoadFromTree(const Qov::ConfigNode& tree, const char* name, const char* path, int32_t target,
                      bool keepHistory, Qov::CallBackBase* callback);
    // A design the player saved (a file of the current profile's folder) that did not load: a file read whole
    // that holds no level, or whose level does not build, goes aside as "<file>.damaged" and the level of its
    // name opens without it, as a new one; a message page says what happened and why. Nothing is moved when the
    // file could not be read now (its permissions, a read error), when its level does not build but the level
    // does not open without it either, when the fault lies in another file the level reads (its grass), which the
    // message names, nor when the file cannot be moved aside: the level then stays closed, so that no save
    // replaces the file. True when the level opened.
    bool OpenWithoutDesign(const char* designPath, const char* name, int32_t target, bool keepHistory,
                           Qov::CallBackBase* callback);
    // The path of the design the current profile keeps for the level of the current pack, or "" when it has none.
    static std::string SavedDesignPath(ScreenApplication& application, const char* name);
    // Whether the path lies in the current profile's folder: a file the player saved, not one of the game's.
    static bool IsSavedDesign(ScreenApplication& application, const char* path);

    void SetRange(uint32_t base, uint32_t range)
    {
        m_base = base;
        m_range = range;
    }
    uint32_t GetBase() const { return m_base; }
    uint32_t GetRange() const { return m_range; }
    // Whether the level-object prototypes were built by a load of this run.
    static bool ArePrototypesPreloaded() { return s_preloaded; }
    static void SetPrototypesPreloaded(bool preloaded) { s_preloaded = preloaded; }

private:
    bool Begin();
    // A new level, the one shown before dropped, loaded from the profile's design or the level's own file.
    Level* LoadNamed(const char* name, bool& loaded);
    bool Recover(Level* failed, const char* designPath, const char* name, int32_t target, bool keepHistory,
                 Qov::CallBackBase* callback);
    bool Finish(Level* level, bool loaded, const char* name, int32_t target, bool keepHistory,
                Qov::CallBackBase* callback);

    uint32_t m_base = 0, m_range = 100;
    static bool s_preloaded;
};

} // namespace Trellan
