#pragma once
// Program managers for the recording display that hand out stand-in programs: a vertex program carrying the engine
// water's constant names, whose local parameters and whose texture-combiner registers are kept for the test to
// read, and a kernel whose null display has those managers. Shared by the engine water's and the game water's
// program tests.
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <array>
#include <map>
#include <string>

namespace WaterTest
{
    using namespace Qov;

    using Values = std::map<int, std::array<float, 4>>;

    // The constants' local indices as the water programs declare them.
    const std::pair<const char*, int> kIndices[] = {
        {"lightDir", 4},  {"time", 5},      {"tanu", 6},       {"tanv", 7},       {"scroll", 8},
        {"scale", 9},     {"localToCube", 10}, {"eyeToCube", 13}, {"locCamPos", 16}, {"fresTerm", 17},
        {"lightColor", 18}, {"ambColor", 19}, {"waterColor", 20}, {"fog", 21},       {"refract", 22}};

    class StandInProgram : public VertexProgram
    {
    public:
        StandInProgram(RecordingDisplay* display, const char* name) : VertexProgram(display, nullptr), m_log(display)
        {
            SetName(PooledString(name));
            const bool wave = std::string(name).find("Wave") != std::string::npos;
            // A name containing "Wave" gets all the constants; any other goes without time, tanu
            // and tanv. The two entries at 10 and 13 are bound with a count of 3 and the rest with
            // 1, so localToCube covers 10 to 12 and eyeToCube 13 to 15, right up to locCamPos at
            // 16.
            for (const auto& [constant, index] : kIndices)
                if (wave || (std::string(constant) != "time" && std::string(constant).rfind("tan", 0) != 0))
                    AddBinding(PooledString(constant), index, false, index == 10 || index == 13 ? 3 : 1);
        }
        bool Enable(bool) override
        {
            m_log->calls.push_back(std::string("ProgramEnable ") + GetName().Text());
            return true;
        }
        bool End() override
        {
            m_log->calls.push_back(std::string("ProgramEnd ") + GetName().Text());
            return true;
        }
        // A later value for the same index replaces the earlier one, and an index never set has no
        // entry. Reading one with [] would add zeros, so use find or at to tell the two apart.
        bool SetLocalParameter(int index, const float v[4]) override
        {
            values[index] = {v[0], v[1], v[2], v[3]};
            return true;
        }
        Values values;

    protected:
        // Being protected, the destructor keeps a test from deleting the program directly or
        // holding one on the stack.
        ~StandInProgram() override = default;

    private:
        RecordingDisplay* m_log;
    };

    class StandInCombiner : public TextureCombiner
    {
    public:
        StandInCombiner(RecordingDisplay* display, const char* name) : TextureCombiner(display), m_log(display)
        {
            SetName(PooledString(name));
        }
        bool Begin() override
        {
            m_log->calls.push_back(std::string("CombinerBegin ") + GetName().Text());
            return true;
        }
        bool End() override
        {
            m_log->calls.push_back(std::string("CombinerEnd ") + GetName().Text());
            return true;
        }
        // Works as the program's SetLocalParameter does: the last value for each index is kept and
        // no call is recorded.
        bool SetRegister(int index, const float v[4]) override
        {
            values[index] = {v[0], v[1], v[2], v[3]};
            return true;
        }
        Values values;

    protected:
        ~StandInCombiner() override = default;

    private:
        RecordingDisplay* m_log;
    };

    class StandInPrograms : public VertexProgramManager
    {
    public:
        explicit StandInPrograms(RecordingDisplay* display) : VertexProgramManager(display), m_log(display) {}
        int GetProgram(int& result, RenderKernel*, VertexProgram*& out, bool byLayout, int layout, VertexType*, bool,
                       const PooledString& name, const PooledString&, ResourceDatabase*,
                       const StringPairArray*) override
        {
            // The layout number is added when the request goes by layout, as in "GetProgram name
            // layout 3". The entry is made before the outcome is known, so refused requests are
            // listed too.
            m_log->calls.push_back(std::string("GetProgram ") + name.Text() +
                                   (byLayout ? " layout " + std::to_string(layout) : std::string()));
            result = missing == name.Text() ? 6 : 0;
            // Nothing is cached: two requests for one name give two programs, each with its own
            // values.
            out = result ? nullptr : new StandInProgram(m_log, name.Text());
            return result;
        }
        // The one name GetProgram refuses, with result 6 and a null program. Set it before the
        // code under test asks.
        std::string missing;

    protected:
        ~StandInPrograms() override = default;

    private:
        RecordingDisplay* m_log;
    };

    class StandInCombiners : public TextureCombinerManager
    {
    public:
        explicit StandInCombiners(RecordingDisplay* display) : TextureCombinerManager(display), m_log(display) {}
        // Unlike GetProgram, this records nothing and has no way to fail; a combiner first appears
        // in the list at its Begin.
        int GetCombiner(int& result, RenderKernel*, TextureCombiner*& out, const PooledString& name,
                        ResourceDatabase*) override
        {
            result = 0;
            out = new StandInCombiner(m_log, name.Text());
            return 0;
        }

    protected:
        ~StandInCombiners() override = default;

    private:
        RecordingDisplay* m_log;
    };

    class ProgramDisplay : public RecordingDisplay
    {
    public:
        bool Open(const Options* options) override
        {
            // The base opens first and the managers go in after it, so these are the ones in place
            // when Open returns. They are installed even if the base reports failure.
            const bool ok = RecordingDisplay::Open(options);
            programs = new StandInPrograms(this);
            m_vertexProgramManager = programs;
            m_textureCombinerManager = new StandInCombiners(this);
            return ok;
        }
        // The same object as m_vertexProgramManager under its own type, so a test can reach
        // missing. It is null until Open has run.
        StandInPrograms* programs = nullptr;

    protected:
        ~ProgramDisplay() override = default;
    };

    class ProgramKernel : public RenderKernel
    {
    public:
        ProgramKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast holds because NewNullDisplay below makes a ProgramDisplay; it is valid only
        // while the kernel's display is the one made there.
        ProgramDisplay* Recorder() const { return static_cast<ProgramDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new ProgramDisplay(); }
    };
}
