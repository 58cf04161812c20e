/*
 * Runs a level load from start to finish inside the caller's call. Each public load goes through
 * Begin, which makes this page current, then builds a level and ends in Finish, which either hands
 * the level to the application and switches to the target page or deletes it and goes back. When
 * the file at fault is a design the player saved, Recover decides between them whether the file is
 * moved aside, whether the level opens without it and what the player is told. Finish and Recover
 * take over the level passed to them, so callers must not touch it afterwards.
 */
#include "Game/Screens/LoadingScreen.h"

#include "Game/App/Profile.h"
#include "Game/App/ScreenCache.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Screens/MessageScreen.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>
#include <strings.h>

namespace Trellan {

using Qov::UI::Region;

bool LoadingScreen::s_preloaded = false;

void LoadingScreen::Activated(int32_t previousId)
{
    Screen::Activated(previousId);
    if (ScreenApplication* application = GetApplication())
        application->ShowBusyCursor();
    SetLogoVisible(false);
}

bool LoadingScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    int32_t w = 0, h = 0;
    if (ScreenApplication* application = GetApplication())
        application->GetDisplaySize(w, h);
    // The four border pieces frame the display: 113 high at top and bottom, 92 wide at the sides.
    // At 800 x 600 the sides start at y 113 and are 600 - 226 = 374 high, and the bottom starts at
    // 487.
    PlaceRegion(FindControl("Bkg"), {0, 0, w, h});
    if (Region* top = FindControl("Top"))
        top->SetSize({w, 113});
    PlaceRegion(FindControl("Bottom"), {0, h - 113, w, 113});
    PlaceRegion(FindControl("Left"), {0, 113, 92, h - 226});
    PlaceRegion(FindControl("Right"), {w - 92, 113, 92, h - 226});
    if (Region* help = FindControl("wHelp"))
    {
        CentreIn(help, {0, 0, w, h});
        // Raised last, so that the border and background do not cover the help box.
        if (Qov::UI::Desktop* desktop = GetApplication() ? GetApplication()->GetDesktop() : nullptr)
            desktop->BringToFront(help);
    }
    return true;
}

void LoadingScreen::SetProgress(int percent)
{
    if (!IsCreated())
        return;
    // With base 20 and range 80, 50 percent shows 20 + 80 * 50 / 100 = 60. The text disappears at
    // 100 while the bar still shows full.
    const uint32_t shown = m_base + m_range * uint32_t(percent) / 100u;
    if (auto* text = dynamic_cast<Qov::UI::Value*>(FindControl("LoadingProgress")))
    {
        text->SetVisible(shown < 100);
        char line[48];
        std::snprintf(line, sizeof line, "Loading ... %u%%", shown);
        text->SetTextValue(Qov::PooledString(line));
    }
    if (auto* bar = dynamic_cast<Qov::UI::Value*>(FindControl("LoadingBar")))
    {
        bar->SetVisible(shown <= 100);
        bar->SetInt(int32_t(shown));
    }
    // The load blocks the caller, so the main loop does not run meanwhile. The tasks are updated
    // by hand, the interface and resources before the renderer, so the frame drawn shows the new
    // values.
    if (Qov::Kernel* kernel = Qov::GetKernel())
    {
        kernel->UpdateTask(Qov::PooledString("Interface"), 1.0f);
        kernel->UpdateTask(Qov::PooledString(Qov::ResourceSystem::kTaskName), 1.0f);
        kernel->UpdateTask(Qov::PooledString("QOVRenderKernel"), 0.0f);
    }
}

bool LoadingScreen::Begin()
{
    ScreenApplication* application = GetApplication();
    ScreenCache* screens = application ? application->GetScreens() : nullptr;
    // The switch comes first, since SetProgress does nothing while the page is not created.
    if (!screens || !screens->SwitchScreen(kLoadingScreen, true, true))
        return false;
    // Resets the range a former load may have narrowed, before the first progress is shown.
    SetRange(0, 100);
    SetProgress(0);
    return true;
}

// Ends every load that got past Begin. It owns the level from here on: the application receives it
// on success, and it is deleted on failure, where null is fine too. The callback runs on success
// only, once the target page has been switched to.
bool LoadingScreen::Finish(Level* level, bool loaded, const char* name, int32_t target, bool keepHistory,
                           Qov::CallBackBase* callback)
{
    ScreenApplication* application = GetApplication();
    ScreenCache* screens = application->GetScreens();
    const char* pack = application->GetCurrentPack();
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogDiag);
    Qov::Log::Print(log, loaded ? "Level %s/%s loaded" : "Level %s/%s failed to load", pack ? pack : "",
                    name ? name : "");
    if (!loaded)
    {
        if (level && !level->GetLastError().empty())
        {
            log->SetLevel(Qov::kLogErr);
            // Printed through "%s", because the error text may hold percent signs that must not be
            // read as a format.
            Qov::Log::Print(log, "%s", level->GetLastError().c_str());
        }
        delete level;
        // Returns to the page that was current before Begin switched to this one.
        screens->Back(kNoScreen);
        return false;
    }
    application->SetLevel(level);
    screens->SwitchScreen(target, false, true);
    if (!keepHistory)
        screens->Back(kNoPendingScreen);
    if (callback)
        callback->Invoke();
    return true;
}

// The level is returned even when it did not load, so that the caller can read its error and
// fault; the caller must then pass it on or delete it. It is null only when the application made
// none.
Level* LoadingScreen::LoadNamed(const char* name, bool& loaded)
{
    ScreenApplication* application = GetApplication();
    // Only the first load by name in a run builds the prototypes. The bar then gives them 0 to 20
    // and the level 20 to 100; later loads keep the full range from Begin.
    if (!s_preloaded)
    {
        SetRange(0, 20);
        application->PreloadPrototypes([this](int percent) { SetProgress(percent); });
        s_preloaded = true;
        SetRange(20, 80);
    }
    Level* level = application->NewLevel();
    application->DropLevel();
    loaded = level && level->Load(application->GetCurrentProfile(), application->GetCurrentPack(), name ? name : "");
    return level;
}

bool LoadingScreen::LoadLevel(const char* name, int32_t target, bool keepHistory, Qov::CallBackBase* callback)
{
    if (!Begin())
        return false;
    bool loaded = false;
    Level* level = LoadNamed(name, loaded);
    // The profile's copy is read before the level's own: when there is one, it is what failed.
    const std::string design = loaded ? std::string() : SavedDesignPath(*GetApplication(), name);
    if (!design.empty())
        return Recover(level, design.c_str(), name, target, keepHistory, callback);
    return Finish(level, loaded, name, target, keepHistory, callback);
}

// Ends with the history kept and no callback. A design that fails is never passed to Recover, so
// nothing is moved and no message page appears; only the log tells of it.
bool LoadingScreen::LoadBackground(const char* name, int32_t target)
{
    if (!Begin())
        return false;
    ScreenApplication* application = GetApplication();
    bool loaded = false;
    Level* level = LoadNamed(name, loaded);
    const std::string design = loaded ? std::string() : SavedDesignPath(*application, name);
    if (!design.empty())
    {
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "The saved design \"%s\" does not load behind the menus (%s); it is left as it is, "
                             "and the level shows without it",
                        design.c_str(), level ? level->GetLastError().c_str() : "");
        // The error has been logged by now, so the failed level can go. The second try passes an
        // empty profile, which leaves the player's design out of the load.
        delete level;
        level = application->NewLevel();
        loaded = level && level->Load("", application->GetCurrentPack(), name ? name : "");
    }
    return Finish(level, loaded, name, target, true, nullptr);
}

bool LoadingScreen::LoadFromTree(const Qov::ConfigNode& tree, const char* name, const char* path, int32_t target,
                                 bool keepHistory, Qov::CallBackBase* callback)
{
    if (!Begin())
        return false;
    ScreenApplication* application = GetApplication();
    Level* level = application->NewLevel();
    application->DropLevel();
    const bool loaded =
        level && level->LoadFromTree(application->GetCurrentPack(), name ? name : "", path ? path : "", tree);
    // Only a path inside the profile's folder leads to recovery. A failure of one of the game's
    // own files, or of a tree without a path, ends as a plain failed load.
    if (!loaded && path && IsSavedDesign(*application, path))
        return Recover(level, path, name, target, keepHistory, callback);
    return Finish(level, loaded, name, target, keepHistory, callback);
}

bool LoadingScreen::OpenWithoutDesign(const char* designPath, const char* name, int32_t target, bool keepHistory,
                                      Qov::CallBackBase* callback)
{
    if (!Begin())
        return false;
    // As every load: the level shown before goes, whether this one opens or not.
    GetApplication()->DropLevel();
    // Passing no level makes Recover read the file itself to find out what is wrong with it.
    return Recover(nullptr, designPath, name, target, keepHistory, callback);
}

std::string LoadingScreen::SavedDesignPath(ScreenApplication& application, const char* name)
{
    const char* profile = application.GetCurrentProfile();
    const char* pack = application.GetCurrentPack();
    // These names become parts of a file path, so each is checked first. A null or empty pack is
    // let through, but a missing name or profile means there is no design.
    if (!name || !Level::IsSafeDataName(name) || !profile || !Level::IsSafeDataName(profile) ||
        (pack && *pack && !Level::IsSafeDataName(pack)))
        return {};
    const std::string path = Level::MakeFilePath(application.GetDatabaseName(), profile, pack) + "/" + name + ".level";
    try
    {
        // A result of 0 means the file is there. An exception during the check counts as no
        // design.
        return Qov::File::CheckExists(path.c_str()) == 0 ? path : std::string();
    }
    catch (const Qov::Exception&)
    {
        return {};
    }
}

bool LoadingScreen::IsSavedDesign(ScreenApplication& application, const char* path)
{
    const char* profile = application.GetCurrentProfile();
    if (!path || !profile || !*profile)
        return false;
    // The closing slash is part of the comparison, so the folder of a profile "Ann" does not match
    // files of a profile "Anna". Case is ignored.
    const std::string folder = Level::MakeFilePath(application.GetDatabaseName(), profile, "") + "/";
    return strncasecmp(path, folder.c_str(), folder.size()) == 0;
}

namespace {

// A level's reason without the file it starts with: the message names the bridge already.
std::string ReasonOf(const std::string& why, const std::string& path)
{
    const std::string lead = path + ": ";
    return why.compare(0, lead.size(), lead) == 0 ? why.substr(lead.size()) : why;
}

} // namespace

// Sorts a failed design by its fault. An unreadable file, or a fault in a companion file, leaves
// everything in place and the level closed. A damaged file is moved aside, and so is one that does
// not build if the level builds without it. The level opens only when it loads without the design
// and the file has been moved away. Takes over the failed level; with null it reads the file
// first.
bool LoadingScreen::Recover(Level* failed, const char* designPath, const char* name, int32_t target,
                            bool keepHistory, Qov::CallBackBase* callback)
{
    ScreenApplication* application = GetApplication();
    const std::string path = designPath ? designPath : "";
    // Without a name the file's own is shown: "db:Profiles/Ann/Arch.level" gives "Arch.level". If
    // there is no separator, npos + 1 wraps to 0 and the whole path is used.
    const std::string shown = name && *name ? name : path.substr(path.find_last_of("/:") + 1);
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogErr);
    Level::LoadFault fault = Level::LoadFault::kBuild;
    std::string why;
    if (failed)
    {
        // Fault and error are copied before the level that holds them is deleted.
        fault = failed->GetLoadFault();
        why = failed->GetLastError();
        delete failed;
    }
    else
    {
        // Nothing was read for this load (the browser's read failed): the file is judged by a read now, and
        // opens as saved when it reads and builds.
        Qov::ConfigNode tree;
        bool unreadable = false;
        // The flag separates a file that could not be read just now from one that was read but
        // holds no valid tree; only the second may be moved aside.
        if (!Level::ReadTreeFile(path.c_str(), tree, why, &unreadable))
            fault = unreadable ? Level::LoadFault::kUnreadable : Level::LoadFault::kDamaged;
        else
        {
            Level* level = application->NewLevel();
            if (level && level->LoadFromTree(application->GetCurrentPack(), name ? name : "", path.c_str(), tree))
                return Finish(level, true, name, target, keepHistory, callback);
            fault = level ? level->GetLoadFault() : Level::LoadFault::kBuild;
            why = level ? level->GetLastError() : std::string();
            delete level;
        }
    }
    const bool elsewhere = fault == Level::LoadFault::kCompanion;
    Qov::Log::Print(log, "The saved design \"%s\" does not load: %s%s", path.c_str(), why.c_str(),
                    elsewhere ? "; that file is at fault, not the design, which is left as it is" : "");
    const std::string reason = ReasonOf(why, path);
    // The design stays where it is and so does the picker: no level opens whose save could replace the file.
    auto stayClosed = [&](const std::string& message) {
        Finish(nullptr, false, name, target, keepHistory, nullptr);
        if (ScreenCache* screens = application->GetScreens())
            screens->ShowMessage(message.c_str(), MessageScreen::kOk, nullptr, nullptr, nullptr);
        return false;
    };
    if (fault == Level::LoadFault::kUnreadable)
    {
        // It may be whole: moved aside or saved over, it would be lost to a passing fault.
        Qov::Log::Print(log, "The saved design \"%s\" could not be read; it is left as it is and the level stays "
                             "closed, so that no save replaces it",
                        path.c_str());
        return stayClosed("The saved bridge \"" + shown + "\"\n" + reason + ".\nIt is left as it is; the level stays closed.");
    }
    // A trial load with an empty profile, so without the design. Its result helps to decide who is
    // at fault, and if all goes well this same level is the one that opens.
    Level* level = application->NewLevel();
    const bool fresh = level && level->Load("", application->GetCurrentPack(), name ? name : "");
    if (!fresh && level && !level->GetLastError().empty())
        Qov::Log::Print(log, "Without the design: %s", level->GetLastError().c_str());
    if (elsewhere)
    {
        // The file at fault is another than the design, which is then no reason to move it. When the level opens
        // without it, the file the design alone names is at fault, else one the level reads too.
        delete level;
        // Puts the file and its reason on separate lines: "a.cfg: not found" becomes "a.cfg:" and
        // "not found" below it. A reason without a colon is shown whole.
        const size_t colon = reason.find(": ");
        const std::string named =
            colon == std::string::npos ? reason : reason.substr(0, colon) + ":\n" + reason.substr(colon + 2);
        return stayClosed(fresh ? "The saved bridge \"" + shown + "\" could not be opened:\n" + named +
                                      ".\nIt is left as it is; the level stays closed."
                                : "The level \"" + shown + "\" could not be opened:\n" + named +
                                      ".\nThe saved bridge is left as it is.");
    }
    // A file that reads as a level but does not build is the design's fault only when the level builds without
    // it: else it stays, for what it names may come back.
    const bool damaged = fault == Level::LoadFault::kDamaged;
    const std::string failure = damaged ? "could not be read" : "could not be opened:\n" + reason;
    std::string message;
    std::string aside;
    // Three outcomes: a design that does not build stays when the level fails without it too;
    // otherwise the file is moved aside; or the move fails and the file stays. A damaged file is
    // moved even when the level itself does not load.
    if (!damaged && !fresh)
        message = "The saved bridge \"" + shown + "\" " + failure + ".";
    else if (KeepDamagedFileAside(path.c_str(), aside))
    {
        Qov::Log::Print(log, "The damaged design is kept as \"%s\"", aside.c_str());
        const std::string asideName = aside.substr(aside.find_last_of("/:") + 1);
        message = "The saved bridge \"" + shown + "\" " + failure + ".\nIt is kept as " + asideName +
                  (fresh ? ",\nand the level opens without it." : ".");
    }
    else
    {
        Qov::Log::Print(log, "The damaged design \"%s\" could not be moved aside; the level stays closed, so "
                             "that no save replaces it",
                        path.c_str());
        message = "The saved bridge \"" + shown + "\" " + failure + ",\nnor moved aside; it is left as it is.";
    }
    // Tests the new name and not the branch taken, so KeepDamagedFileAside must leave it empty
    // when it fails. Opening the level with the design still in place would let the next save
    // replace it.
    const bool opened = fresh && !aside.empty();
    if (!opened)
    {
        delete level;
        level = nullptr;
    }
    // Finish takes the level, or null after the deletion above, and the message follows so that it
    // lies over the page Finish made current.
    Finish(level, opened, name, target, keepHistory, opened ? callback : nullptr);
    if (ScreenCache* screens = application->GetScreens())
        screens->ShowMessage(message.c_str(), MessageScreen::kOk, nullptr, nullptr, nullptr);
    return opened;
}

} // namespace Trellan
