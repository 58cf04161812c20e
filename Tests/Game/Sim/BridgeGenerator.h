#pragma once
// Generated truss bridges for the solver tests and benchmarks: two trusses 10 m apart joined by a deck,
// anchored at both ends. Scene axes (z up); the bridge runs along x.
#include "Game/Sim/SimInterfaces.h"

namespace Trellan::Test {

struct GeneratedBridge {
    SimDesign design;
    std::vector<int> tokens;
    int bays = 0;
    float bayLength = 6.0f;
    float height = 6.0f;
    float deckZ = 0.0f;
};

// About 12 links per bay. Unbraced, the two trusses can lean over together (nothing but the top cross members
// holds them upright); braced adds diagonals in the top plane and across both end portals, as a bridge that
// carries real loads needs.
inline void GenerateBridge(GeneratedBridge& g, int bays, int deckType = 2, int trussType = 3, bool braced = false)
{
    g.bays = bays;
    g.tokens.assign(static_cast<size_t>(4 * (bays + 1) + 8), 0);
    int next = 0;
    auto point = [&](int kind, float x, float y, float z) {
        int i = next++;
        g.design.points.push_back({kind, {x, y, z}, &g.tokens[static_cast<size_t>(i)]});
        return i;
    };
    auto link = [&](int type, int a, int b, SimDesignLinkKind kind = SimDesignLinkKind::Normal) {
        g.design.links.push_back({type, kind, &g.tokens[static_cast<size_t>(a)], &g.tokens[static_cast<size_t>(b)]});
    };
    std::vector<int> bottom[2], top[2];
    for (int side = 0; side < 2; ++side) {
        float y = side == 0 ? 0.0f : -10.0f;
        for (int i = 0; i <= bays; ++i) {
            int kind = (i == 0 || i == bays) ? kSimAnchor : kSimJoint;
            bottom[side].push_back(point(kind, g.bayLength * static_cast<float>(i), y, g.deckZ));
        }
        for (int i = 0; i <= bays; ++i)
            top[side].push_back(point(kSimPlain, g.bayLength * static_cast<float>(i), y, g.deckZ + g.height));
    }
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < bays; ++i) {
            link(deckType, bottom[side][i], bottom[side][i + 1], SimDesignLinkKind::Deck);
            link(trussType, top[side][i], top[side][i + 1]);
            link(trussType, bottom[side][i], top[side][i + 1]);
            link(trussType, bottom[side][i], top[side][i]);
        }
        link(trussType, bottom[side][bays], top[side][bays]);
    }
    for (int i = 0; i <= bays; ++i)
        link(trussType, top[0][i], top[1][i], SimDesignLinkKind::Cross);
    if (!braced)
        return;
    for (int i = 0; i < bays; ++i)
        link(trussType, top[0][i], top[1][i + 1], SimDesignLinkKind::Cross);
    for (int end : {0, bays}) {
        link(trussType, bottom[0][end], top[1][end], SimDesignLinkKind::Cross);
        link(trussType, bottom[1][end], top[0][end], SimDesignLinkKind::Cross);
    }
}

// A vehicle entry that drives along the deck from the first bay to past the last.
inline SimSpawnInput DeckVehicle(const GeneratedBridge& g, int id, int phase)
{
    SimSpawnInput s;
    s.type = id;
    s.phases = {phase};
    s.position = {g.bayLength * 0.5f, -5.0f, g.deckZ};
    const float o[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};  // upright, heading along +x
    for (int i = 0; i < 9; ++i)
        s.orientation[i] = o[i];
    float end = g.bayLength * static_cast<float>(g.bays);
    s.waypoints = {{end * 0.5f, -5.0f, g.deckZ}, {end - 2.0f, -5.0f, g.deckZ}};
    return s;
}

} // namespace Trellan::Test
