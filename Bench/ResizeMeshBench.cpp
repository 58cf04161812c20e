// A member of a 2,000-triangle beam asked for another length: taken from the rebuilt-mesh cache (another member
// already draws that length) against rebuilt from the prototype each time (no cache to keep it).
#include "../Tests/Game/Support/GeneratedBeam.h"

#include "Game/Objects/ResizeMeshObject.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

#include <benchmark/benchmark.h>

using namespace Trellan;

namespace
{
    constexpr float kMeshLength = 2.0f;
    constexpr float kLengths[2] = {2.5f * kMeshLength, 2.7f * kMeshLength};

    class BeamInstance : public Qov::IndexedMeshInstance
    {
    public:
        BeamInstance() : IndexedMeshInstance(nullptr)
        {
            // 250 slices: 2,000 side triangles and the two caps.
            m_chunks.push_back(Test::MakeBeam<BridgeStdChunk>(kMeshLength, 250));
            m_materials.push_back(nullptr);
        }
    };

    BeamInstance* g_prototype = nullptr;

    Qov::IndexedMeshInstance* FindBeam(const char*, bool) { return g_prototype; }

    struct Member : ResizeMeshObject
    {
        Member()
        {
            AdoptMesh(static_cast<Qov::IndexedMeshInstance*>(g_prototype->Clone()));
            SetMeshKey(Qov::PooledString("beam"));
        }
    };

    struct Setup
    {
        explicit Setup(int limit)
        {
            g_prototype = new BeamInstance;
            ResizeMeshObject::SetPrototypeMeshFinder(&FindBeam);
            ResizeMeshObject::SetCacheLimit(limit);
        }
        ~Setup()
        {
            ResizeMeshObject::ClearCaches();
            ResizeMeshObject::SetPrototypeMeshFinder(nullptr);
            g_prototype->Release();
            g_prototype = nullptr;
        }
    };

    void BM_ResizeToCacheHit(benchmark::State& state)
    {
        Setup setup(50);
        {
            // Two members hold both lengths, so every change of the measured one is found in use.
            Member first, second, measured;
            first.ResizeTo(kLengths[0], "beam");
            second.ResizeTo(kLengths[1], "beam");
            int i = 0;
            for (auto _ : state)
            {
                measured.ResizeTo(kLengths[i], "beam");
                i ^= 1;
            }
        }
    }
    BENCHMARK(BM_ResizeToCacheHit);

    void BM_ResizeToRebuild(benchmark::State& state)
    {
        Setup setup(0);
        {
            // With no aging room every released mesh goes, so each change rebuilds.
            Member measured;
            int i = 0;
            for (auto _ : state)
            {
                measured.ResizeTo(kLengths[i], "beam");
                i ^= 1;
            }
        }
    }
    BENCHMARK(BM_ResizeToRebuild);
}

BENCHMARK_MAIN();
