/*
 * Draws stencil shadows in two stages: each queued volume is counted into the stencil buffer, then
 * one quad darkens the marked pixels. Generators and render data share a single state object, with
 * one count deciding how long the cache and dark layer live and another how long the vertex
 * programs do. On a flush, DrawShadowVolume takes geometry either from a program buffer or from
 * CapShadowAtNearPlane, limits drawing with ShadowScreenRect and issues the stencil draws. The
 * dark layer's quad has to come after the last volume, because it reads the counts they leave
 * behind.
 */
#include "Qov/Render3DFoundation/ShadowRender.h"

#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/Render3DFoundation/ShadowVolumeGeom.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Written in the engine's vertex-program language. Vertices with w = 1 stay; the extrusion variants move
        // the w = 0 copies away from the light, the apex variant puts the w = 0 apex at apexPos.
        constexpr const char* kVolumeShadowsText = R"(version 2.0
// Stencil shadow volumes over four-float positions: w = 1 keeps a vertex, w = 0 marks one to extrude.
vertexProgram(VolumeShadows)
{
    program triangleExtrude(P4) = infinitePoint;
    program quadExtrudePoint(P4) = extrusion, point;
    program triangleExtrudeCol(P4) = infinitePoint, color;
    program quadExtrudePointCol(P4) = extrusion, point, color;
}
API(common)
{
    PARAM mvp[4] = { state.matrix.mvp };
    PARAM lightPos = program.local[10];
    PARAM apexPos = program.local[11];
    PARAM volumeColor = program.local[12];
    PARAM one = { 1, 1, 1, 1 };
    ATTRIB iPos = vertex.position;
    OUTPUT oPos = result.position;
    OUTPUT oColor = result.color;
    TEMP pos, pos0, interp;
%ifdef extrusion
    MUL pos, iPos, iPos.w;
    SUB interp, one, iPos.w;
%ifdef point
    MAD pos0, iPos.w, lightPos, iPos;
%else
    MUL pos0, iPos.w, lightPos;
%endif
    MAD pos, pos0, interp, pos;
%endif
%ifdef infinitePoint
    SUB interp, one, iPos.w;
    MUL pos, iPos, iPos.w;
    MAD pos, apexPos, interp, pos;
%endif
    DP4 oPos.x, mvp[0], pos;
    DP4 oPos.y, mvp[1], pos;
    DP4 oPos.z, mvp[2], pos;
    DP4 oPos.w, mvp[3], pos;
%ifdef color
    MOV oColor, volumeColor;
%endif
}
)";

        // The index is the program choice held in render data, so the order must match the
        // kTriangleExtrude constants and the test for choices 1 and 3 in DrawShadowVolume. Entry 0
        // is never looked up: loading runs from 1 to 4.
        constexpr const char* kProgramNames[5] = {"", "triangleExtrude", "quadExtrudePoint", "triangleExtrudeCol",
                                                  "quadExtrudePointCol"};

        LogSource* ShadowLog()
        {
            static LogSource* const source = Log::GetSource("Shadows");
            return source;
        }

        // Two separate counts govern this state. `generators` covers the kernel, stencil flag and
        // cache, while `liveRenderData` covers the capabilities and programs, so either group can
        // be torn down while the other is still in use.
        struct ShadowModuleState
        {
            // The first non-null kernel to register is kept, and later ones are ignored until the
            // last generator unregisters.
            RenderKernel* kernel = nullptr;
            int32_t mode = 0;
            uint32_t generators = 0;
            bool stencil = false;
            ShadowCache* cache = nullptr;
            // Created by the ShadowCache constructor and deleted by its destructor, so it exists
            // only alongside a cache.
            ShadowDarkLayer* darkLayer = nullptr;
            // Indexed by the display's capability number. Only 6, 7, 9 and 10 are ever filled in;
            // the other entries read false.
            bool capabilities[32] = {};
            // Each non-null entry holds a reference that ReleaseShadowPrograms gives back. Entries
            // 1 to 4 are either all set or all null once loading has finished.
            VertexProgram* programs[5] = {};
            uint32_t liveRenderData = 0;
        };

        // The function-local static is built on first use, so callers do not depend on the
        // initialization order of other globals.
        ShadowModuleState& ShadowState()
        {
            static ShadowModuleState state;
            return state;
        }

        // Skips null entries and nulls the rest, so it also works on a half-filled array after a
        // failed load, and a second call releases nothing twice.
        void ReleaseShadowPrograms()
        {
            ShadowModuleState& s = ShadowState();
            for (VertexProgram*& program : s.programs)
            {
                if (program)
                    program->Release();
                program = nullptr;
            }
        }

        // Loads all four variants or none. If choice 3 fails, for example, choices 1 and 2 are
        // released again, so a test of programs[1] alone tells whether the whole set is there.
        void LoadShadowPrograms(Display& display, RenderKernel* kernel)
        {
            // Registered once; again when the registry was cleared since (the program tests do).
            const std::vector<PooledString> names = InlineVertexProgramNames();
            // One name stands for the whole family, since the four programs are registered
            // together from a single text.
            if (std::find(names.begin(), names.end(), PooledString(kProgramNames[1])) == names.end())
                RegisterInlineGfxPrograms(TextBuffer("VolumeShadows"), kVolumeShadowsText);
            VertexProgramManager* manager = display.GetVertexProgramManager();
            if (!manager)
                return;
            ShadowModuleState& s = ShadowState();
            for (int choice = 1; choice <= 4; ++choice)
            {
                int result = 0;
                VertexProgram* program = nullptr;
                // A zero return is not enough: the program pointer must have been filled in as
                // well.
                if (manager->GetProgramForType(result, kernel, program, display.GetVertexType(1), false,
                                               PooledString(kProgramNames[choice]), PooledString("VolumeShadows"),
                                               nullptr, nullptr) != 0 ||
                    !program)
                {
                    Log::Print(ShadowLog(), "Shadows: the vertex program \"%s\" did not load (result %d); volumes "
                                            "are extruded on the CPU\n",
                               kProgramNames[choice], result);
                    // Drops the variants loaded by earlier rounds of this loop, which keeps the
                    // all-or-none rule.
                    ReleaseShadowPrograms();
                    return;
                }
                s.programs[choice] = program;
            }
        }

        // One vertex of the CPU path. The display reads it as raw memory in vertex type 3, so
        // field order and size must not change; the dark layer's quad uses the same 16-byte
        // layout.
        struct ColouredVertex
        {
            float x, y, z;
            uint32_t colour;
        };
        static_assert(sizeof(ColouredVertex) == 16, "layout 3 is a position and a packed colour");

        // Forces the top byte to 255 when it comes out as zero: 0x00123456 becomes 0xFF123456. Any
        // other top byte is left as packed.
        uint32_t PackShadowColour(Display& display, const Colour& colour)
        {
            uint32_t packed = display.PackColour(colour);
            if ((packed >> 24) == 0)
                packed |= 0xFF000000u;
            return packed;
        }

        // A zero vector is returned unchanged, which avoids dividing by zero; callers must then
        // cope with a length of zero.
        Vector3 ShadowUnit(const Vector3& v)
        {
            const float length = v.Length();
            return length > 0.0f ? v * (1.0f / length) : v;
        }

        // Uses w = 1 so that the matrix's translation applies, and returns all four components
        // because the projection step needs the resulting w.
        Vector4 TransformShadowPoint(const Matrix4& m, const Vector3& p)
        {
            Vector4 out;
            m.Transform(Vector4(p.x, p.y, p.z, 1.0f), out);
            return out;
        }
    }

    const char* VolumeShadowsText() { return kVolumeShadowsText; }

    // ---- the module ----

    namespace ShadowModule
    {
        // Counts the generator even when the kernel is null, so every call needs its own
        // UnregisterGenerator. It also puts the mode back to 1, overriding an earlier SetMode.
        void RegisterGenerator(RenderKernel* kernel)
        {
            ShadowModuleState& s = ShadowState();
            s.mode = 1;
            ++s.generators;
            if (!kernel)
                return;
            if (!s.kernel)
            {
                s.kernel = kernel;
                s.stencil = kernel->GetDisplay() && kernel->GetDisplay()->HasStencil();
            }
            // Checked apart from the kernel, because the cache can be destroyed, and its pointer
            // cleared, while generators are still registered.
            if (!s.cache)
            {
                s.cache = new ShadowCache();
                kernel->AddCache(s.cache);
            }
        }

        void UnregisterGenerator()
        {
            ShadowModuleState& s = ShadowState();
            // The zero test comes first so that an unmatched call cannot wrap the unsigned count
            // round. Teardown goes on only when the count drops from 1 to 0.
            if (s.generators == 0 || --s.generators != 0)
                return;
            if (s.cache)
            {
                ShadowCache* cache = s.cache;
                // Cleared before the cache is detached and released, so ShadowCache::Get already
                // returns null during the teardown.
                s.cache = nullptr;
                if (cache->GetManager())
                    cache->GetManager()->RemoveCache(cache);
                // Gives up the module's own reference, after the manager has been told to let the
                // cache go.
                cache->Release();
            }
            // Lets the next generator bring a different kernel, whose display is then asked about
            // its stencil buffer afresh. The mode and the program state are left alone.
            s.kernel = nullptr;
            s.stencil = false;
        }

        bool StencilAvailable() { return ShadowState().stencil; }
        int32_t GetMode() { return ShadowState().mode; }
        void SetMode(int32_t mode) { ShadowState().mode = mode; }
        uint32_t GetGeneratorCount() { return ShadowState().generators; }
        uint32_t GetLiveRenderDataCount() { return ShadowState().liveRenderData; }

        VertexProgram* GetProgram(int32_t choice)
        {
            // Choice 0 and anything out of range give null, which DrawShadowVolume takes as a
            // reason to draw nothing.
            return choice >= 1 && choice <= 4 ? ShadowState().programs[choice] : nullptr;
        }

        bool HasCapability(int capability)
        {
            return capability >= 0 && capability < 32 && ShadowState().capabilities[capability];
        }
    }

    // ---- render data ----

    ShadowVolumeRenderData::ShadowVolumeRenderData(RenderKernel* kernel, int32_t volumeMode) : mode(volumeMode)
    {
        // The first live render data asks the display for its capabilities and loads the programs;
        // later ones share the result. The count rises with or without a display, because the
        // destructor lowers it in both cases.
        ShadowModuleState& s = ShadowState();
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        if (s.liveRenderData++ == 0 && display)
        {
            for (int capability : {6, 7, 9, 10})
                s.capabilities[capability] = display->HasCapability(capability);
            // Capability 10 must have been read by the loop above, as it decides whether programs
            // are loaded at all.
            if (s.capabilities[10])
                LoadShadowPrograms(*display, kernel);
        }
        // Spot volumes are extruded on the CPU: the program's point variant would leave its w = 0 copies at
        // directions from the origin, not from the light.
        if (mode == 3 && s.programs[1])
        {
            // Slot 0 is read for z-pass and slot 1 for z-fail. Testing programs[1] is enough to
            // cover the coloured variants in slots 2 and 3 too, since loading is all or none.
            programChoice[0] = kTriangleExtrude;
            programChoice[1] = kTriangleExtrude;
            programChoice[2] = kTriangleExtrudeCol;
            programChoice[3] = kTriangleExtrudeCol;
        }
    }

    ShadowVolumeRenderData::~ShadowVolumeRenderData()
    {
        ShadowModuleState& s = ShadowState();
        // The last render data to go releases the programs and forgets the capabilities, so the
        // next one made asks its display again.
        if (s.liveRenderData > 0 && --s.liveRenderData == 0)
        {
            ReleaseShadowPrograms();
            for (bool& capability : s.capabilities)
                capability = false;
        }
    }

    // ---- the dark layer ----

    ShadowDarkLayer::ShadowDarkLayer() : Overlay(PooledString(kName), kOrder, false) {}

    // Null while no ShadowCache exists.
    ShadowDarkLayer* ShadowDarkLayer::Get() { return ShadowState().darkLayer; }

    void ShadowDarkLayer::SetColour(float red, float green, float blue, float alpha)
    {
        m_colour = Colour{red, green, blue, alpha};
    }

    // Builds the quad around the view axis in eye space, draws it where the stencil is marked, and
    // puts the changed state back. It relies on the volumes having been counted already.
    void ShadowDarkLayer::DrawQuad(Display& display, const Camera& camera)
    {
        Display::DisplayContext& c = *display.GetContext();
        const uint32_t colour = PackShadowColour(display, m_colour);
        // The quad lies halfway into the view and reaches past its edges there, whatever the field of view.
        const float nearDistance = camera.GetNear(), farDistance = camera.GetFar();
        // With near 1 and far 1001 the quad lies at 501, well clear of both clip planes.
        const float depth = (nearDistance + farDistance) / 2;
        float halfWidth = camera.GetWidth(), halfHeight = camera.GetHeight();
        if (!camera.IsOrthographic() && nearDistance > 0.0f)
        {
            // Scales the extent by similar triangles: a width of 0.5 at near distance 1 grows to
            // 250.5 at depth 501. An orthographic view has the same extent at every depth, so it
            // skips this, and the near test avoids a division by zero.
            halfWidth = camera.GetWidth() / nearDistance * depth;
            halfHeight = camera.GetHeight() / nearDistance * depth;
        }
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int i = 0; i < 4; ++i)
        {
            float* v = m_quad[i];
            v[0] = corners[i][0] * halfWidth;
            v[1] = corners[i][1] * halfHeight;
            // The view looks down negative z, so a point in front of the eye has a negative
            // coordinate.
            v[2] = -depth;
            // Copies the bits of the packed colour into the float slot; a plain assignment would
            // convert the number and spoil the colour bytes.
            std::memcpy(&v[3], &colour, sizeof colour);
        }
        static const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

        // These values are read before the first change below, because the cached setters would
        // otherwise have replaced them.
        const int32_t fog = c.fogMode;
        const bool alphaTest = (c.flagsA & Display::DisplayContext::kAlphaTest) != 0;
        const bool blend = (c.flagsA & Display::DisplayContext::kBlend) != 0;
        const bool lighting = (c.flagsB & Display::DisplayContext::kLighting) != 0;
        const bool depthWrite = (c.flagsA & Display::DisplayContext::kDepthWrite) != 0;
        const int32_t cull = c.cullMode;

        display.SetFogModeCached(0);
        display.EnableTextureCached(false);
        display.EnableLightingCached(false);
        display.EnableAlphaTestCached(false);
        display.EnableBlendCached(true);
        display.SetBlendFuncCached(2, 0);
        display.SetCullModeCached(0);
        display.EnableDepthWriteCached(false);
        // The quad lies in the middle of the depth range, so with the depth test on, nearer scene
        // surfaces would hide it and stay undarkened.
        display.EnableDepthTestCached(false);
        display.EnableStencilTestCached(true, false);
        display.SetStencilStateCached(0, 2, 1, 0xFFFFFFFFu, 1, 1, 1);
        // The quad's corners are already in eye space, so the model-view matrix left by the last
        // volume must not apply to them.
        display.ResetWorldMatrix();
        DrawIndexedRecord record;
        record.vertexType = display.GetVertexType(3);
        record.primitiveKind = kPrimTriangles;
        record.primitiveCount = 2;
        record.vertexData = m_quad;
        record.vertexCount = 4;
        record.indexData = kQuadIndices;
        record.indexCount = 6;
        display.DrawIndexed(record);
        display.EnableStencilTestCached(false, false);
        display.SetCullModeCached(cull);
        // Depth test and texturing are switched on here rather than set to a saved value, unlike
        // the states around them.
        display.EnableDepthTestCached(true);
        display.EnableDepthWriteCached(depthWrite);
        display.EnableTextureCached(true);
        display.EnableAlphaTestCached(alphaTest);
        display.EnableBlendCached(blend);
        display.EnableLightingCached(lighting);
        display.SetFogModeCached(fog);
    }

    // ---- the cache ----

    ShadowCache::ShadowCache() : RenderingCache(PooledString(kName), kOrder)
    {
        // The layer is made only if none exists, since the state has room for just one.
        ShadowModuleState& s = ShadowState();
        if (!s.darkLayer)
            s.darkLayer = new ShadowDarkLayer();
    }

    ShadowCache::~ShadowCache()
    {
        // Clears the shared pointer only if it refers to this cache. After UnregisterGenerator it
        // is already null; the test matters when the cache is destroyed by another route.
        ShadowModuleState& s = ShadowState();
        if (s.cache == this)
            s.cache = nullptr;
        delete s.darkLayer;
        s.darkLayer = nullptr;
    }

    ShadowCache* ShadowCache::Get() { return ShadowState().cache; }

    void ShadowCache::Remove(ShadowVolume* volume)
    {
        // Takes out every occurrence, as Add does not check for duplicates, and does nothing for a
        // volume that is not queued. Flush dereferences the queued pointers, so a volume must be
        // removed before it is destroyed.
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), volume), m_queue.end());
    }

    // Renders all volumes before the single quad, so a pixel inside two overlapping shadows is
    // darkened once, not twice.
    void ShadowCache::Flush(Display* display, Layer*)
    {
        // Any mode other than 1 or 2 turns drawing off, but the queue is still emptied at the end.
        const int32_t mode = ShadowState().mode;
        if (display && (mode == 1 || mode == 2) && !m_queue.empty())
        {
            for (ShadowVolume* volume : m_queue)
                volume->Render(display, volume->GetViewport());
            // The first volume's viewport supplies the camera for the quad, so volumes queued
            // together are expected to belong to the same view.
            ViewPort* view = m_queue.front()->GetViewport();
            ShadowDarkLayer* layer = ShadowState().darkLayer;
            if (layer && view && view->GetCamera())
                layer->DrawQuad(*display, *view->GetCamera());
        }
        // Done even when nothing was drawn, so that pointers do not pile up or linger into the
        // next view.
        m_queue.clear();
    }

    // ---- the scissor rectangle ----

    DisplayRect ShadowScreenRect(Display& display, const ViewPort& viewport, const ShadowVolumeRenderData& data)
    {
        // Sweeps a square box around the caster's sphere along the light, cuts it at the floor and
        // the near plane, and takes the pixel bounds of the projected points. The full viewport is
        // the fallback when no tighter bound can be worked out.
        const DisplayRect whole = viewport.GetDisplayRect();
        const Camera* camera = viewport.GetCamera();
        // A spot light's volume spreads from the light: the parallel prism would not bound it.
        if (!camera || data.mode != 3)
            return whole;
        const Vector3 d = data.lightDirection;
        const Vector3 c = data.casterSphere.m_centre;
        const float r = data.casterSphere.m_radius;
        const float length = data.lightVector[3];
        const float floor = data.floorHeight;
        // The cross product vanishes when both vectors are parallel, so a nearly vertical light
        // uses the y axis instead. For d = (0, 0, -1) this gives a1 = (1, 0, 0) and a2 = (0, 1,
        // 0).
        const Vector3 reference = std::fabs(d.z) < 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
        const Vector3 a1 = ShadowUnit(d.Cross(reference));
        const Vector3 a2 = a1.Cross(d);
        Vector3 points[8];
        const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; ++i)
        {
            // The start face lies one radius before the centre, towards the light, so that the box
            // holds the whole sphere. With centre (0, 0, 10), radius 2 and light (0, 0, -1), the
            // corners are at z = 12 and x, y = ±2.
            const Vector3 corner = c - d * r + a1 * (r * signs[i][0]) + a2 * (r * signs[i][1]);
            Vector3 end = corner + d * length;
            // How far the swept end lies below the floor. In the same example, with length 100 and
            // floor 0, the end is at z = -88 and `below` is 88.
            const float below = floor - (corner.z + d.z * length);
            if (below > 0.01f)
            {
                const float drop = std::fabs(d.z * length);
                // Shortens the edge to end on the floor: drop is 100, so the length becomes 100 *
                // (100 - 88) / 100 = 12 and the end lands at z = 0. A corner already at or under
                // the floor gets no length; that case also catches a horizontal light, whose drop
                // of 0 would be a divisor.
                end = drop - 0.01f < below ? corner : corner + d * (length * (drop - below) / drop);
            }
            points[i] = corner;
            // Entry 4 + i is the far end of corner i, the pairing on which the last four entries
            // of kBoxEdges depend.
            points[4 + i] = end;
        }
        const Matrix4 view = camera->BuildViewMatrix();
        const float nearDistance = camera->GetNear();
        Vector3 eye[8];
        int side[8];
        int behind = 0;
        for (int i = 0; i < 8; ++i)
        {
            const Vector4 e = TransformShadowPoint(view, points[i]);
            eye[i] = Vector3(e.x, e.y, e.z);
            // 1 means beyond the near plane, -1 nearer than it or behind the eye, and 0 within
            // 0.01 of it. Eye-space z is negative ahead of the viewer, hence the reversed
            // comparisons.
            side[i] = e.z < -nearDistance - 0.01f ? 1 : e.z > -nearDistance + 0.01f ? -1 : 0;
            behind += side[i] < 0;
        }
        if (behind == 8)
            return DisplayRect{0, 0, 0, 0};
        // Holds at least one point, because the case of eight corners behind has already returned;
        // the minima and maxima below therefore get real values.
        std::vector<Vector3> used;
        for (int i = 0; i < 8; ++i)
            if (side[i] >= 0)
                used.push_back(eye[i]);
        if (behind > 0)
        {
            static const int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                 {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            for (const auto& edge : kBoxEdges)
            {
                const int p = edge[0], q = edge[1];
                // Only edges with ends strictly on opposite sides yield a new point. A corner on
                // the plane is in the list already.
                if (side[p] * side[q] >= 0 || side[p] == 0 || side[q] == 0)
                    continue;
                // With near 1 and ends at z = -3 and z = 1, t = (-1 + 3) / (1 + 3) = 0.5, and the
                // point falls at z = -1, on the plane.
                const float t = (-nearDistance - eye[p].z) / (eye[q].z - eye[p].z);
                used.push_back(eye[p] + (eye[q] - eye[p]) * t);
            }
        }
        Matrix4 projection;
        // Comes from the display and not from the camera, so the projection of this view must be
        // loaded before the call.
        display.GetProjectionMatrix(projection);
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (const Vector3& p : used)
        {
            Vector4 clip = TransformShadowPoint(projection, p);
            // Written as a negation so that NaN is caught too. The tiny positive w pushes the
            // point far outwards, which widens the rectangle instead of mirroring the point to the
            // other side.
            if (!(clip.w > 0.0f))
                clip.w = 1e-6f;
            // Maps -1..1 to pixel centres: in a viewport 800 wide, 0 gives 399.5.
            const float x = float(whole.width) * (clip.x / clip.w * 0.5f + 0.5f) - 0.5f;
            const float y = float(whole.height) * (clip.y / clip.w * 0.5f + 0.5f) - 0.5f;
            // Clamped before rounding, because a point with a tiny w could exceed the integer
            // range.
            const int32_t ix = int32_t(std::lround(std::clamp(x, -1e6f, 1e6f)));
            const int32_t iy = int32_t(std::lround(std::clamp(y, -1e6f, 1e6f)));
            minX = std::min(minX, ix);
            maxX = std::max(maxX, ix);
            minY = std::min(minY, iy);
            maxY = std::max(maxY, iy);
        }
        // The bounds so far are relative to the viewport, so its origin is added before clipping.
        // With x = 100, width 800 and bounds -20 to 300, the result runs from 100 up to 401, a
        // width of 301; the + 1 makes the last pixel count.
        const int32_t x0 = std::max(whole.x, whole.x + minX), y0 = std::max(whole.y, whole.y + minY);
        const int32_t x1 = std::min(whole.x + whole.width, whole.x + maxX + 1);
        const int32_t y1 = std::min(whole.y + whole.height, whole.y + maxY + 1);
        if (x1 <= x0 || y1 <= y0)
            return DisplayRect{0, 0, 0, 0};
        return DisplayRect{x0, y0, x1 - x0, y1 - y0};
    }

    // ---- near capping ----

    void CapShadowAtNearPlane(const ShadowVolumeRenderData& data, const Matrix4& m, float nearDistance,
                              std::vector<Vector3>& vertices, std::vector<uint16_t>& indices)
    {
        // Works on a copy, limited to the vertices in use, so the render data keeps its uncut
        // volume for other views.
        vertices.assign(data.extrudedVertices.begin(), data.extrudedVertices.begin() + data.extrudedVertexCount);
        indices.clear();
        // The view direction and the eye in object space.
        const Vector3 row0(m.At(0, 0), m.At(0, 1), m.At(0, 2));
        const Vector3 row1(m.At(1, 0), m.At(1, 1), m.At(1, 2));
        const Vector3 row2(m.At(2, 0), m.At(2, 1), m.At(2, 2));
        const Vector3 t(m.At(0, 3), m.At(1, 3), m.At(2, 3));
        const Vector3 v = -row2;
        // With no rotation and a translation of (0, 0, -10), the eye is at (0, 0, 10) looking
        // along (0, 0, -1).
        const Vector3 eye = -(row0 * t.x + row1 * t.y + row2 * t.z);
        // The plane lies 1.1 units ahead at the least, and 10% beyond larger near distances: near
        // 0.3 gives 1.1, near 10 gives 11. Geometry laid on it therefore stays clear of near
        // clipping.
        const Vector3 onPlane = eye + v * std::max(1.1f, 1.1f * nearDistance);
        const float offset = v.Dot(onPlane);
        // Signed distance along the view direction: positive is farther from the eye than the
        // plane, negative is nearer.
        auto distance = [&](const Vector3& p) { return v.Dot(p) - offset; };
        auto classify = [&](const Vector3& p) { const float s = distance(p); return s > 0.0001f ? 1 : s < -0.0001f ? -1 : 0; };
        std::vector<int> side(vertices.size());
        bool front = false, back = false;
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            side[i] = classify(vertices[i]);
            front = front || side[i] > 0;
            back = back || side[i] < 0;
        }
        // Nothing crosses the plane, so all triangles, caps included, are passed on with their
        // vertices unmoved.
        if (!(front && back))
        {
            for (uint32_t k = 0; k < data.extrudedTriangleCount; ++k)
                for (uint16_t index : data.extrudedTriangles[k].v)
                    indices.push_back(index);
            return;
        }
        // Extends `side` together with `vertices`, as both are read by the same index. Indices are
        // 16 bits wide, so the volume and its added points must fit in 65536 vertices.
        auto addVertex = [&](const Vector3& p, int s) {
            vertices.push_back(p);
            side.push_back(s);
            return uint16_t(vertices.size() - 1);
        };
        // The crossing point of an edge, from the endpoint with the lower index.
        auto crossing = [&](uint16_t a, uint16_t b) {
            // Two triangles sharing an edge list its ends in opposite order. Starting from the
            // lower index makes both compute exactly the same point, so no crack opens between
            // them.
            if (b < a)
                std::swap(a, b);
            const float da = distance(vertices[a]), db = distance(vertices[b]);
            // With distances 3 and -1 the crossing lies at 3 / 4 of the way. The ends are classed
            // on different sides, so the divisor is not zero.
            const float f = da / (da - db);
            return addVertex(vertices[a] + (vertices[b] - vertices[a]) * f, 0);
        };
        // Side triangles are kept wherever they lie. Cap triangles survive only with a vertex on
        // the eye's side of the plane and none beyond it; those are the ones flattened onto the
        // plane at the end.
        auto keep = [&](uint16_t a, uint16_t b, uint16_t c, bool cap) {
            const int s[3] = {side[a], side[b], side[c]};
            const bool anyBehind = s[0] < 0 || s[1] < 0 || s[2] < 0;
            const bool anyFront = s[0] > 0 || s[1] > 0 || s[2] > 0;
            if (cap && !(anyBehind && !anyFront))
                return;
            indices.push_back(a);
            indices.push_back(b);
            indices.push_back(c);
        };
        for (uint32_t k = 0; k < data.extrudedTriangleCount; ++k)
        {
            // Side triangles come first in the list and caps after them, so the index alone tells
            // them apart.
            const bool cap = k >= data.sideTriangleCount;
            const uint16_t* tri = data.extrudedTriangles[k].v;
            int frontCount = 0, backCount = 0;
            for (int i = 0; i < 3; ++i)
            {
                frontCount += side[tri[i]] > 0;
                backCount += side[tri[i]] < 0;
            }
            if (frontCount == 0 || backCount == 0)
            {
                keep(tri[0], tri[1], tri[2], cap);
                continue;
            }
            // Rotate so that the lone vertex (alone on its side, or the one on the plane) comes first.
            int lone = 0;
            for (int i = 0; i < 3; ++i)
            {
                const int s = side[tri[i]], s1 = side[tri[(i + 1) % 3]], s2 = side[tri[(i + 2) % 3]];
                if (s == 0 || (s != s1 && s != s2))
                {
                    lone = i;
                    break;
                }
            }
            // A cyclic shift keeps the winding, which decides the face a triangle counts for in
            // the stencil. Sides (1, 1, -1) give lone = 2, so a, b, c are the old vertices 2, 0
            // and 1.
            const uint16_t a = tri[lone], b = tri[(lone + 1) % 3], c = tri[(lone + 2) % 3];
            if (side[a] == 0)
            {
                // The plane passes through a and between b and c: two triangles.
                const uint16_t bc = crossing(b, c);
                keep(a, b, bc, cap);
                keep(a, bc, c, cap);
                continue;
            }
            // The lone vertex keeps a small triangle, and the four-sided rest is split in two. The
            // new points have side 0, so each piece lies on one side and `keep` can judge it: for
            // a cap with only `a` nearer the eye, just the first piece remains.
            const uint16_t ab = crossing(a, b), ca = crossing(c, a);
            keep(a, ab, ca, cap);
            keep(ab, b, c, cap);
            keep(ab, c, ca, cap);
        }
        // The part nearer the eye than the plane is laid onto it.
        for (size_t i = 0; i < vertices.size(); ++i)
            if (side[i] < 0)
                vertices[i] -= v * distance(vertices[i]);
    }

    // ---- the stencil passes ----

    void DrawShadowVolume(Display& display, ViewPort* viewport, ShadowVolume& volume)
    {
        // Chooses the geometry, saves the display state, counts the faces into the stencil and
        // restores. The early returns all come before the program is enabled or any state is
        // changed, so they have nothing to undo.
        ShadowVolumeRenderData* data = volume.GetRenderData();
        if (!data || !viewport)
            return;
        Display::DisplayContext& c = *display.GetContext();
        const bool programs = data->UsesPrograms() && data->programBuffer;
        const bool zPass = data->zPass != 0;
        VertexProgram* program = nullptr;
        DrawIndexedRecord record;
        record.primitiveKind = kPrimTriangles;
        // Static so that their memory is reused from volume to volume. The record only points into
        // them, so their contents must stay untouched until the last draw below.
        static thread_local std::vector<ColouredVertex> cpuVertices;
        static thread_local std::vector<Vector3> capped;
        static thread_local std::vector<uint16_t> cappedIndices;
        if (programs)
        {
            const int32_t choice = data->programChoice[zPass ? 0 : 1];
            program = ShadowModule::GetProgram(choice);
            const ShadowIndexList& list = zPass ? data->zPassList : data->zFailList;
            if (!program || list.Length() == 0)
                return;
            ShadowVertexBuffer& buffer = *data->programBuffer;
            record.vertexType = display.GetVertexType(1);
            record.vertexData = buffer.vertices.data();
            record.vertexCount = uint32_t(buffer.vertices.size());
            record.vertexBuffer = buffer.handle;
            // Set on the first draw from a buffer with a handle, and clear once `uploaded` has
            // been noted on the next line.
            record.vertexBufferFlags = buffer.handle && !buffer.uploaded ? 1 : 0;
            buffer.uploaded = buffer.handle != nullptr;
            record.indexData = list.Data();
            record.indexCount = list.Length();
            // The program takes the model-view-projection it tracks when it is enabled.
            display.SetWorldMatrix(volume.GetModelView());
            program->Enable(true);
            if (choice == 1 || choice == 3)
            {
                // The apex goes to infinity along the light (w = 0), as the processor path's prism would if it
                // were long enough. A finite apex (w = the extrusion length) lies only 9999999 / length away: a
                // light of long reach pulls it close enough to narrow the shadow by a pixel on every side.
                const float* v = data->lightVector;
                const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // A light vector of (0, 0, -50) gives the apex (0, 0, -1, 0). A zero vector stays
                // zero instead of causing a division by zero.
                const float scale = length > 0.0f ? 1.0f / length : 0.0f;
                const float apex[4] = {v[0] * scale, v[1] * scale, v[2] * scale, 0.0f};
                program->SetLocalParameter(11, apex);
            }
            else
                program->SetLocalParameter(10, data->lightVector);
        }
        else
        {
            const Camera* camera = viewport->GetCamera();
            CapShadowAtNearPlane(*data, volume.GetModelView(), camera ? camera->GetNear() : 0.3f, capped,
                                 cappedIndices);
            if (cappedIndices.empty())
                return;
            // The colour only fills the vertex layout; colour writes are masked off during the
            // stencil passes.
            const uint32_t colour = PackShadowColour(display, Colour{0, 0, 1, 0.1f});
            cpuVertices.resize(capped.size());
            for (size_t i = 0; i < capped.size(); ++i)
                cpuVertices[i] = ColouredVertex{capped[i].x, capped[i].y, capped[i].z, colour};
            record.vertexType = display.GetVertexType(3);
            record.vertexData = cpuVertices.data();
            record.vertexCount = uint32_t(cpuVertices.size());
            record.indexData = cappedIndices.data();
            record.indexCount = uint32_t(cappedIndices.size());
        }
        record.primitiveCount = record.indexCount / 3;
        // The program path has set this matrix already, before enabling the program.
        if (!program)
            display.SetWorldMatrix(volume.GetModelView());

        // Saved by value before the first change, so that the caller's state can be put back after
        // the passes.
        const int32_t cull = c.cullMode;
        const uint32_t colourMask = c.colourWriteMask;
        const int32_t depthFunction = c.depthFunction;
        const bool depthWrite = (c.flagsA & Display::DisplayContext::kDepthWrite) != 0;
        const DisplayRect scissor = c.scissor;
        const bool scissorTest = c.scissorTest != 0;

        display.EnableDepthWriteCached(false);
        display.SetDepthFuncCached(zPass ? 2 : 1);
        display.EnableTextureCached(false);
        display.EnableLightingCached(false);
        // Confines the stencil work to the pixels the volume can reach. An empty rectangle lets
        // nothing through.
        display.SetScissorCached(ShadowScreenRect(display, *viewport, *data));
        display.EnableScissorCached(true);
        // The volume may only touch the stencil: colour is masked here and depth writes are off
        // above.
        display.SetColourMaskCached(0);
        display.SetStencilWriteMaskCached(0, 0xFFFFFFFFu);
        const bool clamp = ShadowModule::HasCapability(9);
        // Clamping keeps parts of the volume beyond the near or far plane from being clipped away,
        // which would leave holes in the count.
        if (clamp)
            display.EnableDepthClampCached(true);
        constexpr uint32_t kAll = 0xFFFFFFFFu;
        // With this capability one draw counts both faces, each with its own stencil state.
        if (ShadowModule::HasCapability(6))
        {
            display.SetStencilWriteMaskCached(1, kAll);
            display.EnableStencilTestCached(true, true);
            display.SetCullModeCached(0);
            if (zPass)
            {
                display.SetStencilStateCached(0, 7, 1, kAll, 0, 0, 5);
                display.SetStencilStateCached(1, 7, 1, kAll, 0, 0, 6);
            }
            else
            {
                // Z-fail puts the operation in the argument before the one z-pass uses, and swaps
                // which face gets 5 and which gets 6.
                display.SetStencilStateCached(1, 7, 1, kAll, 0, 5, 0);
                display.SetStencilStateCached(0, 7, 1, kAll, 0, 6, 0);
            }
            display.DrawIndexed(record);
        }
        else
        {
            // Without two-sided stencil the same triangles are drawn twice, with the cull mode and
            // the stencil operation changed in between.
            display.EnableStencilTestCached(true, false);
            if (zPass)
            {
                display.SetStencilStateCached(0, 7, 1, kAll, 0, 0, 5);
                display.SetCullModeCached(1);
                display.DrawIndexed(record);
                display.SetStencilStateCached(0, 7, 1, kAll, 0, 0, 6);
                display.SetCullModeCached(2);
                // The first draw has already carried the upload flag, so the second must not ask
                // for it again.
                record.vertexBufferFlags = 0;
                display.DrawIndexed(record);
            }
            else
            {
                // Z-fail uses the cull modes in the reverse order of z-pass, in step with the
                // swapped faces of the two-sided case.
                display.SetStencilStateCached(0, 7, 0, kAll, 0, 5, 0);
                display.SetCullModeCached(2);
                display.DrawIndexed(record);
                display.SetStencilStateCached(0, 7, 0, kAll, 0, 6, 0);
                display.SetCullModeCached(1);
                record.vertexBufferFlags = 0;
                display.DrawIndexed(record);
            }
        }
        if (clamp)
            display.EnableDepthClampCached(false);
        // Ended only after the last draw, since the one-sided path needs the program for both.
        if (program)
            program->End();

        display.SetScissorCached(scissor);
        display.EnableScissorCached(scissorTest);
        display.SetDepthFuncCached(depthFunction);
        // The stencil test is left off; the next volume and the dark quad each enable it for
        // themselves.
        display.EnableStencilTestCached(false, false);
        display.SetCullModeCached(cull);
        display.EnableDepthWriteCached(depthWrite);
        display.SetColourMaskCached(colourMask);
        display.EnableTextureCached(true);
    }
}
