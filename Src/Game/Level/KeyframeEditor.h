#pragma once
// KeyframeEditor: a developer overlay for tuning a colour curve over the day. It graphs one colour key track (500
// pixels for the day, 256 for the values 0 to 1, value 1 at the top) from its origin: a line per key, the level's
// time of day, and a curve per channel. The second button's click deletes the key under the pointer, or with Ctrl
// inserts one; the first button drags the key (its time) or the channel value under the pointer; Shift+1 prints
// the track as configuration text to the debug output. Without a track it draws nothing and ignores input.
#include "Game/World/FogSettings.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/OSD.h"

#include <cstdint>
#include <string>

namespace Trellan {

class ApplicationServices;

class KeyframeEditor : public Qov::OSD, public Qov::InputUIExtensionObserver {
public:
    // The event answer that keeps an event from the observers after this one.
    static constexpr int32_t kConsumed = 255;
    // The key code of "KC_1".
    static constexpr uint32_t kExportKey = 3;
    // A key or value this near the pointer (in pixels) is under it.
    static constexpr float kHitPixels = 4.0f;

    KeyframeEditor(ApplicationServices* application, const Qov::PooledString& name, int32_t order);

    void Draw() override;
    int32_t OnKey(Qov::UI::EventId id) override;
    int32_t OnMouse(const Qov::UIMouseEvent& event) override;

    // The track to edit (not owned); null: inert.
    void SetTrack(ColourTrack* edited) { track = edited; }
    ColourTrack* GetTrack() const { return track; }
    // The track as configuration text: a "Data" block with a line per key.
    std::string FormatTrack() const;
    // Selects the key (and channel) under the pointer; true when there is a key.
    bool HitTest(int32_t x, int32_t y);

    int32_t width = 500;
    int32_t height = 256;
    bool dragging = false;
    bool overKey = false;
    // 1-based; 0: none.
    uint32_t selectedKey = 0;
    // 0 the key's time, 1 to 4 red, green, blue, alpha.
    uint32_t selectedChannel = 0;

private:
    void InsertKey(int32_t x);
    void DeleteSelectedKey();
    bool MoveSelectedKey(int32_t dx, int32_t dy);
    void DrawGraph(Qov::Display& display);

    ColourTrack* track = nullptr;
    ApplicationServices* application;
};

} // namespace Trellan
