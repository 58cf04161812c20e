#pragma once
// The page shown while a level is read and built: the percentage and a bar. It also performs the game's two ways
// of loading a level, by name and from a configuration tree already read; the load runs inside the caller and the
// page is drawn only through SetProgress.
#include "Game/Screens/Screen.h"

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
    bool LoadFromTree(const Qov::ConfigNode& tree, const char* name, const char* path, int32_t target,
                      bool keepHistory, Qov::CallBackBase* callback);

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
    bool Finish(Level* level, bool loaded, const char* name, int32_t target, bool keepHistory,
                Qov::CallBackBase* callback);

    uint32_t m_base = 0, m_range = 100;
    static bool s_preloaded;
};

} // namespace Trellan
