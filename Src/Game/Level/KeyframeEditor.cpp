/*
 * Turns pointer positions into keys and values of a colour track and draws the same track as a
 * graph. Across, the width is one day; upward, the height is the value from 0 to 1. HitTest leaves
 * its result in the selection fields, which deleting, dragging and the highlight in DrawGraph then
 * use. OnMouse renews that selection after events outside a drag and freezes it during one. The
 * track is borrowed, and the private editing methods count on OnMouse having checked it for null.
 */
#include "Game/Level/KeyframeEditor.h"

#include "Game/Level/ApplicationServices.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Trellan {

namespace {

constexpr int kPositionColourLayout = 3;
// Without a level time the day line stands in the middle of the graph.
constexpr float kNoLevelDayTime = 0.5f;

// Channels count from 1. Any other number, 0 included, falls through to w, so callers keep to 1 to
// 4.
float Channel(const Qov::Vector4& value, uint32_t channel)
{
    switch (channel)
    {
    case 1: return value.x;
    case 2: return value.y;
    case 3: return value.z;
    default: return value.w;
    }
}

float& Channel(Qov::Vector4& value, uint32_t channel)
{
    switch (channel)
    {
    case 1: return value.x;
    case 2: return value.y;
    case 3: return value.z;
    default: return value.w;
    }
}

// Takes an index from 0, unlike selectedKey, and gives null past the last key.
ColourTrack::Key* KeyAt(ColourTrack& track, uint32_t index)
{
    uint32_t i = 0;
    for (auto it = track.Keys().Begin(); !it.IsEnd(); it.Next(), ++i)
        if (i == index)
            return &*it;
    return nullptr;
}

// Five significant digits in the shortest general form; a whole number keeps a ".0" so it reads as a float.
std::string FormatNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", double(value));
    // The letters catch exponents as well as "inf" and "nan", which must not get a suffix: 1
    // becomes "1.0", while 100000 prints as "1e+05" and stays.
    if (!std::strpbrk(text, ".eEnN"))
        std::strcat(text, ".0");
    return text;
}

} // namespace

KeyframeEditor::KeyframeEditor(ApplicationServices* owner, const Qov::PooledString& name, int32_t order)
    : OSD(name, order), application(owner)
{
}

bool KeyframeEditor::HitTest(int32_t x, int32_t y)
{
    // Cleared before anything else, so a miss or a missing track leaves no old selection behind.
    selectedKey = 0;
    selectedChannel = 0;
    overKey = false;
    if (!track)
        return false;
    const float t = float(x - m_x) / float(width);
    // The reach as a part of the day: 4 of 500 pixels is 0.008. The comparison is strict, so
    // exactly 4 pixels is a miss, and of two equally near keys the first wins.
    float best = kHitPixels / float(width);
    uint32_t index = 0;
    const ColourTrack::Key* found = nullptr;
    for (auto it = track->Keys().Begin(); !it.IsEnd(); it.Next(), ++index)
    {
        const float distance = std::fabs(it->time - t);
        if (distance < best)
        {
            best = distance;
            selectedKey = index + 1;
            found = &*it;
        }
    }
    if (found)
    {
        // Screen y grows downward and values grow upward: in a height of 256, a pointer 192 pixels
        // below the top reads 0.25.
        const float v = float(height + m_y - y) / float(height);
        // Channels have their own reach, 4/256 or about 0.0156, and are tried only on the key
        // already found. If none is near enough, selectedChannel stays 0 and a drag changes the
        // time.
        float nearest = kHitPixels / float(height);
        for (uint32_t channel = 1; channel <= 4; ++channel)
        {
            const float distance = std::fabs(Channel(found->value, channel) - v);
            if (distance < nearest)
            {
                nearest = distance;
                selectedChannel = channel;
            }
        }
    }
    overKey = found != nullptr;
    return overKey;
}

// The pointer's distance from the left edge becomes the time: 250 pixels into a width of 500 is
// 0.5. The starting colour has four different values, so the new key's channel points lie apart
// and can be picked one by one.
void KeyframeEditor::InsertKey(int32_t x)
{
    // AddKey folds the time into the day and puts the key after those of an equal time.
    track->AddKey(float(x - m_x) / float(width), Qov::Vector4(0.1f, 0.2f, 0.3f, 1.0f));
}

void KeyframeEditor::DeleteSelectedKey()
{
    uint32_t index = 0;
    for (auto it = track->Keys().Begin(); !it.IsEnd(); it.Next(), ++index)
        if (index + 1 == selectedKey)
        {
            // The loop ends right after this, so the iterator is not used once its key is gone.
            track->Keys().Erase(it);
            break;
        }
    // The index no longer names that key.
    selectedKey = 0;
    // Without this, a motion event could still count as being over a key.
    overKey = false;
}

bool KeyframeEditor::MoveSelectedKey(int32_t dx, int32_t dy)
{
    ColourTrack::Key* key = selectedKey ? KeyAt(*track, selectedKey - 1) : nullptr;
    if (!key)
        return false;
    if (selectedChannel >= 1 && selectedChannel <= 4)
    {
        float& value = Channel(key->value, selectedChannel);
        // Moving down lowers the value: 64 pixels in a height of 256 take off 0.25. The value
        // stops at 0 and 1.
        value = std::clamp(value - float(dy) / float(height), 0.0f, 1.0f);
        return true;
    }
    // Sideways movement shifts the time, 50 pixels of 500 being 0.1; vertical movement has no
    // effect here.
    key->time += float(dx) / float(width);
    const uint64_t count = track->Keys().Size();
    // The first key stops at the start of the day and, in a track of two or more, the last stops
    // at its end.
    if (selectedKey == 1 && key->time <= 0.0f)
        key->time = 0.0f;
    if (selectedKey == count && count > 1 && key->time >= 1.0f)
        key->time = 1.0f;
    return true;
}

int32_t KeyframeEditor::OnMouse(const Qov::UIMouseEvent& event)
{
    if (!track)
        return 0;
    const uint32_t kind = Qov::UI::EventCode(event.id);
    const uint32_t button = Qov::UI::EventButton(event.id);
    bool moved = false;
    int32_t answer = 0;
    switch (kind)
    {
    case Qov::UI::kMousePress:
    case Qov::UI::kMouseRelease:
        // Only button 0 starts or ends a drag. A press away from any key also sets the flag, but
        // then overKey keeps the motion from changing anything.
        if (button == 0)
            dragging = kind == Qov::UI::kMousePress;
        break;
    case Qov::UI::kMouseClick:
        if (button == 1)
        {
            if (event.id & Qov::UI::EventBits::kCtrl)
                InsertKey(event.x);
            else if (HitTest(event.x, event.y))
                DeleteSelectedKey();
        }
        break;
    case Qov::UI::kMouseMotion:
        // The selection was made before the press and is not renewed while dragging, so a fast
        // pointer does not lose its key or catch another.
        if (overKey && dragging && MoveSelectedKey(event.dx, event.dy))
        {
            moved = true;
            // Whatever follows the track takes the change at once.
            float time = 0.0f;
            // The level's time is sent again unchanged; what differs is the curve its receivers
            // read.
            if (application && application->GetLevelDayTime(time))
                application->NotifyDayTime(time);
        }
        break;
    default:
        break;
    }
    // A press, release or click over a key being dragged stays here.
    if ((kind == Qov::UI::kMousePress || kind == Qov::UI::kMouseRelease || kind == Qov::UI::kMouseClick) &&
        dragging && overKey)
        answer = kConsumed;
    // The selection holds while a drag runs.
    if (!moved && !dragging)
        HitTest(event.x, event.y);
    return answer;
}

int32_t KeyframeEditor::OnKey(Qov::UI::EventId id)
{
    using namespace Qov::UI::EventBits;
    // Needs the press, not the release, together with Shift. The answer is 0 even after an export.
    if (track && (id & kDown) && (id & kShift) && Qov::UI::EventCode(id) == kExportKey)
        Qov::DebugOutput(FormatTrack().c_str());
    return 0;
}

// Without a track the block is empty. A key at noon gives a line such as "0.5" = 0.1, 0.2, 0.3,
// 1.0; with the values in the order red, green, blue, alpha.
std::string KeyframeEditor::FormatTrack() const
{
    std::string text = "\nData\n{\n";
    if (track)
        for (auto it = track->Keys().Begin(); !it.IsEnd(); it.Next())
        {
            const Qov::Vector4& v = it->value;
            text += "  \"" + FormatNumber(it->time) + "\" = " + FormatNumber(v.x) + ", " + FormatNumber(v.y) + ", " +
                    FormatNumber(v.z) + ", " + FormatNumber(v.w) + ";\n";
        }
    text += "}\n";
    return text;
}

void KeyframeEditor::Draw()
{
    Qov::Display* display = GetDisplay();
    if (!track || !display)
        return;
    display->EnableBlendCached(true);
    // Both states are read before they are changed, so they can be put back after the graph is
    // drawn.
    const bool texturing = display->IsTextureEnabled();
    const bool lighting = (display->GetContext()->flagsB & Qov::Display::DisplayContext::kLighting) != 0;
    display->EnableTextureCached(false);
    display->EnableLightingCached(false);
    DrawGraph(*display);
    display->EnableTextureCached(texturing);
    display->EnableLightingCached(lighting);
}

void KeyframeEditor::DrawGraph(Qov::Display& display)
{
    Qov::Colour colours[6] = {{1, 0, 0, 0.6f}, {0, 1, 0, 0.6f}, {0, 0, 1, 0.6f},
                              {1, 1, 1, 0.6f}, {1, 1, 1, 0.3f}, {1, 1, 0, 0.6f}};
    constexpr int kKeyLine = 4, kDayLine = 5;
    // What a drag would change is drawn opaque: the channel's curve or, with no channel selected,
    // the key lines. This has to come before the colours are packed.
    if (overKey)
        colours[selectedChannel >= 1 && selectedChannel <= 4 ? selectedChannel - 1 : kKeyLine].a = 1.0f;
    uint32_t packed[6];
    display.PackColours(colours, packed, 6);

    const float x0 = float(m_x), y0 = float(m_y), w = float(width), h = float(height);
    auto vertex = [](float x, float y, uint32_t colour) { return Qov::PackedVertexPC{{x, y, 0.0f}, colour}; };
    std::vector<Qov::PackedVertexPC> lines;
    for (auto it = track->Keys().Begin(); !it.IsEnd(); it.Next())
    {
        const float x = x0 + w * it->time;
        // Two vertices make one line, hence half the vertex count as the number of lines in the
        // draw call.
        lines.push_back(vertex(x, y0, packed[kKeyLine]));
        lines.push_back(vertex(x, y0 + h, packed[kKeyLine]));
    }
    if (!lines.empty())
        display.DrawThroughVertexType(kPositionColourLayout, Qov::kPrimLines, uint32_t(lines.size() / 2),
                                      lines.data(), uint32_t(lines.size()));

    float dayTime = kNoLevelDayTime;
    if (!application || !application->GetLevelDayTime(dayTime))
        dayTime = kNoLevelDayTime;
    const Qov::PackedVertexPC day[2] = {vertex(x0 + w * dayTime, y0, packed[kDayLine]),
                                        vertex(x0 + w * dayTime, y0 + h, packed[kDayLine])};
    display.DrawThroughVertexType(kPositionColourLayout, Qov::kPrimLines, 1, day, 2);

    const uint64_t count = track->Keys().Size();
    // A curve needs at least two keys; a single key shows only its vertical line.
    if (count < 2)
        return;
    std::vector<Qov::PackedVertexPC> strip;
    for (uint32_t channel = 1; channel <= 4; ++channel)
    {
        strip.clear();
        for (auto it = track->Keys().Begin(); !it.IsEnd(); it.Next())
            strip.push_back(vertex(x0 + w * it->time, y0 + h - h * Channel(it->value, channel), packed[channel - 1]));
        // A strip of n vertices has n - 1 segments, which the test for two keys keeps above zero.
        display.DrawThroughVertexType(kPositionColourLayout, Qov::kPrimLineStrip, uint32_t(strip.size() - 1),
                                      strip.data(), uint32_t(strip.size()));
    }
}

} // namespace Trellan
