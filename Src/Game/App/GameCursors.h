#pragma once
// The game's cursor table: slots 0 to 12 the program's cursors 104 to 116, read from "Resources" beside the
// executable (cursor1NN.tga with its hot spot in cursor1NN.cursor.txt), slot 13 the system's pointing hand.
// A cursor that cannot be read leaves its slot empty; the log names the file.
#include "Qov/Platform/SystemInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Trellan {

class GameCursors {
public:
    static constexpr int kSlots = 14;
    static constexpr int kFileSlots = 13;
    static constexpr int kFirstResource = 104;
    static constexpr int kHandSlot = 13;
    // The cursor index that stands for none applied.
    static constexpr int32_t kNone = 14;

    GameCursors() = default;
    GameCursors(const GameCursors&) = delete;
    GameCursors& operator=(const GameCursors&) = delete;
    ~GameCursors() { Free(); }

    // One cursor picture: 0xAARRGGBB pixels, row 0 at the top, and its hot spot inside the picture.
    struct Picture {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        int hotX = 0, hotY = 0;
    };
    // Reads cursor `resource` (104 to 116) of the folder "Resources" under `folder`; false, with `error`
    // naming the file, when its descriptor or picture is missing or unreadable.
    static bool ReadPicture(const std::string& folder, int resource, Picture& picture, std::string& error);
    // Reads the program's icon `resource` (Resources/icon<resource>.tga under `folder`, the hot spot at 0, 0).
    static bool ReadIcon(const std::string& folder, int resource, Picture& picture, std::string& error);
    // Reads the picture `file` of the folder "Resources" under `folder`.
    static bool ReadResourcePicture(const std::string& folder, const std::string& file, Picture& picture,
                                    std::string& error);

    // Fills the table from the folder (the executable's when empty); earlier cursors are freed first.
    void Load(const std::string& folder = "");
    void Free();
    Qov::Platform::SystemInput::CursorHandle Get(int32_t slot) const
    {
        return slot >= 0 && slot < kSlots ? m_handles[slot] : nullptr;
    }

private:
    Qov::Platform::SystemInput::CursorHandle m_handles[kSlots] = {};
};

} // namespace Trellan
