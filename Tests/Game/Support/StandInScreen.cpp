/*
 * Both ways of creating the page, through the base Screen or without a dialog, end in the one flag
 * that IsCreated reports, and destroying clears it.
 */
#include "Game/Support/StandInScreen.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <string>

namespace Trellan {

bool StandInScreen::Create()
{
    ScreenApplication* application = GetApplication();
    if (!application)
        return false;
    // Only a description that is there is loaded: a test's data folder often has none.
    Qov::ResourceDatabase* database = application->GetDatabase();
    // Without a database the name falls back to "Data", and the path then serves only the log line
    // below.
    const std::string path = std::string(database ? database->GetName().Text() : "Data") + ":Interface/" +
                             m_layout.Text() + ".dialog.txt";
    // Zero from CheckExists counts as found.
    if (database && Qov::File::CheckExists(path.c_str()) == 0)
    {
        m_created = Screen::Create();
        return m_created;
    }
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogDiag);
    Qov::Log::Print(log, "Screen %d stands in without a page (no %s)", m_id, path.c_str());
    m_created = true;
    return true;
}

void StandInScreen::Destroy()
{
    // Also runs after a creation that skipped Screen::Create.
    Screen::Destroy();
    m_created = false;
}

} // namespace Trellan
