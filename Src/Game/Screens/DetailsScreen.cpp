/*
 * Fills a page of facts about the current level when it is activated and writes the edited
 * architect back when it is left. Create ties the Back button and Esc to one handler,
 * LeaveDetails, so both ways out store the name. The page keeps no state of its own: Activate
 * reads the application's current level into the controls, and LeaveDetails reads the name out of
 * its control again.
 */
#include "Game/Screens/DetailsScreen.h"

#include "Game/App/ScreenCache.h"
#include "Game/Level/Level.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Screens/ListEntries.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"

#include <strings.h>
#include <vector>

namespace Trellan {

namespace {

// Puts the number in place of the first "%d": "stTopScore%d" with 2 gives "stTopScore2". The
// pattern must contain "%d", since replace throws when find returns npos.
std::string NumberedName(const char* pattern, int i)
{
    std::string name = pattern;
    name.replace(name.find("%d"), 2, std::to_string(i));
    return name;
}

} // namespace

std::string DetailsScreen::DisplayFileName(const char* fileName)
{
    std::string name = fileName ? fileName : "";
    // The size is tested first because a shorter name would make the pointer start before the
    // string.
    if (name.size() >= 4 && !strcasecmp(name.c_str() + name.size() - 4, ".txt"))
        name.erase(name.size() - 4);
    // Only the file's own extension: a dot in a folder name is not one.
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\:");
    // "a.b/Foo" has its last dot at 1 and its slash at 3, so it stays whole; "a.b/Foo.level" has
    // its dot at 7 and becomes "a.b/Foo".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.erase(dot);
    return name;
}

bool DetailsScreen::Create()
{
    if (!Screen::Create())
        return false;
    // Both bindings share this call object, so the creating reference is released only after the
    // second one.
    auto* back = new Qov::CallCpp<DetailsScreen>(this, &DetailsScreen::LeaveDetails);
    BindEvent("Back", "OnClick", back);
    BindKey(HotKey("KC_Esc"), back);
    back->Release();
    return true;
}

bool DetailsScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    int32_t w = 0, h = 0;
    ScreenApplication* application = GetApplication();
    if (application)
        application->GetDisplaySize(w, h);
    CentreIn(FindControl("wDetails"), {0, 0, w, h});
    // The page keeps the keys: the editor's below must not see them.
    GetDialog()->SetFlag(Qov::UI::RegionFlag::kInput, true);
    if (Qov::UI::Desktop* desktop = application ? application->GetDesktop() : nullptr)
        desktop->SetKeyFocus(GetDialog());
    return true;
}

bool DetailsScreen::Activate()
{
    if (!Screen::Activate())
        return false;
    ScreenApplication* application = GetApplication();
    Level* level = application ? application->GetCurrentLevel() : nullptr;
    // Without a level the page still opens, with its controls left as they were.
    if (!level)
        return true;
    ShowText(FindControl("Desc"), StringOf(level->Description).c_str());
    ShowText(FindControl("Title"), DisplayFileName(StringOf(level->GetRelativePath()).c_str()).c_str());
    ShowText(FindControl("eArchitect"), StringOf(level->Architect).c_str());
    if (Qov::UI::Region* score = FindControl("stScore"))
    {
        // A score below 1 counts as no score: the text says so and the control is disabled.
        const bool scored = level->Score >= 1;
        ShowText(score, scored ? std::to_string(level->Score).c_str() : "Not available");
        score->SetDisabled(!scored);
    }
    // All rows are blanked first, so a level with one record shows no leftovers in rows 2 and 3.
    for (int i = 1; i <= kTopScores; ++i)
        for (const char* pattern : {"stTopScore%d", "stTopFile%d", "stTopName%d"})
            ShowText(FindControl(NumberedName(pattern, i).c_str()), "");
    std::vector<ScoreRecord> best;
    if (ScoreTable* table = application->GetScoreTable())
        table->GetTopScores(level->UId, best, kTopScores);
    for (size_t k = 0; k < best.size() && k < size_t(kTopScores); ++k)
    {
        // Records count from 0, the controls from 1: best[0] goes to "stTopScore1".
        const int i = int(k) + 1;
        const ScoreRecord& record = best[k];
        ShowText(FindControl(NumberedName("stTopScore%d", i).c_str()), std::to_string(record.score).c_str());
        const std::string architect = StringOf(record.architect);
        ShowText(FindControl(NumberedName("stTopName%d", i).c_str()), architect.empty() ? "noname" : architect.c_str());
        ShowText(FindControl(NumberedName("stTopFile%d", i).c_str()), DisplayFileName(StringOf(record.fileName).c_str()).c_str());
    }
    return true;
}

bool DetailsScreen::LeaveDetails()
{
    PlayClickSound();
    ScreenApplication* application = GetApplication();
    Level* level = application ? application->GetCurrentLevel() : nullptr;
    if (level)
    {
        const std::string architect = ControlText(FindControl("eArchitect"));
        // Compared before the assignment below, which overwrites the old name.
        const bool changed = architect != StringOf(level->Architect);
        level->Architect = architect.c_str();
        if (changed)
            application->SetPlayerName(architect.c_str());
    }
    ScreenCache* screens = application ? application->GetScreens() : nullptr;
    return screens && screens->Back(kNoScreen);
}

} // namespace Trellan
