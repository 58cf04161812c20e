#pragma once
// The OpenGL back ends of vertex programs, created by name in the plugin group "VertexProgramOpenGL":
//  - "NVidia" (VertexProgramOpenGLNV): NV_vertex_program 1.0, 1.1 and 2. Constant registers are the driver's
//    program parameters; four-row matrices are tracked by the driver.
//  - "ARB" (VertexProgramOpenGLARB): ARB_vertex_program 1.0. Constant register c[i] is program.env[i], declared
//    'PARAM c[N] = { program.env[0..N-1] };', so uploads, the environment and the state constants work as on NV;
//    matrices are computed in software when the program is enabled.
//
// Writing program texts for the ARB back end: ARB does not promise that the conventional vertex arrays alias
// the generic attributes (NV does). A program reads its layout's conventional arrays by name (vertex.position,
// vertex.normal, vertex.color, vertex.texcoord[n]) and its generic arrays (the program layouts, custom layouts
// for programs, weights as vertex.attrib[1], matrix indices as vertex.attrib[6]) as vertex.attrib[n]. Native
// sections name their dialect, API_NATIVE(OpenGL_ARB) with a "!!ARBvp1.0" text or API_NATIVE(OpenGL_NV) with a
// "!!VP" text; a native ARB text reads the binding header's program.local[i] as program.env[i].
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/RenderOpenGL/GLTypes.h"
#include "Qov/RenderSystem/Programs/VertexProgramBasic.h"

namespace Qov
{
    class DisplayOpenGL;

    // The device program, shared by a program and its clones; deleting the last reference deletes it.
    class ProgramId : public ReferenceCount
    {
    public:
        ProgramId(GL::GLuint programId, bool arb) : id(programId), m_arb(arb) {}
        GL::GLuint id;

    protected:
        ~ProgramId() override;

    private:
        bool m_arb;
    };

    // A back end is a program (counted through VertexProgram's shared reference count) and a plugin instance
    // (which only keeps its factory): the plugin instance's own count is never used, so its second count base is
    // harmless.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winaccessible-base"
    class VertexProgramOpenGLPlugin : public VertexProgramBasic, public PluginInstance
    {
    public:
        // The back end of that name, attached to the display and vertex type when it is usable; null otherwise.
        static VertexProgram* Create(const char* name, DisplayOpenGL* display, VertexType* vertexType);

        // Keeps the display and the program's vertex type; the first object of the back end describes the target.
        // A null display answers extension questions from the current GL's extension string (tools, tests).
        virtual void Attach(DisplayOpenGL* display, VertexType* vertexType);
        virtual bool IsUsable() const { return true; }

        bool SetVertexType(VertexType* type) override;
        int GetApiId() const override { return 0; }
        // With a display, the display's capabilities answer; without one, generations 1.x, and 2.0 when the
        // back end has it.
        bool IsSupported(float generation) override;
        virtual bool SupportsGeneration2() const { return false; }
        bool DefineConstant(ProgramSymbol* symbol) override;
        int GetSwizzleConstant() override;

        // Constant registers and parameters. An environment index outside 0 .. maxEnv - 1 is refused (false).
        void UploadParameters() override;
        bool SetParameter(const ParameterHandle& handle, const float v[4]) override;
        bool SetParameterArray(const ParameterHandle& handle, const float* values) override;
        bool SetLocalParameter(int index, const float v[4]) override;
        bool SetLocalParameters(int index, const float* values, int count) override;
        bool SetConstantRegister(int index, const float v[4]) override;
        bool SetConstantRegisters(int index, const float* values, int count) override;
        bool SetEnvParameter(int index, const float v[4]) override;

        DisplayOpenGL* GetDisplayGL() const { return m_displayGL; }
        GL::GLuint GetProgramId() const { return m_program ? m_program->id : 0; }
        const ProgramId* GetDeviceProgram() const { return m_program; }

    protected:
        explicit VertexProgramOpenGLPlugin(VertexApiData& api);
        ~VertexProgramOpenGLPlugin() override;

        bool HasExtension(const char* name) const;
        // The program the display records as current (set by Enable, cleared by End).
        VertexProgram* CurrentProgram() const;
        void SetCurrentProgram(VertexProgram* program) const;
        void ComputeArrayMask();
        void AdoptProgram(ProgramId* program);
        // Writes count registers from reg into the device.
        virtual void DeviceWrite(int reg, const float* values, int count) = 0;
        // This back end's program that the display records as current, or null.
        VertexProgramOpenGLPlugin* CurrentOfThisBackEnd() const;

        DisplayOpenGL* m_displayGL = nullptr;
        ProgramId* m_program = nullptr;
    };

    class VertexProgramOpenGLNV : public VertexProgramOpenGLPlugin
    {
    public:
        VertexProgramOpenGLNV();

        // The NV target description (process-wide).
        static VertexApiData& NvApi();
        static bool HasVersion11();
        static bool HasVersion2();
        static const PooledString& VendorApiName();

        void Attach(DisplayOpenGL* display, VertexType* vertexType) override;
        bool AcceptsApi(const PooledString& apiName) override;
        bool SupportsGeneration2() const override { return HasVersion2(); }
        bool SetOptions(const std::vector<PooledString>& options) override;
        bool GenerateText(const std::vector<Instruction*>& instructions) override;
        void WriteHeader(std::string& text) override;
        void FixInstructionText(std::string& text) override;
        bool LoadNative(const PooledString& name, const char* text) override;
        bool LoadNativeText(const TextBuffer& text) override;
        bool Realise() override;
        bool Enable(bool uploadParameters) override;
        bool End() override;
        void UpdateTrackedMatrices() override;
        VertexProgram* Clone() override;

    protected:
        ~VertexProgramOpenGLNV() override = default;
        void DeviceWrite(int reg, const float* values, int count) override;
    };

    class VertexProgramOpenGLARB : public VertexProgramOpenGLPlugin
    {
    public:
        VertexProgramOpenGLARB();

        static VertexApiData& ArbApi();

        void Attach(DisplayOpenGL* display, VertexType* vertexType) override;
        bool IsUsable() const override;
        bool AcceptsApi(const PooledString& apiName) override;
        bool SetOptions(const std::vector<PooledString>& options) override;
        bool GenerateText(const std::vector<Instruction*>& instructions) override;
        bool CompileInstruction(const VertexInstruction& instruction) override;
        void WriteHeader(std::string& text) override;
        void FixInstructionText(std::string& text) override;
        bool BindAttribute(ProgramSymbol* symbol) override;
        bool AllocateRegisters(void* symbols, bool nativeText) override;
        bool LoadNative(const PooledString& name, const char* text) override;
        bool LoadNativeText(const TextBuffer& text) override;
        bool Realise() override;
        bool Enable(bool uploadParameters) override;
        bool End() override;
        VertexProgram* Clone() override;

        // The driver's message for the last rejected text of this process ("" when none).
        static const std::string& LastDriverError();

    protected:
        ~VertexProgramOpenGLARB() override = default;
        void DeviceWrite(int reg, const float* values, int count) override;

    private:
        bool m_usesAddress = false;
        bool m_failedClip = false;
    };
#pragma GCC diagnostic pop
}
