#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginList.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include "TestFamily.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Qov;
using namespace TestIds;

namespace
{
    template <int N>
    class Numbered : public TestThing
    {
    public:
        int Value() const override { return N; }
    };

    template <int N>
    using NumberedFactory = PluginFactoryOf<Numbered<N>, TestThing>;

    // The test program's own registrations, after the program's list.
    void TestRegistrations()
    {
        RegisterProgramPlugins();
        static auto* own = NewPluginFactory<NumberedFactory<10>>({"TestProgram.exe", "Own", kOwn, kTestGroup});
        static auto* shadowOld =
            NewPluginFactory<NumberedFactory<20>>({"TestProgram.exe", "Shadow", kShadowOld, kTestGroup});
        static auto* shadowNew =
            NewPluginFactory<NumberedFactory<21>>({"TestProgram.exe", "Shadow", kShadowNew, kTestGroup});
        static auto* sharedOne =
            NewPluginFactory<NumberedFactory<30>>({"TestProgram.exe", "SharedOne", kShared, kTestGroup});
        static auto* sharedTwo =
            NewPluginFactory<NumberedFactory<31>>({"TestProgram.exe", "SharedTwo", kShared, kTestGroup});
        static auto* loose = NewPluginFactory<NumberedFactory<40>>({"", "Loose", kUndeclared, kTestGroup});
        static auto* button = NewPluginFactory<NumberedFactory<50>>(PluginEntries::InterfaceSystem_Button);
        (void)own, (void)shadowOld, (void)shadowNew, (void)sharedOne, (void)sharedTwo, (void)loose, (void)button;
    }

    // Whether the test library is mapped into the process. The thread sanitizer keeps closed libraries mapped,
    // so there only the plugin system's own state tells.
    bool TestLibraryMapped(bool loaded)
    {
#ifdef __SANITIZE_THREAD__
        return loaded;
#else
        (void)loaded;
        std::ifstream maps("/proc/self/maps");
        std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        return text.find("TestPlugin_s.so") != std::string::npos;
#endif
    }

    class PluginSystemTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            PluginSystem::SetRegistrationList(&TestRegistrations);
            m_system = PluginSystem::Acquire();
        }
        void TearDown() override { PluginSystem::ReleaseGlobal(); }

        PluginLibrary* Library(const char* name) const
        {
            for (PluginLibrary* library : m_system->Libraries())
                if (library->Name() == PooledString(name))
                    return library;
            return nullptr;
        }

        static int InGroup(const Guid& group, const char* name, PluginType*& out)
        {
            return GetPluginTypeInGroup(group, PooledString(name), out);
        }

        static int ValueOf(PluginType* type)
        {
            auto* factory = dynamic_cast<PluginFactory*>(type);
            if (!factory)
                return -1;
            auto* thing = dynamic_cast<TestThing*>(factory->CreateInstance());
            int value = thing ? thing->Value() : -1;
            if (thing)
                thing->Release();
            return value;
        }

        PluginSystem* m_system = nullptr;
    };
}

// First in the file: run alone (as CTest does) or first, no type holds the system, so it goes with the last
// release and every round starts a new one, two threads racing to create it. The one that does not create it must
// still find the declarations read: a name missing from a known group, not an unknown group.
TEST(PluginSystemStart, TwoThreadsAcquiringAtOnceBothFindTheTables)
{
    PluginSystem::SetRegistrationList(nullptr);
    int wrong = 0;
    for (int round = 0; round < 100 && !wrong; ++round)
    {
        if (PluginSystem::Instance())
            GTEST_SKIP() << "the system outlives its users here: another test made it first";
        std::atomic<int> ready{0};
        int results[2] = {-1, -1};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < 2)
                {
                }
                PluginType* type = nullptr;
                results[t] = GetPluginTypeInGroup(kTestGroup, PooledString("Nobody"), type);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int result : results)
            wrong += result != PluginSystem::kNameNotFound;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PluginSystemTest, DeclarationsComeFromTheFilesAndTheManifest)
{
    int groups = 0, plugins = 0;
    for (const PluginDeclaration* d : m_system->Declarations())
        ++(d->isGroup ? groups : plugins);
    // The manifest's 36 groups and 214 plugins, the file's 2 groups and 12 plugins; the orphan group, the
    // plugin of an undeclared group and the three path-like library names are not declared.
    EXPECT_EQ(groups, 36 + 2);
    EXPECT_EQ(plugins, 214 + 12);
    EXPECT_EQ(m_system->FindDeclaration(kOrphans), nullptr);
    EXPECT_EQ(m_system->FindDeclaration(kStray), nullptr);
    EXPECT_EQ(m_system->FindDeclaration(kEvil), nullptr);
    for (PluginLibrary* library : m_system->Libraries())
        EXPECT_TRUE(PluginLibrary::IsSafeName(library->Name().Text())) << library->Name().Text();

    const PluginDeclaration* openGL = m_system->FindDeclaration(PluginGroupId::OpenGL);
    ASSERT_NE(openGL, nullptr);
    ASSERT_NE(openGL->group, nullptr);
    EXPECT_STREQ(openGL->group->name.Text(), "Render");
    const PluginDeclaration* stdGL = m_system->FindDeclaration(PluginId::RenderOpenGL_StdOpenGL);
    ASSERT_NE(stdGL, nullptr);
    EXPECT_STREQ(stdGL->library->Name().Text(), "RenderOpenGL");
    EXPECT_EQ(stdGL->group, openGL);

    // The texture-resource factories share one class GUID; the names tell them apart.
    EXPECT_EQ(PluginId::RenderSystem_bmp_tex, PluginId::RenderSystem_tga_tex);
    EXPECT_EQ(PluginId::RenderSystem_bmframe_tex, PluginId::RenderSystem_tga_tex);
    EXPECT_NE(PluginId::RenderSystem_texture, PluginId::RenderSystem_tga_tex);
}

TEST_F(PluginSystemTest, FirstDeclarationOfAGuidDecidesItsLibrary)
{
    // The file's declaration of the compressor's GUID is read before the manifest's.
    const PluginDeclaration* lzss = m_system->FindDeclaration(PluginId::Kernel_LZSS);
    ASSERT_NE(lzss, nullptr);
    EXPECT_STREQ(lzss->library->Name().Text(), "Override");
    // No factory answers for it: the lookup tries the library file, which is not there, and fails.
    PluginType* type = nullptr;
    EXPECT_EQ(GetPluginType(PluginId::Kernel_LZSS, type), PluginSystem::kIdNotFound);
    EXPECT_EQ(type, nullptr);
    EXPECT_TRUE(Library("Override")->HasFailed());
}

TEST_F(PluginSystemTest, LookupsByGuidAndByGroupAndName)
{
    struct Case
    {
        const char* what;
        int (*lookup)(PluginType*&);
        int value;
    };
    const Case cases[] = {
        {"own GUID", [](PluginType*& t) { return GetPluginType(kOwn, t); }, 10},
        {"own name", [](PluginType*& t) { return InGroup(kTestGroup, "Own", t); }, 10},
        // The newer of two registrations of a name shadows the older by name; by GUID each is found.
        {"shadowing name", [](PluginType*& t) { return InGroup(kTestGroup, "Shadow", t); }, 21},
        {"shadowed GUID", [](PluginType*& t) { return GetPluginType(kShadowOld, t); }, 20},
        // Two registrations of one class GUID: by GUID the first, by name each.
        {"shared GUID", [](PluginType*& t) { return GetPluginType(kShared, t); }, 30},
        {"second of shared GUID", [](PluginType*& t) { return InGroup(kTestGroup, "SharedTwo", t); }, 31},
        // A member of a sub-group is found through each ancestor group.
        {"parent group",
         [](PluginType*& t) { return InGroup(PluginGroupId::UIControlsFactory, "Button", t); }, 50},
        {"root group", [](PluginType*& t) { return InGroup(PluginGroupId::AllObjects, "Button", t); }, 50},
    };
    for (const Case& c : cases)
    {
        PluginType* type = nullptr;
        ASSERT_EQ(c.lookup(type), PluginSystem::kOk) << c.what;
        ASSERT_NE(type, nullptr) << c.what;
        EXPECT_EQ(ValueOf(type), c.value) << c.what;
        type->Release();
    }
    // A retired GUID finds the type registered under its current one (the program's own button class, which was
    // registered before the test's stand-in and so answers for the GUID).
    PluginType* current = nullptr;
    PluginType* retired = nullptr;
    ASSERT_EQ(GetPluginType(PluginId::InterfaceSystem_Button, current), PluginSystem::kOk);
    ASSERT_EQ(GetPluginType(PluginRetiredId::InterfaceSystem_Button, retired), PluginSystem::kOk);
    EXPECT_NE(current, nullptr);
    EXPECT_EQ(retired, current);
    current->Release();
    retired->Release();
}

TEST_F(PluginSystemTest, FailedLookupsAnswerTheirCodes)
{
    struct Case
    {
        const char* what;
        int (*lookup)(PluginType*&);
        int code;
    };
    const Case cases[] = {
        {"unknown GUID", [](PluginType*& t) { return GetPluginType(Guid{1, 2, 3, {4}}, t); },
         PluginSystem::kIdNotFound},
        {"group GUID", [](PluginType*& t) { return GetPluginType(kTestGroup, t); }, PluginSystem::kLibraryNotFound},
        // Registered, but its GUID is declared nowhere, so it has no library to count on.
        {"undeclared GUID", [](PluginType*& t) { return GetPluginType(kUndeclared, t); },
         PluginSystem::kLibraryNotFound},
        {"undeclared GUID by name", [](PluginType*& t) { return InGroup(kTestGroup, "Loose", t); },
         PluginSystem::kLibraryNotFound},
        {"unknown name", [](PluginType*& t) { return InGroup(kTestGroup, "Nobody", t); },
         PluginSystem::kNameNotFound},
        {"name in another group", [](PluginType*& t) { return InGroup(PluginGroupId::Render, "Button", t); },
         PluginSystem::kNameNotFound},
        {"missing library file", [](PluginType*& t) { return GetPluginType(kDelta, t); }, PluginSystem::kIdNotFound},
        {"missing library by name", [](PluginType*& t) { return InGroup(kTestGroup, "Delta", t); },
         PluginSystem::kLibraryNotFound},
        {"library without entry point", [](PluginType*& t) { return GetPluginType(kGamma, t); },
         PluginSystem::kIdNotFound},
        {"library without entry point by name", [](PluginType*& t) { return InGroup(kTestGroup, "Gamma", t); },
         PluginSystem::kLibraryNotFound},
    };
    for (const Case& c : cases)
    {
        PluginType* type = nullptr;
        EXPECT_EQ(c.lookup(type), c.code) << c.what;
        EXPECT_EQ(type, nullptr) << c.what;
    }
    // A library that failed to load is never tried again.
    EXPECT_TRUE(Library("Missing.dll")->HasFailed());
    EXPECT_TRUE(Library("NoEntry")->HasFailed());
    EXPECT_FALSE(Library("NoEntry")->IsLoaded());
}

TEST_F(PluginSystemTest, ALibraryWhoseEntryPointThrowsFailsAndLeavesNoMark)
{
    PluginType* type = nullptr;
    EXPECT_EQ(InGroup(kTestGroup, "Epsilon", type), PluginSystem::kLibraryNotFound);
    EXPECT_EQ(type, nullptr);
    PluginLibrary* throws = Library("Throws");
    ASSERT_NE(throws, nullptr);
    EXPECT_TRUE(throws->HasFailed());
    EXPECT_FALSE(throws->IsLoaded());
    // What it registered before throwing went with it.
    EXPECT_EQ(m_system->FindType(kEpsilon), nullptr);
    // A factory the program makes afterwards is the program's, not the failed library's.
    class LateFactory : public NumberedFactory<60>
    {
    public:
        using NumberedFactory<60>::NumberedFactory;
        ~LateFactory() override = default;
    };
    auto* late = new LateFactory("Late", kLate, kTestGroup);
    EXPECT_EQ(late->Library(), nullptr);
    delete late;
    // Other libraries still load and own their plugins.
    PluginType* alpha = nullptr;
    ASSERT_EQ(InGroup(kTestGroup, "Alpha", alpha), PluginSystem::kOk);
    EXPECT_EQ(alpha->Library(), Library("TestPlugin"));
    alpha->Release();
}

TEST_F(PluginSystemTest, ANameFoundUnderARetiredGuidAnswersWithItsSuccessor)
{
    // A factory still registered under the retired GUID that plugins.ini maps to Alpha's.
    class RetiredFactory : public NumberedFactory<70>
    {
    public:
        using NumberedFactory<70>::NumberedFactory;
        ~RetiredFactory() override = default;
    };
    auto* retired = new RetiredFactory("Retired", kRetired, kTestGroup);
    PluginType* type = nullptr;
    ASSERT_EQ(InGroup(kTestGroup, "Retired", type), PluginSystem::kOk);
    EXPECT_EQ(type->ClassId(), kAlpha);
    EXPECT_EQ(ValueOf(type), 1);
    type->Release();
    delete retired;
}

TEST_F(PluginSystemTest, ProgramFactoriesSurviveTheirLastRelease)
{
    PluginType* own = nullptr;
    ASSERT_EQ(GetPluginType(kOwn, own), PluginSystem::kOk);
    PluginLibrary* library = own->Library();
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->IsResident());
    auto* thing = dynamic_cast<TestThing*>(dynamic_cast<PluginFactory*>(own)->CreateInstance());
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->Factory(), own);
    EXPECT_EQ(library->RefCount(), 2);
    own->Release();
    thing->Release();
    EXPECT_EQ(library->RefCount(), 0);
    // Its registration runs once per process, so the type must still be there.
    EXPECT_EQ(m_system->FindType(kOwn), own);
    EXPECT_EQ(GetPluginType(kOwn, own), PluginSystem::kOk);
    own->Release();
}

TEST_F(PluginSystemTest, LibraryLoadsOnLookupAndUnloadsWithItsLastReference)
{
    PluginLibrary* library = Library("TestPlugin");
    ASSERT_NE(library, nullptr);
    ASSERT_FALSE(library->IsLoaded());
    ASSERT_FALSE(TestLibraryMapped(library->IsLoaded()));

    PluginType* alpha = nullptr;
    ASSERT_EQ(InGroup(kTestGroup, "Alpha", alpha), PluginSystem::kOk);
    EXPECT_TRUE(library->IsLoaded());
    EXPECT_TRUE(TestLibraryMapped(library->IsLoaded()));
    EXPECT_EQ(alpha->Library(), library);
    EXPECT_FALSE(library->IsResident());

    // The library registered a second factory in the sub-group, which is made for it and found through it.
    ASSERT_NE(m_system->FindType(kTestSubGroup), nullptr);
    PluginType* beta = nullptr;
    ASSERT_EQ(InGroup(kTestGroup, "Beta", beta), PluginSystem::kOk);
    EXPECT_EQ(ValueOf(beta), 2);
    beta->Release();

    // An instance keeps the library loaded after the lookup's reference is gone.
    auto* thing = dynamic_cast<TestThing*>(dynamic_cast<PluginFactory*>(alpha)->CreateInstance());
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(library->RefCount(), 2);
    alpha->Release();
    EXPECT_TRUE(library->IsLoaded());
    EXPECT_EQ(thing->Value(), 1);
    thing->Release();

    EXPECT_FALSE(library->IsLoaded());
    EXPECT_FALSE(TestLibraryMapped(library->IsLoaded()));
    EXPECT_EQ(m_system->FindType(kAlpha), nullptr);
    EXPECT_EQ(m_system->FindType(kBeta), nullptr);
    // The sub-group had no other member and went with Beta; the group keeps the program's members.
    EXPECT_EQ(m_system->FindType(kTestSubGroup), nullptr);
    EXPECT_NE(m_system->FindType(kTestGroup), nullptr);

    // Loaded again on the next lookup, here through a retired GUID of Alpha.
    ASSERT_EQ(GetPluginType(kRetired, alpha), PluginSystem::kOk);
    EXPECT_EQ(ValueOf(alpha), 1);
    alpha->Release();
    EXPECT_FALSE(library->IsLoaded());
}

TEST_F(PluginSystemTest, LibraryThatDoesNotProvideItsPluginIsUnloadedAndNotAskedAgain)
{
    PluginType* type = nullptr;
    EXPECT_EQ(GetPluginType(kGhost, type), PluginSystem::kIdNotFound);
    EXPECT_FALSE(Library("TestPlugin")->IsLoaded());
    EXPECT_FALSE(TestLibraryMapped(Library("TestPlugin")->IsLoaded()));
    EXPECT_TRUE(m_system->FindDeclaration(kGhost)->skip);
    EXPECT_EQ(GetPluginType(kGhost, type), PluginSystem::kIdNotFound);
    EXPECT_FALSE(Library("TestPlugin")->HasFailed());

    // By name the library is loaded, does not have it, and is unloaded again.
    EXPECT_EQ(InGroup(kTestGroup, "Ghost", type), PluginSystem::kNameNotFound);
    EXPECT_FALSE(Library("TestPlugin")->IsLoaded());
}

TEST_F(PluginSystemTest, PluginListsMatchPluginOrGroupNames)
{
    auto names = [](const PluginList& list) {
        std::set<std::string> out;
        for (std::size_t i = 0; i < list.Count(); ++i)
            out.insert(list[i]->name.Text());
        return out;
    };
    PluginList openGL(PluginGroupId::Render, PooledString("OpenGL"));
    EXPECT_EQ(openGL.Result(), PluginSystem::kOk);
    EXPECT_EQ(names(openGL), (std::set<std::string>{"ATIOpenGL", "StdOpenGL"}));
    PluginList directX(PluginGroupId::Render, PooledString("DirectX"));
    EXPECT_EQ(names(directX), (std::set<std::string>{"DirectX"}));
    EXPECT_STREQ(directX[0]->library->Name().Text(), "RenderDirectX");

    // Plugins flagged as not provided by their library are left out.
    PluginType* type = nullptr;
    GetPluginType(kGhost, type);
    EXPECT_EQ(PluginList(kTestGroup, PooledString("Ghost")).Count(), 0u);
    EXPECT_EQ(PluginList(kTestGroup, PooledString("Alpha")).Count(), 1u);
    EXPECT_EQ(PluginList(kTestGroup, PooledString("TestSubGroup")).Count(), 1u);

    EXPECT_EQ(PluginList(kOrphans, PooledString("x")).Result(), PluginSystem::kGroupIdNotFound);
    EXPECT_EQ(PluginList(kAlpha, PooledString("Alpha")).Result(), PluginSystem::kGroupIdNotFound);
}

TEST_F(PluginSystemTest, ConcurrentLookupsAndReleasesKeepCountsConsistent)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
            {
                PluginType* type = nullptr;
                const char* name = (i + t) % 2 ? "Alpha" : "Own";
                if (GetPluginTypeInGroup(kTestGroup, PooledString(name), type) != PluginSystem::kOk)
                    continue;
                PluginInstance* thing = dynamic_cast<PluginFactory*>(type)->CreateInstance();
                type->Release();
                thing->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Library("TestPlugin")->RefCount(), 0);
    EXPECT_FALSE(Library("TestPlugin")->IsLoaded());
    EXPECT_EQ(m_system->FindType(kOwn)->Library()->RefCount(), 0);
}

TEST(PluginSystemCodes, SymbolsAndMessages)
{
    const char* symbols[] = {"RES_PLUGINIDNOTFOUND", "RES_PLUGINGROUPIDNOTFOUND", "RES_PLUGINNAMENOTFOUND",
                             "RES_PLUGINLIBRARYNOTFOUND"};
    for (int code = 1; code <= 4; ++code)
    {
        EXPECT_STREQ(PluginSystem::ResultName(code), symbols[code - 1]);
        EXPECT_NE(PluginSystem::ResultMessage(code), nullptr);
    }
    EXPECT_EQ(PluginSystem::ResultName(0), nullptr);
    EXPECT_EQ(PluginSystem::ResultName(5), nullptr);
    EXPECT_STREQ(PluginLibrary::ResultName(PluginLibrary::kEntryPointNotFound), "RES_ENTRYPOINTNOTFOUND");
}

TEST(PluginLibraryNames, FileNamesAndRefusedNames)
{
    const char* files[][2] = {{"Kernel", "Kernel_s.so"}, {"Trellan.exe", "Trellan_s.so"},
                              {"Render.DLL", "Render_s.so"}, {"a.b", "a.b_s.so"}};
    for (const auto& f : files)
        EXPECT_EQ(PluginLibrary::FileNameFor(f[0]), f[1]) << f[0];
    const char* safe[] = {"Kernel", "Trellan.exe", "a.b"};
    for (const char* name : safe)
        EXPECT_TRUE(PluginLibrary::IsSafeName(name)) << name;
    const char* refused[] = {nullptr, "", "..", "../Kernel", "a/b", "/abs", "a\\b", "x..y"};
    for (const char* name : refused)
        EXPECT_FALSE(PluginLibrary::IsSafeName(name)) << (name ? name : "(null)");
}

TEST_F(PluginSystemTest, ADeclaredNameWithoutATypeOfItsOwnFindsTheTypeOfItsClass)
{
    // The particle-effect plugins: the engine registers its system as "base" under the declaration "basic", has
    // no factory for "disc", "rect", "ribbon" or "swirl", and the game's classes take the engine's by remaps.
    const struct
    {
        Guid group;
        const char* name;
        Guid classId;
        const char* typeName;
    } cases[] = {
        {PluginGroupId::ParticleFXSystems, "basic", PluginId::Trellan_pfxex, "pfxex"},
        {PluginGroupId::ParticleFXSystems, "base", PluginId::Trellan_pfxex, "pfxex"},
        {PluginGroupId::ParticleFXEmitters, "point", PluginId::Trellan_pointex, "pointex"},
        {PluginGroupId::ParticleFXEmitters, "disc", PluginId::Trellan_discex, "discex"},
        {PluginGroupId::ParticleFXEmitters, "rect", PluginId::Trellan_rectex, "rectex"},
        {PluginGroupId::ParticleFXEmitters, "ribbon", PluginId::Trellan_ribbonex, "ribbonex"},
        {PluginGroupId::ParticleFXModifiers, "swirl", PluginId::Render3DExtension_swirl, "subfield"},
        {PluginGroupId::ParticleFXModifiers, "field", PluginId::Render3DExtension_field, "field"},
        {PluginGroupId::ResourceFactory, "pfx.txt", PluginId::Trellan_pfxrc, "pfxrc"},
    };
    for (const auto& c : cases)
    {
        PluginType* type = nullptr;
        ASSERT_EQ(InGroup(c.group, c.name, type), PluginSystem::kOk) << c.name;
        EXPECT_EQ(type->ClassId(), c.classId) << c.name;
        EXPECT_STREQ(type->Name().Text(), c.typeName) << c.name;
        type->Release();
    }
    // A declaration whose class nothing registers still looks for its library, and fails.
    PluginType* none = nullptr;
    EXPECT_NE(InGroup(PluginGroupId::ParticleFXEmitters, "hwPoint", none), PluginSystem::kOk);
    EXPECT_EQ(none, nullptr);
    // A declared name is not found in a group it is not under.
    EXPECT_NE(InGroup(PluginGroupId::ParticleFXModifiers, "disc", none), PluginSystem::kOk);
}
