#include "Game/App/AboutBox.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Platform/MessageBox.h"

#include <cstdio>
#include <filesystem>

namespace Trellan {

std::string AboutBoxText(const std::string& reason)
{
    if (reason.empty())
        return kAboutText;
    return "The game could not start: " + reason + ".\n\n" + kAboutText;
}

int ShowAboutBox(bool boxAllowed, const std::string& folder, const std::string& reason)
{
    const std::string text = AboutBoxText(reason);
    if (!boxAllowed)
    {
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "%s: %s", kAboutTitle, text.c_str());
        std::fprintf(stderr, "%s\n%s\n", kAboutTitle, text.c_str());
        std::fflush(stderr);
        return -1;
    }
    std::error_code error;
    const std::filesystem::path licence = std::filesystem::path(folder.empty() ? "." : folder) / kLicenceFile;
    const bool offerLicence = std::filesystem::is_regular_file(licence, error);
    const char* const buttons[] = {"OK", "Licence"};
    const int chosen = Qov::Platform::ShowMessageBox(kAboutTitle, text.c_str(), buttons, offerLicence ? 2 : 1, true);
    // The box is gone by now: the licence opens over the desktop, not behind a modal box.
    if (offerLicence && chosen == 1)
        Qov::Platform::OpenFileWithDesktop(licence.string().c_str());
    return chosen;
}

} // namespace Trellan
