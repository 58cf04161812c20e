#pragma once
// The OpenGL texture-combiner back ends. TextureCombinerOpenGLPlugin is their base (a plugin of the group
// "TextureCombinerOpenGL"); TextureCombinerOpenGLNV turns the parsed instructions into register-combiner and
// texture-shader state recorded in a display list (or loads an NV fragment program), and TextureCombinerOpenGLATI
// writes one ARB fragment program for them, which also runs on drivers without the NV extensions.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/RenderOpenGL/GLTypes.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace Qov
{
    class DisplayOpenGL;
    class GLDisplayContext;

    // The program's own reference count (TextureCombiner's) governs its life; the plugin's count stays at one and
    // only brings the factory's release along when the object goes (LastReleased), so the second base is meant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winaccessible-base"
    class TextureCombinerOpenGLPlugin : public TextureCombiner, public PluginInstance
    {
    public:
        TextureCombinerOpenGLPlugin();

        virtual void SetDisplay(DisplayOpenGL* display);
        virtual bool IsUsable();

        DisplayOpenGL* GetDisplayGL() const { return m_displayGL; }

        // The back end of that name in the group "TextureCombinerOpenGL" for the display; null when there is none
        // or it cannot run there. The caller holds the one reference (TextureCombiner::Release).
        static TextureCombinerOpenGLPlugin* Create(const char* name, DisplayOpenGL* display);

    protected:
        ~TextureCombinerOpenGLPlugin() override = default;
        // Both reference counts end here: the object goes with the last release of either, then its factory.
        void LastReleased() override;
        // The cached state of the display's current context, null without one.
        GLDisplayContext* Context() const;
        bool IsCurrent() const;
        void MakeCurrent(bool on);
        // An instruction this back end cannot run as written: the first one is kept, and Realise refuses the
        // program with it (ReportFault).
        void NoteFault(int32_t line, const std::string& text);
        // Reports the kept fault as the program's diagnostic; false when there was none.
        bool ReportFault() const;

        DisplayOpenGL* m_displayGL = nullptr;

    private:
        std::string m_fault;
        int32_t m_faultLine = 0;
    };

    class TextureCombinerOpenGLNV : public TextureCombinerOpenGLPlugin
    {
    public:
        TextureCombinerOpenGLNV() = default;

        void SetDisplay(DisplayOpenGL* display) override;
        bool LoadNative(const PooledString& name, const char* text) override;
        bool Realise() override;
        bool Begin() override;
        bool End() override;
        bool AcceptsApi(const PooledString& apiName) override;
        bool AddInstruction(const Instruction& instruction) override;
        bool SetRegister(int index, const float value[4]) override;
        void SetOffsetTextureScale(int stage, float scale, bool keep) override;
        void SetOffsetTextureBias(int stage, float bias, bool keep) override;
        void SetOffsetTextureMatrix(int stage, const float m[4], bool keep) override;
        bool RunsNativeDialect(const char* text) const override;

        struct StageConstant
        {
            GL::GLenum stage = 0;
            GL::GLenum slot = 0;
            int32_t registerIndex = 0;
        };
        struct ProgramEntry
        {
            int32_t stage = 0;
            Instruction instruction;
        };
        struct SourceMapping
        {
            GL::GLenum reg = 0, mapping = 0, usage = 0;
            bool blue = false, alpha = false;
        };

        // The definition constant of a register: its "def" values, zeros when the program defines none.
        std::array<float, 4> DefinitionConstant(int index) const;
        const std::vector<ProgramEntry>& GetProgram() const { return m_program; }
        bool UsesTextureShaders() const { return m_textureShader != 0; }
        bool IsNativeProgram() const { return m_native != 0; }
        int32_t GetStageCount() const { return m_currentStage + 1; }

    protected:
        ~TextureCombinerOpenGLNV() override;

        bool SetupCombinerStage(const ProgramEntry& entry);
        void SetGeneralCombiner(int stage, GL::GLenum destination, bool writeColour, bool writeAlpha, int scale,
                                const SourceMapping inputs[4], bool select);
        void SetDotProductCombiner(int stage, GL::GLenum destination, int scale, const SourceMapping& a,
                                   const SourceMapping& b);
        void SetDot4Combiners(int stage, GL::GLenum destination, int scale, const SourceMapping& a,
                              const SourceMapping& b);
        static void ReadInstructionModifiers(const std::vector<int32_t>& modifiers, bool& saturate, int& scale);
        SourceMapping MapSourceOperand(const CombinerOperand& operand, bool negate) const;
        static void MapDestinationOperand(const CombinerOperand& operand, GL::GLenum& reg, bool& writeColour,
                                          bool& writeAlpha);
        static void MapTextureOperand(const CombinerOperand& operand, int& unit, GL::GLenum& mapping);
        void SetupTextureShaderStage(const ProgramEntry& entry);

    private:
        GL::GLuint m_list = 0;
        int32_t m_currentStage = -1;
        int32_t m_lastResetStage = -1;
        int32_t m_textureStage = 0;
        int32_t m_lastActiveUnit = 0;
        int32_t m_constEyeRegister = -1;
        uint8_t m_saturated[4] = {}; // r0 colour, r1 colour, r0 alpha, r1 alpha
        std::map<int32_t, std::array<float, 4>> m_definitions;
        std::vector<StageConstant> m_staticConstants;
        std::vector<StageConstant> m_registerConstants;
        std::vector<ProgramEntry> m_program;
        uint8_t m_textureShader = 0;
        uint8_t m_native = 0;
        bool m_realised = false;
        std::string m_nativeText;
    };

    class TextureCombinerOpenGLATI : public TextureCombinerOpenGLPlugin
    {
    public:
        TextureCombinerOpenGLATI() = default;

        bool IsUsable() override;
        bool LoadNative(const PooledString& name, const char* text) override;
        bool Realise() override;
        bool Begin() override;
        bool End() override;
        bool AcceptsApi(const PooledString& apiName) override;
        bool AddInstruction(const Instruction& instruction) override;
        bool SetRegister(int index, const float value[4]) override;
        void SetOffsetTextureScale(int stage, float scale, bool keep) override;
        void SetOffsetTextureBias(int stage, float bias, bool keep) override;
        void SetOffsetTextureMatrix(int stage, const float m[4], bool keep) override;
        bool RunsNativeDialect(const char* text) const override;

        // The fragment program of the instructions, with the fog of a display fog mode (0 none, 1 linear, 2 exp,
        // 3 exp2) applied to its result; a native text as written.
        std::string ProgramText(int fogMode) const;
        bool HoldsProgram() const { return m_realised || !m_nativeText.empty(); }

    protected:
        ~TextureCombinerOpenGLATI() override;

    private:
        // Loads one text into a new program object; 0 and a log line when the driver refuses it.
        GL::GLuint LoadProgram(const std::string& text);
        void SendLocals();

        std::vector<Instruction> m_instructions;
        std::map<int32_t, std::array<float, 4>> m_definitions;
        std::string m_nativeText;
        bool m_realised = false;
        GL::GLuint m_programs[4] = {}; // per fog mode
        bool m_loaded[4] = {};
    };
#pragma GCC diagnostic pop
}
