/*
 * Sends made-up mouse and key events to the keyframe editor and compares the track it edits and
 * the lines it draws with expected values. A stage starts the kernel, makes the editor and owns
 * the track. A test fills the track, hands its address over with SetTrack, and then draws a frame
 * or sends events. Editor and test look at the same track, so an edit is read back from the stage
 * itself. The recording display keeps the draws and calls of the last frame, which the drawing
 * tests index by position.
 */
#include "RenderTestKernel.h"

#include "Game/Level/KeyframeEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RenderTest;
using Trellan::KeyframeEditor;
namespace UI = Qov::UI;

namespace {

// Neither is zero, so a coordinate that leaves out the origin does not match.
constexpr int kX0 = 40, kY0 = 40;

// The editor as the application makes it, on a started kernel; the track is the test's.
struct EditorStage : Stage {
    EditorStage()
    {
        // ASSERT_TRUE returns from the function and so cannot be used in a constructor; a failed
        // start is only recorded here and construction goes on.
        EXPECT_TRUE(Start());
        editor = new KeyframeEditor(&application, Qov::PooledString("KeyframeEditor"), 1000000);
        editor->SetOrigin(kX0, kY0);
    }
    // The destructor body runs before the members are destroyed, so the kernel, and the editor
    // with it, goes while the track the editor points to still exists. Left to the base class, the
    // kernel would outlive the track.
    ~EditorStage() { kernel.reset(); }
    RowNumberedDisplay& Display() const { return *kernel->Recorder(); }
    void DrawFrame()
    {
        // Both records are emptied first, so draws[0] is the first draw of this frame and calls
        // made while setting up do not appear.
        Display().ClearLog();
        Display().positionColourDraws.clear();
        editor->Draw();
    }
    // The display's own packing gives the expected colour, so the tests do not depend on the order
    // of the channels.
    uint32_t Packed(float r, float g, float b, float a) const { return Display().PackColour({r, g, b, a}); }
    // A whole day is 500 pixels wide: 0.4 lies at 40 + 200 = 240.
    static int X(float t) { return kX0 + int(500 * t); }
    // Screen y grows downwards, so value 1 is at 40 and value 0 at 296; 0.75 gives 296 - 192 =
    // 104.
    static int Y(float v) { return kY0 + 256 - int(256 * v); }
    int32_t Mouse(uint32_t kind, uint32_t button, int x, int y, int dx = 0, int dy = 0, uint32_t modifiers = 0)
    {
        Qov::UIMouseEvent event{};
        // Kind, button and modifiers travel packed in the id, while position and movement are
        // separate fields; a caller that simulates a drag has to keep x, y in step with dx, dy.
        event.id = UI::MakeEventId(modifiers, kind, button);
        event.x = x;
        event.y = y;
        event.dx = dx;
        event.dy = dy;
        return editor->OnMouse(event);
    }
    std::vector<float> Times() const
    {
        std::vector<float> times;
        // The keys are taken in the track's own order and not sorted here, so comparing the whole
        // vector also checks that an inserted key landed in its place.
        for (auto it = track.Keys().Begin(); !it.IsEnd(); it.Next())
            times.push_back(it->time);
        return times;
    }

    KeyframeEditor* editor; // deleted with the kernel's layers
    Trellan::ColourTrack track;
};

} // namespace

TEST(KeyframeEditor, WithoutATrackItDrawsNothingAndLetsEveryEventPass)
{
    EditorStage stage;
    stage.DrawFrame();
    EXPECT_TRUE(stage.Display().calls.empty());
    // Ctrl is held throughout, so the second button's click is the very event that inserts a key
    // once there is a track.
    for (uint32_t kind : {UI::kMousePress, UI::kMouseRelease, UI::kMouseClick, UI::kMouseMotion})
        for (uint32_t button : {0u, 1u})
            EXPECT_EQ(stage.Mouse(kind, button, kX0, kY0, 5, 5, UI::EventBits::kCtrl), 0);
    EXPECT_FALSE(stage.editor->dragging);
    EXPECT_EQ(stage.editor->OnKey(UI::MakeEventId(UI::EventBits::kDown | UI::EventBits::kShift, 3)), 0);
}

TEST(KeyframeEditor, OneKeyDrawsItsLineAndTheDayTimeButNoCurves)
{
    struct Case {
        const char* name;
        bool level;
        float dayTime, lineTime;
    };
    // Without a level the 0.8 is ignored and the line stands at 0.5, x = 290; with one it follows
    // the level's 0.25, x = 165.
    const Case cases[] = {{"no level", false, 0.8f, 0.5f}, {"a level", true, 0.25f, 0.25f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditorStage stage;
        stage.application.hasLevelDayTime = c.level;
        stage.application.levelDayTime = c.dayTime;
        stage.track.AddKey(0.4f, Qov::Vector4(0.5f, 0.5f, 0.5f, 0.5f));
        stage.editor->SetTrack(&stage.track);
        // Texturing and lighting on before: switched off for the graph, back on after it.
        stage.Display().EnableTextureCached(true);
        stage.Display().EnableLightingCached(true);
        stage.DrawFrame();
        const auto& draws = stage.Display().positionColourDraws;
        // One draw for the key lines and one for the day time. The assertion stops the test before
        // a missing draw is indexed.
        ASSERT_EQ(draws.size(), 2u);
        const uint32_t keyLine = stage.Packed(1, 1, 1, 0.3f), dayLine = stage.Packed(1, 1, 0, 0.6f);
        EXPECT_EQ(draws[0].kind, Qov::kPrimLines);
        EXPECT_EQ(draws[0].count, 1u);
        ASSERT_EQ(draws[0].vertices.size(), 2u);
        EXPECT_FLOAT_EQ(draws[0].vertices[0].position[0], float(EditorStage::X(0.4f)));
        EXPECT_FLOAT_EQ(draws[0].vertices[0].position[1], float(kY0));
        EXPECT_FLOAT_EQ(draws[0].vertices[1].position[1], float(kY0 + 256));
        EXPECT_EQ(draws[0].vertices[0].colour, keyLine);
        EXPECT_EQ(draws[1].kind, Qov::kPrimLines);
        ASSERT_EQ(draws[1].vertices.size(), 2u);
        EXPECT_FLOAT_EQ(draws[1].vertices[0].position[0], kX0 + 500 * c.lineTime);
        EXPECT_EQ(draws[1].vertices[1].colour, dayLine);
        // The order counts: the comparison is with the exact calls that come before the first
        // draw.
        const std::vector<std::string> states = {"EnableBlend 1", "EnableTextureCached 0", "EnableTexture 0",
                                                 "EnableLighting 0"};
        std::vector<std::string> before;
        // Collecting stops at the first draw; the calls that restore the states come later and are
        // checked below through the states themselves.
        for (const std::string& call : stage.Display().calls)
            if (call.rfind("DrawThroughVertexType", 0) == 0)
                break;
            else
                before.push_back(call);
        EXPECT_EQ(before, states);
        EXPECT_TRUE(stage.Display().IsTextureEnabled());
        EXPECT_TRUE(stage.Display().GetContext()->flagsB & Qov::Display::DisplayContext::kLighting);
        EXPECT_TRUE(stage.Display().GetContext()->flagsA & Qov::Display::DisplayContext::kBlend) << "left on";
    }
}

TEST(KeyframeEditor, SeveralKeysDrawACurvePerChannelInItsColour)
{
    EditorStage stage;
    stage.track.AddKey(0.0f, Qov::Vector4(1.0f, 0.0f, 0.5f, 0.25f));
    stage.track.AddKey(0.5f, Qov::Vector4(0.0f, 1.0f, 0.5f, 0.75f));
    stage.track.AddKey(0.75f, Qov::Vector4(0.5f, 0.5f, 0.0f, 1.0f));
    stage.editor->SetTrack(&stage.track);
    stage.DrawFrame();
    const auto& draws = stage.Display().positionColourDraws;
    // Key lines, day line, then one strip for each of the four channels, hence draws[2 + channel]
    // below.
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(draws[0].count, 3u) << "three key lines";
    const uint32_t colours[4] = {stage.Packed(1, 0, 0, 0.6f), stage.Packed(0, 1, 0, 0.6f), stage.Packed(0, 0, 1, 0.6f),
                                 stage.Packed(1, 1, 1, 0.6f)};
    for (int channel = 0; channel < 4; ++channel)
    {
        SCOPED_TRACE(channel);
        const auto& strip = draws[2 + channel];
        EXPECT_EQ(strip.kind, Qov::kPrimLineStrip);
        EXPECT_EQ(strip.count, 2u);
        ASSERT_EQ(strip.vertices.size(), 3u);
        EXPECT_EQ(strip.vertices[2].colour, colours[channel]);
        EXPECT_FLOAT_EQ(strip.vertices[1].position[0], float(EditorStage::X(0.5f)));
    }
    // Red at the first key is 1 (the top), green there 0 (the bottom).
    EXPECT_FLOAT_EQ(draws[2].vertices[0].position[1], float(kY0));
    EXPECT_FLOAT_EQ(draws[3].vertices[0].position[1], float(kY0 + 256));
    EXPECT_FLOAT_EQ(draws[5].vertices[1].position[1], float(EditorStage::Y(0.75f)));

    // Over a key's green value: the green curve is drawn opaque.
    stage.Mouse(UI::kMouseMotion, 0, EditorStage::X(0.5f) + 1, EditorStage::Y(1.0f) + 2);
    ASSERT_TRUE(stage.editor->overKey);
    // Both numbers count from 1: this is the second key and the second channel, green.
    EXPECT_EQ(stage.editor->selectedKey, 2u);
    EXPECT_EQ(stage.editor->selectedChannel, 2u);
    stage.DrawFrame();
    EXPECT_EQ(stage.Display().positionColourDraws[3].vertices[0].colour, stage.Packed(0, 1, 0, 1));
    EXPECT_EQ(stage.Display().positionColourDraws[0].vertices[0].colour, stage.Packed(1, 1, 1, 0.3f));
}

TEST(KeyframeEditor, TheSecondButtonInsertsWithCtrlAndOtherwiseDeletesTheKeyUnderThePointer)
{
    EditorStage stage;
    stage.track.AddKey(0.0f, Qov::Vector4(1, 1, 1, 1));
    stage.track.AddKey(0.5f, Qov::Vector4(1, 1, 1, 1));
    stage.editor->SetTrack(&stage.track);
    // 625 pixels is a day and a quarter: the key goes in at 0.25.
    EXPECT_EQ(stage.Mouse(UI::kMouseClick, 1, kX0 + 625, kY0, 0, 0, UI::EventBits::kCtrl), 0);
    ASSERT_EQ(stage.Times(), std::vector<float>({0.0f, 0.25f, 0.5f}));
    // The neighbours are white, so an interpolated key would be 1 in every channel; a new key gets
    // a fixed value instead.
    const Qov::Vector4 inserted = stage.track.Evaluate(0.25f);
    EXPECT_FLOAT_EQ(inserted.x, 0.1f);
    EXPECT_FLOAT_EQ(inserted.y, 0.2f);
    EXPECT_FLOAT_EQ(inserted.z, 0.3f);
    EXPECT_FLOAT_EQ(inserted.w, 1.0f);
    // Three pixels off the key at 0.5 still hit it; five do not.
    stage.Mouse(UI::kMouseClick, 1, EditorStage::X(0.5f) + 5, kY0);
    EXPECT_EQ(stage.Times().size(), 3u);
    // The pointer is at the height of value 1, which this key holds in all channels, yet the click
    // removes the whole key and not one value.
    stage.Mouse(UI::kMouseClick, 1, EditorStage::X(0.5f) - 3, kY0);
    EXPECT_EQ(stage.Times(), std::vector<float>({0.0f, 0.25f}));
    // The first button's click deletes nothing.
    stage.Mouse(UI::kMouseClick, 0, EditorStage::X(0.25f), kY0);
    EXPECT_EQ(stage.Times().size(), 2u);
}

TEST(KeyframeEditor, DraggingClampsTheEndKeysTimesAndTheValues)
{
    EditorStage stage;
    stage.application.hasLevelDayTime = true;
    stage.application.levelDayTime = 0.3f;
    stage.track.AddKey(0.1f, Qov::Vector4(0.5f, 0.2f, 0.2f, 0.2f));
    stage.track.AddKey(0.5f, Qov::Vector4(0.2f, 0.2f, 0.2f, 0.2f));
    stage.track.AddKey(0.9f, Qov::Vector4(0.2f, 0.2f, 0.2f, 0.9f));
    stage.editor->SetTrack(&stage.track);
    // The motion without a button comes first because it picks the key or value under the pointer;
    // the press then grabs what was picked, and is consumed.
    auto drag = [&](float t, int y, int dx, int dy) {
        stage.Mouse(UI::kMouseMotion, 0, EditorStage::X(t), y);
        EXPECT_TRUE(stage.editor->overKey);
        EXPECT_EQ(stage.Mouse(UI::kMousePress, 0, EditorStage::X(t), y), KeyframeEditor::kConsumed);
        // The one motion that edits. Each drag makes one, so four drags leave four notifications,
        // each with the level's 0.3 and not the key's new time.
        stage.Mouse(UI::kMouseMotion, 0, EditorStage::X(t) + dx, y + dy, dx, dy);
        EXPECT_EQ(stage.Mouse(UI::kMouseRelease, 0, EditorStage::X(t) + dx, y + dy), 0);
        EXPECT_FALSE(stage.editor->dragging);
    };
    // Away from every value: the key's time moves.
    drag(0.1f, kY0 + 5, -200, 0);
    EXPECT_EQ(stage.Times(), std::vector<float>({0.0f, 0.5f, 0.9f})) << "the first key stops at 0";
    // 300 pixels are 0.6 of a day, so the key would reach 1.5.
    drag(0.9f, kY0 + 5, 300, 0);
    EXPECT_EQ(stage.Times(), std::vector<float>({0.0f, 0.5f, 1.0f})) << "the last key stops at 1";
    drag(0.5f, kY0 + 5, -100, 0);
    EXPECT_FLOAT_EQ(stage.Times()[1], 0.3f) << "a middle key is free";
    // On the red value of the first key: it goes up and stops at 1.
    drag(0.0f, EditorStage::Y(0.5f), 0, -300);
    // 300 pixels up are 300 / 256, about 1.17, added to 0.5. Only red moves; green keeps its 0.2.
    EXPECT_FLOAT_EQ(stage.track.Keys().Begin()->value.x, 1.0f);
    EXPECT_FLOAT_EQ(stage.track.Keys().Begin()->value.y, 0.2f);
    // Each move told the day-time observers the level's time.
    EXPECT_EQ(stage.application.notifiedDayTimes, std::vector<float>(4, 0.3f));
    // A motion without a press moves nothing.
    stage.Mouse(UI::kMouseMotion, 0, EditorStage::X(0.3f), kY0 + 5, -50, 0);
    EXPECT_FLOAT_EQ(stage.Times()[1], 0.3f);
}

TEST(KeyframeEditor, ShiftOneExportsTheTrackAsConfigurationText)
{
    EditorStage stage;
    stage.track.AddKey(0.5f, Qov::Vector4(1.0f, 0.25f, 0.0f, 1.0f));
    stage.editor->SetTrack(&stage.track);
    EXPECT_EQ(stage.editor->FormatTrack(), "\nData\n{\n  \"0.5\" = 1.0, 0.25, 0.0, 1.0;\n}\n");
    // Added second but earlier in the day, so it is written first. The numbers cover rounding to
    // five significant digits, a whole number that gets its \".0\", and an exponent that gets
    // none.
    stage.track.AddKey(0.123456f, Qov::Vector4(0.333333f, 12.0f, 100000.0f, 0.5f));
    EXPECT_EQ(stage.editor->FormatTrack(),
              "\nData\n{\n  \"0.12346\" = 0.33333, 12.0, 1e+05, 0.5;\n  \"0.5\" = 1.0, 0.25, 0.0, 1.0;\n}\n");
    EXPECT_EQ(stage.editor->OnKey(UI::MakeEventId(UI::EventBits::kDown | UI::EventBits::kShift, 3)), 0);
}
