// Skeletal animation: bones updated and blended per second (two animations sharing a skeleton of 30 bones), and
// software-skinned vertices per second beside the same weighted sums in a plain loop over flat arrays.
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/InfluenceMesh.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/VertexType.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    constexpr int kBenchBones = 30;
    constexpr uint32_t kBenchFrames = 60;

    // Particles, animation bones and mesh bones all take their names from here, so bone 7 is "b.7"
    // in each of the three descriptions of the skeleton.
    std::string BenchBoneName(int i) { return "b." + std::to_string(i); }

    // A tree of bones: bone i hangs from bone i / 2, one unit out along x.
    Particle* BenchSkeleton(Particle* mesh)
    {
        // Indexed by bone number. For i of 1 or more, i / 2 is smaller than i, so the parent is
        // already here when its child is made: bone 7 hangs from nodes[3].
        std::vector<Particle*> nodes;
        for (int i = 0; i < kBenchBones; ++i)
        {
            auto* n = new Particle();
            n->SetName(PooledString(BenchBoneName(i).c_str()));
            n->SetPosition(Vector3(i ? 1.0f : 0.0f, 0, 0));
            (i ? nodes[size_t(i / 2)] : mesh)->AddChild(n);
            nodes.push_back(n);
        }
        // Drops the reference each particle was created with. This waits until the tree is
        // complete, and from then on the parents keep the bones alive.
        for (Particle* n : nodes)
            n->Release();
        return mesh;
    }

    // Builds the animation's own bone tree, with kBenchFrames keys a bone. The phase shifts the
    // sine that drives the keys, so two lists made with different phases hold different poses at
    // the same frame.
    std::shared_ptr<AnimationBoneList> BenchBones(float phase)
    {
        auto list = std::make_shared<AnimationBoneList>();
        std::vector<AnimationBone*> raw;
        // Pre-order of the tree above.
        std::vector<int> order;
        // Depth-first walk with an explicit stack, starting at the root. It visits 0, 1, 2, 4, 8,
        // 16, 17, 9 and so on.
        std::vector<int> stack{0};
        while (!stack.empty())
        {
            const int b = stack.back();
            stack.pop_back();
            order.push_back(b);
            // Inverts i / 2: the children of b are 2b and 2b + 1. The odd one is pushed first so
            // that the even one is popped first. For b = 0, 2b is 0 again, and the test below
            // drops it, or the walk would never end.
            for (int c : {2 * b + 1, 2 * b})
                if (c < kBenchBones && c != b && c != 0)
                    stack.push_back(c);
        }
        // The list is filled in pre-order, so a bone's place in it is not its number; this table
        // finds a bone by number.
        std::vector<AnimationBone*> byIndex(kBenchBones, nullptr);
        for (int b : order)
        {
            auto bone = std::make_unique<AnimationBone>();
            bone->name = PooledString(BenchBoneName(b).c_str());
            bone->keys.resize(kBenchFrames);
            for (uint32_t f = 0; f < kBenchFrames; ++f)
            {
                // In radians: each frame adds 0.1 and each bone number 0.05, so with phase 0,
                // frame 10 of bone 2 gives 1.0 + 0.1 = 1.1. Neighbouring bones therefore move
                // slightly out of step.
                const float a = phase + 0.1f * float(f) + 0.05f * float(b);
                bone->keys[f].position = Vector3(b ? 1.0f : 0.0f, 0.1f * std::sin(a), 0);
                bone->keys[f].rotation = Quaternion::FromAxisAngle(0.3f * std::sin(a), Vector3(0, 0, 1));
            }
            if (b)
            {
                // Pre-order guarantees that the parent's entry is already filled: bone 5 finds
                // bone 2 here. In another order this could be null.
                bone->parent = byIndex[size_t(b / 2)];
                bone->parent->children.push_back(bone.get());
            }
            // The raw pointer has to be taken before the move below empties the unique_ptr. It
            // stays valid afterwards, because the move hands over ownership and leaves the bone
            // where it is.
            byIndex[size_t(b)] = bone.get();
            list->bones.push_back(std::move(bone));
        }
        return list;
    }

    // The prototype carries the timing and bones and ends with this function; the caller gets a
    // looping clone and must delete it.
    AnimationModifier* BenchAnimation(float phase, float weight)
    {
        AnimationModifier prototype(PooledString("bench.kin"), 0.5f);
        prototype.SetTiming(kBenchFrames, 30.0f);
        prototype.SetBones(BenchBones(phase));
        AnimationModifier* a = prototype.Clone(AnimationModifier::kLoop);
        a->SetFadeInTime(PooledString(), 0.0f);
        a->SetMaxWeight(PooledString(), weight);
        return a;
    }

    void BM_BonesUpdatedAndBlended(benchmark::State& state)
    {
        Particle* mesh = new Particle();
        BenchSkeleton(mesh);
        SkeletonModifier skeleton(mesh, static_cast<ModifierHost*>(nullptr), 0.5f);
        // Different phases and weights (1.0 and 0.5) give the blend two distinct poses to mix.
        AnimationModifier* under = BenchAnimation(0.0f, 1.0f);
        AnimationModifier* over = BenchAnimation(1.0f, 0.5f);
        over->SetPriority(0.25f);
        under->SetHost(static_cast<ModifierHost*>(&skeleton));
        over->SetHost(static_cast<ModifierHost*>(&skeleton));
        for (auto _ : state)
        {
            skeleton.Update(1.0f / 60.0f);
            benchmark::DoNotOptimize(mesh->GetChildren().front()->GetPosition());
        }
        // Each frame writes every bone twice (two animations blended).
        state.SetItemsProcessed(state.iterations() * kBenchBones);
        // Counts 30 bones a frame, not the 60 writes of two animations, so the figure is finished
        // bones.
        state.counters["bones/s"] = benchmark::Counter(double(state.iterations()) * kBenchBones, benchmark::Counter::kIsRate);
        // Both animations are detached while the skeleton they point to still exists, and only
        // then deleted.
        under->SetHost(nullptr);
        over->SetHost(nullptr);
        delete under;
        delete over;
        mesh->Release();
    }
    BENCHMARK(BM_BonesUpdatedAndBlended);

    // 8,000 vertices, each on two of the 30 bones.
    constexpr uint32_t kBenchVertices = 8000;

    // One skinned mesh with its weights, skeleton and output chunk. Both skinning benchmarks build
    // it, so they sum the same influences.
    struct SkinSetup
    {
        std::vector<MeshBone> bones;
        GeometryChunk* chunk = nullptr;
        Particle* root = nullptr;
        InfluenceMesh mesh;

        SkinSetup()
        {
            for (int i = 0; i < kBenchBones; ++i)
            {
                MeshBone b;
                b.name = BenchBoneName(i);
                // An empty parent name marks the root; the other bones name bone i / 2, as in
                // BenchSkeleton.
                b.parent = i ? BenchBoneName(i / 2) : "";
                b.position[0] = i ? 1.0f : 0.0f;
                bones.push_back(b);
            }
            for (uint32_t v = 0; v < kBenchVertices; ++v)
                for (int k = 0; k < 2; ++k)
                {
                    // The second bone is 7 further on, modulo 30, so a vertex never gets the same
                    // bone twice: vertex 25 hangs on bones 25 and 2.
                    MeshBone& b = bones[size_t((v + uint32_t(k) * 7) % kBenchBones)];
                    if (b.lists.empty())
                        b.lists.push_back({0, {}});
                    // Two weights of 0.5 add up to 1 for each vertex. With 8,000 vertices, every
                    // bone gets entries, so lists[0] exists for all 30.
                    b.lists[0].entries.push_back({v, 0.5f, {0.1f * float(v % 10), 0.2f, float(k)}});
                }
            chunk = CreatePackedChunk(2, false, kBenchVertices, 0, 0, 0, InfluenceMesh::kSoftwareSkinnedChunk);
            GeometryChunk* chunks[1] = {chunk};
            mesh.Build(bones, false, 1, chunks);
            root = new Particle();
            BenchSkeleton(root);
            // The new root particle has no other children, so its first child is bone 0.
            mesh.BindSkeleton(root->GetChildren().front());
        }
        ~SkinSetup()
        {
            chunk->Release();
            root->Release();
        }
    };

    void BM_SoftwareSkinning(benchmark::State& state)
    {
        SkinSetup s;
        GeometryChunk* chunks[1] = {s.chunk};
        for (auto _ : state)
        {
            s.mesh.Update(1, chunks, 0, 0);
            benchmark::DoNotOptimize(s.chunk->GetVertexData());
        }
        // A vertex counts once although two influences are summed for it.
        state.counters["vertices/s"] =
            benchmark::Counter(double(state.iterations()) * kBenchVertices, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_SoftwareSkinning);

    // The same sums with the bone transforms given: flat records, one 3x4 matrix per bone, no tree walk.
    void BM_PlainWeightedSums(benchmark::State& state)
    {
        SkinSetup s;
        struct Record
        {
            uint32_t vertex, bone;
            float weight, local[3];
        };
        // Grouped by bone, 16,000 records in all. Flattening happens before the timed loop.
        std::vector<Record> records;
        for (size_t b = 0; b < s.bones.size(); ++b)
            for (const MeshVertexWeight& e : s.bones[b].lists[0].entries)
                records.push_back({e.vertex, uint32_t(b), e.weight, {e.vector[0], e.vector[1], e.vector[2]}});
        std::vector<float> matrices(size_t(kBenchBones) * 12);
        for (int b = 0; b < kBenchBones; ++b)
        {
            // Bone b is turned by 0.01 * b radians about z and moved b units along x; bone 0 is
            // the identity.
            const float c = std::cos(0.01f * float(b)), sn = std::sin(0.01f * float(b));
            const float m[12] = {c, -sn, 0, float(b), sn, c, 0, 0, 0, 0, 1, 0};
            std::memcpy(&matrices[size_t(b) * 12], m, sizeof m);
        }
        std::vector<float> positions(size_t(kBenchVertices) * 3);
        for (auto _ : state)
        {
            // The sums below add to what is there, so without clearing they would grow from one
            // iteration to the next.
            std::fill(positions.begin(), positions.end(), 0.0f);
            for (const Record& r : records)
            {
                const float* m = &matrices[size_t(r.bone) * 12];
                float* p = &positions[size_t(r.vertex) * 3];
                // Row-major, with the translation in the fourth column. Vertex 0 gets (0, 0.1, 0)
                // from bone 0 and about (3.493, 0.100, 0.5) from bone 7, which makes (3.493,
                // 0.200, 0.5).
                for (int row = 0; row < 3; ++row)
                    p[row] += r.weight * (m[4 * row] * r.local[0] + m[4 * row + 1] * r.local[1] +
                                          m[4 * row + 2] * r.local[2] + m[4 * row + 3]);
            }
            benchmark::DoNotOptimize(positions.data());
        }
        state.counters["vertices/s"] =
            benchmark::Counter(double(state.iterations()) * kBenchVertices, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_PlainWeightedSums);
}

BENCHMARK_MAIN();
