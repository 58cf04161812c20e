// The link relaxation: 32 Jacobi sweeps that pull and push the points' velocities toward the links' rest
// lengths. Two forms, scalar and four-wide SSE, that round identically (exact square root and division,
// the same order of operations), so either may run and a run gives the same bits.
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QOV_SIM_SSE 1
#endif

#include "Game/Sim/Sim.h"

namespace Trellan {

namespace {

constexpr int kSweeps = 32;

// Per-link data fixed for the step.
struct LinkSolve {
    uint32_t ends;  // a << 15 | b << 1 | cannotPush
    SimVec3 d;      // b - a at the start of the sweeps
    float weightA;
    float weightB;
    float rest;
};

struct alignas(16) LinkSolveVec {
    float d[4];  // x, y, z, 0
    float weightA, weightB, rest, pad;
};
static_assert(sizeof(LinkSolveVec) == 32, "eight floats");

LinkSolve g_Solve[kSimSlots];
LinkSolveVec g_SolveVec[kSimSlots];
uint32_t g_OffsetA[kSimSlots];  // byte offsets into the four-float scratch; lowest bit of A: cannotPush
uint32_t g_OffsetB[kSimSlots];
SimVec3 g_V[kSimSlots];
SimVec3 g_W[kSimSlots];
alignas(16) float g_V4[kSimSlots][4];
alignas(16) float g_W4[kSimSlots][4];

// The links of each sweep, in index order. Whether a link takes part in sweep s depends only on the low five
// bits of its cycles, so sweeps with the same set of taking part classes share one list.
int g_SweepList[kSweeps];       // which list each sweep uses
int g_ListStart[kSweeps + 1];
int g_ListCount;
int g_ListLinks[kSweeps * kSimSlots];

uint8_t g_Class[kSimSlots];  // cycles & 31

// Fills the per-link records of the form that runs, and the sweep lists.
void Prepare(bool vector)
{
    const int n = g_Sim.linkCount;
    uint32_t present = 0;
    for (int i = 0; i < n; ++i) {
        const SimLinkRecord& l = g_Sim.links[i];
        const SimPoint& pa = g_Sim.points[l.a];
        const SimPoint& pb = g_Sim.points[l.b];
        uint32_t cannotPush = g_Sim.materials[l.type].compressionLimit == 0.0f ? 1u : 0u;
        SimVec3 d = pb.position - pa.position;
        float weightA, weightB;
        if (pa.damping != 0.0f && pb.damping != 0.0f) {
            float k = l.elasticity / (pa.mass + pb.mass);
            weightA = k * pb.mass;
            weightB = k * pa.mass;
        } else {
            weightA = pa.damping != 0.0f ? l.elasticity : 0.0f;
            weightB = pb.damping != 0.0f ? l.elasticity : 0.0f;
        }
        if (vector) {
            LinkSolveVec& v = g_SolveVec[i];
            v.d[0] = d.x;
            v.d[1] = d.y;
            v.d[2] = d.z;
            v.d[3] = 0.0f;
            v.weightA = weightA;
            v.weightB = weightB;
            v.rest = l.restLength;
            v.pad = 0.0f;
            g_OffsetA[i] = static_cast<uint32_t>(l.a) * 16u | cannotPush;
            g_OffsetB[i] = static_cast<uint32_t>(l.b) * 16u;
        } else {
            LinkSolve& s = g_Solve[i];
            s.ends = static_cast<uint32_t>(l.a) << 15 | static_cast<uint32_t>(l.b) << 1 | cannotPush;
            s.d = d;
            s.weightA = weightA;
            s.weightB = weightB;
            s.rest = l.restLength;
        }
        g_Class[i] = static_cast<uint8_t>(l.cycles & 31);
        present |= 1u << (l.cycles & 31);
    }

    uint32_t keys[kSweeps];
    g_ListCount = 0;
    int used = 0;
    for (int s = 0; s < kSweeps; ++s) {
        uint32_t key = 0;
        for (int c = 0; c < 32; ++c) {
            if ((present >> c & 1u) && (c & s) == 0)
                key |= 1u << c;
        }
        int found = -1;
        for (int k = 0; k < g_ListCount; ++k) {
            if (keys[k] == key) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            found = g_ListCount++;
            keys[found] = key;
            g_ListStart[found] = used;
            if (key != 0) {
                for (int i = 0; i < n; ++i) {
                    if (key >> g_Class[i] & 1u)
                        g_ListLinks[used++] = i;
                }
            }
            g_ListStart[found + 1] = used;
        }
        g_SweepList[s] = found;
    }
}

} // namespace

void Sim_RelaxLinksScalar()
{
    Prepare(false);
    const int np = g_Sim.pointCount;
    for (int i = 0; i < np; ++i)
        g_V[i] = g_Sim.points[i].velocity;
    for (int s = 0; s < kSweeps; ++s) {
        int list = g_SweepList[s];
        if (g_ListStart[list] == g_ListStart[list + 1])
            continue;  // no link takes part: the snapshot would go unread
        std::memcpy(g_W, g_V, sizeof(SimVec3) * static_cast<size_t>(np));
        for (int j = g_ListStart[list]; j < g_ListStart[list + 1]; ++j) {
            const LinkSolve& l = g_Solve[g_ListLinks[j]];
            uint32_t a = l.ends >> 15;
            uint32_t b = (l.ends >> 1) & 0x3FFFu;
            SimVec3 sep = l.d + g_W[b] - g_W[a];
            float dist = SimLength(sep);
            if (dist == 0.0f)
                continue;
            float e = dist - l.rest;
            if ((l.ends & 1u) && e < 0.0f)
                continue;
            SimVec3 u = sep / dist;
            g_V[a] += (e * l.weightA) * u;
            g_V[b] -= (e * l.weightB) * u;
        }
    }
    for (int i = 0; i < np; ++i)
        g_Sim.points[i].velocity = g_V[i];
}

bool Sim_VectorFormAvailable()
{
#ifdef QOV_SIM_SSE
    return true;
#else
    return false;
#endif
}

void Sim_SetVectorProcessor(bool present) { g_Sim.vectorProcessor = present ? 1 : 0; }

void Sim_RelaxLinksVector()
{
#ifdef QOV_SIM_SSE
    Prepare(true);
    const int np = g_Sim.pointCount;
    for (int i = 0; i < np; ++i) {
        const SimVec3& v = g_Sim.points[i].velocity;
        _mm_store_ps(g_V4[i], _mm_set_ps(0.0f, v.z, v.y, v.x));
    }
    char* vBase = reinterpret_cast<char*>(g_V4);
    const char* wBase = reinterpret_cast<const char*>(g_W4);
    for (int s = 0; s < kSweeps; ++s) {
        int list = g_SweepList[s];
        if (g_ListStart[list] == g_ListStart[list + 1])
            continue;
        std::memcpy(g_W4, g_V4, sizeof(g_V4[0]) * static_cast<size_t>(np));
        for (int j = g_ListStart[list]; j < g_ListStart[list + 1]; ++j) {
            int i = g_ListLinks[j];
            const LinkSolveVec& l = g_SolveVec[i];
            uint32_t offA = g_OffsetA[i];
            uint32_t cannotPush = offA & 1u;
            offA &= ~1u;
            uint32_t offB = g_OffsetB[i];
            __m128 wa = _mm_load_ps(reinterpret_cast<const float*>(wBase + offA));
            __m128 wb = _mm_load_ps(reinterpret_cast<const float*>(wBase + offB));
            __m128 sep = _mm_sub_ps(_mm_add_ps(_mm_load_ps(l.d), wb), wa);
            __m128 sq = _mm_mul_ps(sep, sep);
            // (x*x + y*y) + z*z, the scalar form's order
            __m128 sum = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1))),
                                    _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 2, 2, 2)));
            __m128 dist = _mm_sqrt_ss(sum);
            // Compared as plain floats so that a NaN behaves as in the scalar form.
            if (_mm_cvtss_f32(dist) == 0.0f)
                continue;
            __m128 e = _mm_sub_ss(dist, _mm_load_ss(&l.rest));
            if (cannotPush && _mm_cvtss_f32(e) < 0.0f)
                continue;
            __m128 u = _mm_div_ps(sep, _mm_shuffle_ps(dist, dist, 0));
            __m128 ka = _mm_mul_ss(e, _mm_load_ss(&l.weightA));
            __m128 kb = _mm_mul_ss(e, _mm_load_ss(&l.weightB));
            float* va = reinterpret_cast<float*>(vBase + offA);
            float* vb = reinterpret_cast<float*>(vBase + offB);
            _mm_store_ps(va, _mm_add_ps(_mm_load_ps(va), _mm_mul_ps(_mm_shuffle_ps(ka, ka, 0), u)));
            _mm_store_ps(vb, _mm_sub_ps(_mm_load_ps(vb), _mm_mul_ps(_mm_shuffle_ps(kb, kb, 0), u)));
        }
    }
    for (int i = 0; i < np; ++i)
        g_Sim.points[i].velocity = {g_V4[i][0], g_V4[i][1], g_V4[i][2]};
#else
    Sim_RelaxLinksScalar();
#endif
}

void Sim_SolveLinks()
{
    Sim_ApplyLinkDrag();
    if (g_Sim.vectorProcessor && Sim_VectorFormAvailable())
        Sim_RelaxLinksVector();
    else
        Sim_RelaxLinksScalar();
}

} // namespace Trellan
