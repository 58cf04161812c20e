/*
 * Holds the common part of a vertex program: a counted reference to its vertex type, a cached
 * answer to whether the display supports a generation, and the route from source text to a
 * language parser. Parse runs the text through GfxLanguagePreParser, then hands the result to the
 * one parser registered for the whole process, so SetLanguageParser must be called before the
 * first Parse. The registration and the support answers are atomics shared by every instance. The
 * methods that would load, enable or feed a program on a device do nothing here and mostly return
 * false.
 */
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"
#include "Qov/RenderSystem/VertexType.h"

#include <atomic>

namespace Qov
{
    namespace
    {
        std::atomic<VertexProgram::LanguageParser> g_vertexLanguageParser{nullptr};
        // Per generation 1 and 2: -1 not asked yet, else the display's answer.
        std::atomic<int> g_vertexSupport[2] = {-1, -1};
    }

    void VertexProgram::SetLanguageParser(LanguageParser parser) { g_vertexLanguageParser = parser; }
    VertexProgram::LanguageParser VertexProgram::GetLanguageParser() { return g_vertexLanguageParser; }
    // Puts both slots back to -1, so the next IsSupported call for each generation asks a display
    // again.
    void VertexProgram::ForgetSupportAnswers()
    {
        g_vertexSupport[0] = -1;
        g_vertexSupport[1] = -1;
    }

    VertexProgram::VertexProgram(Display* display, VertexType* vertexType) : ExtendedGfxLanguage(display)
    {
        if (vertexType)
        {
            // This reference is given back by the destructor or by SetVertexType when the type is
            // replaced.
            vertexType->AddRef();
            m_vertexType = vertexType;
        }
    }

    VertexProgram::~VertexProgram()
    {
        if (m_vertexType)
            m_vertexType->Release();
    }

    bool VertexProgram::IsSupported(float generation)
    {
        // Written as a negated range test so that NaN, which fails every comparison, is rejected
        // too. Anything let through truncates to 1 or 2, which keeps the index g - 1 inside the
        // array: 1.5 gives g = 1, slot 0 and capability 11, while 2.0 gives slot 1 and capability
        // 12.
        if (!(generation >= 1.0f && generation <= 2.0f))
            return false;
        const int g = int(generation);
        int answer = g_vertexSupport[g - 1];
        if (answer < 0)
        {
            answer = m_display && m_display->HasCapability(10 + g) ? 1 : 0;
            g_vertexSupport[g - 1] = answer;
        }
        return answer != 0;
    }

    bool VertexProgram::Parse(MemoryFile& input, const PooledString& name, const PooledString& sourceName)
    {
        SetSourceName(sourceName);
        SetName(name);
        GfxLanguagePreParser preParser(GetApiId(), input);
        if (!preParser.Parse(name, m_sourceName, this))
            return false;
        // Read once into a local, so the pointer tested for null is the one called below even if
        // another thread registers a different parser meanwhile.
        LanguageParser parser = g_vertexLanguageParser;
        if (!parser)
        {
            ReportGfxDiagnostic(ComposeGfxDiagnostic(m_sourceName.Text(), name.Text(), 0,
                                                     "No vertex-program language is built in.")
                                    .c_str());
            return false;
        }
        // The text belongs to preParser, which outlives the parser call because both sit in this
        // scope.
        const std::string& text = preParser.GetOutput();
        MemoryFile preprocessed;
        preprocessed.Attach(text.data(), int(text.size()));
        return parser(*this, preprocessed, name, m_sourceName);
    }

    // There is no copy to be had at this level, so a caller must be ready for null.
    VertexProgram* VertexProgram::Clone() { return nullptr; }
    void VertexProgram::SetManager(VertexProgramManager* manager) { m_manager = manager; }
    VertexProgramManager* VertexProgram::GetManager() const { return m_manager; }
    bool VertexProgram::SetOptions(const std::vector<PooledString>&) { return false; }
    bool VertexProgram::AllocateRegisters(void*, bool) { return false; }
    bool VertexProgram::GenerateText(const std::vector<Instruction*>&) { return false; }
    bool VertexProgram::Enable(bool) { return false; }
    bool VertexProgram::Restore() { return true; }
    void VertexProgram::UpdateStateConstants(const std::vector<const DisplayLight*>&, const Colour&,
                                             const DisplayMaterial&, const Matrix4&)
    {
    }

    void VertexProgram::SetInfluenceMatrices(const std::vector<Matrix4>& matrices)
    {
        // A negative base means no registers are set aside for the matrices, and the call is
        // ignored.
        if (m_influenceBase < 0)
            return;
        for (std::size_t i = 0; i < matrices.size(); ++i)
        {
            const float* m = matrices[i].m;
            // Picks every fourth element, so each register gets one row of the transposed layout,
            // with m[12], m[13] and m[14] as the fourth components. Elements 3, 7, 11 and 15 are
            // dropped, which leaves three registers per matrix: with a base of 10, matrix 2 goes
            // to registers 16 to 18.
            const float rows[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
            SetConstantRegisters(m_influenceBase + 3 * int(i), rows, 3);
        }
    }

    void VertexProgram::UploadParameters() {}
    bool VertexProgram::SetParameter(const ParameterHandle&, const float*) { return false; }
    bool VertexProgram::SetParameterValue(const ParameterHandle& handle, const float v[4])
    {
        return SetParameter(handle, v);
    }
    bool VertexProgram::SetParameterArray(const ParameterHandle&, const float*) { return false; }
    bool VertexProgram::SetLocalParameter(int, const float*) { return false; }
    bool VertexProgram::SetConstantRegister(int, const float*) { return false; }
    bool VertexProgram::SetLocalParameters(int, const float*, int) { return false; }
    bool VertexProgram::SetConstantRegisters(int, const float*, int) { return false; }
    bool VertexProgram::SetEnvParameter(int, const float*) { return false; }

    // Returns true only when the type changed; null is accepted and clears it.
    bool VertexProgram::SetVertexType(VertexType* type)
    {
        if (type == m_vertexType)
            return false;
        // The new type is referenced before the old one is released, in case the old one held the
        // last reference to it.
        if (type)
            type->AddRef();
        if (m_vertexType)
            m_vertexType->Release();
        m_vertexType = type;
        return true;
    }

    VertexType* VertexProgram::GetVertexType() const { return m_vertexType; }
    int VertexProgram::GetMaxLocalParameters() const { return 0; }
    int VertexProgram::GetMaxEnvParameters() const { return 0; }
    int VertexProgram::GetMaxConstantRegisters() const { return 0; }
    int VertexProgram::GetApiId() const { return 0; }
    bool VertexProgram::LoadNativeText(const TextBuffer&) { return false; }

    void VertexProgram::CopyFrom(const VertexProgram& other)
    {
        if (&other == this)
            return;
        ExtendedGfxLanguage::CopyFrom(other);
        // Goes through the setter rather than a plain assignment to keep the reference counts of
        // both types right.
        SetVertexType(other.m_vertexType);
        m_influenceBase = other.m_influenceBase;
        m_secondBase = other.m_secondBase;
        m_reserved = other.m_reserved;
        m_manager = other.m_manager;
    }
}
