// The plugin base of the OpenGL vertex-program back ends and the NV_vertex_program back end.
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        // The current program when no display keeps it (a back end driven without a display).
        VertexProgram* g_vpCurrentWithoutDisplay = nullptr;

        // NV_vertex_program state of the process.
        bool g_nvVersion11 = false;
        // Implies g_nvVersion11: Attach sets both when the version 2 extension is present.
        bool g_nvVersion2 = false;

        // Holds the vendor-specific API name that AcceptsApi compares against. It keeps its
        // starting value until Attach recognises the vendor string of the driver.
        PooledString& NvVendorName()
        {
            static PooledString name("UNINITIALIZED");
            return name;
        }
    }

    // Runs when the last program sharing the id lets go. The name must be deleted through the
    // extension that generated it, and the GL context has to be usable at that moment.
    ProgramId::~ProgramId()
    {
        if (m_arb)
            GL::glDeleteProgramsARB(1, &id);
        else
            GL::glDeleteProgramsNV(1, &id);
    }

    // ---- the plugin base ----

    VertexProgramOpenGLPlugin::VertexProgramOpenGLPlugin(VertexApiData& api) : VertexProgramBasic(nullptr, nullptr, api)
    {
    }

    // The current-program record is a plain pointer, so it is cleared before the object goes away.
    // Both calls go through m_displayGL, which means that a display given to Attach must still
    // exist here. Clones hold their own references to the device program and keep it alive.
    VertexProgramOpenGLPlugin::~VertexProgramOpenGLPlugin()
    {
        if (CurrentProgram() == this)
            SetCurrentProgram(nullptr);
        if (m_program)
            m_program->Release();
        SetFactory(nullptr);
    }

    // Looks the name up in the plugin group, lets the factory build the object and only then
    // attaches and tests it. Every failure returns null after releasing what had been obtained so
    // far.
    VertexProgram* VertexProgramOpenGLPlugin::Create(const char* name, DisplayOpenGL* display, VertexType* vertexType)
    {
        PluginType* type = nullptr;
        if (GetPluginTypeInGroup(PluginGroupId::VertexProgramOpenGL, PooledString(name), type) != 0 || !type)
            return nullptr;
        VertexProgramOpenGLPlugin* program = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* object = factory->CreateInstance();
            program = dynamic_cast<VertexProgramOpenGLPlugin*>(object);
            // An object of some other class is released as a plugin instance, since it has no
            // program count to use.
            if (!program && object)
                object->Release();
        }
        // The lookup's reference to the type is given back on success and failure alike, hence
        // before the null test.
        type->Release();
        if (!program)
            return nullptr;
        // Attach has to precede IsUsable, because the extension test reads the display that Attach
        // stores.
        program->Attach(display, vertexType);
        if (!program->IsUsable())
        {
            // The cast selects the count of VertexProgram, the one that governs the object's
            // lifetime; the plugin base has a count of its own.
            static_cast<VertexProgram*>(program)->Release();
            return nullptr;
        }
        return program;
    }

    // Calls the base version of SetVertexType by name. The override in this class would also run
    // ComputeArrayMask, which loading a program does later anyway.
    void VertexProgramOpenGLPlugin::Attach(DisplayOpenGL* display, VertexType* vertexType)
    {
        m_displayGL = display;
        m_display = display;
        VertexProgram::SetVertexType(vertexType);
    }

    // A display answers when there is one. Otherwise the extension string of the current GL is
    // searched, and a null or empty name gives false.
    bool VertexProgramOpenGLPlugin::HasExtension(const char* name) const
    {
        if (m_displayGL)
            return m_displayGL->HasExtension(name);
        // Without a loaded GL there are no extensions.
        const char* all = GL::glGetString ? reinterpret_cast<const char*>(GL::glGetString(GL::GL_EXTENSIONS)) : nullptr;
        if (!all || !name || !*name)
            return false;
        const std::size_t n = std::strlen(name);
        // Accepts whole words only. Searching "GL_NV_vertex_program" may hit
        // "GL_NV_vertex_program1_1" first, but the character at offset 20 is '1', so the search
        // moves on. Testing at == all first keeps at[-1] from reading before the string.
        for (const char* at = std::strstr(all, name); at; at = std::strstr(at + 1, name))
            if ((at == all || at[-1] == ' ') && (at[n] == ' ' || at[n] == '\0'))
                return true;
        return false;
    }

    // The record belongs to the GL context when the display has one, so each context has its own
    // current program; otherwise the process-wide pointer serves.
    VertexProgram* VertexProgramOpenGLPlugin::CurrentProgram() const
    {
        if (m_displayGL && m_displayGL->GetGLContext())
            return static_cast<VertexProgram*>(m_displayGL->GetGLContext()->currentVertexProgram);
        return g_vpCurrentWithoutDisplay;
    }

    // Must choose between context and global by the same test as CurrentProgram. No reference is
    // taken here, which is why the destructor clears the record.
    void VertexProgramOpenGLPlugin::SetCurrentProgram(VertexProgram* program) const
    {
        if (m_displayGL && m_displayGL->GetGLContext())
            m_displayGL->GetGLContext()->currentVertexProgram = program;
        else
            g_vpCurrentWithoutDisplay = program;
    }

    // Keeps one back end from writing through the program of the other: if an ARB program is
    // current, an NV object gets null here, because the two refer to different descriptions.
    VertexProgramOpenGLPlugin* VertexProgramOpenGLPlugin::CurrentOfThisBackEnd() const
    {
        auto* current = dynamic_cast<VertexProgramOpenGLPlugin*>(CurrentProgram());
        return current && &current->m_api == &m_api ? current : nullptr;
    }

    // Hands the vertex type to the display again after a new program or type. Without a display or
    // a type there is nothing to set up.
    void VertexProgramOpenGLPlugin::ComputeArrayMask()
    {
        if (m_displayGL && m_vertexType)
            m_displayGL->SetupVertexType(m_vertexType, true, 0);
    }

    // Takes over the caller's reference without adding one, and drops the reference to the
    // previous program. The argument has to be a newly made ProgramId, as in both LoadNativeText
    // methods: passing the one already held would release it first.
    void VertexProgramOpenGLPlugin::AdoptProgram(ProgramId* program)
    {
        if (m_program)
            m_program->Release();
        m_program = program;
    }

    // Without a display 1.0 and 1.1 pass, 2.0 passes only if the back end has it, and values such
    // as 0.9 or 2.5 fail.
    bool VertexProgramOpenGLPlugin::IsSupported(float generation)
    {
        if (m_displayGL)
            return VertexProgram::IsSupported(generation);
        return (generation >= 1.0f && generation < 2.0f) || (generation == 2.0f && SupportsGeneration2());
    }

    // The array setup is refreshed only if the base accepts the type; a refusal leaves it alone.
    bool VertexProgramOpenGLPlugin::SetVertexType(VertexType* type)
    {
        if (!VertexProgram::SetVertexType(type))
            return false;
        ComputeArrayMask();
        return true;
    }

    // Reserves one register for the constant and records its value for UploadParameters. If no
    // register is left, the result is false and the symbol is untouched.
    bool VertexProgramOpenGLPlugin::DefineConstant(ProgramSymbol* symbol)
    {
        const int reg = AllocateConstants(1, false);
        if (reg < 0)
            return false;
        auto* r = new VPSymbol();
        r->isConstant = true;
        r->index = reg;
        r->text = "c";
        symbol->reg = r;
        // A constant with the direct hint gets its register but no upload record, so
        // UploadParameters does not write it.
        if (!(symbol->hints & kHintDirect))
        {
            ConstantUpload u;
            u.reg = reg;
            // UploadParameters treats any type but 2 as a value held in the record itself; type 2
            // is fetched from the environment store instead.
            u.type = 3;
            std::memcpy(u.value, symbol->value, sizeof u.value);
            m_uploads.push_back(u);
        }
        return true;
    }

    // Supplies the constant (0, 1, -1, 2), whose components can stand for those literals in an
    // expanded swizzle. It is allocated at the first request and reused afterwards. When no
    // register is free the result is -1 and the member stays negative, so a later call tries
    // again.
    int VertexProgramOpenGLPlugin::GetSwizzleConstant()
    {
        if (m_swizzleConstant < 0)
        {
            const int reg = AllocateConstants(1, false);
            if (reg < 0)
                return -1;
            m_swizzleConstant = reg;
            ConstantUpload u;
            u.reg = reg;
            u.type = 3;
            const float k[4] = {0.0f, 1.0f, -1.0f, 2.0f};
            std::memcpy(u.value, k, sizeof k);
            m_uploads.push_back(u);
        }
        return m_swizzleConstant;
    }

    // Replays the recorded constants into the device. Environment values are read from the shared
    // store at this moment, so a change made while another program was current is picked up here.
    void VertexProgramOpenGLPlugin::UploadParameters()
    {
        for (const ConstantUpload& u : m_uploads)
        {
            if (u.type == 2)
            {
                // With 96 registers the store has 384 floats: index 95 ends exactly at 384 and
                // passes, index 96 would need 388 and is skipped, leaving its register unchanged.
                if (u.envIndex >= 0 && std::size_t(u.envIndex) * 4 + 4 <= m_api.envStore.size())
                    DeviceWrite(u.reg, &m_api.envStore[std::size_t(u.envIndex) * 4], 1);
            }
            else
                DeviceWrite(u.reg, u.value, 1);
        }
    }

    // The shared store is updated for every program of the back end, but only the current program
    // is written to the device, and only if it has a record for this index. Others receive the
    // value when they are enabled with an upload.
    bool VertexProgramOpenGLPlugin::SetEnvParameter(int index, const float v[4])
    {
        if (index < 0 || index >= m_api.maxEnv || std::size_t(index) * 4 + 4 > m_api.envStore.size() || !v)
            return false;
        std::memcpy(&m_api.envStore[std::size_t(index) * 4], v, sizeof(float) * 4);
        // The value goes to the register that the current program assigned to the parameter, which
        // need not equal the environment index.
        if (VertexProgramOpenGLPlugin* current = CurrentOfThisBackEnd())
            if (const ConstantUpload* record = current->EnvRecord(index))
                current->DeviceWrite(record->reg, v, 1);
        return true;
    }

    // Null values or a count below one do nothing and still return true. Otherwise the records are
    // updated whether or not the program is current, so that the next upload sends the new values.
    bool VertexProgramOpenGLPlugin::SetLocalParameters(int index, const float* values, int count)
    {
        if (!values || count <= 0)
            return true;
        // Registers without a record are skipped here, yet the device write below still covers the
        // whole range. That write is all or nothing: index 94 with count 4 and maxEnv 96 ends at
        // 98, so nothing reaches the device although the records have changed.
        for (int k = 0; k < count; ++k)
            if (ConstantUpload* record = LocalRecord(index + k))
                std::memcpy(record->value, values + 4 * k, sizeof record->value);
        // A local's register is its index; writes outside the constant file are dropped.
        if (CurrentProgram() == this && index >= 0 && index + count <= m_api.maxEnv)
            DeviceWrite(index, values, count);
        return true;
    }

    bool VertexProgramOpenGLPlugin::SetLocalParameter(int index, const float v[4])
    {
        return SetLocalParameters(index, v, 1);
    }

    // Accepts handles of exactly one register; longer ones have to go through SetParameterArray.
    bool VertexProgramOpenGLPlugin::SetParameter(const ParameterHandle& handle, const float v[4])
    {
        if (handle.count != 1)
            return false;
        if (handle.global)
            return SetEnvParameter(handle.index, v);
        return SetLocalParameters(handle.index, v, 1);
    }

    // A local array is passed on in one call, a global one register by register through
    // SetEnvParameter.
    bool VertexProgramOpenGLPlugin::SetParameterArray(const ParameterHandle& handle, const float* values)
    {
        if (!values || handle.count <= 0)
            return true;
        if (!handle.global)
            return SetLocalParameters(handle.index, values, handle.count);
        // Checked before the loop so that an array that does not fit changes nothing: index 90
        // with count 8 and maxEnv 96 is refused before the first register is stored.
        if (handle.index < 0 || handle.index + handle.count > m_api.maxEnv)
            return false;
        for (int k = 0; k < handle.count; ++k)
            if (!SetEnvParameter(handle.index + k, values + 4 * k))
                return false;
        return true;
    }

    // Writes the register directly, without touching the records or asking which program is
    // current. An upload at the next Enable replaces the value if a record exists for the same
    // register.
    bool VertexProgramOpenGLPlugin::SetConstantRegister(int index, const float v[4])
    {
        DeviceWrite(index, v, 1);
        return true;
    }

    // As with the single register, nothing is remembered, so the values last only until something
    // else writes these registers.
    bool VertexProgramOpenGLPlugin::SetConstantRegisters(int index, const float* values, int count)
    {
        DeviceWrite(index, values, count);
        return true;
    }

    // ---- NV_vertex_program ----

    namespace
    {
        constexpr GL::GLenum kNvTarget = GL::GL_VERTEX_PROGRAM_NV;

        // Indexed by opcode, so the order must follow the opcode enumeration. A null entry has no
        // direct mnemonic in version 1.0; Attach fills in three of them for 1.1.
        const char* const kNvMnemonics10[kVertexOpcodeCount] = {
            "ERROR ", nullptr, "ADD ", "ARL ", "DP3 ", "DP4 ", nullptr, "DST ", nullptr, "EXP ", nullptr, nullptr,
            nullptr, "LIT ", "LOG ", nullptr, "MAD ", "MAX ", "MIN ", "MOV ", "MUL ", nullptr, nullptr, "RCP ",
            "RSQ ", "SGE ", nullptr, "SLT ", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    }

    // Shared by all NV programs, and its address tells them apart from ARB programs in
    // CurrentOfThisBackEnd.
    VertexApiData& VertexProgramOpenGLNV::NvApi()
    {
        static VertexApiData api;
        return api;
    }
    // Reads false until an Attach has examined the extensions.
    bool VertexProgramOpenGLNV::HasVersion11() { return g_nvVersion11; }
    bool VertexProgramOpenGLNV::HasVersion2() { return g_nvVersion2; }
    const PooledString& VertexProgramOpenGLNV::VendorApiName() { return NvVendorName(); }

    VertexProgramOpenGLNV::VertexProgramOpenGLNV() : VertexProgramOpenGLPlugin(NvApi()) {}

    // Each object stores its display and vertex type, but the shared description is filled only
    // when JoinApi returns true. The extension flags are set first, because the mnemonics and
    // register counts below depend on them.
    void VertexProgramOpenGLNV::Attach(DisplayOpenGL* display, VertexType* vertexType)
    {
        VertexProgramOpenGLPlugin::Attach(display, vertexType);
        if (!JoinApi())
            return;
        VertexApiData& api = m_api;
        g_nvVersion2 = HasExtension("GL_NV_vertex_program2");
        // Version 2 counts as 1.1 even if the driver does not list the older extension, so later
        // tests for 1.1 need not ask for both.
        g_nvVersion11 = g_nvVersion2 || HasExtension("GL_NV_vertex_program1_1");
        for (int i = 0; i < kVertexOpcodeCount; ++i)
            api.mnemonics[i] = kNvMnemonics10[i];
        if (g_nvVersion11)
        {
            api.mnemonics[kVopAbs] = "ABS ";
            api.mnemonics[kVopDph] = "DPH ";
            api.mnemonics[kVopSub] = "SUB ";
        }
        // The generation fixes the size: 256 registers for version 2, otherwise 96, which makes
        // the environment store 1024 or 384 floats.
        const int count = g_nvVersion2 ? 256 : 96;
        api.maxTemporaries = g_nvVersion2 ? 16 : 12;
        api.maxEnv = api.maxLocal = api.maxConstants = count;
        // Cleared: an environment parameter that was never set uploads zeros.
        api.envStore.assign(std::size_t(count) * 4, 0.0f);
        // NV gives the conventional arrays fixed attribute numbers. Texture coordinates start at
        // 8, so set 2 is read as v[10]; the flag marks the entries that take an index.
        static const VertexApiData::AttributeRegister attributes[9] = {
            {0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {8, true}, {6, false}, {0, true}};
        // The names of indexed results are left open for indexedResultFormat to finish: "o[TEX"
        // with index 3 becomes "o[TEX3]".
        static const VertexApiData::ResultRegister results[7] = {{"o[HPOS]", false}, {"o[COL0]", false},
                                                                 {"o[COL1]", false}, {"o[FOGC]", false},
                                                                 {"o[PSIZ]", false}, {"o[CLP", true},
                                                                 {"o[TEX", true}};
        std::memcpy(api.attributeRegisters, attributes, sizeof attributes);
        std::memcpy(api.resultRegisters, results, sizeof results);
        api.attributeFormat = "v[%d]";
        api.indexedResultFormat = "%s%d]";
        api.addressName = "A0";
        api.temporaryFormat = "R%d";
        api.terminator = ";";
        api.logMnemonic = "LOG ";
        api.expMnemonic = "EXP ";
        api.alignMatrices = true;
        api.allowProgramMatrices = true;
        // The vendor string selects an additional API name for AcceptsApi. A missing or different
        // string leaves the name as it was.
        const char* vendor = GL::glGetString ? reinterpret_cast<const char*>(GL::glGetString(GL::GL_VENDOR)) : nullptr;
        if (vendor)
        {
            if (std::strcmp(vendor, "ATI Technologies Inc.") == 0)
                NvVendorName() = "OpenGLnvATI";
            else if (std::strcmp(vendor, "Matrox Graphics Inc.") == 0)
                NvVendorName() = "OpenGLnvMTX";
            else if (std::strcmp(vendor, "NVIDIA Corporation") == 0)
                NvVendorName() = "OpenGLnvNV";
        }
        api.apiName = "NV_vertex_program";
    }

    // Depends on the version flag and vendor name found by Attach, so it has to be asked after
    // one. The NV20 name is accepted only with version 2.
    bool VertexProgramOpenGLNV::AcceptsApi(const PooledString& apiName)
    {
        static const PooledString openGL("OpenGL"), openGLNV("OpenGL_NV"), openGLNV20("OpenGL_NV20");
        return apiName == openGLNV || apiName == openGL || apiName == NvVendorName() ||
               (apiName == openGLNV20 && g_nvVersion2);
    }

    // Works like the ARB version, but writes the position option under its NV name and only from
    // version 1.1 on. On 1.0 the request adds no text, and the result is still true.
    bool VertexProgramOpenGLNV::SetOptions(const std::vector<PooledString>& options)
    {
        static const PooledString invariant("ARB_position_invariant"), offset64("QOV_index_offset_64");
        std::string lines;
        for (const PooledString& option : options)
        {
            if (option == invariant)
            {
                if (g_nvVersion11)
                    lines += "OPTION NV_position_invariant;";
            }
            else if (option == offset64)
                m_relativeBias = -64;
        }
        m_pendingText.insert(0, lines);
        return true;
    }

    // Names the newest dialect the driver has, matching the mnemonics that Attach selected from
    // the same flags.
    void VertexProgramOpenGLNV::WriteHeader(std::string& text)
    {
        if (g_nvVersion2)
            text += "!!VP2.0";
        else
            text += g_nvVersion11 ? "!!VP1.1" : "!!VP1.0";
    }

    // Header and options come first, then the instructions and END; NV registers need no
    // declarations. The pending text is consumed before compilation starts, so after a failure the
    // options have to be set again before another attempt, while m_text keeps its old content.
    bool VertexProgramOpenGLNV::GenerateText(const std::vector<Instruction*>& instructions)
    {
        m_instructionText.clear();
        std::string text;
        WriteHeader(text);
        text += m_pendingText;
        m_pendingText.clear();
        for (Instruction* i : instructions)
        {
            auto* vi = dynamic_cast<VertexInstruction*>(i);
            if (!vi || !CompileInstruction(*vi))
                return false;
        }
        text += m_instructionText;
        text += "END";
        m_instructionText.clear();
        m_text = text.c_str();
        return true;
    }

    // Puts mnemonics and register names into upper case in place. Swizzles and the c[, v[ and o[
    // prefixes must keep their lower case. "mul r0.xyz, c[12].x;" becomes "MUL R0.xyz, c[12].x;".
    void VertexProgramOpenGLNV::FixInstructionText(std::string& text)
    {
        const std::size_t n = text.size();
        std::size_t i = 0;
        while (i < n)
        {
            const char c = text[i];
            if (c == '.')
            {
                // Passes over the point and the run of w, x, y and z behind it, so that a swizzle
                // or write mask is not converted.
                ++i;
                while (i < n && text[i] >= 'w' && text[i] <= 'z')
                    ++i;
                ++i; // the character after the run stays too
                continue;
            }
            if (c >= 'a' && c <= 'z')
            {
                if (i + 1 < n && text[i + 1] == '[' && (c == 'c' || c == 'v' || c == 'o'))
                {
                    // Skips the letter, the bracket and the first character inside it; scanning
                    // resumes at the second character of the index.
                    i += 3;
                    continue;
                }
                text[i] = char(c - 'a' + 'A');
            }
            ++i;
        }
    }

    // Starts at the first exclamation mark and leaves the check of the dialect to the driver.
    // Without such a mark nothing is changed.
    bool VertexProgramOpenGLNV::LoadNative(const PooledString& name, const char* text)
    {
        const char* start = text ? std::strchr(text, '!') : nullptr;
        if (!start)
            return false;
        SetName(name);
        m_text = start;
        return LoadNativeText(m_text);
    }

    // Loads the text into a new program name and adopts it only if the driver raised no error;
    // otherwise the previous program stays. NV loads by name, so unlike the ARB path nothing is
    // bound here.
    bool VertexProgramOpenGLNV::LoadNativeText(const TextBuffer& text)
    {
        m_constantMap.clear();
        m_constantMap.shrink_to_fit();
        // Removes an earlier pending error, because the check after the load relies on glGetError
        // alone.
        GL::glGetError();
        GL::GLuint id = 0;
        GL::glGenProgramsNV(1, &id);
        GL::glLoadProgramNV(kNvTarget, id, GL::GLsizei(text.Length()),
                            reinterpret_cast<const GL::GLubyte*>(text.Text()));
        if (GL::glGetError() != GL::GL_NO_ERROR)
        {
            GL::glDeleteProgramsNV(1, &id);
            return false;
        }
        // False makes the destructor use the NV delete call that fits glGenProgramsNV.
        AdoptProgram(new ProgramId(id, false));
        ComputeArrayMask();
        return true;
    }

    // Binds after loading, since the load itself leaves the binding as it was.
    bool VertexProgramOpenGLNV::Realise()
    {
        if (!LoadNativeText(m_text))
            return false;
        GL::glBindProgramNV(kNvTarget, GetProgramId());
        return true;
    }

    // Becomes current before anything is sent, so that setters called from now on write through.
    // Constants may go out before the bind because NV program parameters belong to the target and
    // are shared by its programs.
    bool VertexProgramOpenGLNV::Enable(bool uploadParameters)
    {
        SetCurrentProgram(this);
        if (uploadParameters)
            UploadParameters();
        UpdateTrackedMatrices();
        GL::glBindProgramNV(kNvTarget, GetProgramId());
        GL::glEnable(kNvTarget);
        return true;
    }

    // Besides disabling the target, this stops the matrix tracking that UpdateTrackedMatrices
    // started. Otherwise the driver would go on rewriting those registers under the next program.
    bool VertexProgramOpenGLNV::End()
    {
        GL::glDisable(kNvTarget);
        SetCurrentProgram(nullptr);
        // Only four-row entries were handed to the driver, so the test must stay the same as in
        // UpdateTrackedMatrices.
        for (const StateTrack& t : m_trackedMatrices)
            if (t.lastRow == t.firstRow + 3)
                GL::glTrackMatrixNV(kNvTarget, GL::GLuint(t.reg), GL::GL_ZERO, GL::GL_IDENTITY_NV);
        return true;
    }

    // Four-row matrices are tracked by the driver and follow later changes by themselves. Shorter
    // ones are copied as they are now, so they need another call after the matrix changes.
    void VertexProgramOpenGLNV::UpdateTrackedMatrices()
    {
        static const GL::GLenum transforms[4] = {GL::GL_IDENTITY_NV, GL::GL_INVERSE_NV, GL::GL_TRANSPOSE_NV,
                                                 GL::GL_INVERSE_TRANSPOSE_NV};
        for (const StateTrack& t : m_trackedMatrices)
        {
            if (t.lastRow != t.firstRow + 3)
            {
                const Matrix4 m = TrackedMatrix(t);
                float rows[16];
                int count = 0;
                // Rows 0 to 2 give a count of 3 and fill registers t.reg to t.reg + 2. The limits
                // on r keep the copy inside the matrix and the 16 floats; a negative first row
                // copies nothing.
                for (int r = t.firstRow; r <= t.lastRow && r >= 0 && r < 4; ++r, ++count)
                    for (int c = 0; c < 4; ++c)
                        rows[count * 4 + c] = m.At(r, c);
                if (count > 0)
                    GL::glProgramParameters4fvNV(kNvTarget, GL::GLuint(t.reg), count, rows);
                continue;
            }
            // A kind not listed below keeps GL_ZERO, which turns tracking off for its registers.
            GL::GLenum matrix = GL::GL_ZERO;
            switch (t.kind)
            {
            case kBkMatrixMvp: matrix = GL::GL_MODELVIEW_PROJECTION_NV; break;
            case kBkMatrixModelview: matrix = GL::GL_MODELVIEW; break;
            case kBkMatrixProjection: matrix = GL::GL_PROJECTION; break;
            case kBkMatrixTexture: matrix = GL::GL_TEXTURE; break;
            // The program matrix names are consecutive, so index 2 gives GL_MATRIX2_NV.
            case kBkMatrixProgram: matrix = GL::GL_MATRIX0_NV + GL::GLenum(t.index); break;
            default: break;
            }
            // The extension accepts only a first register that is a multiple of four. A modifier
            // outside 0 to 3 falls back to the untransformed matrix.
            GL::glTrackMatrixNV(kNvTarget, GL::GLuint(t.reg), matrix,
                                transforms[t.modifier >= 0 && t.modifier < 4 ? t.modifier : 0]);
        }
    }

    // Null values, a count below one or a negative register write nothing. One register uses the
    // single call, several go out together in one array call.
    void VertexProgramOpenGLNV::DeviceWrite(int reg, const float* values, int count)
    {
        if (!values || count <= 0 || reg < 0)
            return;
        if (count == 1)
            GL::glProgramParameter4fvNV(kNvTarget, GL::GLuint(reg), values);
        else
            GL::glProgramParameters4fvNV(kNvTarget, GL::GLuint(reg), count, values);
    }

    // The copy receives the display pointers directly instead of through Attach, and shares the
    // device program with a reference of its own. If this program has not been loaded, the copy
    // has no device program either and reports id 0.
    VertexProgram* VertexProgramOpenGLNV::Clone()
    {
        auto* copy = new VertexProgramOpenGLNV();
        copy->SetFactory(Factory());
        copy->m_displayGL = m_displayGL;
        copy->m_display = m_display;
        copy->CopyBasicFrom(*this);
        if (m_program)
        {
            m_program->AddRef();
            copy->m_program = m_program;
        }
        return copy;
    }
}
