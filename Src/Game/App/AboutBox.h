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

// The box's text: the reason first when there is one, then the About text.
std::string AboutBoxText(const std::string& reason);

// Shows the box when `boxAllowed` with "OK" and, when `folder` holds the licence, "Licence", which ends the box
// and then opens the licence. Without a box the text is written to the log and standard error. Returns the
// button chosen, -1 when no box was shown.
int ShowAboutBox(bool boxAllowed, const std::string& folder, const std::string& reason);

} // namespace Trellan
