#pragma once
// The one-texture variants:
// - BillboardMaterial ("billboard"): chunks keep only the eye-space position of their origin, so they face the
//   viewer.
// - ColorOneTextureMaterial ("coloronetex"): vertex colours stand in for the ambient and diffuse colours; chunks
//   are always position-colour-normal-texture records, skinned on the processor.
// - ReflectiveMaterial ("reflect") and GlossMaterial ("gloss"): an environment reflection (map channel 9, a sphere
//   map or a cube map) on unit 1, mixed in by a constant amount or by the base texture's alpha.
#include "Qov/Render3DCore/BasicMaterials.h"

#include "Qov/KernelStandard/Math/Matrix4.h"

#include <string>

namespace Qov
{
    class TexEnv;
    class Texture;

    class BillboardMaterial : public OneTextureMaterial
    {
    public:
        using OneTextureMaterial::OneTextureMaterial;

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override;
        void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                       const Matrix4& matrix) override;
        void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                        const Matrix4* matrices, uint32_t count) override;
        void DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                uint32_t primitiveCount, int32_t primitiveCode) override;

        // The unit matrix moved to the given point.
        static Matrix4 MatrixAt(float x, float y, float z);

    protected:
        ~BillboardMaterial() override = default;

    private:
        void DrawFacing(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                        const Matrix4& facing, uint32_t indexCount, const uint16_t* indices, uint32_t primitiveCount,
                        int32_t primitiveCode, bool range);
    };

    class ColorOneTextureMaterial : public OneTextureMaterial
    {
    public:
        using OneTextureMaterial::OneTextureMaterial;

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override;
        void BeginRender(Display& display, void* passData, bool skip) override;
        void EndRender(Display& display, void* passData, bool skip) override;
        void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                       const Matrix4& matrix) override;
        void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                        const Matrix4* matrices, uint32_t count) override;
        void DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                uint32_t primitiveCount, int32_t primitiveCode) override;
        // Rewrites a valid info in place: colours are never lit on the processor, and a skinned chunk is skinned
        // there when the display runs vertex programs (the kind has no skinning program).
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;

        // The display's colour-material modes this kind switches between.
        static constexpr int kColourMaterialOff = 0;
        static constexpr int kColourMaterialAmbientDiffuse = 5;

    protected:
        ~ColorOneTextureMaterial() override = default;

    private:
        void SetUpColours(Display& display);
        void RestoreColours(Display& display);
    };

    class ReflectiveMaterial : public OneTextureMaterial
    {
    public:
        static constexpr int kReflectionChannel = 9;
        // Display capabilities: texture-environment combine, sphere-map generation, cube maps, vertex programs.
        static constexpr int kCapCombine = 1;
        static constexpr int kCapSphereMap = 17;
        static constexpr int kCapCubeMap = 18;

        ReflectiveMaterial(MaterialManager* manager, MaterialChunkCache* chunkCache, AlphaMaskCache* maskCache,
                           AlphaBlendCache* blendCache, uint32_t setupCount, TexEnv* const* setups);

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        void SetTimeValue(float value) override;
        PooledString GetType() const override;
        void RequestTextures(int unused) override;
        int MakeTextureUnique(int channel) override;
        Texture* GetTexture(int channel) override;
        const Texture* GetTextureConst(int channel) const override;
        int SetTexture(int channel, Texture* texture, int32_t source) override;
        int SetTextureByName(int channel, ResourceDatabase* database, const char* name, int32_t source) override;
        int GetLayerCount() const override { return 2; }
        int CheckReady() override;
        void BeginRender(Display& display, void* passData, bool skip) override;
        void EndRender(Display& display, void* passData, bool skip) override;
        void DrawChunk(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                       const Matrix4& matrix) override;
        void DrawChunks(Display& display, Layer* view, GeometryChunk* const* chunks, const LightList* const* lights,
                        const Matrix4* matrices, uint32_t count) override;
        void DrawChunkTriangles(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                                uint32_t primitiveCount, int32_t primitiveCode) override;
        GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t extra,
                                   int32_t usage, const ChunkCreateInfo* info) override;

        void CloneInto(ReflectiveMaterial& target) const;
        void BeginReflectivePass(Display& display, bool generate);
        void EndReflectivePass(Display& display);
        void SetReflectionTexGen(Display& display, bool generate);

        // Writes sphere-map coordinates for the normals under the matrix into the chunk's second texture set.
        static void ComputeSphereMapCoordinates(GeometryChunk* chunk, const Matrix4& matrix);
        // The texture matrix of a cube-map reflection for the eye matrix: the axis matrix times the transposed
        // rotation.
        Matrix4 CubeMapMatrix(const Matrix4& eye) const;
        // The skinning program's name: "anim", the weight count, the lighting word and the reflection suffix.
        static std::string SkinningProgramName(int weightCount, bool floatWeights, bool litOnProcessor, int mode);

        Texture* GetReflection() const { return m_reflection; }
        float GetAmount() const { return m_amount; }
        uint32_t GetSetupCount() const { return m_setupCount; }
        uint8_t GetCapabilityBits() const { return m_capabilities; }

    protected:
        ~ReflectiveMaterial() override;

        bool IsCubeReflection() const;
        bool ReflectionOnDisplay() const;
        // The reflection has generated coordinates on this display (no processor path).
        bool HardwareReflection() const;
        void DrawOneReflective(Display& display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                               const Matrix4& matrix, uint32_t indexCount, const uint16_t* indices,
                               uint32_t primitiveCount, int32_t primitiveCode, bool range);

        Texture* m_reflection = nullptr;
        float m_amount = 1.0f;
        uint32_t m_setupCount;
        TexEnv* const* m_setups;
        uint8_t m_capabilities = 0;
        Matrix4 m_axis;
    };

    class GlossMaterial : public ReflectiveMaterial
    {
    public:
        using ReflectiveMaterial::ReflectiveMaterial;

        Material* Clone() override;
        bool Equals(const Material& other) const override;
        PooledString GetType() const override;
        void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                    const Matrix4& matrix) override;

    protected:
        ~GlossMaterial() override = default;
    };
}
