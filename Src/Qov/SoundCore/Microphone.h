#pragma once
// The listener: a scene node whose world position and orientation the kernel hands to the driver. It commits only
// when it is the active listener and has moved since its last commit; a moving parent moves it too.

#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/Render3DCore/Particle.h"

#include <cstdint>

namespace Qov
{
    class Microphone : public Particle
    {
    public:
        static constexpr int32_t kSceneType = 18;
        static constexpr std::uint8_t kActive = 0x01;
        static constexpr std::uint8_t kMoved = 0x02;

        Microphone() = default;
        // Clears itself from the kernel.
        ~Microphone() override;

        int32_t GetType() const override { return kSceneType; }

        // Becomes the kernel's listener.
        void MakeListener();
        // Sets the moved bit when the world placement differs from the one last committed; the moved bit.
        bool CheckMoved();
        // Position and orientation to the driver, when active and moved.
        void Commit();

        std::uint8_t flags = kMoved;
        float boundingRadius = 1.0f;

    private:
        Vector3 m_committedPosition;
        Matrix3 m_committedRotation;
        bool m_committed = false;
    };
}
