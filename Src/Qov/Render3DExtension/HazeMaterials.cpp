/*
 * Draws heat shimmer by drawing sheets of geometry textured with the frame-buffer picture behind
 * them, shifted by an offset texture. A haze material queues its chunks in a cache, which stores
 * each clip matrix and grows a screen rectangle around them; the flush copies that rectangle tile
 * by tile and draws the queue over each tile. Offset texture, phase and scale live in the cache,
 * so materials sharing it shimmer alike. A second material batches opaque chunks by material in
 * another cache and passes blended ones to the blend cache. BeginView must precede queuing, since
 * it empties the queues and prepares the haze programs and copy texture.
 */
#include "Qov/Render3DExtension/HazeMaterials.h"

#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace Qov
{
    namespace
    {
        // The source is looked up on the first call and kept for later ones.
        LogSource* HazeLog()
        {
            static LogSource* const source = Log::GetSource("Materials");
            return source;
        }

        // The shimmer's vertex program: the clip position from the rows in locals 0-3, the offset lookup
        // (local 5), the projective copy lookup (local 4) and the displacement scale (local 6) times t.
        constexpr const char* kHazeVertexText = R"(version 2.0
// Heat-haze shimmer: reads the frame-buffer copy at the sheet's own screen place, displaced by an offset texture.
vertexProgram(HazeShimmer_Vtx)
{
    program HazeShimmer_NoTex(PT) = OneTex;
}
API(common)
{
    PARAM rows[4] = { program.local[0..3] };
    PARAM screenTexel = program.local[4];
    PARAM offsetTexel = program.local[5];
    PARAM offsetScale = program.local[6];
    TEMP c;
    TEMP l;
    DP4 c.x, rows[0], vertex.position;
    DP4 c.y, rows[1], vertex.position;
    DP4 c.z, rows[2], vertex.position;
    DP4 c.w, rows[3], vertex.position;
    MOV result.position, c;
%ifdef OneTex
    MUL l, c.w, offsetTexel.zwxx;
    MAD l, c, offsetTexel.xyzz, l;
    MOV l.w, c.w;
    MOV result.texcoord[0], l;
%endif
    MUL l, c.w, screenTexel.zwxx;
    MAD l, c, screenTexel.xyzz, l;
    MOV l.w, c.w;
    MOV result.texcoord[1], l;
    MUL result.texcoord[2], vertex.texcoord[0].y, offsetScale;
}
)";

        // The shimmer's fragment program in both fragment-program dialects: the offset read projectively,
        // centred by the scale, displaces the copy lookup; alpha is one.
        constexpr const char* kHazeCombinerText = R"(version 1.1
// Heat-haze shimmer: t0 the offset texture, t1 the frame-buffer copy.
header(HazeShimmer)
{
}
API_NATIVE(OpenGL)
{
!!FP1.0
TEX R0, f[TEX0].xyww, TEX0, 2D;
RCP R1.x, f[TEX0].w;
MUL R0.xy, R0, R1.x;
TXP R0, f[TEX0], TEX0, 2D;
MUL R0.xy, R0, f[TEX2];
ADD R0.xy, R0, -f[TEX2].zwzw;
RCP R1.x, f[TEX1].w;
MAD R1.xy, f[TEX1], R1.x, R0;
TEX o[COLR].xyz, R1, TEX1, 2D;
MOV o[COLR].w, {1, 1, 1, 1};
END
}
API_NATIVE(OpenGL)
{
!!ARBfp1.0
TEMP o;
TEMP p;
TXP o, fragment.texcoord[0], texture[0], 2D;
MUL o.xy, o, fragment.texcoord[2];
SUB o.xy, o, fragment.texcoord[2].zwzw;
RCP p.x, fragment.texcoord[1].w;
MAD p.xy, fragment.texcoord[1], p.x, o;
TEX result.color.xyz, p, texture[1], 2D;
MOV result.color.w, 1;
END
}
)";

        // Vertex numbers of primitive i (from 0) of a chunk by its primitive kind; false for kinds that make no
        // triangles.
        bool HazeTriangleOf(int32_t kind, uint32_t i, uint32_t out[3])
        {
            // The results are positions in the index list when the chunk has one, otherwise vertex
            // numbers; GetScreenBounds resolves and range-checks them. For an unknown kind out
            // stays unset, so test the return value before reading it.
            switch (kind)
            {
            case kPrimTriangles:
                out[0] = 3 * i;
                out[1] = 3 * i + 1;
                out[2] = 3 * i + 2;
                return true;
            case kPrimTriangleStrip:
                // Every other triangle of a strip turns the other way.
                out[0] = i;
                // Triangle 0 is 0, 1, 2, while triangle 1 comes out as 1, 3, 2 instead of 1, 2, 3,
                // which keeps both facing the same way.
                out[1] = (i & 1) ? i + 2 : i + 1;
                out[2] = (i & 1) ? i + 1 : i + 2;
                return true;
            case kPrimTriangleFan:
                // Each fan triangle shares vertex 0: for i = 2 the corners are 0, 3, 4.
                out[0] = 0;
                out[1] = i + 1;
                out[2] = i + 2;
                return true;
            default:
                return false;
            }
        }
    }

    // ---- HazeChunkCache ----

    void HazeChunkCache::RegisterProgramTexts()
    {
        // Both the plugin registration and the cache constructor come through here, so the once
        // flag keeps the texts from being registered twice. BeginView later asks for the programs
        // by these same name constants.
        static std::once_flag once;
        std::call_once(once, [] {
            RegisterInlineGfxPrograms(TextBuffer(kVertexSourceName), kHazeVertexText);
            RegisterTextureCombinerSource(PooledString(kCombinerName), kHazeCombinerText);
        });
    }

    const char* HazeChunkCache::VertexProgramText() { return kHazeVertexText; }
    const char* HazeChunkCache::CombinerText() { return kHazeCombinerText; }

    // Registering the texts here as well lets a cache work when it is built without the plugin
    // registration. With a null kernel the cache is not attached, and setting the offset texture
    // by name yields none.
    HazeChunkCache::HazeChunkCache(RenderKernel* kernel)
        : RenderingCache(PooledString(kName), kOrder), Modifier(PooledString(kName), kPriority), m_kernel(kernel)
    {
        RegisterProgramTexts();
        if (kernel)
            AttachToKernel(kernel);
    }

    // Samples the strength that Flush uses until the next call. The values are distances in
    // copy-texture coordinates: where t is 1, a scale of 0.01 shifts the lookup by at most about 5
    // texels across a 512-texel width.
    void HazeChunkCache::EvaluateScale(float dayTime)
    {
        const Vector2 scale = scaleTrack.Evaluate(dayTime);
        scaleX = scale.x;
        scaleY = scale.y;
    }

    // Each pointer can still be null, because BeginView may never have run or may have stopped at
    // a step that failed.
    HazeChunkCache::~HazeChunkCache()
    {
        if (m_copyTexture)
            m_copyTexture->Release();
        if (m_offsetTexture)
            m_offsetTexture->Release();
        if (m_program)
            m_program->Release();
        if (m_combiner)
            m_combiner->Release();
    }

    int HazeChunkCache::Update(float dt)
    {
        AdvancePhase(dt);
        return kModifierOk;
    }

    // The phase is subtracted from the offset texture's vertical coordinate in Flush, so the
    // pattern scrolls; one whole turn moves it by exactly one texture height, which a repeating
    // texture does not show.
    void HazeChunkCache::AdvancePhase(float dt)
    {
        // Level data may give any speed: whole turns are taken off so that the phase stays in [0, 1].
        float phase = m_phase + dt * speed;
        // The phase feeds back into itself each step, so one infinite or NaN value would otherwise
        // stay in it for good.
        if (!std::isfinite(phase))
            phase = 0.0f;
        if (phase > 1.0f || phase < 0.0f)
        {
            // The common small overshoot takes a plain subtraction: 1.1 becomes 0.1. Larger or
            // negative values go through floor: 3.25 becomes 0.25, and -0.25 becomes 0.75 because
            // its floor is -1. Exactly 1 is left as it is.
            if (phase > 1.0f && phase - 1.0f <= 1.0f)
                phase -= 1.0f;
            else
                phase -= std::floor(phase);
        }
        m_phase = phase;
    }

    // The old texture is dropped first, so a null name or a missing texture manager leaves the
    // haze without one and Flush draws nothing. The name is remembered even if no texture was
    // found. The reference from GetTexture is kept without a further AddRef and given back in
    // ReleaseOffsetTexture.
    void HazeChunkCache::SetOffsetTexture(ResourceDatabase* database, const char* name)
    {
        ReleaseOffsetTexture();
        TextureManager* textures = m_kernel ? m_kernel->GetTextureManager() : nullptr;
        m_offsetTexture = textures && name ? textures->GetTexture(database, name) : nullptr;
        if (name)
            m_offsetTextureName = PooledString(name);
    }

    void HazeChunkCache::SetOffsetTexture(Texture* texture)
    {
        // The new reference is taken before the old one is dropped: if the caller passes the
        // texture already held, releasing first could destroy it. The stored name ends up empty on
        // this path.
        if (texture)
            texture->AddRef();
        ReleaseOffsetTexture();
        m_offsetTexture = texture;
    }

    // Clears the name along with the pointer, so callers that want a name must set it afterwards.
    void HazeChunkCache::ReleaseOffsetTexture()
    {
        if (m_offsetTexture)
            m_offsetTexture->Release();
        m_offsetTexture = nullptr;
        m_offsetTextureName = PooledString();
    }

    // The two lists are emptied together because Flush finds the matrix of chunk i at m_rows[i *
    // 16]. The screen rectangle is not touched here; BeginView restarts it.
    void HazeChunkCache::BeginFrame()
    {
        m_chunks.clear();
        m_rows.clear();
    }

    void HazeChunkCache::Reset() { BeginFrame(); }

    // Restarts the queue for each view, then creates the display objects on the first pass. Any
    // step that fails returns with its pointer null, and Flush tests those pointers before it
    // draws.
    void HazeChunkCache::BeginView(Display* display, Layer*)
    {
        m_dirty = Rect();
        BeginFrame();
        if (m_prepared)
            return;
        // Set before the attempts, so a failed creation is not tried and logged again for every
        // view.
        m_prepared = 1;
        if (!display)
            return;
        if (!m_program)
        {
            VertexProgramManager* programs = display->GetVertexProgramManager();
            if (!programs)
                return;
            int result = 0;
            if (programs->GetProgramForType(result, m_kernel, m_program, nullptr, false,
                                            PooledString(kVertexProgramName), PooledString(kVertexSourceName),
                                            nullptr, nullptr) != 0)
            {
                Log::Print(HazeLog(), "Haze: no vertex program \"%s\" (result %d): the haze is not drawn",
                           kVertexProgramName, result);
                m_program = nullptr;
                return;
            }
        }
        if (!m_combiner)
        {
            TextureCombinerManager* combiners = display->GetTextureCombinerManager();
            if (!combiners)
                return;
            int result = 0;
            if (combiners->GetCombiner(result, m_kernel, m_combiner, PooledString(kCombinerName), nullptr) != 0)
            {
                Log::Print(HazeLog(), "Haze: no texture program \"%s\" (result %d): the haze is not drawn",
                           kCombinerName, result);
                m_combiner = nullptr;
                return;
            }
        }
        if (!m_copyTexture)
        {
            DisplayTexture* copy = display->CreateTexture();
            if (!copy)
                return;
            TextureDescription description;
            description.size = {kCopyWidth, kCopyHeight};
            description.format = 1;
            description.dimension = 0;
            description.levels = 1;
            description.minFilter = 1;
            description.magFilter = 1;
            description.tileS = 1;
            description.tileT = 1;
            // Storage only: the buffer has no pixels (nor a pixel format), so the texture's own format is named.
            PixelBuffer storage;
            if (!copy->Create(description) ||
                !storage.Create({kCopyWidth, kCopyHeight}, 0, 5, PixelBuffer::kNoPixelMemory, 0) ||
                !copy->Upload(0, description.format, storage, 0))
            {
                Log::Print(HazeLog(), "Haze: no %d x %d copy texture: the haze is not drawn", kCopyWidth,
                           kCopyHeight);
                // The texture is not yet stored in the member, so this local reference has to be
                // given back here.
                copy->Release();
                return;
            }
            // Stored only once its storage exists, so a non-null member means that Flush can copy
            // into it.
            m_copyTexture = copy;
        }
    }

    // Empty rectangles are ignored, otherwise a default one at the origin would stretch the result
    // to the corner. For a = {10, 10, 20, 20} and b = {25, 5, 10, 10} the right edge is 35 and the
    // far y edge is 30, giving {10, 5, 25, 25}.
    Rect HazeChunkCache::Unite(const Rect& a, const Rect& b)
    {
        if (b.IsEmpty())
            return a;
        if (a.IsEmpty())
            return b;
        Rect u;
        u.x = std::min(a.x, b.x);
        u.y = std::min(a.y, b.y);
        u.width = std::max(a.x + a.width, b.x + b.width) - u.x;
        u.height = std::max(a.y + a.height, b.y + b.height) - u.y;
        return u;
    }

    // Projects the chunk's triangles on the processor and returns the pixel box around those with
    // at least one corner in view. viewY counts from the top of the display, while the returned y
    // counts from the bottom. The result is empty without positions or when no triangle qualifies.
    Rect HazeChunkCache::GetScreenBounds(GeometryChunk& chunk, const Matrix4& clip, int32_t viewX, int32_t viewY,
                                         int32_t viewWidth, int32_t viewHeight, int32_t displayHeight)
    {
        Rect bounds;
        const ComponentAccess positions = chunk.GetComponent(kVcPosition);
        if (!positions.data)
            return bounds;
        const uint32_t vertexCount = chunk.GetVertexCount();
        // Without usable indices the triangle corners address the vertices directly.
        const uint16_t* indices = chunk.GetIndexCount() ? chunk.GetIndices() : nullptr;
        const uint32_t indexCount = indices ? chunk.GetIndexCount() : 0;
        const int32_t kind = chunk.GetPrimitiveKind();
        const float w = float(viewWidth), h = float(viewHeight);
        for (uint32_t i = 0; i < chunk.GetPrimitiveCount(); ++i)
        {
            uint32_t number[3];
            // The kind is the same for the whole chunk, so once it yields no triangle the
            // remaining primitives cannot either.
            if (!HazeTriangleOf(kind, i, number))
                break;
            Vector4 q[3];
            bool usable = true, inside = false;
            for (int k = 0; k < 3 && usable; ++k)
            {
                uint32_t v = number[k];
                if (indices)
                {
                    if (v >= indexCount)
                    {
                        usable = false;
                        break;
                    }
                    v = indices[v];
                }
                // A primitive that leaves the chunk's blocks is skipped.
                if (v >= vertexCount)
                {
                    usable = false;
                    break;
                }
                float p[3];
                // Copied by bytes because the stride may place positions where a float pointer
                // would be misaligned.
                std::memcpy(p, positions.data + size_t(v) * positions.stride, sizeof p);
                clip.Transform(Vector4(p[0], p[1], p[2], 1.0f), q[k]);
                // Tests x and y against w before dividing, so a corner behind the eye (negative w)
                // does not count as inside. Depth is not tested.
                if (q[k].w >= 0 && -q[k].w <= q[k].x && q[k].x <= q[k].w && -q[k].w <= q[k].y && q[k].y <= q[k].w)
                    inside = true;
            }
            if (!usable || !inside)
                continue;
            // The start values lie just beyond the visible range of -1 to 1, so a corner in view
            // replaces them.
            float xmin = 2, ymin = 2, xmax = -2, ymax = -2;
            for (const Vector4& v : q)
            {
                const float x = v.x / v.w, y = v.y / v.w;
                xmin = std::min(xmin, x);
                xmax = std::max(xmax, x);
                ymin = std::min(ymin, y);
                ymax = std::max(ymax, y);
            }
            // Maps -1..1 to 0..1 and cuts off what lies outside the view. In a view 800 pixels
            // wide, x from -0.5 to 0.25 becomes 0.25 to 0.625, hence r.x = 200 and a width of 300
            // + 1.
            const float x0 = std::max(0.0f, (xmin + 1) / 2), y0 = std::max(0.0f, (ymin + 1) / 2);
            const float x1 = std::min(1.0f, (xmax + 1) / 2), y1 = std::min(1.0f, (ymax + 1) / 2);
            Rect r;
            // A corner exactly on the far edge gives x0 = 1, which would be one pixel past the
            // view; the limit keeps it on the last column.
            r.x = std::min(viewWidth - 1, int32_t(x0 * w));
            r.y = std::min(viewHeight - 1, int32_t(y0 * h));
            // The added pixel makes up for truncation and keeps a very thin triangle from giving
            // an empty rectangle, which Unite would ignore.
            r.width = std::min(viewWidth, int32_t(w * (x1 - x0)) + 1);
            r.height = std::min(viewHeight, int32_t(h * (y1 - y0)) + 1);
            bounds = Unite(bounds, r);
        }
        if (!bounds.IsEmpty())
        {
            bounds.x += viewX;
            // Converts the view's offset from the top into one from the bottom: with a display 720
            // high and a view 600 high starting at 20, the view's lower edge is at 100.
            bounds.y += displayHeight - viewY - viewHeight;
        }
        return bounds;
    }

    // Nothing is drawn here: the chunk, its matrix and its screen area are recorded for Flush.
    // While the cache is disabled the chunk is dropped. The material and lights are unused, as the
    // haze has its own programs and no lighting.
    void HazeChunkCache::AddChunk(Display& display, Layer* view, Material*, GeometryChunk* chunk, const LightList*,
                                  const Matrix4& matrix)
    {
        if (!m_enabled || !chunk)
            return;
        m_chunks.push_back(chunk);
        Matrix4 clip;
        // The projection is read now and stored with the chunk's matrix, since it may have changed
        // by the time Flush runs.
        display.GetProjectionMatrix(clip);
        clip.MultiplyInPlace(matrix);
        const ViewContext* context = ViewContextOf(view);
        ViewRect rect;
        if (context)
            rect = context->GetPixelRect();
        else
        {
            rect.width = display.GetWidth();
            rect.height = display.GetHeight();
        }
        const Rect bounds =
            GetScreenBounds(*chunk, clip, rect.x, rect.y, rect.width, rect.height, display.GetHeight());
        // Stored row by row, since the vertex program forms each clip coordinate as the dot
        // product of one row and the position. A chunk with empty bounds still gets its 16 values,
        // which keeps the lists in step.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m_rows.push_back(clip.At(r, c));
        m_dirty = Unite(m_dirty, bounds);
    }

    // Draws the queue over a copy of what the frame buffer holds at this moment, so anything drawn
    // later is not distorted. The queue is left as it is; BeginFrame empties it. If a texture or
    // program is missing, no state is changed.
    void HazeChunkCache::Flush(Display* display, Layer* view)
    {
        if (!display || !m_offsetTexture || !m_copyTexture || !m_program || !m_combiner || m_chunks.empty())
            return;
        Display::DisplayContext& state = *display->GetContext();
        const DisplayRect savedScissor = state.scissor;
        m_program->Enable(true);
        m_combiner->Begin();
        // With the vertex program this gives u = tilingX * (x + 1) / 2 and v = tilingY * (y + 1) /
        // 2 - phase for x and y in -1..1, so the pattern repeats tiling times across the view and
        // is fixed to the screen, not to the sheet.
        const float offsetTexel[4] = {tilingX / 2, tilingY / 2, tilingX / 2, tilingY / 2 - m_phase};
        // The fragment program computes sample * 2 * scale - scale, both multiplied by the
        // vertex's t. A sample of 0.5 therefore moves nothing, 1 moves by +scale and 0 by -scale,
        // and the shimmer fades out where t reaches 0.
        const float offsetScale[4] = {2 * scaleX, 2 * scaleY, scaleX, scaleY};
        m_program->SetLocalParameter(5, offsetTexel);
        m_program->SetLocalParameter(6, offsetScale);
        // The context mirrors the display's state, so each change is made in both; otherwise later
        // code that compares against it would skip a needed call.
        if (state.flagsA & Display::DisplayContext::kDepthWrite)
        {
            display->SetWriteMask(2, 0);
            state.flagsA &= uint8_t(~Display::DisplayContext::kDepthWrite);
        }
        const ViewContext* context = ViewContextOf(view);
        ViewRect rect;
        if (context)
            rect = context->GetPixelRect();
        else
        {
            rect.width = display->GetWidth();
            rect.height = display->GetHeight();
        }
        const float vw = float(rect.width), vh = float(rect.height);
        // The dirty rectangle counts y from the bottom, so the view's origin is converted to match
        // before the two are subtracted below.
        const int32_t vx = rect.x, vy = display->GetHeight() - rect.y - rect.height;
        // The area is cut into tiles no larger than the copy texture, and the whole queue is drawn
        // again for each one. A width of 700 with 512-pixel tiles gives columns of 512 and 188.
        for (int32_t x = m_dirty.x; x < m_dirty.x + m_dirty.width; x += kCopyWidth)
            for (int32_t y = m_dirty.y; y < m_dirty.y + m_dirty.height; y += kCopyHeight)
            {
                const int32_t tw = std::min(kCopyWidth, m_dirty.x + m_dirty.width - x);
                const int32_t th = std::min(kCopyHeight, m_dirty.y + m_dirty.height - y);
                // The copy must come before the tile's draws, or the shimmer would read its own
                // output.
                m_copyTexture->CopyFromFrameBuffer(0, Point{x, y}, Rect{0, 0, tw, th}, 0);
                const DisplayRect scissor{x, y, tw, th};
                // Limits drawing to the pixels the copy holds. It also leaves the neighbouring
                // tiles untouched until their own copy is taken, so no tile picks up haze that is
                // already distorted.
                if (!(state.scissor == scissor))
                {
                    display->SetScissor(scissor);
                    state.scissor = scissor;
                }
                // Turns a clip position into a place in the copied tile. For a view 800 wide at vx
                // = 0 and a tile at x = 512, clip x = 0.5 with w = 1 is pixel 600: 0.390625 +
                // 0.78125 - 1 = 0.171875, which is 88 / 512. The divisors assume a 512 by 256 copy
                // and must change together with kCopyWidth and kCopyHeight.
                const float screenTexel[4] = {vw / 1024, vh / 512, vw / 1024 - float(x - vx) / 512,
                                              vh / 512 - float(y - vy) / 256};
                m_program->SetLocalParameter(4, screenTexel);
                m_offsetTexture->Bind(0);
                m_copyTexture->Bind(1);
                for (size_t i = 0; i < m_chunks.size(); ++i)
                {
                    // Four rows per chunk fill locals 0 to 3; locals 4 to 6 keep the values set
                    // above for the whole tile.
                    m_program->SetLocalParameters(0, m_rows.data() + i * 16, 4);
                    GeometryChunkSingleStream* single = m_chunks[i]->AsSingleStream();
                    if (!single)
                        continue;
                    single->GetVertexTypeFor(*display);
                    single->Draw(*display, nullptr, true);
                }
                display->ResetTexEnv(0);
                display->ResetTexEnv(1);
            }
        m_program->End();
        m_combiner->End();
        // Depth writing is on after a flush, whatever it was before, while the scissor goes back
        // to its saved value.
        if (!(state.flagsA & Display::DisplayContext::kDepthWrite))
        {
            display->SetWriteMask(2, 1);
            state.flagsA |= Display::DisplayContext::kDepthWrite;
        }
        if (!(state.scissor == savedScissor))
        {
            display->SetScissor(savedScissor);
            state.scissor = savedScissor;
        }
    }

    // Without the flag nothing happens at the layer's start and the queue carries on; LayerEnd
    // follows the same rule.
    void HazeChunkCache::LayerBegin(Display* display, Layer* view, bool flag)
    {
        if (flag)
            FlushAndRestart(display, view);
    }

    void HazeChunkCache::LayerEnd(Display* display, Layer* view, bool flag)
    {
        if (flag)
            FlushAndRestart(display, view);
    }

    // ---- HazeMaterial ----

    HazeMaterial::HazeMaterial(MaterialManager* manager, HazeChunkCache* cache) : Material(manager), m_cache(cache)
    {
        if (m_cache)
            m_cache->AddRef();
    }

    HazeMaterial::~HazeMaterial()
    {
        if (m_cache)
            m_cache->Release();
    }

    PooledString HazeMaterial::GetType() const
    {
        static const PooledString kType("haze");
        return kType;
    }

    // Goes through the type's factory, so the copy gets its cache the way any new haze material
    // does. Returns null if no material of the type can be made.
    Material* HazeMaterial::Clone()
    {
        Material* copy = CreateMaterialOfType(GetType(), m_manager);
        if (copy)
            CloneInto(*copy);
        return copy;
    }

    bool HazeMaterial::Equals(const Material& other) const
    {
        // The exact type is compared first, so EqualProperties never meets a different kind of
        // material.
        return typeid(*this) == typeid(other) && EqualProperties(other);
    }

    // The material has no texture of its own, as the offset texture belongs to the cache. The
    // request is ignored but reported as done, and the by-name form behaves the same.
    int HazeMaterial::SetTexture(int, Texture*, int32_t) { return kTextureDone; }

    int HazeMaterial::SetTextureByName(int, ResourceDatabase*, const char*, int32_t) { return kTextureDone; }

    void HazeMaterial::Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                              const Matrix4& matrix)
    {
        if (display && m_cache)
            m_cache->AddChunk(*display, view, this, chunk, lights, matrix);
    }

    // The layout carries a position and one texture coordinate pair, which is what the vertex
    // program reads; the pair's second value sets the shimmer strength at that vertex. Returns
    // null when the pass flags are refused or the chunk cannot be made.
    GeometryChunk* HazeMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                             uint32_t extra, int32_t usage, const ChunkCreateInfo* info)
    {
        uint32_t flags = 0;
        if (!GetMaterialPassFlags(usage, info, flags))
            return nullptr;
        // The cache measures the chunks on the processor and draws them through its own program.
        GeometryChunkPacked* chunk = CreatePackedChunk(PackedVertexTraits<PackedVertexPT>::kLayout, true, vertexCount,
                                                       primitiveCount, indexCount, extra, flags);
        if (!chunk)
            return nullptr;
        chunk->SetClientArrays(true);
        chunk->SetStatic();
        chunk->SetBufferMode(-2, false);
        return chunk;
    }

    // ---- PreHazeChunkCache ----

    PreHazeChunkCache::PreHazeChunkCache() : RenderingCache(PooledString(kName), kOrder) {}

    void PreHazeChunkCache::Reset() { m_slotCount = 0; }

    void PreHazeChunkCache::BeginView(Display*, Layer*) { m_slotCount = 0; }

    // A single chunk takes the simple call and several go as one batch; an empty slot draws
    // nothing. The count is not cleared, so a caller that refills the slot must do that.
    void PreHazeChunkCache::DrawSlot(Display& display, Layer* view, uint32_t slot)
    {
        if (m_counts[slot] == 1)
            m_materials[slot]->DrawChunk(display, view, m_chunks[slot][0], m_lights[slot][0], m_matrices[slot][0]);
        else if (m_counts[slot] > 1)
            m_materials[slot]->DrawChunks(display, view, m_chunks[slot], m_lights[slot], m_matrices[slot],
                                          m_counts[slot]);
    }

    // Gathers chunks by material so that each batch shares one setup. Drawing follows slots rather
    // than arrival, which suits opaque chunks; Submit sends blended ones elsewhere.
    void PreHazeChunkCache::AddChunk(Display& display, Layer* view, Material* material, GeometryChunk* chunk,
                                     const LightList* lights, const Matrix4& matrix)
    {
        uint32_t slot = 0, fullest = 0;
        // Also notes the fullest slot on the way, for use if none matches. With counts 3, 7 and 5
        // it ends at slot 1; on a tie the earlier slot wins.
        for (; slot < m_slotCount && m_materials[slot] != material; ++slot)
            if (m_counts[slot] > m_counts[fullest])
                fullest = slot;
        if (slot < m_slotCount)
        {
            // A full slot is drawn at once and reused for the same material, so the write below
            // stays within kEntries.
            if (m_counts[slot] == kEntries)
            {
                DrawSlot(display, view, slot);
                m_counts[slot] = 0;
            }
        }
        else if (m_slotCount < kSlots)
        {
            slot = m_slotCount++;
            m_materials[slot] = material;
            m_counts[slot] = 0;
        }
        else
        {
            // With no slot free, giving up the fullest one draws the largest batch and lets the
            // smaller ones go on growing. It must be drawn before its material is replaced.
            DrawSlot(display, view, fullest);
            slot = fullest;
            m_materials[slot] = material;
            m_counts[slot] = 0;
        }
        const uint32_t i = m_counts[slot]++;
        m_chunks[slot][i] = chunk;
        m_lights[slot][i] = lights;
        m_matrices[slot][i] = matrix;
    }

    // Slots are drawn in the order they were claimed. The counts remain, so Reset or BeginView has
    // to run before new chunks are added, or these would be drawn again.
    void PreHazeChunkCache::Flush(Display* display, Layer* view)
    {
        if (!display)
            return;
        for (uint32_t slot = 0; slot < m_slotCount; ++slot)
            DrawSlot(*display, view, slot);
    }

    void PreHazeChunkCache::LayerBegin(Display* display, Layer* view, bool flag)
    {
        if (flag)
            FlushAndRestart(display, view);
    }

    void PreHazeChunkCache::LayerEnd(Display* display, Layer* view, bool flag)
    {
        if (flag)
            FlushAndRestart(display, view);
    }

    // ---- HazeOneTextureMaterial ----

    HazeOneTextureMaterial::HazeOneTextureMaterial(MaterialManager* manager, PreHazeChunkCache* preHaze,
                                                   AlphaMaskCache* maskCache, AlphaBlendCache* blendCache)
        : OneTextureMaterial(manager, nullptr, maskCache, blendCache), m_preHaze(preHaze)
    {
        if (m_preHaze)
            m_preHaze->AddRef();
    }

    HazeOneTextureMaterial::~HazeOneTextureMaterial()
    {
        if (m_preHaze)
            m_preHaze->Release();
    }

    PooledString HazeOneTextureMaterial::GetType() const
    {
        static const PooledString kType("onetexhaze");
        return kType;
    }

    Material* HazeOneTextureMaterial::Clone() { return OneTextureMaterial::Clone(); }

    // Without a display, a chunk or either of the two caches used here nothing is queued, so a
    // material made with a null kernel draws nothing.
    void HazeOneTextureMaterial::Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                                        const Matrix4& matrix)
    {
        if (!display || !chunk || !m_preHaze || !m_blendCache)
            return;
        // The material's and the chunk's alpha are multiplied, so either can make it translucent:
        // 1.0 * 0.5 is below 1 and goes to the blend cache even when the material itself needs no
        // blending.
        if (NeedsBlending() || m_alpha * chunk->GetAlpha() < 1.0f)
            m_blendCache->AddChunk(*display, view, this, chunk, lights, matrix);
        else
            m_preHaze->AddChunk(*display, view, this, chunk, lights, matrix);
    }

    namespace
    {
        class HazeMaterialPlugin : public MaterialPlugin
        {
        public:
            using MaterialPlugin::MaterialPlugin;

            // No other kind draws haze: a display without the programs gets none.
            bool IsSupported(Display* display, PooledString* kind) override
            {
                if (display && display->HasCapability(HazeChunkCache::kCapVertexPrograms11) &&
                    display->HasCapability(HazeChunkCache::kCapFragmentPrograms))
                    return true;
                if (kind)
                    *kind = PooledString();
                return false;
            }

            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                // The lambda is needed because this cache's constructor takes the kernel; the
                // caches of the other plugin are made without arguments.
                if (kernel)
                    HoldKernelCache(kernel, m_cache, [kernel] { return new HazeChunkCache(kernel); });
                // With a null kernel the material gets no cache, even if one is held from an
                // earlier call, and its Submit then does nothing.
                auto* material = new HazeMaterial(manager, kernel ? m_cache : nullptr);
                material->SetFactory(this);
                return material;
            }

        protected:
            ~HazeMaterialPlugin() override
            {
                // Gives back only the plugin's own reference; each material holds another, so the
                // cache can outlive the plugin.
                if (m_cache)
                    m_cache->Release();
            }

        private:
            HazeChunkCache* m_cache = nullptr;
        };

        class HazeOneTextureMaterialPlugin : public MaterialPlugin
        {
        public:
            using MaterialPlugin::MaterialPlugin;

            // Accepts any display, even null, and leaves kind unchanged.
            bool IsSupported(Display*, PooledString*) override { return true; }

            Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override
            {
                if (kernel)
                {
                    HoldKernelCache(kernel, m_preHaze);
                    HoldKernelCache(kernel, m_maskCache);
                    HoldKernelCache(kernel, m_blendCache);
                }
                // The material takes its own reference to the pre-haze cache, separate from the
                // one the plugin keeps until it is destroyed.
                auto* material = new HazeOneTextureMaterial(manager, kernel ? m_preHaze : nullptr,
                                                            kernel ? m_maskCache : nullptr,
                                                            kernel ? m_blendCache : nullptr);
                material->SetFactory(this);
                return material;
            }

        protected:
            ~HazeOneTextureMaterialPlugin() override
            {
                if (m_preHaze)
                    m_preHaze->Release();
                if (m_maskCache)
                    m_maskCache->Release();
                if (m_blendCache)
                    m_blendCache->Release();
            }

        private:
            PreHazeChunkCache* m_preHaze = nullptr;
            AlphaMaskCache* m_maskCache = nullptr;
            AlphaBlendCache* m_blendCache = nullptr;
        };
    }

    namespace PluginRegistration
    {
        void RegisterHazeMaterial(const PluginEntry& entry)
        {
            // Before any display: every program manager made later compiles the texts.
            HazeChunkCache::RegisterProgramTexts();
            // The static makes the factory on the first call; a later call with another entry
            // creates nothing.
            static HazeMaterialPlugin* const factory = NewPluginFactory<HazeMaterialPlugin>(entry);
            (void)factory;
        }

        void RegisterHazeOneTextureMaterial(const PluginEntry& entry)
        {
            static HazeOneTextureMaterialPlugin* const factory = NewPluginFactory<HazeOneTextureMaterialPlugin>(entry);
            (void)factory;
        }
    }
}
