/*
 * Keeps sprites placed over toolkit controls in step with those controls, their fades and their
 * dialogs. A control joins its dialog's list when its parts are bound and builds its sprites when
 * its graphics are resolved; showing the dialog or the control then puts the item in the system's
 * list and its sprites in the overlay. From there SpriteUISystem::Update steps each listed item
 * once per call. Items own their sprites, while the overlay, the system and the dialogs hold plain
 * pointers, so anything destroyed must first leave those lists. The code reaches the system
 * through SpriteUISystem::Get and copes with null, so items may outlive it.
 */
#include "Game/Screens/SpriteUI.h"

#include "Game/Screens/Screen.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/SpriteInstance.h"
#include "Qov/RenderSystem/Display.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace Trellan {

using Qov::SpriteInstance;
using Qov::UI::Region;
namespace RegionFlag = Qov::UI::RegionFlag;

namespace {

// Indexed by Slot, so the order must match the enum. The Hover keys fill the active slots, which
// show while a switch is on or a button is pressed, not merely while the pointer is over the
// control.
const char* const kNameKeys[SpriteUIItem::kSlots] = {"Foreground", "ForegroundHover", "Background",
                                                     "BackgroundHover"};

// An empty node counts as missing, so callers keep the value they already have in both cases.
const Qov::ConfigNode* Key(const Qov::ConfigNode& item, const char* key)
{
    const Qov::ConfigNode* node = item.FindChild(Qov::PooledString(key).Handle());
    return node && !node->IsEmpty() ? node : nullptr;
}

// A sprite that does not load is named in the log once per run, not once per control or frame.
void ReportMissingSprite(const Qov::PooledString& name)
{
    static std::set<std::string> reported;
    // insert reports false in second when the name was already in the set, which ends every report
    // after the first.
    if (!reported.insert(name.Text()).second)
        return;
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogWarn);
    Qov::Log::Print(log, "The sprite \"%s\" does not load", name.Text());
}

// Each dialog's sprites sort as one band: the deeper the dialog, the earlier it draws.
float DrawKey(float own, Region* control)
{
    // The top level is tried first; the second cast covers a control that is itself the dialog.
    // With neither, the depth counts as 0. A sprite with its own depth 0.5 in a dialog at depth 3
    // gets 0.5 + 99997 = 99997.5. Bands one apart stay separate only while the sprites' own depths
    // differ by less than 1.
    auto* dialog = dynamic_cast<Qov::UI::Dialog*>(control ? control->GetTopLevel() : nullptr);
    if (!dialog)
        dialog = dynamic_cast<Qov::UI::Dialog*>(control);
    return own + float(100000 - (dialog ? dialog->GetDialogDepth() : 0));
}

bool Visible(Region* control) { return control && control->HasFlag(RegionFlag::kVisible); }

} // namespace

// ---- SpriteUIItem

SpriteUIItem::~SpriteUIItem()
{
    // Deactivate walks the item's sprites, so it must run before DestroySprites deletes them.
    // After the system's shutdown Get returns null and there is no list left to leave.
    if (SpriteUISystem* system = SpriteUISystem::Get())
        system->Deactivate(this);
    if (m_dialog)
        m_dialog->RemoveItem(this);
    DestroySprites();
}

void SpriteUIItem::DestroySprites()
{
    SpriteUISystem* system = SpriteUISystem::Get();
    // The loop variable is a reference, so each slot itself becomes null and a second call finds
    // nothing to delete.
    for (SpriteInstance*& sprite : m_sprites)
    {
        // The overlay holds plain pointers and would keep a dangling one if the sprite were
        // deleted first.
        if (sprite && system)
            system->RemoveSprite(sprite);
        delete sprite;
        sprite = nullptr;
    }
}

// All three must hold: the dialog reported itself shown, the control was not switched off through
// SetShown, and its Visible flag is set. A control that has not resolved its graphics has no
// m_control and cannot run.
bool SpriteUIItem::IsRunning() const { return m_dialogShown && m_controlShown && Visible(m_control); }

bool SpriteUIItem::IsActive() const
{
    // The switch is asked first, so a control that is both a switch and a button answers with its
    // on state and not with the press. A control that is neither is never active.
    if (m_switch)
        return m_switch->IsOn();
    return m_button && m_button->IsPressed();
}

// Sprite positions and sizes are fractions of the display. On a display 800 wide, a control at x
// 100 with width 200 has its centre at 200, so position.x is 0.25; with controlSize the width is
// 200 / 800 = 0.25 as well. Without controlSize the sprite keeps its own pixel size and is centred
// over the control.
void SpriteUIItem::Place(SpriteInstance* sprite, bool controlSize)
{
    int32_t w = 0, h = 0;
    if (SpriteUISystem* system = SpriteUISystem::Get())
        system->GetDisplaySize(w, h);
    // Without a display the size reads 0 by 0; returning here avoids a division by zero and leaves
    // the sprite's old placement.
    if (!sprite || !m_control || w <= 0 || h <= 0)
        return;
    const Qov::Point screen = m_control->GetScreenPosition();
    const int32_t cx = screen.x + m_control->GetWidth() / 2, cy = screen.y + m_control->GetHeight() / 2;
    Qov::SpriteParameters& p = sprite->Parameters();
    p.position.x = float(cx) / float(w);
    p.position.y = float(cy) / float(h);
    int32_t pw = m_control->GetWidth(), ph = m_control->GetHeight();
    if (!controlSize)
        sprite->GetPixelSize(pw, ph);
    p.width = float(pw) / float(w);
    p.height = float(ph) / float(h);
    sprite->SetAnchor(Qov::kSpriteAnchorCentre);
}

// Returns a sprite the caller owns, not yet in the overlay, or null. The sort depth is fixed here
// from the control's dialog and Place does not renew it, so m_control must be set before the call.
SpriteInstance* SpriteUIItem::LoadSprite(const Qov::PooledString& name, bool controlSize)
{
    if (name.IsEmpty())
        return nullptr;
    SpriteUISystem* system = SpriteUISystem::Get();
    Qov::ResourceDatabase* database = m_control ? m_control->GetResourceDatabase() : nullptr;
    auto* sprite = new SpriteInstance();
    if (!system || !database || !sprite->SetSprite(system->GetDisplay(), name.Text(), database))
    {
        delete sprite;
        // Only a failed load is reported. A missing system or database says nothing about the
        // sprite, and reporting it would use up the name's single log entry.
        if (system && database)
            ReportMissingSprite(name);
        return nullptr;
    }
    sprite->SetDepth(DrawKey(sprite->Parameters().position.z, m_control));
    Place(sprite, controlSize);
    return sprite;
}

void SpriteUIItem::CreateSprites(Region* control)
{
    // Graphics resolved again: the old sprites leave the overlay before new ones take their slots.
    DestroySprites();
    // These are set before the loop because LoadSprite takes the database, the sort depth and the
    // placement from m_control.
    m_control = control;
    m_switch = dynamic_cast<Qov::UI::Switch*>(control);
    m_button = dynamic_cast<Qov::UI::Button*>(control);
    for (int slot = 0; slot < kSlots; ++slot)
        m_sprites[slot] = LoadSprite(m_names[slot], slot < kBackground ? ForegroundControlSize : BackgroundControlSize);
    // The current fade is kept, so resolving graphics again in the middle of a fade does not
    // restart it.
    ShowFade(m_fade);
    // An item already running is still in the system's list, but its new sprites are not in the
    // overlay; Activate adds the sprites and does not list the item twice. An item that is not
    // running waits for Restart.
    if (IsRunning())
        if (SpriteUISystem* system = SpriteUISystem::Get())
            system->Activate(this);
}

void SpriteUIItem::SetSprites(bool foreground, const char* name, const char* activeName)
{
    if (!m_control)
        return;
    const bool controlSize = foreground ? ForegroundControlSize : BackgroundControlSize;
    const int normalSlot = foreground ? kForeground : kBackground;
    // Index 0 is the normal sprite and 1 the active one, matching the slot order, so normalSlot +
    // i picks the slot to fill.
    const char* names[2] = {name, activeName && *activeName ? activeName : name};
    SpriteUISystem* system = SpriteUISystem::Get();
    const bool active = IsActive();
    for (int i = 0; i < 2; ++i)
    {
        if (!names[i] || !*names[i])
            continue;
        // The new sprite is loaded before the old one is touched, so a failed load leaves the
        // control looking as it did.
        SpriteInstance* sprite = LoadSprite(Qov::PooledString(names[i]), controlSize);
        if (!sprite)
            continue; // the old sprite stays
        if (i == 0)
        {
            // The new sprite takes over the present fade and visibility, so a swap in mid-fade
            // does not show it at full strength. Only the foreground also scales.
            sprite->Parameters().colour.a = m_fade;
            if (foreground)
                sprite->Parameters().scale = m_fade;
            sprite->SetVisible(!active);
        }
        else
            sprite->SetVisible(active);
        sprite->MarkDirty();
        SpriteInstance*& slot = m_sprites[normalSlot + i];
        if (slot && system)
            system->RemoveSprite(slot);
        delete slot;
        slot = sprite;
        if (IsRunning() && system)
            system->AddSprite(sprite);
    }
}

// Starts the item afresh from the given fade. Opening a dialog passes 0, so its controls fade in;
// showing a single control passes FadeFactor, so it appears at its resting strength at once.
void SpriteUIItem::Restart(float fade)
{
    if (SpriteUISystem* system = SpriteUISystem::Get())
        system->Activate(this);
    m_delay = InitialDelay;
    m_fade = fade;
    ShowFade(fade);
}

void SpriteUIItem::ShowFade(float fade)
{
    if (SpriteInstance* s = m_sprites[kForeground])
    {
        s->Parameters().scale = fade;
        s->Parameters().colour.a = fade;
        s->MarkDirty();
    }
    if (SpriteInstance* s = m_sprites[kBackground])
    {
        s->Parameters().colour.a = fade;
        s->MarkDirty();
    }
    // The active pair starts hidden even for a switch that is on; the first Update past the delay
    // shows it.
    for (int slot : {kForegroundActive, kBackgroundActive})
        if (m_sprites[slot])
            m_sprites[slot]->SetVisible(false);
}

void SpriteUIItem::SetDialogShown(bool shown)
{
    // A repeated call changes nothing, so showing a dialog that is already shown does not restart
    // its fades.
    if (bool(m_dialogShown) == shown)
        return;
    m_dialogShown = shown;
    // The flag is stored before this test because IsRunning reads it. A hidden control in a shown
    // dialog only remembers the state and starts when SetShown brings it back.
    if (IsRunning())
        Restart(0.0f);
    else if (SpriteUISystem* system = SpriteUISystem::Get())
        system->Deactivate(this);
}

void SpriteUIItem::SetShown(bool shown)
{
    if (bool(m_controlShown) == shown)
        return;
    // Remembered apart from the control's Visible flag, so ShowSpriteItems can hide the sprites
    // without changing that flag.
    m_controlShown = shown;
    if (IsRunning())
        Restart(FadeFactor);
    else if (SpriteUISystem* system = SpriteUISystem::Get())
        system->Deactivate(this);
}

void SpriteUIItem::Update(float seconds)
{
    if (!m_control || m_delay > 0.0f)
    {
        // One long frame takes at most half a second off the delay: with 1.2 left, a frame of 3
        // seconds leaves 0.7. The call that uses up the delay still returns, so the fade begins
        // with the next one.
        m_delay -= std::min(seconds, 0.5f);
        return;
    }
    const bool active = IsActive();
    const bool disabled = m_control->HasFlag(RegionFlag::kDisabled);
    if (active)
        m_fade = 1.0f;
    else
    {
        const float f = FadeFactor;
        // FadeSpeed is the number of seconds the fade takes to climb from 0 to FadeFactor, so a
        // larger value is slower. With 0.5 and 1, a frame of 0.1 seconds moves it by 0.05. A
        // FadeSpeed of 0 moves a whole FadeFactor in one frame instead of dividing by zero.
        const float step = FadeSpeed != 0.0f ? f * seconds / FadeSpeed : f;
        if (disabled)
        {
            // A disabled control rises gradually to FadeFactor, but one above it drops there at
            // once through the min.
            if (m_fade < f)
                m_fade += step;
            m_fade = std::min(m_fade, f);
        }
        else if (m_control->HasFlag(RegionFlag::kFocus))
        {
            if (m_fade < 1.0f)
                m_fade += step;
            m_fade = std::min(m_fade, 1.0f);
        }
        else if (m_fade > f)
            m_fade = std::max(m_fade - step, f);
        else if (m_fade < f)
            m_fade = std::min(m_fade + step, f);
    }
    for (int slot = 0; slot < kSlots; ++slot)
        if (m_sprites[slot])
        {
            // Placing again on every step lets the sprites follow a control that moves and a
            // display that changes size.
            Place(m_sprites[slot], slot < kBackground ? ForegroundControlSize : BackgroundControlSize);
            m_sprites[slot]->MarkDirty();
        }
    if (SpriteInstance* s = m_sprites[kForeground])
    {
        Qov::SpriteParameters& p = s->Parameters();
        // Normal and active sprites take turns: exactly one of each pair is set visible, where
        // both are loaded.
        s->SetVisible(!active);
        p.scale = m_fade;
        p.colour.a = m_fade;
        const float shade = disabled ? DisabledShade : 1.0f;
        p.colour.r = p.colour.g = p.colour.b = shade;
    }
    if (SpriteInstance* s = m_sprites[kForegroundActive])
        s->SetVisible(active);
    if (SpriteInstance* s = m_sprites[kBackground])
    {
        s->SetVisible(!active);
        s->Parameters().colour.a = m_fade;
    }
    if (SpriteInstance* s = m_sprites[kBackgroundActive])
        s->SetVisible(active);
}

// Writes the two specific size keys and not "ControlSize", which LoadFromItem also understands.
// All values are written, defaults included.
void SpriteUIItem::SaveToItem(Qov::ConfigNode& item) const
{
    for (int slot = 0; slot < kSlots; ++slot)
        item.AddChild(Qov::PooledString(kNameKeys[slot]).Handle())->SetString(m_names[slot].Handle());
    item.AddChild(Qov::PooledString("FadeFactor").Handle())->SetFloat(FadeFactor);
    item.AddChild(Qov::PooledString("FadeSpeed").Handle())->SetFloat(FadeSpeed);
    item.AddChild(Qov::PooledString("InitialDelay").Handle())->SetFloat(InitialDelay);
    item.AddChild(Qov::PooledString("ControlSizeF").Handle())->SetBool(ForegroundControlSize ? 1 : 0);
    item.AddChild(Qov::PooledString("ControlSizeB").Handle())->SetBool(BackgroundControlSize ? 1 : 0);
}

void SpriteUIItem::LoadFromItem(const Qov::ConfigNode& item)
{
    // A missing key leaves the member as it is, so the defaults in the class hold. Names read here
    // have no effect on the picture until CreateSprites loads them.
    for (int slot = 0; slot < kSlots; ++slot)
        if (const Qov::ConfigNode* node = Key(item, kNameKeys[slot]))
            node->GetString(m_names[slot]);
    if (const Qov::ConfigNode* node = Key(item, "FadeFactor"))
        node->GetFloat(FadeFactor);
    if (const Qov::ConfigNode* node = Key(item, "FadeSpeed"))
        node->GetFloat(FadeSpeed);
    if (const Qov::ConfigNode* node = Key(item, "InitialDelay"))
        node->GetFloat(InitialDelay);
    // "ControlSize" sets both; the specific keys, read after it, have the last word.
    if (const Qov::ConfigNode* node = Key(item, "ControlSize"))
    {
        // For example, ControlSize true with ControlSizeB false gives a foreground of the
        // control's size and a background of its own size.
        bool both = false;
        node->GetBool(both);
        ForegroundControlSize = BackgroundControlSize = both;
    }
    if (const Qov::ConfigNode* node = Key(item, "ControlSizeF"))
        node->GetBool(ForegroundControlSize);
    if (const Qov::ConfigNode* node = Key(item, "ControlSizeB"))
        node->GetBool(BackgroundControlSize);
}

void SpriteUIItem::JoinDialog(Region* control)
{
    // Below any other kind of top-level region the item joins no list, and so hears nothing of its
    // dialog being shown.
    if (auto* dialog = dynamic_cast<DialogEx*>(control ? control->GetTopLevel() : nullptr))
        dialog->AddItem(this);
}

// ---- SpriteUISystem

SpriteUISystem* SpriteUISystem::s_system = nullptr;

SpriteUISystem::SpriteUISystem()
{
    m_overlay = new Qov::SpriteManager(Qov::PooledString("SpriteManager"), kLayerOrder);
    // Reserved up front, and extended by AddSprite in steps of the same size.
    m_overlay->Instances().reserve(kGrowth);
    s_system = this;
}

SpriteUISystem::~SpriteUISystem() { Shutdown(); }

// May be called more than once: the destructor calls it again and then finds no overlay.
void SpriteUISystem::Shutdown()
{
    if (m_overlay)
    {
        // The sprites belong to the items and outlive the overlay here; clearing their manager
        // keeps them from pointing at a deleted one.
        for (SpriteInstance* sprite : m_overlay->Instances())
            sprite->SetManager(nullptr);
        delete m_overlay;
        m_overlay = nullptr;
    }
    if (s_system == this)
        s_system = nullptr;
    m_items.Clear();
}

void SpriteUISystem::Update(float seconds)
{
    // An item's step may not add or remove items; a copy keeps the walk safe if one ever does.
    std::vector<SpriteUIItem*> items;
    for (SpriteUIItem* item : m_items)
        items.push_back(item);
    for (SpriteUIItem* item : items)
        item->Update(seconds);
}

bool SpriteUISystem::IsListed(const SpriteUIItem* item) const
{
    for (const SpriteUIItem* listed : m_items)
        if (listed == item)
            return true;
    return false;
}

// Both halves can be repeated: AddSprite skips a sprite already in the overlay, and IsListed keeps
// the item from being stepped twice in a frame.
void SpriteUISystem::Activate(SpriteUIItem* item)
{
    if (!item)
        return;
    for (int slot = 0; slot < SpriteUIItem::kSlots; ++slot)
        if (SpriteInstance* sprite = item->GetSprite(slot))
            AddSprite(sprite);
    if (!IsListed(item))
        m_items.PushBack(item);
}

void SpriteUISystem::Deactivate(SpriteUIItem* item)
{
    if (!item)
        return;
    for (int slot = 0; slot < SpriteUIItem::kSlots; ++slot)
        if (SpriteInstance* sprite = item->GetSprite(slot))
            RemoveSprite(sprite);
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (*it == item)
        {
            // Erasing invalidates the iterator, so the loop must end here; one erase is enough
            // because Activate lists an item once.
            m_items.Erase(it);
            break;
        }
}

void SpriteUISystem::AddSprite(SpriteInstance* sprite)
{
    // The sprite's manager pointer doubles as the mark of membership. RemoveSprite clears it, so a
    // sprite taken out can be added again.
    if (!m_overlay || !sprite || sprite->GetManager() == m_overlay)
        return;
    std::vector<SpriteInstance*>& instances = m_overlay->Instances();
    if (instances.size() == instances.capacity())
        instances.reserve(instances.size() + kGrowth);
    m_overlay->Add(sprite);
}

void SpriteUISystem::RemoveSprite(SpriteInstance* sprite)
{
    if (!m_overlay || !sprite)
        return;
    std::vector<SpriteInstance*>& instances = m_overlay->Instances();
    auto it = std::find(instances.begin(), instances.end(), sprite);
    // A sprite that is not in this overlay keeps whatever manager it has.
    if (it == instances.end())
        return;
    instances.erase(it);
    sprite->SetManager(nullptr);
    m_overlay->RequestSort();
}

Qov::Display* SpriteUISystem::GetDisplay() const { return m_overlay ? m_overlay->GetDisplay() : nullptr; }

void SpriteUISystem::GetDisplaySize(int32_t& width, int32_t& height) const
{
    Qov::Display* display = GetDisplay();
    // 0 by 0 stands for no display, which Place checks for.
    width = display ? display->GetWidth() : 0;
    height = display ? display->GetHeight() : 0;
}

// ---- ShowSpriteItems

void ShowSpriteItems(Region* root, bool show)
{
    if (!root)
        return;
    // An explicit stack walks the tree depth first. Children are pushed from last to first, so the
    // first is popped first: for A and B, B is pushed, then A, and A with all below it comes
    // before B. The root itself is not shown or hidden.
    std::vector<Region*> pending;
    for (Region* c = root->GetLastChild(); c; c = c->GetPrevious())
        pending.push_back(c);
    while (!pending.empty())
    {
        Region* r = pending.back();
        pending.pop_back();
        if (auto* item = dynamic_cast<SpriteUIItem*>(r))
            item->SetShown(r->HasFlag(RegionFlag::kVisible) && show);
        // Children are visited even when their parent is hidden, because each item is judged by
        // its own flag.
        for (Region* c = r->GetLastChild(); c; c = c->GetPrevious())
            pending.push_back(c);
    }
}

// ---- the controls

namespace {

void Feedback(Region* control, int effect)
{
    if (control->HasFlag(RegionFlag::kDisabled))
        return;
    if (ScreenApplication* application = Screen::GetApplication())
        application->PlayForceFeedback(effect);
}

} // namespace

template <class Base, bool kFeedback>
bool SpriteControl<Base, kFeedback>::GotFocus(Qov::UI::FocusChain& chain, int position)
{
    if (kFeedback)
        Feedback(this, 3);
    return Base::GotFocus(chain, position);
}

template <class Base, bool kFeedback>
bool SpriteControl<Base, kFeedback>::LostFocus(Qov::UI::FocusChain& chain, int position)
{
    if (kFeedback)
        Feedback(this, 4);
    return Base::LostFocus(chain, position);
}

template <class Base, bool kFeedback>
bool SpriteControl<Base, kFeedback>::BindParts()
{
    // Binding again is harmless, since AddItem ignores an item it already lists.
    JoinDialog(this);
    return Base::BindParts();
}

template <class Base, bool kFeedback>
bool SpriteControl<Base, kFeedback>::SaveToItem(Qov::ConfigNode& item, bool complete)
{
    SpriteUIItem::SaveToItem(item);
    return Base::SaveToItem(item, complete);
}

template <class Base, bool kFeedback>
bool SpriteControl<Base, kFeedback>::LoadFromItem(const Qov::ConfigNode& item, Qov::UI::RegionList& list)
{
    SpriteUIItem::LoadFromItem(item);
    return Base::LoadFromItem(item, list);
}

template <class Base, bool kFeedback>
void SpriteControl<Base, kFeedback>::SetVisible(bool visible)
{
    // The base goes first because SetShown decides through IsRunning, which reads the control's
    // Visible flag.
    Base::SetVisible(visible);
    SetShown(visible);
}

// The member templates are defined in this source file, so every combination used elsewhere must
// be instantiated here or it will not link.
template class SpriteControl<Qov::UI::Button, true>;
template class SpriteControl<Qov::UI::Radio, true>;
template class SpriteControl<Qov::UI::Switch, true>;
template class SpriteControl<Qov::UI::Static, false>;

// ---- DialogEx

DialogEx::~DialogEx()
{
    // The items outlive the list when the dialog goes first: they must not reach back into it.
    for (SpriteUIItem* item : m_items)
        item->SetDialog(nullptr);
    m_items.Clear();
}

Qov::PooledString DialogEx::GetClassName()
{
    const Qov::PooledString stored = Dialog::GetClassName();
    // When the dialog reports the same class as a plain Region, it has none of its own stored and
    // answers "Dialog".
    return stored == Region::GetClassName() ? Qov::PooledString("Dialog") : stored;
}

void DialogEx::SetVisible(bool visible)
{
    Dialog::SetVisible(visible);
    std::vector<SpriteUIItem*> items;
    for (SpriteUIItem* item : m_items)
        items.push_back(item);
    // All items learn the new state before any is stepped. The short step that follows places the
    // sprites and sets their visibility at once instead of in the next frame; with a start delay
    // it only takes 0.01 off the delay.
    for (SpriteUIItem* item : items)
        item->SetDialogShown(visible);
    for (SpriteUIItem* item : items)
        item->Update(0.01f);
}

void DialogEx::AddItem(SpriteUIItem* item)
{
    if (!item)
        return;
    for (SpriteUIItem* listed : m_items)
        if (listed == item)
            return;
    // An item belongs to one dialog at most. Leaving the old one first keeps two lists from
    // holding it, since its destructor only takes it out of the dialog it points to.
    if (item->GetDialog() && item->GetDialog() != this)
        item->GetDialog()->RemoveItem(item);
    m_items.PushBack(item);
    item->SetDialog(this);
}

void DialogEx::RemoveItem(SpriteUIItem* item)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (*it == item)
        {
            m_items.Erase(it);
            break;
        }
    // The back pointer is cleared only if it points here, so an item that has moved to another
    // dialog keeps its link.
    if (item && item->GetDialog() == this)
        item->SetDialog(nullptr);
}

} // namespace Trellan

namespace Qov::PluginRegistration {
void RegisterButtonEx(const PluginEntry& entry) { UI::RegisterRegionClass<Trellan::ButtonEx>(entry); }
void RegisterRadioEx(const PluginEntry& entry) { UI::RegisterRegionClass<Trellan::RadioEx>(entry); }
void RegisterSwitchEx(const PluginEntry& entry) { UI::RegisterRegionClass<Trellan::SwitchEx>(entry); }
void RegisterStaticEx(const PluginEntry& entry) { UI::RegisterRegionClass<Trellan::StaticEx>(entry); }
void RegisterDialogEx(const PluginEntry& entry) { UI::RegisterRegionClass<Trellan::DialogEx>(entry); }
} // namespace Qov::PluginRegistration
