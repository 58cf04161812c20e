#pragma once
// IndexedMeshLODInstance: the scene node of a level-of-detail mesh. It is a full mesh instance whose own current
// set of chunks (the "collision" level when the mesh names one, else the most detailed threshold level) serves
// bounds and picking, while every render picks the level its size on screen calls for and draws that one. Level
// records share the definition's chunk and material arrays until the instance makes one its own.
// DynamicIndexedMeshLODInstance is the kind for meshes with a skeleton: it skins into its own copies of every
// skinned chunk, so instances and clones never pose each other's geometry.
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/Render3DFoundation/InfluenceMesh.h"
#include "Qov/Render3DFoundation/ObjectLOD.h"

namespace Qov
{
    class IndexedMeshLODInstance : public IndexedMeshInstance, public ObjectLOD
    {
    public:
        explicit IndexedMeshLODInstance(RenderKernel* kernel);

        int32_t GetType() const override { return kIndexedMeshLODInstance; }
        uint32_t SetAlpha(float alpha) override;
        void Render(ViewPort* viewport, const Matrix4& matrix) override;
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        // Draws the selected level's chunks with their lighting set up, for passes that redraw the geometry.
        void DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform, bool withLighting) override;
        Particle* Clone() const override;
        // The light target's dirty flag: every level's flag takes the value.
        void SetDirty(bool dirty) override;
        // Relights the current set (collision and bounds) when its level is dirty or when forced.
        int Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force) override;
        using Particle::Update;

        void Attach(Resource* resource, const IndexedMeshLODDefinition* definition);
        virtual void SetLODDefinition(const IndexedMeshLODDefinition* definition);
        // Makes the current level's chunk (or material) array this instance's own.
        void MakeChunksUnique();
        void MakeMaterialsUnique();
        // Relights one level when its flag is set, or always when forced: true when it relit.
        virtual bool UpdateLevelLighting(Display* display, ViewPort* viewport, const Matrix4& modelView,
                                         uint32_t level, bool force);
        // UpdateLevelLighting over the threshold levels only, or over every level.
        virtual void UpdateLighting(Display* display, ViewPort* viewport, const Matrix4& modelView,
                                    bool thresholdLevelsOnly, bool force);

        uint32_t GetLevelCount() const { return uint32_t(m_levels.size()); }
        const LodChunkEntry& GetLevelRecord(uint32_t level) const { return m_levels[level]; }
        int32_t GetCurrentLevel() const { return m_currentLevel; }
        // The level drawn by the last render (the first before any).
        uint32_t GetSelectedLevel() const { return m_selectedLevel; }
        bool IsLevelDirty(uint32_t level) const { return level < m_lightingDirty.size() && m_lightingDirty[level]; }
        uint32_t GetDirtyLevelCount() const { return m_dirtyLevels; }
        const std::shared_ptr<std::vector<LodMeshReference>>& GetReferences() const { return m_references; }
        const IndexedMeshLODDefinition* GetLODDefinition() const { return m_lodDefinition; }

    protected:
        ~IndexedMeshLODInstance() override;
        void CopyLODTo(IndexedMeshLODInstance& target) const;
        // The level whose chunks form the current set: "collision" when named, else the last threshold level.
        int32_t CollisionLevel() const;
        void SetCurrentSet(uint32_t level);
        // Gives the level its own chunk array (once) and puts a copy of chunk index in it.
        void ReplaceLevelChunkByCopy(uint32_t level, uint32_t index);
        void MakeLevelChunksUnique(uint32_t level);
        void DrawLevel(Display* display, Layer* layer, const Matrix4& world);

        const IndexedMeshLODDefinition* m_lodDefinition = nullptr;
        int32_t m_currentLevel = -1;
        std::shared_ptr<std::vector<LodMeshReference>> m_references;
        std::vector<LodChunkEntry> m_levels;
        uint32_t m_selectedLevel = 0;
        std::vector<uint8_t> m_lightingDirty;
        uint32_t m_dirtyLevels = 0;
    };

    // One influence set per level: the selected level and the animated named levels are skinned from this
    // instance's own copy of the skeleton.
    class DynamicIndexedMeshLODInstance : public IndexedMeshLODInstance, public InfluenceMesh
    {
    public:
        explicit DynamicIndexedMeshLODInstance(RenderKernel* kernel);

        int32_t GetType() const override { return kDynamicIndexedMeshLODInstance; }
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        void DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform, bool withLighting) override;
        Particle* Clone() const override;

        void Attach(Resource* resource, const IndexedMeshLODDefinition* definition);
        // Poses the levels due this frame and returns them: none while the object is no larger than the
        // cut-off, else the selected level first and then every animated named level, each once a frame.
        std::vector<uint32_t> UpdateSkinning(uint32_t frame);
        // The root of this instance's own skeleton copy, or null.
        Particle* GetSkeletonNode() const;

        float GetAnimationCutOff() const { return m_animationCutOff; }
        const std::vector<uint32_t>& GetAnimatedLevels() const { return m_animatedLevels; }

    protected:
        ~DynamicIndexedMeshLODInstance() override = default;
        // Every skinned chunk of every level becomes this instance's own copy, each level's array made its own
        // first, so the definition's and other instances' chunks stay untouched.
        void CopySkinnedChunks();
        // Fills the palettes of the levels the vertex program skins from this instance's influences.
        void BindHardwareLevels();

    private:
        PooledString m_skeletonName;
        std::vector<uint32_t> m_animatedLevels;
        float m_animationCutOff = 0;
        uint32_t m_skinnedFrame = 0;
        std::vector<uint32_t> m_skinnedLevels;
    };
}
