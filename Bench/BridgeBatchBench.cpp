// One frame of 1,000 bridge pieces drawn lit by the bridge material on the null display: one chunk a piece (eight
// to a DrawChunks call, as the chunk cache hands them over) against batches of 14 pieces, each batch one chunk
// whose pieces write their constants into their own slots. Counters: draw calls and constant registers written
// a frame.
#include "BridgeBenchParts.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgeMaterial.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/VertexType.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Trellan;
using BenchParts::CountingDisplay;
using BenchParts::CountingProgram;
using BenchParts::QuietCombiner;

namespace
{
    // In batches of 14, 1,000 pieces make 72 chunks: 71 full ones hold 994 pieces and the last
    // holds 6.
    constexpr int kPieces = 1000;
    constexpr int kCapacity = 14;

    // Makes a counting program from pairs of constant name and register. The caller takes over the
    // reference from new.
    CountingProgram* Program(std::vector<std::pair<const char*, int>> bindings)
    {
        auto* p = new CountingProgram();
        for (const auto& [name, reg] : bindings)
            p->AddBinding(Qov::PooledString(name), reg, false, 1);
        return p;
    }

    // Everything a frame needs, either as single pieces or as batches. The pieces are made in both
    // cases, because batch entries point to them.
    struct BridgeFrame
    {
        explicit BridgeFrame(bool batched)
        {
            display = new CountingDisplay();
            display->Open(nullptr);
            programs.bump = Program({{"mvp", 10}, {"lightDir", 66}, {"cameraPos", 94}});
            programs.spot = Program({{"lightPos", 80}, {"spotParams", 108}, {"invLightRadius", 2}});
            programs.simple = Program({{"mv", 10}, {"ambientCol", 0}, {"diffuseCol", 1}, {"proj", 4}});
            programs.posOnly = Program({{"mvp", 10}, {"vcolor", 66}});
            programs.lit = new QuietCombiner();
            programs.spotLight = new QuietCombiner();
            programs.stress = new QuietCombiner();
            programs.selection = new QuietCombiner();
            programs.modulate = new QuietCombiner();
            // The material is given the program set, so every program has to be in place before
            // this line.
            material = new BridgeBaseMaterial(nullptr, nullptr, nullptr, programs);
            sun.direction = {0, 0, -1};
            sun.diffuse = {1, 1, 1, 1};
            // The list is given the address of a member, so the frame must stay where it was built
            // while it draws.
            lights.PushBack(&sun);
            for (int i = 0; i < kPieces; ++i)
            {
                pieces.push_back(new BridgeStdChunk(24, 12, 36, 0, 0));
                Qov::Matrix4 m;
                // The pieces lie in a row along x, 1.5 apart: piece 10 stands at 15.
                m.At(0, 3) = 1.5f * float(i);
                matrices.push_back(m);
            }
            if (batched)
                for (int first = 0; first < kPieces; first += kCapacity)
                {
                    // The last batch starts at piece 994 and takes the remaining 6.
                    const int count = std::min(kCapacity, kPieces - first);
                    auto* chunk = new BridgeStdChunk(uint32_t(24 * count), uint32_t(12 * count),
                                                     uint32_t(36 * count), 0, 0);
                    // One entry per piece: its matrix, its chunk and its slot. Slots restart at 0
                    // in each batch, so piece 20 has slot 6 of the second batch.
                    lists.emplace_back();
                    for (int s = 0; s < count; ++s)
                        lists.back().push_back({matrices[size_t(first + s)], pieces[size_t(first + s)], s});
                    batches.push_back(chunk);
                    // A batch is drawn with the matrix of its first piece.
                    batchMatrices.push_back(matrices[size_t(first)]);
                }
            // Done only once lists has stopped growing. Each emplace_back above may move the lists
            // to new memory, and an address taken earlier would then dangle.
            for (size_t b = 0; b < batches.size(); ++b)
                batches[b]->SetBatch(batches[b]->IndexArray(), &lists[b]);
        }
        // The material goes before the programs it was built with, and the display last.
        ~BridgeFrame()
        {
            material->Release();
            programs.ReleaseAll();
            for (auto* p : pieces)
                p->Release();
            for (auto* b : batches)
                b->Release();
            display->Release();
        }
        // One frame: the chunks in groups of eight.
        void Draw()
        {
            const bool batched = !batches.empty();
            const size_t count = batched ? batches.size() : pieces.size();
            Qov::GeometryChunk* chunks[8];
            const Qov::LightList* lightLists[8];
            // 1,000 single pieces take 125 DrawChunks calls, 72 batches take 9. The step must not
            // exceed the size of the two arrays above.
            for (size_t first = 0; first < count; first += 8)
            {
                const size_t n = std::min<size_t>(8, count - first);
                for (size_t i = 0; i < n; ++i)
                {
                    chunks[i] = batched ? batches[first + i] : pieces[first + i];
                    lightLists[i] = &lights;
                }
                // The matrices are passed as a pointer to the first of n, so they have to lie in
                // the same order as the chunks.
                material->DrawChunks(*display, nullptr, chunks, lightLists,
                                     batched ? &batchMatrices[first] : &matrices[first], uint32_t(n));
            }
        }
        // Counts registers set through the bump program alone. The cast holds because Program()
        // made it.
        long Writes() const { return static_cast<CountingProgram*>(programs.bump)->writes; }

        CountingDisplay* display;
        BridgeProgramSet programs;
        BridgeBaseMaterial* material;
        Qov::DisplayLight sun{Qov::DisplayLight::kParallel};
        Qov::LightList lights;
        std::vector<BridgeStdChunk*> pieces, batches;
        std::vector<Qov::Matrix4> matrices, batchMatrices;
        std::vector<BatchList> lists;
    };

    void RunFrames(benchmark::State& state, bool batched)
    {
        BridgeFrame frame(batched);
        long frames = 0;
        for (auto _ : state)
        {
            frame.Draw();
            ++frames;
        }
        // The display and the program count from their creation on, so dividing by the frames
        // drawn gives the cost of one.
        state.counters["draws/frame"] = double(frame.display->draws) / double(frames);
        state.counters["constants/frame"] = double(frame.Writes()) / double(frames);
        // Counts pieces, not chunks, so that both ways of drawing can be compared directly.
        state.counters["pieces/s"] = benchmark::Counter(double(frames) * kPieces, benchmark::Counter::kIsRate);
    }

    void BM_BridgeOneChunkAPiece(benchmark::State& state) { RunFrames(state, false); }
    void BM_BridgeBatchesOf14(benchmark::State& state) { RunFrames(state, true); }
}

BENCHMARK(BM_BridgeOneChunkAPiece)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeBatchesOf14)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
