/*
 * Plays a scripted title scene and draws a blurred mirror of it on a flat grid. The constructor
 * loads the script, builds the grid and fetches the fragment program; UpdateTitle then starts the
 * sound, waits out a short delay, flies the camera and refreshes the reflection. Render queues the
 * object in the main view, and the queued item comes back through Draw to DrawMirror. The first
 * animation that loads decides the end: its animator calls Notify, and the UpdateTitle that finds
 * the ended state reports the title finished. The destructor gives back what the constructor took
 * from the host: cursor, light, sound and the view's clear settings.
 */
#include "Game/App/TitleAnim.h"

#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace Trellan {

namespace {

// Atomic, so a thread that reads the pointer while another sets it gets either the old or the new
// factory. Null means no mirror.
std::atomic<TitleReflectionFactory> g_titleReflectionFactory{nullptr};

constexpr float kTitlePi = 3.14159265f;
// The display's blend factors: source alpha and one minus source alpha.
constexpr int kBlendSourceAlpha = 4, kBlendInverseSourceAlpha = 5;

// ScreenCache asks for the source of the same name and sets another level on it, so the error
// level is set here at each use and not just once.
Qov::LogSource* TitleLog()
{
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(Qov::kLogErr);
    return log;
}

const Qov::ConfigNode* TitleChild(const Qov::ConfigNode& node, const char* name)
{
    // A miss is the shared empty node: null here, so that a missing key reads as absent.
    const Qov::ConfigNode* child = node.FindChild(Qov::PooledString(name).Handle());
    return child == &Qov::ConfigNode::Empty ? nullptr : child;
}

float TitleFloat(const Qov::ConfigNode& node, const char* name, float fallback)
{
    // The parameter is a local copy that serves as GetFloat's output; a missing key returns it as
    // it was passed.
    if (const Qov::ConfigNode* child = TitleChild(node, name))
        child->GetFloat(fallback);
    return fallback;
}

std::string TitleString(const Qov::ConfigNode& node, const char* name)
{
    const Qov::ConfigNode* child = TitleChild(node, name);
    const Qov::PooledString text = child ? child->ToString() : Qov::PooledString();
    // A missing key and a null text both come back as an empty string, so callers need only test
    // empty().
    return text.IsNull() ? std::string() : std::string(text.Text());
}

// The sample offsets of registers 2 to 9, in units of the blur step.
constexpr float kSampleOffsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

// The mirror's program: the reflection blurred by nine samples, blended toward the tint by the tint's alpha
// (where the reflection is not black), at the opacity's alpha. The second section is the same for displays
// that take only the ARB form.
constexpr const char* kTitleProgramText = R"(version 1.1
header(TitleAnimReflection)
{
  reg 0 (Colr) - 0.0, 0.0, 0.0, 1.0;
  reg 1 (Opacity) - 1.0, 1.0, 1.0, 1.0;
  reg 2 (Off0) - -0.002, -0.002, 0.0, 0.0;
  reg 3 (Off1) - -0.002, 0.0, 0.0, 0.0;
  reg 4 (Off2) - -0.002, 0.002, 0.0, 0.0;
  reg 5 (Off3) - 0.0, -0.002, 0.0, 0.0;
  reg 6 (Off4) - 0.0, 0.002, 0.0, 0.0;
  reg 7 (Off5) - 0.002, -0.002, 0.0, 0.0;
  reg 8 (Off6) - 0.002, 0.0, 0.0, 0.0;
  reg 9 (Off7) - 0.002, 0.002, 0.0, 0.0;
}
API_NATIVE(OpenGL)
{
!!FP1.0
TEX R0, f[TEX0], TEX0, 2D;
MUL R1, R0, {0.2, 0.2, 0.2, 0.2};
ADD R2, f[TEX0], p[2];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[3];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[4];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[5];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[6];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[7];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[8];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
ADD R2, f[TEX0], p[9];
TEX R0, R2, TEX0, 2D;
MAD R1, R0, {0.1, 0.1, 0.1, 0.1}, R1;
DP3 R3.x, R1, {1, 1, 1, 1};
SNE R3.y, R3.x, {0, 0, 0, 0}.x;
LRP R4, p[0].w, R1, p[0];
LRP R5, R3.y, R4, R1;
MOV_SAT o[COLR].xyz, R5;
MOV o[COLR].w, p[1].w;
END
}
API_NATIVE(OpenGL)
{
!!ARBfp1.0
PARAM colr = program.local[0];
PARAM opacity = program.local[1];
PARAM off0 = program.local[2];
PARAM off1 = program.local[3];
PARAM off2 = program.local[4];
PARAM off3 = program.local[5];
PARAM off4 = program.local[6];
PARAM off5 = program.local[7];
PARAM off6 = program.local[8];
PARAM off7 = program.local[9];
PARAM centre = { 0.2, 0.2, 0.2, 0.2 };
PARAM side = { 0.1, 0.1, 0.1, 0.1 };
PARAM ones = { 1, 1, 1, 1 };
PARAM zero = { 0, 0, 0, 0 };
TEMP s, t, c, k;
TEX s, fragment.texcoord[0], texture[0], 2D;
MUL s, s, centre;
ADD t, fragment.texcoord[0], off0;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off1;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off2;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off3;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off4;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off5;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off6;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
ADD t, fragment.texcoord[0], off7;
TEX t, t, texture[0], 2D;
MAD s, t, side, s;
DP3 k.x, s, ones;
ABS k.x, k.x;
SLT k.y, zero.x, k.x;
LRP c, colr.w, s, colr;
LRP c, k.y, c, s;
MOV_SAT result.color.xyz, c;
MOV result.color.w, opacity.w;
END
}
)";

} // namespace

// LoadMirror reads the factory once, during construction, so it has to be installed before a
// TitleAnim is made; a later change does not reach an existing title.
void SetTitleReflectionFactory(TitleReflectionFactory factory) { g_titleReflectionFactory = factory; }

TitleReflectionFactory GetTitleReflectionFactory() { return g_titleReflectionFactory.load(); }

const char* TitleAnim::ProgramText() { return kTitleProgramText; }

TitleAnim::TitleAnim(TitleHost& host, const char* scriptName) : m_host(host)
{
    const std::string path = host.GetTitleDataPrefix() + "Title/" + (scriptName ? scriptName : "");
    Qov::ConfigParser parser;
    const int result = parser.Load(path.c_str());
    // A script that is missing or broken leaves an empty scene: the title still runs its course.
    if (result == Qov::ConfigParser::kLoaded)
        LoadScene(*parser.GetRoot());
    else
        Qov::Log::Print(TitleLog(), "The title script \"%s\" %s: the title shows no scene", path.c_str(),
                        result == Qov::ConfigParser::kSyntaxError ? "does not parse" : "is missing");

    // Comes after the loading above; restarted earlier, the clock would count the load time into
    // the first frame and use up the start delay.
    host.RestartTitleClock();
    host.SetTitleAmbient(Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f});
    // The scene stays hidden under black ambient light until UpdateTitle enters kRunning, which
    // undoes both.
    SetVisible(false);
    if (Qov::ViewPort* view = host.GetTitleViewport())
    {
        // Saved before they are overwritten, because the destructor puts these values back into
        // the view.
        m_savedClearFlags = view->GetClearFlags();
        m_savedClearColour = view->GetClearColour();
        view->SetClearFlags(7);
        view->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    BuildGrid();
    CreateProgram();
    host.ShowTitleCursor(false);
}

void TitleAnim::LoadScene(const Qov::ConfigNode& root)
{
    const std::string camera = TitleString(root, "Camera");
    if (!camera.empty())
    {
        Qov::ResourceDatabase* database = m_host.GetTitleDatabase();
        // A database is given the name relative to its own root, as in "Title/x"; plain files need
        // the host's prefix in front of it.
        const std::string file = (database ? "" : m_host.GetTitleDataPrefix()) + "Title/" + camera;
        m_fly.Load(database, file.c_str());
    }
    const Qov::PooledString animName("Anim");
    for (const Qov::ConfigNode* entry : root.Children())
    {
        // "Anim" is used at two levels: as the name of each entry under the root, and as the key
        // inside an entry that names its animation. Other children of the root are passed over.
        if (entry->GetName() != animName.Handle())
            continue;
        const std::string meshName = TitleString(*entry, "Mesh"), animation = TitleString(*entry, "Anim");
        auto* mesh = new MeshObject();
        // The empty name is tested first, so that no load is tried for it. Nothing else holds the
        // mesh yet, so a failed one can simply be deleted.
        if (meshName.empty() || !mesh->LoadMesh(meshName.c_str(), "") || !mesh->GetMesh())
        {
            Qov::Log::Print(TitleLog(), "The title's mesh \"Models/%s\" did not load: its entry is skipped",
                            meshName.c_str());
            delete mesh;
            continue;
        }
        Animated record;
        record.mesh = mesh;
        // Paired with UnregisterMesh in the destructor, which has to run while the mesh still
        // exists.
        if (LightingSystem* lighting = m_host.GetTitleLighting())
            lighting->RegisterMesh(mesh);
        AddChild(mesh->GetMesh());
        // An entry without an animation still gets its record, with null skeleton and animator,
        // and stands still in the scene.
        if (!animation.empty())
        {
            // The animator works on the skeleton and the skeleton on the mesh, so the destructor
            // deletes them in the opposite order.
            record.skeleton = new Qov::SkeletonModifier(mesh->GetMesh(), m_host.GetTitleRenderKernel(), 0.5f);
            record.animator = new Qov::Animator(m_host.GetTitleDatabase(), record.skeleton);
            Qov::AnimationModifier* added = nullptr;
            const std::string animPath = "Models/" + animation;
            const int result = record.animator->AddAnimation(&added, animPath.c_str(), 0,
                                                             TitleFloat(*entry, "AnimationSpeed", 1.0f), 0.0f, 0.5f,
                                                             0.0f, 1.0f);
            // A failed animation costs only the movement: the mesh stays. Only the first one that
            // loads is observed, so later entries, whatever their length, do not decide when the
            // title ends.
            if (result != Qov::kAnimatorOk || !added)
                Qov::Log::Print(TitleLog(), "The title's animation \"%s\" did not load", animPath.c_str());
            else if (!m_watchedAnimator)
            {
                record.animator->AddObserver(this);
                m_watchedAnimator = record.animator;
                m_watched = added;
                m_watchedName = Qov::PooledString(animPath.c_str());
            }
        }
        m_objects.push_back(record);
    }
    if (const Qov::ConfigNode* reflect = TitleChild(root, "Reflect"))
        LoadMirror(*reflect);

    // Made only when the script loaded; otherwise m_light stays null, which the destructor allows
    // for.
    m_light = new LightObject();
    m_light->CreateLight(LightObject::kParallel, 100000.0f, Qov::Colour{0.7f, 0.7f, 0.7f, 1.0f}, 0.0f, 0.0f);
    // The light's colour is its diffuse one; the second is its specular one.
    if (Qov::Light* light = m_light->GetLight())
        light->specular = Qov::Colour{0.5f, 0.5f, 0.5f, 1.0f};
    // The angles are 15 and 45 degrees, in radians.
    m_light->SetOrientation(Qov::Quaternion::FromEuler(kTitlePi / 12.0f, kTitlePi / 4.0f, 0.0f));
    m_host.RegisterTitleLight(m_light);
}

void TitleAnim::LoadMirror(const Qov::ConfigNode& reflect)
{
    // The settings are read before the check for a factory and a camera, so the getters report the
    // script's values even when no mirror is made.
    m_blur = TitleFloat(reflect, "Blur", 0.0f);
    if (const Qov::ConfigNode* colour = TitleChild(reflect, "Color"))
    {
        // Fewer than four numbers keep the defaults for the rest.
        const int count = std::min(colour->GetArrayCount(), 4);
        // Only an array of floats is read. For any other kind the pointer stays null, the loop
        // does not run and the default tint remains.
        const float* values = colour->GetKind() == Qov::ConfigValueKind::FloatArray ? colour->GetFloatData() : nullptr;
        float* target[4] = {&m_colour.r, &m_colour.g, &m_colour.b, &m_colour.a};
        for (int i = 0; values && i < count; ++i)
            *target[i] = values[i];
    }
    m_opacity = TitleFloat(reflect, "Opacity", 1.0f);
    m_fadeOut = TitleFloat(reflect, "FadeOut", 0.0f);

    TitleReflectionFactory factory = GetTitleReflectionFactory();
    Qov::Camera* camera = m_host.GetTitleCamera();
    if (!factory || !camera)
        return;
    TitleReflectionRequest request;
    request.kernel = m_host.GetTitleRenderKernel();
    request.mainCamera = camera;
    const float e1 = camera->GetWidth(), e2 = camera->GetHeight(), near = camera->GetNear();
    // The full angle across the width, from half the width over the near distance: a width of 2 at
    // near 1 gives atan(1), 45 degrees, doubled to 90. A near distance of 0 gives 0 and avoids the
    // division.
    request.fieldOfView = near > 0.0f ? 2.0f * std::atan(e1 / 2.0f / near) * 180.0f / kTitlePi : 0.0f;
    // Height over width, so a 4:3 view gives 0.75; a zero width falls back to 1.
    request.aspect = e1 != 0.0f ? e2 / e1 : 1.0f;
    // A wide, thin box around the plane: with the plane at height 0 it reaches from -10 to 10 in
    // z.
    request.clipMin = Qov::Vector3(-10000.0f, -10000.0f, kPlaneHeight - 10.0f);
    request.clipMax = Qov::Vector3(10000.0f, 10000.0f, kPlaneHeight + 10.0f);
    request.scene = m_host.GetTitleScene();
    request.planeHeight = kPlaneHeight;
    // Only what stands near the water is mirrored; elsewhere the water shows the pale blue of the sky above it,
    // not a black hole in the river.
    request.clearColour = Qov::Colour{0.5f, 0.62f, 0.78f, 1.0f};
    // The title owns the returned object. m_texture is only borrowed from it and must not be used
    // after m_reflection is reset.
    m_reflection.reset(factory(request));
    if (m_reflection)
        m_texture = m_reflection->GetTexture();
}

// Lays out 41 by 26 points, 1066 in all, in cells of 22.5 by 36 units. With the offset, x runs
// from -350 to 550 and y from 450 down to -450. The texture coordinates start at zero because
// DrawMirror computes them anew at each draw.
void TitleAnim::BuildGrid()
{
    m_vertices.clear();
    m_indices.clear();
    m_vertices.reserve(kGridVertices);
    m_indices.reserve(kGridIndices);
    const float left = -kGridWidth / 2.0f, top = kGridDepth / 2.0f;
    const float dx = kGridWidth / kGridColumns, dy = kGridDepth / kGridRows;
    for (int r = 0; r <= kGridRows; ++r)
        for (int c = 0; c <= kGridColumns; ++c)
            m_vertices.push_back({left + float(c) * dx + kGridOffsetX, top - float(r) * dy + kGridOffsetY,
                                  kPlaneHeight, 0.0f, 0.0f});
    // A row has one more point than it has cells, so the point below v is v + 41.
    const int stride = kGridColumns + 1;
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c)
        {
            // Indices are 16 bits wide, which the 1066 points fit easily; a finer grid must stay
            // within 65536 points.
            const uint16_t v = uint16_t(r * stride + c);
            // Two triangles per cell sharing a diagonal: cell 0 gives 0,41,42 and 0,42,1. Over
            // 1000 cells that makes the 6000 indices of kGridIndices.
            for (int k : {0, stride, stride + 1, 0, stride + 1, 1})
                m_indices.push_back(uint16_t(v + k));
        }
}

void TitleAnim::CreateProgram()
{
    static std::once_flag registered;
    // The flag is static, so the source is registered once for the whole process, however many
    // titles are made.
    std::call_once(registered,
                   [] { Qov::RegisterTextureCombinerSource(Qov::PooledString(kProgramName), kTitleProgramText); });
    Qov::RenderKernel* kernel = m_host.GetTitleRenderKernel();
    Qov::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    Qov::TextureCombinerManager* manager = display ? display->GetTextureCombinerManager() : nullptr;
    int result = 0;
    // Zero is success. On failure the pointer is set back to null, so that DrawMirror skips the
    // plane and the destructor releases nothing.
    if (!manager || manager->GetCombiner(result, kernel, m_program, Qov::PooledString(kProgramName), nullptr) != 0)
        m_program = nullptr;
}

void TitleAnim::SetProgram(Qov::TextureCombiner* program)
{
    // The new reference is taken before the old one is dropped; setting the program already in use
    // could otherwise free it in between.
    if (program)
        program->AddRef();
    if (m_program)
        m_program->Release();
    m_program = program;
}

TitleAnim::~TitleAnim()
{
    m_host.ShowTitleCursor(true);
    LightingSystem* lighting = m_host.GetTitleLighting();
    if (m_light)
        m_host.UnregisterTitleLight(m_light);
    if (m_sound)
        m_host.StopTitleSound(m_sound);
    // Must come before the animators are deleted: the pointer is one of theirs, and removing an
    // animation during the teardown could otherwise call Notify on this object.
    if (m_watchedAnimator)
        m_watchedAnimator->RemoveObserver(this);
    for (Animated& record : m_objects)
    {
        // The lighting system and the child list let go of the mesh before it is deleted, so
        // neither keeps a dangling pointer. Deleting the null animator or skeleton of a still mesh
        // does nothing.
        if (lighting)
            lighting->UnregisterMesh(record.mesh);
        delete record.animator;
        delete record.skeleton;
        if (record.mesh->GetMesh())
            RemoveChild(record.mesh->GetMesh());
        delete record.mesh;
    }
    m_objects.clear();
    // Released only after the host has unregistered it above.
    if (m_light)
        m_light->Release();
    m_reflection.reset();
    if (Qov::ViewPort* view = m_host.GetTitleViewport())
    {
        view->SetClearFlags(m_savedClearFlags);
        view->SetClearColor(m_savedClearColour.r, m_savedClearColour.g, m_savedClearColour.b, m_savedClearColour.a);
    }
    if (m_program)
        m_program->Release();
}

bool TitleAnim::UpdateTitle(float seconds)
{
    if (LightingSystem* lighting = m_host.GetTitleLighting())
        lighting->Update(seconds);
    // The state tests are separate ifs, so one call can pass through several states: the first
    // frame starts the sound and already counts toward the delay.
    if (m_state == kCreated)
    {
        m_sound = m_host.PlayTitleSound("Title.sound");
        m_state = kWaiting;
    }
    if (m_state == kWaiting)
    {
        m_startCounter += seconds;
        // With frames of 0.125 seconds the counter reads 0.125, 0.25, then 0.375, so the third
        // frame starts the scene. The counter is then held at 0.3, and the camera begins to move
        // in that same call.
        if (m_startCounter > kStartDelay)
        {
            m_startCounter = kStartDelay;
            m_state = kRunning;
            SetVisible(true);
            m_host.SetTitleAmbient(Qov::Colour{0.3f, 0.3f, 0.3f, 1.0f});
        }
    }
    if (m_state == kRunning)
    {
        Qov::Vector3 position;
        Qov::Quaternion orientation;
        // When the path yields no position the camera is left where it is.
        if (m_fly.Update(seconds, position, orientation))
        {
            // The path's orientation has +Y as forward and +Z as up. The focus point is one unit
            // ahead of the camera, as only its direction matters.
            const Qov::Vector3 ahead = orientation.Rotate(Qov::Vector3(0.0f, 1.0f, 0.0f));
            const Qov::Vector3 up = orientation.Rotate(Qov::Vector3(0.0f, 0.0f, 1.0f));
            m_host.MoveTitleCamera(position, position + ahead, up);
        }
    }
    else if (m_state == kAnimationEnded)
        m_state = kFinished;
    if (m_reflection)
    {
        // Refreshed in every state, the start delay and the last frame included, so the texture is
        // current when DrawMirror samples it.
        m_reflection->Update();
        float progress = 0.0f;
        // A FadeOut of 0 means no fade. Below 1 it is the progress at which fading starts; from 1
        // up, the tint jumps to black when the animation is complete.
        if (m_fadeOut > 0.0f && GetWatchedProgress(progress))
        {
            if (m_fadeOut < 1.0f && progress > m_fadeOut)
            {
                // Applied every frame, so the tint fades faster than linearly toward black.
                const float k = (1.0f - progress) / (1.0f - m_fadeOut);
                // With FadeOut 0.8 and progress 0.9, k is 0.1 / 0.2 = 0.5, and it multiplies the
                // tint already faded in earlier frames. Alpha shrinks too, which moves the
                // program's mix from the reflection to the blackened tint.
                m_colour = Qov::Colour{m_colour.r * k, m_colour.g * k, m_colour.b * k, m_colour.a * k};
            }
            else if (m_fadeOut >= 1.0f && progress >= 1.0f)
                m_colour = Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f};
        }
    }
    return m_state == kFinished;
}

bool TitleAnim::GetWatchedProgress(float& progress) const
{
    if (!m_watchedAnimator || !m_watched)
        return false;
    const std::vector<Qov::AnimationModifier*>& playing = m_watchedAnimator->GetAnimations();
    // The pointer is looked up in the animator's current list before it is used, so an animation
    // no longer playing is not read.
    if (std::find(playing.begin(), playing.end(), m_watched) == playing.end())
        return false;
    const float length = m_watched->GetLength();
    // Position 3 of length 4 gives 0.75; an animation without length counts as complete.
    progress = length > 0.0f ? std::clamp(m_watched->GetPosition() / length, 0.0f, 1.0f) : 1.0f;
    return true;
}

void TitleAnim::Notify(const Qov::AnimationEvent& event)
{
    // This object observes a single animator, so a removal reported here comes from the one that
    // carries the watched animation. The pointer is cleared so that GetWatchedProgress no longer
    // looks for it.
    if (event.value == Qov::AnimationModifier::kEventRemoved)
    {
        if (event.animation == m_watched)
            m_watched = nullptr;
        m_state = kAnimationEnded;
    }
}

void TitleAnim::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    // Null is tested on its own because the host may also have no view, and two nulls would
    // compare equal.
    if (!viewport || viewport != m_host.GetTitleViewport())
        return;
    Qov::RenderItem item;
    // The matrix travels with the item, and DrawMirror later uses it both to project the grid and
    // as the world matrix.
    item.world = matrix;
    item.element = this;
    viewport->AddItem(item);
    Particle::Render(viewport, matrix);
}

void TitleAnim::Draw(Qov::Display* display, Qov::Layer*, const Qov::RenderItem& item)
{
    if (display)
        DrawMirror(*display, item.world);
}

void TitleAnim::DrawMirror(Qov::Display& display, const Qov::Matrix4& world)
{
    // Without the reflection camera there is nothing to mirror; without the program the plane would be drawn
    // untextured and opaque over the scene, so it is left out as well.
    Qov::Camera* camera = m_host.GetTitleCamera();
    if (!m_reflection || !m_program || !camera || camera->GetPosition().z <= kPlaneHeight)
        return;
    // Combined once, the matrix takes a grid point straight to the mirror camera's clip space.
    Qov::Matrix4 projector = m_reflection->GetViewProjection();
    projector.MultiplyInPlace(world);
    for (GridVertex& v : m_vertices)
    {
        Qov::Vector4 projected;
        projector.Transform(Qov::Vector4(v.x, v.y, v.z, 1.0f), projected);
        // A w of zero is replaced by 1 to avoid dividing by it. After the division, -1 to 1 maps
        // to texture coordinates 0 to 1, so the middle of the mirror's view lands at 0.5. The
        // result is exact only at the grid points and interpolated between them, which is why the
        // plane is cut into many cells.
        const float w = projected.w != 0.0f ? projected.w : 1.0f;
        v.u = (projected.x / w + 1.0f) / 2.0f;
        v.v = (projected.y / w + 1.0f) / 2.0f;
    }

    Qov::DisplayMaterial material;
    material.ambient = Qov::Colour{0.25f, 0.25f, 0.25f, 1.0f};
    material.diffuse = Qov::Colour{1.0f, 1.0f, 1.0f, 1.0f};
    material.specular = Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f};
    material.emissive = Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f};
    material.shininess = 0.0f;
    display.SetMaterialCached(material);
    // The settings are read before the changes below and put back after the draw. Without a
    // context the flags read as off and the modes as 0, and those values are then restored.
    const Qov::Display::DisplayContext* context = display.GetContext();
    using Context = Qov::Display::DisplayContext;
    const bool blend = context && (context->flagsA & Context::kBlend),
               depthTest = context && (context->flagsA & Context::kDepthTest),
               depthWrite = context && (context->flagsA & Context::kDepthWrite), texturing = display.IsTextureEnabled();
    const int cull = context ? context->cullMode : 0, fog = context ? context->fogMode : 0;
    int source = 0, destination = 0;
    display.GetBlendFuncCached(source, destination);

    display.EnableBlendCached(true);
    // The program writes the opacity as alpha, so at 0.7 the plane shows 0.7 of the mirror image
    // and 0.3 of what was drawn behind it.
    display.SetBlendFuncCached(kBlendSourceAlpha, kBlendInverseSourceAlpha);
    display.SetCullModeCached(0);
    display.EnableDepthWriteCached(true);
    display.EnableDepthTestCached(true);
    display.EnableTextureCached(true);
    display.SetFogModeCached(0);
    display.EnableLightingCached(true);
    display.SetWorldMatrix(world);
    if (m_texture)
        m_texture->Bind(0);

    // The tint's alpha is the share of the reflection that remains: 1 shows it untinted, 0.25
    // mixes a quarter of it with three quarters of the tint. Pixels whose blurred reflection is
    // black stay black.
    const float tint[4] = {m_colour.r, m_colour.g, m_colour.b, m_colour.a};
    const float opacity[4] = {m_opacity, m_opacity, m_opacity, m_opacity};
    m_program->SetRegister(0, tint);
    m_program->SetRegister(1, opacity);
    // The distance between samples in texture coordinates: blur 0 still gives 0.001, about half a
    // texel of a 512 texture, and blur 1 gives 0.004. The program weights the centre 0.2 and the
    // eight neighbours 0.1 each, 1.0 together, so blurring keeps the brightness.
    const float step = m_blur * 0.003f + 0.001f;
    for (int k = 0; k < 8; ++k)
    {
        const float offset[4] = {step * kSampleOffsets[k][0], step * kSampleOffsets[k][1], 0.0f, 0.0f};
        // Registers 0 and 1 hold the tint and opacity, so the eight offsets go to 2 through 9, in
        // the order the program reads them.
        m_program->SetRegister(2 + k, offset);
    }
    m_program->Begin();
    Qov::DrawIndexedRecord record;
    // The vertex type has to match the layout of GridVertex, three position floats and then two
    // texture coordinates; a change to one needs a change to the other.
    record.vertexType = display.GetVertexType(4);
    record.primitiveKind = 3;
    record.primitiveCount = kGridTriangles;
    // The record points into the member vectors, whose sizes BuildGrid makes equal to the constant
    // counts given here.
    record.vertexData = m_vertices.data();
    record.vertexCount = kGridVertices;
    record.indexData = m_indices.data();
    record.indexCount = kGridIndices;
    display.DrawIndexed(record);
    m_program->End();

    display.EnableBlendCached(blend);
    display.SetBlendFuncCached(source, destination);
    display.EnableDepthTestCached(depthTest);
    display.EnableDepthWriteCached(depthWrite);
    display.SetCullModeCached(cull);
    display.EnableTextureCached(texturing);
    display.SetFogModeCached(fog);
}

} // namespace Trellan
