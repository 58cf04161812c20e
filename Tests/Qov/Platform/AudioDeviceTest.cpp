// The check that decides whether OpenAL may try ALSA: only a playback device of a card counts.

#include "Qov/Platform/AudioDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    // The label names both the test and its folder, so it must be unique and contain only letters,
    // digits and underscores.
    struct AlsaFolderCase
    {
        const char* label;
        std::vector<std::string> entries;
        bool expected;
    };

    // Gives each case a folder of its own that stands in for the system's sound device folder.
    class AlsaFolder : public ::testing::TestWithParam<AlsaFolderCase>
    {
    protected:
        void SetUp() override
        {
            folder = fs::temp_directory_path() /
                     ("qov-alsa-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      GetParam().label);
            // A run that ended before TearDown may have left entries under the same name, and an
            // old playback entry would turn a negative case positive.
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        void TearDown() override { fs::remove_all(folder); }
        fs::path folder;
    };

    // The entries are empty ordinary files, so the answer can only come from their names: pcmC0D0c
    // and pcmC0D0p differ in the last letter alone, and only the one ending in p counts. Each
    // temporary stream closes at the end of its statement, so the files exist before the check.
    TEST_P(AlsaFolder, OnlyAPlaybackDeviceCounts)
    {
        for (const std::string& entry : GetParam().entries)
            std::ofstream(folder / entry) << "";
        EXPECT_EQ(Qov::Platform::HasAlsaPlaybackDevice(folder.string().c_str()), GetParam().expected);
    }

    INSTANTIATE_TEST_SUITE_P(
        Devices, AlsaFolder,
        ::testing::Values(AlsaFolderCase{"empty", {}, false},
                          AlsaFolderCase{"controlOnly", {"controlC0", "seq", "timer"}, false},
                          AlsaFolderCase{"captureOnly", {"controlC0", "pcmC0D0c"}, false},
                          AlsaFolderCase{"playback", {"controlC0", "pcmC0D0c", "pcmC0D0p"}, true},
                          AlsaFolderCase{"secondCard", {"pcmC1D3p"}, true}),
        [](const auto& info) { return std::string(info.param.label); });

    // A missing folder must give a plain false, just as an empty one does.
    TEST(AlsaFolderMissing, AFolderThatDoesNotExistHasNoDevice)
    {
        EXPECT_FALSE(Qov::Platform::HasAlsaPlaybackDevice("/nonexistent/qov/snd"));
    }
}
