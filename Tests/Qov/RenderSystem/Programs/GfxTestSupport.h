#pragma once
// Test back ends of the graphics languages: a display that makes recording programs, and stand-ins for the two
// language parsers that record what the pre-processor and the managers hand them.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace QovTest
{
    class GfxTestDisplay;

    class RecordingVertexProgram : public Qov::VertexProgram
    {
    public:
        RecordingVertexProgram(GfxTestDisplay* display, Qov::VertexType* type);
        bool AcceptsApi(const Qov::PooledString& apiName) override;
        VertexProgram* Clone() override;
        bool Restore() override { return restoreResult; }
        bool SetConstantRegisters(int index, const float* values, int count) override
        {
            // count is in registers of four floats, not in floats. Index 5 with count 2 stores
            // eight pairs, four under register 5 and four under register 6.
            for (int i = 0; i < count * 4; ++i)
                constants.emplace_back(index + i / 4, values[i]);
            return true;
        }

        // Restore() answers with this; clearing it on one program makes the manager's RestoreAll
        // report a failure.
        bool restoreResult = true;
        bool isClone = false;
        std::vector<std::pair<int, float>> constants;

    protected:
        ~RecordingVertexProgram() override;
    };

    class RecordingTextureCombiner : public Qov::TextureCombiner
    {
    public:
        explicit RecordingTextureCombiner(GfxTestDisplay* display);

    protected:
        ~RecordingTextureCombiner() override;
    };

    // A recording display with vertex programs and texture combiners: capabilities 10, 11, 12 and 14 unless cleared.
    class GfxTestDisplay : public Qov::RecordingDisplay
    {
    public:
        explicit GfxTestDisplay(bool programs = true)
        {
            m_vertexProgramsAvailable = programs;
            m_textureCombinersAvailable = programs;
            // With an empty set HasCapability answers false to every number. The set is public, so
            // a test can also change it after construction.
            capabilities = programs ? std::set<int>{10, 11, 12, 14} : std::set<int>{};
        }
        bool HasCapability(int capability) const override
        {
            // Records every query in order, repeats included; the list is mutable because this
            // method is const.
            asked.push_back(capability);
            return capabilities.count(capability) != 0;
        }
        Qov::VertexProgram* CreateVertexProgram(Qov::VertexType* type) override
        {
            if (!makePrograms)
                return nullptr;
            // The made counters only rise, while the live counters also fall. A combiner that
            // fails to compile and is released therefore still shows in combinersMade.
            ++vertexProgramsMade;
            return new RecordingVertexProgram(this, type);
        }
        Qov::TextureCombiner* CreateTextureCombiner() override
        {
            if (!makePrograms)
                return nullptr;
            ++combinersMade;
            return new RecordingTextureCombiner(this);
        }

        std::set<int> capabilities;
        std::set<std::string> apis{"OpenGL"};
        bool makePrograms = true;
        int vertexProgramsMade = 0;
        int combinersMade = 0;
        int liveVertexPrograms = 0;
        int liveCombiners = 0;
        mutable std::vector<int> asked;

    protected:
        // The managers go first: their programs count themselves off on this display.
        ~GfxTestDisplay() override { ReleaseVertexTypes(); }
    };

    inline RecordingVertexProgram::RecordingVertexProgram(GfxTestDisplay* display, Qov::VertexType* type)
        : VertexProgram(display, type)
    {
        ++display->liveVertexPrograms;
    }
    inline RecordingVertexProgram::~RecordingVertexProgram()
    {
        // The cast holds because the constructor accepts no display but a GfxTestDisplay.
        --static_cast<GfxTestDisplay*>(GetDisplay())->liveVertexPrograms;
    }
    inline bool RecordingVertexProgram::AcceptsApi(const Qov::PooledString& apiName)
    {
        return static_cast<GfxTestDisplay*>(GetDisplay())->apis.count(apiName.Text()) != 0;
    }
    inline Qov::VertexProgram* RecordingVertexProgram::Clone()
    {
        // Built directly and not through CreateVertexProgram, so a clone raises liveVertexPrograms
        // but leaves vertexProgramsMade alone.
        auto* copy = new RecordingVertexProgram(static_cast<GfxTestDisplay*>(GetDisplay()), nullptr);
        copy->CopyFrom(*this);
        copy->isClone = true;
        return copy;
    }
    inline RecordingTextureCombiner::RecordingTextureCombiner(GfxTestDisplay* display) : TextureCombiner(display)
    {
        ++display->liveCombiners;
    }
    inline RecordingTextureCombiner::~RecordingTextureCombiner()
    {
        --static_cast<GfxTestDisplay*>(GetDisplay())->liveCombiners;
    }

    // The language stand-ins: the vertex one keeps the pre-processed text as the program's text; the texture one
    // names the combiner after "header(NAME)". Both fail on a text holding "compile-error".
    inline bool RecordingVertexLanguage(Qov::VertexProgram& program, Qov::MemoryFile& text, const Qov::PooledString&,
                                        const Qov::PooledString&)
    {
        // The size is passed along because the file's data need not end in a zero byte. The text
        // is stored before the failure check, so a failed program still holds it.
        const std::string body(reinterpret_cast<const char*>(text.GetData()), std::size_t(text.GetSize()));
        program.Text().Assign(body.c_str());
        return body.find("compile-error") == std::string::npos;
    }
    inline bool RecordingTextureLanguage(Qov::TextureCombiner& combiner, Qov::MemoryFile& text, int,
                                         const Qov::PooledString&)
    {
        const std::string body(reinterpret_cast<const char*>(text.GetData()), std::size_t(text.GetSize()));
        combiner.Text().Assign(body.c_str());
        const std::size_t open = body.find("header(");
        // When "header(" is absent, open is npos, and a search starting at npos finds nothing
        // either, so both tests below fail without reading out of range.
        const std::size_t close = body.find(')', open);
        if (open == std::string::npos || close == std::string::npos ||
            body.find("compile-error") != std::string::npos)
            return false;
        // 7 is the length of "header(". For "header(glow) tex t0" open is 0 and close is 11, so
        // four characters from position 7 give "glow".
        combiner.SetName(Qov::PooledString(body.substr(open + 7, close - open - 7).c_str()));
        return true;
    }

    // Installs the stand-ins and forgets the process-wide caches and registries around each test.
    class GfxLanguageTest : public ::testing::Test
    {
    protected:
        GfxLanguageTest()
        {
            Qov::VertexProgram::SetLanguageParser(&RecordingVertexLanguage);
            Qov::TextureCombiner::SetLanguageParser(&RecordingTextureLanguage);
            Qov::VertexProgram::ForgetSupportAnswers();
            Qov::TextureCombiner::ForgetSupportAnswer();
            Qov::ClearGfxProgramRegistries();
        }
        ~GfxLanguageTest() override
        {
            Qov::ClearGfxProgramRegistries();
            Qov::VertexProgram::ForgetSupportAnswers();
            Qov::TextureCombiner::ForgetSupportAnswer();
        }
    };

    inline std::string CorpusPath(const std::string& name) { return BesideProgram(GFX_CORPUS_PATH) + name; }
    // A file that cannot be opened gives an empty string and no error, so a wrong name shows up as
    // a failed comparison in the calling test.
    inline std::string ReadCorpus(const std::string& name)
    {
        std::ifstream in(CorpusPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
}
