#pragma once
// The bending members' materials and the bridge's fallbacks for register-combiner displays. "cable" draws cable
// segments (and every member built of bending chunks) with the bending programs; "gf4bridge" and "gf4cable" draw
// the bridge and the cables where fragment programs are missing: their lit combiner runs on register combiners,
// their reflection pass discards what lies behind the water plane itself, and they draw no spot lights.
#include "Game/Render/BridgeMaterial.h"

namespace Trellan {

// What makes a bridge material bend: the bending registers of its bump program, and bending chunks.
class CableBase {
public:
    // Finds "scale", "model0" and "model1" in the program for every bending piece drawn (the last cable material
    // made wins; every bending program shares one layout).
    explicit CableBase(Qov::VertexProgram* bumpProgram);
    virtual ~CableBase() = default;

    virtual Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                            uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info);
};

class CableMaterial : public BridgeBaseMaterial, public CableBase {
public:
    CableMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache, Qov::AlphaBlendCache* alphaCache,
                  const BridgeProgramSet& programs);

    bool Equals(const Qov::Material& other) const override;
    Qov::PooledString GetType() const override;
    Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                    uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info) override;

protected:
    ~CableMaterial() override = default;
};

class CableMaterialPlugin : public BridgeBaseMaterialPlugin {
public:
    CableMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId);

    // As the bridge, and a second kind of vertex programs (capability 11); else "gf4cable".
    bool IsSupported(Qov::Display* display, Qov::PooledString* kind) override;

protected:
    ~CableMaterialPlugin() override = default;
    BridgeBaseMaterial* NewMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                    Qov::AlphaBlendCache* alpha, const BridgeProgramSet& programs) override;
};

class Gf4BridgeMaterial : public BridgeBaseMaterial {
public:
    Gf4BridgeMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                      Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs);

    bool Equals(const Qov::Material& other) const override;
    Qov::PooledString GetType() const override;
    // The GeForce4-class spot programs light nothing: no spot passes.
    void DrawSpotPasses(Qov::Display&, const Qov::Layer*, BridgeBaseChunk&, const std::vector<const Qov::DisplayLight*>&,
                        const Qov::Matrix4&, bool) override
    {
    }

protected:
    ~Gf4BridgeMaterial() override = default;
};

class Gf4CableMaterial : public Gf4BridgeMaterial, public CableBase {
public:
    Gf4CableMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                     Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs);

    bool Equals(const Qov::Material& other) const override;
    Qov::PooledString GetType() const override;
    Qov::GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                    uint32_t extra, int32_t usage, const Qov::ChunkCreateInfo* info) override;

protected:
    ~Gf4CableMaterial() override = default;
};

class Gf4BridgeMaterialPlugin : public BridgeBaseMaterialPlugin {
public:
    // The GeForce4-class bridge set; a null name in `names` (or no names) keeps that default.
    Gf4BridgeMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId,
                            const BridgeProgramNames* names = nullptr);

    // Register combiners (capability 14), vertex programs (10) and cube maps (18); else "onetex".
    bool IsSupported(Qov::Display* display, Qov::PooledString* kind) override;

protected:
    ~Gf4BridgeMaterialPlugin() override = default;
    BridgeBaseMaterial* NewMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                    Qov::AlphaBlendCache* alpha, const BridgeProgramSet& programs) override;
};

class Gf4CableMaterialPlugin : public Gf4BridgeMaterialPlugin {
public:
    Gf4CableMaterialPlugin(const char* name, const Qov::Guid& classId, const Qov::Guid& groupId);

protected:
    ~Gf4CableMaterialPlugin() override = default;
    BridgeBaseMaterial* NewMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                    Qov::AlphaBlendCache* alpha, const BridgeProgramSet& programs) override;
};

} // namespace Trellan
