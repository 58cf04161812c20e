/*
 * Supplies the bending cable material and the GeForce4-class versions of the rigid and cable
 * materials, each with the plugin that creates it. A plugin's constructor passes a set of program
 * names to the base plugin, and its NewMaterial later receives the programs and builds the
 * material. Both cable materials also inherit CableBase, which records where the bending constants
 * lie and creates chunks that can bend. A plugin that refuses a display names another material
 * kind to use instead. The functions at the end create one lasting factory for each plugin.
 */
#include "Game/Render/CableMaterial.h"

#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgePrograms.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"

namespace Trellan {

namespace {

// Replaces just the four vertex programs. The combiner names keep the values a new
// BridgeProgramNames starts with, so a cable is shaded by the same combiners as that default set.
BridgeProgramNames CableNames()
{
    BridgeProgramNames names;
    names.bump = "cableFlexStdBump";
    names.simple = "cableFlexSimple";
    names.spot = "cableFlexSpot";
    names.posOnly = "cableFlexPosOnly";
    return names;
}

// Merges a partial set with the rigid GeForce4-class defaults, field by field. Given the set from
// Gf4CableNames, bump stays cableFlexGf4StdBump while the null modulate becomes
// bridgeClipModulate; given null, every field takes its default.
BridgeProgramNames Gf4Names(const BridgeProgramNames* given)
{
    BridgeProgramNames names;
    auto pick = [](const char* name, const char* gf4) { return name ? name : gf4; };
    // Written out as nulls because pick treats any non-null field as a choice that overrides the
    // default.
    const BridgeProgramNames none{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const BridgeProgramNames& g = given ? *given : none;
    names.bump = pick(g.bump, "bridgeGf4StdBump");
    names.simple = pick(g.simple, "bridgeGf4Simple");
    names.spot = pick(g.spot, "bridgeGf4Spot");
    names.posOnly = pick(g.posOnly, "bridgeGf4PosOnly");
    names.modulate = pick(g.modulate, BridgeProgramTexts::kClipModulate);
    names.lit = pick(g.lit, BridgeProgramTexts::kGf4StdLight);
    // Compiled with the set, never drawn.
    names.spotLight = pick(g.spotLight, BridgeProgramTexts::kClipModulate);
    return names;
}

// Static because a pointer to it is returned, and a local one would be gone before Gf4Names reads
// it. The values are matched to the fields by position, so reordering BridgeProgramNames would
// silently mix up the programs. The three nulls leave the combiners to Gf4Names.
const BridgeProgramNames* Gf4CableNames()
{
    static const BridgeProgramNames names{"cableFlexGf4StdBump", "cableFlexGf4Simple", "cableFlexGf4Spot",
                                          "cableFlexGf4PosOnly", nullptr, nullptr, nullptr};
    return &names;
}

} // namespace

// ---- CableBase ----

CableBase::CableBase(Qov::VertexProgram* bumpProgram)
{
    // Taken by reference, so the writes below change the shared map itself and each new cable
    // material overwrites the three entries.
    BridgeRegisterMap& map = BridgeRegisterMap::Current();
    // Without a bump program all three entries become -1, so code that uses the map has to treat
    // -1 as no register.
    auto find = [bumpProgram](const char* name) {
        return bumpProgram ? bumpProgram->FindRegisterIndex(Qov::PooledString(name)) : -1;
    };
    // The three names are the PARAM arrays of the bending vertex programs and must be renamed
    // together with them. Their place depends on the constant count, which is why it is looked up:
    // for 256 constants BuildBridgeSubstitutions starts them at 150, 164 and 206.
    map.scale = find("scale");
    map.model0 = find("model0");
    map.model1 = find("model1");
}

// The one place where the chunk type for bending pieces is chosen; both cable materials forward to
// it, so they cannot drift apart.
Qov::GeometryChunk* CableBase::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                           uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info)
{
    return CreateBridgeChunk<BridgeFlexChunk>(vertexCount, primitiveCount, indexCount, extra, usage, info);
}

// ---- cable ----

CableMaterial::CableMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                             Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs)
    : BridgeBaseMaterial(manager, chunkCache, alphaCache, programs), CableBase(programs.bump)
{
}

bool CableMaterial::Equals(const Qov::Material& other) const
{
    // The pointer form of dynamic_cast gives null for another class instead of throwing, so a
    // different material is simply unequal and the base comparison is skipped.
    return dynamic_cast<const CableMaterial*>(&other) != nullptr && BridgeBaseMaterial::Equals(other);
}

Qov::PooledString CableMaterial::GetType() const
{
    static const Qov::PooledString kType("cable");
    return kType;
}

Qov::GeometryChunk* CableMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                               uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info)
{
    // The class name in front is needed: a plain CreateChunk would call this same method again
    // without end.
    return CableBase::CreateChunk(vertexCount, primitiveCount, indexCount, extra, usage, info);
}

CableMaterialPlugin::CableMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId)
    : BridgeBaseMaterialPlugin(name, classId, groupId, CableNames())
{
}

// Needs everything the base plugin needs and capability 11 as well. On success kind is not written
// here.
bool CableMaterialPlugin::IsSupported(Qov::Display* display, Qov::PooledString* kind)
{
    // The order matters: the display is asked for capability 11 only once the base has accepted
    // it.
    if (BridgeBaseMaterialPlugin::IsSupported(display, kind) && display->HasCapability(11))
        return true;
    // Replaces whatever kind the base may have stored, so a refused cable still ends up as a
    // cable. The pointer is optional.
    if (kind)
        *kind = Qov::PooledString("gf4cable");
    return false;
}

BridgeBaseMaterial* CableMaterialPlugin::NewMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                                     Qov::AlphaBlendCache* alpha, const BridgeProgramSet& programs)
{
    // The new object belongs to the caller, as the plugin keeps no pointer to it.
    return new CableMaterial(manager, chunks, alpha, programs);
}

// ---- GeForce4 class ----

Gf4BridgeMaterial::Gf4BridgeMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                                     Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs)
    : BridgeBaseMaterial(manager, chunkCache, alphaCache, programs)
{
    // The lit combiner reads the light direction and the half angle on separate units.
    cubeOnUnit3 = 1;
}

bool Gf4BridgeMaterial::Equals(const Qov::Material& other) const
{
    return dynamic_cast<const Gf4BridgeMaterial*>(&other) != nullptr && BridgeBaseMaterial::Equals(other);
}

Qov::PooledString Gf4BridgeMaterial::GetType() const
{
    static const Qov::PooledString kType("gf4bridge");
    return kType;
}

Gf4CableMaterial::Gf4CableMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                                   Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs)
    : Gf4BridgeMaterial(manager, chunkCache, alphaCache, programs), CableBase(programs.bump)
{
}

bool Gf4CableMaterial::Equals(const Qov::Material& other) const
{
    // Goes straight to BridgeBaseMaterial, since the cast has already proved more than the one in
    // Gf4BridgeMaterial::Equals would.
    return dynamic_cast<const Gf4CableMaterial*>(&other) != nullptr && BridgeBaseMaterial::Equals(other);
}

Qov::PooledString Gf4CableMaterial::GetType() const
{
    static const Qov::PooledString kType("gf4cable");
    return kType;
}

Qov::GeometryChunk* Gf4CableMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                                  uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info)
{
    return CableBase::CreateChunk(vertexCount, primitiveCount, indexCount, extra, usage, info);
}

// names may be null or partly filled; Gf4Names completes it before the base constructor sees the
// set.
Gf4BridgeMaterialPlugin::Gf4BridgeMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId,
                                                 const BridgeProgramNames* names)
    : BridgeBaseMaterialPlugin(name, classId, groupId, Gf4Names(names))
{
}

// All three capabilities are required, and a null display counts as unsupported. A refusal points
// to the onetex kind.
bool Gf4BridgeMaterialPlugin::IsSupported(Qov::Display* display, Qov::PooledString* kind)
{
    if (display && display->HasCapability(14) && display->HasCapability(10) && display->HasCapability(18))
        return true;
    if (kind)
        *kind = Qov::PooledString("onetex");
    return false;
}

BridgeBaseMaterial* Gf4BridgeMaterialPlugin::NewMaterial(Qov::MaterialManager* manager,
                                                         Qov::MaterialChunkCache* chunks, Qov::AlphaBlendCache* alpha,
                                                         const BridgeProgramSet& programs)
{
    return new Gf4BridgeMaterial(manager, chunks, alpha, programs);
}

Gf4CableMaterialPlugin::Gf4CableMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId)
    : Gf4BridgeMaterialPlugin(name, classId, groupId, Gf4CableNames())
{
}

// Overrides the rigid version so that the same plugin path yields a material with bending chunks.
BridgeBaseMaterial* Gf4CableMaterialPlugin::NewMaterial(Qov::MaterialManager* manager,
                                                        Qov::MaterialChunkCache* chunks, Qov::AlphaBlendCache* alpha,
                                                        const BridgeProgramSet& programs)
{
    return new Gf4CableMaterial(manager, chunks, alpha, programs);
}

} // namespace Trellan

namespace Qov::PluginRegistration {

// The "cable", "gf4bridge" and "gf4cable" rows of the program's plugin table; the factories live as long as
// the program.
void RegisterCableMaterial(const PluginEntry& entry)
{
    // The static is set by the first call alone; a later call with another entry creates nothing
    // and changes nothing.
    static Trellan::CableMaterialPlugin* const factory = NewPluginFactory<Trellan::CableMaterialPlugin>(entry);
    (void)factory;
}

void RegisterGf4BridgeMaterial(const PluginEntry& entry)
{
    static Trellan::Gf4BridgeMaterialPlugin* const factory = NewPluginFactory<Trellan::Gf4BridgeMaterialPlugin>(entry);
    (void)factory;
}

void RegisterGf4CableMaterial(const PluginEntry& entry)
{
    // Each function holds its own static, so the three factories are created independently and in
    // any order.
    static Trellan::Gf4CableMaterialPlugin* const factory = NewPluginFactory<Trellan::Gf4CableMaterialPlugin>(entry);
    (void)factory;
}

} // namespace Qov::PluginRegistration
