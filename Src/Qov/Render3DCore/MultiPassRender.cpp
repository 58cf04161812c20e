/*
 * Draws one geometry chunk as a series of blended passes, one per light, and keeps the display
 * state right between them. Constructing a MultiPassRenderState sorts and culls the lights, turns
 * all ambient and emissive colour into generated ambient lights, and opens a prepared batch when
 * two or more lights were handed in. RenderPasses then hands each light to the last pass of its
 * kind, and that pass calls back into the state to set scissor, textures and constants and to
 * draw. The first-pass flag links these steps: it picks blending and scissor until one draw is
 * done. EndPasses must follow, since the destructor restores nothing on the display.
 */
#include "Qov/Render3DCore/MultiPassRender.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        bool g_multiPassFlag = true;

        // The log source is looked up on the first call and kept in a function static, so later
        // warnings reuse the same pointer.
        LogSource* MultiPassLog()
        {
            static LogSource* const source = Log::GetSource("Materials");
            return source;
        }

        // A remainder at or below this in all three channels gets no further ambient pass.
        constexpr float kMultiPassAmbientFloor = 0.0035f;
        // 255 passes of 1.0 saturate every texel that is not black: more would only cost time.
        constexpr float kMultiPassAmbientCeiling = 255.0f;

        // Only the upper end is bounded here. Negative values pass through and are clamped to 0
        // when AddAmbientLights takes its slices.
        float BoundedAmbient(float c)
        {
            // Comparisons with NaN are false, so std::min would hand it back and it could end up
            // in a light's colour.
            if (std::isnan(c))
                return 0.0f;
            return std::min(c, kMultiPassAmbientCeiling);
        }

        void MultiPassNormalise(float v[3])
        {
            const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // A zero vector stays zero instead of being divided by its length.
            if (l > 0.0f)
                v[0] /= l, v[1] /= l, v[2] /= l;
        }

        // The components are written one after another while a and b are still being read, so out
        // must not be the same array as either input.
        void MultiPassCross(const float a[3], const float b[3], float out[3])
        {
            out[0] = a[1] * b[2] - a[2] * b[1];
            out[1] = a[2] * b[0] - a[0] * b[2];
            out[2] = a[0] * b[1] - a[1] * b[0];
        }
    }

    bool GetMultiPassFlag() { return g_multiPassFlag; }
    void SetMultiPassFlag(bool on) { g_multiPassFlag = on; }

    // ---- MultiPassLightRender ----

    MultiPassLightRender::MultiPassLightRender(uint32_t ambient, uint32_t parallel, uint32_t point, uint32_t spot,
                                               uint32_t cubeMap)
        : m_counts{ambient, parallel, point, spot, cubeMap}, m_total(ambient + parallel + point + spot + cubeMap)
    {
    }

    // Gives back the references AddSubPass took; either pointer of a sub-pass may be null.
    MultiPassLightRender::~MultiPassLightRender()
    {
        for (SubPass& s : m_subPasses)
        {
            if (s.vertexProgram)
                s.vertexProgram->Release();
            if (s.combiner)
                s.combiner->Release();
        }
    }

    // Holds its own reference to each non-null argument, so the caller keeps and must still
    // release its own. The new sub-pass is the target of the texture and binding calls that
    // follow, until the next AddSubPass.
    void MultiPassLightRender::AddSubPass(VertexProgram* program, TextureCombiner* combiner)
    {
        SubPass& s = m_subPasses.emplace_back();
        s.vertexProgram = program;
        s.combiner = combiner;
        if (program)
            program->AddRef();
        if (combiner)
            combiner->AddRef();
    }

    // The slot indexes the texture list given to the render state. Neither number is checked here;
    // BindTextures does that when the display's unit count is known.
    void MultiPassLightRender::AddTextureUnit(int32_t slot, int32_t unit)
    {
        if (!m_subPasses.empty())
            m_subPasses.back().textures.push_back({slot, unit});
    }

    // The light is a position in the list passed to Render, not a light kind. Codes are stored
    // unchecked, and one that BindingValue does not know writes four zeros.
    void MultiPassLightRender::AddVertexBinding(int32_t code, int32_t reg, int32_t light)
    {
        if (!m_subPasses.empty() && light >= 0 && light < kLightSlots)
            m_subPasses.back().vertexBindings[light].push_back({code, reg});
    }

    void MultiPassLightRender::AddPixelBinding(int32_t code, int32_t reg, int32_t light)
    {
        if (!m_subPasses.empty() && light >= 0 && light < kLightSlots)
            m_subPasses.back().pixelBindings[light].push_back({code, reg});
    }

    // Belongs to the whole pass, so it needs no sub-pass. The index is checked when
    // SetLightScissor reads it.
    void MultiPassLightRender::AddScissorLight(int32_t light) { m_scissor.push_back(light); }

    // The scissor is set once for the pass. Each sub-pass then binds its textures, writes the
    // constants of its lights, and draws between the combiner's Begin and End.
    void MultiPassLightRender::Render(MultiPassRenderState& state, const std::vector<const DisplayLight*>& lights)
    {
        // RenderPasses hands over one light at a time, so only passes built for a total of one
        // light draw from there.
        if (lights.size() != m_total)
            return;
        if (!m_scissor.empty())
            state.SetLightScissor(lights, m_scissor);
        for (const SubPass& s : m_subPasses)
        {
            state.BindTextures(s);
            // The second limit protects the binding arrays, which have kLightSlots entries; lights
            // beyond them get no constants.
            for (size_t i = 0; i < lights.size() && i < size_t(kLightSlots); ++i)
            {
                state.SetVertexConstants(*lights[i], s.vertexBindings[i], s.vertexProgram);
                state.SetPixelConstants(*lights[i], s.pixelBindings[i], s.combiner);
            }
            if (s.combiner)
                s.combiner->Begin();
            state.DrawPass(s.vertexProgram);
            if (s.combiner)
                s.combiner->End();
        }
    }

    // ---- MPLightRender ----

    void MultiPassRenderState::MPLightRender::Add(int kind, MultiPassLightRender* pass)
    {
        // The reference was handed over with the call, so a pass with an unknown kind is released
        // here rather than leaked.
        if (kind >= 0 && kind < kKindCount && pass)
            m_passes[kind].push_back(pass);
        else if (pass)
            pass->Release();
    }

    // Returns a borrowed pointer that stays owned by the set, or null for an unknown or empty
    // kind.
    MultiPassLightRender* MultiPassRenderState::MPLightRender::Last(int kind) const
    {
        return kind >= 0 && kind < kKindCount && !m_passes[kind].empty() ? m_passes[kind].back() : nullptr;
    }

    MultiPassRenderState::MPLightRender::~MPLightRender()
    {
        for (auto& list : m_passes)
            for (MultiPassLightRender* p : list)
                p->Release();
    }

    // ---- MultiPassRenderState ----

    MultiPassRenderState::MultiPassRenderState(Material& material, Display& display, const ViewContext* view,
                                               GeometryChunk& chunk, const LightList* lights, float alpha,
                                               bool translucent, const Matrix4& modelView,
                                               const std::vector<Texture*>* textures, bool softAdd)
        : m_display(display), m_view(view), m_material(material), m_chunk(chunk), m_translucent(translucent),
          m_softAdd(softAdd), m_alpha(alpha), m_textures(textures)
    {
        // Counts the list as given, before null entries are skipped and lights are culled, so a
        // batch may be opened and then serve a single pass. The mode has to be set before Init,
        // because GatherLights reads it to decide about the batch.
        m_mode = lights && lights->Size() >= 2 ? 2 : 0;
        Init(lights, modelView);
    }

    MultiPassRenderState::MultiPassRenderState(Material& material, Display& display, const ViewContext* view,
                                               GeometryChunk& chunk, const LightList* lights, float alpha,
                                               bool translucent, const Matrix4& modelView,
                                               const std::vector<Texture*>* textures, bool softAdd,
                                               uint32_t indexCount, const uint16_t* indices, uint32_t primitiveCount,
                                               int32_t primitiveCode)
        : m_display(display), m_view(view), m_material(material), m_chunk(chunk), m_indexCount(indexCount),
          m_indices(indices), m_primitiveCount(primitiveCount), m_primitiveCode(primitiveCode),
          m_translucent(translucent), m_softAdd(softAdd), m_alpha(alpha), m_textures(textures)
    {
        // The index pointer is stored, not the indices, so the caller's array must stay alive
        // until the last pass has been drawn.
        m_mode = lights && lights->Size() >= 2 ? 3 : 1;
        Init(lights, modelView);
    }

    MultiPassRenderState::~MultiPassRenderState() = default;

    // The stream comes first, as GatherLights prepares the batch on it. A chunk without a stream
    // is still ready in modes 0 and 1, where DrawPass then draws nothing, but not in modes 2 and
    // 3.
    void MultiPassRenderState::Init(const LightList* lights, const Matrix4& modelView)
    {
        m_stream = m_chunk.AsSingleStream();
        m_ready = GatherLights(lights, modelView);
    }

    // Tests the light's sphere against each frustum plane in turn and gives up on the light once
    // it lies wholly behind one. A sphere near a corner can be outside without being behind any
    // single plane; it is kept, which costs a pass but loses no light.
    bool MultiPassRenderState::LightOutsideView(const DisplayLight& light) const
    {
        const ViewPlane* planes = m_view ? m_view->GetFrustumPlanes() : nullptr;
        // Without planes there is nothing to cull against, so the light counts as visible.
        if (!planes)
            return false;
        for (int i = 0; i < 6; ++i)
        {
            const ViewPlane& p = planes[i];
            const float s = p.normal.x * light.position.x + p.normal.y * light.position.y +
                            p.normal.z * light.position.z - p.d;
            // With a signed distance of -5, a range of 5 only touches the plane and is culled,
            // while a range of 6 reaches through it and is kept.
            if (s < 0.0f && -s >= light.range)
                return true;
        }
        return false;
    }

    bool MultiPassRenderState::HasOtherLights() const
    {
        return !m_spot.empty() || !m_point.empty() || !m_parallel.empty() || !m_cube.empty() || !m_cubeSecond.empty();
    }

    // The order matters: lights are sorted first, because the ambient split and the matrices
    // depend on which ones survive, and the incoming scissor is saved before any pass can narrow
    // it.
    bool MultiPassRenderState::GatherLights(const LightList* lights, const Matrix4& modelView)
    {
        m_firstPass = true;
        if (m_translucent)
            m_softAdd = false;
        float sum[3] = {0, 0, 0};
        if (lights)
        {
            for (DisplayLight* light : *lights)
            {
                if (!light)
                    continue;
                switch (light->kind)
                {
                case DisplayLight::kAmbient:
                    // Ambient lights get no pass of their own; their sum is split again later, so
                    // many dim ones can share a single pass.
                    sum[0] += light->ambient.r, sum[1] += light->ambient.g, sum[2] += light->ambient.b;
                    break;
                // Parallel lights skip the view test, which needs a position and a range.
                case DisplayLight::kParallel:
                    m_parallel.push_back(light);
                    break;
                case DisplayLight::kPoint:
                case DisplayLight::kSpot:
                case DisplayLight::kCubeMap:
                    // This break leaves the switch and so drops the light.
                    if (LightOutsideView(*light))
                        break;
                    if (light->kind == DisplayLight::kPoint)
                        m_point.push_back(light);
                    else if (light->kind == DisplayLight::kSpot)
                        m_spot.push_back(light);
                    else if (light->secondCubeList)
                        m_cubeSecond.push_back(light);
                    else
                        m_cube.push_back(light);
                    break;
                default:
                    break;
                }
            }
        }
        const DisplayMaterial& colours = m_material.GetDisplayMaterial();
        Colour scene{0, 0, 0, 0};
        if (m_display.GetContext())
            scene = m_display.GetContext()->ambient;
        // Per channel, with lights 0.2, scene 0.3, material ambient 0.5 and emissive 0.1 the
        // result is (0.2 + 0.3) * 0.5 + 0.1 = 0.35. This must follow the sorting loop, since
        // AddAmbientLights asks HasOtherLights whether a black light is needed.
        AddAmbientLights((sum[0] + scene.r) * colours.ambient.r + colours.emissive.r,
                         (sum[1] + scene.g) * colours.ambient.g + colours.emissive.g,
                         (sum[2] + scene.b) * colours.ambient.b + colours.emissive.b);
        // These matrices serve positions, directions and light rectangles, so a chunk with ambient
        // light alone skips the inversion.
        if (HasOtherLights())
        {
            // Joining the inverse of the model-view matrix with the view matrix leads from world
            // space through view space to the chunk's object space, where the bindings express
            // light and camera.
            m_worldToObject = modelView;
            m_worldToObject.Invert();
            m_worldToObject.MultiplyInPlace(m_view ? m_view->GetViewMatrix() : Matrix4());
            // Stored column by column: At(0, 1) lands in m_rotation[3], which binding 16
            // multiplies by the direction's y for its first output.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    m_rotation[3 * c + r] = m_worldToObject.At(r, c);
            m_display.GetProjectionMatrix(m_projection);
        }
        // SetLightScissor keeps its rectangles inside this one, and EndPasses puts it back.
        if (m_display.GetContext())
            m_savedScissor = m_display.GetContext()->scissor;
        m_display.SetWorldMatrix(modelView);
        if (m_mode >= 2)
        {
            // Mode 2 passes no indices and so prepares the whole chunk. On refusal the batch flag
            // stays false and m_ready becomes false, so RenderPasses does nothing.
            if (!m_stream || !m_stream->PrepareDraw(m_display, m_mode == 3 ? m_indices : nullptr,
                                                    m_mode == 3 ? m_indexCount : 0))
                return false;
            m_batchOpen = true;
        }
        // One entry per unit, null meaning that this state has bound nothing there. The max keeps
        // a negative count from turning into a huge size.
        m_unitTextures.assign(size_t(std::max(m_display.GetTextureUnitCount(), 0)), nullptr);
        // Sets the blending for the first draw; DrawPass switches it for the later ones.
        SetPassBlend();
        return true;
    }

    // Slices the colour into lights of at most 1 per channel, which blending adds up again. For
    // (2.5, 0.4, 0) the lights are (1, 0.4, 0), (1, 0, 0) and (0.5, 0, 0).
    void MultiPassRenderState::AddAmbientLights(float r, float g, float b)
    {
        // Level files can hold any colour: an infinite or huge component would never fall below the floor.
        float c[3] = {BoundedAmbient(r), BoundedAmbient(g), BoundedAmbient(b)};
        // Each round takes 1 from a channel or sets it to 0, so with the ceiling of 255 the loop
        // ends after at most 255 rounds.
        while (c[0] > kMultiPassAmbientFloor || c[1] > kMultiPassAmbientFloor || c[2] > kMultiPassAmbientFloor)
        {
            float taken[3];
            for (int i = 0; i < 3; ++i)
            {
                // The lower clamp turns a negative channel into 0, so it cannot darken the sum
                // while another channel keeps the loop going.
                taken[i] = std::max(std::min(c[i], 1.0f), 0.0f);
                c[i] = c[i] >= 1.0f ? c[i] - 1.0f : 0.0f;
            }
            auto light = std::make_unique<DisplayLight>(DisplayLight::kAmbient);
            light->ambient = Colour{taken[0], taken[1], taken[2], 1.0f};
            light->range = 1.0f;
            m_ambient.push_back(std::move(light));
        }
        // With no light at all there would be no pass and the chunk would be missing from the
        // picture; a black ambient light still gets it drawn. If another light survived, that
        // light's pass does this job.
        if (m_ambient.empty() && !HasOtherLights())
            GetAmbientLight();
    }

    // The state owns the light, and the pointer is valid until EndPasses clears the list. After a
    // split this is only the first slice, not the full ambient colour. Calling it before
    // RenderPasses on a chunk that has only other lights adds a black ambient light to the passes.
    DisplayLight* MultiPassRenderState::GetAmbientLight()
    {
        if (m_ambient.empty())
        {
            auto light = std::make_unique<DisplayLight>(DisplayLight::kAmbient);
            light->ambient = Colour{0, 0, 0, 1};
            light->range = 1.0f;
            m_ambient.push_back(std::move(light));
        }
        return m_ambient.front().get();
    }

    void MultiPassRenderState::RenderPasses(const MPLightRender& passes)
    {
        if (!m_ready)
            return;
        // One list of length one is reused for every light, so a pass must not keep a reference to
        // it after Render returns.
        std::vector<const DisplayLight*> one(1);
        auto run = [&](int kind, const std::vector<const DisplayLight*>& list) {
            MultiPassLightRender* pass = passes.Last(kind);
            // Lights of a kind the set has no pass for are left out.
            if (!pass)
                return;
            for (const DisplayLight* light : list)
            {
                one[0] = light;
                pass->Render(*this, one);
            }
        };
        std::vector<const DisplayLight*> ambient;
        for (const auto& a : m_ambient)
            ambient.push_back(a.get());
        // Ambient goes first, so where it exists it lays down the base that the other kinds are
        // added to. Otherwise the first light that draws takes that role.
        run(MPLightRender::kAmbientPasses, ambient);
        run(MPLightRender::kParallelPasses, m_parallel);
        run(MPLightRender::kPointPasses, m_point);
        run(MPLightRender::kSpotPasses, m_spot);
        run(MPLightRender::kCubePasses, m_cube);
        run(MPLightRender::kCubeSecondPasses, m_cubeSecond);
    }

    // Fills all four floats for any code. The index matters only for codes 20 and 21, which span
    // three registers, and code 22 is a texture rather than a value, so it falls to the zeros at
    // the end.
    void MultiPassRenderState::BindingValue(const DisplayLight& light, int32_t code, int index, float out[4]) const
    {
        const DisplayMaterial& mat = m_material.GetDisplayMaterial();
        const Colour& la = light.ambient;
        const Colour& ld = light.diffuse;
        const float k = ld.a * mat.diffuse.a;
        auto colour = [&](float r, float g, float b) {
            out[0] = r, out[1] = g, out[2] = b;
            // The lowest bit of the code picks the fourth value: code 6 writes 0 there, and code 7
            // writes the same colour with m_alpha.
            out[3] = (code & 1) ? m_alpha : 0.0f;
        };
        auto object = [&](const Vector3& p) {
            Vector4 v;
            m_worldToObject.Transform(Vector4(p.x, p.y, p.z, 1.0f), v);
            // A w of 0 is replaced by 1 to avoid dividing by zero.
            const float w = v.w != 0.0f ? v.w : 1.0f;
            out[0] = v.x / w, out[1] = v.y / w, out[2] = v.z / w, out[3] = 1.0f;
        };
        switch (code)
        {
        case 0: case 1: colour(la.r, la.g, la.b); break;
        case 2: case 3: colour(0.5f * la.r, 0.5f * la.g, 0.5f * la.b); break;
        case 4: case 5: colour(la.r * mat.ambient.r, la.g * mat.ambient.g, la.b * mat.ambient.b); break;
        case 6: case 7: colour(ld.r * mat.diffuse.r, ld.g * mat.diffuse.g, ld.b * mat.diffuse.b); break;
        case 8: case 9: colour(k * la.r * mat.ambient.r, k * la.g * mat.ambient.g, k * la.b * mat.ambient.b); break;
        case 10: case 11: colour(k * ld.r * mat.diffuse.r, k * ld.g * mat.diffuse.g, k * ld.b * mat.diffuse.b); break;
        case 12: case 13:
            colour(0.5f * k * la.r * mat.ambient.r, 0.5f * k * la.g * mat.ambient.g, 0.5f * k * la.b * mat.ambient.b);
            break;
        case 14: case 15:
            colour(0.5f * k * ld.r * mat.diffuse.r, 0.5f * k * ld.g * mat.diffuse.g, 0.5f * k * ld.b * mat.diffuse.b);
            break;
        case 16:
        {
            // Only the 3x3 part is applied, because a direction must not be moved by the
            // translation. The result is not normalised, so any scale in the matrix stays in it.
            const float* r = m_rotation;
            const Vector3& d = light.direction;
            out[0] = r[0] * d.x + r[3] * d.y + r[6] * d.z;
            out[1] = r[1] * d.x + r[4] * d.y + r[7] * d.z;
            out[2] = r[2] * d.x + r[5] * d.y + r[8] * d.z;
            out[3] = 1.0f;
            break;
        }
        case 17: object(light.position); break;
        case 18: object(m_view ? m_view->GetCameraPosition() : Vector3{0, 0, 0}); break;
        case 19:
            // For a range of 10 this gives 0.05, 0.5, 0.1 and 0. Scaling by the first and adding
            // the second takes -10..10 to 0..1. A range of 0 yields 0 for both quotients instead
            // of a division by zero.
            out[0] = light.range != 0.0f ? 1.0f / (2.0f * light.range) : 0.0f;
            out[1] = 0.5f;
            out[2] = light.range != 0.0f ? 1.0f / light.range : 0.0f;
            out[3] = 0.0f;
            break;
        case 20:
        {
            // Builds three axes around the object-space light direction: x points against it, w
            // and y are perpendicular to it and to each other.
            float d[4];
            BindingValue(light, 16, 0, d);
            float x[3] = {-d[0], -d[1], -d[2]};
            MultiPassNormalise(x);
            // x lies on the same line as d, so their cross product would be zero; the added offset
            // supplies the sideways part that w is made from.
            const float offset[3] = {x[0] + 10.0f, x[1] - 10.0f, x[2] + 10.0f};
            float w[3], y[3];
            MultiPassCross(d, offset, w);
            MultiPassNormalise(w);
            MultiPassCross(d, w, y);
            MultiPassNormalise(y);
            // The tangent of 90 degrees minus the cutoff grows as the cone narrows: 45 degrees
            // gives 1 and 30 degrees about 1.73. Scaled by it, the sideways distance of a point at
            // the cutoff angle equals its distance along the axis. The x row is therefore left
            // unscaled.
            const float t = std::tan((90.0f - light.spotCutoff) * 3.14159265358979f / 180.0f);
            const float* row = index == 0 ? x : index == 1 ? y : w;
            const float scale = index == 0 ? 1.0f : t;
            out[0] = row[0] * scale, out[1] = row[1] * scale, out[2] = row[2] * scale, out[3] = 1.0f;
            break;
        }
        case 21:
        {
            // The basis is passed on as stored in the light, without m_rotation; the clamp keeps
            // the index inside its three vectors.
            const Vector3& b = light.basis[std::clamp(index, 0, 2)];
            out[0] = b.x, out[1] = b.y, out[2] = b.z, out[3] = 1.0f;
            break;
        }
        default:
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            break;
        }
    }

    // Also does the cube texture binding for SetPixelConstants, which calls it with a null
    // program; that is why textures are handled before the program is checked.
    void MultiPassRenderState::SetVertexConstants(const DisplayLight& light,
                                                  const std::vector<MultiPassLightRender::Binding>& bindings,
                                                  VertexProgram* program)
    {
        float v[4];
        for (const auto& b : bindings)
        {
            // For this code the register number is a texture unit.
            if (b.code == kBindCubeTexture)
            {
                if (light.kind == DisplayLight::kCubeMap && light.cubeTexture)
                {
                    if (b.reg >= 0 && size_t(b.reg) < m_unitTextures.size())
                    {
                        // Successive passes often want the same texture, so it is bound only when
                        // the unit's recorded one differs. EndPasses uses the same record to know
                        // which units to reset.
                        if (m_unitTextures[size_t(b.reg)] != light.cubeTexture)
                        {
                            light.cubeTexture->Bind(b.reg);
                            m_unitTextures[size_t(b.reg)] = light.cubeTexture;
                        }
                    }
                    else if (!m_unitWarningGiven)
                    {
                        // The flag is shared with BindTextures, so one chunk's draw logs at most
                        // one such warning however many passes it runs.
                        m_unitWarningGiven = true;
                        Log::Print(MultiPassLog(), "light pass binds texture unit %d of %zu: skipped", b.reg,
                                   m_unitTextures.size());
                    }
                }
                continue;
            }
            if (!program)
                continue;
            // A basis fills three registers in a row: with reg 4 it writes 4, 5 and 6, which must
            // not be given to another binding.
            const int count = b.code == kBindSpotBasis || b.code == kBindCubeBasis ? 3 : 1;
            if (b.code == kBindCubeBasis && light.kind != DisplayLight::kCubeMap)
                continue;
            for (int i = 0; i < count; ++i)
            {
                BindingValue(light, b.code, i, v);
                program->SetLocalParameter(b.reg + i, v);
            }
        }
    }

    void MultiPassRenderState::SetPixelConstants(const DisplayLight& light,
                                                 const std::vector<MultiPassLightRender::Binding>& bindings,
                                                 TextureCombiner* combiner)
    {
        float v[4];
        for (const auto& b : bindings)
        {
            if (b.code == kBindCubeTexture)
            {
                // Goes through the vertex path with a list of one, so both paths share the unit
                // record and the warning.
                SetVertexConstants(light, {b}, nullptr);
                continue;
            }
            if (!combiner || (b.code == kBindCubeBasis && light.kind != DisplayLight::kCubeMap))
                continue;
            const int count = b.code == kBindSpotBasis || b.code == kBindCubeBasis ? 3 : 1;
            for (int i = 0; i < count; ++i)
            {
                BindingValue(light, b.code, i, v);
                combiner->SetRegister(b.reg + i, v);
            }
        }
    }

    void MultiPassRenderState::BindTextures(const MultiPassLightRender::SubPass& subPass)
    {
        for (const auto& t : subPass.textures)
        {
            // A slot the material's list does not have is skipped silently, unlike a missing unit,
            // which is logged.
            if (!m_textures || t.slot < 0 || size_t(t.slot) >= m_textures->size())
                continue;
            Texture* texture = (*m_textures)[size_t(t.slot)];
            if (t.unit < 0 || size_t(t.unit) >= m_unitTextures.size())
            {
                // The pass tables bind up to unit 3; a display with fewer units draws without that texture.
                if (!m_unitWarningGiven)
                {
                    m_unitWarningGiven = true;
                    Log::Print(MultiPassLog(), "light pass binds texture unit %d of %zu: skipped", t.unit,
                               m_unitTextures.size());
                }
                continue;
            }
            // A null texture leaves the unit as the previous pass set it.
            if (texture && m_unitTextures[size_t(t.unit)] != texture)
            {
                texture->Bind(t.unit);
                m_unitTextures[size_t(t.unit)] = texture;
            }
        }
    }

    // Limits a later pass to the screen area its lights can reach, so pixels they cannot change
    // are not drawn again.
    void MultiPassRenderState::SetLightScissor(const std::vector<const DisplayLight*>& lights,
                                               const std::vector<int32_t>& scissor)
    {
        Display::DisplayContext* context = m_display.GetContext();
        // The first pass has to cover the whole chunk, as the others only add to it; cut to a
        // light's rectangle, it would leave the rest undrawn. It therefore gets the saved scissor.
        if (m_firstPass || scissor.empty() || !m_view)
        {
            if (context && !(context->scissor == m_savedScissor))
                m_display.SetScissorCached(m_savedScissor);
            return;
        }
        ViewRect u;
        bool any = false;
        for (int32_t index : scissor)
        {
            if (index < 0 || size_t(index) >= lights.size() || !lights[size_t(index)])
                continue;
            const DisplayLight& light = *lights[size_t(index)];
            const ViewRect r = m_view->GetSphereScreenRect(light.position, light.range, m_projection);
            if (!any)
            {
                u = r, any = true;
                continue;
            }
            // Per axis: an extent of 0 or less is empty and takes the other rectangle's range.
            if (u.width <= 0)
                u.x = r.x, u.width = r.width;
            else if (r.width > 0)
            {
                // Ranges 10..30 and 25..55 join to x = 10 and width 45. The right edge is computed
                // before u.x changes, because it needs the old value.
                const int32_t x1 = std::max(u.x + u.width, r.x + r.width);
                u.x = std::min(u.x, r.x), u.width = x1 - u.x;
            }
            if (u.height <= 0)
                u.y = r.y, u.height = r.height;
            else if (r.height > 0)
            {
                const int32_t y1 = std::max(u.y + u.height, r.y + r.height);
                u.y = std::min(u.y, r.y), u.height = y1 - u.y;
            }
        }
        // No index named a usable light, so the current scissor stays.
        if (!any)
            return;
        // The view answers from the top of the window; the scissor counts from the bottom.
        const int32_t y = m_view->GetWindowHeight() - u.y - u.height;
        // In a window 600 high, a rectangle at 100 from the top and 50 high starts at 600 - 100 -
        // 50 = 450 from the bottom. The intersection keeps the pass within the area that was
        // allowed before this draw.
        const Rect cut = Rect::Intersect(Rect{u.x, y, u.width, u.height},
                                         Rect{m_savedScissor.x, m_savedScissor.y, m_savedScissor.width,
                                              m_savedScissor.height});
        // Clamping turns a negative extent into an empty rectangle.
        m_display.SetScissorCached(DisplayRect{cut.x, cut.y, std::max(cut.width, 0), std::max(cut.height, 0)});
    }

    // Depends on m_firstPass, so it has to run again when that flag changes, as DrawPass does.
    void MultiPassRenderState::SetPassBlend()
    {
        const bool leave = (m_material.GetFlags() & Material::kLeaveBlendState) != 0;
        if (m_firstPass)
        {
            if (!m_translucent)
            {
                // The first opaque pass replaces what is behind the chunk; blending it would let
                // the background show through.
                m_display.EnableBlendCached(false);
                return;
            }
            m_display.EnableBlendCached(true);
            // Materials with this flag get a fixed pair in place of their own blend functions.
            if (leave)
                m_display.SetBlendFuncCached(4, 5);
            else
                m_display.SetBlendFuncCached(m_material.GetBlendSource(), m_material.GetBlendDestination());
            return;
        }
        m_display.EnableBlendCached(true);
        // From the second pass on, blending is enabled for opaque chunks too. A translucent chunk
        // keeps the source function of its first pass and changes only the destination, and soft
        // add affects opaque chunks alone.
        if (!m_translucent)
            m_display.SetBlendFuncCached(1, m_softAdd ? 3 : 1);
        else
            m_display.SetBlendFuncCached(leave ? 4 : m_material.GetBlendSource(), 1);
    }

    // Modes 0 and 1 hand the program to each draw. Modes 2 and 3 draw from the batch opened in
    // GatherLights and switch programs only between draws.
    void MultiPassRenderState::DrawPass(VertexProgram* program)
    {
        if (m_stream)
        {
            switch (m_mode)
            {
            case 0:
                m_stream->Draw(m_display, program, true);
                break;
            case 1:
                m_stream->DrawWith(m_display, program, m_indices, m_indexCount, m_primitiveCount, m_primitiveCode,
                                   true);
                break;
            default:
                // m_lastProgram starts as null, so the first real program causes a switch, and
                // neighbouring passes that share a program cause none.
                if (program != m_lastProgram)
                    m_stream->SwitchVertexProgram(m_lastProgram, program, false);
                if (m_mode == 2)
                    m_stream->DrawPrepared(m_display);
                else
                    m_stream->DrawPreparedWith(m_display, m_primitiveCount, m_primitiveCode);
                m_lastProgram = program;
                break;
            }
        }
        // This happens after one draw, not after one light, so the second sub-pass of the first
        // light is already blended onto the first.
        if (m_firstPass)
        {
            m_firstPass = false;
            SetPassBlend();
        }
    }

    // Call it once the passes are done, and also when IsReady is false: the scissor was saved
    // before the batch could be refused, so the comparison still holds.
    void MultiPassRenderState::EndPasses()
    {
        Display::DisplayContext* context = m_display.GetContext();
        if (context && !(context->scissor == m_savedScissor))
            m_display.SetScissorCached(m_savedScissor);
        // The batch is told which program is still active, so this must come before m_lastProgram
        // is cleared below.
        if (m_batchOpen && m_stream)
            m_stream->EndPrepared(m_display, m_lastProgram);
        m_batchOpen = false;
        // Resets only units this state bound a texture to and leaves the others alone.
        for (size_t unit = 0; unit < m_unitTextures.size(); ++unit)
            if (m_unitTextures[unit])
                m_display.ResetTexEnv(int(unit));
        m_unitTextures.assign(m_unitTextures.size(), nullptr);
        // Destroys the generated lights, which ends the life of pointers and references from
        // GetAmbientLight and GetAmbientLightAt.
        m_ambient.clear();
        m_lastProgram = nullptr;
    }
}
