#include "Game/App/AboutBox.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Game/App/GameCursors.h"
#include "Qov/Platform/MessageBox.h"
#include "Qov/Platform/PictureDialog.h"

#include <cstdio>
#include <filesystem>

namespace Trellan {

namespace {

// The box's places in its 553 x 332 units, from the picture's corner at (7, 7), drawn one and a half times as
// large (cut at the picture's edge); the links lead to our own documents. The four link lines (1007 to 1010)
// stand in one row below the text, each as wide as its label and a margin, so that their labels share a baseline:
// at the box's own scattered places no two of them shared a row or a column, and their labels zig-zagged.
constexpr AboutPlace kPlaces[] = {
    {kAboutOk, 738, 17, 75, 21, nullptr},
    {1015, 81, 50, 119, 113, kReadmeFile},     {1011, 372, 102, 125, 15, kReadmeFile},
    {1014, 660, 366, 170, 132, kReadmeFile},   {1013, 335, 386, 170, 112, kLicenceFile},
    {1012, 20, 386, 170, 112, kLicenceFile},   {1008, 114, 292, 88, 18, kReadmeFile},
    {1009, 234, 292, 134, 18, kLicenceFile},   {1010, 400, 292, 170, 18, kLicenceFile},
    {1007, 602, 292, 114, 18, kReadmeFile},
};

// The picture box; -1 when the picture or the window is missing, so that the message box stands in.
int ShowAboutPicture(const std::string& folder, const std::string& reason)
{
    GameCursors::Picture picture;
    std::string error;
    if (!GameCursors::ReadResourcePicture(folder.empty() ? "." : folder,
                                          "about" + std::to_string(kAboutPicture) + ".tga", picture, error))
        return -1;
    Qov::Platform::PictureHotSpot spots[std::size(kPlaces)];
    for (size_t i = 0; i < std::size(kPlaces); ++i)
        spots[i] = {kPlaces[i].id, kPlaces[i].x, kPlaces[i].y, kPlaces[i].width, kPlaces[i].height};
    const std::string title =
        reason.empty() ? std::string(kAboutTitle) : std::string(kAboutTitle) + " \xE2\x80\x94 the game could not start: " + reason;
    const int chosen = Qov::Platform::ShowPictureDialog(title.c_str(), picture.pixels.data(), picture.width,
                                                        picture.height, spots, int(std::size(spots)), kAboutOk);
    // The box is gone by now: the document opens over the desktop, not behind a modal box.
    for (const AboutPlace& place : kPlaces)
        if (place.id == chosen && place.document)
        {
            std::error_code missing;
            const std::filesystem::path path = std::filesystem::path(folder.empty() ? "." : folder) / place.document;
            if (std::filesystem::is_regular_file(path, missing))
                Qov::Platform::OpenFileWithDesktop(path.string().c_str());
        }
    return chosen;
}

} // namespace

const AboutPlace* AboutPlaces(int& count)
{
    count = int(std::size(kPlaces));
    return kPlaces;
}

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
    // The reason stays readable where the picture's title cuts it short.
    if (!reason.empty())
        Qov::Log::Print(Qov::Log::GetSource("Trellan"), "%s: %s", kAboutTitle, text.c_str());
    const int pictured = ShowAboutPicture(folder, reason);
    if (pictured >= 0)
        return pictured;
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
