// The water's built-in programs on the NV back ends, which no test machine runs: every pixel program compiles on
// the register combiners and texture shaders, every program of the two vertex files on NV_vertex_program 1.0 and 2,
// and what they make is compared with the texts in Golden/. QOV_REGENERATE_GOLDEN=1 writes them again after a
// deliberate change of a program.
#include "Qov/RenderOpenGL/NvProgramGolden.h"

#include "Qov/Water/WaterPrograms.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

namespace
{
    void ExpectGolden(const char* file, const std::string& text)
    {
        QovTest::ExpectGoldenFile(QovTest::BesideProgram(WATER_GOLDEN_PATH) + file, text);
    }

    bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}

TEST(WaterProgramsNv, EveryPixelProgramCompilesOnTheCombinersAndTextureShaders)
{
    const auto records = QovTest::CompileNvCombiners(BuiltinWaterProgramTexts(), &IsWaterVertexFile);
    EXPECT_EQ(records.size(), 4u);
    // The reflecting programs mirror the eye vector about the bumped normal and look the cube up on stage 3.
    for (const QovTest::NvRecord& r : records)
        EXPECT_EQ(Contains(r.text, "GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV"), Contains(r.name, "Refl")) << r.name;
    ExpectGolden("WaterCombinersNV.txt", QovTest::NvGoldenText(records));
}

TEST(WaterProgramsNv, EveryVertexProgramCompilesOnTheNvBackEnd)
{
    const auto records = QovTest::CompileNvVertexPrograms(BuiltinWaterProgramTexts(), &IsWaterVertexFile);
    ASSERT_EQ(records.size(), 14u);  // six surface programs and the frame blend for each of the two generations
    for (size_t i = 0; i < records.size(); ++i)
    {
        const QovTest::NvRecord& r = records[i];
        const bool first = i < records.size() / 2;
        EXPECT_EQ(r.text.rfind(first ? "!!VP1.0" : "!!VP2.0", 0), 0u) << r.name << ": " << r.text;
        // Below the second generation the fog coordinate is written (as 1), else the display's fog reads whatever
        // the last program left there; the water's own fog factor goes out in the secondary colour.
        if (r.name.rfind("vsWaterMat", 0) == 0)
        {
            EXPECT_EQ(Contains(r.text, "o[FOGC]"), first) << r.name;
            EXPECT_TRUE(Contains(r.text, "o[COL1]")) << r.name;
        }
    }
    ExpectGolden("WaterVertexProgramsNV.txt", QovTest::NvGoldenText(records));
}
