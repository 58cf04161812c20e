#pragma once
// Sprites: textured, coloured, optionally rotated quads drawn over the frame in screen space. A SpriteResource
// is the shared description read from a "sprite.txt" configuration file; a SpriteInstance is one drawn quad with
// its own copy of the parameters; a SpriteManager is the overlay layer that draws its instances back to front.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>
#include <string>

namespace Qov
{
    class Display;
    class Texture;
    class VertexType;

    // The parameters a sprite file gives and every instance copies.
    struct SpriteParameters
    {
        Vector3 position{0.5f, 0.5f, 1.0f}; // x, y, draw-order key
        float width = 1.0f, height = 1.0f;
        float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
        Colour colour{1, 1, 1, 1};
        float rotation = 0.0f;
        float scale = 1.0f;
    };

    class SpriteResource : public Resource
    {
    public:
        static constexpr int kVertexLayout = 18;

        SpriteResource(const PooledString& name, ResourceDatabase* database);
        ~SpriteResource() override;

        // Sprites load only from their text description.
        int LoadText(int context, char* path) override;
        int LoadBinary(int context, char* path) override;
        int GetObjectSize() override { return 180; }

        // 0 on success; 1 when the file cannot be read, has no "Sprite" node, names no texture, or names one
        // outside the data root.
        int LoadDescriptor(const char* fileName);
        // Why the last LoadDescriptor failed, as one phrase (empty after a success).
        const std::string& GetFault() const { return m_fault; }
        // Fetches the texture and the vertex layout once, then fits the texture coordinates to "UVI".
        bool Prepare(Display* display);
        bool IsPrepared() const { return m_texture && m_layout; }
        // Asks the texture to make itself resident.
        void Request();
        // Binds the texture unless it is the one bound last, and draws the quad as a fan of two triangles.
        void Draw(Display* display, const PackedVertexPCT vertices[4], Texture*& lastBound);
        void CopyParameters(SpriteParameters& out) const { out = m_parameters; }

        const PooledString& GetTextureName() const { return m_textureName; }
        const SpriteParameters& GetParameters() const { return m_parameters; }
        // x, y, width, height in texels; y, width and height -1 while unset.
        const int32_t* GetPixelRect() const { return m_pixelRect; }
        Texture* GetTexture() const { return m_texture; }

    private:
        // Logs why the file fileName is refused, keeps it as the fault and answers the load's failure.
        int Refuse(const char* fileName, const std::string& fault);

        std::string m_fault;
        PooledString m_textureName;
        Texture* m_texture = nullptr;
        SpriteParameters m_parameters;
        int32_t m_pixelRect[4] = {0, -1, -1, -1};
        VertexType* m_layout = nullptr;
    };
}
