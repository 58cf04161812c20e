/*
 * Turns a parsed vertex program into register-level text for a device back end and keeps its
 * constant registers filled. AllocateRegisters walks the program's symbols and gives them VPSymbol
 * records, noting on the way which registers need parameter uploads, tracked matrices or state
 * values. GenerateText then prints the instructions from those records, spelling out in simpler
 * steps the ones the back end has no mnemonic for, and Realise hands the text on. At run time
 * UpdateTrackedMatrices and UpdateStateConstants refill the registers noted during allocation, so
 * allocation has to come first. Limits, name formats and mnemonics come from the VertexApiData
 * shared by the programs of one back end, which is counted by instance.
 */
#include "Qov/RenderSystem/Programs/VertexProgramBasic.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // The attribute sits on a separate declaration because GCC does not take it on a
        // definition in this position. It has literal formats checked against their arguments;
        // formats read from m_api are not literals, so their arguments must be matched by hand.
        std::string VpFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
        std::string VpFormat(const char* format, ...)
        {
            // The result is cut at 511 characters plus the terminator. Operand texts passed
            // through a %s count towards that limit, while pieces joined with + outside the call
            // do not.
            char buffer[512];
            va_list args;
            va_start(args, format);
            std::vsnprintf(buffer, sizeof buffer, format, args);
            va_end(args);
            return buffer;
        }

        // Turns a direction by the upper-left 3x3 part of the matrix. The fourth column is left
        // out, so a translation does not shift it, and only three floats are written, which leaves
        // a caller's fourth component as it was.
        void VpTurn(const Matrix4& m, const Vector3& v, float out[3])
        {
            for (int r = 0; r < 3; ++r)
                out[r] = m.At(r, 0) * v.x + m.At(r, 1) * v.y + m.At(r, 2) * v.z;
        }
    }

    VertexProgramBasic::VertexProgramBasic(Display* display, VertexType* vertexType, VertexApiData& api)
        : VertexProgram(display, vertexType), m_api(api)
    {
    }

    VertexProgramBasic::~VertexProgramBasic()
    {
        // Only a program that joined is counted, so one destroyed before JoinApi leaves the count
        // alone. The last one out releases the shared environment values and sets the limit to 0,
        // so maxEnv has to be filled again before a later program can allocate constants.
        if (m_joined && --m_api.instanceCount == 0)
        {
            m_api.envStore.clear();
            m_api.envStore.shrink_to_fit();
            m_api.maxEnv = 0;
        }
    }

    // Returns true for the first program to join, which tells the caller that the shared data has
    // no other user yet. The method does not look at m_joined itself: a second call would raise
    // the count twice while the destructor lowers it once.
    bool VertexProgramBasic::JoinApi()
    {
        m_joined = true;
        return m_api.instanceCount++ == 0;
    }

    // Copies the finished allocation and text, so the copy needs no new pass over the symbols. The
    // local and environment tables hold positions in m_uploads rather than pointers, which is why
    // they stay valid in the copy as long as the tables, their low and high bounds and m_uploads
    // are copied together.
    void VertexProgramBasic::CopyBasicFrom(const VertexProgramBasic& other)
    {
        CopyFrom(other);
        m_pendingText = other.m_pendingText;
        m_swizzleConstant = other.m_swizzleConstant;
        m_temporaryCount = other.m_temporaryCount;
        m_scratchTemporary = other.m_scratchTemporary;
        m_relativeBias = other.m_relativeBias;
        m_uploads = other.m_uploads;
        m_stateItems = other.m_stateItems;
        m_trackedMatrices = other.m_trackedMatrices;
        m_localTable = other.m_localTable;
        m_lowLocal = other.m_lowLocal;
        m_highLocal = other.m_highLocal;
        m_envTable = other.m_envTable;
        m_lowEnv = other.m_lowEnv;
        m_highEnv = other.m_highEnv;
        m_text = other.m_text;
        // A program that has joined already must not be counted a second time when it is copied
        // into.
        if (!m_joined)
            JoinApi();
    }

    // ---- the overridable steps ----

    void VertexProgramBasic::WriteHeader(std::string&) {}
    // Hook for a back end to rewrite the text of an expanded instruction before ExpandInstruction
    // appends it. Matrix expansions return earlier and do not pass through here.
    void VertexProgramBasic::FixInstructionText(std::string&) {}
    // Index of the constant register that the SGN and SWZ expansions read their helper values
    // from. An override can return a negative index to make those expansions fail.
    int VertexProgramBasic::GetSwizzleConstant() { return 0; }

    // Places a literal in a free constant register and queues its definition line, which
    // GenerateText puts ahead of the instructions. A literal 1, 0.5, 0, 2 that lands in register 7
    // queues "def c7, 1.000000, 0.500000, 0.000000, 2.000000".
    bool VertexProgramBasic::DefineConstant(ProgramSymbol* symbol)
    {
        const int reg = AllocateConstants(1, false);
        if (reg < 0)
            return false;
        auto* r = new VPSymbol();
        r->isConstant = true;
        r->index = reg;
        r->text = "c";
        symbol->reg = r;
        m_pendingText += VpFormat("def c%d, %f, %f, %f, %f\n", reg, double(symbol->value[0]),
                                  double(symbol->value[1]), double(symbol->value[2]), double(symbol->value[3]));
        return true;
    }

    bool VertexProgramBasic::BindAttribute(ProgramSymbol* symbol)
    {
        if (symbol->kind < kBkPosition || symbol->kind > kBkGenericAttribute)
            return false;
        // The table is indexed by the distance from kBkPosition, so its order must follow the
        // order of the binding kinds; the range check above keeps the index inside that span. An
        // entry with base 8 and addIndex set gives register 10 for symbol index 2, and 8 when
        // addIndex is not set.
        const VertexApiData::AttributeRegister& a = m_api.attributeRegisters[symbol->kind - kBkPosition];
        auto* r = new VPSymbol();
        r->text = VpFormat(m_api.attributeFormat, a.base + (a.addIndex ? symbol->index : 0));
        symbol->reg = r;
        return true;
    }

    // ---- registers ----

    int VertexProgramBasic::AllocateConstants(int count, bool aligned)
    {
        // First-fit search over the constant map; an aligned request tries only multiples of 4.
        // With registers 0 to 4 taken and the rest free, a run of four starts at 5 unaligned and
        // at 8 aligned. When no run fits, the result is -1 and nothing is marked.
        const int step = aligned ? 4 : 1;
        const int limit = int(m_constantMap.size());
        if (count <= 0)
            return -1;
        for (int p = 0; p <= limit - count; p += step)
        {
            bool free = true;
            for (int k = 0; k < count && free; ++k)
                free = m_constantMap[std::size_t(p + k)] == 0;
            if (!free)
                continue;
            // Marked registers stay taken until AllocateRegisters builds a new map.
            for (int k = 0; k < count; ++k)
                m_constantMap[std::size_t(p + k)] = 1;
            return p;
        }
        return -1;
    }

    int VertexProgramBasic::AllocateTemporary()
    {
        // Temporaries are numbered in sequence and are not handed back, so each request uses up
        // one of maxTemporaries for the rest of the program. A result of -1 means the limit is
        // reached.
        if (m_temporaryCount >= m_api.maxTemporaries)
            return -1;
        return m_temporaryCount++;
    }

    // Gives the one temporary shared by the instruction expansions, taken on first use so that
    // programs without expansions do not spend it. Its content holds within a single expansion
    // only, since the next one overwrites it.
    int VertexProgramBasic::ScratchTemporary()
    {
        if (m_scratchTemporary < 0)
            m_scratchTemporary = AllocateTemporary();
        return m_scratchTemporary;
    }

    ConstantUpload* VertexProgramBasic::LocalRecord(int index)
    {
        // The bounds can already be set while the table is still empty, when AllocateRegisters
        // gave up during its first pass, so both are checked.
        if (index < m_lowLocal || index > m_highLocal || m_localTable.empty())
            return nullptr;
        const int at = m_localTable[std::size_t(index - m_lowLocal)];
        // An entry of -1 marks an index inside the range that has no upload record. The pointer
        // goes into the m_uploads vector and must not be kept across a later push_back.
        return at >= 0 ? &m_uploads[std::size_t(at)] : nullptr;
    }

    // Looks up by environment index, not by register: the record's reg field tells where
    // AssignParameter placed that value. Null and pointer lifetime work as in LocalRecord.
    ConstantUpload* VertexProgramBasic::EnvRecord(int index)
    {
        if (index < m_lowEnv || index > m_highEnv || m_envTable.empty())
            return nullptr;
        const int at = m_envTable[std::size_t(index - m_lowEnv)];
        return at >= 0 ? &m_uploads[std::size_t(at)] : nullptr;
    }

    // Gives a parameter its constant registers. Environment rows move to newly allocated
    // registers, while local and influence rows keep their own index as the register, which is why
    // AllocateRegisters must have reserved those first. The lookup tables must also be sized by
    // then, because they are written here without a bounds check.
    bool VertexProgramBasic::AssignParameter(ProgramSymbol* p)
    {
        const int first = p->firstRow, last = p->lastRow;
        if (first < 0 || last < first)
            return false;
        const int count = last - first + 1;
        int base;
        if (p->category == kScEnv)
        {
            base = AllocateConstants(count, false);
            if (base < 0)
                return false;
            // One record per row links the register to the environment index. Rows 4 to 6 placed
            // at base 10 give registers 10, 11 and 12 with envIndex 4, 5 and 6.
            for (int i = first; i <= last; ++i)
            {
                ConstantUpload u;
                u.reg = base + (i - first);
                u.type = 2;
                u.envIndex = i;
                m_envTable[std::size_t(i - m_lowEnv)] = int32_t(m_uploads.size());
                m_uploads.push_back(u);
            }
        }
        else
        {
            base = first;
            // Influence rows and locals hinted as direct get no upload record, so LocalRecord
            // returns null for them.
            if (p->category == kScLocal && !(p->hints & kHintDirect))
                for (int i = first; i <= last; ++i)
                {
                    ConstantUpload u;
                    u.reg = i;
                    u.type = 1;
                    std::memcpy(u.value, p->value, sizeof u.value);
                    m_localTable[std::size_t(i - m_lowLocal)] = int32_t(m_uploads.size());
                    m_uploads.push_back(u);
                }
        }
        if (p->category == kScInfluence)
            SetInfluenceRange(first, last);
        AddBinding(p->name, first, p->category == kScEnv, count);
        auto* r = new VPSymbol();
        r->index = base;
        // A single register gets its finished text, such as "c[5]". A longer range is flagged as
        // constant instead, so that OperandText can add a row offset to the index. The index is
        // stored in both cases because ExpandMatrix and aliases read it.
        if (count == 1)
            r->text = VpFormat("c[%d]", base);
        else
        {
            r->isConstant = true;
            r->text = "c";
        }
        p->reg = r;
        return true;
    }

    bool VertexProgramBasic::AssignState(ProgramSymbol* s)
    {
        // Matrix palettes have no allocation here, and program matrices need the back end's
        // consent; returning false makes the whole allocation fail.
        if (s->kind == kBkMatrixPalette || (s->kind == kBkMatrixProgram && !m_api.allowProgramMatrices))
            return false;
        const int first = s->firstRow, last = s->lastRow;
        if (last < first)
            return false;
        // Alignment matters just for complete four-row matrices. A two-row slice of a matrix may
        // start at any free register.
        const bool aligned = m_api.alignMatrices && IsMatrixKind(s->kind) && last == first + 3;
        const int reg = AllocateConstants(last - first + 1, aligned);
        if (reg < 0)
            return false;
        StateTrack t;
        t.reg = reg;
        t.kind = s->kind;
        // The modifier field has two uses: for texture generation it carries the coordinate, which
        // UpdateStateConstants reads back, and for matrices it carries the invert and transpose
        // choice read by TrackedMatrix. In the same way, index holds the face for material items,
        // 1 for front, and the symbol's own index for the others.
        t.modifier = s->kind == kBkTexGenEye || s->kind == kBkTexGenObject ? s->texGenCoord : s->matrixModifier;
        t.index = s->kind >= kBkMaterialAmbient && s->kind <= kBkMaterialShininess ? (s->FrontFace() ? 1 : 0)
                                                                                     : s->index;
        t.firstRow = first;
        t.lastRow = last;
        (IsMatrixKind(s->kind) ? m_trackedMatrices : m_stateItems).push_back(t);
        // The two lists are refreshed separately: UpdateTrackedMatrices writes several rows per
        // entry, UpdateStateConstants one register per entry.
        auto* r = new VPSymbol();
        r->isConstant = true;
        r->index = reg;
        r->text = "c";
        s->reg = r;
        return true;
    }

    bool VertexProgramBasic::AssignSymbol(ProgramSymbol* s)
    {
        // A symbol can be reached more than once, through the symbol list and through an
        // initialiser chain. Stopping here keeps its first register and avoids a second
        // allocation.
        if (s->reg)
            return true;
        switch (s->category)
        {
        case kScLocal:
        case kScEnv: return AssignParameter(s);
        case kScInfluence: return s->kind == kBkInfluence && AssignParameter(s);
        case kScLiteral: return DefineConstant(s);
        case kScState: return AssignState(s);
        case kScAddress:
        {
            auto* r = new VPSymbol();
            r->text = m_api.addressName;
            s->reg = r;
            return true;
        }
        case kScAttribute: return BindAttribute(s);
        case kScResult:
        {
            if (s->kind < kBkResultPosition || s->kind > kBkResultTexCoord)
                return false;
            // As with attributes, the table follows the order of the binding kinds. An entry
            // without a name marks a result this back end does not offer, and the program is
            // refused.
            const VertexApiData::ResultRegister& rr = m_api.resultRegisters[s->kind - kBkResultPosition];
            if (!rr.name)
                return false;
            auto* r = new VPSymbol();
            r->text = rr.addIndex ? VpFormat(m_api.indexedResultFormat, rr.name, s->index) : std::string(rr.name);
            s->reg = r;
            return true;
        }
        case kScAlias:
        {
            // An alias borrows its root's register, so the root must have been assigned earlier in
            // the walk. For a constant range the alias text names the first register, "c[12]" for
            // a root at index 12.
            ProgramSymbol* root = s->Root();
            if (!root->reg)
                return false;
            auto* r = new VPSymbol();
            r->index = root->reg->index;
            r->text = root->reg->isConstant ? VpFormat("c[%d]", root->reg->index) : root->reg->text;
            s->reg = r;
            // An alias without text could not be printed as an operand, so the half-made record is
            // removed and the symbol is left unassigned.
            if (r->text.empty())
            {
                delete r;
                s->reg = nullptr;
                return false;
            }
            return true;
        }
        case kScTemporary:
        {
            const int n = AllocateTemporary();
            if (n < 0)
                return false;
            auto* r = new VPSymbol();
            r->text = VpFormat(m_api.temporaryFormat, n);
            s->reg = r;
            return true;
        }
        // Other categories need no register and count as handled.
        default: return true;
        }
    }

    // Expects a pointer to a vector of ProgramSymbol pointers behind the void pointer. The work
    // takes two passes: the first reserves fixed registers and finds the index ranges, the second
    // assigns. Without the first, a literal could be given register 5 before a later symbol claims
    // program.local[5].
    bool VertexProgramBasic::AllocateRegisters(void* symbolList, bool nativeText)
    {
        if (!symbolList)
            return false;
        auto& symbols = *static_cast<std::vector<ProgramSymbol*>*>(symbolList);
        m_constantMap.assign(std::size_t(m_api.maxEnv > 0 ? m_api.maxEnv : 0), 0);
        // Pass 1: the program-local registers are reserved (program.local[i] is constant register i).
        for (ProgramSymbol* s : symbols)
        {
            ProgramSymbol* root = s->Root();
            // A native text is not described by use counts, so its symbols are kept even at zero.
            if (root->useCount == 0 && !nativeText)
                continue;
            // Parameters can be chained through nextInit; the counter ends the walk after 65536
            // links even if a chain loops.
            int guard = 0;
            for (ProgramSymbol* p = root; p && guard < 65536; p = p->nextInit, ++guard)
            {
                if (p->category == kScLocal || (p->category == kScInfluence && p->kind == kBkInfluence))
                {
                    if (p->firstRow < 0 || p->lastRow < p->firstRow || p->lastRow >= m_api.maxLocal)
                        return false;
                    m_lowLocal = std::min(m_lowLocal, p->firstRow);
                    m_highLocal = std::max(m_highLocal, p->lastRow);
                    // The map has maxEnv entries while locals are checked against maxLocal, so the
                    // loop stops at the end of the map when maxLocal is the larger of the two.
                    for (int i = p->firstRow; i <= p->lastRow && i < int(m_constantMap.size()); ++i)
                        m_constantMap[std::size_t(i)] = 1;
                }
                else if (p->category == kScEnv)
                {
                    if (p->firstRow < 0 || p->lastRow < p->firstRow || p->lastRow >= m_api.maxEnv)
                        return false;
                    m_lowEnv = std::min(m_lowEnv, p->firstRow);
                    m_highEnv = std::max(m_highEnv, p->lastRow);
                }
            }
        }
        // A low bound still above the high one means that no such parameter was seen, and the
        // table is not built. Locals 3 and 7 give five entries, of which those without an upload
        // record stay at -1.
        if (m_lowLocal <= m_highLocal)
            m_localTable.assign(std::size_t(m_highLocal - m_lowLocal + 1), -1);
        if (m_lowEnv <= m_highEnv)
            m_envTable.assign(std::size_t(m_highEnv - m_lowEnv + 1), -1);

        if (nativeText)
        {
            // A native program: the binding header's parameters, state items and influence range only.
            for (ProgramSymbol* s : symbols)
            {
                ProgramSymbol* root = s->Root();
                switch (root->category)
                {
                case kScLocal:
                case kScEnv:
                    if (!AssignParameter(root))
                        return false;
                    break;
                case kScState:
                {
                    StateTrack t;
                    // The register comes from the listed symbol itself, because the native text
                    // has already fixed it, while kind and matrix rows come from the root. Nothing
                    // is allocated for the item.
                    t.reg = s->firstRow;
                    t.kind = root->kind;
                    t.modifier = root->kind == kBkTexGenEye || root->kind == kBkTexGenObject ? root->texGenCoord
                                                                                             : root->matrixModifier;
                    t.index = root->kind >= kBkMaterialAmbient && root->kind <= kBkMaterialShininess
                                  ? (root->FrontFace() ? 1 : 0)
                                  : root->index;
                    t.firstRow = root->firstRow;
                    t.lastRow = root->lastRow;
                    if (t.reg < 0)
                        return false;
                    (IsMatrixKind(root->kind) ? m_trackedMatrices : m_stateItems).push_back(t);
                    break;
                }
                case kScInfluence:
                    if (!AssignSymbol(root))
                        return false;
                    break;
                default: return false;
                }
            }
            return true;
        }

        for (ProgramSymbol* s : symbols)
        {
            if (s->useCount == 0)
                continue;
            int guard = 0;
            // The chain of initialisers is assigned along with the symbol, and one failure ends
            // the allocation.
            for (ProgramSymbol* p = s; p && guard < 65536; p = p->nextInit, ++guard)
                if (!AssignSymbol(p))
                    return false;
        }
        return true;
    }

    // ---- text ----

    std::string VertexProgramBasic::OperandText(const Operand& op, bool withSwizzle, bool flipNegate) const
    {
        std::string out;
        // flipNegate lets an expansion subtract an operand: the sign is printed when exactly one
        // of the two is set, so an operand that is already negated comes out positive.
        if ((op.negate != 0) != flipNegate)
            out += "-";
        const VPSymbol* r = op.symbol ? op.symbol->reg : nullptr;
        // An operand without a register prints these words and the method carries on, as it has no
        // way to return a failure.
        if (!r)
            out += "Unexpected Register";
        else if (r->isConstant)
        {
            if (op.relative)
            {
                int n = r->index + op.relative->offset;
                if (op.relative->address)
                {
                    out += "c[" + OperandText(*op.relative->address, true);
                    // The bias applies only to access through an address register. Index 10,
                    // offset 2 and bias 0 print the address text followed by " + 12]". A negative
                    // sum brings its own minus sign, and zero adds nothing. Without an address
                    // register the same operand is simply "c[12]".
                    n += m_relativeBias;
                    if (n > 0)
                        out += VpFormat(" + %d]", n);
                    else if (n < 0)
                        out += VpFormat("%d]", n);
                    else
                        out += "]";
                }
                else
                    out += VpFormat("c[%d]", n);
            }
            else
                out += VpFormat("c[%d]", r->index);
        }
        else
            out += r->text;
        if (withSwizzle && !op.swizzle.empty())
            out += "." + op.swizzle;
        return out;
    }

    bool VertexProgramBasic::CompileInstruction(const VertexInstruction& instruction)
    {
        const int opcode = instruction.opcode;
        const char* mnemonic = opcode >= 0 && opcode < kVertexOpcodeCount ? m_api.mnemonics[opcode] : nullptr;
        // The back end's mnemonic wins when there is one; a null entry or an opcode outside the
        // table goes to the expansion, which refuses those it does not know. Operands follow the
        // mnemonic directly, so the table string has to bring its own separator.
        if (!mnemonic)
            return ExpandInstruction(instruction);
        std::string text = mnemonic;
        for (std::size_t i = 0; i < instruction.operands.size(); ++i)
        {
            if (i)
                text += ", ";
            text += OperandText(*instruction.operands[i], true);
        }
        text += m_api.terminator;
        m_instructionText += text;
        return true;
    }

    // Writes a matrix product as one dot product per destination lane, with lane i reading matrix
    // row i. The choice between DP3 and DP4 relies on the three-column opcodes being numbered up
    // to kVopM3x4 and the four-column ones after it.
    bool VertexProgramBasic::ExpandMatrix(const VertexInstruction& in, std::string& out)
    {
        if (in.operands.size() != 3)
            return false;
        const Operand& d = *in.operands[0];
        const Operand& v = *in.operands[1];
        const Operand& m = *in.operands[2];
        const int op = in.opcode;
        const int rows = op == kVopM3x2 ? 2 : (op == kVopM3x3 || op == kVopM4x3) ? 3 : 4;
        const char* mnemonic = op <= kVopM3x4 ? "DP3  " : "DP4  ";
        const std::string dBare = OperandText(d, false), vText = OperandText(v, true);
        const VPSymbol* r = m.symbol ? m.symbol->reg : nullptr;
        for (int i = 0; i < rows; ++i)
        {
            const char lane = "xyzw"[i];
            // Lanes outside the write mask are skipped without renumbering the rows: a mask of
            // "xz" on a 4x4 product reads rows 0 and 2.
            if (!d.swizzle.empty() && d.swizzle.find(lane) == std::string::npos)
                continue;
            std::string row;
            if (r && m.relative && r->isConstant)
            {
                // The operand is rebuilt with the row added to its offset, so that the instruction
                // stays unchanged and OperandText applies the address register and bias as usual.
                Operand shifted;
                shifted.symbol = m.symbol;
                shifted.negate = m.negate;
                shifted.swizzle = m.swizzle;
                shifted.relative = std::make_unique<RelativeAddress>();
                shifted.relative->offset = m.relative->offset + i;
                if (m.relative->address)
                {
                    shifted.relative->address = std::make_unique<Operand>();
                    shifted.relative->address->symbol = m.relative->address->symbol;
                    shifted.relative->address->swizzle = m.relative->address->swizzle;
                }
                row = OperandText(shifted, true);
            }
            else if (r && r->index >= 0 && (r->isConstant || r->text.compare(0, 2, "c[") == 0))
            {
                row = (m.negate ? "-" : "") + VpFormat("c[%d]", r->index + i);
                if (!m.swizzle.empty())
                    row += "." + m.swizzle;
            }
            else
                row = OperandText(m, true);
            out += VpFormat("%s  %s.%c,  %s,  ", mnemonic, dBare.c_str(), lane, vText.c_str());
            out += row;
            out += m_api.terminator;
        }
        return true;
    }

    // Builds a floor from the exponent instruction, whose y lane must hold the fraction of its
    // source: 2.75 leaves 0.75 and 2.75 - 0.75 gives 2, while -1.25 also leaves 0.75 and gives -2.
    // The scratch register's y lane carries the fraction from one step to the next.
    bool VertexProgramBasic::ExpandFloor(const VertexInstruction& in, std::string& out)
    {
        if (in.operands.size() != 2)
            return false;
        const Operand& d = *in.operands[0];
        const Operand& a = *in.operands[1];
        const int t = ScratchTemporary();
        if (t < 0)
            return false;
        const char* exp = m_api.expMnemonic;
        // With a single source lane one exponent is enough. When the destination is not just y,
        // the floor is finished in the scratch register and then moved, which spreads it to the
        // lanes written.
        if (a.swizzle.size() == 1)
        {
            out += VpFormat("%s r%d.y, ", exp, t) + OperandText(a, true);
            if (d.swizzle == "y")
                out += ";add " + OperandText(d, true) + ", " + OperandText(a, true) + VpFormat(", -r%d.y;", t);
            else
                out += VpFormat(";add r%d.y, ", t) + OperandText(a, true) + VpFormat(", -r%d.y;mov ", t) +
                       OperandText(d, true) + VpFormat(", r%d.y;", t);
            return true;
        }
        std::string source = OperandText(a, false);
        // Roots are compared so that two aliases of one register count as the same. The copy takes
        // the source with its sign but without its swizzle, so the lanes below can still be picked
        // from it. It uses a further temporary besides the scratch one.
        if (d.symbol && a.symbol && d.symbol->Root() == a.symbol->Root())
        {
            // Flooring in place: the lanes are read from a copy, since the first write changes the source.
            const int copy = AllocateTemporary();
            if (copy < 0)
                return false;
            out += VpFormat("mov r%d, ", copy) + source + ";";
            source = VpFormat("r%d", copy);
        }
        const std::string dBare = OperandText(d, false);
        for (int lane = 3; lane >= 0; --lane)
        {
            const char l = "xyzw"[lane];
            if (!d.swizzle.empty() && d.swizzle.find(l) == std::string::npos)
                continue;
            const char s = a.swizzle.size() == 4 ? a.swizzle[std::size_t(lane)] : l;
            out += VpFormat("%s r%d.y, ", exp, t) + source + VpFormat(".%c;add ", s) + dBare +
                   VpFormat(".%c, ", l) + source + VpFormat(".%c, -r%d.y;", s, t);
        }
        return true;
    }

    bool VertexProgramBasic::ExpandInstruction(const VertexInstruction& in)
    {
        const auto& ops = in.operands;
        const int op = in.opcode;
        if (op >= kVopM3x2 && op <= kVopM4x4)
        {
            std::string out;
            if (!ExpandMatrix(in, out))
                return false;
            m_instructionText += out;
            return true;
        }
        // The flip argument reverses the operand's sign. An index past the operand list yields the
        // placeholder words, so cases that do not check the count still produce a string.
        auto w = [&](std::size_t i, bool swizzle = true, bool flip = false) {
            return i < ops.size() ? OperandText(*ops[i], swizzle, flip) : std::string("Unexpected Register");
        };
        std::string out;
        switch (op)
        {
        // The absolute value is the larger of the operand and its negation.
        case kVopAbs: out = "max " + w(0) + ", " + w(1) + ", " + w(1, true, true) + ";"; break;
        case kVopSub: out = "add " + w(0) + ", " + w(1) + ", " + w(2, true, true) + ";"; break;
        case kVopDph:
        {
            // The homogeneous dot product is the three-component one plus the second operand's w,
            // which is added in a separate step.
            const int t = ScratchTemporary();
            if (t < 0)
                return false;
            out = VpFormat("dp3 r%d, ", t) + w(1) + ", " + w(2) + ";add " + w(0) + VpFormat(", r%d, ", t) +
                  w(2, false) + ".w;";
            break;
        }
        case kVopFlr:
            if (!ExpandFloor(in, out))
                return false;
            break;
        case kVopLrp:
        {
            if (ops.size() != 4)
                return false;
            const int t = ScratchTemporary();
            if (t < 0)
                return false;
            // Computes A * (B - C) + C, which needs one multiply-add after the subtraction. With A
            // 0.25, B 8 and C 4 the scratch register holds 4 and the result is 5.
            out = VpFormat("add r%d,", t) + w(2, false) + ", " + w(3, false, true) + ";";
            out += "mad  " + w(0, false) + ", " + w(1, false) + VpFormat(", r%d, ", t) + w(3, false) + ";";
            break;
        }
        case kVopNrm:
        {
            if (ops.size() != 2)
                return false;
            const int t = ScratchTemporary();
            if (t < 0)
                return false;
            // The squared length goes to the scratch w lane, is replaced by its reciprocal square
            // root and then scales the source. A vector 3, 0, 4 has 25 there, then 0.2, and
            // becomes 0.6, 0, 0.8.
            out = VpFormat("dp3 r%d.w,", t) + w(1, false) + ", " + w(1, false) + ";";
            out += VpFormat("rsq  r%d.w, r%d.w;", t, t);
            out += "mul  " + w(0, false) + VpFormat(",  r%d.w, ", t) + w(1, false) + ";";
            break;
        }
        case kVopPow:
        {
            // Log and exponent leave their full-precision results in z: every lane the destination writes gets
            // A to the power B from there.
            const int t = ScratchTemporary();
            if (t < 0 || ops.size() != 3)
                return false;
            out = VpFormat("%s r%d.z, ", m_api.logMnemonic, t) + w(1) + VpFormat(";mul r%d.z, r%d.z, ", t, t) +
                  w(2) + ";" + VpFormat("%s r%d.z, r%d.z;", m_api.expMnemonic, t, t) + "mov " + w(0) +
                  VpFormat(", r%d.z;", t);
            break;
        }
        case kVopSgn:
        {
            if (ops.size() != 2)
                return false;
            const int k = GetSwizzleConstant();
            if (k < 0)
                return false;
            // The comparison leaves 1 or 0, which the multiply-add maps to 1 or -1. That requires
            // the helper constant to hold 0 in x, -1 in z and 2 in w: 1 * 2 - 1 is 1, and 0 * 2 -
            // 1 is -1.
            out = "sge " + w(0, false) + ", " + w(1, false) + VpFormat(",c[%d].x;", k);
            out += "mad " + w(0, false) + ", " + w(0, false) + VpFormat(", c[%d].w, c[%d].z;", k, k);
            break;
        }
        case kVopSwz:
        {
            // The extended swizzle is text of four sign and selector pairs with a separator
            // between them, 4 * 3 - 1 = 11 characters, so lane c has its sign at c * 3 and its
            // selector right after.
            if (ops.size() != 2 || ops[1]->swizzle.size() != 11)
                return false;
            const int k = GetSwizzleConstant();
            if (k < 0)
                return false;
            // The lanes become source * mul + add, with the helper constant expected to hold 0, 1,
            // -1 in x, y, z. For "+x,-y,+0,-1" the strings are sel "xyxx", mul "yzxx" and add
            // "xxxz", which gives x, -y, 0 and -1.
            std::string sel, mul, add;
            for (int c = 0; c < 4; ++c)
            {
                const char sign = ops[1]->swizzle[std::size_t(c * 3)];
                const char selector = ops[1]->swizzle[std::size_t(c * 3 + 1)];
                if (selector == '1')
                {
                    sel += 'x';
                    mul += 'x';
                    add += sign == '-' ? 'z' : 'y';
                }
                else if (selector == '0')
                {
                    sel += 'x';
                    mul += 'x';
                    add += 'x';
                }
                else
                {
                    sel += selector;
                    mul += sign == '-' ? 'z' : 'y';
                    add += 'x';
                }
            }
            out = "mad " + w(0) + ", " + w(1, false) +
                  VpFormat(".%s,  c[%d].%s,  c[%d].%s;", sel.c_str(), k, mul.c_str(), k, add.c_str());
            break;
        }
        case kVopXpd:
        {
            const int t = ScratchTemporary();
            if (t < 0 || ops.size() != 3)
                return false;
            // The first product goes to the scratch register and the second is subtracted by
            // negating the second operand. For the x lane this is a.y * b.z - b.y * a.z. The
            // destination is written in the last step, so it may also be a source.
            out = VpFormat("mul r%d, ", t) + w(1, false) + ".yzxw, " + w(2, false) + ".zxyw;mad " + w(0) + ", " +
                  w(2, false, true) + ".yzxw, " + w(1, false) + VpFormat(".zxyw, r%d;", t);
            break;
        }
        default: return false;
        }
        FixInstructionText(out);
        m_instructionText += out;
        return true;
    }

    // Instructions are compiled before the header is written, because expansions can still take
    // temporaries and WriteHeader then sees the final count. A null or foreign instruction, or one
    // that does not compile, returns false and leaves the previous m_text in place.
    bool VertexProgramBasic::GenerateText(const std::vector<Instruction*>& instructions)
    {
        if (instructions.empty())
            return false;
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
        text += m_instructionText;
        // The queued definitions now belong to this text; clearing them keeps them out of a later
        // one.
        m_pendingText.clear();
        m_text = text.c_str();
        return true;
    }

    // Needs the text left by GenerateText or copied by CopyBasicFrom.
    bool VertexProgramBasic::Realise() { return LoadNativeText(m_text); }

    // ---- state ----

    Matrix4 VertexProgramBasic::TrackedMatrix(const StateTrack& track) const
    {
        Matrix4 m;
        if (m_display)
            switch (track.kind)
            {
            case kBkMatrixMvp:
            {
                Matrix4 modelview;
                m_display->GetProjectionMatrix(m);
                m_display->GetMatrix(0, modelview);
                m.MultiplyInPlace(modelview);
                break;
            }
            case kBkMatrixModelview: m_display->GetMatrix(track.index, m); break;
            case kBkMatrixProjection: m_display->GetProjectionMatrix(m); break;
            case kBkMatrixTexture: m_display->GetTextureMatrix(track.index, m); break;
            default: break;
            }
        if (track.modifier == 1 || track.modifier == 3)
            m.Invert();
        if (track.modifier == 2 || track.modifier == 3)
        {
            Matrix4 t;
            m.Transposed(t);
            m = t;
        }
        return m;
    }

    void VertexProgramBasic::UpdateTrackedMatrices()
    {
        for (const StateTrack& track : m_trackedMatrices)
        {
            const Matrix4 m = TrackedMatrix(track);
            float rows[16];
            int count = 0;
            // Row r lands in register reg + (r - firstRow): rows 1 to 2 send eight floats to reg
            // and reg + 1. The limit of 4 keeps the rows inside the 16-float buffer, and a
            // negative first row ends the loop at once, so nothing is sent.
            for (int r = track.firstRow; r <= track.lastRow && r >= 0 && r < 4; ++r, ++count)
                for (int c = 0; c < 4; ++c)
                    rows[count * 4 + c] = m.At(r, c);
            if (count > 0)
                SetConstantRegisters(track.reg, rows, count);
        }
    }

    void VertexProgramBasic::UpdateStateConstants(const std::vector<const DisplayLight*>& lights,
                                                  const Colour& ambient, const DisplayMaterial& material,
                                                  const Matrix4& objectMatrix)
    {
        auto colour = [](const Colour& c, float out[4]) {
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
        };
        for (const StateTrack& item : m_stateItems)
        {
            // Starting from zeros gives an item whose light or display context is absent a defined
            // value instead of the previous item's.
            float v[4] = {0, 0, 0, 0};
            const int n = item.index;
            // A light index outside the list gives null, as does an empty slot, and the light
            // cases below test for that.
            const DisplayLight* light = n >= 0 && std::size_t(n) < lights.size() ? lights[std::size_t(n)] : nullptr;
            switch (item.kind)
            {
            case kBkMaterialAmbient: colour(material.ambient, v); break;
            case kBkMaterialDiffuse: colour(material.diffuse, v); break;
            case kBkMaterialSpecular: colour(material.specular, v); break;
            case kBkMaterialEmission: colour(material.emissive, v); break;
            case kBkMaterialShininess: v[0] = material.shininess; v[3] = 1; break;
            case kBkLightAmbient: if (light) colour(light->ambient, v); break;
            case kBkLightDiffuse: if (light) colour(light->diffuse, v); break;
            case kBkLightSpecular: if (light) colour(light->specular, v); break;
            case kBkLightPosition:
                if (light)
                    for (const DisplayLight* l : lights)
                        if (l && l->kind == DisplayLight::kParallel)
                        {
                            VpTurn(objectMatrix, l->direction, v);
                            break;
                        }
                break;
            case kBkLightAttenuation:
                if (light)
                {
                    v[0] = light->constantAttenuation;
                    v[1] = light->linearAttenuation;
                    v[2] = light->quadraticAttenuation;
                    v[3] = light->spotExponent;
                }
                break;
            case kBkLightSpotDirection:
                if (light)
                {
                    VpTurn(objectMatrix, light->direction, v);
                    // The cutoff is in degrees and is stored as its cosine, ready to compare with
                    // a dot product: 60 degrees gives 0.5.
                    v[3] = std::cos(light->spotCutoff * 3.14159265358979f / 180.0f);
                }
                break;
            case kBkLightHalf:
                if (light)
                {
                    float l[3];
                    if (light->kind == DisplayLight::kParallel)
                    {
                        VpTurn(objectMatrix, light->direction, l);
                        // A parallel light's direction points away from the light, while the half
                        // vector needs the way towards it.
                        for (float& x : l)
                            x = -x;
                    }
                    else
                    {
                        Vector4 p{light->position.x, light->position.y, light->position.z, 1.0f}, q;
                        objectMatrix.Transform(p, q);
                        const float wq = q.w != 0.0f ? q.w : 1.0f;
                        l[0] = q.x / wq;
                        l[1] = q.y / wq;
                        l[2] = q.z / wq;
                    }
                    // Adds the viewer direction 0, 0, 1 before scaling to unit length. A parallel
                    // light shining along 0, -1, 0 under an identity matrix gives 0, 1, 1 and then
                    // about 0, 0.707, 0.707. If the sum is zero, the result stays zero instead of
                    // dividing by it.
                    l[2] += 1.0f;
                    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                    for (int i = 0; i < 3; ++i)
                        v[i] = length > 0.0f ? l[i] / length : 0.0f;
                    v[3] = 1.0f;
                }
                break;
            case kBkLightModelAmbient: colour(ambient, v); break;
            case kBkLightModelSceneFront:
            case kBkLightModelSceneBack:
                // Front and back share one formula, material ambient times scene ambient plus
                // emission: 0.2 * 0.5 + 0.1 = 0.2. Alpha comes from the diffuse colour.
                v[0] = material.ambient.r * ambient.r + material.emissive.r;
                v[1] = material.ambient.g * ambient.g + material.emissive.g;
                v[2] = material.ambient.b * ambient.b + material.emissive.b;
                v[3] = material.diffuse.a;
                break;
            case kBkLightProdAmbient:
            case kBkLightProdDiffuse:
            case kBkLightProdSpecular:
                // Alpha is set before the light is tested, so a missing light yields black with
                // the material's diffuse alpha.
                v[3] = material.diffuse.a;
                if (light)
                {
                    const Colour& m = item.kind == kBkLightProdAmbient   ? material.ambient
                                      : item.kind == kBkLightProdDiffuse ? material.diffuse
                                                                         : material.specular;
                    const Colour& c = item.kind == kBkLightProdAmbient   ? light->ambient
                                      : item.kind == kBkLightProdDiffuse ? light->diffuse
                                                                         : light->specular;
                    v[0] = m.r * c.r;
                    v[1] = m.g * c.g;
                    v[2] = m.b * c.b;
                }
                break;
            case kBkTexGenEye:
            case kBkTexGenObject:
                // The planes the display itself sets for eye-linear generation: identity rows for s, t, r, q.
                break;
            case kBkFogColour:
                if (m_display && m_display->GetContext())
                    colour(m_display->GetContext()->fogColour, v);
                break;
            case kBkFogParams:
                if (m_display && m_display->GetContext())
                {
                    const auto* c = m_display->GetContext();
                    v[0] = c->fogDensity;
                    v[1] = c->fogStart;
                    v[2] = c->fogEnd;
                    // The fourth value is the reciprocal of the fog range, which spares the
                    // program a division: start 10 and end 60 give 0.02. An empty range gives 0.
                    v[3] = c->fogEnd != c->fogStart ? 1.0f / (c->fogEnd - c->fogStart) : 0.0f;
                }
                break;
            default: continue; // clip planes and point parameters are not written
            }
            if (item.kind == kBkTexGenEye || item.kind == kBkTexGenObject)
            {
                const int coord = item.modifier; // the texgen coordinate travels in the modifier field
                // Coordinate 2 gives the plane 0, 0, 1, 0; a coordinate outside 0 to 3 leaves the
                // plane at zero.
                if (coord >= 0 && coord < 4)
                    v[coord] = 1.0f;
            }
            SetConstantRegister(item.reg, v);
        }
    }
}
