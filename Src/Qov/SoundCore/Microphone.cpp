/*
 * Keeps the sound driver's listener in step with the world placement of a scene node. Movement is
 * found by comparing with the placement last committed, so the moves of a parent count without any
 * notification.
 */
#include "Qov/SoundCore/Microphone.h"

#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndKernel.h"

namespace Qov
{
    Microphone::~Microphone()
    {
        if (SndKernel* kernel = SndKernel::Get())
            kernel->ClearListener(this);
    }

    void Microphone::MakeListener()
    {
        // Makes the next Commit of the active listener send its placement even if that has not
        // changed.
        flags |= kMoved;
        if (SndKernel* kernel = SndKernel::Get())
            kernel->SetListener(this);
    }

    bool Microphone::CheckMoved()
    {
        if (m_committed)
        {
            const Vector3 position = GetWorldPosition();
            const Matrix3 rotation = SoundWorldRotation(*this);
            bool same = position == m_committedPosition;
            for (int i = 0; same && i < 9; ++i)
                same = rotation.m[i] == m_committedRotation.m[i];
            if (!same)
                flags |= kMoved;
        }
        return (flags & kMoved) != 0;
    }

    void Microphone::Commit()
    {
        CheckMoved();
        SndKernel* kernel = SndKernel::Get();
        // Without a kernel or driver the moved bit stays set, so a later call still commits.
        if ((flags & (kMoved | kActive)) != (kMoved | kActive) || !kernel || !kernel->GetDriver())
            return;
        const Vector3 position = GetWorldPosition();
        const Matrix3 rotation = SoundWorldRotation(*this);
        kernel->GetDriver()->SetListenerPosition(&position);
        // Front is the negated third column, top the second: an identity rotation gives (0, 0, -1)
        // and (0, 1, 0).
        const Vector3 front(-rotation.At(0, 2), -rotation.At(1, 2), -rotation.At(2, 2));
        const Vector3 top(rotation.At(0, 1), rotation.At(1, 1), rotation.At(2, 1));
        kernel->GetDriver()->SetListenerOrientation(&front, &top);
        m_committed = true;
        m_committedPosition = position;
        m_committedRotation = rotation;
        flags &= std::uint8_t(~kMoved);
    }
}
