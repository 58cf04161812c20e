// The creation and handle operations of the sound front end. Callers only ever hold handles: every operation
// looks its sound up in the kernel and does nothing for a handle whose sound is gone.
#include "Qov/SoundCore/Sound.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/Render3DCore/Plane.h"
#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndAreaPolygon.h"
#include "Qov/SoundCore/SndPolyline.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundCore/SoundResource.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Qov
{
    namespace
    {
        // A definition or sound file resource of the database, locked; null when it is missing or does not load.
        SoundResource* LockSoundResource(ResourceDatabase* database, const PooledString& name)
        {
            // The result carries both a use and a lock, which UnlockSoundResource gives back; each
            // failure after Get returns the use itself.
            if (!database || name.IsNull())
                return nullptr;
            Resource* found = database->Get(name.Text(), ResourceDatabase::kNoQueue);
            auto* sound = dynamic_cast<SoundResource*>(found);
            if (!sound)
            {
                ReleaseResourceUse(found);
                return nullptr;
            }
            if (sound->Lock() != RES_OK)
            {
                ReleaseResourceUse(sound);
                return nullptr;
            }
            return sound;
        }

        void UnlockSoundResource(SoundResource* sound)
        {
            // The lock goes first, while the use still holds the resource.
            sound->Unlock();
            ReleaseResourceUse(sound);
        }

        // What 2-D and 3-D sounds take from a definition alike.
        void ApplySoundDefinition(SndBase* s, const SoundResource& def, ResourceDatabase* database)
        {
            // Called while the definition is locked. What the sound needs is copied, so the
            // definition can be unlocked straight after.
            s->gain = def.gain;
            if (def.Has(SoundResource::kLooping))
                s->state |= SoundStateFlags::Looping;
            if (def.Has(SoundResource::kFrequencyControl))
                s->state |= SoundStateFlags::FrequencyControl;
            // Zero in the definition means that none is given, and the sound keeps the frequency
            // it was constructed with.
            if (def.frequency != 0)
                s->frequency = def.frequency;
            if (def.startDelay > 0)
                s->startDelay = def.startDelay;
            if (def.HasEffectRecords())
            {
                // The sound gets its own block, since the definition's vector may go once it is
                // unlocked. A group master made from this sound later takes over the same pointer.
                s->effects = new std::uint8_t[def.effects.size()];
                std::memcpy(s->effects, def.effects.data(), def.effects.size());
            }
            // The name is resolved by the database passed in, which the callers choose as the
            // definition's own when it has one.
            s->fileName = database->ResolvePath(def.fileName);
        }

        // The sound's own deletion when it never reached the handle table.
        void DiscardUnregistered(SndBase* s)
        {
            s->owner = nullptr;
            s->Delete();
        }
    }

    std::uint32_t Sound::Create2D(const PooledString& name, ResourceDatabase* database)
    {
        SndKernel* kernel = SndKernel::Get();
        if (!kernel)
            return 0;
        // Without a database the name is the sound file itself; with one it names a definition,
        // and the file name comes from there. A missing definition yields handle 0 and no sound.
        auto* s = new Snd2D();
        s->state |= SoundStateFlags::InRange;
        if (!database)
            s->fileName = name;
        else
        {
            SoundResource* def = LockSoundResource(database, name);
            if (!def)
            {
                DiscardUnregistered(s);
                return 0;
            }
            // The definition may belong to another database than the one searched, and its file
            // name is to be resolved by that one.
            ApplySoundDefinition(s, *def, def->GetDatabase() ? def->GetDatabase() : database);
            UnlockSoundResource(def);
        }
        s->owner = this;
        kernel->Register(s);
        // The handle is read after Register, which enters the sound in the kernel's table.
        return s->handle;
    }

    // Builds the positional sound first and registers it, then turns it into a polyline or area
    // group if the definition asks for one. The returned handle is then the group master's, and
    // the first sound lives on as its member. With asPolylineSource the definition's position and
    // shape are left aside, because CreatePolyline brings its own points.
    std::uint32_t Sound::CreateSound3D(const PooledString& name, ResourceDatabase* database, bool asPolylineSource)
    {
        SndKernel* kernel = SndKernel::Get();
        if (!kernel)
            return 0;
        auto* s = new Snd3D();
        s->SetConeAxis(coneAxis);
        // The shape is copied into locals because the definition is unlocked before the
        // conversion, which needs the sound's handle and so has to wait for Register.
        bool polyline = false, area = false;
        std::vector<Vector3> points;
        int addedSounds = 0;
        float angle = 0.0f, back = 0.0f, front = 0.0f;
        if (!database)
            s->fileName = name;
        else
        {
            SoundResource* def = LockSoundResource(database, name);
            if (!def)
            {
                DiscardUnregistered(s);
                return 0;
            }
            ApplySoundDefinition(s, *def, def->GetDatabase() ? def->GetDatabase() : database);
            s->SetDistances(def->minDistance, def->maxDistance, def->Has(SoundResource::kCutOut));
            s->SetCone(def->insideAngle, def->outsideAngle, def->outsideGain);
            if (def->Has(SoundResource::kEnvironmentDisabled))
                s->state |= SoundStateFlags::NoEnvironment;
            if (!asPolylineSource)
                s->SetPosition(def->position);
            polyline = def->Has(SoundResource::kPolyline);
            area = def->Has(SoundResource::kArea);
            points = def->points;
            addedSounds = def->addedSounds;
            angle = def->angle;
            back = def->backDistance;
            front = def->frontDistance;
            UnlockSoundResource(def);
        }
        s->owner = this;
        kernel->Register(s);
        const std::uint32_t handle = s->handle;
        if (asPolylineSource)
            return handle;
        // A definition with both flags becomes a polyline. If a conversion returns 0, the plain
        // sound is already registered and its handle is returned instead.
        if (polyline)
        {
            if (const std::uint32_t converted =
                    ConvertToPolyline(handle, points.data(), int(points.size()), addedSounds, angle))
                return converted;
        }
        else if (area)
        {
            Polygon polygon(int32_t(points.size()), points.data());
            if (const std::uint32_t made = CreateAreaPolygon(handle, &polygon, back, front))
                return made;
        }
        return handle;
    }

    std::uint32_t Sound::Create3D(const PooledString& name, ResourceDatabase* database)
    {
        return CreateSound3D(name, database, false);
    }

    // Creates the source sound and converts it in one step. The points are checked before anything
    // is created, and unlike CreateSound3D a failed conversion gives 0 and not the plain sound.
    std::uint32_t Sound::CreatePolyline(const Vector3* points, int count, const PooledString& name,
                                        ResourceDatabase* database, int addedSounds, float angle)
    {
        if (!SndKernel::Get())
            return 0;
        if (!points || count < 2)
            return 0;
        const std::uint32_t handle = CreateSound3D(name, database, true);
        if (!handle)
            return 0;
        const std::uint32_t polyline = ConvertToPolyline(handle, points, count, addedSounds, angle);
        // The caller has not seen the source's handle and could not free it, so it is released
        // here.
        if (!polyline)
            Release(handle);
        return polyline;
    }

    // Makes a group of one master, the given sound and up to seven copies of it. The master is
    // what the caller plays from then on; it holds the members by handle. A sound that is a group
    // master already is refused, as is a 2-D sound or an unknown handle.
    std::uint32_t Sound::ConvertToPolyline(std::uint32_t handle, const Vector3* points, int count, int addedSounds,
                                           float angle)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* found = kernel ? kernel->Find(handle) : nullptr;
        Snd3D* source = found ? found->As3D() : nullptr;
        // A line needs two points: fewer would leave the polyline nothing to measure.
        if (!source || source->Has(SoundStateFlags::GroupMaster) || !points || count < 2)
            return 0;
        PolylineCopies copies = CountPolylineCopies(addedSounds, angle);

        auto* polyline = new SndPolyline(*source);
        // Master, source and copies all point to one effects block. The SharedEffects flag marks
        // the source and the copies as borrowers, which leaves the master as the one without that
        // mark.
        polyline->effects = source->effects;
        // Set after the master is constructed from the source and before the copies are, so the
        // copies are constructed from a source that already has these flags.
        source->state |= SoundStateFlags::Looping | SoundStateFlags::SharedEffects | SoundStateFlags::Unannounced |
                         SoundStateFlags::Paused;
        // The source is member 0, and Play takes the length of the whole group from that member.
        std::vector<std::uint32_t> members{handle};
        for (int i = 1; i <= copies.copies; ++i)
        {
            auto* copy = new Snd3D(*source);
            copy->effects = source->effects;
            // Started apart, so that the copies do not play in step.
            copy->startOffset = 1000 * i;
            // Three copies start at offsets 1000, 2000 and 3000, while the source keeps its own.
            copy->owner = this;
            kernel->Register(copy);
            members.push_back(copy->handle);
        }
        polyline->owner = this;
        kernel->Register(polyline);
        // Init comes after the copies are registered, since it is given their handles, and they
        // have none before that.
        polyline->Init(points, count, members.data(), int(members.size()), copies.angle);
        return polyline->handle;
    }

    // Works like ConvertToPolyline, but the group has the source as its one member and no copies
    // are made. The same kinds of sound are refused, and a null polygon gives 0.
    std::uint32_t Sound::CreateAreaPolygon(std::uint32_t handle, const Polygon* polygon, float maxBack, float maxFront)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* found = kernel ? kernel->Find(handle) : nullptr;
        Snd3D* source = found ? found->As3D() : nullptr;
        if (!source || source->Has(SoundStateFlags::GroupMaster) || !polygon)
            return 0;
        auto* area = new SndAreaPolygon(*source);
        // The area master takes the effects block over, and the source is marked below as sharing
        // it.
        area->effects = source->effects;
        source->state |= SoundStateFlags::Looping | SoundStateFlags::SharedEffects | SoundStateFlags::Unannounced |
                         SoundStateFlags::Paused;
        area->owner = this;
        kernel->Register(area);
        area->Init(handle, *polygon, maxBack, maxFront);
        return area->handle;
    }

    // Turns the wanted number of added sounds and the angle between them into usable values. The
    // number is held to 0 to 7 and to what fits around a full circle, and larger angles are
    // narrowed. With 7 sounds at 60 degrees the limit is 360 / 60 = 6, so 5 copies remain and the
    // angle becomes 50.
    PolylineCopies CountPolylineCopies(int addedSounds, float angle)
    {
        PolylineCopies result;
        int n = addedSounds < 7 ? addedSounds : 7;
        if (n < 0)
            n = 0;
        float a = std::fabs(angle);
        long long limit = 0;
        bool limited = false;
        // Below 10 degrees (or no number at all) there are no copies; a multiple of 180 reduces to no angle.
        if (!(a >= 10.0f))
            n = 0;
        else
        {
            // An angle of 200 counts as 20. For 180 the remainder is 0, which would divide by zero
            // below and so goes to the branch without copies.
            a = std::fmod(a, 180.0f);
            if (a > 0.0f)
            {
                // Taken from the angle before it is narrowed: 120 degrees gives 3, although the
                // resulting angle is 105.
                limit = (long long)std::trunc(360.0f / a);
                limited = true;
            }
            else
                n = 0;
        }
        // The bands are tested from the top, so one step applies at most: 140 becomes 120 and is
        // not narrowed again. Angles up to 10 stay as they are.
        if (a > 135.0f)
            a -= 20.0f;
        else if (a > 90.0f)
            a -= 15.0f;
        else if (a > 45.0f)
            a -= 10.0f;
        else if (a > 10.0f)
            a -= 5.0f;
        // The source takes one place in the circle, so the copies stay one below the limit. The
        // angle is under 180 here, which makes the limit at least 2 and leaves room for a copy.
        if (limited && n >= limit)
            n = int(limit - 1);
        result.copies = n;
        result.angle = a;
        return result;
    }

    // Asks the kernel for a file's format without creating a sound. With a database the name is
    // that of a definition, which is unlocked again once its file name has been resolved; a
    // missing definition gives false.
    bool Sound::GetSoundFormat(std::int32_t out[4], const PooledString& name, ResourceDatabase* database)
    {
        SndKernel* kernel = SndKernel::Get();
        if (!kernel)
            return false;
        PooledString fileName = name;
        if (database)
        {
            SoundResource* def = LockSoundResource(database, name);
            if (!def)
                return false;
            ResourceDatabase* owner = def->GetDatabase() ? def->GetDatabase() : database;
            fileName = owner->ResolvePath(def->fileName);
            UnlockSoundResource(def);
        }
        return kernel->GetSoundFormat(out, fileName, PooledString());
    }

    // Turns the caller's flag bits into state bits, then submits the sound. For a group master the
    // members are submitted one by one, and the master joins the kernel's list without a channel
    // at the end. As the master is listed last, a Play that failed on a member can be tried again.
    bool Sound::Play(std::uint32_t handle, std::uint32_t flags)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        // Played once: a sound that began, has a channel or waits in one of the kernel's lists is refused whole.
        if (!s || s->Has(SoundStateFlags::Started) || s->channel || s->listId != SndKernel::kNoList)
            return false;
        // Looping wins over bit 16 in the same call: flags 17 act as 1. A sound marked NoLoop
        // earlier refuses to loop, and it does so before any state is changed.
        if (flags & 1)
        {
            if (s->Has(SoundStateFlags::NoLoop))
                return false;
            s->state |= SoundStateFlags::Looping;
            flags &= ~16u;
        }
        if (flags & 2)
            s->state |= SoundStateFlags::FixedParameters;
        // Ignored for a group master, so the bit does not reach the members from here either.
        if ((flags & 4) && !s->Has(SoundStateFlags::GroupMaster))
            s->state |= SoundStateFlags::Transient;
        if (flags & 8)
            s->state |= SoundStateFlags::StartNow;
        if (flags & 16)
            s->state |= SoundStateFlags::NoLoop;
        // A sound with effect records ignores this bit, but bit 64 can still turn its environment
        // off.
        if ((flags & 32) && !s->HasEffectRecords())
            s->state |= SoundStateFlags::FrequencyControl | SoundStateFlags::NoEnvironment;
        if (flags & 64)
            s->state |= SoundStateFlags::NoEnvironment;
        if (!s->Has(SoundStateFlags::GroupMaster))
            return kernel->Submit(s);

        const std::uint32_t* members = nullptr;
        int count = 0;
        s->GetGroup(&members, &count);
        // State that stays with the master. GroupMaster must not reach a member, and Looping and
        // Paused were given to the members when the group was built. Other bits, such as
        // NoEnvironment, FrequencyControl and FadeInPending, are passed on below.
        constexpr std::uint32_t kMasterOnly = SoundStateFlags::Looping | SoundStateFlags::FixedParameters |
                                              SoundStateFlags::StartNow | SoundStateFlags::NoLoop |
                                              SoundStateFlags::SelfPositioned | SoundStateFlags::SharedEffects |
                                              SoundStateFlags::GroupMaster | SoundStateFlags::Unannounced |
                                              SoundStateFlags::Paused;
        for (int i = 0; i < count; ++i)
        {
            // Members are held by handle and may be gone by now; a missing one is skipped and the
            // rest still play.
            SndBase* member = kernel->Find(members[i]);
            if (!member)
                continue;
            // A member that is listed already was submitted by a Play that failed further on.
            if (member->listId == SndKernel::kNoList)
            {
                member->effects = s->effects;
                // Bits are only added, so a member keeps the state it had. SharedEffects is set
                // again because the effects pointer was just taken from the master.
                member->state |= (s->state & ~kMasterOnly) | SoundStateFlags::SharedEffects;
                // The FadeInPending bit has gone to the member with the state, and it needs the
                // time that belongs to it.
                if (s->Has(SoundStateFlags::FadeInPending))
                    member->fadeInTime = s->fadeInTime;
                if (!kernel->Submit(member))
                    return false;
            }
            if (i == 0)
                if (SndBase* first = kernel->Find(members[0]))
                    s->length = first->length;
        }
        return kernel->AddChannelless(s);
    }

    // Hands the fade time to the sound, which decides the result; an unknown handle gives false.
    bool Sound::Stop(std::uint32_t handle, int fadeMs)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        return s ? s->Stop(fadeMs) : false;
    }

    // Takes the sound out of the kernel's lists and clears its owner before deleting it, so that
    // the deletion runs with no owner to turn to.
    void Sound::Release(std::uint32_t handle)
    {
        SndKernel* kernel = SndKernel::Get();
        if (SndBase* s = kernel ? kernel->Find(handle) : nullptr)
        {
            kernel->Unlink(s);
            s->owner = nullptr;
            kernel->DeleteSound(s);
        }
    }

    // Unlike Release, leaves the owner set and does no unlinking of its own before DeleteSound.
    void Sound::Destroy(std::uint32_t handle)
    {
        SndKernel* kernel = SndKernel::Get();
        if (SndBase* s = kernel ? kernel->Find(handle) : nullptr)
            kernel->DeleteSound(s);
    }

    bool Sound::SetPaused(std::uint32_t handle, bool paused)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        if (!s)
            return false;
        s->SetPaused(paused);
        return true;
    }

    void Sound::SetGain(std::uint32_t handle, float gain)
    {
        SndKernel* kernel = SndKernel::Get();
        // Values outside 0 to 1 are clamped and not refused: 1.5 is set as 1 and -0.2 as 0.
        if (SndBase* s = kernel ? kernel->Find(handle) : nullptr)
            s->SetGain(gain < 0.0f ? 0.0f : gain > 1.0f ? 1.0f : gain);
    }

    void Sound::SetStartDelay(std::uint32_t handle, int ms)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        // The delay counts ahead of the start, so it is ignored once the sound has started.
        if (s && !s->Has(SoundStateFlags::Started))
            s->SetStartDelay(ms);
    }

    void Sound::SetFadeIn(std::uint32_t handle, int ms)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        if (s && !s->Has(SoundStateFlags::Started))
        {
            // The time alone is not enough: Play looks at the flag to decide whether a group's
            // members get the time as well.
            s->fadeInTime = ms;
            s->state |= SoundStateFlags::FadeInPending;
        }
    }

    bool Sound::SetFrequency(std::uint32_t handle, int hz)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        // Zero passes the range check and goes on to the sound; any other value must lie within
        // 100 to 100000, so 99 is refused.
        if (!s || (hz != 0 && (hz < 100 || hz > 100000)))
            return false;
        return s->SetFrequency(hz);
    }

    int Sound::GetFrequency(std::uint32_t handle)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        // An unknown handle also gives 0, so the result alone does not tell whether the sound
        // exists.
        return s ? s->GetFrequency() : 0;
    }

    namespace
    {
        // A positional sound that follows what the caller sets (not one that places itself).
        Snd3D* PlaceableSound(std::uint32_t handle)
        {
            // Null for an unknown handle, for a sound that is not positional and for one that
            // positions itself, so the setters below have a single test to make.
            SndKernel* kernel = SndKernel::Get();
            SndBase* s = kernel ? kernel->Find(handle) : nullptr;
            Snd3D* s3 = s ? s->As3D() : nullptr;
            return s3 && !s3->Has(SoundStateFlags::SelfPositioned) ? s3 : nullptr;
        }
    }

    void Sound::SetPosition(std::uint32_t handle, const Vector3* position)
    {
        // A null position skips the lookup and leaves the sound as it is; orientation and velocity
        // are treated the same way.
        if (Snd3D* s = position ? PlaceableSound(handle) : nullptr)
            s->SetPosition(*position);
    }

    void Sound::SetOrientation(std::uint32_t handle, const Quaternion* orientation)
    {
        if (Snd3D* s = orientation ? PlaceableSound(handle) : nullptr)
            s->SetOrientation(*orientation);
    }

    void Sound::SetVelocity(std::uint32_t handle, const Vector3* velocity)
    {
        if (Snd3D* s = velocity ? PlaceableSound(handle) : nullptr)
            s->SetVelocity(*velocity);
    }

    void Sound::SetDistances(std::uint32_t handle, float minimum, float maximum, bool cutOut)
    {
        SndKernel* kernel = SndKernel::Get();
        SndBase* s = kernel ? kernel->Find(handle) : nullptr;
        // Does not go through PlaceableSound, so distances can be set on self-positioned sounds
        // too.
        if (Snd3D* s3 = s ? s->As3D() : nullptr)
            s3->SetDistances(minimum, maximum, cutOut);
    }

    bool Sound::AttachToNode(std::uint32_t handle, Particle* node, const PooledString& attachment)
    {
        // A sound that places itself is refused, since a parent node would move it as well.
        Snd3D* s = node ? PlaceableSound(handle) : nullptr;
        return s && node->AddChildTo(attachment, s);
    }
}
