/*
 * Runs texture-combiner programs through the NV OpenGL extensions, either translated to register
 * combiners and texture shaders or given to the driver as fragment program text. For a translated
 * program, AddInstruction assigns stages and constant slots and notes the first fault, and Realise
 * compiles the result into one display list. LoadNative takes the place of both for program text.
 * Begin sends the changeable values and switches the program on; End switches it off. The
 * display's context names the current combiner, which tells SetRegister whether a translated
 * program's constant must reach GL at once.
 */
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <cstring>

namespace Qov
{
    // ---- the base of the back ends ----

    TextureCombinerOpenGLPlugin::TextureCombinerOpenGLPlugin() : TextureCombiner(nullptr) {}

    // Keeps the typed pointer, which leads to the GL state, equal to the one the base class holds.
    void TextureCombinerOpenGLPlugin::SetDisplay(DisplayOpenGL* display)
    {
        m_displayGL = display;
        m_display = display;
    }

    bool TextureCombinerOpenGLPlugin::IsUsable() { return true; }

    void TextureCombinerOpenGLPlugin::LastReleased() { PluginInstance::LastReleased(); }

    // Null until a display is set; IsCurrent is then false and MakeCurrent does nothing.
    GLDisplayContext* TextureCombinerOpenGLPlugin::Context() const
    {
        return m_displayGL ? m_displayGL->GetGLContext() : nullptr;
    }

    bool TextureCombinerOpenGLPlugin::IsCurrent() const
    {
        GLDisplayContext* context = Context();
        return context && context->currentTextureCombiner == static_cast<const TextureCombiner*>(this);
    }

    // Switching off clears the record whichever combiner it names, so an End has to pair with the
    // latest Begin.
    void TextureCombinerOpenGLPlugin::MakeCurrent(bool on)
    {
        if (GLDisplayContext* context = Context())
            context->currentTextureCombiner = on ? static_cast<TextureCombiner*>(this) : nullptr;
    }

    // Keeps the first fault with its line and drops later ones. Noting a fault does not stop the
    // program from being read; Realise refuses it afterwards through ReportFault.
    void TextureCombinerOpenGLPlugin::NoteFault(int32_t line, const std::string& text)
    {
        if (!m_fault.empty())
            return;
        m_fault = text;
        m_faultLine = line;
    }

    // True means that a fault was noted and has now been reported, so the caller must give up on
    // the program.
    bool TextureCombinerOpenGLPlugin::ReportFault() const
    {
        if (m_fault.empty())
            return false;
        ReportGfxDiagnostic(
            ComposeGfxDiagnostic(m_sourceName.Text(), m_name.Text(), unsigned(m_faultLine), m_fault.c_str()).c_str());
        return true;
    }

    // Makes the back end registered under this name and ties it to the display. The result is null
    // for an unknown name, for an object of another class and for a back end that finds itself
    // unusable; otherwise the caller takes over the new object's reference.
    TextureCombinerOpenGLPlugin* TextureCombinerOpenGLPlugin::Create(const char* name, DisplayOpenGL* display)
    {
        PluginType* type = nullptr;
        if (GetPluginTypeInGroup(PluginGroupId::TextureCombinerOpenGL, PooledString(name), type) != 0 || !type)
            return nullptr;
        TextureCombinerOpenGLPlugin* combiner = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* object = factory->CreateInstance();
            combiner = dynamic_cast<TextureCombinerOpenGLPlugin*>(object);
            // An object of the wrong class still holds the reference from its creation, which
            // would leak if it were merely ignored.
            if (!combiner && object)
                object->Release();
        }
        // The reference to the type came from the lookup and is given back whether or not an
        // object was made.
        type->Release();
        if (!combiner)
            return nullptr;
        // The display has to be set before IsUsable is asked, so that the answer can depend on it.
        combiner->SetDisplay(display);
        if (!combiner->IsUsable())
        {
            // The qualified name selects the Release of the TextureCombiner side; the object also
            // has the plug-in side, whose Release is used above.
            combiner->TextureCombiner::Release();
            return nullptr;
        }
        return combiner;
    }

    // ---- register combiners ----

    namespace
    {
        // Opcodes in this range occupy general combiner stages, while 14 to 34 address textures.
        // AddInstruction and SetupCombinerStage both rely on this split.
        constexpr int kNvArithmeticFirst = 3, kNvArithmeticLast = 13;
        // General combiner stages of the devices this back end is for; a program needing more would have its
        // last stages dropped by the driver.
        constexpr int kNvGeneralCombiners = 8;
        bool NvIsArithmetic(int opcode) { return opcode >= kNvArithmeticFirst && opcode <= kNvArithmeticLast; }
        bool NvIsTexture(int opcode) { return opcode >= 14 && opcode <= 34; }

        bool NvHasModifier(const std::vector<int32_t>& list, int code)
        {
            for (int32_t m : list)
                if (m == code)
                    return true;
            return false;
        }

        // The scale is a code, not a factor: 1 doubles, 2 multiplies by four and 4 halves.
        // Anything else, including the 0 that means no scale modifier, leaves the result unscaled.
        GL::GLenum NvScaleEnum(int scale)
        {
            switch (scale)
            {
            case 1: return GL::GL_SCALE_BY_TWO_NV;
            case 2: return GL::GL_SCALE_BY_FOUR_NV;
            case 4: return GL::GL_SCALE_BY_ONE_HALF_NV;
            default: return GL::GL_NONE;
            }
        }

        // Turns an operand into a combiner register name. Indices without a register give GL_ZERO,
        // which reads as 0.
        GL::GLenum NvRegister(const CombinerOperand& operand)
        {
            const int i = operand.index;
            switch (operand.kind)
            {
            case CombinerOperand::kConstant:
                // By now the index is a slot of the stage, 0 or 1, because AddInstruction has
                // replaced the program's constant number.
                return i == 0 ? GL::GL_CONSTANT_COLOR0_NV : i == 1 ? GL::GL_CONSTANT_COLOR1_NV : GL::GL_ZERO;
            case CombinerOperand::kTemporary: return i == 0 ? GL::GL_SPARE0_NV : i == 1 ? GL::GL_SPARE1_NV : GL::GL_ZERO;
            case CombinerOperand::kColour:
                return i == 0   ? GL::GL_PRIMARY_COLOR_NV
                       : i == 1 ? GL::GL_SECONDARY_COLOR_NV
                       : i == 2 ? GL::GL_FOG
                                : GL::GL_ZERO;
            default: return i >= 0 && i < 8 ? GL::GL_TEXTURE0_ARB + GL::GLenum(i) : GL::GL_ZERO;
            }
        }

        // Empties the error queue so that a following check sees only new errors. The bound of 64
        // ends the loop even if glGetError keeps answering with an error, as it may without a
        // working context.
        void NvClearErrors()
        {
            for (int i = 0; i < 64 && GL::glGetError() != GL::GL_NO_ERROR; ++i)
            {
            }
        }

        // Index order matches the inputs array of SetGeneralCombiner: entries 0 and 1 form the
        // product A x B, and 2 and 3 form C x D.
        const GL::GLenum kNvVariables[4] = {GL::GL_VARIABLE_A_NV, GL::GL_VARIABLE_B_NV, GL::GL_VARIABLE_C_NV,
                                            GL::GL_VARIABLE_D_NV};
    }

    // m_list holds a display-list name or, for a native program, a program name. The two are
    // separate name spaces with their own delete calls, so m_native picks the right one.
    TextureCombinerOpenGLNV::~TextureCombinerOpenGLNV()
    {
        if (m_displayGL && m_list && !m_native)
            GL::glDeleteLists(m_list, 1);
        if (m_displayGL && m_list && m_native)
            GL::glDeleteProgramsNV(1, &m_list);
    }

    void TextureCombinerOpenGLNV::SetDisplay(DisplayOpenGL* display) { TextureCombinerOpenGLPlugin::SetDisplay(display); }

    bool TextureCombinerOpenGLNV::AcceptsApi(const PooledString& apiName)
    {
        return std::strcmp(apiName.Text(), "OpenGLNV") == 0;
    }

    // Whatever precedes the first exclamation mark is skipped, so leading text does not hide the
    // header. Null text or text without the mark is not native.
    bool TextureCombinerOpenGLNV::RunsNativeDialect(const char* text) const
    {
        const char* bang = text ? std::strchr(text, '!') : nullptr;
        return bang && std::strncmp(bang, "!!FP1.0", 7) == 0;
    }

    // A constant that was never defined reads as four zeros.
    std::array<float, 4> TextureCombinerOpenGLNV::DefinitionConstant(int index) const
    {
        auto found = m_definitions.find(index);
        return found != m_definitions.end() ? found->second : std::array<float, 4>{};
    }

    // Takes one instruction of the program in order. It returns true even when it notes a fault,
    // so the caller learns of the failure only from Realise.
    bool TextureCombinerOpenGLNV::AddInstruction(const Instruction& instruction)
    {
        const int opcode = instruction.opcode;
        if (opcode == 1)
            return true;
        if (opcode == 0)
        {
            // Stores a constant definition by its register number; a second definition of the same
            // number replaces the first. No stage is used.
            if (!instruction.parameters.empty())
                m_definitions[instruction.parameters[0].index] = {instruction.constant[0], instruction.constant[1],
                                                                   instruction.constant[2], instruction.constant[3]};
            return true;
        }
        // A plain lookup, opcode 14, works with ordinary texturing. Any other texture opcode turns
        // texture shaders on for the whole program, and the plain lookups are then set up through
        // them too.
        if (NvIsTexture(opcode) && opcode != 14)
            m_textureShader = 1;
        // The combiners hold two temporaries; r2 and above would read zero and write nowhere.
        for (const CombinerOperand& operand : instruction.parameters)
            if (operand.kind == CombinerOperand::kTemporary && operand.index > 1)
                NoteFault(instruction.line, "The register combiners have no register r" +
                                                std::to_string(operand.index) + " (r0 and r1 only).");
        // A joined instruction shares the stage of the one before it, which lets one write colour
        // and the other alpha; an unjoined one opens the next stage.
        const bool arithmetic = NvIsArithmetic(opcode);
        if (arithmetic && !instruction.joinWithPrevious)
            ++m_currentStage;
        // Opcode 8 takes two stages. At stage 6 it fills 6 and 7 and still fits; at stage 7 it
        // would need 7 + 1 = 8, which is past the last one.
        if (arithmetic && m_currentStage + (opcode == 8 ? 1 : 0) >= kNvGeneralCombiners)
            NoteFault(instruction.line, "The program needs more than " + std::to_string(kNvGeneralCombiners) +
                                            " combiner stages.");
        // The entry holds its own copy of the instruction, so renumbering its constants does not
        // touch the caller's.
        ProgramEntry entry{m_currentStage, instruction};
        if (arithmetic)
        {
            const GL::GLenum stage = GL::GL_COMBINER0_NV + GL::GLenum(m_currentStage < 0 ? 0 : m_currentStage);
            int slot = 0;
            // A joined instruction has to count the slots its partner already took. Both lists are
            // counted because fixed and changeable constants share the same two slots of a stage.
            if (instruction.joinWithPrevious)
            {
                for (const StageConstant& c : m_staticConstants)
                    slot += c.stage == stage;
                for (const StageConstant& c : m_registerConstants)
                    slot += c.stage == stage;
            }
            for (CombinerOperand& operand : entry.instruction.parameters)
            {
                if (operand.kind != CombinerOperand::kConstant)
                    continue;
                // Looks for the same constant already placed in this stage, so that repeated reads
                // share one slot.
                int found = -1;
                for (const auto* list : {&m_staticConstants, &m_registerConstants})
                    for (const StageConstant& c : *list)
                        if (c.stage == stage && c.registerIndex == operand.index)
                            found = int(c.slot - GL::GL_CONSTANT_COLOR0_NV);
                if (found < 0)
                {
                    // A stage has two constant slots; a third distinct constant has none and fails the program.
                    if (slot > 1)
                    {
                        NoteFault(instruction.line, "A combiner stage reads more than two constants.");
                        found = 1;
                    }
                    else
                    {
                        // A constant that has a register when the instruction is added goes to the
                        // list that Begin sends each time; one without goes to the list whose
                        // value is recorded by Realise.
                        StageConstant record{stage, GL::GL_CONSTANT_COLOR0_NV + GL::GLenum(slot), operand.index};
                        (GetRegister(operand.index) ? m_registerConstants : m_staticConstants).push_back(record);
                        found = slot++;
                    }
                }
                // From here on the operand names a slot, not a program constant. If a new stage
                // reads c5 and then c2, they become 0 and 1, and a further c5 in that stage
                // becomes 0 again.
                operand.index = found;
            }
        }
        m_program.push_back(std::move(entry));
        // Steps onto the second stage that opcode 8 uses, so the next unjoined instruction begins
        // after it.
        if (opcode == 8)
            ++m_currentStage;
        return true;
    }

    // Compiles the gathered program into a display list without running it, so GL state changes
    // only when Begin calls the list. All instructions must have been added before this.
    bool TextureCombinerOpenGLNV::Realise()
    {
        // Faults are turned away before any GL name is created, and m_realised stays as it was,
        // which makes Begin refuse an unbuilt program.
        if (ReportFault())
            return false;
        m_realised = true;
        m_list = GL::glGenLists(1);
        GL::glNewList(m_list, GL::GL_COMPILE);
        // m_currentStage is the index of the last stage, so an index of 2 asks for three general
        // combiners.
        GL::glCombinerParameteriNV(GL::GL_NUM_GENERAL_COMBINERS_NV, m_currentStage + 1);
        GL::glEnable(GL::GL_PER_STAGE_CONSTANTS_NV);
        GL::glCombinerParameteriNV(GL::GL_COLOR_SUM_CLAMP_NV, 0);
        for (const StageConstant& c : m_staticConstants)
        {
            // Definitions are looked up here and not when the instruction was added, so a
            // definition may come after its use in the program.
            const std::array<float, 4> value = DefinitionConstant(c.registerIndex);
            GL::glCombinerStageParameterfvNV(c.stage, c.slot, value.data());
        }
        // Program order matters: each read depends on the saturation state left by earlier writes,
        // and texture instructions take units in turn.
        for (const ProgramEntry& entry : m_program)
            SetupCombinerStage(entry);
        // Final combiner: r0 blended with the fog colour by the fog factor; alpha from r0.
        GL::glFinalCombinerInputNV(GL::GL_VARIABLE_A_NV, GL::GL_FOG, GL::GL_UNSIGNED_IDENTITY_NV, GL::GL_ALPHA);
        // The final stage computes A x B + (1 - A) x C + D. With a fog factor of 0.75, r0 at 0.8
        // and fog colour at 0.4 this is 0.6 + 0.1 = 0.7. The unsigned mapping also turns a
        // negative r0 into 0.
        GL::glFinalCombinerInputNV(GL::GL_VARIABLE_B_NV, GL::GL_SPARE0_NV, GL::GL_UNSIGNED_IDENTITY_NV, GL::GL_RGB);
        GL::glFinalCombinerInputNV(GL::GL_VARIABLE_C_NV, GL::GL_FOG, GL::GL_UNSIGNED_IDENTITY_NV, GL::GL_RGB);
        // D is zero so that nothing is added to the blend, and the product of E and F is not read
        // by any input here.
        for (GL::GLenum variable : {GL::GL_VARIABLE_D_NV, GL::GL_VARIABLE_E_NV, GL::GL_VARIABLE_F_NV})
            GL::glFinalCombinerInputNV(variable, GL::GL_ZERO, GL::GL_UNSIGNED_IDENTITY_NV, GL::GL_RGB);
        GL::glFinalCombinerInputNV(GL::GL_VARIABLE_G_NV, GL::GL_SPARE0_NV, GL::GL_UNSIGNED_IDENTITY_NV, GL::GL_ALPHA);
        GL::glEnable(GL::GL_REGISTER_COMBINERS_NV);
        if (m_textureShader)
            GL::glEnable(GL::GL_TEXTURE_SHADER_NV);
        GL::glEndList();
        return true;
    }

    // Splits the instruction's modifiers into the saturate flag and a scale code for NvScaleEnum.
    // If several scale codes are present the last one wins, and other codes are ignored.
    void TextureCombinerOpenGLNV::ReadInstructionModifiers(const std::vector<int32_t>& modifiers, bool& saturate,
                                                           int& scale)
    {
        saturate = false;
        scale = 0;
        for (int32_t m : modifiers)
        {
            if (m == 9)
                saturate = true;
            else if (m == 1 || m == 2 || m == 4)
                scale = m;
        }
    }

    // On a destination, modifier 18 withholds the colour write and 25 withholds the alpha write;
    // without either, both portions are written.
    void TextureCombinerOpenGLNV::MapDestinationOperand(const CombinerOperand& operand, GL::GLenum& reg,
                                                        bool& writeColour, bool& writeAlpha)
    {
        reg = NvRegister(operand);
        writeColour = !NvHasModifier(operand.postModifiers, 18);
        writeAlpha = !NvHasModifier(operand.postModifiers, 25);
    }

    // Modifier 14 marks a source stored as 0..1 that stands for -1..1, so the unit expands it
    // before the dot product: 0.75 is read as 0.5.
    void TextureCombinerOpenGLNV::MapTextureOperand(const CombinerOperand& operand, int& unit, GL::GLenum& mapping)
    {
        unit = operand.index;
        mapping = NvHasModifier(operand.postModifiers, 14) ? GL::GL_EXPAND_NORMAL_NV : GL::GL_UNSIGNED_IDENTITY_NV;
    }

    // Translates a source into a register, an input mapping and a choice of component. The caller
    // sets negate when the operation itself subtracts this source. It reads m_saturated, so it
    // must run before the instruction's own write is recorded there.
    TextureCombinerOpenGLNV::SourceMapping TextureCombinerOpenGLNV::MapSourceOperand(const CombinerOperand& operand,
                                                                                     bool negate) const
    {
        SourceMapping out;
        out.reg = NvRegister(operand);
        const auto& post = operand.postModifiers;
        out.blue = NvHasModifier(post, 17) || NvHasModifier(post, 25);
        out.alpha = NvHasModifier(post, 18);
        // Two minuses cancel: when the operation subtracts an operand that already carries
        // modifier 11, true != true gives false and the value goes in with its own sign.
        const bool negated = negate != NvHasModifier(operand.preModifiers, 11);
        // The inputs differ in their arithmetic. For 0.75, the invert mapping gives 0.25, the
        // expand mapping 2 x 0.75 - 1 = 0.5 and the half-bias mapping 0.75 - 0.5 = 0.25.
        if (NvHasModifier(operand.preModifiers, 10))
            out.mapping = GL::GL_UNSIGNED_INVERT_NV;
        else if (NvHasModifier(post, 14))
            out.mapping = negated ? GL::GL_EXPAND_NEGATE_NV : GL::GL_EXPAND_NORMAL_NV;
        else if (NvHasModifier(post, 12))
            out.mapping = negated ? GL::GL_HALF_BIAS_NEGATE_NV : GL::GL_HALF_BIAS_NORMAL_NV;
        else if (negated)
            out.mapping = GL::GL_SIGNED_NEGATE_NV;
        else
        {
            bool saturated = false;
            if (operand.kind == CombinerOperand::kTemporary && (operand.index == 0 || operand.index == 1))
            {
                // Entries 0 and 1 of m_saturated are the colour portions of r0 and r1, and entries
                // 2 and 3 their alpha portions.
                const bool colour = m_saturated[operand.index] != 0, alpha = m_saturated[2 + operand.index] != 0;
                saturated = out.blue ? colour : out.alpha ? alpha : (colour || alpha);
            }
            // Combiner outputs keep the range -1..1, so saturation is completed on reading: the
            // unsigned mapping turns -0.3 into 0, while the signed one passes it on.
            out.mapping = saturated ? GL::GL_UNSIGNED_IDENTITY_NV : GL::GL_SIGNED_IDENTITY_NV;
        }
        return out;
    }

    // Programs one stage as A x B + C x D into the destination, or as a choice between the two
    // products when select is set. Colour and alpha are separate portions, and a portion that is
    // not written keeps its present set-up, which a joined instruction may have made.
    void TextureCombinerOpenGLNV::SetGeneralCombiner(int stage, GL::GLenum destination, bool writeColour,
                                                     bool writeAlpha, int scale, const SourceMapping inputs[4],
                                                     bool select)
    {
        const GL::GLenum stageEnum = GL::GL_COMBINER0_NV + GL::GLenum(stage);
        const GL::GLenum scaleEnum = NvScaleEnum(scale);
        if (writeColour)
        {
            // The colour portion can read a register's three colours or its alpha copied to all
            // three.
            for (int v = 0; v < 4; ++v)
                GL::glCombinerInputNV(stageEnum, GL::GL_RGB, kNvVariables[v], inputs[v].reg, inputs[v].mapping,
                                      inputs[v].alpha ? GL::GL_ALPHA : GL::GL_RGB);
            // The separate products are discarded and only their sum, or the selected one, is
            // stored. The last argument turns the sum into the selection.
            GL::glCombinerOutputNV(stageEnum, GL::GL_RGB, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, destination, scaleEnum,
                                   GL::GL_NONE, false, false, select);
        }
        if (writeAlpha)
        {
            // The alpha portion takes a single value, either the register's alpha or its blue
            // component.
            for (int v = 0; v < 4; ++v)
                GL::glCombinerInputNV(stageEnum, GL::GL_ALPHA, kNvVariables[v], inputs[v].reg, inputs[v].mapping,
                                      inputs[v].blue ? GL::GL_BLUE : GL::GL_ALPHA);
            GL::glCombinerOutputNV(stageEnum, GL::GL_ALPHA, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, destination,
                                   scaleEnum, GL::GL_NONE, false, false, select);
        }
    }

    // Writes the three-component dot product of a and b to the colour portion only, so the alpha
    // portion stays free for a joined instruction.
    void TextureCombinerOpenGLNV::SetDotProductCombiner(int stage, GL::GLenum destination, int scale,
                                                        const SourceMapping& a, const SourceMapping& b)
    {
        const GL::GLenum stageEnum = GL::GL_COMBINER0_NV + GL::GLenum(stage);
        GL::glCombinerInputNV(stageEnum, GL::GL_RGB, GL::GL_VARIABLE_A_NV, a.reg, a.mapping,
                              a.alpha ? GL::GL_ALPHA : GL::GL_RGB);
        GL::glCombinerInputNV(stageEnum, GL::GL_RGB, GL::GL_VARIABLE_B_NV, b.reg, b.mapping,
                              b.alpha ? GL::GL_ALPHA : GL::GL_RGB);
        // The result leaves through the A x B output. GL does not allow a sum output together with
        // a dot product, so that one is discarded.
        GL::glCombinerOutputNV(stageEnum, GL::GL_RGB, destination, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV,
                               NvScaleEnum(scale), GL::GL_NONE, true, false, false);
    }

    // Builds a four-component dot product from two stages, because a stage cannot add anything to
    // a dot product. For a = (0.5, 0.25, 0, 0.5) and b = (0.5, 1, 1, 0.5), the first stage leaves
    // 0.5 in colour and 0.25 in alpha, and the second adds them to 0.75.
    void TextureCombinerOpenGLNV::SetDot4Combiners(int stage, GL::GLenum destination, int scale,
                                                   const SourceMapping& a, const SourceMapping& b)
    {
        const GL::GLenum first = GL::GL_COMBINER0_NV + GL::GLenum(stage), second = first + 1;
        const GL::GLenum one = GL::GL_UNSIGNED_INVERT_NV, zero = GL::GL_UNSIGNED_IDENTITY_NV;
        // Stage s: the colour dot product and the alpha product into the destination.
        GL::glCombinerInputNV(first, GL::GL_RGB, GL::GL_VARIABLE_A_NV, a.reg, a.mapping, a.alpha ? GL::GL_ALPHA : GL::GL_RGB);
        GL::glCombinerInputNV(first, GL::GL_RGB, GL::GL_VARIABLE_B_NV, b.reg, b.mapping, b.alpha ? GL::GL_ALPHA : GL::GL_RGB);
        // No scale is applied yet: the scale belongs to the complete sum, and a partial result
        // scaled too early could be clamped.
        GL::glCombinerOutputNV(first, GL::GL_RGB, destination, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, GL::GL_NONE,
                               GL::GL_NONE, true, false, false);
        GL::glCombinerInputNV(first, GL::GL_ALPHA, GL::GL_VARIABLE_A_NV, GL::GL_ZERO, zero, GL::GL_ALPHA);
        GL::glCombinerInputNV(first, GL::GL_ALPHA, GL::GL_VARIABLE_B_NV, GL::GL_ZERO, zero, GL::GL_ALPHA);
        GL::glCombinerInputNV(first, GL::GL_ALPHA, GL::GL_VARIABLE_C_NV, a.reg, a.mapping, GL::GL_ALPHA);
        GL::glCombinerInputNV(first, GL::GL_ALPHA, GL::GL_VARIABLE_D_NV, b.reg, b.mapping, GL::GL_ALPHA);
        GL::glCombinerOutputNV(first, GL::GL_ALPHA, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, destination, GL::GL_NONE,
                               GL::GL_NONE, false, false, false);
        // Stage s+1: the colour sum plus the alpha product, in both portions.
        GL::glCombinerInputNV(second, GL::GL_RGB, GL::GL_VARIABLE_A_NV, destination, GL::GL_SIGNED_IDENTITY_NV, GL::GL_RGB);
        // Zero through the invert mapping is 1, so each product passes its other factor on
        // unchanged.
        GL::glCombinerInputNV(second, GL::GL_RGB, GL::GL_VARIABLE_B_NV, GL::GL_ZERO, one, GL::GL_RGB);
        GL::glCombinerInputNV(second, GL::GL_RGB, GL::GL_VARIABLE_C_NV, destination, GL::GL_SIGNED_IDENTITY_NV, GL::GL_ALPHA);
        GL::glCombinerInputNV(second, GL::GL_RGB, GL::GL_VARIABLE_D_NV, GL::GL_ZERO, one, GL::GL_RGB);
        GL::glCombinerOutputNV(second, GL::GL_RGB, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, destination, NvScaleEnum(scale),
                               GL::GL_NONE, false, false, false);
        // The dot product stands in all three colours, so blue, the one colour the alpha portion
        // can read, carries it.
        GL::glCombinerInputNV(second, GL::GL_ALPHA, GL::GL_VARIABLE_A_NV, destination, GL::GL_SIGNED_IDENTITY_NV, GL::GL_BLUE);
        GL::glCombinerInputNV(second, GL::GL_ALPHA, GL::GL_VARIABLE_B_NV, GL::GL_ZERO, one, GL::GL_ALPHA);
        GL::glCombinerInputNV(second, GL::GL_ALPHA, GL::GL_VARIABLE_C_NV, destination, GL::GL_SIGNED_IDENTITY_NV, GL::GL_ALPHA);
        GL::glCombinerInputNV(second, GL::GL_ALPHA, GL::GL_VARIABLE_D_NV, GL::GL_ZERO, one, GL::GL_ALPHA);
        GL::glCombinerOutputNV(second, GL::GL_ALPHA, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, destination,
                               NvScaleEnum(scale), GL::GL_NONE, false, false, false);
    }

    // Records the GL calls for one program entry while Realise has the list open. Texture opcodes
    // go to the texture shader set-up, or need nothing when texture shaders are off; arithmetic
    // ones become combiner inputs and outputs.
    bool TextureCombinerOpenGLNV::SetupCombinerStage(const ProgramEntry& entry)
    {
        const Instruction& in = entry.instruction;
        if (NvIsTexture(in.opcode))
        {
            if (m_textureShader)
                SetupTextureShaderStage(entry);
            return true;
        }
        if (!NvIsArithmetic(in.opcode) || in.parameters.empty())
            return true;
        bool saturate = false;
        int scale = 0;
        ReadInstructionModifiers(in.modifiers, saturate, scale);
        GL::GLenum destination = GL::GL_ZERO;
        bool writeColour = true, writeAlpha = true;
        MapDestinationOperand(in.parameters[0], destination, writeColour, writeAlpha);
        const int s = entry.stage;
        // The first instruction of a stage discards both portions' outputs, so a portion that the
        // program leaves alone does not keep writing what an earlier program set. A joined
        // instruction has the same stage number and skips this, which preserves its partner's
        // output.
        if (s > m_lastResetStage)
        {
            const GL::GLenum stageEnum = GL::GL_COMBINER0_NV + GL::GLenum(s);
            for (GL::GLenum portion : {GL::GL_RGB, GL::GL_ALPHA})
                GL::glCombinerOutputNV(stageEnum, portion, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV, GL::GL_DISCARD_NV,
                                       GL::GL_NONE, GL::GL_NONE, false, false, false);
            m_lastResetStage = s;
        }
        SourceMapping src[3];
        // Parameter 0 is the destination, so source n comes from parameter n + 1. At most three
        // sources are read, the size of src.
        for (size_t i = 1; i < in.parameters.size() && i <= 3; ++i)
            src[i - 1] = MapSourceOperand(in.parameters[i], false);
        // The combiners have no register holding 1, so it is made from zero through the inverting
        // mapping, 1 - 0.
        const SourceMapping one{GL::GL_ZERO, GL::GL_UNSIGNED_INVERT_NV, 0};
        const SourceMapping zero{GL::GL_ZERO, GL::GL_UNSIGNED_IDENTITY_NV, 0};
        SourceMapping inputs[4] = {zero, zero, zero, zero};
        bool select = false, general = true;
        switch (in.opcode)
        {
        // A sum is written as 1 x first + 1 x second, since a stage adds only products.
        case 3: inputs[0] = one, inputs[1] = src[0], inputs[2] = one, inputs[3] = src[1]; break;
        case 13:
            // A difference is the same sum with the second source negated on input; without a
            // second source, nothing is subtracted.
            inputs[0] = one, inputs[1] = src[0], inputs[2] = one;
            inputs[3] = in.parameters.size() > 2 ? MapSourceOperand(in.parameters[2], true) : zero;
            break;
        case 12: inputs[0] = zero, inputs[1] = zero, inputs[2] = src[0], inputs[3] = src[1]; break;
        // Multiply and add fits one stage: with sources 0.5, 0.5 and 0.25 it gives 1 x 0.25 + 0.5
        // x 0.5 = 0.5.
        case 10: inputs[0] = one, inputs[1] = src[2], inputs[2] = src[0], inputs[3] = src[1]; break;
        case 11: inputs[0] = one, inputs[1] = src[0], inputs[2] = zero, inputs[3] = zero; break;
        case 9:
            // Interpolation feeds the first source in twice, as it is and inverted. With sources
            // 0.25, 0.8 and 0.4 the stage gives 0.25 x 0.8 + 0.75 x 0.4 = 0.5.
            inputs[0] = src[0], inputs[0].mapping = GL::GL_SIGNED_IDENTITY_NV;
            inputs[1] = src[1];
            inputs[2] = src[0], inputs[2].mapping = GL::GL_UNSIGNED_INVERT_NV;
            inputs[3] = src[2];
            break;
        // Both products are plain sources, and the select flag makes the hardware pick one by the
        // alpha of spare register 0, which is r0.
        case 6: inputs[0] = one, inputs[1] = src[2], inputs[2] = one, inputs[3] = src[1], select = true; break;
        case 7:
            SetDotProductCombiner(s, destination, scale, src[0], src[1]);
            general = false;
            break;
        case 8:
            SetDot4Combiners(s, destination, scale, src[0], src[1]);
            general = false;
            break;
        default: general = false; break; // bem, cmp: no combiner form; the stage stays empty
        }
        if (general)
            SetGeneralCombiner(s, destination, writeColour, writeAlpha, scale, inputs, select);
        // Recorded only after the sources were mapped, because an instruction that reads its own
        // destination must see the state from before its write. Each portion is noted separately,
        // as a masked write leaves the other one as it was.
        const CombinerOperand& d = in.parameters[0];
        if (d.kind == CombinerOperand::kTemporary && (d.index == 0 || d.index == 1))
        {
            if (writeColour)
                m_saturated[d.index] = saturate;
            if (writeAlpha)
                m_saturated[2 + d.index] = saturate;
        }
        return true;
    }

    // Sets up one texture unit for one texture instruction. Units are handed out in program order,
    // so the third texture instruction gets the unit two above the first one's, whatever its
    // destination index says.
    void TextureCombinerOpenGLNV::SetupTextureShaderStage(const ProgramEntry& entry)
    {
        const Instruction& in = entry.instruction;
        GL::glActiveTextureARB(GL::GL_TEXTURE0_ARB + GL::GLenum(m_textureStage));
        // The display list will move the active unit without the context knowing; Begin uses this
        // to correct the context's record.
        m_lastActiveUnit = m_textureStage;
        const int lookup = in.textureLookup;
        GL::GLenum operation = GL::GL_NONE;
        bool readsPrevious = true;
        switch (in.opcode)
        {
        // The lookup code chooses the texture target, with 2D for any code not listed. A plain
        // lookup takes nothing from another unit.
        case 14:
            operation = lookup == 1   ? GL::GL_TEXTURE_1D
                        : lookup == 3 ? GL::GL_TEXTURE_3D
                        : lookup == 4 ? GL::GL_TEXTURE_RECTANGLE_NV
                        : lookup == 5 ? GL::GL_TEXTURE_CUBE_MAP_ARB
                                      : GL::GL_TEXTURE_2D;
            readsPrevious = false;
            break;
        case 15: operation = lookup == 4 ? GL::GL_OFFSET_TEXTURE_RECTANGLE_NV : GL::GL_OFFSET_TEXTURE_2D_NV; break;
        case 16:
            operation = lookup == 4 ? GL::GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV : GL::GL_OFFSET_TEXTURE_2D_SCALE_NV;
            break;
        case 17: operation = GL::GL_PASS_THROUGH_NV, readsPrevious = false; break;
        case 20: operation = GL::GL_DOT_PRODUCT_PASS_THROUGH_NV; break;
        case 21: operation = GL::GL_DOT_PRODUCT_TEXTURE_1D_NV; break;
        case 22: operation = GL::GL_CULL_FRAGMENT_NV, readsPrevious = false; break;
        case 24: operation = GL::GL_DEPENDENT_AR_TEXTURE_2D_NV; break;
        case 25: operation = GL::GL_DEPENDENT_GB_TEXTURE_2D_NV; break;
        case 26:
            operation = lookup == 0 || lookup == 5 ? GL::GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV
                                                   : GL::GL_DEPENDENT_RGB_TEXTURE_3D_NV;
            break;
        case 27: operation = GL::GL_DOT_PRODUCT_DEPTH_REPLACE_NV; break;
        case 28:
        case 31: operation = GL::GL_DOT_PRODUCT_NV; break;
        case 29: operation = GL::GL_DOT_PRODUCT_TEXTURE_2D_NV; break;
        case 32: operation = GL::GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV; break;
        case 33: operation = GL::GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV; break;
        case 34: operation = GL::GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV; break;
        default: readsPrevious = false; break; // texcrd, texdepth, texld, texm3x3: nothing is set
        }
        if (operation != GL::GL_NONE)
        {
            // Dependent operations also need the unit whose result they read. An instruction
            // reading t0 gets GL_TEXTURE0_ARB as its previous input, along with the mapping for
            // its values.
            if (readsPrevious && in.parameters.size() > 1)
            {
                int unit = 0;
                GL::GLenum mapping = GL::GL_UNSIGNED_IDENTITY_NV;
                MapTextureOperand(in.parameters[1], unit, mapping);
                GL::glTexEnvi(GL::GL_TEXTURE_SHADER_NV, GL::GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, GL::GLint(mapping));
                GL::glTexEnvi(GL::GL_TEXTURE_SHADER_NV, GL::GL_SHADER_OPERATION_NV, GL::GLint(operation));
                GL::glTexEnvi(GL::GL_TEXTURE_SHADER_NV, GL::GL_PREVIOUS_TEXTURE_INPUT_NV,
                              GL::GLint(GL::GL_TEXTURE0_ARB + GL::GLenum(unit)));
            }
            else
                GL::glTexEnvi(GL::GL_TEXTURE_SHADER_NV, GL::GL_SHADER_OPERATION_NV, GL::GLint(operation));
            if (in.opcode == 33 && in.parameters.size() > 2)
            {
                const int eye = in.parameters[2].index;
                // An eye vector with a register may change after the list is compiled, so only its
                // number is kept for Begin. Otherwise the defined value is recorded in the list.
                if (GetRegister(eye))
                    m_constEyeRegister = eye;
                else
                {
                    const std::array<float, 4> value = DefinitionConstant(eye);
                    GL::glTexEnvfv(GL::GL_TEXTURE_SHADER_NV, GL::GL_CONST_EYE_NV, value.data());
                }
            }
        }
        // Counts instructions that set nothing as well, so later ones still land on their own
        // units.
        ++m_textureStage;
    }

    // Makes this combiner current and switches it on for the draws that follow. A translated
    // program needs a successful Realise first, otherwise the result is false and nothing changes.
    bool TextureCombinerOpenGLNV::Begin()
    {
        if (m_native)
        {
            // The program counts as still bound while this combiner is current; otherwise another
            // one may hold the binding.
            if (!IsCurrent())
                GL::glBindProgramNV(GL::GL_FRAGMENT_PROGRAM_NV, m_list);
            MakeCurrent(true);
            GL::glEnable(GL::GL_FRAGMENT_PROGRAM_NV);
            return true;
        }
        if (!m_realised)
            return false;
        MakeCurrent(true);
        // These values are not in the list, so those set through SetRegister since the last Begin
        // take effect here without recompiling. A constant without a register is passed over.
        for (const StageConstant& c : m_registerConstants)
            if (const CombinerRegister* r = GetRegister(c.registerIndex))
                GL::glCombinerStageParameterfvNV(c.stage, c.slot, r->value);
        if (m_constEyeRegister >= 0)
            if (const CombinerRegister* r = GetRegister(m_constEyeRegister))
                GL::glTexEnvfv(GL::GL_TEXTURE_SHADER_NV, GL::GL_CONST_EYE_NV, r->value);
        GL::glCallList(m_list);
        if (m_textureShader)
        {
            // Has to come before the SetActiveTextureUnit calls that follow, as the list has just
            // changed the unit behind the context's back.
            if (GLDisplayContext* context = Context())
                context->activeUnit = m_lastActiveUnit;
            if (m_displayGL)
            {
                // Offset scales, biases and matrices kept by the base class are sent on every
                // Begin, each to its own unit, because texture-shader state belongs to the unit.
                for (const OffsetTextureStage& stage : GetOffsetStages())
                {
                    m_displayGL->SetActiveTextureUnit(stage.stage);
                    GL::glTexEnvf(GL::GL_TEXTURE_SHADER_NV, GL::GL_OFFSET_TEXTURE_SCALE_NV, stage.scale);
                    GL::glTexEnvf(GL::GL_TEXTURE_SHADER_NV, GL::GL_OFFSET_TEXTURE_BIAS_NV, stage.bias);
                }
                for (const OffsetTextureMatrix& matrix : GetOffsetMatrices())
                {
                    m_displayGL->SetActiveTextureUnit(matrix.stage);
                    GL::glTexEnvfv(GL::GL_TEXTURE_SHADER_NV, GL::GL_OFFSET_TEXTURE_MATRIX_NV, matrix.m);
                }
            }
        }
        return true;
    }

    // Disables what Begin enabled for this kind of program and clears the current combiner, after
    // which SetRegister on a translated program only stores values.
    bool TextureCombinerOpenGLNV::End()
    {
        if (m_native)
            GL::glDisable(GL::GL_FRAGMENT_PROGRAM_NV);
        else
        {
            GL::glDisable(GL::GL_REGISTER_COMBINERS_NV);
            if (m_textureShader)
                GL::glDisable(GL::GL_TEXTURE_SHADER_NV);
        }
        MakeCurrent(false);
        return true;
    }

    // A translated program stores the value in the base class and sends it at once only while
    // current; otherwise the next Begin does so. A native program keeps the value in its GL
    // program object, so nothing is stored here.
    bool TextureCombinerOpenGLNV::SetRegister(int index, const float value[4])
    {
        if (m_native)
        {
            // Local parameters go to whichever program is bound to the target, so this one has to
            // be bound before the value is sent.
            if (!IsCurrent())
                GL::glBindProgramNV(GL::GL_FRAGMENT_PROGRAM_NV, m_list);
            GL::glProgramLocalParameter4fvARB(GL::GL_FRAGMENT_PROGRAM_NV, GL::GLuint(index), value);
            return true;
        }
        if (!TextureCombiner::SetRegister(index, value))
            return false;
        // One program constant can occupy slots in several stages, and each of them needs the new
        // value.
        if (IsCurrent())
            for (const StageConstant& c : m_registerConstants)
                if (c.registerIndex == index)
                    GL::glCombinerStageParameterfvNV(c.stage, c.slot, value);
        return true;
    }

    // The value goes to GL immediately whatever keep says; keep is passed to the base class, whose
    // records Begin sends again.
    void TextureCombinerOpenGLNV::SetOffsetTextureScale(int stage, float scale, bool keep)
    {
        TextureCombiner::SetOffsetTextureScale(stage, scale, keep);
        // The scale belongs to a texture unit, so that unit has to be active when it is sent.
        if (m_displayGL)
            m_displayGL->SetActiveTextureUnit(stage);
        GL::glTexEnvf(GL::GL_TEXTURE_SHADER_NV, GL::GL_OFFSET_TEXTURE_SCALE_NV, scale);
    }

    // Works like the scale: the base class is told first, then the bias goes straight to the
    // stage's unit.
    void TextureCombinerOpenGLNV::SetOffsetTextureBias(int stage, float bias, bool keep)
    {
        TextureCombiner::SetOffsetTextureBias(stage, bias, keep);
        if (m_displayGL)
            m_displayGL->SetActiveTextureUnit(stage);
        GL::glTexEnvf(GL::GL_TEXTURE_SHADER_NV, GL::GL_OFFSET_TEXTURE_BIAS_NV, bias);
    }

    // Takes four floats, the 2 x 2 matrix applied to the offsets, and like the scale and bias
    // sends them to the stage's unit at once.
    void TextureCombinerOpenGLNV::SetOffsetTextureMatrix(int stage, const float m[4], bool keep)
    {
        TextureCombiner::SetOffsetTextureMatrix(stage, m, keep);
        if (m_displayGL)
            m_displayGL->SetActiveTextureUnit(stage);
        GL::glTexEnvfv(GL::GL_TEXTURE_SHADER_NV, GL::GL_OFFSET_TEXTURE_MATRIX_NV, m);
    }

    // Gives fragment program text to the driver in place of AddInstruction and Realise. False
    // means that the extension is absent, the text has no exclamation mark or the driver refused
    // the program; only the refusal is reported.
    bool TextureCombinerOpenGLNV::LoadNative(const PooledString& name, const char* text)
    {
        if (!m_displayGL || !m_displayGL->HasExtension("GL_NV_fragment_program"))
            return false;
        const char* start = text ? std::strchr(text, '!') : nullptr;
        if (!start)
            return false;
        SetName(name);
        // Loading starts at the first exclamation mark, because the driver expects the program
        // header at the very start of the text.
        m_nativeText = start;
        m_native = 1;
        // Errors from earlier calls would otherwise be taken for a refusal of this program.
        NvClearErrors();
        GL::GLuint id = 0;
        GL::glGenProgramsNV(1, &id);
        GL::glLoadProgramNV(GL::GL_FRAGMENT_PROGRAM_NV, id, GL::GLsizei(m_nativeText.size()),
                            reinterpret_cast<const GL::GLubyte*>(m_nativeText.c_str()));
        if (GL::glGetError() != GL::GL_NO_ERROR)
        {
            // The driver's own message is used when it gives one. The line is reported as 0 since
            // only the message text is asked for.
            const GL::GLubyte* message = GL::glGetString(GL::GL_PROGRAM_ERROR_STRING_ARB);
            ReportGfxDiagnostic(ComposeGfxDiagnostic(m_sourceName.Text(), m_name.Text(), 0,
                                                     message ? reinterpret_cast<const char*>(message)
                                                             : "The driver refused the fragment program.")
                                    .c_str());
            GL::glDeleteProgramsNV(1, &id);
            return false;
        }
        // The name is kept only after a successful load, so the destructor does not delete one
        // that was already deleted on refusal.
        m_list = id;
        return true;
    }
}
