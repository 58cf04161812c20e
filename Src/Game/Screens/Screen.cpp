/*
 * Loads a page's dialog, shows and hides it, places the shared frame around the display and gives
 * pages their lookup, binding and placement helpers. Create loads the dialog hidden and wires the
 * interface sounds; Activate then shows it and calls the virtual Layout, so a page's own placement
 * takes part. Pages share two static pointers, the application and the frame dialog, and either
 * may be null, so the methods test them before use. Until Create has succeeded, FindControl
 * returns null and the binding helpers do nothing.
 */
#include "Game/Screens/Screen.h"

#include "Game/Level/Level.h"

#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <climits>
#include <string>
#include <vector>

namespace Trellan {

using Qov::UI::Region;

ScreenApplication* Screen::s_application = nullptr;
Qov::UI::Dialog* Screen::s_frameDialog = nullptr;

Screen::~Screen() = default;

bool Screen::Create()
{
    if (!s_application)
        return false;
    const std::string name = std::string("Interface/") + GetLayoutName().Text();
    Qov::UI::Desktop* desktop = s_application->GetDesktop();
    m_dialog = desktop ? desktop->LoadDialog(name.c_str(), s_application->GetDatabase()) : nullptr;
    if (!m_dialog)
    {
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "The page description \"%s.dialog\" is missing or broken", name.c_str());
        return false;
    }
    // Stays hidden until Activate, so a page created in advance does not appear over the one in
    // use.
    m_dialog->SetVisible(false);
    // Pre-order over the whole tree. A switch is also a button: it sounds on its change, not on its click.
    const Qov::PooledString onUpdate("OnUpdate"), onClick("OnClick"), onGotFocus("OnGotFocus");
    // One handler object serves the buttons and switches of the whole page. A page that later
    // binds its own handler under the same event replaces the sound, which is why such handlers
    // call PlayClickSound themselves.
    auto* click = new Qov::CallCpp<Screen>(this, &Screen::PlayClickSound);
    auto* focus = new Qov::CallCpp<Screen>(this, &Screen::PlayFocusSound);
    std::vector<Region*> pending;
    // Pushed from last to first, so the first child ends up on top of the stack and is visited
    // first.
    for (Region* c = m_dialog->GetLastChild(); c; c = c->GetPrevious())
        pending.push_back(c);
    while (!pending.empty())
    {
        Region* r = pending.back();
        pending.pop_back();
        if (dynamic_cast<Qov::UI::Switch*>(r))
        {
            r->SetCallback(onUpdate, click);
            r->SetCallback(onGotFocus, focus);
        }
        else if (dynamic_cast<Qov::UI::Button*>(r))
        {
            r->SetCallback(onClick, click);
            r->SetCallback(onGotFocus, focus);
        }
        for (Region* c = r->GetLastChild(); c; c = c->GetPrevious())
            pending.push_back(c);
    }
    // Gives up this method's own hold on the two handlers, which is needed until the walk has
    // handed them to the last control.
    click->Release();
    focus->Release();
    return true;
}

void Screen::Destroy()
{
    // Comes before the dialog pointer is cleared, because hiding the dialog needs it.
    if (m_active)
        Deactivate(true);
    m_dialog = nullptr;
    s_application = nullptr;
}

bool Screen::Activate()
{
    m_active = true;
    if (m_dialog)
    {
        m_dialog->SetVisible(true);
        Layout();
    }
    if (s_application)
        s_application->SetViewVisible(true);
    return true;
}

// With hide false the dialog stays on display although the page is no longer active, so IsActive
// and IsVisible can then differ.
void Screen::Deactivate(bool hide)
{
    m_active = false;
    if (m_dialog && hide)
        m_dialog->SetVisible(false);
}

void Screen::Activated(int32_t)
{
    if (!s_application)
        return;
    s_application->ResetCursor();
    if (Qov::UI::Desktop* desktop = s_application->GetDesktop())
        desktop->RefreshFocus();
}

void Screen::GiveKeyFocus(Qov::UI::Region* region)
{
    Qov::UI::Desktop* desktop = s_application ? s_application->GetDesktop() : nullptr;
    if (desktop && region)
        desktop->SetKeyFocus(region);
}

// The result tells only about the design: a profile that still cannot be written does not turn it
// false.
bool Screen::WriteDesign(Level& level, const char* name, const char* folder)
{
    if (!level.Save(name, folder))
        return false;
    if (s_application)
        s_application->SaveUnsavedProfile();
    return true;
}

bool Screen::IsVisible() const
{
    return m_dialog && (m_dialog->GetFlags() & Qov::UI::RegionFlag::kVisible) != 0;
}

bool Screen::Layout()
{
    if (!s_frameDialog || !s_application)
        return false;
    int32_t w = 0, h = 0;
    s_application->GetDisplaySize(w, h);
    // The frame is 113 high at top and bottom and 92 wide at the sides, which fill the height
    // between: on 1024 by 768, Bottom starts at y 655 and Left is 768 - 226 = 542 high.
    if (Region* top = s_frameDialog->FindDescendant(Qov::PooledString("Top")))
        top->SetSize({w, 113});
    if (Region* bottom = s_frameDialog->FindDescendant(Qov::PooledString("Bottom")))
    {
        bottom->MoveTo({0, h - 113});
        bottom->SetSize({w, 113});
    }
    if (Region* left = s_frameDialog->FindDescendant(Qov::PooledString("Left")))
    {
        left->MoveTo({0, 113});
        left->SetSize({92, h - 226});
    }
    if (Region* right = s_frameDialog->FindDescendant(Qov::PooledString("Right")))
    {
        right->MoveTo({w - 92, 113});
        right->SetSize({92, h - 226});
    }
    if (Region* logo = s_frameDialog->FindDescendant(Qov::PooledString("sLogo")))
        logo->MoveTo({w - 364, 84 - logo->GetHeight() / 2});
    return true;
}

bool Screen::LayoutOverFlyThrough(const char* window)
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    int32_t w = 0, h = 0;
    if (s_application)
    {
        s_application->SetMenuFlyThrough(true);
        s_application->GetDisplaySize(w, h);
    }
    SetFrameVisible(true);
    CentreIn(FindControl(window), {0, 0, w, h});
    return true;
}

Region* Screen::FindControl(const char* name) const
{
    return m_dialog ? m_dialog->FindDescendant(Qov::PooledString(name)) : nullptr;
}

void Screen::BindEvent(const char* control, const char* event, Qov::CallBackBase* callback)
{
    if (Region* r = FindControl(control))
        r->SetCallback(Qov::PooledString(event), callback);
}

void Screen::BindKey(Qov::UI::EventId key, Qov::CallBackBase* callback)
{
    if (m_dialog)
        m_dialog->BindCallback(key, callback);
}

void Screen::BindClickAndKeys(const char* control, Qov::CallBackBase* callback, const char* const* keys, int count)
{
    BindEvent(control, "OnClick", callback);
    for (int i = 0; i < count; ++i)
        if (keys[i])
            BindKey(HotKey(keys[i]), callback);
}

Qov::UI::EventId Screen::HotKey(const char* name)
{
    return Qov::UI::KeySelector(uint8_t(Qov::InputControlNames::Get().FindKey(Qov::PooledString(name))));
}

void Screen::CentreIn(Region* region, const Qov::Rect& rectangle)
{
    if (!region)
        return;
    Qov::Rect area = rectangle;
    // One zero side is enough to drop the whole rectangle, its position included. A parent without
    // an area leaves the region where it was.
    if (area.width == 0 || area.height == 0)
    {
        Region* parent = region->GetParent();
        if (!parent)
            return;
        area = {0, 0, parent->GetWidth(), parent->GetHeight()};
        if (area.width == 0 || area.height == 0)
            return;
    }
    // A region of 300 by 200 in an area of 800 by 600 at the origin goes to (250, 200).
    region->MoveTo({area.x + (area.width - region->GetWidth()) / 2, area.y + (area.height - region->GetHeight()) / 2});
}

void Screen::CentreVertically(Region* region, const Qov::Rect& rectangle)
{
    if (!region)
        return;
    int32_t y = rectangle.y, height = rectangle.height;
    // Only the height decides here; a zero height replaces the given y as well, and x is kept in
    // either case.
    if (height == 0)
    {
        Region* parent = region->GetParent();
        if (!parent || parent->GetHeight() == 0)
            return;
        y = 0;
        height = parent->GetHeight();
    }
    region->MoveTo({region->GetX(), y + (height - region->GetHeight()) / 2});
}

void Screen::PlaceLeftOf(Region* region, Region* neighbour, bool centre)
{
    if (!region || !region->GetParent())
        return;
    const int32_t right = neighbour ? neighbour->GetX() - 4 : region->GetParent()->GetWidth() - 8;
    region->MoveTo({right - region->GetWidth(), region->GetY()});
    if (centre)
        CentreVertically(region, {});
}

void Screen::AlignRowRight(Region* const* regions, int count, Region* neighbour, bool centre)
{
    // The first region must be there, since its parent decides which of the others belong to the
    // row.
    if (!regions || count < 1 || !regions[0])
        return;
    Region* parent = regions[0]->GetParent();
    Region* previous = neighbour;
    for (int i = 0; i < count; ++i)
        if (regions[i] && regions[i]->GetParent() == parent)
        {
            // Each placed region becomes the neighbour of the next. In a parent 800 wide without a
            // neighbour, widths 100 and 60 go to x 692 and then 628.
            PlaceLeftOf(regions[i], previous, centre);
            previous = regions[i];
        }
}

void Screen::CentreRow(Region* const* regions, int count, int32_t centreX, bool centre)
{
    if (!regions || count < 1 || !regions[0])
        return;
    Region* parent = regions[0]->GetParent();
    int64_t total = 0;
    int shared = 0;
    for (int i = 0; i < count; ++i)
        if (regions[i] && regions[i]->GetParent() == parent)
        {
            total += regions[i]->GetWidth();
            ++shared;
        }
    // At least the first region was counted, so the number of gaps is not negative.
    total += 4 * int64_t(shared - 1);
    if (centreX == INT32_MIN)
        centreX = parent ? parent->GetWidth() / 2 : 0;
    // Widths 100 and 50 around 400 make a total of 154, so the row starts at 323 and the second
    // region at 427.
    int64_t x = int64_t(centreX) - total / 2;
    for (int i = 0; i < count; ++i)
        if (regions[i] && regions[i]->GetParent() == parent)
        {
            regions[i]->MoveTo({int32_t(x), regions[i]->GetY()});
            if (centre)
                CentreVertically(regions[i], {});
            x += regions[i]->GetWidth() + 4;
        }
}

void Screen::PlaceRegion(Region* region, const Qov::Rect& rectangle)
{
    if (!region)
        return;
    region->MoveTo({rectangle.x, rectangle.y});
    region->SetSize({rectangle.width, rectangle.height});
}

bool Screen::SetFrameVisible(bool visible)
{
    if (!s_frameDialog)
        return false;
    s_frameDialog->SetVisible(visible);
    return true;
}

void Screen::SetLogoVisible(bool visible)
{
    if (!s_frameDialog)
        return;
    if (Region* logo = s_frameDialog->FindDescendant(Qov::PooledString("sLogo")))
        logo->SetVisible(visible);
}

bool Screen::PlayClickSound()
{
    if (s_application)
        s_application->PlayInterfaceSound("OnClick");
    return true;
}

bool Screen::PlayFocusSound()
{
    if (s_application)
        s_application->PlayInterfaceSound("OnFocus");
    return true;
}

} // namespace Trellan
