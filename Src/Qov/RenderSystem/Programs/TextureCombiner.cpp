/*
 * Keeps the header registers and the offset settings per stage of a texture program, and hands its
 * source text to the installed language parser. Parse calls that function with this object, and
 * the built-in one, ParseTextureProgram, calls back DefineRegister and AddInstruction here once
 * the whole text has parsed. The parser pointer and the cached support answer are atomics shared
 * by every combiner of the process; registers and stage settings belong to one object. The
 * back-end operations here are neutral defaults for a derived class to override.
 */
#include "Qov/RenderSystem/Programs/TextureCombiner.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"

#include <atomic>
#include <cstring>

namespace Qov
{
    namespace
    {
        std::atomic<TextureCombiner::LanguageParser> g_textureLanguageParser{&ParseTextureProgram};
        // -1 not asked yet, else the display's answer.
        std::atomic<int> g_combinerSupport{-1};
    }

    void TextureCombiner::SetLanguageParser(LanguageParser parser) { g_textureLanguageParser = parser; }
    TextureCombiner::LanguageParser TextureCombiner::GetLanguageParser() { return g_textureLanguageParser; }
    void TextureCombiner::ForgetSupportAnswer() { g_combinerSupport = -1; }

    TextureCombiner::TextureCombiner(Display* display) : ExtendedGfxLanguage(display) {}

    // m_registers owns the records; m_registerTable holds the same pointers for lookup by index,
    // so freeing through the list alone is enough.
    TextureCombiner::~TextureCombiner()
    {
        for (CombinerRegister* r : m_registers)
            delete r;
    }

    bool TextureCombiner::IsSupported(float)
    {
        int answer = g_combinerSupport;
        if (answer < 0)
        {
            // A missing display counts as unsupported, and that answer is cached too, so
            // ForgetSupportAnswer has to run before another display is asked.
            answer = m_display && m_display->HasCapability(14) ? 1 : 0;
            g_combinerSupport = answer;
        }
        return answer != 0;
    }

    bool TextureCombiner::Parse(MemoryFile& input, const PooledString&, const PooledString& sourceName)
    {
        SetSourceName(sourceName);
        // Read once into a local, so the test and the call use the same pointer even if
        // SetLanguageParser runs in between.
        LanguageParser parser = g_textureLanguageParser;
        if (!parser)
        {
            ReportGfxDiagnostic(ComposeGfxDiagnostic(m_sourceName.Text(), m_name.Text(), 0,
                                                     "No texture-program language is built in.")
                                    .c_str());
            return false;
        }
        return parser(*this, input, GetApiId(), m_sourceName);
    }

    void TextureCombiner::SetManager(TextureCombinerManager* manager) { m_manager = manager; }
    TextureCombinerManager* TextureCombiner::GetManager() const { return m_manager; }
    bool TextureCombiner::AddInstruction(const Instruction&) { return false; }
    int TextureCombiner::GetApiId() const { return 0; }
    bool TextureCombiner::RunsNativeDialect(const char*) const { return true; }

    bool TextureCombiner::SetRegister(int index, const float value[4])
    {
        // Only a register that DefineRegister has created can be set; an undefined slot is null
        // and returns false.
        if (index < 0 || index > 15 || !m_registerTable[index])
            return false;
        std::memcpy(m_registerTable[index]->value, value, sizeof m_registerTable[index]->value);
        return true;
    }

    bool TextureCombiner::DefineRegister(int index, const TextBuffer& name, const float value[4])
    {
        // A slot that is already taken is refused, so the first definition keeps its value and the
        // table and the list stay in step.
        if (index < 0 || index > 15 || m_registerTable[index])
            return false;
        auto* record = new CombinerRegister;
        record->index = index;
        std::memcpy(record->value, value, sizeof record->value);
        // The list grows by 128 entries at a time. The records are allocated singly, so the
        // pointers in the table stay good when the list moves.
        if (m_registers.size() == m_registers.capacity())
            m_registers.reserve(m_registers.size() + 128);
        m_registers.push_back(record);
        m_registerTable[index] = record;
        if (!name.IsEmpty())
            AddBinding(PooledString(name.Text()), index, false, 1);
        return true;
    }

    // The reference points into m_offsetStages and lasts only until another stage is added,
    // because push_back may move the records. Callers write through it at once and drop it.
    OffsetTextureStage& TextureCombiner::StageRecord(int stage, bool& created)
    {
        for (OffsetTextureStage& record : m_offsetStages)
            if (record.stage == stage)
            {
                created = false;
                return record;
            }
        if (m_offsetStages.size() == m_offsetStages.capacity())
            m_offsetStages.reserve(m_offsetStages.size() + 128);
        OffsetTextureStage record;
        record.stage = stage;
        m_offsetStages.push_back(record);
        created = true;
        return m_offsetStages.back();
    }

    void TextureCombiner::SetOffsetTextureScale(int stage, float scale, bool keep)
    {
        if (!keep)
            return;
        bool created = false;
        OffsetTextureStage& record = StageRecord(stage, created);
        if (created)
            record.bias = 0.0f;
        record.scale = scale;
        m_stageSettingsChanged = true;
    }

    void TextureCombiner::SetOffsetTextureBias(int stage, float bias, bool keep)
    {
        if (!keep)
            return;
        bool created = false;
        OffsetTextureStage& record = StageRecord(stage, created);
        if (created)
            record.scale = 1.0f;
        record.bias = bias;
        m_stageSettingsChanged = true;
    }

    void TextureCombiner::SetOffsetTextureMatrix(int stage, const float m[4], bool keep)
    {
        if (!keep)
            return;
        OffsetTextureMatrix* found = nullptr;
        for (OffsetTextureMatrix& record : m_offsetMatrices)
            if (record.stage == stage)
            {
                found = &record;
                break;
            }
        // Matrices have a list of their own, so a stage can have a matrix without having a scale
        // or bias record. A new entry starts zeroed and is filled by the memcpy below.
        if (!found)
        {
            if (m_offsetMatrices.size() == m_offsetMatrices.capacity())
                m_offsetMatrices.reserve(m_offsetMatrices.size() + 128);
            m_offsetMatrices.push_back(OffsetTextureMatrix{stage, {}});
            found = &m_offsetMatrices.back();
        }
        std::memcpy(found->m, m, sizeof found->m);
        m_stageSettingsChanged = true;
    }
}
