// The bump materials' built-in programs on the NV back ends, which no test machine runs: every combiner text and
// every program of the two vertex files compiles, and what reaches the recording GL table is compared with the
// texts in Golden/. QOV_REGENERATE_GOLDEN=1 writes them again after a deliberate change of a program.
#include "NvProgramGolden.h"

#include "Qov/Render3DCore/BuiltinBumpPrograms.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

namespace
{
    void ExpectGolden(const char* file, const std::string& text)
    {
        QovTest::ExpectGoldenFile(QovTest::BesideProgram(BUMP_GOLDEN_PATH) + file, text);
    }
}

TEST(BuiltinBumpPrograms, EveryCombinerTextCompilesOnTheNvCombiners)
{
    const auto records = QovTest::CompileNvCombiners(BuiltinBumpProgramTexts(), &IsBuiltinVertexFile);
    EXPECT_EQ(records.size(), 20u);
    ExpectGolden("BumpCombinersNV.txt", QovTest::NvGoldenText(records));
}

TEST(BuiltinBumpPrograms, EveryVertexProgramCompilesOnTheNvBackEnd)
{
    const auto records = QovTest::CompileNvVertexPrograms(BuiltinBumpProgramTexts(), &IsBuiltinVertexFile);
    EXPECT_EQ(records.size(), 40u);  // twenty programs for each of the two generations
    ExpectGolden("BumpVertexProgramsNV.txt", QovTest::NvGoldenText(records));
}
