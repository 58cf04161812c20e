// A row of bridge beams for scene recipes: every piece one rigid bridge chunk, drawn one chunk a piece or in
// batches of as many pieces as the programs hold, each batch one chunk over the pieces' vertices with their slots.
#include "SceneBridge.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgeMaterial.h"
#include "Qov/Render3DCore/BuiltinLightingTextures.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QovTool
{
    namespace
    {
        // A spacing of 1.5 with pieces 1.0 long leaves a gap of 0.5 between neighbours.
        constexpr float kPieceLength = 1.0f, kPieceWidth = 0.5f, kSpacing = 1.5f;

        // What the material asks of the application: the row's own modes, and the clip plane x = 0 in eye space.
        struct RowApplication : Trellan::ApplicationServices
        {
            bool reflection = false;
            // Stays all zero unless the row is a reflection; Draw then refreshes it before
            // submitting pieces.
            float eyePlane[4] = {0, 0, 0, 0};
            bool IsReflectionPass() const override { return reflection; }
            void GetUserClipPlane(float plane[4]) const override { std::memcpy(plane, eyePlane, sizeof eyePlane); }
        };

        // A box along x from 0 to the length, centred on y and z; every face its own four vertices.
        void FillBeam(Qov::PackedVertexPNTAI* v, uint16_t* indices, uint8_t slot, uint16_t first)
        {
            const float l = kPieceLength, h = kPieceWidth / 2;
            struct Face
            {
                float normal[3], tangent[3];
                float corners[4][3];
            };
            // Corners run counterclockwise seen from outside, and each tangent points from the
            // first corner to the second, the direction in which u grows. A changed face must keep
            // both, or its winding or tangent no longer fits its normal.
            const Face faces[6] = {
                {{0, 0, 1}, {1, 0, 0}, {{0, -h, h}, {l, -h, h}, {l, h, h}, {0, h, h}}},
                {{0, 0, -1}, {1, 0, 0}, {{0, h, -h}, {l, h, -h}, {l, -h, -h}, {0, -h, -h}}},
                {{0, -1, 0}, {1, 0, 0}, {{0, -h, -h}, {l, -h, -h}, {l, -h, h}, {0, -h, h}}},
                {{0, 1, 0}, {-1, 0, 0}, {{l, h, -h}, {0, h, -h}, {0, h, h}, {l, h, h}}},
                {{1, 0, 0}, {0, 1, 0}, {{l, -h, -h}, {l, h, -h}, {l, h, h}, {l, -h, h}}},
                {{-1, 0, 0}, {0, -1, 0}, {{0, h, -h}, {0, -h, -h}, {0, -h, h}, {0, h, h}}},
            };
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int f = 0; f < 6; ++f)
            {
                for (int c = 0; c < 4; ++c)
                {
                    Qov::PackedVertexPNTAI& r = v[4 * f + c];
                    std::memcpy(r.position, faces[f].corners[c], sizeof r.position);
                    std::memcpy(r.normal, faces[f].normal, sizeof r.normal);
                    std::memcpy(r.tangent, faces[f].tangent, sizeof r.tangent);
                    std::memcpy(r.uv, uv[c], sizeof r.uv);
                    // The slot tells which piece of a batch a vertex belongs to; a piece drawn
                    // alone uses slot 0.
                    r.indexBytes = slot;
                }
                // Indices count from the start of the whole chunk, so the piece's first vertex is
                // added. For the third piece of a batch first is 48, and its second face gives 52,
                // 53, 54 and 52, 54, 55.
                const uint16_t b = uint16_t(first + 4 * f);
                const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
                std::memcpy(indices + 6 * f, quad, sizeof quad);
            }
        }

        // Makes one chunk with 24 vertices, 12 triangles and 36 indices for each piece, or returns
        // null when it cannot be created. The pieces all lie at the same place in the chunk and
        // differ only in their slot. The slot is one byte, so a chunk can tell at most 256 pieces
        // apart.
        Trellan::BridgeStdChunk* NewBeamChunk(int pieces)
        {
            auto* chunk = Trellan::CreateBridgeChunk<Trellan::BridgeStdChunk>(uint32_t(24 * pieces),
                                                                              uint32_t(12 * pieces),
                                                                              uint32_t(36 * pieces), 0, 0, nullptr);
            if (!chunk)
                return nullptr;
            uint16_t* indices = chunk->GetIndicesForWrite();
            Qov::PackedVertexPNTAI* records = chunk->GetRecordsForWrite();
            for (int p = 0; p < pieces; ++p)
                FillBeam(records + 24 * p, indices + 36 * p, uint8_t(p), uint16_t(24 * p));
            return chunk;
        }

        // Holds the row's chunks and submits them to the material. The constructor builds a chunk
        // for each piece and, if asked, the batches over them; Render only queues an item, and
        // Draw later works out lights, clip plane and piece matrices from that item. The node
        // releases the chunks and the material when it goes, but the kernel and the lights belong
        // to others.
        class BridgeRowNode : public Qov::Particle
        {
        public:
            BridgeRowNode(Qov::RenderKernel* kernel, Qov::Material* material, const BridgeRowRecipe& recipe,
                          const std::vector<Qov::Light*>* lights)
                : m_kernel(kernel), m_material(material), m_recipe(recipe), m_lights(lights)
            {
                // The modes are filled in before the material is pointed at this object, which
                // stays in place until the destructor or another SetApplication call.
                m_application.reflection = recipe.reflect;
                m_application.stressDisplayMode = recipe.stress;
                Trellan::BridgeBaseMaterial::SetApplication(&m_application);
                Qov::Display* display = kernel->GetDisplay();
                for (int i = 0; i < recipe.pieces; ++i)
                {
                    // Single pieces are made even for a batched row, because the batch entries
                    // refer to them and they carry the stress and selection.
                    Trellan::BridgeStdChunk* piece = NewBeamChunk(1);
                    piece->stress = recipe.value;
                    // Counting from 0, the odd pieces are selected: the second, the fourth and so
                    // on.
                    piece->selected = recipe.select && (i % 2 == 1) ? 1 : 0;
                    if (display)
                        piece->Upload(*display);
                    m_pieces.push_back(piece);
                }
                // At least 1, so that the loop below always moves forward.
                const int capacity = std::max(1, int(Trellan::bridgeBatchCapacity));
                if (recipe.batch)
                    for (int first = 0; first < recipe.pieces; first += capacity)
                    {
                        // The last batch takes what is left: with a capacity of 20, 50 pieces
                        // would make batches of 20, 20 and 10.
                        const int count = std::min(capacity, recipe.pieces - first);
                        Trellan::BridgeStdChunk* batch = NewBeamChunk(count);
                        if (display)
                            batch->Upload(*display);
                        m_batches.push_back({batch, Trellan::BatchList(size_t(count)), first});
                        Batch& b = m_batches.back();
                        b.chunk->SetBatch(b.chunk->IndexArray(), &b.list);
                        for (int s = 0; s < count; ++s)
                        {
                            // Entry s describes the piece whose vertices FillBeam marked with slot
                            // s, so the two numberings must stay the same.
                            b.list[size_t(s)].pieceChunk = m_pieces[size_t(first + s)];
                            b.list[size_t(s)].pieceSlot = s;
                        }
                    }
            }

            // The row gives no bounds to test, so it counts as visible in every view.
            bool IsInView(Qov::ViewPort*) override { return true; }

            void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override
            {
                Qov::RenderItem item;
                item.world = matrix;
                // Naming this node as the element is what ties the queued item to its Draw.
                item.element = this;
                item.word = 0;
                viewport->AddItem(item);
            }

            // Draws nothing without a display or when the layer is not a viewport with a camera,
            // since the lights need the view matrix.
            void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override
            {
                auto* viewport = dynamic_cast<Qov::ViewPort*>(layer);
                if (!display || !viewport || !viewport->GetCamera())
                    return;
                const Qov::Matrix4 view = viewport->GetCamera()->BuildViewMatrix();
                // Starts empty on each draw; otherwise the lights would pile up from frame to
                // frame.
                m_lightList = Qov::LightList();
                if (m_lights)
                    for (Qov::Light* light : *m_lights)
                    {
                        // The light is brought up to date for this view and this row before any
                        // piece is submitted with it.
                        light->UpdateDisplayLight(view, item.world);
                        m_lightList.PushBack(light);
                    }
                if (m_recipe.reflect)
                {
                    // The plane x = 0 of the row, side x >= 0 kept (the node's matrix takes the row into eye
                    // space): in eye space for the programs that clip themselves, and as user clip plane 0 for
                    // those that leave the clip to the display.
                    const float plane[4] = {1, 0, 0, 0};
                    // A plane moves to another space by the inverse of the matrix that moves
                    // points. As the plane is (1, 0, 0, 0), the result is simply row 0 of the
                    // inverse: a row shifted by 3 along x in eye space gives (1, 0, 0, -3), which
                    // keeps x >= 3.
                    Qov::Matrix4 eyeToRow = item.world;
                    eyeToRow.Invert();
                    for (int c = 0; c < 4; ++c)
                        m_application.eyePlane[c] = eyeToRow.At(0, c);
                    if (m_recipe.material == "bridge")
                    {
                        display->SetClipPlane(0, item.world, plane);
                        display->EnableClipPlane(0, true);
                    }
                }
                // Centres the row on x = 0, counting half a gap at either end. Three pieces start
                // at -2, -0.5 and 1, so the row reaches from -2 to 2.
                const float start = -kSpacing * float(m_recipe.pieces) / 2.0f + (kSpacing - kPieceLength) / 2.0f;
                std::vector<Qov::Matrix4> matrices;
                for (int i = 0; i < m_recipe.pieces; ++i)
                {
                    Qov::Matrix4 offset;
                    offset.At(0, 3) = start + kSpacing * float(i);
                    Qov::Matrix4 m = item.world;
                    m.MultiplyInPlace(offset);
                    matrices.push_back(m);
                }
                if (m_recipe.batch)
                    for (Batch& b : m_batches)
                    {
                        // The piece matrices follow the item's matrix, which can differ in every
                        // draw, so they are written again before each submit.
                        for (size_t s = 0; s < b.list.size(); ++s)
                            b.list[s].pieceMatrix = matrices[size_t(b.first) + s];
                        // One submit covers the whole batch. The matrix passed along is that of
                        // its first piece; the others are found through the list.
                        m_material->Submit(display, layer, b.chunk, &m_lightList, matrices[size_t(b.first)]);
                    }
                else
                    for (size_t i = 0; i < m_pieces.size(); ++i)
                        m_material->Submit(display, layer, m_pieces[i], &m_lightList, matrices[i]);
            }

        protected:
            // Protected, so code outside cannot delete the node directly.
            ~BridgeRowNode() override
            {
                // Another row may have set its own application since, and that one must stay. If
                // it is still this one, it is cleared before the object it points to is gone.
                if (Trellan::BridgeBaseMaterial::GetApplication() == &m_application)
                    Trellan::BridgeBaseMaterial::SetApplication(nullptr);
                // Draw turns the clip plane on and leaves it on, so it is turned off here.
                if (m_kernel->GetDisplay() && m_recipe.reflect)
                    m_kernel->GetDisplay()->EnableClipPlane(0, false);
                // Batches go before the pieces their lists point to.
                for (Batch& b : m_batches)
                    b.chunk->Release();
                for (Trellan::BridgeStdChunk* piece : m_pieces)
                    piece->Release();
                m_material->Release();
            }

        private:
            struct Batch
            {
                Trellan::BridgeStdChunk* chunk;
                Trellan::BatchList list;
                // The row index of the piece in slot 0; slot s holds piece first + s.
                int first;
            };
            Qov::RenderKernel* m_kernel;
            Qov::Material* m_material;
            BridgeRowRecipe m_recipe;
            // Only a pointer is kept and it is read in each Draw, so the vector has to outlive the
            // node. Null means no lights.
            const std::vector<Qov::Light*>* m_lights;
            RowApplication m_application;
            std::vector<Trellan::BridgeStdChunk*> m_pieces;
            std::vector<Batch> m_batches;
            Qov::LightList m_lightList;
        };
    }

    // Creates the material first, so that a display without support for it ends in a message and
    // null before any chunk is made. On success the node takes over the material and releases it
    // in its destructor.
    Qov::Particle* MakeBridgeRow(Qov::RenderKernel* kernel, const BridgeRowRecipe& recipe,
                                 const std::vector<Qov::Light*>* lights)
    {
        Qov::MaterialManager* manager = kernel ? kernel->GetMaterialManager() : nullptr;
        Qov::Material* material = Qov::CreateMaterialOfType(Qov::PooledString(recipe.material.c_str()), manager);
        if (!material)
        {
            std::fprintf(stderr, "qovtool: scene: the %s material cannot be made on this display\n",
                         recipe.material.c_str());
            return nullptr;
        }
        Qov::Texture* white = nullptr;
        // The beams have no picture of their own, so plain white goes in the base channel. If it
        // cannot be had, the row is still made, without a base texture.
        if (Qov::GetBuiltinLightingTexture(Qov::kBuiltinWhite, manager->GetTextureManager(), white) && white)
        {
            material->SetTexture(Trellan::BridgeBaseMaterial::kBaseChannel, white, 0);
            white->Release();
        }
        // Full white for both, so the material itself does not tint or darken the light.
        material->GetDisplayMaterial().ambient = {1, 1, 1, 1};
        material->GetDisplayMaterial().diffuse = {1, 1, 1, 1};
        return new BridgeRowNode(kernel, material, recipe, lights);
    }
}
