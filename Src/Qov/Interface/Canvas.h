#pragma once
// Canvas: a 2-D picture shown on screen as an overlay layer. The picture lives in a grid of display textures (the
// tiles, stored column after column) and each tile keeps a short list of the rectangles to upload or draw, in
// canvas coordinates. Only the changed rectangles are uploaded and only the shown ones drawn; a tile whose list
// would pass 16 rectangles is handled as the one rectangle of the whole tile, which bounds both the bookkeeping and
// the number of quads. Region caches show their redrawn dialogs through one, the cursor sprite its image.
#include "Qov/Interface/DirtyRectList.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Overlay.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Qov
{
    class DisplayTexture;
    class VertexType;

    class Canvas : public Overlay
    {
    public:
        static constexpr int32_t kMaxTileRects = 16;
        static constexpr int32_t kDefaultTileSize = 256;
        // Vertex layout of the quads: position x, y, z, packed colour, one pair of texture coordinates.
        static constexpr int kVertexLayout = 18;

        Canvas(const PooledString& name, int32_t order, bool enabled = true);
        ~Canvas() override;

        // (Re)builds the tile grid over the area (its x, y become the position) with tiles of the size (256 where
        // 0 or less); a width or height of 0 takes the display's. The grid has as many tiles as the area needs.
        // False without a display, for an area no grid can hold, or when a tile texture cannot be made.
        bool Create(Size tileSize, const Rect& area);
        // Fills every tile's list with the parts of the list's rectangles that fall in it.
        void PrepareTiles(const DirtyRectList& list);
        // Copies the changed rectangles of a 32-bit 0xAARRGGBB image (row length in pixels) into the tiles, then
        // prepares the tiles' lists from the shown list.
        void Upload(const DirtyRectList& changed, const DirtyRectList& shown, const void* pixels, int32_t rowLength);
        // Draws every rectangle of every tile's list as a textured quad.
        void Draw() override;
        // Deletes every tile and resets the canvas as at construction.
        void DestroyTiles();

        Point GetPosition() const { return m_position; }
        void SetPosition(Point position) { m_position = position; }
        // The vertex colour of the quads: a tint, and the opacity in its alpha.
        const Colour& GetColour() const { return m_colour; }
        void SetColour(const Colour& colour) { m_colour = colour; }
        float GetOpacity() const { return m_colour.a; }
        void SetOpacity(float opacity) { m_colour.a = opacity; }
        // Screen pixels per canvas pixel.
        float GetScale() const { return m_scale; }
        void SetScale(float scale) { m_scale = scale; }

        const Rect& GetArea() const { return m_area; }
        int32_t GetTileWidth() const { return m_tileWidth; }
        int32_t GetTileHeight() const { return m_tileHeight; }
        int32_t GetColumns() const { return m_columns; }
        int32_t GetRows() const { return m_rows; }
        // The tile at a column and row, null outside the grid.
        DisplayTexture* GetTile(int32_t column, int32_t row) const;
        // A tile's rectangle list: count and entries (empty outside the grid).
        int32_t GetTileRectCount(int32_t column, int32_t row) const;
        const Rect* GetTileRects(int32_t column, int32_t row) const;

    private:
        // Column-major index of a tile, -1 outside the grid.
        int32_t TileIndex(int32_t column, int32_t row) const;
        Rect TileRect(int32_t column, int32_t row) const;
        void ReleaseTiles();

        std::vector<DisplayTexture*> m_tiles;
        std::vector<std::array<Rect, kMaxTileRects>> m_tileRects;
        std::vector<int32_t> m_tileRectCounts;
        int32_t m_tileWidth = 0;
        int32_t m_tileHeight = 0;
        int32_t m_columns = 0;
        int32_t m_rows = 0;
        Point m_position{0, 0};
        Colour m_colour{1, 1, 1, 1};
        Rect m_area;
        float m_scale = 1.0f;
        VertexType* m_vertexLayout = nullptr;
    };
}
