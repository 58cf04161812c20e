// LightingSystem::Update over 100 omni lights (reach 40) and 2,000 point meshes spread over a 1,000 m square:
// each iteration flags a share of the lights and of the meshes and runs one evaluation (an update past the
// interval). Shares: 1 % (what a level with a few moving props and lamps flags per interval) and 100 % (every
// light and mesh, as after switching the system on). Counters: pair tests per second.
#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Trellan;

constexpr int kLights = 100;
constexpr int kMeshes = 2000;

// A fixed scatter (a linear congruential sequence) so every run measures the same scene.
struct Scatter {
    uint32_t state = 12345;
    float Next()
    {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFF) / 32767.0f * 1000.0f;
    }
};

struct LitWorld {
    LitWorld()
    {
        Scatter scatter;
        for (int i = 0; i < kMeshes; ++i) {
            auto mesh = std::make_unique<MeshObject>();
            auto* instance = new Qov::IndexedMeshInstance(nullptr);
            instance->SetPosition(Qov::Vector3(scatter.Next(), scatter.Next(), 0.0f));
            mesh->AdoptMesh(instance);
            mesh->RegisterLighting();
            meshes.push_back(std::move(mesh));
        }
        for (int i = 0; i < kLights; ++i) {
            auto* light = new LightObject();
            light->CreateLight(LightObject::kOmni, 40.0f, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
            light->SetPosition(Qov::Vector3(scatter.Next(), scatter.Next(), 5.0f));
            system.RegisterLight(light);
            lights.push_back(light);
        }
        system.Update(1.0f);
    }
    ~LitWorld()
    {
        for (LightObject* light : lights)
            light->Release();
        meshes.clear();
    }

    LightingSystem system{0.05f};
    std::vector<std::unique_ptr<MeshObject>> meshes;
    std::vector<LightObject*> lights;
};

void BM_LightingUpdate(benchmark::State& state)
{
    LitWorld world;
    const int percent = static_cast<int>(state.range(0));
    const int lightStep = 100 / percent;
    const int meshStep = 100 / percent;
    int offset = 0;
    int64_t pairs = 0;
    for (auto _ : state) {
        // A different share each time, as moving objects come and go.
        for (int i = offset % lightStep; i < kLights; i += lightStep) {
            world.lights[size_t(i)]->SetChanged(true);
            pairs += kMeshes;
        }
        for (int i = offset % meshStep; i < kMeshes; i += meshStep) {
            world.meshes[size_t(i)]->SetLightingDirty(true);
            pairs += kLights;
        }
        ++offset;
        world.system.Update(0.06f);
    }
    state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LightingUpdate)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
