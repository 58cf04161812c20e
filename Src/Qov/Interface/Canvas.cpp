/*
 * Shows a pixel image through a grid of equally sized textures, so that only changed rectangles
 * have to be sent to the display. Create builds the grid with zeroed textures, Upload copies the
 * changed parts of the caller's image into the tiles, and Draw issues one quad for each rectangle
 * stored with a tile. Upload and Draw are linked by those per-tile rectangles: they hold the
 * changed areas while Upload copies and the shown areas afterwards. Without a successful Create
 * the grid is empty and the loops do nothing.
 */
#include "Qov/Interface/Canvas.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        struct CanvasVertex
        {
            float position[3];
            uint32_t colour;
            float uv[2];
        };
        // Three floats, a packed colour and two floats make 12 + 4 + 8 = 24 bytes; padding or a
        // new field would put the vertices out of step with the layout used in Draw.
        static_assert(sizeof(CanvasVertex) == 24, "layout 18 vertex record");

        // A grid beyond this many tiles is refused rather than attempted (65536 tiles of 256 pixels is 16 gigabytes
        // of texture): nothing that draws through a canvas comes near it.
        constexpr int64_t kCanvasMaxTiles = 65536;

        // Rounds up so that a partly filled last tile counts: 600 pixels in tiles of 256 give (600
        // + 255) / 256 = 3. The 64-bit type keeps the addition from overflowing, and a zero or
        // negative extent gives no tiles.
        int64_t CanvasTilesFor(int64_t extent, int32_t tile) { return extent > 0 ? (extent + tile - 1) / tile : 0; }

        bool CanvasOverlap(const Rect& a, const Rect& b) { return !Rect::Intersect(a, b).IsEmpty(); }
    }

    Canvas::Canvas(const PooledString& name, int32_t order, bool enabled) : Overlay(name, order, enabled) {}

    Canvas::~Canvas() { DestroyTiles(); }

    // Tiles are stored column by column: with 3 rows, column 2 and row 1 give 2 * 3 + 1 = 7. Every
    // per-tile vector uses this index, and -1 marks a cell outside the grid.
    int32_t Canvas::TileIndex(int32_t column, int32_t row) const
    {
        if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
            return -1;
        return column * m_rows + row;
    }

    // Edge tiles are clipped to the area: with 256-pixel tiles and an area 600 wide from 0, column
    // 2 starts at 512 and is 88 wide, although its texture is still 256.
    Rect Canvas::TileRect(int32_t column, int32_t row) const
    {
        return Rect::Intersect({column * m_tileWidth, row * m_tileHeight, m_tileWidth, m_tileHeight}, m_area);
    }

    DisplayTexture* Canvas::GetTile(int32_t column, int32_t row) const
    {
        const int32_t i = TileIndex(column, row);
        return i < 0 ? nullptr : m_tiles[size_t(i)];
    }

    int32_t Canvas::GetTileRectCount(int32_t column, int32_t row) const
    {
        const int32_t i = TileIndex(column, row);
        return i < 0 ? 0 : m_tileRectCounts[size_t(i)];
    }

    // Only the first GetTileRectCount entries are meaningful. The pointer goes stale once the
    // tiles are released or created again, and the contents change with each Upload.
    const Rect* Canvas::GetTileRects(int32_t column, int32_t row) const
    {
        const int32_t i = TileIndex(column, row);
        return i < 0 ? nullptr : m_tileRects[size_t(i)].data();
    }

    // Drops the textures together with the vectors and grid size that describe them, so no index
    // stays valid for a missing tile. Tile size, area and vertex layout survive, unlike in
    // DestroyTiles.
    void Canvas::ReleaseTiles()
    {
        for (DisplayTexture* tile : m_tiles)
            if (tile)
                tile->Release();
        m_tiles.clear();
        m_tileRects.clear();
        m_tileRectCounts.clear();
        m_columns = m_rows = 0;
    }

    void Canvas::DestroyTiles()
    {
        ReleaseTiles();
        m_tileWidth = m_tileHeight = 0;
        m_position = {0, 0};
        m_colour = {1, 1, 1, 1};
        m_area = {};
        m_scale = 1.0f;
        m_vertexLayout = nullptr;
    }

    bool Canvas::Create(Size tileSize, const Rect& area)
    {
        ReleaseTiles();
        Display* display = GetDisplay();
        m_position = {area.x, area.y};
        m_tileWidth = tileSize.width > 0 ? tileSize.width : kDefaultTileSize;
        m_tileHeight = tileSize.height > 0 ? tileSize.height : kDefaultTileSize;
        m_area = area;
        // A zero width or height means the display's own; each is filled in separately, so one can
        // be given and the other left at 0.
        if (m_area.width == 0 && display)
            m_area.width = display->GetWidth();
        if (m_area.height == 0 && display)
            m_area.height = display->GetHeight();
        if (!display)
            return false;
        // The product is formed in 64 bits and checked before anything is allocated; two 32-bit
        // counts could overflow and slip under the limit.
        const int64_t columns = CanvasTilesFor(m_area.width, m_tileWidth), rows = CanvasTilesFor(m_area.height, m_tileHeight);
        if (columns * rows > kCanvasMaxTiles)
            return false;
        PixelBuffer blank;
        if (columns * rows > 0)
        {
            if (!blank.Create({m_tileWidth, m_tileHeight}, 0, PixelBuffer::kARGB, nullptr, 0) || !blank.GetData())
                return false;
            // The one zeroed buffer is uploaded to every tile, so a part that no Upload has
            // reached yet has defined contents.
            blank.ZeroPixels();
        }
        // The grid size and the vectors must be set before the loop below, because TileIndex
        // answers -1 for any cell outside m_columns and m_rows.
        m_columns = int32_t(columns);
        m_rows = int32_t(rows);
        const size_t count = size_t(columns * rows);
        m_tiles.assign(count, nullptr);
        m_tileRects.assign(count, {});
        m_tileRectCounts.assign(count, 0);
        TextureDescription description;
        description.size = {m_tileWidth, m_tileHeight};
        description.format = TextureFormatOfPixels(blank);
        description.levels = 1;
        description.hint = 1;
        bool made = true;
        for (int32_t row = 0; row < m_rows; ++row)
            for (int32_t column = 0; column < m_columns; ++column)
            {
                DisplayTexture* tile = display->CreateTexture();
                if (tile && !(tile->Create(description) && tile->Upload(0, description.format, blank, 0)))
                {
                    tile->Release();
                    tile = nullptr;
                }
                m_tiles[size_t(TileIndex(column, row))] = tile;
                // One failed tile does not end the loop; its slot stays null and the whole grid is
                // released afterwards, so Create leaves either a complete grid or none.
                made = made && tile;
            }
        if (!m_vertexLayout)
            m_vertexLayout = display->GetVertexType(kVertexLayout);
        if (!made)
            ReleaseTiles();
        return made;
    }

    // Replaces the rectangles of every tile with the parts of the list that fall inside it. They
    // stay in canvas coordinates, so a rectangle crossing a tile border is split among the tiles
    // it touches.
    void Canvas::PrepareTiles(const DirtyRectList& list)
    {
        for (int32_t row = 0; row < m_rows; ++row)
            for (int32_t column = 0; column < m_columns; ++column)
            {
                const size_t i = size_t(TileIndex(column, row));
                int32_t& count = m_tileRectCounts[i];
                std::array<Rect, kMaxTileRects>& rects = m_tileRects[i];
                count = 0;
                const Rect tile = TileRect(column, row);
                if (tile.IsEmpty())
                    continue;
                for (const DirtyRect* node = list.First(); node; node = node->next)
                {
                    if (!CanvasOverlap(node->rect, tile))
                        continue;
                    // When one more rectangle would not fit, the whole tile stands in for all of
                    // them. That covers everything the rest of the list could add, so the walk can
                    // stop.
                    if (count == kMaxTileRects)
                    {
                        rects[0] = tile;
                        count = 1;
                        break;
                    }
                    rects[size_t(count++)] = Rect::Intersect(node->rect, tile);
                }
            }
    }

    // The image is addressed in canvas coordinates with rowLength pixels of 4 bytes to a row. It
    // must be valid beyond the changed rectangles, as a tile with too many of them is copied
    // whole.
    void Canvas::Upload(const DirtyRectList& changed, const DirtyRectList& shown, const void* pixels, int32_t rowLength)
    {
        PrepareTiles(changed);
        // Without pixels nothing is copied, but the shown rectangles are still renewed below, so
        // the visible parts can change on their own.
        if (pixels && rowLength > 0)
            for (int32_t column = 0; column < m_columns; ++column)
                for (int32_t row = 0; row < m_rows; ++row)
                {
                    const size_t i = size_t(TileIndex(column, row));
                    DisplayTexture* tile = m_tiles[i];
                    if (!tile)
                        continue;
                    const int32_t tileX = column * m_tileWidth, tileY = row * m_tileHeight;
                    for (int32_t k = 0; k < m_tileRectCounts[i]; ++k)
                    {
                        const Rect& r = m_tileRects[i][size_t(k)];
                        // A view of the rectangle inside the image, rows one image row apart.
                        auto* first = static_cast<const uint8_t*>(pixels) +
                                      (int64_t(rowLength) * r.y + r.x) * 4;
                        PixelBuffer part;
                        // The last row counts only its own width, so the view does not reach past
                        // the image's end. With rowLength 640, a 100 by 3 rectangle spans 2560 * 2
                        // + 400 = 5520 bytes.
                        part.Create({r.width, r.height}, rowLength * 4, PixelBuffer::kARGB,
                                    const_cast<uint8_t*>(first),
                                    int64_t(rowLength) * 4 * (r.height - 1) + int64_t(r.width) * 4);
                        // The target is relative to the tile: x 300 in column 1 of 256-pixel tiles
                        // becomes 300 - 256 = 44.
                        tile->UpdateRegion(0, {r.x - tileX, r.y - tileY, r.width, r.height},
                                           TextureFormatOfPixels(part), part, 0);
                    }
                }
        // Must come after the copying, since it overwrites the changed rectangles in the same
        // storage; Draw then finds the shown ones.
        PrepareTiles(shown);
    }

    void Canvas::Draw()
    {
        Display* display = GetDisplay();
        if (!display || !m_vertexLayout)
            return;
        Display::DisplayContext* context = display->GetContext();
        // Wireframe is turned off so that the quads are filled, and the flag is remembered because
        // it has to be put back at the end.
        const bool wireframe = (context->flagsA & Display::DisplayContext::kWireframe) != 0;
        if (wireframe)
            display->SetWireframeCached(false);
        if (context->cullMode != 0)
            display->SetCullModeCached(0);
        const uint32_t colour = display->PackColour(m_colour);
        const float texel = display->GetPixelCentreOffset();
        const float tileWidth = float(m_tileWidth), tileHeight = float(m_tileHeight);
        for (int32_t column = 0; column < m_columns; ++column)
            for (int32_t row = 0; row < m_rows; ++row)
            {
                const size_t i = size_t(TileIndex(column, row));
                DisplayTexture* tile = m_tiles[i];
                if (!tile || m_tileRectCounts[i] == 0)
                    continue;
                tile->Bind(0);
                const int32_t tileX = column * m_tileWidth, tileY = row * m_tileHeight;
                for (int32_t k = 0; k < m_tileRectCounts[i]; ++k)
                {
                    const Rect& r = m_tileRects[i][size_t(k)];
                    // Texture coordinates are fractions of the full tile size, even for a clipped
                    // edge tile. A rectangle at x 300, 100 wide, in a 256-pixel tile starting at
                    // 256 runs from 44 / 256 to 144 / 256.
                    float u0 = float(r.x - tileX) / tileWidth, v0 = float(r.y - tileY) / tileHeight;
                    float u1 = u0 + float(r.width) / tileWidth, v1 = v0 + float(r.height) / tileHeight;
                    // Both edges move by the same amount, so the sampled size is unchanged; an
                    // offset of 0.5 on a 256-pixel tile shifts u by 1 / 512.
                    if (texel != 0.0f)
                    {
                        u0 -= texel / tileWidth;
                        u1 -= texel / tileWidth;
                        v0 -= texel / tileHeight;
                        v1 -= texel / tileHeight;
                    }
                    // The scale applies to canvas coordinates before the position is added, so the
                    // position itself is in unscaled target units: x 300 at scale 2 and position
                    // 10 lands at 610.
                    const float x0 = float(r.x) * m_scale + float(m_position.x);
                    const float y0 = float(r.y) * m_scale + float(m_position.y);
                    const float x1 = x0 + float(r.width) * m_scale, y1 = y0 + float(r.height) * m_scale;
                    const CanvasVertex quad[4] = {{{x0, y0, 0}, colour, {u0, v0}},
                                                  {{x1, y0, 0}, colour, {u1, v0}},
                                                  {{x1, y1, 0}, colour, {u1, v1}},
                                                  {{x0, y1, 0}, colour, {u0, v1}}};
                    display->DrawThroughVertexType(kVertexLayout, 5, 2, quad, 4);
                }
            }
        if (wireframe)
            display->SetWireframeCached(true);
    }
}
