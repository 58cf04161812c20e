#pragma once
// The water's caustics: a texture projector that plays 32 caustic frames over the level's objects while the
// camera is under water, can swing its beam round an orbit, scroll its texture and take its colour from tracks
// over the time of day. Each level owns one; its settings come from "Data:Objects/<level>.caustic.txt".
#include "Game/Level/DayTimeObserver.h"
#include "Game/World/FogSettings.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/Render3DCore/TextureProjector.h"

#include <cstdint>
#include <string>

namespace Qov {
class ConfigNode;
class Texture;
}

namespace Trellan {

class ApplicationServices;

class TrxTextureProjector : public Qov::TextureProjector, public DayTimeObserver {
public:
    static constexpr int kFrameCount = 32;
    static constexpr float kDefaultDelay = 0.4f;

    // Fetches the frames through the kernel's texture manager from the application's database and joins the
    // application's day-time subject. Either may be null (no frames, no time of day).
    TrxTextureProjector(Qov::RenderKernel* kernel, ApplicationServices* application);

    // Reads "Data:Objects/<level name>.caustic.txt" over the current settings (tracks gain keys, nothing is
    // cleared). A missing, unreadable or broken file, or a name that leaves the folder, changes nothing; the
    // last two are logged. False when nothing was read.
    bool Load(const char* levelName);
    // The same from a parsed tree; `file` names it in log lines.
    void LoadFrom(const Qov::ConfigNode& root, const char* file);

    // One frame of `dt` seconds: the caustic frame, the orbit and the scroll move on.
    void Update(float dt) override;
    void OnDayTime(float time) override;
    // Draws only outside the water's reflection pass and with the main camera under water.
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // The base matrix, then the scroll offsets added to the coordinates it gives.
    void ComputeTextureMatrix(Qov::Display& display, const Qov::Matrix4& world, Qov::ViewPort* viewport) override;

    // The frame now projected (0 to 31) and what the counter projects next.
    int GetProjectedFrame() const { return m_projectedFrame; }
    int GetFrameCounter() const { return m_frameCounter; }
    Qov::Texture* GetFrame(int index) const { return index >= 0 && index < kFrameCount ? m_frames[index] : nullptr; }
    float GetFrameDelay() const { return m_frameDelay; }
    bool IsOrbitOn() const { return m_orbitOn; }
    float GetOrbitSpeed() const { return m_orbitSpeed; }
    float GetOrbitRadius() const { return m_orbitRadius; }
    float GetOrbitHeight() const { return m_orbitHeight; }
    bool IsScrollOn() const { return m_scrollOn; }
    float GetUOffset() const { return m_uOffset; }
    float GetVOffset() const { return m_vOffset; }
    const ColourTrack& GetColourTrack() const { return m_colourTrack; }
    const Qov::KeyTrack<float>& GetAmountTrack() const { return m_amountTrack; }
    // The caustic file of a level: "<database>:Objects/<name>.caustic.txt"; empty for a name that leaves the
    // folder.
    static std::string CausticFilePath(const char* database, const char* levelName);

protected:
    ~TrxTextureProjector() override;

private:
    ApplicationServices* m_application;
    Qov::Texture* m_frames[kFrameCount] = {};
    // Frames found missing when they came round; each is logged once.
    uint32_t m_missingLogged = 0;
    int m_frameCounter = 0;
    int m_projectedFrame = 0;
    float m_frameTimer = 0.0f;
    float m_orbitAngle = 0.0f;
    float m_frameDelay = kDefaultDelay;
    float m_orbitSpeed = 0.1f;
    float m_orbitRadius = 1.0f;
    float m_orbitHeight = 850.0f;
    bool m_orbitOn = false;
    bool m_scrollOn = false;
    float m_uCycle = 0.0f, m_vCycle = 0.0f;
    float m_uOffset = 0.0f, m_vOffset = 0.0f;
    float m_scrollTimer = 0.0f;
    ColourTrack m_colourTrack;
    Qov::KeyTrack<float> m_amountTrack;
};

} // namespace Trellan
