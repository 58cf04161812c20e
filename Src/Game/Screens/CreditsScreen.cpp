/*
 * Reads the credit lines from a config file and draws them as an endlessly wrapping column inside
 * the credits window. The page makes a new scroll when it is activated and deletes it when it is
 * deactivated, so the elapsed time that drives the motion starts again at zero. Position and clip
 * rows come from the window's place on screen, and are set both on activation and after a layout
 * because either may find the other's half missing.
 */
#include "Game/Screens/CreditsScreen.h"

#include "Game/App/ScreenCache.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cmath>

namespace Trellan {

OSDScroll::OSDScroll(const Qov::PooledString& owner, int32_t order) : OSD(owner, order)
{
    Qov::ConfigParser parser;
    const int result = parser.LoadFromSubst("Data", kFile);
    // A failed load leaves m_lines empty, which DrawScroll takes as nothing to draw.
    if (result != Qov::ConfigParser::kLoaded)
    {
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "The credits \"Data:%s\" %s: no credit lines", kFile,
                        result == Qov::ConfigParser::kSyntaxError ? "do not parse" : "are missing");
        return;
    }
    const Qov::ConfigNode* credits = parser.GetRoot()->FindChild(Qov::PooledString("Credits").Handle());
    if (!credits)
        return;
    int count = 0;
    switch (credits->GetKind())
    {
    case Qov::ConfigValueKind::None: count = 0; break;
    case Qov::ConfigValueKind::IntArray:
    case Qov::ConfigValueKind::FloatArray:
    case Qov::ConfigValueKind::StringArray: count = credits->GetArrayCount(); break;
    // A single value that is not an array counts as one line.
    default: count = 1; break;
    }
    // Only strings are lines: numbers where a line belongs leave it empty.
    Qov::ConfigNode::Handle* strings =
        credits->GetKind() == Qov::ConfigValueKind::StringArray || credits->GetKind() == Qov::ConfigValueKind::String
            ? credits->GetStringData()
            : nullptr;
    m_lines.reserve(size_t(count));
    // Adopt takes over the reference that AddRef adds, so the lines stay valid after the local
    // parser is gone.
    for (int i = 0; i < count; ++i)
        m_lines.push_back(strings && strings[i] ? Qov::PooledString::Adopt(Qov::StringPool::AddRef(strings[i]))
                                                : Qov::PooledString(""));
}

void OSDScroll::DrawLine(const Qov::Vector2& position, const Qov::PooledString& line)
{
    DrawText(position, line.IsNull() ? "" : line.Text(), -1);
}

void OSDScroll::DrawScroll()
{
    const int32_t count = GetLineCount();
    // Also keeps the modulo below from dividing by zero.
    if (count == 0)
        return;
    // nearbyint rounds half to even under the default rounding mode.
    const float step = float(std::nearbyint(GetLineHeight() - 0.5f)) + 2.0f;
    const float scrolled = m_elapsed * kPixelsPerSecond / step;
    const float first = float(std::nearbyint(scrolled - 0.5f));
    Qov::Vector2 position(float(m_x), float(m_y) - step * (scrolled - first));
    for (int i = 0; i < kDrawnLines; ++i)
    {
        // With 20 lines, first 8 and i 15 give 23 % 20 = 3. A list shorter than kDrawnLines
        // therefore repeats within one drawing.
        const int64_t index = (int64_t(first) + i) % count;
        if (position.y >= float(m_clipTop) && position.y + step <= float(m_clipBottom))
            DrawLine(position, m_lines[size_t(index < 0 ? index + count : index)]);
        position.y += step;
    }
}

CreditsScreen::~CreditsScreen() { delete m_scroll; }

bool CreditsScreen::Create()
{
    if (!Screen::Create())
        return false;
    auto* back = new Qov::CallCpp<CreditsScreen>(this, &CreditsScreen::GoBack);
    const char* keys[] = {"KC_Esc"};
    BindClickAndKeys("Back", back, keys, 1);
    // Gives up the reference held since new, so back must not be used after this.
    back->Release();
    if (ScreenApplication* application = GetApplication())
        m_font.Assign(application->GetDatabase(), kFont);
    return true;
}

bool CreditsScreen::Activate()
{
    // Covers an activation that follows another without a Deactivate between them.
    delete m_scroll;
    m_scroll = MakeScroll();
    m_scroll->SetFontResource(m_font);
    PlaceScroll();
    return Screen::Activate();
}

void CreditsScreen::Deactivate(bool hide)
{
    delete m_scroll;
    m_scroll = nullptr;
    Screen::Deactivate(hide);
}

void CreditsScreen::Update(float seconds)
{
    Screen::Update(seconds);
    if (m_scroll)
        m_scroll->AdvanceScroll(seconds);
}

bool CreditsScreen::Layout()
{
    if (!LayoutOverFlyThrough("wCredits"))
        return false;
    if (auto* version = dynamic_cast<Qov::UI::EditBox*>(FindControl("Version")))
        version->SetTextValue(Qov::PooledString(kVersion));
    PlaceScroll();
    return true;
}

void CreditsScreen::PlaceScroll()
{
    // Does nothing until both the scroll and the window exist, so callers need not check.
    Qov::UI::Region* window = FindControl("wCredits");
    if (!m_scroll || !window)
        return;
    const Qov::Point at = window->GetScreenPosition();
    m_scroll->SetOrigin(at.x + kTextLeft, at.y + kTextTop);
    m_scroll->SetClip(at.y, at.y + window->GetHeight());
}

bool CreditsScreen::GoBack()
{
    PlayClickSound();
    ScreenCache* screens = GetApplication() ? GetApplication()->GetScreens() : nullptr;
    // False when there is no application, no screen cache or no page to go back to; the click
    // sounds in each case.
    return screens && screens->Back(kNoScreen);
}

} // namespace Trellan
