#pragma once
// IndexedMeshDefinition: a mesh loaded once from an "IDXM" chunk file and shared by every instance that draws
// it: its geometry chunks with one material each, bounds, attachment records and, for skinned meshes, bone
// records with their per-vertex influences and the hierarchy built from them. Loading checks every count and
// length against the bytes that are really there, so a damaged file gives a result code and never a read past
// its end.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qov
{
    class Display;
    class File;
    struct MaterialItem;
    class GeometryChunk;
    class IndexedMeshInstance;
    class MeshPickTree;
    class Material;
    class ParticleBone;
    class MaterialManager;
    class RenderKernel;
    class Resource;
    class ResourceDatabase;

    enum MeshResult : int
    {
        kMeshOk = 0,
        kMeshUnknown = 1,
        kMeshFileOpenError = 2,
        kMeshFileFormatError = 3,
        kMeshFileVersionError = 4,
        kMeshNoMaterialManager = 5,
        kMeshUnsupportedMaterial = 6,
        kMeshUnknownMaterial = 7,
        kMeshChunkCreateFailed = 8
    };
    const char* MeshResultName(int code);
    const char* MeshResultMessage(int code);

    // The override settings, each a value and whether the override file set it.
    struct MeshOverrides
    {
        enum Index
        {
            kSoftwareLighting,
            kSoftwareAnimation,
            kDynamicVertices,
            kDynamicIndices,
            kFloatBlendWeights,
            kCount
        };
        uint8_t value[kCount] = {};
        uint8_t present[kCount] = {};
        bool IsOn(int index) const { return value[index] != 0 && present[index] != 0; }
    };

    struct MeshAttachment
    {
        float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        float position[3] = {0, 0, 0};
        PooledString name;
    };

    struct MeshVertexWeight
    {
        uint32_t vertex = 0;
        float weight = 0;
        float vector[3] = {0, 0, 0};
    };

    struct MeshInfluenceList
    {
        uint32_t chunk = 0;
        std::vector<MeshVertexWeight> entries;
    };

    struct MeshBone
    {
        std::string name;
        std::string parent;
        float position[3] = {0, 0, 0};
        float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::vector<MeshInfluenceList> lists;
        // The hierarchy built after loading: the parent's record, -1 for the root and for bones outside it.
        int32_t parentIndex = -1;
    };

    class MeshBytesOut;

    // What a load reads from the files: the mesh file's bytes and the override text beside it. Reading them
    // touches no material, texture or display, so it may run on the background loader.
    struct MeshFileContent
    {
        std::string sourceName;
        std::vector<uint8_t> bytes;
        bool hasOverride = false;
        std::string overrideText;
        std::string overrideName;
        std::string fault;
    };

    class IndexedMeshDefinition
    {
    public:
        static constexpr uint32_t kHardwareWeightLimit = 4;
        static constexpr uint32_t kHardwarePaletteLimit = 25;
        // The display capability that says vertex programs run.
        static constexpr int kCapVertexPrograms = 20;
        // The chunk flag of software skinning, and the index byte that marks a vertex's next free slot.
        static constexpr uint32_t kSoftwareSkinnedChunkFlag = 0x40;
        static constexpr uint8_t kFreeSlot = 254;

        explicit IndexedMeshDefinition(const MeshOverrides& overrides = MeshOverrides());
        virtual ~IndexedMeshDefinition();
        IndexedMeshDefinition(const IndexedMeshDefinition&) = delete;
        IndexedMeshDefinition& operator=(const IndexedMeshDefinition&) = delete;

        // The display and the material manager of the kernel; what the mesh resource calls.
        int LoadWithKernel(RenderKernel* kernel, Resource* resource, const char* fileName);
        // Resolves fileName through the resource's database (as it stands without a resource) and reads it.
        int Load(Display* display, MaterialManager* materials, Resource* resource, const char* fileName,
                 uint32_t defaultColour);
        // The two halves of Load: reading the files (any thread; nameOnly resolves the name alone), then building
        // the mesh from them (the main thread: materials, textures and chunks).
        static int ReadFiles(Resource* resource, const char* fileName, MeshFileContent& out, bool nameOnly = false);
        int LoadContent(Display* display, MaterialManager* materials, Resource* resource, const MeshFileContent& content,
                        uint32_t defaultColour);
        // Reads a whole mesh file already in memory (materials is required, as for Load); an override text, when
        // given, is parsed after every material as the file's "mesh.txt" would be (its name for messages).
        int LoadFromMemory(Display* display, MaterialManager* materials, Resource* resource, const uint8_t* bytes,
                           size_t size, uint32_t defaultColour, const std::string* overrideText = nullptr,
                           const char* overrideName = nullptr);
        // The mesh file's bytes; Save writes them to an open file (0, or 2 when the write fails).
        void SaveToMemory(Display* display, std::vector<uint8_t>& out) const;
        int Save(Display* display, File& file) const;

        // Creates or uploads every chunk's display buffers: 0, or 8 when one fails.
        int PrepareChunks(Display* display);
        uint32_t CountInfluencingBones(uint32_t chunk) const;
        // Writes every bone's weights and palette indices into the hardware-skinned chunks' vertex streams (run
        // at the end of a load): 0, or 3 when a chunk names more bones than the palette holds.
        int ApplyInfluences();
        static int ApplyInfluences(const std::vector<MeshBone>& bones, const std::vector<GeometryChunk*>& chunks,
                                   uint32_t paletteSize, std::string& fault);
        uint64_t GetMemorySize() const;

        uint32_t GetChunkCount() const { return uint32_t(m_chunks.size()); }
        GeometryChunk* GetChunk(uint32_t i) const { return i < m_chunks.size() ? m_chunks[i] : nullptr; }
        Material* GetMaterial(uint32_t i) const { return i < m_materials.size() ? m_materials[i] : nullptr; }
        // The neighbour records of a chunk: three words per triangle, empty when the file had none.
        const std::vector<uint32_t>& GetNeighbours(uint32_t i) const { return m_neighbours[i]; }
        // The picking tree of chunk i, built on first use from the chunk's positions and shared by every
        // instance that draws the chunk unchanged; null for an index beyond the chunks.
        const MeshPickTree* GetPickTree(uint32_t i) const;
        const std::vector<MeshAttachment>& GetAttachments() const { return m_attachments; }
        const std::vector<MeshBone>& GetBones() const { return m_bones; }
        // The skeleton: the root bone node with the others below it, or null without bones or without a root.
        ParticleBone* GetSkeletonRoot() const { return m_skeletonNode; }
        // The root's bone record, -1 when there is none.
        int32_t GetSkeletonRootIndex() const { return m_skeletonRoot; }
        // Hangs an AttachmentPoint for every 'a' record on the instance: under the bone it names when the
        // skeleton has it, else on the instance itself at the record's place.
        void CreateAttachmentPoints(IndexedMeshInstance* instance) const;
        const float* GetBoundsCentre() const { return m_boundsCentre; }
        float GetBoundsRadius() const { return m_boundsRadius; }
        float GetHorizontalRadius() const { return m_horizontalRadius; }
        uint32_t GetTotalVertexCount() const { return m_totalVertexCount; }
        uint32_t GetTotalTriangleCount() const { return m_totalTriangleCount; }
        uint32_t GetMaxWeightsPerVertex() const { return m_maxWeightsPerVertex; }
        uint32_t GetPaletteSize() const { return m_paletteSize; }
        bool IsHardwareSkinned() const { return m_hardwareSkinning; }
        bool IsSkinned() const { return !m_bones.empty(); }
        const PooledString& GetSourceName() const { return m_sourceName; }
        const MeshOverrides& GetOverrides() const { return m_overrides; }
        void SetOverrides(const MeshOverrides& overrides) { m_overrides = overrides; }
        // A material block of the override file: every material whose decorated name is materialName (ignoring
        // case) takes the items in order.
        void ApplyMaterialOverrides(MaterialManager* materials, Resource* resource, const char* materialName,
                                    const std::vector<std::unique_ptr<MaterialItem>>& items);
        // The messages of the override file in the last load (syntax errors, failed renames).
        const std::vector<std::string>& GetOverrideMessages() const { return m_overrideMessages; }
        // The override file's name for a mesh file: its extension replaced by "mesh.txt".
        static std::string OverrideFileName(const char* meshFileName);
        // The detail of the last failed load (which chunk, which count), for the log line.
        const std::string& GetFault() const { return m_fault; }
        // Where a mesh loaded without a resource (straight from a file) finds its textures: in `database`, beside
        // `ownerName`, the mesh's name there. Without it such a mesh's textures resolve to the substitute.
        void SetTextureSource(ResourceDatabase* database, const char* ownerName)
        {
            m_textureDatabase = database;
            m_textureOwner = ownerName ? ownerName : "";
        }

        // Test and tool access: the reference placement "INFO" carries.
        const float* GetReferencePosition() const { return m_referencePosition; }
        const float* GetReferenceOrientation() const { return m_referenceOrientation; }

    protected:
        // The chunk cursor of the readers (MeshChunkIO.h).
        class Reader;
        // One "MATL" chunk at the cursor: the material it names, with its colours, texture sets and textures.
        int ReadMaterial(Reader& in, MaterialManager* materials, Resource* resource, Material*& out);
        static void WriteMaterial(MeshBytesOut& out, const Material* material);
        void Clear();
        void BuildSkeleton();
        void ComputeBounds();

        float m_referencePosition[3] = {0, 0, 0};
        float m_referenceOrientation[4] = {0, 0, 0, 1};
        float m_boundsCentre[3] = {0, 0, 0};
        float m_boundsRadius = 0;
        float m_horizontalRadius = 0;
        PooledString m_sourceName;
        uint32_t m_totalVertexCount = 0;
        uint32_t m_totalTriangleCount = 0;
        uint32_t m_maxWeightsPerVertex = 0;
        uint32_t m_paletteSize = 0;
        bool m_hardwareSkinning = false;
        bool m_vertexProgramsAvailable = false;
        std::vector<GeometryChunk*> m_chunks;
        std::vector<Material*> m_materials;
        std::vector<std::vector<uint32_t>> m_neighbours;
        mutable std::mutex m_pickTreeLock;
        mutable std::vector<std::unique_ptr<MeshPickTree>> m_pickTrees;
        // Per chunk, what the file held that the engine's chunk does not keep, so that a save writes back what
        // was read: the flags word (the chunk's own also carries the display's vertex-format bits) and, when the
        // chunk's material took fewer texture coordinate sets than the file has, all of them vertex by vertex.
        struct ChunkAsRead
        {
            bool fromFile = false;
            uint32_t flags = 0;
            uint32_t vertices = 0, sets = 0;
            std::vector<float> texCoords;
        };
        std::vector<ChunkAsRead> m_asRead;
        std::vector<MeshAttachment> m_attachments;
        std::vector<MeshBone> m_bones;
        int32_t m_skeletonRoot = -1;
        ParticleBone* m_skeletonNode = nullptr;
        MeshOverrides m_overrides;
        std::string m_fault;
        std::vector<std::string> m_overrideMessages;
        ResourceDatabase* m_textureDatabase = nullptr;
        std::string m_textureOwner;
    };

    // Texture names stored in a mesh file are the mesh's siblings: the folder of the resource's own name and the
    // file-name part of the stored name ("Models/crane.im" and "c:\\art\\steel.tga" give "Models/steel.tga").
    std::string MakeSiblingPath(const Resource* resource, const char* name);
    // The same beside a name of the owner's own.
    std::string MakeSiblingPathBeside(const char* ownerName, const char* name);
}
