#pragma once
// The bridge's program set: five texture-combiner texts and one vertex-program source holding sixteen programs
// (rigid and bending pieces, each position-only, bump-lit, simply lit with the water clip, spot-lit, and the same
// again for GeForce4-class displays). The per-piece constant arrays are sized to the display's constant count by
// text substitution before compiling, so that as many pieces as fit share one draw call.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

#include <cstdint>

namespace Trellan {

struct BridgeProgramTexts {
    static constexpr const char* kVertexSourceName = "bridgeStdLightVert";
    static constexpr const char* kStress = "bridgeStress";
    static constexpr const char* kSelected = "bridgeSelected";
    static constexpr const char* kModulate = "bridgeModulate";
    static constexpr const char* kStdLight = "bridgeStdLight";
    static constexpr const char* kSpotLight = "bridgeSpotLight";
    // The GeForce4-class pair: bump lighting on register combiners, and the reflection pass's modulate that
    // discards what lies behind the clip plane.
    static constexpr const char* kGf4StdLight = "bridgeGf4StdLight";
    static constexpr const char* kClipModulate = "bridgeClipModulate";

    static const char* VertexSource();
    // The combiner text of one of the seven names above; null for any other.
    static const char* Combiner(const char* name);
    // The five combiner names in their compile order (lit, spot, stress, selection, modulate).
    static const char* const* CombinerNames();
    static constexpr int kCombinerCount = 5;
    // The sixteen vertex programs of the source, in header order.
    static const char* const* VertexProgramNames();
    static constexpr int kVertexProgramCount = 16;

    // Registers every text with the program managers, once per process.
    static void Register();
};

// Pieces one batch may hold for a constant count: (N - 10) / 17, at most 15 (and never below 0).
int32_t BridgeCapacityFor(int32_t constantCount);

// The substitution list that sizes the per-piece arrays for the constant count and names the address
// components: register ranges "%<array>Base" / "%<array>End" from register 10, then the index names, then the
// address loads. With several address components (capability 12) one load before the first read serves every
// array; with one component the component is loaded again with the array's multiple before each indexed read.
Qov::StringPairArray BuildBridgeSubstitutions(int32_t constantCount, bool severalAddressComponents);

} // namespace Trellan
