#pragma once
// IndexedMeshLODDefinition: several complete versions ("levels") of one object, each a set of chunks with their
// materials, with the size thresholds at which each is drawn, named levels (such as a separate "collision" shape)
// and, for animated objects, one skeleton with per-level bone influences. It is read from an "LODM" chunk file or
// assembled from a ".lm.txt" descriptor that lists ordinary mesh files. The base mesh definition holds the most
// detailed threshold level as its current set, so bounds, picking, attachments and the skeleton work as for any
// mesh. Loading checks every count, length and index against the bytes and tables that are really there.
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"

#include <memory>

namespace Qov
{
    class ConfigNode;

    // An array of counted references, shared between the definition, its instances and their clones until one
    // makes it its own (a copy holds its own references to the same objects).
    template <class T>
    class LodCountedArray
    {
    public:
        LodCountedArray() = default;
        LodCountedArray(const LodCountedArray& other) : items(other.items)
        {
            for (T* item : items)
                if (item)
                    item->AddRef();
        }
        LodCountedArray& operator=(const LodCountedArray&) = delete;
        ~LodCountedArray()
        {
            for (T* item : items)
                if (item)
                    item->Release();
        }
        // Takes over one reference the caller holds.
        void Adopt(T* item) { items.push_back(item); }
        // Puts item (the caller's reference) at index, releasing what was there.
        void Replace(size_t index, T* item)
        {
            if (items[index])
                items[index]->Release();
            items[index] = item;
        }
        void PopBack()
        {
            if (items.back())
                items.back()->Release();
            items.pop_back();
        }

        std::vector<T*> items;
    };

    using LodChunkArray = LodCountedArray<GeometryChunk>;
    using LodMaterialArray = LodCountedArray<Material>;

    struct LodMeshReference
    {
        PooledString name;
        uint32_t level = 0;
        bool animated = false;
    };

    // One level. Copies share both arrays.
    struct LodChunkEntry
    {
        uint32_t chunkCount = 0;
        uint32_t vertexTotal = 0;
        uint32_t triangleTotal = 0;
        bool skinnable = false;
        std::shared_ptr<LodChunkArray> chunks;
        std::shared_ptr<LodMaterialArray> materials;
    };

    // One bone's influence entries for one level: the chunk they act on and the vertex records.
    using LodInfluenceSet = std::vector<MeshInfluenceList>;

    class IndexedMeshLODDefinition : public IndexedMeshDefinition
    {
    public:
        static constexpr float kNoThreshold = -1.0f;

        explicit IndexedMeshLODDefinition(const MeshOverrides& overrides = MeshOverrides());
        ~IndexedMeshLODDefinition() override;

        // The kernel's display and material manager; 5 without a kernel or a material manager.
        int LoadWithKernel(RenderKernel* kernel, Resource* resource, const char* fileName, bool descriptor);
        // An "LODM" file, resolved through the resource's database when there is one.
        int Load(Display* display, MaterialManager* materials, Resource* resource, const char* fileName,
                 uint32_t defaultColour);
        // An override text, when given, is run over the material table before the levels are read, as the
        // file's "mesh.txt" would be (its name for messages).
        int LoadFromMemory(Display* display, MaterialManager* materials, Resource* resource, const uint8_t* bytes,
                           size_t size, uint32_t defaultColour, const std::string* overrideText = nullptr,
                           const char* overrideName = nullptr);
        // A ".lm.txt" descriptor; its mesh files are resolved as the descriptor is.
        int LoadDescriptor(Display* display, MaterialManager* materials, Resource* resource, const char* fileName,
                           uint32_t defaultColour);
        int LoadDescriptorFromText(Display* display, MaterialManager* materials, Resource* resource,
                                   const char* text, size_t size, const char* name, uint32_t defaultColour);
        // Loads one mesh file and appends it as the next level; firstLevel takes its bounds, bones and attachments,
        // later levels must agree with them.
        int BuildLevel(Display* display, MaterialManager* materials, Resource* resource, const char* fileName,
                       uint32_t defaultColour, bool firstLevel);
        // Appends each bone's influence lists (deep copies) as that bone's next level.
        void AppendBoneLevels(const std::vector<MeshBone>& bones);

        // The "LODM" bytes: 0, or 1 when there are no levels (nothing written). Save writes them to an open file
        // (2 when the write fails).
        int SaveToMemory(Display* display, std::vector<uint8_t>& out) const;
        int Save(Display* display, File& file) const;

        // Creates or uploads the display buffers of every chunk of every level: 0, or 8 when one fails.
        int PrepareChunks(Display* display);

        uint32_t CountBoneChunkInfluences(uint32_t chunk, uint32_t level) const;
        uint32_t CountVertexInfluences(uint32_t vertex, uint32_t chunk, uint32_t level) const;
        uint32_t MaxBonesPerChunk(uint32_t level) const;
        uint32_t MaxWeightsPerVertex(uint32_t level) const;
        static int32_t FindMaterialIndex(const Material* material, const std::vector<const Material*>& table);

        // A root bone was found: the skeleton the skinned instances pose.
        bool HasSkeleton() const { return m_skeletonRoot >= 0; }
        const std::vector<float>& GetThresholds() const { return m_thresholds; }
        int32_t GetCalcPoint() const { return m_calcPoint; }
        float GetOffset() const { return m_offset; }
        float GetMultiplier() const { return m_multiplier; }
        float GetAnimationCutOff() const { return m_animationCutOff; }
        const std::shared_ptr<std::vector<LodMeshReference>>& GetReferences() const { return m_references; }
        uint32_t GetLevelCount() const { return uint32_t(m_levels.size()); }
        const std::vector<LodChunkEntry>& GetLevels() const { return m_levels; }
        // Bone b's influence entries per level (empty without bones).
        const std::vector<std::vector<LodInfluenceSet>>& GetBoneLevels() const { return m_boneLevels; }
        // The neighbour records of a chunk of a level, empty when the file had none.
        const std::vector<uint32_t>& GetLevelNeighbours(uint32_t level, uint32_t chunk) const;

        // Tuning values as a descriptor or a tool sets them.
        void SetTuning(int32_t calcPoint, float offset, float multiplier, float animationCutOff);

    private:
        void ClearLevels();
        int ReadLevel(Reader& in, Display* display, MaterialManager* materials, uint32_t level,
                      const std::vector<Material*>& table, uint32_t defaultColour);
        int ReadLevelChunk(Reader& in, uint32_t level, uint32_t declaredChunks, const std::vector<Material*>& table,
                           uint32_t defaultColour, LodChunkEntry& entry, std::vector<std::vector<uint32_t>>& neighbours);
        int ReadDescriptorItems(const ConfigNode& root, Display* display, MaterialManager* materials,
                                Resource* resource, uint32_t defaultColour);
        // Each bone's weights and palette indices into the level's chunks skinned by the vertex program: 0, or 3
        // when a chunk names more bones than the level's palette holds.
        int WriteLevelWeights(uint32_t level, const LodChunkEntry& entry, uint32_t palette);
        void FinishLevels();
        void MakeCurrentSet(uint32_t level);
        void ComputeLevelBounds(uint32_t level);

        std::vector<float> m_thresholds;
        int32_t m_calcPoint = 0;
        float m_offset = 0;
        float m_multiplier = 1.0f;
        float m_animationCutOff = 0;
        std::shared_ptr<std::vector<LodMeshReference>> m_references;
        std::vector<LodChunkEntry> m_levels;
        std::vector<std::vector<LodInfluenceSet>> m_boneLevels;
        std::vector<std::vector<std::vector<uint32_t>>> m_levelNeighbours;
    };
}
