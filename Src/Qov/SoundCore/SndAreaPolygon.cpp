/*
 * Moves, pauses and resumes one source sound according to where the listener stands relative to a
 * polygon with thickness. Init has to come first: it stores the polygon in the node's frame and
 * derives the box, radius and reach that Update relies on. Update goes from cheap tests to exact
 * ones, namely sphere, box, signed height and polygon edges, and ends either in OutOfRange or in a
 * new source position. Most setters act on both this object and the source, which is looked up by
 * handle at each use.
 */
#include "Qov/SoundCore/SndAreaPolygon.h"

#include "Qov/SoundCore/SndKernel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Qov
{
    // Walks the edges starting with the one from the last vertex to the first. Vertices are tried
    // as candidates along the way, so bestSq and nearest get overwritten even when the result is
    // true, and a caller must not use them then.
    bool NearestPointOfPolygon(const Polygon& polygon, const Vector3& x, float& bestSq, Vector3& nearest)
    {
        const int count = polygon.GetVertexCount();
        const Vector3* u = polygon.GetVertices();
        bestSq = FLT_MAX;
        if (count <= 0 || !u)
            return false;
        const Vector3& n = polygon.m_normal;
        bool inside = true;
        // 0 until an edge with x on its inner side is met, 1 after that, 2 once an edge with x
        // outside follows. An inner edge in state 2 ends the run of outer edges, and the walk can
        // stop. This relies on a convex polygon, where the edges facing x form a single run.
        int side = 0;
        Vector3 prev = u[count - 1];
        auto tryPoint = [&](const Vector3& p) {
            const float d = (p - x).LengthSquared();
            if (d < bestSq)
            {
                bestSq = d;
                nearest = p;
            }
        };
        for (int i = 0; i < count; ++i)
        {
            const Vector3& cur = u[i];
            tryPoint(prev);
            const Vector3 e = cur - prev;
            const float lengthSq = e.LengthSquared();
            // prev stays as it is, so the next edge starts from the earlier vertex and no gap
            // opens in the outline.
            if (lengthSq < 1e-8f)
                continue;
            const Vector3 toX = x - prev;
            // Positive when x lies to the left of the edge as seen from the tip of the normal, so
            // the vertices must run counter-clockwise from there. The small tolerance counts a
            // point on the edge as inside.
            if (e.Cross(toX).Dot(n) > -1e-8f)
            {
                if (side == 2)
                {
                    tryPoint(cur);
                    break;
                }
                if (side == 0)
                    side = 1;
            }
            else
            {
                if (side == 1)
                    side = 2;
                inside = false;
                // Position of x along the edge as a fraction. For an edge from (0,0) to (10,0) and
                // x at (4,-3), t is 40/100 = 0.4, the point is (4,0) and the squared distance 9.
                // Outside 0 to 1 a vertex is nearer, and those are tried separately.
                const float t = toX.Dot(e) / lengthSq;
                if (t >= 0.0f && t <= 1.0f)
                    tryPoint(prev + e * t);
            }
            prev = cur;
        }
        return inside;
    }

    SndAreaPolygon::SndAreaPolygon(const Snd3D& source) : Snd3D(source) {}

    SndAreaPolygon::~SndAreaPolygon() = default;

    // Null when there is no kernel or the handle finds nothing, so each caller has to test the
    // result. A non-null result also proves that the kernel exists.
    SndBase* SndAreaPolygon::Source() const
    {
        SndKernel* kernel = SndKernel::Get();
        return kernel ? kernel->Find(m_source) : nullptr;
    }

    bool SndAreaPolygon::Init(std::uint32_t sourceHandle, const Polygon& polygon, float back, float front)
    {
        m_source = sourceHandle;
        m_polygon = polygon;
        flags3D |= kParametersChanged;
        // GroupMaster lets PrepareChannelless accept this sound without a file, and Looping makes
        // its remaining time unknown rather than zero.
        state |= SoundStateFlags::GroupMaster | SoundStateFlags::Looping;
        // Forces the first Update to place the source even if neither the listener nor the node
        // has moved.
        m_areaFlags = kPlacementWanted;

        const Vector3& n = m_polygon.m_normal;
        const int count = m_polygon.GetVertexCount();
        const Vector3* v = m_polygon.GetVertices();
        if (count > 0 && v)
        {
            // Both bounds start at a real corner. Starting at zero would stretch the box to the
            // origin for a polygon that lies far from it.
            m_slabMin = m_slabMax = v[0] + n * back;
            for (int i = 0; i < count; ++i)
                for (const Vector3& p : {v[i] + n * back, v[i] + n * front})
                {
                    m_slabMin = Vector3(std::min(m_slabMin.x, p.x), std::min(m_slabMin.y, p.y),
                                        std::min(m_slabMin.z, p.z));
                    m_slabMax = Vector3(std::max(m_slabMax.x, p.x), std::max(m_slabMax.y, p.y),
                                        std::max(m_slabMax.z, p.z));
                }
        }
        m_centre = (m_slabMin + m_slabMax) * 0.5f;
        m_radius = 0.0f;
        for (int i = 0; i < count && v; ++i)
            for (const Vector3& p : {v[i] + n * back, v[i] + n * front})
                m_radius = std::max(m_radius, (p - m_centre).Length());
        // The limit keeps the squares in ComputeReach finite: 1e16 squared is 1e32, which a float
        // can hold. The box above uses the unclamped offsets.
        m_back = std::clamp(back, -kFarthest, kFarthest);
        m_front = std::clamp(front, -kFarthest, kFarthest);
        ComputeReach();
        InvalidateBounds();
        return true;
    }

    void SndAreaPolygon::ComputeReach()
    {
        // Without the cut-out the range is at least 30 times the minimum distance: minimum 5 and
        // maximum 100 give 150, but 100 with the cut-out.
        if (flags3D & kCutOut)
            m_range = maxDistance;
        else
            m_range = std::max(maxDistance, 30.0f * minDistance);
        // With front 2, back -3 and range 10 the four values are 4, -9, 144 and -169. Keeping the
        // sign lets Update compare a signed squared height with them directly, without a square
        // root.
        const float f = m_front, b = m_back;
        m_signed[0] = SignedSquare(f);
        m_signed[1] = SignedSquare(b);
        m_signed[2] = (f + m_range) * (f + m_range);
        m_signed[3] = (b - m_range) * (b - m_range);
        if (f < 0.0f)
            m_signed[2] = -m_signed[2];
        if (b < 0.0f)
            m_signed[3] = -m_signed[3];
        // The sphere is widened to at least the signed squares, so the first test in Update does
        // not reject a height that the later slab test would accept.
        m_outerSq = (m_radius + m_range) * (m_radius + m_range);
        m_outerSq = std::max(m_outerSq, m_signed[2]);
        m_outerSq = std::max(m_outerSq, m_signed[3]);
    }

    void SndAreaPolygon::GetGroup(const std::uint32_t** handles, int* count)
    {
        const bool alive = Source() != nullptr;
        // The pointer leads into this object and is good only as long as the object lives and
        // keeps its source.
        if (handles)
            *handles = alive ? &m_source : nullptr;
        if (count)
            *count = alive ? 1 : 0;
    }

    void SndAreaPolygon::Delete()
    {
        // The source goes first, while this object still exists; the base call at the end may
        // release it.
        if (SndBase* source = Source())
            SndKernel::Get()->DeleteSound(source);
        m_source = 0;
        Snd3D::Delete();
    }

    void SndAreaPolygon::SetGain(float g)
    {
        if (SndBase* source = Source())
            source->SetGain(g);
        Snd3D::SetGain(g);
    }

    void SndAreaPolygon::SetPaused(bool paused)
    {
        Snd3D::SetPaused(paused);
        // Resuming does not wake the source here. The pause leaves kPlacementWanted set, so the
        // next Update decides whether the listener is in range and resumes the source at the right
        // place.
        if (!paused || !SndKernel::Get())
            return;
        if (SndBase* source = Source())
            source->SetPaused(true);
        m_areaFlags = std::uint8_t((m_areaFlags & ~(kInRange | kOverArea)) | kPlacementWanted);
    }

    bool SndAreaPolygon::Stop(int fadeMs)
    {
        if (!SndKernel::Get())
            return false;
        SndBase* source = Source();
        // Only the source is stopped. This object ends later, when Update no longer finds the
        // source and returns false.
        return source ? source->Stop(fadeMs) : true;
    }

    void SndAreaPolygon::SetPriority(int p)
    {
        if (SndBase* source = Source())
            source->SetPriority(p);
        Snd3D::SetPriority(p);
    }

    bool SndAreaPolygon::SetFrequency(int hz)
    {
        SndBase* source = Source();
        const bool first = source && source->SetFrequency(hz);
        // The own call stands first in the expression so that it runs even if the source refused;
        // the result is true only when both accepted.
        return Snd3D::SetFrequency(hz) && first;
    }

    bool SndAreaPolygon::SetBufferEnvironment(const BufferEnvironment* record)
    {
        if (!Snd3D::SetBufferEnvironment(record))
            return false;
        SndBase* source = Source();
        if (!source)
            return false;
        source->effects = effects;
        return source->SetBufferEnvironment(record);
    }

    void SndAreaPolygon::SetConeAxis(int axis)
    {
        if (SndBase* source = Source())
            if (Snd3D* s = source->As3D())
                s->SetConeAxis(axis);
        Snd3D::SetConeAxis(axis);
    }

    void SndAreaPolygon::SetDistances(float minimum, float maximum, bool cutOut)
    {
        Snd3D::SetDistances(minimum, maximum, cutOut);
        if (SndBase* source = Source())
            if (Snd3D* s = source->As3D())
                s->SetDistances(minimum, maximum, cutOut);
        // Has to follow the base call, because the reach is computed from the maximum, minimum and
        // cut-out flag stored there.
        ComputeReach();
    }

    Vector3 SndAreaPolygon::ToLocalPoint(const Vector3& world) const
    {
        // Multiplies by the transpose, which is the inverse of a pure rotation, after taking off
        // the world position. ToWorldPoint does the reverse in the reverse order.
        const Matrix3 r = WorldRotation();
        const Vector3 d = world - GetWorldPosition();
        return Vector3(r.At(0, 0) * d.x + r.At(1, 0) * d.y + r.At(2, 0) * d.z,
                       r.At(0, 1) * d.x + r.At(1, 1) * d.y + r.At(2, 1) * d.z,
                       r.At(0, 2) * d.x + r.At(1, 2) * d.y + r.At(2, 2) * d.z);
    }

    Vector3 SndAreaPolygon::ToWorldPoint(const Vector3& p) const
    {
        const Matrix3 r = WorldRotation();
        return Vector3(r.At(0, 0) * p.x + r.At(0, 1) * p.y + r.At(0, 2) * p.z,
                       r.At(1, 0) * p.x + r.At(1, 1) * p.y + r.At(1, 2) * p.z,
                       r.At(2, 0) * p.x + r.At(2, 1) * p.y + r.At(2, 2) * p.z) +
               GetWorldPosition();
    }

    void SndAreaPolygon::OutOfRange()
    {
        // The source is paused only on the way out of range, so repeated calls do not touch it.
        // Clearing kOverArea makes the next entry move the source to the listener.
        if (m_areaFlags & kInRange)
            if (SndBase* source = Source())
                source->SetPaused(true);
        m_areaFlags &= std::uint8_t(~(kInRange | kOverArea));
    }

    bool SndAreaPolygon::Update(float, const Vector3* listener, bool listenerChanged)
    {
        SndBase* source = Source();
        Snd3D* s = source ? source->As3D() : nullptr;
        // A source that is gone or is not positional ends the area: false reports that there is
        // nothing left to play.
        if (!s)
        {
            m_source = 0;
            return false;
        }
        if (Has(SoundStateFlags::Paused))
            return true;
        NoteWorldPlacement();
        // With listener and node both still and no placement asked for, the last position of the
        // source stands.
        if (!listenerChanged && !(flags3D & kParametersChanged) && !(m_areaFlags & kPlacementWanted))
            return true;
        m_areaFlags &= std::uint8_t(~kPlacementWanted);
        flags3D &= std::uint8_t(~kParametersChanged);
        const Vector3 at = listener ? *listener : Vector3();

        // The slab's centre decides, not the node's origin: definitions give world points on a node at the origin.
        if ((ToWorldPoint(m_centre) - at).LengthSquared() > m_outerSq)
        {
            OutOfRange();
            return true;
        }
        const Vector3 local = ToLocalPoint(at);
        if (local.x + m_range < m_slabMin.x || local.x - m_range > m_slabMax.x || local.y + m_range < m_slabMin.y ||
            local.y - m_range > m_slabMax.y || local.z + m_range < m_slabMin.z || local.z - m_range > m_slabMax.z)
        {
            OutOfRange();
            return true;
        }
        const Vector3& n = m_polygon.m_normal;
        // Signed height above the polygon's plane, and the foot of the perpendicular on it. A
        // listener 5 in front of the plane gives side 5 and S 25; 5 behind it gives S -25.
        const float side = n.Dot(local) - m_polygon.m_distance;
        const Vector3 foot = local - n * side;
        const float h2 = (local - foot).LengthSquared();
        const int where = side > 0.0001f ? 1 : side < -0.0001f ? -1 : 0;
        const float S = where < 0 ? -h2 : h2;
        if (S < m_signed[3] || S > m_signed[2])
        {
            OutOfRange();
            return true;
        }
        const float rangeSq = m_range * m_range;
        float bestSq = 0.0f;
        Vector3 q;
        bool over = false;
        Vector3 use;
        bool moveToListener = false;
        // Above the front face or below the back face. The distance to that face is w: height 5
        // over a front of 2 gives 3, and depth 7 under a back of -3 gives 4.
        if (S > m_signed[0] || S < m_signed[1])
        {
            const float h = std::sqrt(h2);
            const float w = where > 0 ? h - m_front : h + m_back;
            if (w * w > rangeSq)
            {
                OutOfRange();
                return true;
            }
            // On true q still holds a vertex tried on the way, so the foot replaces it. The result
            // is then shifted along the normal onto the face nearer the listener.
            if (NearestPointOfPolygon(m_polygon, foot, bestSq, q))
                q = foot;
            else if (bestSq > rangeSq)
            {
                OutOfRange();
                return true;
            }
            use = where > 0 ? q + n * m_front : where < 0 ? q + n * m_back : q;
        }
        else if (NearestPointOfPolygon(m_polygon, foot, bestSq, q))
        {
            over = true;
            // Once over the area the source follows the listener only, so a move of the node alone
            // does not reposition it.
            moveToListener = !(m_areaFlags & kOverArea) || listenerChanged;
        }
        else
        {
            if (bestSq > rangeSq)
            {
                OutOfRange();
                return true;
            }
            // Beside the slab at a height between its faces, the nearest point is on the side wall
            // at the listener's own height.
            use = q + n * side;
        }
        source->SetPaused(false);
        if (over)
        {
            if (moveToListener)
                s->SetPosition(at);
        }
        else
            s->SetPosition(ToWorldPoint(use));
        m_areaFlags = std::uint8_t((m_areaFlags & ~(kInRange | kOverArea)) | kInRange | (over ? kOverArea : 0));
        return true;
    }

    void SndAreaPolygon::RecalculateBoundingSphere()
    {
        // Init invalidates the bounds, and the sphere is rebuilt here from the centre and radius
        // it derived. It encloses the slab itself, not the distance at which the sound is heard.
        m_flags &= std::uint8_t(~kSphereStale);
        StoreSphereCentre(ToParent(m_centre));
        m_sphere.m_radius = m_radius;
        m_sphere.m_horizontalRadius = m_radius;
    }
}
