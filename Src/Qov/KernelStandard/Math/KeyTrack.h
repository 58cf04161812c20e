#pragma once
// A cyclic keyframe curve over a float, Vector3, Vector4 or Quaternion: keys at times within one period, interpolated
// linearly, the last key running on into the first across the period's end. Times are folded into the period
// by t - round(t - 0.5) with ties to even, so [0, 1) stays, 1.5 becomes 0.5 and 2.0 becomes 0.0, but odd
// whole numbers such as 1.0 stay 1.0 (a time at the very end of the period).

#include "Qov/KernelStandard/Math/Rounding.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"

namespace Qov
{
    // The blend between two keys; rotations overload it with their spherical blend (Quaternion.h).
    template <class T>
    T KeyInterpolate(const T& a, const T& b, float f)
    {
        return a + f * (b - a);
    }

    template <class T>
    class KeyTrack
    {
    public:
        struct Key
        {
            float time;
            T value;
        };
        using List = SegmentedList<Key, 13>;

        static float WrapTime(float t) noexcept
        {
            const float shifted = t - 0.5f;
            return t - RoundHalfEven(shifted);
        }

        // Inserts after every key of an equal or smaller time.
        void AddKey(float time, const T& value)
        {
            const Key key{WrapTime(time), value};
            for (auto it = m_keys.Begin(); !it.IsEnd(); it.Next())
                if (it->time > key.time)
                {
                    m_keys.Insert(it, key);
                    return;
                }
            m_keys.PushBack(key);
        }

        T Evaluate(float time) const
        {
            const float w = WrapTime(time);
            auto it = m_keys.Begin();
            if (it.IsEnd())
                return T{};
            const Key& first = *it;
            auto second = it;
            if (second.Next().IsEnd())
                return first.value;
            if (w == first.time)
                return first.value;
            if (w < first.time)
                return EvaluateWrap(w);
            const Key* before = &first;
            for (it.Next(); !it.IsEnd(); it.Next())
            {
                if (!(it->time < w))
                    return Lerp(w, *before, *it);
                before = &*it;
            }
            return EvaluateWrap(w);
        }

        static T Lerp(float w, const Key& a, const Key& b)
        {
            if (a.time == b.time)
                return a.value;
            const float f = (w - a.time) / (b.time - a.time);
            return KeyInterpolate(a.value, b.value, f);
        }

        // Between the last key and the first key of the next period.
        T EvaluateWrap(float w) const
        {
            if (m_keys.IsEmpty())
                return T{};
            const Key& f = *m_keys.Begin();
            const Key& l = *m_keys.Last();
            if (f.time == l.time)
                return f.value;
            float firstTime = f.time;
            float lastTime = l.time;
            if (lastTime <= w)
                firstTime += 1.0f;
            else
                lastTime -= 1.0f;
            const float s = (w - lastTime) / (firstTime - lastTime);
            return KeyInterpolate(l.value, f.value, s);
        }

        List& Keys() noexcept { return m_keys; }
        const List& Keys() const noexcept { return m_keys; }
        void Clear() noexcept { m_keys.Clear(); }

    private:
        List m_keys;
    };
}
