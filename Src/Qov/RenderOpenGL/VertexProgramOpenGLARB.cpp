// The ARB_vertex_program back end.
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Turns vertex instructions into ARB_vertex_program text, hands that text to the driver
        // and switches the resulting program on and off. The first usable object to attach fills a
        // target description shared by all objects of the back end; register allocation, option
        // lines and compiled instructions then meet in GenerateText, which leaves the finished
        // text in m_text. Realise and LoadNative both end in LoadNativeText, where the driver
        // accepts or rejects it. Attach must come before compilation, and options and register
        // allocation before GenerateText, which consumes what they left.
        constexpr GL::GLenum kArbTarget = GL::GL_VERTEX_PROGRAM_ARB;

        // ARB has every operation of the language but NRM, SGN, LRP and the matrix macros; SWZ takes the
        // expansion too, since the direct form would put ARB's swizzle operand in the wrong place.
        const char* const kArbMnemonics[kVertexOpcodeCount] = {
            "ERROR ", "ABS ", "ADD ", "ARL ", "DP3 ", "DP4 ", "DPH ", "DST ", "EX2 ", "EXP ", "FLR ", "FRC ",
            "LG2 ", "LIT ", "LOG ", nullptr, "MAD ", "MAX ", "MIN ", "MOV ", "MUL ", nullptr, "POW ", "RCP ",
            "RSQ ", "SGE ", nullptr, "SLT ", "SUB ", nullptr, "XPD ", nullptr, nullptr, nullptr, nullptr, nullptr};

        // Kept inside a function so that it exists at its first use, whatever the order of static
        // initialisation. One string serves the whole process: each load overwrites or clears it.
        std::string& ArbLastError()
        {
            static std::string text;
            return text;
        }
    }

    // A single description for every object of the back end. Its address also serves as the
    // identity of the back end: CurrentOfThisBackEnd compares it to tell ARB programs from NV
    // ones.
    VertexApiData& VertexProgramOpenGLARB::ArbApi()
    {
        static VertexApiData api;
        return api;
    }

    const std::string& VertexProgramOpenGLARB::LastDriverError() { return ArbLastError(); }

    VertexProgramOpenGLARB::VertexProgramOpenGLARB() : VertexProgramOpenGLPlugin(ArbApi()) {}

    bool VertexProgramOpenGLARB::IsUsable() const { return HasExtension("GL_ARB_vertex_program"); }

    // The base must attach first, because IsUsable asks the display stored there for its
    // extensions. An object without the extension returns before JoinApi, so it never fills the
    // shared description.
    void VertexProgramOpenGLARB::Attach(DisplayOpenGL* display, VertexType* vertexType)
    {
        VertexProgramOpenGLPlugin::Attach(display, vertexType);
        if (!IsUsable() || !JoinApi())
            return;
        VertexApiData& api = m_api;
        for (int i = 0; i < kVertexOpcodeCount; ++i)
            api.mnemonics[i] = kArbMnemonics[i];
        GL::GLint env = 0, parameters = 0, temporaries = 0;
        GL::glGetProgramivARB(kArbTarget, GL::GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &env);
        GL::glGetProgramivARB(kArbTarget, GL::GL_MAX_PROGRAM_PARAMETERS_ARB, &parameters);
        GL::glGetProgramivARB(kArbTarget, GL::GL_MAX_PROGRAM_TEMPORARIES_ARB, &temporaries);
        // Both limits must reach 256, since the generated text declares the whole range as one
        // PARAM array and each element counts as a program parameter. With env 256 but parameters
        // 128 the count is therefore 96.
        const int count = env >= 256 && parameters >= 256 ? 256 : 96;
        api.maxEnv = api.maxLocal = api.maxConstants = count;
        api.maxTemporaries = temporaries > 0 ? temporaries : 12;
        // Four floats per register, zeroed, so 256 registers take 1024 floats and an environment
        // parameter that was never set uploads zeros.
        api.envStore.assign(std::size_t(count) * 4, 0.0f);
        // Attribute registers are named by BindAttribute; results by name, and ARB has no clip-distance result.
        static const VertexApiData::ResultRegister results[7] = {
            {"result.position", false}, {"result.color", false},    {"result.color.secondary", false},
            {"result.fogcoord", false}, {"result.pointsize", false}, {nullptr, false},
            {"result.texcoord[", true}};
        std::memcpy(api.resultRegisters, results, sizeof results);
        // The entry's name is the prefix and the format closes the bracket: "result.texcoord["
        // with index 2 gives "result.texcoord[2]".
        api.indexedResultFormat = "%s%d]";
        api.addressName = "A0";
        api.temporaryFormat = "R%d";
        api.terminator = ";";
        api.logMnemonic = "LOG ";
        api.expMnemonic = "EXP ";
        api.alignMatrices = true;
        api.allowProgramMatrices = false; // ARB's program matrices are not tracked in software
        api.apiName = "ARB_vertex_program";
    }

    // Plain "OpenGL" is accepted by both back ends, while the suffixed name selects this one. The
    // names are static so that they are built once, not at each call.
    bool VertexProgramOpenGLARB::AcceptsApi(const PooledString& apiName)
    {
        static const PooledString openGL("OpenGL"), openGLARB("OpenGL_ARB");
        return apiName == openGL || apiName == openGLARB;
    }

    // Collects the option lines and puts them in front of the pending text, because the ARB
    // grammar wants options before any declaration. The index offset option adds no text and only
    // changes m_relativeBias. Unknown options are ignored and the result is true in every case.
    bool VertexProgramOpenGLARB::SetOptions(const std::vector<PooledString>& options)
    {
        static const PooledString invariant("ARB_position_invariant"), offset64("QOV_index_offset_64");
        std::string lines;
        for (const PooledString& option : options)
        {
            if (option == invariant)
                lines += "OPTION ARB_position_invariant;\n";
            else if (option == offset64)
                m_relativeBias = -64;
        }
        m_pendingText.insert(0, lines);
        return true;
    }

    // Gives the symbol a register whose text is the complete ARB binding, so texture coordinate 3
    // becomes "vertex.texcoord[3]". A kind that is not listed returns false before anything is
    // allocated and leaves symbol->reg as it was.
    bool VertexProgramOpenGLARB::BindAttribute(ProgramSymbol* symbol)
    {
        char text[64];
        switch (symbol->kind)
        {
        case kBkPosition: std::snprintf(text, sizeof text, "vertex.position"); break;
        case kBkWeight: std::snprintf(text, sizeof text, "vertex.attrib[1]"); break;
        case kBkNormal: std::snprintf(text, sizeof text, "vertex.normal"); break;
        case kBkColour: std::snprintf(text, sizeof text, "vertex.color"); break;
        case kBkSecondaryColour: std::snprintf(text, sizeof text, "vertex.color.secondary"); break;
        case kBkFogCoord: std::snprintf(text, sizeof text, "vertex.fogcoord"); break;
        case kBkTexCoord: std::snprintf(text, sizeof text, "vertex.texcoord[%d]", symbol->index); break;
        case kBkMatrixIndex: std::snprintf(text, sizeof text, "vertex.attrib[6]"); break;
        case kBkGenericAttribute: std::snprintf(text, sizeof text, "vertex.attrib[%d]", symbol->index); break;
        default: return false;
        }
        auto* r = new VPSymbol();
        r->text = text;
        symbol->reg = r;
        return true;
    }

    // The pointer must be a std::vector<ProgramSymbol*>, as the cast below is unchecked. After the
    // basic allocation the list is searched for an address symbol that received a register,
    // because ARB text has to declare its address register and GenerateText writes that line only
    // when the flag is set.
    bool VertexProgramOpenGLARB::AllocateRegisters(void* symbols, bool nativeText)
    {
        if (!VertexProgramBasic::AllocateRegisters(symbols, nativeText))
            return false;
        m_usesAddress = false;
        for (ProgramSymbol* s : *static_cast<std::vector<ProgramSymbol*>*>(symbols))
            if (s->reg && s->category == kScAddress)
                m_usesAddress = true;
        return true;
    }

    void VertexProgramOpenGLARB::WriteHeader(std::string& text) { text += "!!ARBvp1.0\n"; }

    // Appends to m_instructionText through the basic compiler, then breaks only the newly added
    // part into lines, beginning at the old end of the text.
    bool VertexProgramOpenGLARB::CompileInstruction(const VertexInstruction& instruction)
    {
        // Walking backwards keeps the insertions from shifting characters still to be examined. An
        // expansion "MUL ...;ADD ...;" gets a break after the first semicolon here, and the last
        // one gets its break from the append below.
        const std::size_t start = m_instructionText.size();
        if (!VertexProgramBasic::CompileInstruction(instruction))
            return false;
        // One target instruction a line, expansions included.
        for (std::size_t i = m_instructionText.size(); i-- > start;)
            if (m_instructionText[i] == ';' && i + 1 < m_instructionText.size())
                m_instructionText.insert(i + 1, "\n");
        m_instructionText += "\n";
        return true;
    }

    // Instructions are compiled first, so a failure returns with m_pendingText and m_text
    // unchanged. The order of the parts follows the ARB grammar: header, options, declarations,
    // instructions, END.
    bool VertexProgramOpenGLARB::GenerateText(const std::vector<Instruction*>& instructions)
    {
        m_instructionText.clear();
        for (Instruction* i : instructions)
        {
            auto* vi = dynamic_cast<VertexInstruction*>(i);
            if (!vi || !CompileInstruction(*vi))
                return false;
        }
        std::string text;
        WriteHeader(text);
        text += m_pendingText;
        m_pendingText.clear();
        char line[96];
        // Maps c[i] onto program.env[i] for the whole range; with maxEnv 96 the line reads "PARAM
        // c[96] = { program.env[0..95] };".
        std::snprintf(line, sizeof line, "PARAM c[%d] = { program.env[0..%d] };\n", m_api.maxEnv, m_api.maxEnv - 1);
        text += line;
        if (m_temporaryCount > 0)
        {
            text += "TEMP ";
            // Three temporaries produce "TEMP R0, R1, R2;", the comma belonging to each name after
            // the first.
            for (int t = 0; t < m_temporaryCount; ++t)
            {
                std::snprintf(line, sizeof line, t ? ", R%d" : "R%d", t);
                text += line;
            }
            text += ";\n";
        }
        if (m_usesAddress)
            text += "ADDRESS A0;\n";
        text += m_instructionText;
        text += "END\n";
        m_instructionText.clear();
        m_text = text.c_str();
        return true;
    }

    // Expanded instructions are written in lower case: their mnemonics and temporaries become upper case,
    // binding names ("vertex.", "result.", "c[") and swizzles stay as they are.
    void VertexProgramOpenGLARB::FixInstructionText(std::string& text)
    {
        // True while inside a mnemonic. A space ends it and a semicolon starts the next, so a
        // mnemonic has to follow its semicolon without a space. "mul r1.xyz, r0, c[3];" becomes
        // "MUL R1.xyz, R0, c[3];".
        bool atStart = true;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            char& c = text[i];
            if (c == ';')
            {
                atStart = true;
                continue;
            }
            if (atStart)
            {
                if (c >= 'a' && c <= 'z')
                    c = char(c - 'a' + 'A');
                else if (c == ' ')
                    atStart = false;
                continue;
            }
            const char before = i ? text[i - 1] : ' ';
            // An r counts as a temporary only at the start of a word and before a digit, which
            // keeps the r in "vertex" or "color" in lower case.
            const bool boundary = !((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                                    (before >= '0' && before <= '9') || before == '_' || before == '.');
            if (c == 'r' && boundary && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                c = 'R';
        }
    }

    // Skips whatever stands before the first exclamation mark and demands the ARB header there. A
    // text of another dialect is refused before the name or m_text changes.
    bool VertexProgramOpenGLARB::LoadNative(const PooledString& name, const char* text)
    {
        const char* start = text ? std::strchr(text, '!') : nullptr;
        if (!start || std::strncmp(start, "!!ARBvp1.0", 10) != 0)
            return false;
        SetName(name);
        m_text = start;
        return LoadNativeText(m_text);
    }

    // Creates a new device program and adopts it only after the driver has accepted the text; a
    // rejected text leaves the previous m_program in place. On success the new program stays
    // bound.
    bool VertexProgramOpenGLARB::LoadNativeText(const TextBuffer& text)
    {
        m_constantMap.clear();
        m_constantMap.shrink_to_fit();
        // Takes out an error left by earlier GL calls, which would otherwise be read below as a
        // rejection of this program.
        GL::glGetError();
        GL::GLuint id = 0;
        GL::glGenProgramsARB(1, &id);
        // glProgramStringARB loads into the program bound to the target, so the new name has to be
        // bound first.
        GL::glBindProgramARB(kArbTarget, id);
        GL::glProgramStringARB(kArbTarget, GL::GL_PROGRAM_FORMAT_ASCII_ARB, GL::GLsizei(text.Length()), text.Text());
        // The driver reports -1 when the text has no error; any other position rejects the
        // program, as does a GL error.
        GL::GLint position = -1;
        GL::glGetIntegerv(GL::GL_PROGRAM_ERROR_POSITION_ARB, &position);
        const GL::GLenum error = GL::glGetError();
        if (error != GL::GL_NO_ERROR || position != -1)
        {
            const char* message = reinterpret_cast<const char*>(GL::glGetString(GL::GL_PROGRAM_ERROR_STRING_ARB));
            ArbLastError() = message && *message ? message : "the driver rejected the program";
            char detail[64];
            std::snprintf(detail, sizeof detail, " (at character %d)", int(position));
            ReportGfxDiagnostic(ComposeGfxDiagnostic(m_sourceName.Text(), m_name.Text(), 0,
                                                     (ArbLastError() + detail).c_str())
                                    .c_str());
            // After a failure the target has program 0 bound, not the one that was bound before
            // the call.
            GL::glBindProgramARB(kArbTarget, 0);
            GL::glDeleteProgramsARB(1, &id);
            return false;
        }
        ArbLastError().clear();
        // The flag makes the ProgramId destructor delete through the ARB entry point, matching the
        // one that generated the name.
        AdoptProgram(new ProgramId(id, true));
        ComputeArrayMask();
        return true;
    }

    bool VertexProgramOpenGLARB::Realise() { return LoadNativeText(m_text); }

    // The program is recorded as current first, so parameter setters reach the device from here
    // on. Uploading before the bind works because environment parameters belong to the target, not
    // to the program object. With false, recorded constants are not sent again, but matrices are
    // still updated.
    bool VertexProgramOpenGLARB::Enable(bool uploadParameters)
    {
        SetCurrentProgram(this);
        if (uploadParameters)
            UploadParameters();
        UpdateTrackedMatrices();
        GL::glBindProgramARB(kArbTarget, GetProgramId());
        GL::glEnable(kArbTarget);
        return true;
    }

    // Clearing the record stops later parameter calls from writing to the device for this program;
    // they then change only the stored values.
    bool VertexProgramOpenGLARB::End()
    {
        GL::glDisable(kArbTarget);
        SetCurrentProgram(nullptr);
        return true;
    }

    // Clips at the end of the register file: register 254 with count 4 and maxEnv 256 writes 254
    // and 255 only. A negative register drops the whole write.
    void VertexProgramOpenGLARB::DeviceWrite(int reg, const float* values, int count)
    {
        if (!values || reg < 0)
            return;
        for (int k = 0; k < count && reg + k < m_api.maxEnv; ++k)
            GL::glProgramEnvParameter4fvARB(kArbTarget, GL::GLuint(reg + k), values + 4 * k);
    }

    // The copy shares the device program and takes its own reference, so either object may be
    // released first. m_usesAddress is a member of this class and has to be copied here, beside
    // the basic state.
    VertexProgram* VertexProgramOpenGLARB::Clone()
    {
        auto* copy = new VertexProgramOpenGLARB();
        copy->SetFactory(Factory());
        copy->m_displayGL = m_displayGL;
        copy->m_display = m_display;
        copy->CopyBasicFrom(*this);
        copy->m_usesAddress = m_usesAddress;
        if (m_program)
        {
            m_program->AddRef();
            copy->m_program = m_program;
        }
        return copy;
    }
}
