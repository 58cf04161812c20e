// The program managers: registry keys, result codes, the built-in registries across managers, clones, and the
// program resources of a database with their variants.
#include "GfxTestSupport.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/ProgramResources.h"
#include "Qov/RenderSystem/RenderTestSupport.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Textures/TextureFixture.h"
#include "Qov/RenderSystem/VertexType.h"

#include <memory>

using namespace Qov;

namespace
{
    // The switches make the chosen program visible in its output: "one" turns on a and gets
    // from-a, "two" turns on b and gets from-b, and "three" or the family name "trio" gets neither
    // line.
    const char* const kThreePrograms = "version 2.0\nvertexProgram(trio)\n{\n"
                                       " program one(PT) = a;\n program two = b;\n program three(PNT);\n}\n"
                                       "API(common)\n{\n%ifdef a\n from-a\n%endif\n%ifdef b\n from-b\n%endif\n}\n";

    // A display opened with both managers, released at the end of the test.
    struct OpenedGfxDisplay
    {
        explicit OpenedGfxDisplay(bool programs = true)
        {
            display = new QovTest::GfxTestDisplay(programs);
            // The managers come into being in Open, so Vertex() and Combiners() are of use only
            // after it.
            display->Open(nullptr);
        }
        ~OpenedGfxDisplay() { display->Release(); }
        QovTest::GfxTestDisplay* display;
        VertexProgramManager* Vertex() const { return display->GetVertexProgramManager(); }
        TextureCombinerManager* Combiners() const { return display->GetTextureCombinerManager(); }
    };

    class GfxManagerTest : public QovTest::GfxLanguageTest
    {
    protected:
        // Drains the diagnostics logged by the test, so that they are not counted by a later one.
        ~GfxManagerTest() override { TakeGfxDiagnostics(); }
    };
}

TEST(GfxProgramManagers, RegistryKeysJoinFileNameAndSubstitutions)
{
    const StringPairArray pair = {{"A", "B"}};
    // The second pair has an empty value. Its separator is still written, which is why the key
    // below ends in a colon; an empty file name likewise leaves its leading colon.
    const StringPairArray two = {{"A", "B"}, {"C", ""}};
    EXPECT_STREQ(VertexProgramManager::RegistryKey(PooledString("F"), PooledString("P"), &pair).Text(), "F:P:A:B");
    EXPECT_STREQ(VertexProgramManager::RegistryKey(PooledString(), PooledString("P"), &two).Text(), ":P:A:B:C:");
    EXPECT_STREQ(VertexProgramManager::RegistryKey(PooledString("F"), PooledString("P"), nullptr).Text(), "F:P");
}

TEST(GfxProgramManagers, ResultTablesNameEveryCode)
{
    const char* const vertex[] = {"RES_UNKNOWN",         "RES_NOT_FOUND",       "RES_ALREADY_REGISTERED",
                                  "RES_NO_DATABASE",     "RES_RESTORE_FAILED",  "RES_COMPILE_FAILURE",
                                  "RES_NOT_SUPPORTED",   "RES_UNKNOWN_FAILURE"};
    // Codes start at 1, so code 6 is found at index 5, RES_COMPILE_FAILURE. Zero means success and
    // has no name, as the last loop checks.
    for (int code = 1; code <= 8; ++code)
    {
        EXPECT_STREQ(VertexProgramManager::ResultName(code), vertex[code - 1]);
        EXPECT_NE(VertexProgramManager::ResultMessage(code), nullptr);
    }
    // The combiner table shares the first four codes and ends there, so 5 has a name for vertex
    // programs but none for combiners.
    for (int code = 1; code <= 4; ++code)
        EXPECT_STREQ(TextureCombinerManager::ResultName(code), vertex[code - 1]);
    EXPECT_STREQ(VertexProgramManager::ResultMessage(6), "The VertexProgram failed to Compile.");
    EXPECT_STREQ(TextureCombinerManager::ResultMessage(4),
                 "No database has been defined for the texture combiner program");
    for (int code : {0, 9, -1})
        EXPECT_EQ(VertexProgramManager::ResultName(code), nullptr);
    EXPECT_EQ(TextureCombinerManager::ResultName(5), nullptr);
}

TEST_F(GfxManagerTest, TheDisplayMakesTheManagersWhenItOffersProgramsAndReleasesThem)
{
    // This display reports no vertex programs and no combiners, so Open leaves both managers null.
    OpenedGfxDisplay without(false);
    EXPECT_EQ(without.Vertex(), nullptr);
    EXPECT_EQ(without.Combiners(), nullptr);
    auto* display = new QovTest::GfxTestDisplay();
    display->Open(nullptr);
    ASSERT_NE(display->GetVertexProgramManager(), nullptr);
    ASSERT_NE(display->GetTextureCombinerManager(), nullptr);
    EXPECT_EQ(TextureCombinerManager::Current(), display->GetTextureCombinerManager());
    // Releases the managers while the display is still alive, and Current() must not keep pointing
    // at the dead one. The display's destructor calls this again, so a second call has to cope
    // with managers that are already gone.
    display->ReleaseVertexTypes();
    EXPECT_EQ(display->GetVertexProgramManager(), nullptr);
    EXPECT_EQ(TextureCombinerManager::Current(), nullptr);
    display->Release();
}

TEST_F(GfxManagerTest, PendingCombinerSourcesCompileInEveryLaterManager)
{
    // No manager exists yet, so the sources wait in the pending list. Nothing is compiled at this
    // point, which is why the faulty one is counted along with the other two.
    RegisterTextureCombinerSource(PooledString("glow"), "header(glow) tex t0");
    RegisterTextureCombinerSource(PooledString("asked"), "header(headerName) tex t0");
    RegisterTextureCombinerSource(PooledString("bad"), "compile-error");
    EXPECT_EQ(PendingCombinerSourceNames().size(), 3u);
    OpenedGfxDisplay first;
    OpenedGfxDisplay second;
    // Each manager compiles its own copies from the pending list and leaves the list as it was;
    // otherwise the second display would find nothing.
    for (const OpenedGfxDisplay* d : {&first, &second})
    {
        EXPECT_NE(d->Combiners()->Find(PooledString("glow")), nullptr);
        EXPECT_NE(d->Combiners()->Find(PooledString("headerName")), nullptr);  // stored under its header name
        EXPECT_EQ(d->Combiners()->Find(PooledString("asked")), nullptr);
        EXPECT_EQ(d->Combiners()->Count(), 2u);
        EXPECT_EQ(d->display->combinersMade, 3);  // the failed one was made and released
        EXPECT_EQ(d->display->liveCombiners, 2);
    }
    // With a manager present, a new source compiles at once in the current (latest) one.
    RegisterTextureCombinerSource(PooledString("late"), "header(late) x");
    // The late source went to the current manager alone and was not added to the pending list, so
    // the count below stays at three.
    EXPECT_NE(second.Combiners()->Find(PooledString("late")), nullptr);
    EXPECT_EQ(first.Combiners()->Find(PooledString("late")), nullptr);
    EXPECT_EQ(PendingCombinerSourceNames().size(), 3u);
}

TEST_F(GfxManagerTest, CombinersAreFoundByNameWithOrWithoutTheSuffix)
{
    OpenedGfxDisplay d;
    TextureCombiner* made = d.display->CreateTextureCombiner();
    made->SetName(PooledString("water"));
    // Starts at a value that is no result code, so a call that forgets to write it is noticed.
    int result = -1;
    EXPECT_EQ(d.Combiners()->Register(result, made), 0);
    EXPECT_EQ(made->GetManager(), d.Combiners());
    TextureCombiner* again = d.display->CreateTextureCombiner();
    again->SetName(PooledString("water"));
    // Code 3 is RES_ALREADY_REGISTERED. The refused object stays with the caller, who has to
    // release it; after a successful Register the reference belongs to the table.
    EXPECT_EQ(d.Combiners()->Register(result, again), 3);
    EXPECT_EQ(result, 3);
    again->Release();
    EXPECT_EQ(d.Combiners()->Count(), 1u);

    for (const char* name : {"water", "water.pxl"})
    {
        TextureCombiner* out = nullptr;
        EXPECT_EQ(d.Combiners()->GetCombiner(result, nullptr, out, PooledString(name), nullptr), 0) << name;
        EXPECT_EQ(out, made) << name;
        out->Release();
    }
    // Register took over the creation reference, and each successful GetCombiner added one that
    // the loop gave back, so the table's reference is the one left.
    EXPECT_EQ(made->RefCount(), 1);
    // A junk pointer that is not null shows that a failed lookup clears out and does not merely
    // leave it untouched. It must not be dereferenced.
    TextureCombiner* out = reinterpret_cast<TextureCombiner*>(1);
    // The suffix is matched with regard to case, so "water.PXL" is taken as a different name. With
    // no database to search next, the answer is 4, RES_NO_DATABASE.
    EXPECT_EQ(d.Combiners()->GetCombiner(result, nullptr, out, PooledString("water.PXL"), nullptr), 4);
    EXPECT_EQ(out, nullptr);
    // At most one suffix is removed: "water.pxl.pxl" is not cut down to "water", which would have
    // been found.
    EXPECT_EQ(d.Combiners()->GetCombiner(result, nullptr, out, PooledString("water.pxl.pxl"), nullptr), 4);
}

TEST_F(GfxManagerTest, InlineProgramsRegisterEveryNameTheirHeaderDeclares)
{
    RegisterInlineGfxPrograms(TextBuffer("built-in trio"), kThreePrograms);
    RegisterInlineGfxPrograms(TextBuffer("broken"), "version 2.0 vertexProgram(x) { generation = 2.0; program y; }");
    const auto names = InlineVertexProgramNames();
    // The family name counts as a program name too, so "trio" and its three programs make four.
    // The second text adds nothing to the list.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].Text(), "trio");
    EXPECT_STREQ(names[3].Text(), "three");

    OpenedGfxDisplay first;
    OpenedGfxDisplay second;
    int result = -1;
    for (const OpenedGfxDisplay* d : {&first, &second})
    {
        VertexProgram* one = nullptr;
        // Asking by layout number with an empty file name finds the program among the inline
        // texts. No database is needed, hence the null in its place.
        EXPECT_EQ(d->Vertex()->GetProgramForLayout(result, nullptr, one, 95, false, PooledString("one"), PooledString(),
                                                   nullptr, nullptr),
                  0);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->GetVertexType(), nullptr);  // layout 95 and above: no layout
        EXPECT_STREQ(one->GetRegistryKey().Text(), ":one");
        EXPECT_NE(std::string(one->GetText().Text()).find("from-a"), std::string::npos);
        EXPECT_EQ(one->GetManager(), d->Vertex());
        // One reference belongs to the manager's table and one to the caller; the Release below
        // gives back the caller's.
        EXPECT_EQ(one->RefCount(), 2);
        one->Release();
        VertexProgram* trio = nullptr;
        EXPECT_EQ(d->Vertex()->GetProgramForLayout(result, nullptr, trio, 3, false, PooledString("trio"),
                                                   PooledString(), nullptr, nullptr),
                  0);
        ASSERT_NE(trio, nullptr);
        ASSERT_NE(trio->GetVertexType(), nullptr);
        EXPECT_EQ(trio->GetVertexType(), d->display->GetVertexType(3) ? trio->GetVertexType() : nullptr);
        // The program holds its own copy of the layout, so comparing its type with the display's
        // by pointer does not work.
        EXPECT_NE(trio->GetVertexType(), d->display->GetVertexType(3));  // a copy of the layout
        trio->Release();
        // Programs are compiled on request: "one" and "trio" were asked for, so "two" and "three"
        // are not in the table although their names are registered.
        EXPECT_EQ(d->Vertex()->Count(), 2u);
    }
    VertexProgram* out = nullptr;
    // "y" stands in the text that was not accepted, so it is as unknown as the name in the next
    // call. Both fall through to the database, and without one the result is 4.
    EXPECT_EQ(first.Vertex()->GetProgramForType(result, nullptr, out, nullptr, false, PooledString("y"),
                                                PooledString(), nullptr, nullptr),
              4);
    EXPECT_EQ(first.Vertex()->GetProgramForType(result, nullptr, out, nullptr, false, PooledString("unknown"),
                                                PooledString(), nullptr, nullptr),
              4);
}

TEST_F(GfxManagerTest, InlineCompileFailuresAndMissingBackEnds)
{
    RegisterInlineGfxPrograms(TextBuffer("built-in"), kThreePrograms);
    OpenedGfxDisplay d;
    int result = -1;
    VertexProgram* out = nullptr;
    const StringPairArray broken = {{"from-a", "compile-error"}};
    EXPECT_EQ(d.Vertex()->GetProgramForType(result, nullptr, out, nullptr, false, PooledString("one"), PooledString(),
                                            nullptr, &broken),
              6);
    EXPECT_EQ(out, nullptr);
    // The failed program was released and not entered, so a later request does not find a
    // half-made entry.
    EXPECT_EQ(d.display->liveVertexPrograms, 0);
    // CreateVertexProgram now returns null, so the request fails with 7, RES_NOT_SUPPORTED, before
    // any compile.
    d.display->makePrograms = false;
    EXPECT_EQ(d.Vertex()->GetProgramForType(result, nullptr, out, nullptr, false, PooledString("two"), PooledString(),
                                            nullptr, nullptr),
              7);
    EXPECT_EQ(result, 7);
}

TEST_F(GfxManagerTest, ClonesAreNewObjectsAndLeaveTheTableAlone)
{
    RegisterInlineGfxPrograms(TextBuffer("built-in"), kThreePrograms);
    OpenedGfxDisplay d;
    int result = -1;
    VertexProgram* first = nullptr;
    VertexProgram* second = nullptr;
    // The first request compiles and enters the program, and still hands out a clone.
    ASSERT_EQ(d.Vertex()->GetProgramForType(result, nullptr, first, nullptr, true, PooledString("two"), PooledString(),
                                            nullptr, nullptr),
              0);
    ASSERT_EQ(d.Vertex()->GetProgramForType(result, nullptr, second, nullptr, true, PooledString("two"),
                                            PooledString(), nullptr, nullptr),
              0);
    // Inline programs have no file name, so the key is the program name behind a bare colon.
    VertexProgram* entry = d.Vertex()->Find(PooledString(":two"));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(first, entry);
    EXPECT_NE(second, entry);
    EXPECT_NE(first, second);
    EXPECT_TRUE(static_cast<QovTest::RecordingVertexProgram*>(first)->isClone);
    // The clones hold no reference to the entry, and the entry's own count is untouched by them;
    // each clone belongs wholly to its caller.
    EXPECT_EQ(entry->RefCount(), 1);
    EXPECT_STREQ(first->GetText().Text(), entry->GetText().Text());
    first->Release();
    second->Release();
    // After both clones are gone the table's entry is the one program still alive.
    EXPECT_EQ(d.display->liveVertexPrograms, 1);
}

TEST_F(GfxManagerTest, RegisterAndRestoreAll)
{
    OpenedGfxDisplay d;
    int result = -1;
    auto* a = static_cast<QovTest::RecordingVertexProgram*>(d.display->CreateVertexProgram(nullptr));
    // These programs do not come from a compile, so the test sets the key that Register files them
    // under. The third one repeats the key "f:a" to provoke the duplicate result.
    a->SetRegistryKey(PooledString("f:a"));
    auto* b = static_cast<QovTest::RecordingVertexProgram*>(d.display->CreateVertexProgram(nullptr));
    b->SetRegistryKey(PooledString("f:b"));
    auto* again = d.display->CreateVertexProgram(nullptr);
    again->SetRegistryKey(PooledString("f:a"));
    EXPECT_EQ(d.Vertex()->Register(result, a), 0);
    EXPECT_EQ(d.Vertex()->Register(result, b), 0);
    EXPECT_EQ(d.Vertex()->Register(result, again), 3);
    again->Release();
    EXPECT_EQ(d.Vertex()->RestoreAll(result), 0);
    // One failing program is enough to turn the result of RestoreAll into 5, RES_RESTORE_FAILED.
    // The program still stays in the table, so the count below remains two.
    a->restoreResult = false;
    EXPECT_EQ(d.Vertex()->RestoreAll(result), 5);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(d.Vertex()->Count(), 2u);
}

namespace
{
    class GfxKernel : public RenderKernel
    {
    public:
        GfxKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast relies on NewNullDisplay below being the source of the display, which the
        // NullRender option in the fixture arranges.
        QovTest::GfxTestDisplay* Gfx() const { return static_cast<QovTest::GfxTestDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new QovTest::GfxTestDisplay(); }
    };

    // A resource system over a temporary folder and a render kernel over the test display.
    class GfxResourceTest : public QovTest::TextureFixture
    {
    protected:
        // Repeats the set-up of GfxLanguageTest, since this fixture derives from TextureFixture
        // instead. The registries are cleared before the kernel starts, because a new combiner
        // manager compiles whatever sources are pending.
        GfxResourceTest()
        {
            VertexProgram::SetLanguageParser(&QovTest::RecordingVertexLanguage);
            TextureCombiner::SetLanguageParser(&QovTest::RecordingTextureLanguage);
            VertexProgram::ForgetSupportAnswers();
            TextureCombiner::ForgetSupportAnswer();
            ClearGfxProgramRegistries();
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            QovTest::ParseOptions(*core->options, "NullRender");
            kernel = std::make_unique<GfxKernel>();
            EXPECT_TRUE(kernel->Init(core.get(), nullptr));
        }
        ~GfxResourceTest() override
        {
            // The order matters: resources and database go before the kernel, because the programs
            // they hold count themselves off on the kernel's display when destroyed. The pointer
            // is set to null because the base fixture's destructor still runs after this body.
            uses.ReleaseAll();
            delete database;
            database = nullptr;
            kernel.reset();
            TakeGfxDiagnostics();
        }
        VertexProgramManager* Vertex() const { return kernel->GetDisplay()->GetVertexProgramManager(); }
        TextureCombinerManager* Combiners() const { return kernel->GetDisplay()->GetTextureCombinerManager(); }

        std::unique_ptr<AppCore> core;
        std::unique_ptr<GfxKernel> kernel;
    };
}

TEST_F(GfxResourceTest, CombinersCompileFromTheDatabaseOnce)
{
    Write("water.pxl.txt", "version 2.0\nheader(water)\n{\n}\n");
    Write("named.pxl.txt", "header(otherName)\n");
    Write("broken.pxl.txt", "compile-error\n");
    int result = -1;
    TextureCombiner* out = nullptr;
    // The bare name is completed to the source name "water.pxl", which is what GetSourceName
    // reports below.
    ASSERT_EQ(Combiners()->GetCombiner(result, kernel.get(), out, PooledString("water"), &Db()), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->GetName().Text(), "water");
    EXPECT_STREQ(out->GetSourceName().Text(), "water.pxl");
    EXPECT_EQ(out->GetManager(), Combiners());
    TextureCombiner* again = nullptr;
    EXPECT_EQ(Combiners()->GetCombiner(result, kernel.get(), again, PooledString("water.pxl"), &Db()), 0);
    EXPECT_EQ(again, out);
    // The second request was answered from the table, so no second combiner was made, and both
    // spellings of the name lead to the same object.
    EXPECT_EQ(kernel->Gfx()->combinersMade, 1);
    out->Release();
    // Both calls handed out a reference, so the same object is released twice, once for each
    // pointer.
    again->Release();
    // A combiner named otherwise in its header is entered under that name.
    ASSERT_EQ(Combiners()->GetCombiner(result, kernel.get(), out, PooledString("named"), &Db()), 0);
    EXPECT_EQ(Combiners()->Find(PooledString("otherName")), out);
    out->Release();
    // Code 2 is RES_NOT_FOUND. A missing file and a text that fails to compile give the same
    // answer, because the combiner codes have none for a compile failure.
    EXPECT_EQ(Combiners()->GetCombiner(result, kernel.get(), out, PooledString("missing"), &Db()), 2);
    EXPECT_EQ(Combiners()->GetCombiner(result, kernel.get(), out, PooledString("broken"), &Db()), 2);
    EXPECT_EQ(out, nullptr);
}

TEST_F(GfxResourceTest, ProgramResourcesNeverGoToTheBackgroundLoader)
{
    Write("water.pxl.txt", "header(water)\n");
    Write("skin.vtx.txt", kThreePrograms);
    for (const char* name : {"water.pxl", "skin.vtx"})
    {
        Resource* resource = Use(name);
        ASSERT_NE(resource, nullptr) << name;
        EXPECT_TRUE(resource->HasFlag(Resource::kLoadOnMainThread)) << name;
        EXPECT_EQ(resource->GetState(), ResourceState::Ready) << name;
    }
    // The dynamic casts show that the extension picks the resource class: .pxl gives a combiner
    // resource and .vtx a vertex program resource.
    EXPECT_NE(dynamic_cast<TextureCombinerResource*>(Use("water.pxl")), nullptr);
    EXPECT_NE(dynamic_cast<VertexProgramResource*>(Use("skin.vtx")), nullptr);
}

TEST_F(GfxResourceTest, VertexProgramVariantsFollowTheSubstitutions)
{
    Write("skin.vtx.txt", kThreePrograms);
    Write("broken.vtx.txt", std::string(kThreePrograms) + "compile-error is outside any section: fine\n");
    // Here the failing word stands inside a section, so it passes through the pre-processor and
    // reaches the language parser.
    Write("bad.vtx.txt", "version 2.0\nvertexProgram(bad)\n{\n program p;\n}\nAPI(common)\n{\n compile-error\n}\n");
    int result = -1;
    // Both lists replace the same word with different text. The pairs are part of the registry
    // key, so the two requests yield two programs from one file.
    const StringPairArray plain = {{"from-a", "plain"}};
    const StringPairArray fancy = {{"from-a", "fancy"}};
    VertexProgram* first = nullptr;
    VertexProgram* second = nullptr;
    VertexProgram* again = nullptr;
    ASSERT_EQ(Vertex()->GetProgramForLayout(result, kernel.get(), first, 2, false, PooledString("one"),
                                            PooledString("skin.vtx"), &Db(), &plain),
              0);
    ASSERT_EQ(Vertex()->GetProgramForLayout(result, kernel.get(), second, 2, false, PooledString("one"),
                                            PooledString("skin.vtx"), &Db(), &fancy),
              0);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->GetRegistryKey().Text(), "skin.vtx:one:from-a:plain");
    EXPECT_STREQ(second->GetRegistryKey().Text(), "skin.vtx:one:from-a:fancy");
    EXPECT_NE(std::string(first->GetText().Text()).find(" plain\n"), std::string::npos);
    EXPECT_NE(std::string(second->GetText().Text()).find(" fancy\n"), std::string::npos);
    EXPECT_STREQ(first->GetSourceName().Text(), "skin.vtx");
    ASSERT_NE(first->GetVertexType(), nullptr);
    // The same file, name and substitutions give the same key, so the existing variant comes back
    // with one more reference.
    ASSERT_EQ(Vertex()->GetProgramForLayout(result, kernel.get(), again, 2, false, PooledString("one"),
                                            PooledString("skin.vtx"), &Db(), &plain),
              0);
    EXPECT_EQ(again, first);
    // Without substitutions: another variant, compiled from the text as it is; by name alone the file is name.vtx.
    VertexProgram* bare = nullptr;
    ASSERT_EQ(Vertex()->GetProgramForType(result, kernel.get(), bare, nullptr, false, PooledString("one"),
                                          PooledString("skin.vtx"), &Db(), nullptr),
              0);
    EXPECT_NE(std::string(bare->GetText().Text()).find(" from-a\n"), std::string::npos);
    auto* resource = dynamic_cast<VertexProgramResource*>(Use("skin.vtx"));
    ASSERT_NE(resource, nullptr);
    // The variants are plain, fancy and the one without substitutions; the repeated request added
    // none. The resource and the manager's table agree on the number.
    EXPECT_EQ(resource->Variants().size(), 3u);
    EXPECT_EQ(Vertex()->Count(), 3u);
    // first and again are the same object, but each call handed out its own reference, so both
    // must be released.
    for (VertexProgram* p : {first, second, again, bare})
        p->Release();

    VertexProgram* out = nullptr;
    // An empty file name makes the manager look for "skin.vtx", which exists, but its family is
    // called "trio". The result is therefore 2, the same as for a missing file.
    EXPECT_EQ(Vertex()->GetProgramForType(result, kernel.get(), out, nullptr, false, PooledString("skin"),
                                          PooledString(), &Db(), nullptr),
              2);  // "skin.vtx" declares no program "skin"
    EXPECT_EQ(Vertex()->GetProgramForType(result, kernel.get(), out, nullptr, false, PooledString("missing"),
                                          PooledString(), &Db(), nullptr),
              2);
    EXPECT_EQ(Vertex()->GetProgramForType(result, kernel.get(), out, nullptr, false, PooledString("p"),
                                          PooledString("bad.vtx"), &Db(), nullptr),
              6);
    EXPECT_EQ(out, nullptr);
}

TEST_F(GfxResourceTest, ADisplayWithoutVertexProgramsFailsTheResourceWithoutACompileFailure)
{
    Write("skin.vtx.txt", kThreePrograms);
    // On this path the null program fails the resource, and the manager answers 8,
    // RES_UNKNOWN_FAILURE. An inline program on such a display gives 7 instead.
    kernel->Gfx()->makePrograms = false;
    int result = -1;
    VertexProgram* out = nullptr;
    EXPECT_EQ(Vertex()->GetProgramForType(result, kernel.get(), out, nullptr, false, PooledString("one"),
                                          PooledString("skin.vtx"), &Db(), nullptr),
              8);
    EXPECT_EQ(out, nullptr);
    TextureCombiner* combiner = nullptr;
    Write("water.pxl.txt", "header(water)\n");
    // The combiner has no code of its own for a missing back end, so this too is reported as 2.
    EXPECT_EQ(Combiners()->GetCombiner(result, kernel.get(), combiner, PooledString("water"), &Db()), 2);
    // A null program is no program to register.
    EXPECT_EQ(Vertex()->Register(result, nullptr), 1);
    // Both managers answer a null pointer with 1, RES_UNKNOWN, and do not dereference it.
    EXPECT_EQ(Combiners()->Register(result, nullptr), 1);
}
