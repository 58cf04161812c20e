#pragma once
// The credits page: the version and the credit lines scrolling upward without end in an overlay of their own.
// The overlay lives only while the page is shown, so every visit starts the credits from the top and reads the
// credits file again.
#include "Game/Screens/Screen.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/OSD.h"
#include "Qov/KernelStandard/Math/Vector2.h"

#include <cstdint>
#include <vector>

namespace Trellan {

// The credit lines drawn from the origin down, 15 pixels a second of elapsed time upward, wrapping around to
// the first line after the last.
class OSDScroll : public Qov::OSD {
public:
    static constexpr const char* kFile = "Interface/credits.data.txt";
    static constexpr int kDrawnLines = 32;
    static constexpr float kPixelsPerSecond = 15.0f;

    OSDScroll(const Qov::PooledString& owner, int32_t order);

    void Draw() override { DrawScroll(); }
    // The render kernel gives every enabled layer the frame time here.
    void BeginFrame(float seconds) override { AdvanceScroll(seconds); }

    void AdvanceScroll(float seconds) { m_elapsed += seconds; }
    void DrawScroll();
    // Lines are drawn only where they lie whole between these screen rows (the panel the credits scroll in).
    void SetClip(int32_t top, int32_t bottom)
    {
        m_clipTop = top;
        m_clipBottom = bottom;
    }
    int32_t GetClipTop() const { return m_clipTop; }
    int32_t GetClipBottom() const { return m_clipBottom; }

    float GetElapsed() const { return m_elapsed; }
    int32_t GetLineCount() const { return int32_t(m_lines.size()); }
    const Qov::PooledString& GetLine(int32_t index) const { return m_lines[size_t(index)]; }

protected:
    // One line at its place; the font's own drawing unless a check listens.
    virtual void DrawLine(const Qov::Vector2& position, const Qov::PooledString& line);
    // The font's line height; 0 without a font.
    virtual float GetLineHeight() const { return LineHeight(); }

private:
    float m_elapsed = 0.0f;
    int32_t m_clipTop = INT32_MIN;
    int32_t m_clipBottom = INT32_MAX;
    std::vector<Qov::PooledString> m_lines;
};

class CreditsScreen : public Screen {
public:
    static constexpr const char* kFont = "Interface/credits.tga.font";
    static constexpr const char* kVersion = "74.1.39091";
    static constexpr int32_t kScrollOrder = 1025;
    // Where the text column starts inside the credits window.
    static constexpr int32_t kTextLeft = 255, kTextTop = 18;

    ~CreditsScreen() override;

    bool Create() override;
    bool Activate() override;
    void Deactivate(bool hide) override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Credits"); }
    int32_t GetScreenId() const override { return 6; }
    void Update(float seconds) override;
    bool Layout() override;

    OSDScroll* GetScroll() const { return m_scroll; }

protected:
    // The scroll the page shows; checks give one that records its drawing.
    virtual OSDScroll* MakeScroll() { return new OSDScroll(Qov::PooledString("Credits"), kScrollOrder); }

private:
    bool GoBack();
    void PlaceScroll();

    OSDScroll* m_scroll = nullptr;
    Qov::FontHandle m_font;
};

} // namespace Trellan
