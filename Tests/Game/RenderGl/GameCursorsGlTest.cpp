// The game's cursor table on a real window (SDL's X11 driver under the virtual X server), where the system
// makes colour cursors and has its pointing hand.
#include "Game/App/GameCursors.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Trellan::GameCursors;

// Builds an uncompressed true-colour TGA in memory: an 18-byte header, then four bytes per pixel,
// all 0xFF, so every pixel is opaque white. Only the low bytes of width and height are written, so
// side must stay below 256; 32 gives 18 + 4096 = 4114 bytes.
std::string OpaqueTga(int side)
{
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(side);
    out[14] = char(side);
    out[16] = 32;
    // Bit 5 puts the first row at the top; the low four bits declare 8 alpha bits.
    out[17] = 0x28;
    out.append(size_t(side) * size_t(side) * 4, char(0xFF));
    return out;
}

TEST(GameCursorsGl, ReadablePicturesBecomeCursorsAndTheOthersLeaveTheirSlotsEmpty)
{
    std::unique_ptr<Qov::Kernel> kernel;
    if (!Qov::GetKernel())
    {
        kernel = std::make_unique<Qov::Kernel>();
        Qov::SetKernel(kernel.get());
    }
    {
        QovTest::TempFolder folder;
        folder.Write("Resources/cursor104.tga", OpaqueTga(32));
        folder.Write("Resources/cursor104.cursor.txt", "File = cursor104.tga\nHotSpot = 1, 1\n");
        folder.Write("Resources/cursor110.tga", OpaqueTga(32));
        folder.Write("Resources/cursor110.cursor.txt", "File = cursor110.tga\nHotSpot = 31, 31\n");
        // Its picture is never written, so this description alone must not fill a slot.
        folder.Write("Resources/cursor111.cursor.txt", "File = cursor111.tga\n");

        Qov::HostWindow window;
        ASSERT_TRUE(window.Init("Cursors", nullptr));
        ASSERT_TRUE(window.CreateWindowed(0, 0, 64, 64));
        GameCursors table;
        table.Load(folder.Path());
        // Slots follow the file numbers from 104: cursor104 lands in slot 0 and cursor110 in slot
        // 6.
        for (int slot = 0; slot < GameCursors::kFileSlots; ++slot)
            EXPECT_EQ(table.Get(slot) != nullptr, slot == 0 || slot == 6) << slot;
        // No file was written for the hand; it comes from the system.
        EXPECT_NE(table.Get(GameCursors::kHandSlot), nullptr);
        table.Free();
        for (int slot = 0; slot < GameCursors::kSlots; ++slot)
            EXPECT_EQ(table.Get(slot), nullptr) << slot;
        window.Destroy();
    }
    if (kernel)
        Qov::SetKernel(nullptr);
}

} // namespace
