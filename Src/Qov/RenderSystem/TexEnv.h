#pragma once
// TexEnv: a fixed-function texture-environment set-up made by the display from combine operations (written by
// code or read from text lines). The display compiles it into its own form on first use.
#include "Qov/RenderSystem/TexCombineOp.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class TexEnv
    {
    public:
        // The stage storage grows by this many operations at a time.
        static constexpr size_t kStageBlock = 128;

        explicit TexEnv(int32_t unit) : m_unit(unit) {}

        // The texture unit it sets up; -1 leaves the active unit.
        int32_t GetUnit() const { return m_unit; }
        const std::vector<TexCombineOp>& GetStages() const { return m_stages; }
        void AddStage(const TexCombineOp& op)
        {
            if (m_stages.size() == m_stages.capacity())
                m_stages.reserve(m_stages.size() + kStageBlock);
            m_stages.push_back(op);
        }
        // The display's compiled form (0 until compiled).
        uint32_t GetCompiled() const { return m_compiled; }
        void SetCompiled(uint32_t compiled) { m_compiled = compiled; }

    private:
        int32_t m_unit;
        uint32_t m_compiled = 0;
        std::vector<TexCombineOp> m_stages;
    };
}
