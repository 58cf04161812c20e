// Program objects: substitutions, names, register bindings, header registers, offset-texture settings, the
// generation support answers, vertex layouts and skinning matrices.
#include "GfxTestSupport.h"

#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/RenderSystem/VertexType.h"

using namespace Qov;

namespace
{
    // Exercises program objects made by a test display and checks what they keep. Text passes
    // through the substitutions and the pre-processor to the language parser installed on the
    // class, and the recording program keeps the text that arrives. Bindings, registers, stage
    // settings and matrices are set directly on the object and read back. The fixture owns one
    // reference to the display and one to each program passed through Keep. TearDown gives the
    // programs back before the destructor gives back the display, and it also empties the
    // diagnostic log that the tests share.
    class GfxProgramObjectTest : public QovTest::GfxLanguageTest
    {
    protected:
        GfxProgramObjectTest() { display = new QovTest::GfxTestDisplay(); }
        ~GfxProgramObjectTest() override { display->Release(); }

        // A program made by the display and released at the end of the test.
        template <class T>
        T* Keep(T* program)
        {
            // Stored under the common base class, while the caller gets its own type back, so a
            // factory call can be wrapped in place.
            kept.push_back(program);
            return program;
        }
        // The cast is unchecked: it relies on the test display making recording programs. With
        // another display the result would be undefined, not null.
        QovTest::RecordingVertexProgram* NewVertexProgram(VertexType* type = nullptr)
        {
            return Keep(static_cast<QovTest::RecordingVertexProgram*>(display->CreateVertexProgram(type)));
        }
        TextureCombiner* NewCombiner() { return Keep(display->CreateTextureCombiner()); }
        void TearDown() override
        {
            // GoogleTest calls TearDown before the fixture's destructor, so the display still
            // exists while its programs are released.
            for (ExtendedGfxLanguage* program : kept)
                program->Release();
            kept.clear();
            // Reading the log also empties it, so messages provoked by one test are not counted by
            // the next.
            TakeGfxDiagnostics();
        }

        QovTest::GfxTestDisplay* display;
        std::vector<ExtendedGfxLanguage*> kept;
    };
}

// The scan goes on behind each replacement: "aaa" with a to aa gives six letters, one doubling for
// each original letter. Reading the replacement again would find the pattern for ever.
TEST(GfxSubstitutions, AreAppliedPairByPairWithoutSubstitutingAReplacementAgain)
{
    struct Case
    {
        const char* text;
        StringPairArray pairs;
        const char* expected;
    };
    const Case cases[] = {
        {"a b a", {{"a", "xyz"}}, "xyz b xyz"},
        {"long long", {{"long", "s"}}, "s s"},
        {"ab ab", {{"ab", "abab"}}, "abab abab"},  // a replacement holding its pattern twice, once each
        {"aaa", {{"a", "aa"}}, "aaaaaa"},
        {"keep", {{"", "x"}}, "keep"},            // an empty pattern changes nothing
        {"one two", {{"one", "two"}, {"two", "three"}}, "three three"},  // in array order, each over the whole text
        {"Case case", {{"case", "X"}}, "Case X"},  // case-sensitive
        {"", {{"a", "b"}}, ""},
    };
    for (const Case& c : cases)
    {
        // The function edits the string in place, so each case works on its own copy.
        std::string text = c.text;
        ApplySubstitutions(text, c.pairs);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST_F(GfxProgramObjectTest, CompileTextPreprocessesAndHandsTheResultToTheLanguage)
{
    const char* text =
        "version 2.0 vertexProgram(f) { program p(PT) = SWITCH; }\nAPI(common)\n{\n%ifdef on\n yes\n%endif\n}\n";
    auto* plain = NewVertexProgram();
    ASSERT_TRUE(plain->CompileText(PooledString("p"), text, nullptr));
    EXPECT_STREQ(plain->GetText().Text(), "\n#VERTEX PT\n\n\n#CODE 3\n\n\n#LINE 7\n\n#ENDCODE 7\n");
    EXPECT_STREQ(plain->GetSourceName().Text(), "built-in");
    EXPECT_STREQ(plain->GetName().Text(), "p");
    // The header names no generation, and the program then reports 1.
    EXPECT_FLOAT_EQ(plain->GetGeneration(), 1.0f);

    // An empty array has to give the same text as a null pointer.
    const StringPairArray none;
    auto* empty = NewVertexProgram();
    ASSERT_TRUE(empty->CompileText(PooledString("p"), text, &none));
    EXPECT_STREQ(empty->GetText().Text(), plain->GetText().Text());

    // Substitution runs before pre-processing, so SWITCH in the program's list becomes "on" in
    // time for %ifdef to see it and keep the " yes" line.
    const StringPairArray on = {{"SWITCH", "on"}};
    auto* switched = NewVertexProgram();
    ASSERT_TRUE(switched->CompileText(PooledString("p"), text, &on));
    EXPECT_NE(std::string(switched->GetText().Text()).find(" yes\n"), std::string::npos);

    // A failing language, a failing pre-processor and a missing language all fail the compile.
    const StringPairArray broken = {{"PT", "compile-error"}};
    EXPECT_FALSE(NewVertexProgram()->CompileText(PooledString("p"), text, &broken));
    EXPECT_FALSE(NewVertexProgram()->CompileText(PooledString("nope"), text, nullptr));
    // The parser belongs to the class, not to one program, so this case comes last: a later
    // compile in this test would fail as well.
    VertexProgram::SetLanguageParser(nullptr);
    EXPECT_FALSE(NewVertexProgram()->CompileText(PooledString("p"), text, nullptr));
    const auto logged = TakeGfxDiagnostics();
    // The earlier failures may have logged too, so the last entry is the one compared, and back()
    // needs a list that is not empty.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "built-in:p: No vertex-program language is built in.");
}

TEST_F(GfxProgramObjectTest, CompileFileReadsThePathOrItsTextFormAndNamesTheSource)
{
    QovTest::TempFolder folder;
    const std::string text = "version 2.0 vertexProgram(f) { program p = on; }\nAPI(common) {\n%ifdef on\n yes\n%endif\n}\n";
    // Only the ".txt" form is on disk, so the plain path used further down has to be resolved to
    // it.
    folder.Write("skin.vtx.txt", text);
    auto* program = NewVertexProgram();
    // The pair changes the body of the %ifdef block, so finding the new word shows both that
    // substitution reaches file texts and that the switch was on.
    const StringPairArray subs = {{"yes", "substituted"}};
    ASSERT_TRUE(program->CompileFile(nullptr, PooledString("p"), PooledString(folder.Path("skin.vtx.txt").c_str()),
                                     &subs));
    EXPECT_EQ(std::string(program->GetSourceName().Text()), folder.Path("skin.vtx"));
    EXPECT_NE(std::string(program->GetText().Text()).find("substituted"), std::string::npos);
    // The ".txt" form is found for the plain path too; a missing file fails with a log line.
    auto* plain = NewVertexProgram();
    EXPECT_TRUE(plain->CompileFile(nullptr, PooledString("p"), PooledString(folder.Path("skin.vtx").c_str()), nullptr));
    auto* missing = NewVertexProgram();
    // Empties the log, so that the single entry expected below can come only from the missing
    // file.
    TakeGfxDiagnostics();
    EXPECT_FALSE(missing->CompileFile(nullptr, PooledString("p"), PooledString(folder.Path("none.vtx").c_str()), nullptr));
    const auto logged = TakeGfxDiagnostics();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("The program file cannot be read."), std::string::npos);
}

TEST_F(GfxProgramObjectTest, SourceNamesLoseOneTrailingTxt)
{
    // The ending is matched by case and removed once: "a.txt.txt" keeps one ".txt", ".TXT" stays,
    // and ".txt" alone leaves an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"water.pxl.txt", "water.pxl"}, {"water.pxl.TXT", "water.pxl.TXT"}, {"a.txt.txt", "a.txt"},
        {"built-in", "built-in"},       {".txt", ""},                       {"txt", "txt"},
    };
    auto* program = NewCombiner();
    for (const auto& [path, expected] : cases)
    {
        program->SetSourceName(PooledString(path));
        EXPECT_STREQ(program->GetSourceName().Text(), expected) << path;
    }
}

TEST_F(GfxProgramObjectTest, BindingsFindTheFirstNonAliasRegister)
{
    auto* program = NewVertexProgram();
    const PooledString diffuse("diffuseCol");
    program->AddBinding(diffuse, 4, true, 2);
    program->AddBinding(diffuse, 7, false, 1);
    program->AddBinding(diffuse, 9, false, 1);
    program->AddBinding(PooledString("only"), 3, true, 1);
    // The alias at register 4 is passed over and the search stops at 7, before it reaches 9.
    EXPECT_EQ(program->FindRegisterIndex(diffuse), 7);
    // A name that has nothing but an alias counts as not found, just like an unknown name.
    EXPECT_EQ(program->FindRegisterIndex(PooledString("only")), -1);
    EXPECT_EQ(program->FindRegisterIndex(PooledString("missing")), -1);
    // Repeated names are kept as separate entries, not merged.
    EXPECT_EQ(program->GetBindings().size(), 4u);
}

TEST_F(GfxProgramObjectTest, HeaderRegistersAreDefinedOnceWithinSixteen)
{
    auto* combiner = NewCombiner();
    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {5, 6, 7, 8};
    EXPECT_TRUE(combiner->DefineRegister(3, TextBuffer("diffuseCol"), a));
    // A taken index is refused whatever the new name is, and the first value stays, as the check
    // on register 3 below shows.
    EXPECT_FALSE(combiner->DefineRegister(3, TextBuffer("other"), b));
    EXPECT_FALSE(combiner->DefineRegister(16, TextBuffer("high"), b));
    EXPECT_FALSE(combiner->DefineRegister(-1, TextBuffer("low"), b));
    EXPECT_TRUE(combiner->DefineRegister(0, TextBuffer(), b));
    EXPECT_FLOAT_EQ(combiner->GetRegister(3)->value[0], 1.0f);
    EXPECT_EQ(combiner->FindRegisterIndex(PooledString("diffuseCol")), 3);
    EXPECT_EQ(combiner->GetBindings().size(), 1u);  // the unnamed register has no binding
    ASSERT_EQ(combiner->GetRegisters().size(), 2u);
    // Registers are listed in the order of definition, not by index: 3 came first, then 0.
    EXPECT_EQ(combiner->GetRegisters()[1]->index, 0);

    // SetRegister changes a register that is already defined and never creates one: 5 is in range
    // but undefined, and 16 is out of range.
    EXPECT_TRUE(combiner->SetRegister(3, b));
    EXPECT_FLOAT_EQ(combiner->GetRegister(3)->value[3], 8.0f);
    EXPECT_FALSE(combiner->SetRegister(5, a));
    EXPECT_FALSE(combiner->SetRegister(16, a));
    EXPECT_EQ(combiner->GetRegister(5), nullptr);
}

TEST_F(GfxProgramObjectTest, OffsetTextureSettingsAreKeptPerStageOnlyWhenAsked)
{
    auto* combiner = NewCombiner();
    // With the last argument false the call leaves no entry and does not mark the settings as
    // changed.
    combiner->SetOffsetTextureScale(1, 2.0f, false);
    EXPECT_TRUE(combiner->GetOffsetStages().empty());
    EXPECT_FALSE(combiner->StageSettingsChanged());
    combiner->SetOffsetTextureBias(1, 0.5f, true);
    ASSERT_EQ(combiner->GetOffsetStages().size(), 1u);
    // The first kept setting of a stage creates its entry, and the other value starts at its
    // default: scale 1 here, bias 0 for stage 2 below.
    EXPECT_FLOAT_EQ(combiner->GetOffsetStages()[0].scale, 1.0f);
    EXPECT_FLOAT_EQ(combiner->GetOffsetStages()[0].bias, 0.5f);
    EXPECT_TRUE(combiner->StageSettingsChanged());
    combiner->SetOffsetTextureScale(1, 3.0f, true);
    combiner->SetOffsetTextureScale(2, 4.0f, true);
    ASSERT_EQ(combiner->GetOffsetStages().size(), 2u);
    // Stage 1 is updated in place, so its earlier bias survives the new scale.
    EXPECT_FLOAT_EQ(combiner->GetOffsetStages()[0].scale, 3.0f);
    EXPECT_FLOAT_EQ(combiner->GetOffsetStages()[0].bias, 0.5f);
    EXPECT_FLOAT_EQ(combiner->GetOffsetStages()[1].bias, 0.0f);
    const float m1[4] = {1, 0, 0, 1};
    const float m2[4] = {0, 1, 1, 0};
    combiner->SetOffsetTextureMatrix(0, m1, true);
    combiner->SetOffsetTextureMatrix(0, m2, true);
    ASSERT_EQ(combiner->GetOffsetMatrices().size(), 1u);
    // The second matrix replaced the first for the same stage: element 1 is 1 in m2 and 0 in m1.
    EXPECT_FLOAT_EQ(combiner->GetOffsetMatrices()[0].m[1], 1.0f);
}

TEST_F(GfxProgramObjectTest, SupportIsAskedOncePerGenerationAndCachedForTheProcess)
{
    auto* program = NewVertexProgram();
    // Forgets questions asked while the fixture and the program were set up, so the list counts
    // from here.
    display->asked.clear();
    // Generations 0.5 and 2.5 are turned down without a question to the display.
    EXPECT_FALSE(program->IsSupported(0.5f));
    EXPECT_FALSE(program->IsSupported(2.5f));
    EXPECT_TRUE(display->asked.empty());
    EXPECT_TRUE(program->IsSupported(1.7f));
    // The fraction is dropped: 1.7 is asked as generation 1, which is capability 11, and 2.0 below
    // becomes 12.
    EXPECT_EQ(display->asked, std::vector<int>{11});
    display->capabilities.erase(12);
    EXPECT_FALSE(program->IsSupported(2.0f));
    display->capabilities.insert(12);
    EXPECT_FALSE(NewVertexProgram()->IsSupported(2.0f));  // the first answer holds for the process
    EXPECT_EQ(display->asked, (std::vector<int>{11, 12}));

    auto* combiner = NewCombiner();
    // A combiner pays no heed to the generation: 9 and 0 share one question, capability 14, and
    // its answer outlasts the removal of that capability.
    EXPECT_TRUE(combiner->IsSupported(9.0f));
    display->capabilities.erase(14);
    EXPECT_TRUE(NewCombiner()->IsSupported(0.0f));
    EXPECT_EQ(display->asked, (std::vector<int>{11, 12, 14}));
}

TEST_F(GfxProgramObjectTest, VertexTypesAreHeldByReference)
{
    display->Open(nullptr);
    VertexType* type = display->CopyVertexType(3);
    ASSERT_NE(type, nullptr);
    auto* program = NewVertexProgram(type);
    // One reference belongs to the test, from CopyVertexType, and one to the program.
    EXPECT_EQ(type->RefCount(), 2);
    // Setting the layout already held reports no change and must not take a second reference.
    EXPECT_FALSE(program->SetVertexType(type));
    EXPECT_EQ(type->RefCount(), 2);
    VertexType* other = display->CopyVertexType(4);
    EXPECT_TRUE(program->SetVertexType(other));
    // Changing the layout gives back the old one and takes a reference to the new one.
    EXPECT_EQ(type->RefCount(), 1);
    EXPECT_EQ(other->RefCount(), 2);
    EXPECT_EQ(program->GetVertexType(), other);
    // A clone shares the layout and the names.
    program->SetName(PooledString("skin"));
    program->AddBinding(PooledString("bones"), 20, false, 12);
    program->SetInfluenceRange(20, 31);
    // The clone takes a reference of its own to the layout, and it goes through Keep because it
    // too must be released.
    VertexProgram* copy = Keep(program->Clone());
    EXPECT_EQ(copy->GetVertexType(), other);
    EXPECT_EQ(other->RefCount(), 3);
    EXPECT_EQ(copy->GetName(), program->GetName());
    EXPECT_EQ(copy->FindRegisterIndex(PooledString("bones")), 20);
    EXPECT_EQ(copy->GetInfluenceBase(), 20);
    EXPECT_EQ(copy->GetSecondBase(), 31);
    // Gives back the test's own references; those of the programs end with them in TearDown.
    type->Release();
    other->Release();
}

TEST_F(GfxProgramObjectTest, InfluenceMatricesGoThreeRowsEachFromTheBase)
{
    auto* program = NewVertexProgram();
    std::vector<Matrix4> matrices(3);
    // Each element holds 100 times its matrix number plus its position, so a value tells where it
    // came from.
    for (int i = 0; i < 3; ++i)
        for (int e = 0; e < 16; ++e)
            matrices[std::size_t(i)].m[e] = float(100 * i + e);
    // Without a range there is no register to write to, so nothing is sent.
    program->SetInfluenceMatrices(matrices);
    EXPECT_TRUE(program->constants.empty());
    program->SetInfluenceRange(20, 28);
    program->SetInfluenceMatrices(matrices);
    // Three matrices of three rows of four values make 36 entries, each a register and a value, in
    // registers 20 to 28. The fourth row is not sent.
    ASSERT_EQ(program->constants.size(), 36u);
    EXPECT_EQ(program->constants.front().first, 20);
    EXPECT_EQ(program->constants.back().first, 28);
    // Register 20 is the first row of the first matrix: elements 0, 4, 8, 12.
    EXPECT_FLOAT_EQ(program->constants[1].second, 4.0f);
    EXPECT_FLOAT_EQ(program->constants[3].second, 12.0f);
    // Register 23 starts the second matrix.
    EXPECT_EQ(program->constants[12].first, 23);
    EXPECT_FLOAT_EQ(program->constants[12].second, 100.0f);
}
