#pragma once
// Material: how a geometry chunk is drawn (colours, blending, culling, textures) and which packed vertex format a
// mesh chunk is converted to. Every kind ("notex", "onetex", ...) derives from it and is made by a MaterialPlugin
// of the plugin group "Materials". A material does not draw what it is given at once: Submit files the chunk in a
// render cache of the kernel, and the cache calls DrawChunk or DrawChunks when it flushes at the end of the view.
// The material manager names materials and hands them out; its pointer here is not counted (the manager clears
// it in every material it lists when it goes).
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>

namespace Qov
{
    class Display;
    class GeometryChunk;
    class Layer;
    class MaterialManager;
    class RenderKernel;
    class ResourceDatabase;
    class Texture;
    class VertexProgram;
    struct DisplayLight;

    // The lights that light one chunk, handed to the display by index.
    using LightList = SegmentedList<DisplayLight*, 13>;

    // What a mesh tells Material::CreateChunk about a chunk.
    struct ChunkCreateInfo
    {
        enum Flags : uint8_t
        {
            kLitOnProcessor = 1,  // vertex colours lit on the CPU instead of normals
            kSkinned = 2,         // vertices carry bone weights and indices
            kSkinOnProcessor = 4, // skinned on the CPU even where vertex programs run
            kFloatWeights = 8     // one to four float weights instead of four byte weights
        };

        int32_t bufferMode = 0;   // 1: vertices kept in memory; 2: the same for chunks animated on the CPU
        int32_t memoryIndices = 0;
        uint8_t valid = 0;        // bit 0: the flags below apply
        uint8_t flags = 0;
        int32_t weightCount = 0;
        int32_t boneCount = 0;

        bool IsValid() const { return (valid & 1) != 0; }
    };

    // One bound texture: its map channel, name and source word.
    struct TextureRecord
    {
        int32_t channel = 0;
        PooledString name;
        int32_t source = 0;
    };

    // The flags word of a new chunk for a usage kind (0 triangles, 1 strip, 2 fan, 3 lines, 4 line strip,
    // 5 points) and the mesh's description. False for any other kind.
    bool GetMaterialPassFlags(int32_t usage, const ChunkCreateInfo* info, uint32_t& flags);

    class Material : public PluginInstance
    {
    public:
        enum Flags : uint8_t
        {
            kTwoSided = 1,
            // Leave the display's blend state alone; when clear the material sets its factors and blends.
            kLeaveBlendState = 2
        };
        // Results of the texture operations.
        enum TextureResult : int
        {
            kTextureDone = 0,
            kTextureChannelNotHandled = 2,
            kTextureMissing = 3,
            kTextureNotResident = 4
        };
        static constexpr int kDiffuseChannel = 1;
        static constexpr int kOpacityChannel = 6;

        // ---- virtual operations, in slot order ----
        // A new material of the same kind and manager with the same properties; null where the kind cannot.
        virtual Material* Clone();
        virtual bool Equals(const Material& other) const;
        virtual void SetTimeValue(float value);
        // The kind name.
        virtual PooledString GetType() const;
        // The per-object value a node hands its materials before it queues a draw: 1.0 from primitives and
        // particle systems, from meshes the camera factor 1 / |camera position|^2 times the chunk's stored value.
        // Its meaning is the kind's; the base keeps the last one.
        virtual void SetDrawValue(float value) { m_drawValue = value; }
        virtual void RequestTextures(int unused);
        // A chunk in the format the kind draws, or null when none fits.
        virtual GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                           uint32_t extra, int32_t usage, const ChunkCreateInfo* info);
        virtual int MakeTextureUnique(int channel);
        virtual Texture* GetTexture(int channel);
        virtual const Texture* GetTextureConst(int channel) const;
        virtual int SetTexture(int channel, Texture* texture, int32_t source);
        virtual int SetTextureByName(int channel, ResourceDatabase* database, const char* name, int32_t source);
        virtual int GetLayerCount() const;
        virtual void BeginRender(Display& display, void* passData, bool skip);
        virtual void EndRender(Display& display, void* passData, bool skip);
        // Files the chunk in a render cache; view is the layer being drawn (see ViewContextOf).
        virtual void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                            const Matrix4& matrix);
        virtual void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                               const Matrix4& matrix);
        // The state set up once, every chunk in order, the state restored once (also for count 0).
        virtual void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks,
                                const LightList* const* lights, const Matrix4* matrices, uint32_t count);
        virtual void DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                        const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                        uint32_t primitiveCount, int32_t primitiveCode);
        virtual void AddTextureSet(const PooledString& key, const PooledString& value);
        virtual PooledString FindTextureSetEx(const PooledString& key, bool& found) const;
        virtual PooledString FindTextureSet(const PooledString& key) const;
        virtual uint32_t GetNameHash() const;
        // 0, or 4 while a texture the kind needs is not resident.
        virtual int CheckReady();

        // ---- shared parts ----
        // Colours, shininess, blend factors, alpha, time value, the two-sided bit, the spare words and both lists.
        bool EqualProperties(const Material& other) const;
        // Copies the properties into another material under a fresh unique name and lists it with the manager.
        void CloneInto(Material& target) const;
        void SetTextureRecord(int channel, const PooledString& name, int32_t source);
        // The lighting step of every draw: a program that lights by itself gets the lights, ambient colour, colour
        // block and view matrix; otherwise fixed-function lights and the material colours, or lighting off for
        // chunks whose colours were lit on the CPU.
        void SetupLighting(Display& display, const Matrix4* view, const GeometryChunk* chunk, VertexProgram* program,
                           const LightList* lights, float alpha, bool plainColour);
        // The name of a clone: eight hex digits of the material clone counter, "%%", then the name; a clone's
        // name keeps its tail and takes the next counter value.
        static PooledString MakeCloneName(const PooledString& name);

        const PooledString& GetDecoratedName() const { return m_decoratedName; }
        const PooledString& GetName() const { return m_name; }
        const PooledString& GetKind() const { return m_kind; }
        DisplayMaterial& GetDisplayMaterial() { return m_colours; }
        const DisplayMaterial& GetDisplayMaterial() const { return m_colours; }
        MaterialManager* GetManager() const { return m_manager; }
        // The display of the manager's render kernel, or null.
        Display* GetDisplay() const;
        float GetAlpha() const { return m_alpha; }
        void SetAlpha(float alpha) { m_alpha = alpha; }
        uint8_t GetFlags() const { return m_flags; }
        void SetFlags(uint8_t flags) { m_flags = flags; }
        bool IsTwoSided() const { return (m_flags & kTwoSided) != 0; }
        void SetTwoSided(bool on) { m_flags = on ? m_flags | kTwoSided : m_flags & ~kTwoSided; }
        void SetBlendFactors(int32_t source, int32_t destination)
        {
            m_blendSource = source;
            m_blendDestination = destination;
        }
        int32_t GetBlendSource() const { return m_blendSource; }
        int32_t GetBlendDestination() const { return m_blendDestination; }
        float GetTimeValue() const { return m_timeValue; }
        float GetDrawValue() const { return m_drawValue; }
        const SegmentedList<TextureRecord, 7>& GetTextureRecords() const { return m_textureRecords; }
        const SegmentedList<std::pair<PooledString, PooledString>, 7>& GetTextureSets() const { return m_textureSets; }
        // The chunk-cache slot this material was last filed in: where the cache looks first.
        uint32_t GetCacheSlotHint() const { return m_cacheSlotHint; }
        void SetCacheSlotHint(uint32_t slot) { m_cacheSlotHint = slot; }

        // Set by the manager: the names, and whether the manager lists this material.
        void SetNames(const PooledString& decoratedName, const PooledString& name, const PooledString& kind);
        void SetManager(MaterialManager* manager) { m_manager = manager; }

    protected:
        Material();
        // Knows the manager (not counted); does not join its table.
        explicit Material(MaterialManager* manager);
        // Leaves the manager's table.
        ~Material() override;

        // The blend set-up of a draw when the leave-blend-state flag is clear, and its undoing.
        void SaveAndSetBlend(Display& display);
        void RestoreBlend(Display& display);

        int32_t m_savedBlendSource = 1;
        int32_t m_savedBlendDestination = 0;
        uint8_t m_savedBlendEnable = 0;
        PooledString m_decoratedName;
        PooledString m_name;
        PooledString m_kind;
        DisplayMaterial m_colours;
        int32_t m_blendSource = 1;
        int32_t m_blendDestination = 0;
        float m_alpha = 1.0f;
        uint8_t m_flags = kLeaveBlendState;
        int32_t m_spare1 = 0;
        SegmentedList<std::pair<PooledString, PooledString>, 7> m_textureSets;
        int32_t m_spare2 = 0;
        SegmentedList<TextureRecord, 7> m_textureRecords;
        float m_timeValue = 0.0f;
        float m_drawValue = 1.0f;
        MaterialManager* m_manager = nullptr;
        uint32_t m_cacheSlotHint = ~0u;
    };

    class MaterialPlugin : public PluginFactory
    {
    public:
        using PluginFactory::PluginFactory;
        // Whether the kind runs on the display; may replace the kind with another kind to try instead.
        virtual bool IsSupported(Display* display, PooledString* kind) = 0;
        virtual Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) = 0;
        PluginInstance* CreateInstance() override { return nullptr; }

    protected:
        ~MaterialPlugin() override = default;
    };

    // A new material of the kind through its factory in "Materials", for the manager; null without a factory.
    Material* CreateMaterialOfType(const PooledString& kind, MaterialManager* manager);
}
