/*
 * Lays out the help card, fills in the ending page and gives both pages the same way out.
 * BindPlainBack ties "Back" and Esc to a page's GoBack, which calls PlainBack with its target:
 * kNoScreen for help, kMapPackScreen for the ending. The ending page takes its texts from the
 * application's current pack when it is activated, so that pack has to be set before the page
 * opens.
 */
#include "Game/Screens/PlainScreens.h"

#include "Game/App/ScreenCache.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

namespace Trellan {

namespace {

// Binds "Back" and Esc of a plain page to its handler.
template <class Page>
void BindPlainBack(Page* page, bool (Page::*handler)())
{
    auto* back = new Qov::CallCpp<Page>(page, handler);
    const char* keys[] = {"KC_Esc"};
    page->BindClickAndKeys("Back", back, keys, 1);
    back->Release();
}

bool PlainBack(Screen* page, int32_t target)
{
    page->PlayClickSound();
    ScreenApplication* application = Screen::GetApplication();
    ScreenCache* screens = application ? application->GetScreens() : nullptr;
    return screens && screens->Back(target);
}

// Callers pass the result of FindControl unchecked: for a null region or another type of control
// the cast gives null and nothing is written.
void SetPlainText(Qov::UI::Region* region, const char* text)
{
    if (auto* box = dynamic_cast<Qov::UI::EditBox*>(region))
        box->SetTextValue(Qov::PooledString(text ? text : ""));
}

} // namespace

bool HelpScreen::Create()
{
    if (!Screen::Create())
        return false;
    BindPlainBack(this, &HelpScreen::GoBack);
    return true;
}

bool HelpScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    ScreenApplication* application = GetApplication();
    int32_t w = 0, h = 0;
    if (application)
        application->GetDisplaySize(w, h);
    if (Qov::UI::Region* window = FindControl("wHelp"))
        CentreIn(window, {0, 0, w, h});
    if (Qov::UI::Region* card = FindControl("Help"))
    {
        // The card's own position serves as the margin on all sides: at 20, 10 on a display of 800
        // by 600 it becomes 760 by 580. The position stays, so a repeated Layout gives the same
        // result.
        const Qov::Point at = card->GetPosition();
        PlaceRegion(card, {at.x, at.y, w - 2 * at.x, h - 2 * at.y});
    }
    // Keys stop at the help page: the editor below must not see them.
    m_dialog->SetFlag(Qov::UI::RegionFlag::kInput, true);
    if (Qov::UI::Desktop* desktop = application ? application->GetDesktop() : nullptr)
        desktop->SetKeyFocus(m_dialog);
    return true;
}

bool HelpScreen::GoBack() { return PlainBack(this, kNoScreen); }

bool EndingScreen::Create()
{
    if (!Screen::Create())
        return false;
    BindPlainBack(this, &EndingScreen::GoBack);
    return true;
}

bool EndingScreen::Activate()
{
    if (!Screen::Activate())
        return false;
    ScreenApplication* application = GetApplication();
    SetPlainText(FindControl("PackName"), application ? application->GetCurrentPack() : "");
    const Qov::ConfigNode* pack = application ? application->GetCurrentPackNode() : nullptr;
    const Qov::ConfigNode* completion =
        pack ? pack->FindChild(Qov::PooledString("Completion").Handle()) : nullptr;
    // Without a pack node or a "Completion" entry the text is empty, which clears what an earlier
    // pack left in the box.
    const Qov::PooledString text = completion ? completion->ToString() : Qov::PooledString("");
    SetPlainText(FindControl("Desc"), text.IsNull() ? "" : text.Text());
    return true;
}

bool EndingScreen::Layout()
{
    return LayoutOverFlyThrough("wEnding");
}

bool EndingScreen::GoBack() { return PlainBack(this, kMapPackScreen); }

} // namespace Trellan
