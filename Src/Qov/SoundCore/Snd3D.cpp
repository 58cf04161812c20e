/*
 * Feeds the world placement, velocity, cone and distances of a scene node to its sound channel and
 * keeps the in-range state that depends on them. The kParametersChanged bit ties the steps
 * together: placement, velocity, distance and 3-D switch changes raise it, and Update acts on it
 * and then clears it. Begin sends the full set as soon as a channel is attached, before the base
 * class takes the file chain.
 */
#include "Qov/SoundCore/Snd3D.h"

#include "Qov/SoundCore/SndDriver.h"
#include "Qov/SoundCore/SndKernel.h"

#include <cstring>

namespace Qov
{
    Matrix3 SoundWorldRotation(const Particle& node)
    {
        // Column k of the world rotation is the world image of the node's axis k.
        Matrix3 world;
        for (int k = 0; k < 3; ++k)
        {
            Vector3 v(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
            // Works from the node outwards, its own orientation first and the root's last. The
            // order matters because rotations do not commute.
            for (const Particle* n = &node; n; n = n->GetParent())
            {
                const Matrix3& r = n->GetOrientation();
                v = Vector3(r.At(0, 0) * v.x + r.At(0, 1) * v.y + r.At(0, 2) * v.z,
                            r.At(1, 0) * v.x + r.At(1, 1) * v.y + r.At(1, 2) * v.z,
                            r.At(2, 0) * v.x + r.At(2, 1) * v.y + r.At(2, 2) * v.z);
            }
            world.At(0, k) = v.x;
            world.At(1, k) = v.y;
            world.At(2, k) = v.z;
        }
        return world;
    }

    namespace
    {
        // Compares exactly, without a tolerance, so even a slow turn counts as a change and small
        // steps cannot add up unnoticed.
        bool SameRotation(const Matrix3& a, const Matrix3& b)
        {
            for (int i = 0; i < 9; ++i)
                if (a.m[i] != b.m[i])
                    return false;
            return true;
        }
    }

    Snd3D::Snd3D() { state = SoundStateFlags::Is3D; }

    // The node part starts fresh, so the copy takes over neither parent nor velocity. Of the 3-D
    // flags only the cut-out survives, and the changed bit is set so that the first Update works
    // out the range state.
    Snd3D::Snd3D(const Snd3D& other)
        : Particle(), SndBase(other), flags3D(std::uint8_t(kParametersChanged | (other.flags3D & kCutOut))),
          insideAngle(other.insideAngle), outsideAngle(other.outsideAngle), outsideGain(other.outsideGain),
          minDistance(other.minDistance), maxDistance(other.maxDistance), coneAxis(other.coneAxis)
    {
    }

    // CleanUp is called in the derived destructor too, while the object is still a Snd3D. The
    // later call from SndBase finds the work done and returns.
    Snd3D::~Snd3D() { CleanUp(); }

    // Replaces the base's plain delete, since the object is also a scene node: the sound is wound
    // up first, then the node leaves its parent, and Release comes last because the object may not
    // outlive it.
    void Snd3D::Delete()
    {
        CleanUp();
        DetachFromParent();
        Release();
    }

    Matrix3 Snd3D::WorldRotation() const { return SoundWorldRotation(*this); }

    void Snd3D::NoteWorldPlacement()
    {
        const Vector3 position = GetWorldPosition();
        const Matrix3 rotation = WorldRotation();
        if (m_seen && position == m_seenPosition && SameRotation(rotation, m_seenRotation))
            return;
        m_seen = true;
        m_seenPosition = position;
        m_seenRotation = rotation;
        flags3D |= kParametersChanged;
    }

    void Snd3D::SendParameters()
    {
        if (!channel)
            return;
        const Vector3 position = GetWorldPosition();
        channel->SetPosition(&position);
        channel->SetVelocity(&velocity);
        if (HasCone())
        {
            const Matrix3 rotation = WorldRotation();
            // The axis is numbered from 1 and its sign gives the direction: -3 picks column 2 and
            // negates it. An axis of 0 or beyond 3 gives a column outside 0 to 2, and no direction
            // is sent.
            const int column = (coneAxis < 0 ? -coneAxis : coneAxis) - 1;
            if (column >= 0 && column < 3)
            {
                Vector3 direction(rotation.At(0, column), rotation.At(1, column), rotation.At(2, column));
                if (coneAxis < 0)
                    direction = -direction;
                channel->SetConeOrientation(&direction);
            }
        }
    }

    // Cone and distances are sent here because SendParameters covers only position, velocity and
    // cone direction. The changed bit is raised again at the end, so the next Update also renews
    // the range state.
    void Snd3D::Begin(SndFile* head)
    {
        if (channel)
        {
            if (HasCone())
                channel->SetCone(insideAngle, outsideAngle, outsideGain);
            channel->SetDistances(minDistance, maxDistance, (flags3D & kCutOut) != 0);
            NoteWorldPlacement();
            SendParameters();
            flags3D |= kParametersChanged;
        }
        SndBase::Begin(head);
    }

    void Snd3D::UpdateListenerDistance(const Vector3* listener)
    {
        state &= ~std::uint32_t(SoundStateFlags::InRange | SoundStateFlags::OutOfRange);
        const Vector3 at = listener ? *listener : Vector3();
        listenerDistanceSq = (GetWorldPosition() - at).LengthSquared();
        const float maxSq = maxDistance * maxDistance;
        // Without the cut-out the sound counts as in range at any distance. With it, a narrow band
        // leaves both flags clear: for a maximum of 100, below 10000 squared is in range, above
        // 10200 is out, and between them neither is set, which keeps a listener at the edge from
        // flipping the state.
        if (!(flags3D & kCutOut) || listenerDistanceSq < maxSq)
            state |= SoundStateFlags::InRange;
        else if (listenerDistanceSq > 1.02f * maxSq)
            state |= SoundStateFlags::OutOfRange;
    }

    bool Snd3D::Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged)
    {
        // A paused sound does not look at its placement, so a move made meanwhile is still found
        // by the first Update after the pause.
        if (Has(SoundStateFlags::Paused))
            return true;
        NoteWorldPlacement();
        if (listenerChanged || (flags3D & kParametersChanged))
            UpdateListenerDistance(listener);
        if (!Has(SoundStateFlags::FixedParameters) && channel && (flags3D & kParametersChanged))
            SendParameters();
        // Cleared even when there was no channel to send to. Nothing is lost, since Begin sends
        // everything again once a channel is there.
        flags3D &= std::uint8_t(~kParametersChanged);
        return SndBase::Update(accumulatedSeconds, listener, listenerChanged);
    }

    void Snd3D::SetNo3D(bool off)
    {
        if (off == Has(SoundStateFlags::No3DProcessing))
            return;
        flags3D |= kParametersChanged;
        if (channel)
            channel->Set3DDisabled(off);
        if (off)
            state |= SoundStateFlags::No3DProcessing;
        else
            state &= ~std::uint32_t(SoundStateFlags::No3DProcessing);
    }

    bool Snd3D::SetBufferEnvironment(const BufferEnvironment* record)
    {
        SndKernel* kernel = SndKernel::Get();
        if (!kernel || !(kernel->GetCaps() & kSndCapsBufferEnvironment) || !record)
            return false;
        // A shared effect block is left unwritten, as other sounds may read it. The record still
        // goes to the channel; without a channel the call counts as a success.
        if (!Has(SoundStateFlags::SharedEffects))
            SetEffectRecord(kSndEffectEnvironment, record, std::int32_t(sizeof(BufferEnvironment)));
        return channel ? channel->SetBufferEnvironment(record) : true;
    }

    bool Snd3D::GetBufferEnvironment(BufferEnvironment* record)
    {
        if (!record)
            return false;
        // The channel's own answer comes first; the stored record serves when there is no channel
        // or it declines. A stored record shorter than the structure is refused, so the copy
        // cannot read past it.
        if (channel && channel->GetBufferEnvironment(record))
            return true;
        std::int32_t size = 0;
        const std::uint8_t* stored = FindEffectRecord(kSndEffectEnvironment, &size);
        if (!stored || size < std::int32_t(sizeof(BufferEnvironment)))
            return false;
        std::memcpy(record, stored, sizeof(BufferEnvironment));
        return true;
    }

    void Snd3D::SetConeAxis(int axis) { coneAxis = axis; }

    void Snd3D::SetCone(float inside, float outside, float outsideConeGain)
    {
        insideAngle = inside;
        outsideAngle = outside;
        outsideGain = outsideConeGain;
        if (channel)
            channel->SetCone(inside, outside, outsideConeGain);
    }

    void Snd3D::SetDistances(float minimum, float maximum, bool cutOut)
    {
        minDistance = minimum;
        maxDistance = maximum;
        // Replaces the cut-out bit, keeps the others and raises the changed bit, because the range
        // state depends on both the maximum and the cut-out.
        flags3D = std::uint8_t((flags3D & ~kCutOut) | (cutOut ? kCutOut : 0) | kParametersChanged);
        if (channel)
            channel->SetDistances(minimum, maximum, cutOut);
    }

    void Snd3D::SetVelocity(const Vector3& v)
    {
        if (v == velocity)
            return;
        velocity = v;
        flags3D |= kParametersChanged;
    }
}
