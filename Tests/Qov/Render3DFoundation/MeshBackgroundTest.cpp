// Meshes loaded by the background loader while the render kernel draws frames on the null display: the loader
// only reads the files; materials, textures and chunks are made on the main thread when each load completes.
// Part of the ThreadSanitizer pass.
#include "MeshFileBytes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceLoader.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DFoundation/IndexedMeshResource.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // Both functions are defined outside this test and declared here by hand, so the namespace and
    // signature must match their definitions or the program won't link.
    void RegisterNoTextureMaterial(const PluginEntry& entry);
    void RegisterGroupedIndexedMeshResource(const PluginEntry& entry);
}

namespace
{
    // Serves both as the plugin system's registration list and as a plain function that the
    // fixture constructor calls.
    void MeshBackgroundPlugins()
    {
        PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
        PluginRegistration::RegisterGroupedIndexedMeshResource(PluginEntries::Trellan_im);
    }

    // Sets up a temporary model folder, a resource system with its loader, a null-display kernel
    // and a database over the folder. The test writes files with Write, then looks them up with
    // Get, which keeps the references until teardown.
    class MeshBackgroundTest : public ::testing::Test
    {
    protected:
        MeshBackgroundTest()
        {
            // The plugin system started with its list, as a program starts it (when another test of this program
            // registered a plugin first, it is running already and the calls below add the two).
            static PluginSystem* plugins = [] {
                PluginSystem::SetRegistrationList(&MeshBackgroundPlugins);
                return PluginSystem::Acquire();
            }();
            (void)plugins;
            MeshBackgroundPlugins();
            // The fixture's address in the name keeps fixtures alive together in one process in
            // separate folders.
            root = std::filesystem::temp_directory_path() /
                   ("qov-mesh-background-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
            std::filesystem::create_directories(root / "models");
            options.Parse("ResourceCaching=on");
            system.Init(&options);
            system.SetYieldToLoader(false);
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse("-NullRender -Width=64 -Height=48");
            kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
            started = kernel->Init(core.get(), nullptr);
            database = new ResourceDatabase("models", root.string().c_str());
        }
        // Meshes go first, while the kernel and database they came from still exist. The kernel is
        // reset by hand, ahead of the core it was initialized with, and the files go last.
        ~MeshBackgroundTest() override
        {
            for (Resource* r : held)
                r->Release();
            kernel.reset();
            delete database;
            // The error_code overload reports a failed removal instead of throwing, and an
            // exception leaving a destructor would end the program.
            std::error_code error;
            std::filesystem::remove_all(root, error);
        }

        void Write(const std::string& name, const std::vector<uint8_t>& bytes)
        {
            // Binary mode prevents newline translation on Windows, which would alter the mesh
            // bytes.
            std::ofstream out(root / "models" / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        void Write(const std::string& name, const std::string& text)
        {
            Write(name, std::vector<uint8_t>(text.begin(), text.end()));
        }

        // Looks a mesh up and ties it to the kernel. The reference passes to held, so callers must
        // not release the pointer. A resource of another type is released at once and gives null,
        // as does a failed lookup.
        IndexedMeshResource* Get(const std::string& name)
        {
            Resource* r = database->Get(name.c_str());
            auto* mesh = dynamic_cast<IndexedMeshResource*>(r);
            if (!mesh)
            {
                if (r)
                    r->Release();
                return nullptr;
            }
            mesh->SetKernel(kernel.get());
            held.push_back(mesh);
            return mesh;
        }

        // Settled means loading has ended, not that it succeeded: Invalid counts too, so the test
        // still has to check each result.
        static bool Settled(Resource* r)
        {
            const ResourceState s = r->GetState();
            return s == ResourceState::Available || s == ResourceState::Invalid || s == ResourceState::Inactive;
        }

        std::filesystem::path root;
        // Members are destroyed in reverse order, so options, whose address system received in
        // Init, outlives system.
        Options options;
        ResourceSystem system;
        std::unique_ptr<AppCore> core;
        std::unique_ptr<RenderKernel> kernel;
        bool started = false;
        ResourceDatabase* database = nullptr;
        std::vector<Resource*> held;
    };
}

TEST_F(MeshBackgroundTest, MeshesLoadOnTheLoaderWhileFramesAreDrawn)
{
    ASSERT_TRUE(started);
    constexpr int kMeshes = 12;
    for (int i = 0; i < kMeshes; ++i)
    {
        MeshTest::Mesh m;
        // Mesh 3, for example, gets a quad at 3 with material grey3.notex, so a result mixed up
        // between loads would show in its bounds.
        m.chunks = {MeshTest::Quad(float(i), "grey" + std::to_string(i) + ".notex")};
        m.attachments = {{"aTop", {0, 0, float(i)}}};
        Write("m" + std::to_string(i) + ".im", MeshTest::Write(m));
    }
    Write("m0.mesh.txt", std::string("version 1.0\nmat(grey0.notex) { opacity = 0.5; twoSided = true; }\n"));
    std::vector<uint8_t> cut = MeshTest::Write([] {
        MeshTest::Mesh m;
        m.chunks = {MeshTest::Quad()};
        return m;
    }());
    // Keeps the first half of a valid file, so reading runs out of data partway.
    cut.resize(cut.size() / 2);
    Write("cut.im", cut);
    Write("version.im", MeshTest::Write([] {
        MeshTest::Mesh m;
        // Only the version differs from an ordinary one-quad mesh, so a failure can be put down to
        // it.
        m.infoVersion = 99;
        m.chunks = {MeshTest::Quad()};
        return m;
    }()));

    // Every lookup queues a load; the main thread keeps drawing frames and completing loads meanwhile.
    std::vector<IndexedMeshResource*> meshes;
    // All files are already on disk here, because a load may start as soon as its lookup queues
    // it.
    for (int i = 0; i < kMeshes; ++i)
        meshes.push_back(Get("m" + std::to_string(i) + ".im"));
    IndexedMeshResource* damaged = Get("cut.im");
    IndexedMeshResource* unknown = Get("version.im");
    ASSERT_NE(damaged, nullptr);
    ASSERT_NE(unknown, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A null mesh never counts as settled, so a failed lookup runs the loop to its deadline and
    // then fails the assertion after it.
    auto allSettled = [&] {
        for (IndexedMeshResource* m : meshes)
            if (!m || !Settled(m))
                return false;
        return Settled(damaged) && Settled(unknown);
    };
    // The deadline turns a stuck load into a test failure instead of a hang.
    while (!allSettled() && std::chrono::steady_clock::now() < deadline)
    {
        system.Update(0.01f);
        kernel->Update(0.01f);
        std::this_thread::yield();
    }
    ASSERT_TRUE(allSettled());

    int background = 0;
    for (int i = 0; i < kMeshes; ++i)
    {
        IndexedMeshResource* m = meshes[size_t(i)];
        ASSERT_EQ(m->Lock(), 0) << i;
        // Counted per mesh because the check after the loop asks only for at least one background
        // read, not all twelve.
        background += m->WasReadInBackground() ? 1 : 0;
        ASSERT_NE(m->GetDefinition(), nullptr) << i;
        EXPECT_EQ(m->GetDefinition()->GetChunkCount(), 1u) << i;
        EXPECT_FLOAT_EQ(m->GetDefinition()->GetBoundsCentre()[2], float(i)) << i;
        Particle* instance = m->CreateInstance();
        ASSERT_NE(instance, nullptr) << i;
        EXPECT_EQ(instance->ChildCount(), 1) << i; // the attachment point
        // The instance is the caller's to release, and that happens before the lock on its mesh is
        // given up.
        instance->Release();
        m->Unlock();
    }
    EXPECT_GT(background, 0);
    EXPECT_GT(system.GetLoader()->GetLoadCount(), 0u);
    // The override beside m0 applied on the main thread, to the material m0 names.
    EXPECT_EQ(meshes[0]->GetDefinition()->GetMaterial(0)->GetAlpha(), 0.5f);
    EXPECT_TRUE(meshes[0]->GetDefinition()->GetMaterial(0)->IsTwoSided());
    // A cut file and one of an unknown version fail, read in the background or not.
    EXPECT_EQ(damaged->GetState(), ResourceState::Invalid);
    // A non-zero result means the lock was not obtained, so no Unlock follows.
    EXPECT_NE(damaged->Lock(), 0);
    EXPECT_EQ(unknown->GetState(), ResourceState::Invalid);
    EXPECT_NE(unknown->Lock(), 0);
    EXPECT_EQ(unknown->CreateInstance(), nullptr);
}
