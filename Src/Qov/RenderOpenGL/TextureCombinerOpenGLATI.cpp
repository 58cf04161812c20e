// The "ATI" texture-combiner back end: the parsed pixel-shader instructions become one ARB fragment program.
// Registers keep their names in the program (r0-r5 and t0-t7 temporaries, v0/v1 the colours, cN parameters);
// modifiers go through scratch temporaries; texture instructions sample with the lookup they name.
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace Qov
{
    namespace
    {
        // Program-local parameters from here on hold the offset-texture settings: two per texture stage.
        constexpr int kAtiOffsetLocals = 16;

        bool AtiHas(const std::vector<int32_t>& list, int code)
        {
            for (int32_t m : list)
                if (m == code)
                    return true;
            return false;
        }

        // Nine significant digits let a float survive the trip through text: 0.1f is written as
        // 0.100000001 and parses back to the same value.
        std::string AtiFloat(float value)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", double(value));
            return text;
        }

        // Names the texture target that a TEX instruction needs for a lookup code. Codes without a
        // case of their own fall back to 2D, so the emitted text still names a target.
        const char* AtiTarget(int lookup)
        {
            switch (lookup)
            {
            case 1: return "1D";
            case 3: return "3D";
            case 4: return "RECT";
            case 5: return "CUBE";
            default: return "2D";
            }
        }

        // The write mask of a destination's component suffix; empty for all four.
        const char* AtiWriteMask(const std::vector<int32_t>& post)
        {
            static const char* const kMasks[] = {".x",  ".y",  ".z",  ".w",   ".xy",  ".xz",  ".xw",
                                                 ".yz", ".yw", ".zw", ".xyz", ".xyw", ".yzw"};
            // The first code in 15 to 27 wins and indexes the table from 15, so 22 picks entry 7,
            // ".yz". The swizzle table below uses the same numbering, so both tables must keep the
            // same order.
            for (int32_t m : post)
                if (m >= 15 && m <= 27)
                    return kMasks[m - 15];
            return "";
        }

        // The source swizzle of a selector suffix; empty for none.
        const char* AtiSwizzle(const std::vector<int32_t>& post)
        {
            static const char* const kSwizzles[] = {".xxxx", ".yyyy", ".zzzz", ".wwww", ".xyyy", ".xzzz", ".xwww",
                                                    ".yzzz", ".ywww", ".zwww", "",      ".xyww", ".yzww"};
            // The last named component is repeated to fill four places, so code 22 gives ".yzzz".
            // Code 25, the counterpart of ".xyz", has an empty entry and leaves the register
            // unswizzled.
            for (int32_t m : post)
                if (m >= 15 && m <= 27)
                    return kSwizzles[m - 15];
            return "";
        }

        // Translates one instruction list into the text of one program. The constant set, the
        // stage set and the matrix row counter build up during Write and are not reset by it, so
        // each text needs a fresh writer, as ProgramText makes. The instructions, definitions and
        // owner are held by reference and must outlive the writer.
        class AtiProgramWriter
        {
        public:
            AtiProgramWriter(const std::vector<TextureCombiner::Instruction>& instructions,
                             const std::map<int32_t, std::array<float, 4>>& definitions, const TextureCombiner& owner)
                : m_instructions(instructions), m_definitions(definitions), m_owner(owner)
            {
            }

            // Scans the operands, emits the body, and then puts the header and declarations in
            // front of it. The body has to be built first because Emit discovers which stages need
            // offset parameters, while the program text must declare those names before using
            // them.
            std::string Write(int fogMode)
            {
                std::string body;
                std::set<int> written, read;
                for (const auto& in : m_instructions)
                {
                    // For these opcodes the first operand is the texture register being filled;
                    // for the others a texture register in first place counts as a read.
                    const bool texture = in.opcode >= 14 && in.opcode <= 34;
                    for (size_t i = 0; i < in.parameters.size(); ++i)
                    {
                        const CombinerOperand& p = in.parameters[i];
                        // An opcode 0 instruction carries a definition, so its operand alone does
                        // not cause a declaration; a constant is declared once another instruction
                        // names it.
                        if (p.kind == CombinerOperand::kConstant && in.opcode != 0)
                            m_constants.insert(p.index);
                        if (p.kind == CombinerOperand::kTexture && p.index >= 0 && p.index < 8)
                        {
                            // The scan runs in program order, so a register filled by an earlier
                            // texture instruction is not put in the read set. An arithmetic write
                            // to a texture register goes into that set too, which gives the
                            // components its mask leaves out a value.
                            if (i == 0 && texture)
                                written.insert(p.index);
                            else if (i > 0 || !texture)
                                if (!written.count(p.index))
                                    read.insert(p.index);
                        }
                    }
                }
                // A texture register read before any texture instruction fills it holds its unit's plain lookup,
                // as fixed-function texturing gives it.
                for (int t : read)
                    body += "TEX t" + std::to_string(t) + ", fragment.texcoord[" + std::to_string(t) +
                            "], texture[" + std::to_string(t) + "], 2D;\n";
                for (size_t i = 0; i < m_instructions.size();)
                {
                    // The group is the half-open range from i to end. For A, B joined to A, then
                    // C, the groups are [0, 2) and [2, 3). The join flag of the first instruction
                    // is not tested, so a flag on the very first one does no harm.
                    size_t end = i + 1;
                    while (end < m_instructions.size() && m_instructions[end].joinWithPrevious)
                        ++end;
                    // A co-issued group reads its sources before any of its results is written.
                    std::string writes;
                    // Members of a group alternate between two result temporaries, so the second
                    // of a pair does not overwrite the result of the first while both wait in
                    // writes.
                    for (size_t k = i; k < end; ++k)
                        Emit(m_instructions[k], int(k - i) & 1, body, writes);
                    // Appending the deferred writes after the whole group is what lets a pair swap
                    // registers: both results are computed from the old values before either
                    // destination changes.
                    body += writes;
                    i = end;
                }

                std::string text = "!!ARBfp1.0\n";
                static const char* const kFogOptions[4] = {nullptr, "OPTION ARB_fog_linear;\n",
                                                           "OPTION ARB_fog_exp;\n", "OPTION ARB_fog_exp2;\n"};
                // Mode 0 adds no option, and a mode outside the table is treated the same way. An
                // option must stand ahead of the program's other statements, so it is added
                // directly after the header.
                if (fogMode > 0 && fogMode < 4)
                    text += kFogOptions[fogMode];
                text += "PARAM qovZero = {0, 0, 0, 0};\nPARAM qovHalf = {0.5, 0.5, 0.5, 0.5};\n"
                        "PARAM qovOne = {1, 1, 1, 1};\nPARAM qovTwo = {2, 2, 2, 2};\n"
                        "PARAM qovScale = {2, 4, 8, 0.5};\nPARAM qovScaleD = {0.25, 0.125, 0, 0};\n";
                for (int c : m_constants)
                {
                    const std::string name = "c" + std::to_string(c);
                    // A constant that the owner has as a register becomes a program-local
                    // parameter, which can change without a reload. The others are baked into the
                    // text as literals, so the choice is fixed at the moment the text is written.
                    if (m_owner.GetRegister(c))
                        text += "PARAM " + name + " = program.local[" + std::to_string(c) + "];\n";
                    else
                    {
                        // A constant without a definition reads 0.
                        auto found = m_definitions.find(c);
                        const std::array<float, 4> v = found != m_definitions.end() ? found->second
                                                                                      : std::array<float, 4>{};
                        text += "PARAM " + name + " = {" + AtiFloat(v[0]) + ", " + AtiFloat(v[1]) + ", " +
                                AtiFloat(v[2]) + ", " + AtiFloat(v[3]) + "};\n";
                    }
                }
                // Each stage takes two neighbouring locals, the matrix and then the scale and bias
                // pair. Stage 3, for example, reads locals 22 and 23. SendLocals computes the same
                // indices, so the two must change together.
                for (int stage : m_bumpStages)
                    text += "PARAM qovBump" + std::to_string(stage) + " = program.local[" +
                            std::to_string(kAtiOffsetLocals + 2 * stage) + "];\nPARAM qovLum" +
                            std::to_string(stage) + " = program.local[" +
                            std::to_string(kAtiOffsetLocals + 2 * stage + 1) + "];\n";
                // A temporary has no defined value at the start of a program, and r0 is the
                // register copied to the output colour. Clearing it gives a program that writes
                // only some of its components, or none, a defined result.
                text += "ATTRIB v0 = fragment.color.primary;\nATTRIB v1 = fragment.color.secondary;\n"
                        "TEMP r0, r1, r2, r3, r4, r5, t0, t1, t2, t3, t4, t5, t6, t7;\n"
                        "TEMP qovS0, qovS1, qovS2, qovRes0, qovRes1, qovCnd, qovCrd, qovM, qovE;\n"
                        "MOV r0, qovZero;\n";
                text += body;
                text += "MOV result.color, r0;\nEND\n";
                return text;
            }

        private:
            // Maps an operand to the name the program declares for it. A temporary, colour or
            // texture index out of range becomes qovZero, so such a read gives 0. That name is a
            // parameter and cannot be written, which is why destinations are checked with
            // Writable.
            std::string Register(const CombinerOperand& p)
            {
                const int i = p.index;
                switch (p.kind)
                {
                case CombinerOperand::kConstant: return "c" + std::to_string(i);
                case CombinerOperand::kTemporary: return i >= 0 && i < 6 ? "r" + std::to_string(i) : "qovZero";
                case CombinerOperand::kColour: return i == 0 ? "v0" : i == 1 ? "v1" : "qovZero";
                default: return i >= 0 && i < 8 ? "t" + std::to_string(i) : "qovZero";
                }
            }

            bool Writable(const CombinerOperand& p) const
            {
                return (p.kind == CombinerOperand::kTemporary && p.index >= 0 && p.index < 6) ||
                       (p.kind == CombinerOperand::kTexture && p.index >= 0 && p.index < 8);
            }

            // A source with its modifiers: a register with a swizzle and sign, or a scratch temporary that holds
            // the modified value. With plain, the result is always a bare name (a scratch when needed).
            std::string Source(const CombinerOperand& p, int slot, std::string& out, bool plain = false)
            {
                // The swizzle is applied first, then the half bias, the expansion to -1..1, the
                // doubling, the complement and last the sign. With the expansion and a negate,
                // 0.75 becomes 0.5 and then -0.5.
                const std::string reg = Register(p) + AtiSwizzle(p.postModifiers);
                const bool bias = AtiHas(p.postModifiers, 12), bx2 = AtiHas(p.postModifiers, 14);
                const bool x2 = AtiHas(p.postModifiers, 1), complement = AtiHas(p.preModifiers, 10);
                const bool negate = AtiHas(p.preModifiers, 11);
                // The short way: no arithmetic is needed, so the register goes straight into the
                // instruction with its swizzle and sign, as in "-r1.xxxx". A plain caller takes it
                // only when there is neither swizzle nor sign.
                if (!bias && !bx2 && !x2 && !complement && !(plain && (negate || reg != Register(p))))
                    return (negate ? "-" : "") + reg;
                // The caller chooses the slot. Operands of one instruction that are alive together
                // need different slots, or the second would overwrite the first.
                const std::string s = "qovS" + std::to_string(slot);
                out += "MOV " + s + ", " + reg + ";\n";
                if (bias)
                    out += "SUB " + s + ", " + s + ", qovHalf;\n";
                if (bx2)
                    out += "MAD " + s + ", " + s + ", qovTwo, -qovOne;\n";
                if (x2)
                    out += "ADD " + s + ", " + s + ", " + s + ";\n";
                if (complement)
                    out += "SUB " + s + ", qovOne, " + s + ";\n";
                if (negate)
                {
                    // Plain callers append their own swizzle to the returned name, so the sign is
                    // worked into the scratch value here instead of being put in front of the
                    // name.
                    if (plain)
                    {
                        out += "MOV " + s + ", -" + s + ";\n";
                        return s;
                    }
                    return "-" + s;
                }
                return s;
            }

            // A texture operand stands for the interpolated coordinates of its unit, not for the
            // sampled colour in tN; any other operand is read as a register. Coordinate indices
            // outside 0 to 7 fall back to 0.
            std::string Coord(const CombinerOperand& p)
            {
                if (p.kind == CombinerOperand::kTexture)
                    return "fragment.texcoord[" + std::to_string(p.index < 0 || p.index > 7 ? 0 : p.index) + "]";
                return Register(p);
            }

            static std::string Unit(int index) { return std::to_string(index < 0 || index > 7 ? 0 : index); }

            // Appends the code for one instruction. Arithmetic results go to a scratch register
            // and their final move is added to writes, which Write appends after the group;
            // texture instructions write their destination directly in out.
            void Emit(const TextureCombiner::Instruction& in, int group, std::string& out, std::string& writes)
            {
                const auto& ps = in.parameters;
                if (in.opcode <= 2 || ps.empty())
                    return; // def, ps, phase
                const CombinerOperand& d = ps[0];
                // Operands 1 to 3 get scratch slots 0 to 2, so three modified sources can coexist.
                // A missing operand reads as zero. Each call may append modifier code to out.
                auto src = [&](size_t i, bool plain = false) {
                    return i < ps.size() ? Source(ps[i], int(i - 1) % 3, out, plain) : std::string("qovZero");
                };
                const std::string res = "qovRes" + std::to_string(group);
                const std::string dest = Register(d);
                const std::string unit = Unit(d.index);
                const std::string tex = "texture[" + unit + "], ";
                const std::string texcoord = "fragment.texcoord[" + unit + "]";
                const std::string dm = dest + AtiWriteMask(d.postModifiers);
                bool arithmetic = true;
                switch (in.opcode)
                {
                // The src calls run while the right-hand side is being built, so any modifier code
                // they append to out lands ahead of the instruction that uses it. The cases below
                // rely on the same order.
                case 3: out += "ADD " + res + ", " + src(1) + ", " + src(2) + ";\n"; break;
                case 13: out += "SUB " + res + ", " + src(1) + ", " + src(2) + ";\n"; break;
                case 12: out += "MUL " + res + ", " + src(1) + ", " + src(2) + ";\n"; break;
                case 11: out += "MOV " + res + ", " + src(1) + ";\n"; break;
                case 10: out += "MAD " + res + ", " + src(1) + ", " + src(2) + ", " + src(3) + ";\n"; break;
                case 9: out += "LRP " + res + ", " + src(1) + ", " + src(2) + ", " + src(3) + ";\n"; break;
                case 7: out += "DP3 " + res + ", " + src(1) + ", " + src(2) + ";\n"; break;
                case 8: out += "DP4 " + res + ", " + src(1) + ", " + src(2) + ";\n"; break;
                case 6:
                {
                    // CMP takes its second operand where the first is negative, so testing 0.5 - a
                    // selects b where a is above 0.5 and c otherwise. An a of 0.75 gives -0.25 and
                    // picks b; exactly 0.5 gives 0 and picks c.
                    const std::string a = src(1), b = src(2), c = src(3);
                    out += "SUB qovCnd, qovHalf, " + a + ";\nCMP " + res + ", qovCnd, " + b + ", " + c + ";\n";
                    break;
                }
                case 5:
                {
                    // CMP tests for less than zero, so c and b are passed in swapped order: b is
                    // taken where a is zero or more, c where it is negative.
                    const std::string a = src(1), b = src(2), c = src(3);
                    out += "CMP " + res + ", " + a + ", " + c + ", " + b + ";\n";
                    break;
                }
                case 4:
                {
                    // The second source is fetched plain because the code below adds .xxxx and
                    // .yyyy to its name. The result is a.xy plus b.x times the matrix's xy plus
                    // b.y times its zw; z and w stay 0. The stage is that of the destination
                    // index.
                    const std::string a = src(1), b = src(2, true), bump = "qovBump" + unit;
                    m_bumpStages.insert(d.index < 0 || d.index > 7 ? 0 : d.index);
                    out += "MOV " + res + ", qovZero;\nMUL " + res + ".xy, " + b + ".xxxx, " + bump + ".xyxy;\nMAD " +
                           res + ".xy, " + b + ".yyyy, " + bump + ".zwzw, " + res + ";\nADD " + res + ".xy, " + a +
                           ", " + res + ";\n";
                    break;
                }
                default: arithmetic = false; break;
                }
                if (arithmetic)
                {
                    // The result is dropped when the destination is not a writable register; the
                    // scratch code already in out has no effect on other registers.
                    if (!Writable(d))
                        return;
                    bool saturate = false;
                    const char* factor = nullptr;
                    // Codes 1 to 6 choose a factor of 2, 4, 8, 1/2, 1/4 or 1/8, the last one
                    // listed winning. Code 9 clamps in the same instruction as the scaling, so the
                    // clamp acts on the scaled value: 0.6 times 2 is stored as 1.
                    for (int32_t m : in.modifiers)
                    {
                        if (m == 9)
                            saturate = true;
                        static const char* const kFactors[] = {nullptr,        "qovScale.x",  "qovScale.y",
                                                               "qovScale.z",   "qovScale.w",  "qovScaleD.x",
                                                               "qovScaleD.y"};
                        if (m >= 1 && m <= 6)
                            factor = kFactors[m];
                    }
                    const std::string sat = saturate ? "_SAT " : " ";
                    if (factor)
                        writes += "MUL" + sat + dm + ", " + res + ", " + factor + ";\n";
                    else
                        writes += "MOV" + sat + dm + ", " + res + ";\n";
                    return;
                }
                TextureInstruction(in, out, dest, unit, tex, texcoord);
            }

            // Handles the opcodes that Emit does not treat as arithmetic. Several of them work
            // across instructions: the row opcodes fill qovM one component at a time, and a
            // closing opcode uses the finished vector and resets the row counter.
            void TextureInstruction(const TextureCombiner::Instruction& in, std::string& out, const std::string& dest,
                                    const std::string& unit, const std::string& tex, const std::string& texcoord)
            {
                const auto& ps = in.parameters;
                const CombinerOperand& d = ps[0];
                const std::string target = AtiTarget(in.textureLookup);
                // The texture read by a dependent instruction, expanded when it says "_bx2".
                const std::string prev = ps.size() > 1 ? Source(ps[1], 0, out, true) : std::string("qovZero");
                // A destination that cannot be written is replaced by the coordinate scratch
                // register, so the instruction remains valid text and its result is lost.
                const bool writable = Writable(d);
                const std::string to = writable ? dest : std::string("qovCrd");
                switch (in.opcode)
                {
                case 14: out += "TEX " + to + ", " + texcoord + ", " + tex + target + ";\n"; break;
                case 23: // texld rN, tM or rM
                    out += "TEX " + to + ", " + (ps.size() > 1 ? Coord(ps[1]) : texcoord) + ", " + tex + target +
                           ";\n";
                    break;
                case 18: out += "MOV " + to + ", " + (ps.size() > 1 ? Coord(ps[1]) : texcoord) + ";\n"; break;
                // Clamps the coordinates to 0..1 and stores them as a colour, so (-0.5, 0.25, 1.5)
                // becomes (0, 0.25, 1) with alpha 1.
                case 17: out += "MOV_SAT " + to + ", " + texcoord + ";\nMOV " + to + ".w, qovOne;\n"; break;
                case 22:
                    // KIL discards the fragment when any tested component is negative. Repeating z
                    // in the last place keeps w out of the test.
                    out += "KIL " + (d.kind == CombinerOperand::kTexture ? texcoord : dest) + ".xyzz;\n";
                    break;
                case 15:
                case 16:
                {
                    const int stage = d.index < 0 || d.index > 7 ? 0 : d.index;
                    m_bumpStages.insert(stage);
                    const std::string bump = "qovBump" + unit;
                    // Shifts the coordinates by the matrix times the first two components of prev.
                    // With the matrix {0.1, 0, 0, 0.2} and prev (0.5, -0.5), the lookup moves by
                    // (0.05, -0.1). The coordinates go through qovCrd because fragment attributes
                    // cannot be written.
                    out += "MOV qovCrd, " + texcoord + ";\nMAD qovCrd.xy, " + prev + ".xxxx, " + bump +
                           ".xyxy, qovCrd;\nMAD qovCrd.xy, " + prev + ".yyyy, " + bump + ".zwzw, qovCrd;\nTEX " + to +
                           ", qovCrd, " + tex + (in.textureLookup == 4 ? "RECT" : "2D") + ";\n";
                    // The sampled colour is also multiplied by prev.z times the stage's scale plus
                    // its bias. With prev.z 0.5, scale 2 and bias 0.25 the factor is 1.25. Alpha
                    // is left alone.
                    if (in.opcode == 16)
                        out += "MAD qovCnd.x, " + prev + ".zzzz, qovLum" + unit + ".xxxx, qovLum" + unit +
                               ".yyyy;\nMUL " + to + ".xyz, " + to + ", qovCnd.xxxx;\n";
                    break;
                }
                // The lookup uses the w and x components of the earlier texture as its two
                // coordinates; the next case uses y and z.
                case 24: out += "MOV qovCrd, " + prev + ".wxxx;\nTEX " + to + ", qovCrd, " + tex + "2D;\n"; break;
                case 25: out += "MOV qovCrd, " + prev + ".yzzz;\nTEX " + to + ", qovCrd, " + tex + "2D;\n"; break;
                case 26:
                    out += "MOV qovCrd, " + prev + ".xyzz;\nTEX " + to + ", qovCrd, " + tex +
                           (in.textureLookup == 5 ? "CUBE" : "3D") + ";\n";
                    break;
                case 20: out += "DP3 " + to + ", " + texcoord + ", " + prev + ";\n"; break;
                case 21:
                    // The dot product supplies the single coordinate of a 1D lookup. The scratch
                    // register is cleared first so its other components are defined.
                    out += "MOV qovCrd, qovZero;\nDP3 qovCrd.x, " + texcoord + ", " + prev + ";\nTEX " + to +
                           ", qovCrd, " + tex + "1D;\n";
                    break;
                case 28:
                case 31:
                {
                    static const char* const kRows[] = {".x", ".y", ".z"};
                    // The first row clears qovM, so components that no row fills are 0. Successive
                    // rows then go to x, y and z, with the row held at z past the third.
                    if (m_matrixRow == 0)
                        out += "MOV qovM, qovZero;\n";
                    out += "DP3 qovM" + std::string(kRows[m_matrixRow > 2 ? 2 : m_matrixRow]) + ", " + texcoord +
                           ", " + prev + ";\n";
                    ++m_matrixRow;
                    break;
                }
                case 29:
                case 27:
                    // The closing row of a two-row product goes to y, whatever the row counter
                    // says. One opcode uses x and y as 2D coordinates; the other writes x divided
                    // by y as the fragment's depth, so (1, 4) gives 0.25.
                    out += "DP3 qovM.y, " + texcoord + ", " + prev + ";\n";
                    if (in.opcode == 29)
                        out += "TEX " + to + ", qovM, " + tex + "2D;\n";
                    else
                        out += "RCP qovCnd.x, qovM.y;\nMUL result.depth.z, qovM.x, qovCnd.x;\nMOV " + to +
                               ", qovZero;\n";
                    m_matrixRow = 0;
                    break;
                case 30:
                case 32:
                case 33:
                case 34:
                {
                    // The closing row of a three-row product goes to z. Resetting the counter here
                    // makes the next row opcode start a new vector and clear qovM.
                    out += "DP3 qovM.z, " + texcoord + ", " + prev + ";\n";
                    m_matrixRow = 0;
                    if (in.opcode == 30)
                    {
                        out += "MOV " + to + ", qovM;\nMOV " + to + ".w, qovOne;\n";
                        break;
                    }
                    if (in.opcode == 32)
                    {
                        out += "TEX " + to + ", qovM, " + tex + "CUBE;\n";
                        break;
                    }
                    std::string eye = "qovE";
                    // The eye vector comes either from the instruction's third operand or from the
                    // w components of three neighbouring coordinate sets ending at the
                    // destination's stage. Stage 3 reads sets 1, 2 and 3; stages below 2 are
                    // raised to 2 so the first index is not negative.
                    if (in.opcode == 33)
                        eye = ps.size() > 2 ? Register(ps[2]) : std::string("qovZero");
                    else
                    {
                        const int n = d.index < 2 ? 2 : d.index;
                        out += "MOV qovE.x, fragment.texcoord[" + std::to_string(n - 2) + "].w;\nMOV qovE.y, "
                               "fragment.texcoord[" + std::to_string(n - 1) + "].w;\nMOV qovE.z, fragment.texcoord[" +
                               std::to_string(n) + "].w;\n";
                    }
                    // The reflection of the eye vector about the normal: 2 N (N.E) / (N.N) - E.
                    out += "DP3 qovCnd.x, qovM, " + eye + ";\nDP3 qovCnd.y, qovM, qovM;\nRCP qovCnd.y, qovCnd.y;\n"
                           "MUL qovCnd.x, qovCnd.x, qovCnd.y;\nMUL qovCnd.x, qovCnd.x, qovTwo.x;\nMAD qovCrd, qovM, "
                           "qovCnd.xxxx, -" + eye + ";\nTEX " + to + ", qovCrd, " + tex + "CUBE;\n";
                    break;
                }
                case 19:
                    // Replaces the fragment's depth with x divided by y of the named register,
                    // using its present contents.
                    out += "RCP qovCnd.x, " + dest + ".y;\nMUL result.depth.z, " + dest + ".x, qovCnd.x;\n";
                    break;
                default: break;
                }
            }

            const std::vector<TextureCombiner::Instruction>& m_instructions;
            const std::map<int32_t, std::array<float, 4>>& m_definitions;
            const TextureCombiner& m_owner;
            // Ordered sets, so each name is declared once and the same input gives the same text.
            std::set<int> m_constants;
            std::set<int> m_bumpStages;
            // The next row of qovM to be filled; it carries over from one texture instruction to
            // the next.
            int m_matrixRow = 0;
        };

        // Empties the pending GL errors so that the check after a load sees that load's own error.
        // The count is bounded because glGetError can go on returning errors when no context is
        // current.
        void AtiClearErrors()
        {
            for (int i = 0; i < 64 && GL::glGetError() != GL::GL_NO_ERROR; ++i)
            {
            }
        }
    }

    TextureCombinerOpenGLATI::~TextureCombinerOpenGLATI()
    {
        if (!m_displayGL)
            return;
        // Skips entries whose stored id is 0, which a loaded entry can have when the driver handed
        // out no id.
        for (int i = 0; i < 4; ++i)
            if (m_loaded[i] && m_programs[i])
                GL::glDeleteProgramsARB(1, &m_programs[i]);
    }

    bool TextureCombinerOpenGLATI::IsUsable()
    {
        // Without a display there is no driver to ask, and the back end can still produce its
        // program text.
        return !m_displayGL || m_displayGL->HasExtension("GL_ARB_fragment_program");
    }

    bool TextureCombinerOpenGLATI::AcceptsApi(const PooledString& apiName)
    {
        return std::strcmp(apiName.Text(), "OpenGLATI") == 0;
    }

    bool TextureCombinerOpenGLATI::RunsNativeDialect(const char* text) const
    {
        // Text ahead of the first exclamation mark is ignored, so a preamble is accepted as long
        // as it contains none. LoadNative cuts at the same mark, which leaves the header at the
        // start of the string. Null text gives false.
        const char* bang = text ? std::strchr(text, '!') : nullptr;
        return bang && std::strncmp(bang, "!!ARBfp1.0", 10) == 0;
    }

    bool TextureCombinerOpenGLATI::AddInstruction(const Instruction& instruction)
    {
        // A later definition of the same constant replaces the earlier one. The instruction is
        // still stored with the rest; Emit produces nothing for it.
        if (instruction.opcode == 0 && !instruction.parameters.empty())
            m_definitions[instruction.parameters[0].index] = {instruction.constant[0], instruction.constant[1],
                                                               instruction.constant[2], instruction.constant[3]};
        // The program reads the two fragment colours; v2 would read zero.
        for (const CombinerOperand& operand : instruction.parameters)
            if (operand.kind == CombinerOperand::kColour && operand.index > 1)
                NoteFault(instruction.line, "The fragment program has no register v" + std::to_string(operand.index) +
                                                " (v0 and v1 only).");
        // The instruction is kept and true returned even after a fault was noted; the refusal
        // comes later, in Realise.
        m_instructions.push_back(instruction);
        return true;
    }

    std::string TextureCombinerOpenGLATI::ProgramText(int fogMode) const
    {
        // A native text wins over the instructions and ignores the fog mode, which is why Begin
        // stays with mode 0 for it.
        if (!m_nativeText.empty())
            return m_nativeText;
        AtiProgramWriter writer(m_instructions, m_definitions, *this);
        return writer.Write(fogMode);
    }

    // The new program is left bound to the fragment target, but the target is not enabled here.
    // Failure is reported as a diagnostic and returns 0.
    GL::GLuint TextureCombinerOpenGLATI::LoadProgram(const std::string& text)
    {
        AtiClearErrors();
        GL::GLuint id = 0;
        GL::glGenProgramsARB(1, &id);
        GL::glBindProgramARB(GL::GL_FRAGMENT_PROGRAM_ARB, id);
        GL::glProgramStringARB(GL::GL_FRAGMENT_PROGRAM_ARB, GL::GL_PROGRAM_FORMAT_ASCII_ARB,
                               GL::GLsizei(text.size()), text.c_str());
        // Since 0 means failure to the callers, a load that succeeded with id 0 returns all bits
        // set instead; each caller turns that back into 0 before storing it.
        if (GL::glGetError() == GL::GL_NO_ERROR)
            return id ? id : GL::GLuint(~0u);
        GL::GLint position = -1;
        GL::glGetIntegerv(GL::GL_PROGRAM_ERROR_POSITION_ARB, &position);
        const GL::GLubyte* message = GL::glGetString(GL::GL_PROGRAM_ERROR_STRING_ARB);
        char line[1024];
        std::snprintf(line, sizeof line, "The driver refused the fragment program at %d: %s", int(position),
                      message ? reinterpret_cast<const char*>(message) : "no message");
        ReportGfxDiagnostic(ComposeGfxDiagnostic(m_sourceName.Text(), m_name.Text(), 0, line).c_str());
        GL::glDeleteProgramsARB(1, &id);
        return 0;
    }

    bool TextureCombinerOpenGLATI::Realise()
    {
        if (ReportFault())
            return false;
        // Set before the load and taken back if the driver refuses the text, so HoldsProgram is
        // not left true by a failed attempt.
        m_realised = true;
        if (!m_displayGL)
            return true; // the text alone (qovtool prints it)
        // The text without fog is loaded here, so most mistakes show up now. The variants for the
        // other fog modes wait until Begin first needs them.
        const GL::GLuint id = LoadProgram(ProgramText(0));
        if (!id)
        {
            m_realised = false;
            return false;
        }
        m_programs[0] = id == GL::GLuint(~0u) ? 0 : id;
        m_loaded[0] = true;
        MakeCurrent(false);
        return true;
    }

    bool TextureCombinerOpenGLATI::LoadNative(const PooledString& name, const char* text)
    {
        // This check also rejects null text and guarantees that the search for the mark below
        // finds one.
        if (!RunsNativeDialect(text))
            return false;
        SetName(name);
        const std::string kept = std::strchr(text, '!');
        if (m_displayGL)
        {
            // Stored before the load and cleared on refusal, so that Begin does not take a refused
            // text for a program. Without a display the text is kept without a driver having seen
            // it.
            m_nativeText = kept;
            const GL::GLuint id = LoadProgram(kept);
            if (!id)
            {
                m_nativeText.clear();
                return false;
            }
            m_programs[0] = id == GL::GLuint(~0u) ? 0 : id;
            m_loaded[0] = true;
            MakeCurrent(false);
            return true;
        }
        m_nativeText = kept;
        return true;
    }

    // Uploads the register values and offset settings to the program bound at the time, so the
    // caller must have bound it. The indices match the declarations made in Write, and stages
    // outside 0 to 7 are skipped because they have no slot.
    void TextureCombinerOpenGLATI::SendLocals()
    {
        for (const CombinerRegister* r : GetRegisters())
            GL::glProgramLocalParameter4fvARB(GL::GL_FRAGMENT_PROGRAM_ARB, GL::GLuint(r->index), r->value);
        for (const OffsetTextureMatrix& m : GetOffsetMatrices())
            if (m.stage >= 0 && m.stage < 8)
                GL::glProgramLocalParameter4fvARB(GL::GL_FRAGMENT_PROGRAM_ARB,
                                                  GL::GLuint(kAtiOffsetLocals + 2 * m.stage), m.m);
        for (const OffsetTextureStage& s : GetOffsetStages())
            if (s.stage >= 0 && s.stage < 8)
            {
                // Scale and bias share one parameter, as x and y, so changing either one sends
                // both.
                const float value[4] = {s.scale, s.bias, 0.0f, 0.0f};
                GL::glProgramLocalParameter4fvARB(GL::GL_FRAGMENT_PROGRAM_ARB,
                                                  GL::GLuint(kAtiOffsetLocals + 2 * s.stage + 1), value);
            }
    }

    bool TextureCombinerOpenGLATI::Begin()
    {
        if (!HoldsProgram() || !m_displayGL)
            return false;
        int fog = 0;
        if (m_nativeText.empty())
            if (const Display::DisplayContext* context = m_displayGL->GetContext())
                fog = context->fogMode >= 0 && context->fogMode < 4 ? context->fogMode : 0;
        // Each fog mode has a program of its own, loaded on first use and kept. After a refused
        // load the entry stays unloaded, so the next Begin tries again.
        if (!m_loaded[fog])
        {
            // The display's fog reaches a fragment program only through the program's own fog option.
            const GL::GLuint id = LoadProgram(ProgramText(fog));
            if (!id)
                return false;
            m_programs[fog] = id == GL::GLuint(~0u) ? 0 : id;
            m_loaded[fog] = true;
        }
        GL::glBindProgramARB(GL::GL_FRAGMENT_PROGRAM_ARB, m_programs[fog]);
        GL::glEnable(GL::GL_FRAGMENT_PROGRAM_ARB);
        MakeCurrent(true);
        // Local parameters belong to a program object, so values sent to one fog variant are
        // unknown to another. Sending them all after the bind brings whichever variant was chosen
        // up to date.
        SendLocals();
        return true;
    }

    bool TextureCombinerOpenGLATI::End()
    {
        // Disables the target but leaves the program bound; the next Begin binds again in any
        // case.
        GL::glDisable(GL::GL_FRAGMENT_PROGRAM_ARB);
        MakeCurrent(false);
        return true;
    }

    bool TextureCombinerOpenGLATI::SetRegister(int index, const float value[4])
    {
        if (!TextureCombiner::SetRegister(index, value))
            return false;
        // The base class has stored the value by now. It goes to the driver at once only while
        // this program is current; otherwise the next Begin sends it with the rest.
        if (IsCurrent())
            GL::glProgramLocalParameter4fvARB(GL::GL_FRAGMENT_PROGRAM_ARB, GL::GLuint(index), value);
        return true;
    }

    void TextureCombinerOpenGLATI::SetOffsetTextureScale(int stage, float scale, bool keep)
    {
        TextureCombiner::SetOffsetTextureScale(stage, scale, true);
        (void)keep; // the program reads the settings from its parameters, so they are always kept
        if (IsCurrent())
            SendLocals();
    }

    void TextureCombinerOpenGLATI::SetOffsetTextureBias(int stage, float bias, bool keep)
    {
        TextureCombiner::SetOffsetTextureBias(stage, bias, true);
        (void)keep;
        if (IsCurrent())
            SendLocals();
    }

    void TextureCombinerOpenGLATI::SetOffsetTextureMatrix(int stage, const float m[4], bool keep)
    {
        // The first two values are the shift of both coordinates per unit of the offset's x, the
        // last two the shift per unit of its y, which is how Write's code reads them.
        TextureCombiner::SetOffsetTextureMatrix(stage, m, true);
        (void)keep;
        if (IsCurrent())
            SendLocals();
    }
}
