#pragma once
// The game's sprite controls: buttons, radio buttons, switches and pictures whose looks are sprites in one
// overlay above the dialogs' canvases, not canvas drawings. Each carries a SpriteUIItem that places up to four
// sprites (normal and active, foreground and background) over the control and fades them with the pointer, the
// press and the opening of its dialog. DialogEx, the game's dialog class, tells its items when it shows or hides.
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov {
class ConfigNode;
class Display;
class ResourceDatabase;
class SpriteInstance;
class SpriteManager;
}

namespace Trellan {

class DialogEx;

class SpriteUIItem {
public:
    enum Slot { kForeground = 0, kForegroundActive = 1, kBackground = 2, kBackgroundActive = 3, kSlots = 4 };

    SpriteUIItem() = default;
    SpriteUIItem(const SpriteUIItem&) = delete;
    SpriteUIItem& operator=(const SpriteUIItem&) = delete;
    // Leaves the overlay, the system's list and its dialog's list, whatever state the item is in.
    virtual ~SpriteUIItem();

    // The per-frame step: the start delay, the fade, then the sprites follow the control.
    virtual void Update(float seconds);

    // Builds the four sprites from the four names; sprites made earlier leave the overlay and go first.
    void CreateSprites(Qov::UI::Region* control);
    // Replaces the foreground pair (or the background pair) at run time; an empty active name is the name.
    // The stored names stay.
    void SetSprites(bool foreground, const char* name, const char* activeName);
    void SetDialogShown(bool shown);
    void SetShown(bool shown);
    void SaveToItem(Qov::ConfigNode& item) const;
    void LoadFromItem(const Qov::ConfigNode& item);

    // Sprites in the overlay, the item in the system's list.
    bool IsRunning() const;
    // A switch that is on, or a plain button held down.
    bool IsActive() const;

    Qov::SpriteInstance* GetSprite(int slot) const { return m_sprites[slot]; }
    Qov::UI::Region* GetControl() const { return m_control; }
    float GetFade() const { return m_fade; }
    float GetDelay() const { return m_delay; }
    bool IsDialogShown() const { return m_dialogShown != 0; }
    bool IsControlShown() const { return m_controlShown != 0; }
    const Qov::PooledString& GetSpriteName(int slot) const { return m_names[slot]; }
    void SetSpriteName(int slot, const Qov::PooledString& name) { m_names[slot] = name; }

    float FadeFactor = 0.5f;
    float FadeSpeed = 1.0f;
    float InitialDelay = 0.0f;
    // How bright a disabled control's foreground stays (1 keeps its colours).
    float DisabledShade = 0.2f;
    bool ForegroundControlSize = false;
    bool BackgroundControlSize = false;

    // ---- kept by the dialog whose list holds the item
    DialogEx* GetDialog() const { return m_dialog; }
    void SetDialog(DialogEx* dialog) { m_dialog = dialog; }

protected:
    // A control's BindParts: joins the list of its top-level DialogEx.
    void JoinDialog(Qov::UI::Region* control);

private:
    Qov::SpriteInstance* LoadSprite(const Qov::PooledString& name, bool controlSize);
    void Place(Qov::SpriteInstance* sprite, bool controlSize);
    void Restart(float fade);
    // The normal pair at the fade, the active pair hidden.
    void ShowFade(float fade);
    void DestroySprites();

    Qov::SpriteInstance* m_sprites[kSlots] = {};
    Qov::UI::Region* m_control = nullptr;
    Qov::UI::Switch* m_switch = nullptr;
    Qov::UI::Button* m_button = nullptr;
    float m_fade = 0.0f;
    float m_delay = 0.0f;
    uint8_t m_dialogShown = 0;
    uint8_t m_controlShown = 1;
    Qov::PooledString m_names[kSlots];
    DialogEx* m_dialog = nullptr;
};

// The overlay every sprite control draws in and the list of running items; one, owned by the application.
class SpriteUISystem {
public:
    static constexpr int32_t kLayerOrder = 1050;
    static constexpr size_t kGrowth = 128;

    SpriteUISystem();
    ~SpriteUISystem();
    SpriteUISystem(const SpriteUISystem&) = delete;
    SpriteUISystem& operator=(const SpriteUISystem&) = delete;

    // The one system, or null before it is made and after its shutdown.
    static SpriteUISystem* Get() { return s_system; }

    void Shutdown();
    void Update(float seconds);
    // Puts the item's sprites in the overlay and the item in the list (once).
    void Activate(SpriteUIItem* item);
    void Deactivate(SpriteUIItem* item);
    void AddSprite(Qov::SpriteInstance* sprite);
    void RemoveSprite(Qov::SpriteInstance* sprite);

    Qov::SpriteManager* GetOverlay() const { return m_overlay; }
    bool IsListed(const SpriteUIItem* item) const;
    uint64_t GetItemCount() const { return m_items.Size(); }
    // The overlay's display (null before the render kernel has one) and its size in pixels.
    Qov::Display* GetDisplay() const;
    void GetDisplaySize(int32_t& width, int32_t& height) const;

private:
    static SpriteUISystem* s_system;
    Qov::SpriteManager* m_overlay = nullptr;
    Qov::SegmentedList<SpriteUIItem*, 13> m_items;
};

// Shows or hides the sprite controls below a region: each by its own Visible bit and the flag.
void ShowSpriteItems(Qov::UI::Region* root, bool show);

// A toolkit control whose looks are the item's sprites: it draws nothing on its canvas. With feedback, the
// pointer entering and leaving an enabled control plays the force-feedback effects 3 and 4.
template <class Base, bool kFeedback>
class SpriteControl : public Base, public SpriteUIItem {
public:
    bool GotFocus(Qov::UI::FocusChain& chain, int position) override;
    bool LostFocus(Qov::UI::FocusChain& chain, int position) override;
    bool BindParts() override;
    void ResolveGraphics() override { CreateSprites(this); }
    void Draw(Qov::UI::RegionCache*, const Qov::Point&, const Qov::Rect&) override {}
    bool SaveToItem(Qov::ConfigNode& item, bool complete) override;
    bool LoadFromItem(const Qov::ConfigNode& item, Qov::UI::RegionList& list) override;
    void SetVisible(bool visible) override;

protected:
    ~SpriteControl() override = default;
};

class ButtonEx : public SpriteControl<Qov::UI::Button, true> {
protected:
    ~ButtonEx() override = default;
};

class RadioEx : public SpriteControl<Qov::UI::Radio, true> {
protected:
    ~RadioEx() override = default;
};

class SwitchEx : public SpriteControl<Qov::UI::Switch, true> {
protected:
    ~SwitchEx() override = default;
};

class StaticEx : public SpriteControl<Qov::UI::Static, false> {
protected:
    ~StaticEx() override = default;
};

// The game's dialog: every request for the standard dialog class makes one. It keeps the sprite items of its
// controls (each once) and shows and hides them with itself.
class DialogEx : public Qov::UI::Dialog {
public:
    void SetVisible(bool visible) override;
    // It stands in for the standard dialog: without a stored class it is "Dialog", so what it writes and dumps
    // reads the same to any program.
    Qov::PooledString GetClassName() override;

    void AddItem(SpriteUIItem* item);
    void RemoveItem(SpriteUIItem* item);
    const Qov::SegmentedList<SpriteUIItem*, 13>& GetItems() const { return m_items; }

protected:
    ~DialogEx() override;

private:
    Qov::SegmentedList<SpriteUIItem*, 13> m_items;
};

} // namespace Trellan
