#pragma once
// The About box: the game's name, version and licence in a message box, shown when the display cannot start so
// that the player learns why the game ends. Where no box can be shown the same text goes to the log and to
// standard error.
#include <string>

namespace Trellan {

constexpr const char* kAboutTitle = "Spanwright";
constexpr const char* kAboutText = "Spanwright \xE2\x80\x94 a bridge-building game on the Qov engine. Version 74.1.39091. "
                                   "Free software under the GNU General Public License, version 2 or later.";
// The licence beside the executable; the box offers it only when it is there.
constexpr const char* kLicenceFile = "LICENSE";

// The README beside the executable, which the picture's other places open.
constexpr const char* kReadmeFile = "README.md";
// The program's picture of the box, beside the executable: Resources/about122.tga.
constexpr int kAboutPicture = 122;
constexpr int kAboutOk = 1;

// A place on the picture and the document beside the executable it opens (null: it ends the box only).
struct AboutPlace {
    int id;
    int x, y, width, height;
    const char* document;
};
// The picture's places: "OK" and nine that open the README or the licence.
const AboutPlace* AboutPlaces(int& count);

// The box's text: the reason first when there is one, then the About text.
std::string AboutBoxText(const std::string& reason);

// Shows the box when `boxAllowed`: the program's picture 122 (from `folder`'s "Resources"), the reason in its
// title, with its places (the pointing hand over them): a place ends the box and then opens its document from
// `folder` when it is there. Without the picture, a message box with "OK" and, when `folder` holds the licence,
// "Licence". Without a box the text is written to the log and standard error. Returns the place or button chosen,
// -1 when no box was shown.
int ShowAboutBox(bool boxAllowed, const std::string& folder, const std::string& reason);

} // namespace Trellan
