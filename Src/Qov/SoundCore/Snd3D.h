#pragma once
// A positional sound: a scene node whose world placement goes to its channel. The node keeps no record of its own
// changes, so the sound compares its world position and rotation with those it saw last; a moving parent counts
// as a change too.

#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/SoundCore/SndBase.h"

namespace Qov
{
    class Snd3D : public Particle, public SndBase
    {
    public:
        static constexpr int32_t kSceneType = 19;
        // 3-D flags.
        static constexpr std::uint8_t kParametersChanged = 0x01;
        static constexpr std::uint8_t kCutOut = 0x02;

        Snd3D();
        // A new node at the origin with the other sound's settings, distances and cone.
        explicit Snd3D(const Snd3D& other);
        ~Snd3D() override;

        int32_t GetType() const override { return kSceneType; }

        void Begin(SndFile* file) override;
        void UpdateListenerDistance(const Vector3* listener) override;
        bool Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged) override;
        void SetNo3D(bool off) override;
        bool SetBufferEnvironment(const BufferEnvironment* record) override;
        bool GetBufferEnvironment(BufferEnvironment* record) override;
        void Delete() override;
        Snd3D* As3D() override { return this; }

        virtual void SetConeAxis(int axis);
        virtual void SetCone(float insideDegrees, float outsideDegrees, float outsideGain);
        virtual void SetDistances(float minimum, float maximum, bool cutOut);
        void SetVelocity(const Vector3& velocity);

        bool HasCone() const { return insideAngle < 180.0f && outsideGain < 1.0f; }
        // Position, velocity and cone direction to the channel.
        void SendParameters();
        // Sets the parameters-changed bit when the world placement differs from the one seen last.
        void NoteWorldPlacement();
        // The node's rotation combined with its parents'.
        Matrix3 WorldRotation() const;

        std::uint8_t flags3D = kParametersChanged;
        float insideAngle = 0.0f;
        float outsideAngle = 0.0f;
        float outsideGain = 0.0f;
        float minDistance = 0.0f;
        float maxDistance = 0.0f;
        int coneAxis = -3;
        Vector3 velocity;

    private:
        Vector3 m_seenPosition;
        Matrix3 m_seenRotation;
        bool m_seen = false;
    };

    // The world rotation of a node: its orientation combined with every parent's.
    Matrix3 SoundWorldRotation(const Particle& node);
}
