/*
 * Draws bridge pieces with one set of vertex programs and texture combiners, and builds that set.
 * The plugin compiles the set when it creates its first material and passes it on; each material
 * takes its own references and records the register numbers in the global BridgeRegisterMap.
 * Submit sorts pieces into the opaque or the translucent cache, and the draw methods choose
 * between stress, selection, reflection and lit drawing. Constants are written after a program has
 * begun, because beginning one loads its declared constants over earlier values.
 */
#include "Game/Render/BridgeMaterial.h"

#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgePrograms.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/BuiltinLightingTextures.h"
#include "Qov/Render3DCore/MaterialCaches.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <mutex>
#include <typeinfo>

namespace Trellan {

namespace {

Qov::LogSource* BridgeLog()
{
    static Qov::LogSource* const source = Qov::Log::GetSource("Materials");
    return source;
}

template <class T>
void Hold(T*& slot, T* value)
{
    // The new object gains its reference before the old one loses its own, so putting the same
    // object into its slot again cannot destroy it. Either side may be null.
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// The frame the constants are written in. The caches hand over piece matrices that already carry the camera
// (object to eye), so the drawing context's frame is the eye: no further view, and the context matrix is the
// identity. Lights, kept in world space, are turned into the eye frame with the camera's view matrix.
Qov::Matrix4 ContextFrame(const Qov::Layer* view, PieceConstantFrame& frame)
{
    frame.view = Qov::Matrix4();
    frame.contextMatrix = Qov::Matrix4();
    const Qov::ViewContext* context = Qov::ViewContextOf(view);
    // Without a view context the identity is returned, so world space and the eye frame are taken
    // to be the same.
    return context ? context->GetViewMatrix() : Qov::Matrix4();
}

// A world direction turned into the context (eye) frame.
Qov::Vector3 TurnInto(const Qov::Matrix4& view, const Qov::Vector3& d)
{
    // Rotation only. A position needs the matrix's translation added afterwards, as
    // SetupSpotConstants does.
    return {view.At(0, 0) * d.x + view.At(0, 1) * d.y + view.At(0, 2) * d.z,
            view.At(1, 0) * d.x + view.At(1, 1) * d.y + view.At(1, 2) * d.z,
            view.At(2, 0) * d.x + view.At(2, 1) * d.y + view.At(2, 2) * d.z};
}

Qov::Colour SceneAmbient(const Qov::Display& display)
{
    const Qov::Display::DisplayContext* context = display.GetContext();
    return context ? context->ambient : Qov::Colour{0, 0, 0, 0};
}

void SetCombinerColour(Qov::TextureCombiner* combiner, int32_t reg, const Qov::Colour& c)
{
    if (!combiner || reg < 0)
        return;
    const float v[4] = {c.r, c.g, c.b, c.a};
    combiner->SetRegister(reg, v);
}

} // namespace

// ---- the program set ----

bool BridgeProgramSet::IsComplete() const
{
    // CreateMaterial compiles again as long as one of the nine is absent, so a partly filled set
    // counts as none.
    return bump && spot && simple && posOnly && lit && spotLight && stress && selection && modulate;
}

void BridgeProgramSet::AddRefAll() const
{
    // Copying the struct copies bare pointers. Whoever keeps a copy calls this once and owes one
    // ReleaseAll in return.
    for (Qov::VertexProgram* p : {bump, spot, simple, posOnly})
        if (p)
            p->AddRef();
    for (Qov::TextureCombiner* c : {lit, spotLight, stress, selection, modulate})
        if (c)
            c->AddRef();
}

void BridgeProgramSet::ReleaseAll()
{
    // Works through the addresses of the members so that each is set to null after its release; a
    // second call then does nothing.
    for (Qov::VertexProgram** p : {&bump, &spot, &simple, &posOnly}) {
        if (*p)
            (*p)->Release();
        *p = nullptr;
    }
    for (Qov::TextureCombiner** c : {&lit, &spotLight, &stress, &selection, &modulate}) {
        if (*c)
            (*c)->Release();
        *c = nullptr;
    }
}

int32_t BridgeConstantCount(Qov::Display* display)
{
    // The fallback when there is no display, no probe program can be made, or the probe reports no
    // registers. The probe is created only to be asked and is released at once.
    int32_t constants = 96;
    if (display) {
        if (Qov::VertexProgram* probe = display->CreateVertexProgram(nullptr)) {
            if (probe->GetMaxConstantRegisters() > 0)
                constants = probe->GetMaxConstantRegisters();
            probe->Release();
        }
    }
    return constants;
}

Qov::StringPairArray BridgeSubstitutionsFor(Qov::Display* display)
{
    return BuildBridgeSubstitutions(BridgeConstantCount(display), display && display->HasCapability(12));
}

// ---- the material ----

BridgeBaseMaterial::BridgeBaseMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunkCache,
                                       Qov::AlphaBlendCache* alphaCache, const BridgeProgramSet& programs)
    : Material(manager), m_programs(programs)
{
    // The members start out null, so Hold only adds references here; the destructor gives them
    // back.
    Hold(m_chunkCache, chunkCache);
    Hold(m_alphaCache, alphaCache);
    // The initialiser copied only the pointers; this makes the material a holder of the programs
    // in its own right.
    m_programs.AddRefAll();
    BridgeRegisterMap& map = BridgeRegisterMap::Current();
    auto find = [](const Qov::ExtendedGfxLanguage* program, const char* name) {
        // A missing program or an unknown name yields -1, which the constant writers take as "do
        // not write".
        return program ? program->FindRegisterIndex(Qov::PooledString(name)) : -1;
    };
    // Each name is looked up in one program, yet the number is used with others: mvp comes from
    // bump but is also written for posOnly and spot. This holds only while the bridge programs
    // share one register layout.
    map.lightDir = find(programs.bump, "lightDir");
    map.cameraPos = find(programs.bump, "cameraPos");
    map.mvp = find(programs.bump, "mvp");
    map.spotParams = find(programs.spot, "spotParams");
    map.lightPos = find(programs.spot, "lightPos");
    map.invLightRadius = find(programs.spot, "invLightRadius");
    map.ambientCol = find(programs.simple, "ambientCol");
    map.diffuseCol = find(programs.simple, "diffuseCol");
    map.mv = find(programs.simple, "mv");
    map.proj = find(programs.simple, "proj");
    map.clipPlane0 = find(programs.simple, "clipPlane0");
    map.vcolor = find(programs.posOnly, "vcolor");
    map.combinerAmbientCol = find(programs.lit, "ambientCol");
    map.combinerDiffuseCol = find(programs.lit, "diffuseCol");
    Qov::TextureManager* textures = manager ? manager->GetTextureManager() : nullptr;
    // The bump slot starts with the attenuation texture, as the pieces have always been drawn.
    Qov::GetBuiltinLightingTexture(Qov::kBuiltinFlatNormal, textures, m_bumpTexture);
    Qov::GetBuiltinLightingTexture(Qov::kBuiltinNormCube, textures, m_normCube);
    Qov::GetBuiltinLightingTexture(Qov::kBuiltinSpotCube, textures, m_spotCube);
}

BridgeBaseMaterial::~BridgeBaseMaterial()
{
    for (Qov::Texture* t : {m_baseTexture, m_bumpTexture, m_normCube, m_spotCube})
        if (t)
            t->Release();
    m_programs.ReleaseAll();
    if (m_chunkCache)
        m_chunkCache->Release();
    if (m_alphaCache)
        m_alphaCache->Release();
}

Qov::PooledString BridgeBaseMaterial::GetType() const
{
    static const Qov::PooledString kType("bridge");
    return kType;
}

Qov::Material* BridgeBaseMaterial::Clone()
{
    // The clone is made through the manager by type name rather than with new, so it is built and
    // set up by the factory registered for that type.
    Qov::Material* made = Qov::CreateMaterialOfType(GetType(), m_manager);
    auto* copy = dynamic_cast<BridgeBaseMaterial*>(made);
    if (!copy) {
        // An object of another class is released here, and the caller gets null rather than a
        // material of the wrong kind.
        if (made)
            made->Release();
        return nullptr;
    }
    CloneInto(*copy);
    BridgeProgramSet programs = m_programs;
    // The references are taken before the clone lets go of its own set. Both are often the same
    // programs, whose count then cannot reach zero in between.
    programs.AddRefAll();
    copy->m_programs.ReleaseAll();
    copy->m_programs = programs;
    // The textures are shared with the original, not duplicated; MakeTextureUnique is what
    // separates them later.
    Hold(copy->m_baseTexture, m_baseTexture);
    Hold(copy->m_bumpTexture, m_bumpTexture);
    copy->cubeOnUnit3 = cubeOnUnit3;
    return copy;
}

bool BridgeBaseMaterial::Equals(const Qov::Material& other) const
{
    // The kinds derived from this one are other materials however alike their properties.
    return dynamic_cast<const BridgeBaseMaterial*>(&other) != nullptr && other.GetType() == GetType() &&
           EqualProperties(other);
}

void BridgeBaseMaterial::SetTimeValue(float value)
{
    // Textures already in place get the new value here. One set later gets the stored value from
    // SetTexture or SetTextureByName, so the order of the calls does not matter.
    Material::SetTimeValue(value);
    if (m_bumpTexture)
        m_bumpTexture->SetTimeValue(value);
    if (m_baseTexture)
        m_baseTexture->SetTimeValue(value);
}

void BridgeBaseMaterial::RequestTextures(int)
{
    if (m_baseTexture)
        m_baseTexture->MarkUsed();
    if (m_bumpTexture)
        m_bumpTexture->MarkUsed();
}

Qov::GeometryChunk* BridgeBaseMaterial::CreateChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                    uint32_t indexCount, uint32_t extra, int32_t usage,
                                                    const Qov::ChunkCreateInfo* info)
{
    return CreateBridgeChunk<BridgeStdChunk>(vertexCount, primitiveCount, indexCount, extra, usage, info);
}

Qov::Texture*& BridgeBaseMaterial::Slot(int channel)
{
    // Any channel other than the bump channel lands on the base texture, so callers must have
    // checked the channel first.
    return channel == kBumpChannel ? m_bumpTexture : m_baseTexture;
}

int BridgeBaseMaterial::MakeTextureUnique(int channel)
{
    // The ignored channel reports success without touching a slot, while an unknown channel is
    // reported as not handled.
    if (channel == kIgnoredChannel)
        return kTextureDone;
    if (channel != kBaseChannel && channel != kBumpChannel)
        return kTextureChannelNotHandled;
    Qov::Texture*& slot = Slot(channel);
    if (!slot)
        return kTextureMissing;
    Qov::Texture* copy = slot->Clone();
    if (!copy)
        return kTextureMissing;
    // The old texture is released only once the clone exists, so a failed clone leaves the slot as
    // it was. The clone's own reference passes to the slot.
    slot->Release();
    slot = copy;
    return kTextureDone;
}

Qov::Texture* BridgeBaseMaterial::GetTexture(int channel)
{
    // Returns the slot's pointer without adding a reference: a caller that keeps it must add its
    // own.
    return channel == kBaseChannel || channel == kBumpChannel ? Slot(channel) : nullptr;
}

const Qov::Texture* BridgeBaseMaterial::GetTextureConst(int channel) const
{
    // The cast only lets both versions share one lookup; GetTexture changes nothing.
    return const_cast<BridgeBaseMaterial*>(this)->GetTexture(channel);
}

int BridgeBaseMaterial::SetTexture(int channel, Qov::Texture* texture, int32_t source)
{
    if (channel == kIgnoredChannel)
        return kTextureDone;
    if (channel != kBaseChannel && channel != kBumpChannel)
        return kTextureChannelNotHandled;
    // A null texture is refused and the slot keeps what it has; this call cannot be used to empty
    // a slot.
    if (!texture)
        return kTextureMissing;
    Hold(Slot(channel), texture);
    texture->SetTimeValue(m_timeValue);
    SetTextureRecord(channel, texture->GetName(), source);
    return kTextureDone;
}

int BridgeBaseMaterial::SetTextureByName(int channel, Qov::ResourceDatabase* database, const char* name,
                                         int32_t source)
{
    if (channel == kIgnoredChannel)
        return kTextureDone;
    if (channel != kBaseChannel && channel != kBumpChannel)
        return kTextureChannelNotHandled;
    Qov::TextureManager* textures = m_manager ? m_manager->GetTextureManager() : nullptr;
    // The lookup comes before the old texture is released, so asking again for the texture already
    // in the slot does not drop it in between.
    Qov::Texture* found = textures && name ? textures->GetTexture(database, name) : nullptr;
    Qov::Texture*& slot = Slot(channel);
    if (slot)
        slot->Release();
    // The result is stored without a further AddRef: the reference from the lookup becomes the
    // slot's. Unlike SetTexture, a name that is not found leaves the slot empty.
    slot = found;
    if (!found)
        return kTextureMissing;
    found->SetTimeValue(m_timeValue);
    SetTextureRecord(channel, Qov::PooledString(name), source);
    return kTextureDone;
}

void BridgeBaseMaterial::Submit(Qov::Display* display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                                const Qov::LightList* lights, const Qov::Matrix4& matrix)
{
    if (!display || !chunk)
        return;
    // The piece's own translucency decides; the material's alpha does not.
    if (chunk->GetAlpha() < 1.0f) {
        // Nothing is drawn here; the chunk is only queued. If the cache it belongs in is absent,
        // the piece is dropped for this frame.
        if (m_alphaCache)
            m_alphaCache->AddChunk(*display, view, this, chunk, lights, matrix);
    } else if (m_chunkCache)
        m_chunkCache->AddChunk(*display, view, this, chunk, lights, matrix);
}

int32_t BridgeBaseMaterial::StressModeNow() const
{
    // A reflection pass reports 0 even while the stress display is on, so reflections do not show
    // stress colours.
    if (!s_application || s_application->IsReflectionPass())
        return 0;
    return s_application->stressDisplayMode;
}

bool BridgeBaseMaterial::ReflectionNow() const { return s_application && s_application->IsReflectionPass(); }

std::vector<const Qov::DisplayLight*> BridgeBaseMaterial::CollectSpotLights(const Qov::LightList* lights)
{
    // The result holds plain pointers to lights owned elsewhere, so it is good only while those
    // lights live. Null entries in the list are skipped.
    std::vector<const Qov::DisplayLight*> spots;
    if (lights)
        for (const Qov::DisplayLight* light : *lights)
            if (light && light->kind == Qov::DisplayLight::kSpot)
                spots.push_back(light);
    return spots;
}

const Qov::DisplayLight* BridgeBaseMaterial::FirstDirectionalLight(const Qov::LightList* lights)
{
    // The first match wins and further directional lights are ignored, so the order of the list
    // decides which one lights the piece.
    if (lights)
        for (const Qov::DisplayLight* light : *lights)
            if (light && light->kind == Qov::DisplayLight::kParallel)
                return light;
    return nullptr;
}

void BridgeBaseMaterial::BeginState(Qov::Display& display)
{
    display.SetCullModeCached(IsTwoSided() ? 0 : 1);
    // Unit 0 is unbound rather than left alone, or a piece without a base texture would show the
    // one bound by an earlier draw.
    if (m_baseTexture)
        m_baseTexture->Bind(0);
    else
        display.UnbindTexture(0);
    display.EnableLightingCached(false);
}

void BridgeBaseMaterial::RestoreState(Qov::Display& display)
{
    // Sets fixed values instead of the ones found by BeginState, so code that needs another cull
    // mode or lighting off must set it again after a bridge draw.
    display.SetCullModeCached(display.IsMirrored() ? 2 : 1);
    display.EnableLightingCached(true);
}

void BridgeBaseMaterial::BindLitTextures(Qov::Display& display)
{
    if (m_bumpTexture)
        m_bumpTexture->Bind(1);
    else
        display.UnbindTexture(1);
    // Unit 2 takes the cube map, and unit 3 the same one only when cubeOnUnit3 is set. Otherwise
    // unit 3 is left for the spot cube that DrawSpotPasses binds.
    if (m_normCube) {
        m_normCube->Bind(2);
        if (cubeOnUnit3)
            m_normCube->Bind(3);
    }
}

void BridgeBaseMaterial::ClearLitTextures(Qov::Display& display, bool all)
{
    display.UnbindTexture(1);
    display.UnbindTexture(2);
    // With all false, unit 3 is cleared only if BindLitTextures filled it.
    if (all || cubeOnUnit3)
        display.UnbindTexture(3);
}

void BridgeBaseMaterial::SetupPieceConstants(Qov::VertexProgram& program, Qov::TextureCombiner* combiner,
                                             Qov::Display& display, const Qov::Layer* view,
                                             const Qov::Matrix4& pieceMatrix, BridgeBaseChunk& chunk,
                                             const Qov::DisplayLight* light, int32_t kind, int32_t stressMode)
{
    PieceConstantFrame frame;
    // The returned camera matrix is needed only to turn the light; the piece matrix already
    // contains the camera.
    const Qov::Matrix4 camera = ContextFrame(view, frame);
    frame.kind = kind;
    frame.stressMode = stressMode;
    if (s_application)
        s_application->GetUserClipPlane(frame.clipPlane);
    if (kind == 1 || kind == 2) {
        const Qov::DisplayMaterial& colours = m_colours;
        Qov::Colour ambient = SceneAmbient(display);
        Qov::Colour diffuse{0, 0, 0, 0};
        // Without a directional light the diffuse colour stays black and the direction falls back
        // to straight down the world's negative z axis, so only ambient light remains.
        if (light) {
            ambient = {ambient.r + light->ambient.r, ambient.g + light->ambient.g, ambient.b + light->ambient.b,
                       ambient.a + light->ambient.a};
            diffuse = {colours.diffuse.r * light->diffuse.r, colours.diffuse.g * light->diffuse.g,
                       colours.diffuse.b * light->diffuse.b, 0};
            frame.lightDirection = TurnInto(camera, light->direction);
        } else
            frame.lightDirection = TurnInto(camera, Qov::Vector3(0.0f, 0.0f, -1.0f));
        // Scene and light ambient are summed first, then scaled by the material: 0.2 and 0.1 with
        // a material value of 0.5 give 0.15.
        ambient = {ambient.r * colours.ambient.r, ambient.g * colours.ambient.g, ambient.b * colours.ambient.b,
                   ambient.a * colours.ambient.a};
        // The lit combiner's alpha carries the piece's translucency.
        diffuse.a = chunk.GetAlpha();
        const float alpha = chunk.GetAlpha();
        // The comparison is exact, so a hydraulic piece must carry precisely 0.44f. A piece at 0.5
        // turns green, and one at 1 keeps its colours. Only the colour channels are replaced, so
        // the piece stays as translucent as before.
        if (alpha < 1.0f && alpha != 0.44f) {
            // Translucent design pieces show green; the hydraulic pieces (0.44) keep their lighting.
            ambient = {0.0f, 1.0f, 0.0f, ambient.a};
            diffuse = {0.0f, 1.0f, 0.0f, diffuse.a};
        }
        frame.ambient = ambient;
        frame.diffuse = diffuse;
        // Bump lighting takes its colours from combiner registers. Kind 1 gets them through the
        // frame instead, as vertex-program registers.
        if (kind == 2 && stressMode == 0) {
            const BridgeRegisterMap& map = BridgeRegisterMap::Current();
            SetCombinerColour(combiner, map.combinerAmbientCol, ambient);
            SetCombinerColour(combiner, map.combinerDiffuseCol, diffuse);
        }
    }
    // The chunk decides whether this fills one slot or one for each piece of its batch.
    chunk.SetupPieceConstants(program, display, frame, pieceMatrix);
}

void BridgeBaseMaterial::SetupSpotConstants(Qov::VertexProgram& program, Qov::TextureCombiner* combiner,
                                            Qov::Display& display, const Qov::DisplayLight& spot,
                                            const Qov::Layer* view, const Qov::Matrix4& pieceMatrix,
                                            BridgeBaseChunk& chunk)
{
    PieceConstantFrame frame;
    const Qov::Matrix4 camera = ContextFrame(view, frame);
    // The light in the context frame, as the constant writers take it.
    Qov::DisplayLight local = spot;
    // The light is changed in a copy, because the original is shared with other pieces and must
    // stay in world space.
    local.direction = TurnInto(camera, spot.direction);
    const Qov::Vector3 p = TurnInto(camera, spot.position);
    // A position needs the camera's translation as well as its rotation; the direction above does
    // not.
    local.position = {p.x + camera.At(0, 3), p.y + camera.At(1, 3), p.z + camera.At(2, 3)};
    Qov::Matrix4 object = pieceMatrix;
    // The context matrix is the identity here, so the product is simply the inverse of the piece
    // matrix, which leads from the eye frame to the piece's own.
    object.Invert();
    object.MultiplyInPlace(frame.contextMatrix);
    chunk.SetupSpotConstants(program, local, frame.contextMatrix, object);
    const Qov::DisplayMaterial& colours = m_colours;
    const Qov::Colour ambient = SceneAmbient(display);
    const BridgeRegisterMap& map = BridgeRegisterMap::Current();
    // These colours depend on the spot, so they are written again before each spot's draw. They
    // overwrite the registers that the lit pass filled for its directional light.
    SetCombinerColour(combiner, map.combinerAmbientCol,
                      {(ambient.r + spot.ambient.r) * colours.ambient.r, (ambient.g + spot.ambient.g) * colours.ambient.g,
                       (ambient.b + spot.ambient.b) * colours.ambient.b,
                       (ambient.a + spot.ambient.a) * colours.ambient.a});
    SetCombinerColour(combiner, map.combinerDiffuseCol,
                      {colours.diffuse.r * spot.diffuse.r, colours.diffuse.g * spot.diffuse.g,
                       colours.diffuse.b * spot.diffuse.b, colours.diffuse.a * spot.diffuse.a});
}

void BridgeBaseMaterial::DrawPlain(Qov::Display& display, const Qov::Layer* view, BridgeBaseChunk& chunk,
                                   const Qov::Matrix4& matrix, Qov::VertexProgram* program,
                                   Qov::TextureCombiner* combiner, const Qov::DisplayLight* light, int32_t kind,
                                   int32_t stressMode)
{
    // Tested before anything has begun, so this return has nothing to end.
    if (!program || !combiner)
        return;
    combiner->Begin();
    chunk.GetVertexTypeFor(display);
    if (chunk.PrepareDrawWith(display, program, nullptr, 0)) {
        SetupPieceConstants(*program, combiner, display, view, matrix, chunk, light, kind, stressMode);
        chunk.DrawPrepared(display);
    }
    // Called whether or not the preparation succeeded, so that the draw is closed before the
    // combiner ends.
    chunk.EndPrepared(display, program);
    combiner->End();
}

bool BridgeBaseMaterial::DrawLit(Qov::Display& display, const Qov::Layer* view, BridgeBaseChunk& chunk,
                                 const Qov::Matrix4& matrix, const Qov::DisplayLight* light,
                                 const std::vector<const Qov::DisplayLight*>& spots)
{
    // Both halves of the pair are needed; without them the spot passes are left out too, as they
    // only add to the lit picture.
    if (!m_programs.bump || !m_programs.lit)
        return false;
    m_programs.lit->Begin();
    chunk.GetVertexTypeFor(display);
    if (!chunk.PrepareDrawWith(display, m_programs.bump, nullptr, 0)) {
        // Nothing drawn this frame; the program and the combiner are still ended.
        m_programs.bump->End();
        m_programs.lit->End();
        return false;
    }
    BindLitTextures(display);
    SetupPieceConstants(*m_programs.bump, m_programs.lit, display, view, matrix, chunk, light, 2, 0);
    chunk.DrawPrepared(display);
    m_programs.lit->End();
    chunk.EndPrepared(display, m_programs.bump);
    // The spot passes come after the lit program has ended, because they prepare the chunk again
    // with their own program. They go over the same geometry and blend with what the lit pass has
    // drawn.
    if (!spots.empty())
        DrawSpotPasses(display, view, chunk, spots, matrix, cubeOnUnit3 != 0);
    return true;
}

void BridgeBaseMaterial::DrawSpotPasses(Qov::Display& display, const Qov::Layer* view, BridgeBaseChunk& chunk,
                                        const std::vector<const Qov::DisplayLight*>& spots,
                                        const Qov::Matrix4& pieceMatrix, bool cubeBound)
{
    if (!m_programs.spot || !m_programs.spotLight)
        return;
    // Blending, blend factors and depth function are read before they are changed, so that the end
    // of the method can put them back. Where no context exists, the initial values stand in.
    const Qov::Display::DisplayContext* state = display.GetContext();
    const bool blendWas = state && (state->flagsA & Qov::Display::DisplayContext::kBlend);
    int32_t sourceWas = 1, destinationWas = 0;
    display.GetBlendFuncCached(sourceWas, destinationWas);
    const int32_t depthWas = state ? state->depthFunction : 2;
    display.EnableBlendCached(true);
    display.SetBlendFuncCached(1, 1);
    display.SetDepthFuncCached(2);
    // The spot program's own draw set-up: a program begun inside another's prepared draw does not reach the
    // arrays on every driver.
    if (chunk.PrepareDrawWith(display, m_programs.spot, nullptr, 0)) {
        // Beginning a program loads its declared constants, the piece matrices among them: they are written
        // again for this program.
        SetupPieceConstants(*m_programs.spot, nullptr, display, view, pieceMatrix, chunk, nullptr, 0, 0);
        m_programs.spotLight->Begin();
        // When cubeOnUnit3 is set, unit 3 already holds the cube map from BindLitTextures and must
        // keep it.
        if (!cubeBound && m_spotCube)
            m_spotCube->Bind(3);
        // The chunk is prepared once and drawn once for each spot, with only the light's constants
        // changing between draws: three spots cost three more draws.
        for (const Qov::DisplayLight* spot : spots) {
            SetupSpotConstants(*m_programs.spot, m_programs.spotLight, display, *spot, view, pieceMatrix, chunk);
            chunk.DrawPrepared(display);
        }
        m_programs.spotLight->End();
    }
    chunk.EndPrepared(display, m_programs.spot);
    display.SetBlendFuncCached(sourceWas, destinationWas);
    display.EnableBlendCached(blendWas);
    display.SetDepthFuncCached(depthWas);
}

void BridgeBaseMaterial::DrawChunk(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                                   const Qov::LightList* lights, const Qov::Matrix4& matrix)
{
    auto* piece = dynamic_cast<BridgeBaseChunk*>(chunk);
    // Chunks of other classes are skipped before any state is touched, so there is nothing to
    // restore.
    if (!piece)
        return;
    BeginState(display);
    const int32_t stressMode = StressModeNow();
    // The order of the tests sets the priority: stress and selection come before reflection, and
    // reflection before full lighting. A selected piece takes the selection combiner even in a
    // stress mode.
    if (stressMode != 0 || piece->selected)
        DrawPlain(display, view, *piece, matrix, m_programs.posOnly,
                  piece->selected ? m_programs.selection : m_programs.stress, nullptr, 0, stressMode);
    else if (ReflectionNow())
        DrawPlain(display, view, *piece, matrix, m_programs.simple, m_programs.modulate,
                  FirstDirectionalLight(lights), 1, 0);
    else {
        DrawLit(display, view, *piece, matrix, FirstDirectionalLight(lights), CollectSpotLights(lights));
        // Unit 3 is cleared in any case, since the spot passes may have bound their cube there.
        ClearLitTextures(display, true);
    }
    RestoreState(display);
}

void BridgeBaseMaterial::DrawChunks(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* const* chunks,
                                    const Qov::LightList* const* lights, const Qov::Matrix4* matrices,
                                    uint32_t count)
{
    // Set once for all the chunks: they belong to one material, so cull mode and base texture do
    // not change between them.
    BeginState(display);
    const int32_t stressMode = StressModeNow();
    const bool reflection = ReflectionNow();
    std::vector<ListEntry> selected, spotLit, plain;
    for (uint32_t i = 0; i < count; ++i) {
        auto* piece = dynamic_cast<BridgeBaseChunk*>(chunks[i]);
        if (!piece)
            continue;
        // The entry points into the caller's matrix array, which is enough because the lists are
        // used up before this method returns.
        const ListEntry entry{piece, lights[i], &matrices[i]};
        // Outside the stress and reflection modes, selection is tested before spot lights, so a
        // selected piece under a spot is drawn once in the selection look and gets no spot passes.
        if (stressMode != 0 || reflection)
            plain.push_back(entry);
        else if (piece->selected)
            selected.push_back(entry);
        else if (!CollectSpotLights(lights[i]).empty())
            spotLit.push_back(entry);
        else
            plain.push_back(entry);
    }
    // The directional light of the first chunk serves the whole call. A piece's own light list is
    // used only for its spots.
    const Qov::DisplayLight* light = count && lights ? FirstDirectionalLight(lights[0]) : nullptr;
    if (stressMode != 0 || reflection) {
        // One program pair for the whole batch, selected pieces included.
        if (stressMode != 0)
            DrawList(display, view, plain, m_programs.posOnly, m_programs.stress, nullptr, 0, stressMode, false);
        else
            DrawList(display, view, plain, m_programs.simple, m_programs.modulate, light, 1, 0, false);
        RestoreState(display);
        return;
    }
    // Drawing list by list means one change of program for each list instead of one for each
    // piece.
    DrawList(display, view, selected, m_programs.posOnly, m_programs.selection, nullptr, 0, 0, false);
    DrawList(display, view, plain, m_programs.bump, m_programs.lit, light, 2, 0, true);
    if (spotLit.empty())
        ClearLitTextures(display, false);
    // These go one at a time, because the spot passes switch the program and the blending within
    // each piece, so they cannot share one begun program as the other lists do.
    for (const ListEntry& e : spotLit)
        DrawLit(display, view, *e.chunk, *e.matrix, light, CollectSpotLights(e.lights));
    ClearLitTextures(display, true);
    RestoreState(display);
}

void BridgeBaseMaterial::DrawList(Qov::Display& display, const Qov::Layer* view, const std::vector<ListEntry>& list,
                                  Qov::VertexProgram* program, Qov::TextureCombiner* combiner,
                                  const Qov::DisplayLight* light, int32_t kind, int32_t stressMode, bool litTextures)
{
    // An empty list returns before the program and combiner begin, so it costs no state change.
    if (list.empty() || !program || !combiner)
        return;
    combiner->Begin();
    // Begun once, with the first piece's palette: the pieces of a list write their own constants.
    list.front().chunk->SwitchVertexProgram(nullptr, program, true);
    if (litTextures)
        BindLitTextures(display);
    for (const ListEntry& e : list) {
        e.chunk->GetVertexTypeFor(display);
        // The program is already running and is not begun again. A piece that cannot be prepared
        // is left out, and the loop goes on with the next.
        if (e.chunk->PrepareDrawThrough(display, *program)) {
            SetupPieceConstants(*program, combiner, display, view, *e.matrix, *e.chunk, light, kind, stressMode);
            e.chunk->DrawPrepared(display);
        }
        // Without a program argument only the piece's own preparation is closed; the program runs
        // on for the next piece and ends once, after the loop.
        e.chunk->EndPrepared(display);
    }
    program->End();
    combiner->End();
}

void BridgeBaseMaterial::DrawChunkTriangles(Qov::Display& display, Qov::Layer* view, Qov::GeometryChunk* chunk,
                                            const Qov::LightList* lights, const Qov::Matrix4& matrix,
                                            uint32_t indexCount, const uint16_t* indices, uint32_t primitiveCount,
                                            int32_t primitiveCode)
{
    // Draws part of a chunk, given by the caller's own indices. It always uses full lighting:
    // stress display, selection and spot lights play no part on this path.
    auto* piece = dynamic_cast<BridgeBaseChunk*>(chunk);
    if (!piece || !m_programs.bump || !m_programs.lit)
        return;
    BeginState(display);
    m_programs.lit->Begin();
    BindLitTextures(display);
    piece->GetVertexTypeFor(display);
    // The caller's indices take the place of the chunk's own index array for this draw, while the
    // vertices stay the same.
    if (piece->PrepareDrawWith(display, m_programs.bump, indices, indexCount)) {
        SetupPieceConstants(*m_programs.bump, m_programs.lit, display, view, matrix, *piece,
                            FirstDirectionalLight(lights), 2, 0);
        piece->DrawPreparedWith(display, primitiveCount, primitiveCode);
    }
    piece->EndPrepared(display, m_programs.bump);
    m_programs.lit->End();
    ClearLitTextures(display, true);
    RestoreState(display);
}

// ---- the plugin ----

BridgeBaseMaterialPlugin::BridgeBaseMaterialPlugin(const char* name, const Qov::Guid& classId,
                                                   const Qov::Guid& groupId, const BridgeProgramNames& names)
    : MaterialPlugin(name, classId, groupId), m_names(names)
{
    // The texts are registered here and again before each compile, so Register must put up with
    // repeated calls.
    BridgeProgramTexts::Register();
}

BridgeBaseMaterialPlugin::~BridgeBaseMaterialPlugin()
{
    // Gives up only the plugin's references. Materials hold their own, so those still alive keep
    // their programs and caches.
    m_programs.ReleaseAll();
    if (m_secondSpot)
        m_secondSpot->Release();
    if (m_chunkCache)
        m_chunkCache->Release();
    if (m_alphaCache)
        m_alphaCache->Release();
}

bool BridgeBaseMaterialPlugin::IsSupported(Qov::Display* display, Qov::PooledString* kind)
{
    // All three capabilities are needed, and having no display counts as not supported.
    if (display && display->HasCapability(16) && display->HasCapability(10) && display->HasCapability(18))
        return true;
    // The kind is filled in only on refusal, and a caller that does not want it may pass null.
    if (kind)
        *kind = Qov::PooledString("gf4bridge");
    return false;
}

bool BridgeBaseMaterialPlugin::CompileProgramSet(Qov::Display* display, Qov::RenderKernel* kernel,
                                                 BridgeProgramSet& out, const BridgeProgramNames& names)
{
    // The old contents are overwritten without being released, so the set must hold no references
    // on entry. A failed compile meets this for the next try, because it ends in ReleaseAll.
    out = {};
    Qov::TextureCombinerManager* combiners = display ? display->GetTextureCombinerManager() : nullptr;
    Qov::VertexProgramManager* programs = display ? display->GetVertexProgramManager() : nullptr;
    if (!combiners || !programs)
        return false;
    BridgeProgramTexts::Register();
    int result = 0;
    // The two arrays run in parallel: a slot and its name share an index, and both must have as
    // many entries as the loop below counts.
    Qov::TextureCombiner** combinerSlots[] = {&out.lit, &out.spotLight, &out.stress, &out.selection, &out.modulate};
    const char* const combinerNames[] = {names.lit, names.spotLight, BridgeProgramTexts::kStress,
                                         BridgeProgramTexts::kSelected, names.modulate};
    for (int i = 0; i < BridgeProgramTexts::kCombinerCount; ++i) {
        const char* name = combinerNames[i];
        // Both conditions must hold: a result of 0 and a combiner actually delivered.
        if (combiners->GetCombiner(result, kernel, *combinerSlots[i], Qov::PooledString(name), nullptr) != 0 ||
            !*combinerSlots[i]) {
            Qov::Log::Print(BridgeLog(), "bridge texture program \"%s\" unavailable", name);
            *combinerSlots[i] = nullptr;
            // Gives back what earlier rounds obtained. The failed slot was set to null just
            // before, so that nothing left in it by the failed call is released.
            out.ReleaseAll();
            return false;
        }
    }
    // Worked out once and used for all four vertex programs, so they are built for the same number
    // of slots and can share one register map.
    const Qov::StringPairArray substitutions = BridgeSubstitutionsFor(display);
    const struct {
        Qov::VertexProgram** slot;
        const char* name;
    } vertexPrograms[] = {{&out.bump, names.bump}, {&out.spot, names.spot}, {&out.simple, names.simple},
                          {&out.posOnly, names.posOnly}};
    for (const auto& v : vertexPrograms) {
        // All four come from the same source name; the program's own name tells them apart.
        if (programs->GetProgramForType(result, kernel, *v.slot, nullptr, false, Qov::PooledString(v.name),
                                        Qov::PooledString(BridgeProgramTexts::kVertexSourceName), nullptr,
                                        &substitutions) != 0 ||
            !*v.slot) {
            Qov::Log::Print(BridgeLog(), "bridge vertex program \"%s\" unavailable", v.name);
            *v.slot = nullptr;
            out.ReleaseAll();
            return false;
        }
    }
    return true;
}

Qov::Material* BridgeBaseMaterialPlugin::CreateMaterial(Qov::MaterialManager* manager, Qov::RenderKernel* kernel)
{
    if (!kernel)
        return nullptr;
    // The caches are fetched before the compile, and the plugin gives them back only in its
    // destructor.
    Qov::MaterialChunkCache* chunks = Qov::HoldKernelCache(kernel, m_chunkCache);
    Qov::AlphaBlendCache* alpha = Qov::HoldKernelCache(kernel, m_alphaCache);
    // In the normal case only the first material pays for compiling; later ones reuse the complete
    // set.
    if (!m_programs.IsComplete()) {
        // A failed set is tried again by the next material: the display may have been restored meanwhile.
        Qov::Display* display = kernel->GetDisplay();
        if (!CompileProgramSet(display, kernel, m_programs, m_names))
            return nullptr;
        // The spot program is asked twice, as every bridge plugin holds it; the second handle is not handed on.
        if (!m_secondSpot) {
            m_secondSpot = m_programs.spot;
            m_secondSpot->AddRef();
        }
        // Based on the same register count as the substitutions the programs were compiled with,
        // so that a batch does not hold more pieces than they have slots for.
        bridgeBatchCapacity = BridgeCapacityFor(BridgeConstantCount(display));
    }
    BridgeBaseMaterial* material = NewMaterial(manager, chunks, alpha, m_programs);
    material->SetFactory(this);
    return material;
}

BridgeBaseMaterial* BridgeBaseMaterialPlugin::NewMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                                          Qov::AlphaBlendCache* alpha, const BridgeProgramSet& programs)
{
    // The new material adds its own references to the caches and programs; those of the plugin
    // stay with the plugin.
    return new BridgeBaseMaterial(manager, chunks, alpha, programs);
}

} // namespace Trellan

namespace Qov::PluginRegistration {

// The "bridge" row of the program's plugin table: the factory lives as long as the program, as the engine's own
// material factories do.
void RegisterBridgeMaterial(const PluginEntry& entry)
{
    // The static makes the factory on the first call only; a later call finds it already there,
    // and its entry is not used.
    static Trellan::BridgeBaseMaterialPlugin* const factory = NewPluginFactory<Trellan::BridgeBaseMaterialPlugin>(entry);
    (void)factory;
}

} // namespace Qov::PluginRegistration
