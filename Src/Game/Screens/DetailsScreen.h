#pragma once
// The page the editor opens over itself with facts about the current level: where its file lies, its
// description, the architect's name (editable), the design's score and the three best scores recorded for the
// level, each with its file and architect. Leaving stores the edited architect in the level and, when it
// changed, as the player's architect.
#include "Game/Screens/Screen.h"

#include <string>

namespace Trellan {

class DetailsScreen : public Screen {
public:
    static constexpr int kTopScores = 3;

    bool Create() override;
    bool Activate() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Details"); }
    int32_t GetScreenId() const override { return 9; }
    bool Layout() override;

    bool LeaveDetails();

    // A file name as the page shows it: a trailing ".txt" (any case) removed, then one more extension
    // ("Foo.level" and "Foo.level.txt" both read "Foo").
    static std::string DisplayFileName(const char* fileName);
};

} // namespace Trellan
