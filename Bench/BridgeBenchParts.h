/*
 * Measures what a draw asks for while no real graphics device is involved. The program and
 * combiner answer every overridden call with success, so a material can carry on through its
 * passes; the program adds up registers on the way, and the display adds one per draw before
 * handing it to the null display. Both counters start at zero and are never reset here, so users
 * divide by their own frame count.
 */
#pragma once
// Stand-ins the bridge material's benchmarks draw with on the null display: a vertex program that counts the
// constant registers written, a texture combiner that accepts everything, a display that counts its draws.
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/VertexType.h"

#include <benchmark/benchmark.h>

namespace BenchParts
{
    class CountingProgram : public Qov::VertexProgram
    {
    public:
        CountingProgram() : VertexProgram(nullptr, nullptr)
        {
            if (Qov::VertexType* type = Qov::NewPredefinedVertexType(41))
            {
                SetVertexType(type);
                // Drops the creation reference; the program keeps the type through SetVertexType.
                type->Release();
            }
        }
        bool SetConstantRegister(int, const float v[4]) override
        {
            benchmark::DoNotOptimize(v[0]);
            ++writes;
            return true;
        }
        bool SetConstantRegisters(int, const float* values, int count) override
        {
            benchmark::DoNotOptimize(values[0]);
            // A call for four registers adds 4, the same as four single calls.
            writes += count;
            return true;
        }
        bool Enable(bool) override { return true; }
        bool End() override { return true; }
        long writes = 0;

    protected:
        // Protected, so outside code must use Release instead of delete.
        ~CountingProgram() override = default;
    };

    class QuietCombiner : public Qov::TextureCombiner
    {
    public:
        QuietCombiner() : TextureCombiner(nullptr)
        {
            AddBinding(Qov::PooledString("diffuseCol"), 0, false, 1);
            AddBinding(Qov::PooledString("ambientCol"), 1, false, 1);
        }
        bool Begin() override { return true; }
        bool End() override { return true; }

    protected:
        ~QuietCombiner() override = default;
    };

    class CountingDisplay : public Qov::DisplayNull
    {
    public:
        void DrawPrepared(int32_t kind, uint32_t count) override
        {
            ++draws;
            DisplayNull::DrawPrepared(kind, count);
        }
        long draws = 0;
    };
}
