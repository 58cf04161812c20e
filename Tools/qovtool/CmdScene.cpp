// qovtool scene: builds a scene from a recipe (configuration text) and draws it on the OpenGL display (render),
// names the node under a screen point (pick) or projects a world point onto the screen (project), both on the
// null display. Files the recipe names (sprites, meshes, particle effects, projector textures) are read through a
// database rooted at the recipe's folder; a mesh node is lit by every light node of the recipe, and a caster mesh
// casts stencil shadows from its parallel and spot lights; a projector casts its texture onto the mesh nodes it
// names; a pfx node runs its effect, and a recipe that holds one renders on the fixed-step clock.
#include "Commands.h"
#include "SceneBridge.h"
#include "ToolFiles.h"
#include "ToolMeshes.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Render/EditorSelectionBox.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/AmbientLight.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/OmniLight.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/RenderBox.h"
#include "Qov/Render3DCore/RenderCone.h"
#include "Qov/Render3DCore/RenderPlane.h"
#include "Qov/Render3DCore/RenderSphere.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DCore/SpriteInstance.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/Animator.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/IndexedMeshResource.h"
#include "Game/Objects/ResizeMeshObject.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/Render3DCore/TextureProjector.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/SubstituteTexture.h"
#include "Qov/Water/Water.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterReflectionCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        using Qov::ConfigNode;
        using Qov::PooledString;
        using Qov::Vector3;

        // ---- the recipe ----

        struct SceneNodeRecipe
        {
            std::string kind;
            std::string name;
            Vector3 position;
            Qov::Quaternion orientation;
            Qov::Colour colour{1, 1, 1, 1};
            float size[3] = {1, 1, 1};
            int grid[3] = {1, 1, 1};
            int segments = 12;
            uint32_t flags = 8;
            float range = 10.0f, cutoff = 30.0f, exponent = 1.0f;
            // Mesh nodes: the file in the recipe's folder (and the recipe's line that names it), its per-axis scale
            // and alpha.
            std::string file;
            int fileLine = 0;
            Vector3 scale{1, 1, 1};
            float alpha = 1.0f;
            // The length the mesh is rebuilt for along x, as a bridge member is; below 0: as modelled.
            float length = -1.0f;
            // And the animations it plays from the first frame: file, play flags, speed.
            struct Animation
            {
                std::string file;
                int line = 0;
                uint32_t flags = 0;
                float speed = 1.0f;
            };
            std::vector<Animation> animations;
            // Mesh nodes that cast stencil shadows, and the height below which their shadows are not needed.
            bool caster = false;
            float floorHeight = -3.4028235e38f;
            // Projector nodes: the texture, the field of view (vertical 0: as horizontal), its flags and the mesh
            // nodes it reaches (its range is the node's Range, unbounded by default).
            std::string texture;
            float fieldOfView[2] = {45.0f, 0.0f};
            bool alphaBlend = false, clip = false;
            std::vector<std::string> receivers;
            // Bridge nodes: the row of beams and how it draws.
            BridgeRowRecipe bridge;
            // Water nodes: the configuration beside the recipe, the water height, the area (x0, y0, x1, y1) cut
            // into tiles of the cell size, each a grid of steps vertices a side, the wave (frequency, amplitude)
            // and the render mode.
            struct Water
            {
                std::string config;
                int configLine = 0;
                float height = 0.0f;
                float area[4] = {-200, -200, 200, 200};
                float cells[2] = {100, 100};
                int steps[2] = {16, 16};
                float wave[2] = {0.05f, 0.75f};
                int mode = 0;
            } water;
        };

        struct SpriteRecipe
        {
            std::string file;
            int line = 0;
            int anchor = Qov::kSpriteAnchorCorner;
            float depth = 1.0f;
            bool hasDepth = false;
        };

        struct SceneRecipe
        {
            Vector3 position{0, -10, 0};
            Vector3 lookAt{0, 0, 0};
            Vector3 up{0, 0, 1};
            float fieldOfView = 60.0f;
            float nearDistance = 0.3f, farDistance = 100000.0f;
            bool orthographic = false;
            float width = 0.0f, height = 0.0f;
            Qov::Colour clear{0.2f, 0.2f, 0.2f, 1.0f};
            int clearMask = 7;
            bool letterbox = false;
            bool hasAmbient = false;
            Qov::Colour ambient{1, 1, 1, 1};
            bool hasShadowColour = false;
            Qov::Colour shadowColour{0.7f, 0.7f, 0.7f, 1.0f};
            std::vector<SceneNodeRecipe> nodes;
            std::vector<SpriteRecipe> sprites;
            // The water reflection pass: texture size, cube mode, water height, field of view.
            bool hasReflection = false;
            int reflectionSize[2] = {256, 256};
            bool reflectionCube = false;
            float reflectionHeight = 0.0f;
            float reflectionFieldOfView = 60.0f;
        };

        // Finds lines in the recipe text: the top-level entries in order, and a key inside an entry.
        class RecipeLines
        {
        public:
            explicit RecipeLines(const std::string& path)
            {
                std::ifstream in(path, std::ios::binary);
                std::string line;
                int depth = 0;
                bool versionSeen = false;
                for (int number = 1; std::getline(in, line); ++number)
                {
                    m_lines.push_back(line);
                    size_t first = line.find_first_not_of(" \t\r");
                    bool content = first != std::string::npos && line.compare(first, 2, "//") != 0;
                    if (content && depth == 0)
                    {
                        if (!versionSeen && line.compare(first, 7, "version") == 0)
                            versionSeen = true;
                        else if (line[first] != '{' && line[first] != '}')
                            m_entries.push_back(number);
                    }
                    for (char c : line)
                        depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
                    if (depth < 0)
                        depth = 0;
                }
            }
            int Entry(size_t index) const { return index < m_entries.size() ? m_entries[index] : 0; }
            // The line of the key inside the entry starting at line start, else the entry's line.
            int Key(int start, const char* key) const
            {
                int depth = 0;
                for (size_t i = start > 0 ? size_t(start - 1) : 0; i < m_lines.size(); ++i)
                {
                    const std::string& line = m_lines[i];
                    size_t first = line.find_first_not_of(" \t{");
                    if (first != std::string::npos && line.compare(first, std::strlen(key), key) == 0)
                        return int(i + 1);
                    for (char c : line)
                        depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
                    if (depth <= 0 && int(i + 1) > start && line.find('}') != std::string::npos)
                        break;
                }
                return start;
            }

        private:
            std::vector<std::string> m_lines;
            std::vector<int> m_entries;
        };

        struct RecipeError
        {
            std::string text;
        };

        class RecipeReader
        {
        public:
            RecipeReader(const char* path, const RecipeLines& lines) : m_path(path), m_lines(lines) {}

            [[noreturn]] void Fail(int line, const std::string& what) const
            {
                throw RecipeError{m_path + ":" + std::to_string(line) + ": " + what};
            }

            // count numbers into out (min to max of them); the count read.
            int Numbers(const ConfigNode* node, float* out, int least, int most, int line, const char* key) const
            {
                const Qov::ConfigValueKind kind = node->GetKind();
                int count = 0;
                if (kind == Qov::ConfigValueKind::FloatArray)
                {
                    count = node->GetArrayCount();
                    for (int i = 0; i < count && i < most; ++i)
                        out[i] = node->GetFloatData()[i];
                }
                else if (kind == Qov::ConfigValueKind::IntArray)
                {
                    count = node->GetArrayCount();
                    for (int i = 0; i < count && i < most; ++i)
                        out[i] = float(node->GetIntData()[i]);
                }
                else if (kind == Qov::ConfigValueKind::Float || kind == Qov::ConfigValueKind::Int)
                {
                    count = 1;
                    out[0] = node->ToFloat();
                }
                else
                    Fail(line, std::string("\"") + key + "\" is not a number");
                if (count < least || count > most)
                    Fail(line, std::string("\"") + key + "\" needs " + std::to_string(least) +
                                   (least == most ? "" : " to " + std::to_string(most)) + " numbers");
                for (int i = 0; i < count; ++i)
                    if (!std::isfinite(out[i]))
                        Fail(line, std::string("\"") + key + "\" is not a finite number");
                return count;
            }

            SceneRecipe Read(const ConfigNode& root) const
            {
                SceneRecipe r;
                size_t entry = 0;
                for (const ConfigNode* child : root.Children())
                {
                    const int line = m_lines.Entry(entry++);
                    const std::string name = child->GetNameText() ? child->GetNameText() : "";
                    if (name == "Camera")
                        ReadCamera(*child, line, r);
                    else if (name == "ViewPort")
                        ReadViewPort(*child, line, r);
                    else if (name == "Ambient")
                    {
                        float c[4] = {0, 0, 0, 1};
                        Numbers(child, c, 3, 4, line, "Ambient");
                        r.ambient = Qov::Colour{c[0], c[1], c[2], c[3]};
                        r.hasAmbient = true;
                    }
                    else if (name == "ShadowColor")
                    {
                        float c[4] = {0, 0, 0, 1};
                        Numbers(child, c, 3, 4, line, "ShadowColor");
                        r.shadowColour = Qov::Colour{c[0], c[1], c[2], c[3]};
                        r.hasShadowColour = true;
                    }
                    else if (name == "Node")
                        r.nodes.push_back(ReadNode(*child, line));
                    else if (name == "Sprite")
                        r.sprites.push_back(ReadSprite(*child, line));
                    else if (name == "Reflection")
                        ReadReflection(*child, line, r);
                    else
                        Fail(line, "unknown entry \"" + Printable(name.c_str()) + "\"");
                }
                return r;
            }

        private:
            template <class Each>
            void Keys(const ConfigNode& block, int line, Each each) const
            {
                for (const ConfigNode* key : block.Children())
                {
                    const std::string name = key->GetNameText() ? key->GetNameText() : "";
                    const int at = m_lines.Key(line, name.c_str());
                    if (!each(name, key, at))
                        Fail(at, "unknown key \"" + Printable(name.c_str()) + "\"");
                }
            }

            void ReadCamera(const ConfigNode& block, int line, SceneRecipe& r) const
            {
                Keys(block, line, [&](const std::string& k, const ConfigNode* v, int at) {
                    float n[3];
                    if (k == "Position" || k == "LookAt" || k == "Up")
                    {
                        Numbers(v, n, 3, 3, at, k.c_str());
                        (k == "Position" ? r.position : k == "LookAt" ? r.lookAt : r.up) = Vector3(n[0], n[1], n[2]);
                    }
                    else if (k == "FieldOfView" || k == "Near" || k == "Far" || k == "Width" || k == "Height")
                    {
                        Numbers(v, n, 1, 1, at, k.c_str());
                        if (!(n[0] > 0.0f) || (k == "FieldOfView" && !(n[0] < 180.0f)))
                            Fail(at, "\"" + k + "\" is out of range");
                        (k == "FieldOfView" ? r.fieldOfView
                                            : k == "Near" ? r.nearDistance
                                            : k == "Far"  ? r.farDistance
                                            : k == "Width" ? r.width
                                                           : r.height) = n[0];
                    }
                    else if (k == "Orthographic")
                    {
                        Numbers(v, n, 1, 1, at, k.c_str());
                        r.orthographic = n[0] != 0.0f;
                    }
                    else
                        return false;
                    return true;
                });
                if (!(r.farDistance > r.nearDistance))
                    Fail(line, "\"Far\" must lie beyond \"Near\"");
            }

            void ReadReflection(const ConfigNode& block, int line, SceneRecipe& r) const
            {
                r.hasReflection = true;
                Keys(block, line, [&](const std::string& k, const ConfigNode* v, int at) {
                    float n[2];
                    if (k == "Size")
                    {
                        Numbers(v, n, 2, 2, at, "Size");
                        for (int i = 0; i < 2; ++i)
                            if (n[i] < 4 || n[i] > 4096 || n[i] != std::floor(n[i]))
                                Fail(at, "\"Size\" is two whole numbers of 4 to 4096");
                        r.reflectionSize[0] = int(n[0]);
                        r.reflectionSize[1] = int(n[1]);
                    }
                    else if (k == "Cube" || k == "Height" || k == "FieldOfView")
                    {
                        Numbers(v, n, 1, 1, at, k.c_str());
                        if (k == "Cube")
                            r.reflectionCube = n[0] != 0.0f;
                        else if (k == "Height")
                            r.reflectionHeight = n[0];
                        else if (!(n[0] > 0.0f && n[0] < 180.0f))
                            Fail(at, "\"FieldOfView\" is out of range");
                        else
                            r.reflectionFieldOfView = n[0];
                    }
                    else
                        return false;
                    return true;
                });
            }

            void ReadViewPort(const ConfigNode& block, int line, SceneRecipe& r) const
            {
                Keys(block, line, [&](const std::string& k, const ConfigNode* v, int at) {
                    float n[4] = {0, 0, 0, 1};
                    if (k == "ClearColor")
                    {
                        Numbers(v, n, 3, 4, at, k.c_str());
                        r.clear = Qov::Colour{n[0], n[1], n[2], n[3]};
                    }
                    else if (k == "ClearMask")
                    {
                        Numbers(v, n, 1, 1, at, k.c_str());
                        if (n[0] < 0 || n[0] > 7 || n[0] != std::floor(n[0]))
                            Fail(at, "\"ClearMask\" is a mask of 0 to 7");
                        r.clearMask = int(n[0]);
                    }
                    else if (k == "Letterbox")
                    {
                        Numbers(v, n, 1, 1, at, k.c_str());
                        r.letterbox = n[0] != 0.0f;
                    }
                    else
                        return false;
                    return true;
                });
            }

            SceneNodeRecipe ReadNode(const ConfigNode& block, int line) const
            {
                SceneNodeRecipe n;
                n.kind = block.ToString().Text();
                static const char* const kinds[] = {"plane", "box", "sphere", "cone", "ambient", "parallel", "omni", "spot",
                                                    "mesh", "projector", "bridge", "pfx", "water"};
                bool known = false;
                for (const char* k : kinds)
                    known = known || n.kind == k;
                if (!known)
                    Fail(line, "unknown node kind \"" + Printable(n.kind.c_str()) + "\"");
                const bool shape = n.kind == "plane" || n.kind == "box" || n.kind == "sphere" || n.kind == "cone";
                const bool mesh = n.kind == "mesh";
                const bool projector = n.kind == "projector";
                const bool bridge = n.kind == "bridge";
                const bool effect = n.kind == "pfx";
                const bool water = n.kind == "water";
                const bool light = !shape && !mesh && !projector && !bridge && !effect && !water;
                if (projector)
                    n.range = -1.0f;
                const int sizes = n.kind == "plane" ? 2 : n.kind == "box" ? 3 : n.kind == "sphere" ? 1 : 2;
                Keys(block, line, [&](const std::string& k, const ConfigNode* v, int at) {
                    float x[4] = {0, 0, 0, 1};
                    if (k == "Name")
                        n.name = v->ToString().Text();
                    else if (k == "Position")
                    {
                        Numbers(v, x, 3, 3, at, "Position");
                        n.position = Vector3(x[0], x[1], x[2]);
                    }
                    else if (k == "Orientation")
                    {
                        Numbers(v, x, 4, 4, at, "Orientation");
                        float length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]);
                        if (!(length > 0.0f))
                            Fail(at, "\"Orientation\" is not a rotation");
                        n.orientation = Qov::Quaternion(x[0] / length, x[1] / length, x[2] / length, x[3] / length);
                    }
                    else if (!mesh && k == "Color")
                    {
                        Numbers(v, x, 3, 4, at, "Color");
                        n.colour = Qov::Colour{x[0], x[1], x[2], x[3]};
                    }
                    else if (shape && k == "Size")
                    {
                        Numbers(v, n.size, sizes, sizes, at, "Size");
                        for (int i = 0; i < sizes; ++i)
                            if (!(n.size[i] > 0.0f))
                                Fail(at, "\"Size\" must be positive");
                    }
                    else if (shape && k == "Grid")
                    {
                        int cells = n.kind == "box" ? 3 : 2;
                        int count = Numbers(v, x, 1, cells, at, "Grid");
                        for (int i = 0; i < count; ++i)
                        {
                            if (x[i] < 1 || x[i] > 4096 || x[i] != std::floor(x[i]))
                                Fail(at, "\"Grid\" counts are whole numbers of 1 to 4096");
                            n.grid[i] = int(x[i]);
                        }
                    }
                    else if (shape && k == "Segments")
                    {
                        Numbers(v, x, 1, 1, at, "Segments");
                        if (x[0] < 1 || x[0] > 4096 || x[0] != std::floor(x[0]))
                            Fail(at, "\"Segments\" is a whole number of 1 to 4096");
                        n.segments = int(x[0]);
                    }
                    else if (shape && k == "Flags")
                    {
                        Numbers(v, x, 1, 1, at, "Flags");
                        if (x[0] < 0 || x[0] > 15 || x[0] != std::floor(x[0]))
                            Fail(at, "\"Flags\" is a mask of 0 to 15");
                        n.flags = uint32_t(x[0]);
                    }
                    else if (mesh && k == "File")
                    {
                        n.file = v->ToString().Text();
                        n.fileLine = at;
                        if (n.file.empty())
                            Fail(at, "\"File\" names no mesh");
                    }
                    else if (effect && k == "File")
                    {
                        n.file = v->ToString().Text();
                        n.fileLine = at;
                        if (n.file.empty())
                            Fail(at, "\"File\" names no effect");
                    }
                    else if (mesh && k == "Scale")
                    {
                        const int count = Numbers(v, x, 1, 3, at, "Scale");
                        if (count == 2)
                            Fail(at, "\"Scale\" needs 1 or 3 numbers");
                        n.scale = count == 1 ? Vector3(x[0], x[0], x[0]) : Vector3(x[0], x[1], x[2]);
                        if (!(n.scale.x > 0.0f && n.scale.y > 0.0f && n.scale.z > 0.0f))
                            Fail(at, "\"Scale\" must be positive");
                    }
                    else if (mesh && k == "Animation")
                    {
                        SceneNodeRecipe::Animation a;
                        a.file = v->ToString().Text();
                        a.line = at;
                        if (a.file.empty())
                            Fail(at, "an \"Animation\" block names no file");
                        Keys(*v, at, [&](const std::string& ak, const ConfigNode* av, int aat) {
                            float y[1];
                            if (ak == "Flags")
                            {
                                Numbers(av, y, 1, 1, aat, "Flags");
                                if (y[0] < 0 || y[0] > 255 || y[0] != std::floor(y[0]))
                                    Fail(aat, "\"Flags\" is a mask of 0 to 255");
                                a.flags = uint32_t(y[0]);
                            }
                            else if (ak == "Speed")
                            {
                                Numbers(av, y, 1, 1, aat, "Speed");
                                a.speed = y[0];
                            }
                            else
                                return false;
                            return true;
                        });
                        n.animations.push_back(a);
                    }
                    else if (mesh && k == "Length")
                    {
                        Numbers(v, x, 1, 1, at, "Length");
                        if (!(x[0] >= 0.0f && x[0] <= 10000.0f))
                            Fail(at, "\"Length\" lies between 0 and 10000");
                        n.length = x[0];
                    }
                    else if (mesh && k == "Alpha")
                    {
                        Numbers(v, x, 1, 1, at, "Alpha");
                        if (x[0] < 0.0f || x[0] > 1.0f)
                            Fail(at, "\"Alpha\" lies between 0 and 1");
                        n.alpha = x[0];
                    }
                    else if (mesh && (k == "Caster" || k == "FloorHeight"))
                    {
                        Numbers(v, x, 1, 1, at, k.c_str());
                        if (k == "Caster")
                            n.caster = x[0] != 0.0f;
                        else
                            n.floorHeight = x[0];
                    }
                    else if (projector && k == "Texture")
                    {
                        n.texture = v->ToString().Text();
                        if (n.texture.empty())
                            Fail(at, "\"Texture\" names no texture");
                    }
                    else if (projector && k == "FieldOfView")
                    {
                        const int count = Numbers(v, n.fieldOfView, 1, 2, at, "FieldOfView");
                        if (!(n.fieldOfView[0] > 0.0f && n.fieldOfView[0] < 180.0f) ||
                            (count == 2 && !(n.fieldOfView[1] >= 0.0f && n.fieldOfView[1] < 180.0f)))
                            Fail(at, "\"FieldOfView\" is out of range");
                    }
                    else if (projector && (k == "Range" || k == "AlphaBlend" || k == "Clip"))
                    {
                        Numbers(v, x, 1, 1, at, k.c_str());
                        if (k == "Range")
                            n.range = x[0];
                        else
                            (k == "AlphaBlend" ? n.alphaBlend : n.clip) = x[0] != 0.0f;
                    }
                    else if (projector && k == "Receivers")
                    {
                        if (v->GetKind() == Qov::ConfigValueKind::StringArray)
                        {
                            for (int i = 0; i < v->GetArrayCount(); ++i)
                                n.receivers.push_back(v->GetStringData()[i] ? v->GetStringData()[i]->Text() : "");
                        }
                        else
                            n.receivers.push_back(v->ToString().Text());
                    }
                    else if (bridge && (k == "Pieces" || k == "Batch" || k == "Stress" || k == "Value" ||
                                        k == "Select" || k == "Reflect"))
                    {
                        Numbers(v, x, 1, 1, at, k.c_str());
                        const bool whole = x[0] == std::floor(x[0]);
                        if (k == "Pieces")
                        {
                            if (!whole || x[0] < 1 || x[0] > 2000)
                                Fail(at, "\"Pieces\" is a whole number of 1 to 2000");
                            n.bridge.pieces = int(x[0]);
                        }
                        else if (k == "Stress")
                        {
                            if (!whole || x[0] < 0 || x[0] > 2)
                                Fail(at, "\"Stress\" is 0, 1 or 2");
                            n.bridge.stress = int(x[0]);
                        }
                        else if (k == "Value")
                        {
                            if (!(x[0] >= 0.0f && x[0] <= 1.0f))
                                Fail(at, "\"Value\" lies between 0 and 1");
                            n.bridge.value = x[0];
                        }
                        else
                            (k == "Batch" ? n.bridge.batch : k == "Select" ? n.bridge.select : n.bridge.reflect) =
                                x[0] != 0.0f;
                    }
                    else if (bridge && k == "Material")
                    {
                        n.bridge.material = v->ToString().Text();
                        if (n.bridge.material != "bridge" && n.bridge.material != "gf4bridge")
                            Fail(at, "\"Material\" is bridge or gf4bridge");
                    }
                    else if (water && k == "Config")
                    {
                        n.water.config = v->ToString().Text();
                        n.water.configLine = at;
                        if (n.water.config.empty())
                            Fail(at, "\"Config\" names no water configuration");
                    }
                    else if (water && (k == "Height" || k == "Mode"))
                    {
                        Numbers(v, x, 1, 1, at, k.c_str());
                        if (k == "Height")
                            n.water.height = x[0];
                        else if (x[0] != 0 && x[0] != 1 && x[0] != 2)
                            Fail(at, "\"Mode\" is 0, 1 or 2");
                        else
                            n.water.mode = int(x[0]);
                    }
                    else if (water && k == "Area")
                    {
                        Numbers(v, n.water.area, 4, 4, at, "Area");
                        if (!(n.water.area[2] > n.water.area[0] && n.water.area[3] > n.water.area[1]))
                            Fail(at, "\"Area\" needs x0 < x1 and y0 < y1");
                    }
                    else if (water && (k == "Cells" || k == "Steps" || k == "Wave"))
                    {
                        Numbers(v, x, 2, 2, at, k.c_str());
                        if (k == "Cells")
                        {
                            if (!(x[0] > 0.0f && x[1] > 0.0f))
                                Fail(at, "\"Cells\" must be positive");
                            n.water.cells[0] = x[0];
                            n.water.cells[1] = x[1];
                        }
                        else if (k == "Steps")
                        {
                            for (int i = 0; i < 2; ++i)
                                if (x[i] < 2 || x[i] > 256 || x[i] != std::floor(x[i]))
                                    Fail(at, "\"Steps\" are whole numbers of 2 to 256");
                            n.water.steps[0] = int(x[0]);
                            n.water.steps[1] = int(x[1]);
                        }
                        else
                        {
                            if (x[0] < 0.0f || x[1] < 0.0f)
                                Fail(at, "\"Wave\" must not be negative");
                            n.water.wave[0] = x[0];
                            n.water.wave[1] = x[1];
                        }
                    }
                    else if (light && (k == "Range" || k == "Cutoff" || k == "Exponent"))
                    {
                        Numbers(v, x, 1, 1, at, k.c_str());
                        (k == "Range" ? n.range : k == "Cutoff" ? n.cutoff : n.exponent) = x[0];
                    }
                    else
                        return false;
                    return true;
                });
                if (mesh && n.file.empty())
                    Fail(line, "a mesh node needs \"File\"");
                if (effect && n.file.empty())
                    Fail(line, "a pfx node needs \"File\"");
                if (projector && n.texture.empty())
                    Fail(line, "a projector node needs \"Texture\"");
                if (water && n.water.config.empty())
                    Fail(line, "a water node needs \"Config\"");
                if (water && (n.water.area[2] - n.water.area[0]) / n.water.cells[0] *
                                     ((n.water.area[3] - n.water.area[1]) / n.water.cells[1]) > 4096.0f)
                    Fail(line, "a water node has at most 4096 tiles");
                return n;
            }

            SpriteRecipe ReadSprite(const ConfigNode& block, int line) const
            {
                SpriteRecipe s;
                s.file = block.ToString().Text();
                s.line = line;
                if (s.file.empty())
                    Fail(line, "a Sprite entry names no file");
                Keys(block, line, [&](const std::string& k, const ConfigNode* v, int at) {
                    float x[1];
                    if (k == "Anchor")
                    {
                        Numbers(v, x, 1, 1, at, "Anchor");
                        s.anchor = int(x[0]);
                    }
                    else if (k == "Depth")
                    {
                        Numbers(v, x, 1, 1, at, "Depth");
                        s.depth = x[0];
                        s.hasDepth = true;
                    }
                    else
                        return false;
                    return true;
                });
                return s;
            }

            std::string m_path;
            const RecipeLines& m_lines;
        };

        // ---- a stand-in colour material for programs without the "notex" kind ----

        // Draws a primitive's chunk at once, unlit and untextured. Only registered when the program has no
        // "notex" material kind of its own.
        class ImmediateColourMaterial : public Qov::Material
        {
        public:
            Qov::GeometryChunk* CreateChunk(uint32_t vertices, uint32_t primitives, uint32_t indices, uint32_t,
                                            int32_t usage, const Qov::ChunkCreateInfo*) override
            {
                static const uint32_t kinds[5] = {4, 8, 0x10, 1, 2};
                if (usage < 0 || usage > 4)
                    return nullptr;
                return new Qov::GeometryChunkPacked(3, vertices, primitives, indices, 0, kinds[usage]);
            }
            void Submit(Qov::Display* display, Qov::Layer*, Qov::GeometryChunk* chunk, const Qov::LightList*,
                        const Qov::Matrix4& matrix) override
            {
                display->EnableLightingCached(false);
                display->EnableTextureCached(false);
                display->SetCullModeCached(IsTwoSided() ? 0 : 1);
                display->SetWorldMatrix(matrix);
                if (auto* stream = dynamic_cast<Qov::GeometryChunkSingleStream*>(chunk))
                    stream->Draw(*display);
            }
        };

        class ImmediateColourPlugin : public Qov::MaterialPlugin
        {
        public:
            ImmediateColourPlugin()
                : MaterialPlugin(Qov::PluginEntries::Render3DCore_notex.name, Qov::PluginEntries::Render3DCore_notex.classId,
                                 Qov::PluginEntries::Render3DCore_notex.groupId)
            {
            }
            bool IsSupported(Qov::Display*, PooledString* kind) override { return *kind == PooledString("notex"); }
            Qov::Material* CreateMaterial(Qov::MaterialManager*, Qov::RenderKernel*) override
            {
                return new ImmediateColourMaterial();
            }
        };

        void EnsureColourMaterial()
        {
            Qov::PluginType* type = nullptr;
            if (Qov::GetPluginTypeInGroup(Qov::PluginGroupId::Materials, PooledString("notex"), type) == 0 && type)
            {
                type->Release();
                return;
            }
            static ImmediateColourPlugin* plugin = new ImmediateColourPlugin();
            (void)plugin;
        }

        // Reads back, on the last frame, what the reflection pass copied into face 0 of its texture: the frame
        // buffer's rectangle right after the copy, laid into a picture of the texture's size at the copy offset over
        // the clear colour the texture was filled with.
        class ReflectionGrab : public Qov::Layer
        {
        public:
            explicit ReflectionGrab(Qov::WaterReflectionCamera* pass)
                : Layer(PooledString("SceneReflectionGrab"), -19, true), m_pass(pass)
            {
            }
            ~ReflectionGrab() override { delete image; }
            void Draw() override
            {
                Qov::Display* display = GetDisplay();
                if (!grab || !display || !(m_pass->GetFlags() & Qov::WaterReflectionCamera::kHasReflection))
                    return;
                int32_t vx, vy, vw, vh, ox, oy, sx, sy;
                m_pass->GetViewportRect(vx, vy, vw, vh);
                m_pass->GetCopyOffset(ox, oy);
                m_pass->GetCopySource(sx, sy);
                const int32_t w = vw + 2 * vx, h = vh + 2 * vy;
                const int32_t tw = m_pass->GetTextureWidth(), th = m_pass->GetTextureHeight();
                std::vector<uint32_t> read(size_t(w) * size_t(h));
                if (w < 1 || h < 1 || !display->ReadPixels(Qov::DisplayRect{sx, sy, w, h}, read.data()))
                    return;
                delete image;
                image = new Qov::PixelBuffer();
                if (!image->Create({tw, th}, 0, Qov::PixelBuffer::kARGB, nullptr, 0) || !image->GetData())
                    return;
                const Qov::Colour c = m_pass->GetViewport()->GetClearColour();
                auto byte = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
                const uint32_t clear = 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
                for (int32_t row = 0; row < th; ++row)
                {
                    auto* pixels = reinterpret_cast<uint32_t*>(image->GetRow(row));
                    for (int32_t x = 0; x < tw; ++x)
                    {
                        // Texture rows count from the bottom, as the frame buffer's do.
                        const int32_t fromBottom = th - 1 - row;
                        const int32_t rx = x - ox, ry = fromBottom - oy;
                        pixels[x] = rx >= 0 && rx < w && ry >= 0 && ry < h ? (read[size_t(ry) * w + rx] | 0xFF000000u)
                                                                          : clear;
                    }
                }
            }
            bool grab = false;
            Qov::PixelBuffer* image = nullptr;

        private:
            Qov::WaterReflectionCamera* m_pass;
        };

        // Grabs the frame after every other layer has drawn.
        class GrabLayer : public Qov::Layer
        {
        public:
            GrabLayer() : Layer(PooledString("SceneGrab"), 0x7FFFFFFF, true) {}
            ~GrabLayer() override { delete image; }
            void Draw() override
            {
                if (!grab || !GetDisplay())
                    return;
                delete image;
                image = GetDisplay()->GrabScreen();
            }
            bool grab = false;
            Qov::PixelBuffer* image = nullptr;
        };

        // ---- the scene ----

        // Updates a mesh's shadow caster while the view walks the scene, with the mesh's model-view: the volumes
        // test their reach against the camera and queue themselves for the shadow cache. The shadow may be in view
        // while the mesh is not, so the node is always in view.
        class CasterNode : public Qov::Particle
        {
        public:
            CasterNode(Qov::ShadowCaster* caster, Qov::IndexedMeshInstance* mesh) : m_caster(caster), m_mesh(mesh) {}
            bool IsInView(Qov::ViewPort*) override { return true; }
            void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override
            {
                Qov::Display* display = viewport ? viewport->GetDisplay() : nullptr;
                if (!display || !viewport->GetCamera())
                    return;
                Qov::Matrix4 modelView = matrix;
                const Vector3& scale = m_mesh->GetScale();
                const float s[3] = {scale.x, scale.y, scale.z};
                for (int column = 0; column < 3; ++column)
                    for (int row = 0; row < 4; ++row)
                        modelView.At(row, column) *= s[column];
                m_caster->GetGenerator().IsAnyVisible(*viewport->GetCamera(), m_caster->OwnerSphere());
                m_caster->Update(display, viewport, modelView, false);
            }

        private:
            Qov::ShadowCaster* m_caster;
            Qov::IndexedMeshInstance* m_mesh;
        };

        // The folder of a recipe: the root of the database that reads the files it names.
        std::string RecipeFolder(const char* path)
        {
            std::error_code error;
            std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
            return error ? std::string(".") : folder.string();
        }

        struct SceneSession
        {
            std::unique_ptr<Qov::AppCore> core;
            std::unique_ptr<Qov::RenderKernel> kernel;
            Qov::Options resourceOptions;
            std::unique_ptr<Qov::ResourceSystem> resources;
            Qov::ResourceDatabase* database = nullptr;
            Qov::Particle* root = nullptr;
            Qov::Camera* camera = nullptr;
            Qov::ViewPort* view = nullptr;
            Qov::SpriteManager* sprites = nullptr;
            std::vector<std::unique_ptr<Qov::SpriteInstance>> instances;
            // Mesh nodes (held by the root) and the recipe's lights that light them.
            std::vector<Qov::IndexedMeshInstance*> meshes;
            std::vector<Qov::Light*> lights;
            // Animated meshes: a skeleton on the kernel's modifiers and an animator each (the animator goes first).
            std::vector<std::unique_ptr<Qov::SkeletonModifier>> skeletons;
            std::vector<std::unique_ptr<Qov::Animator>> animators;
            // Shadow casters of the caster meshes; a child node of each mesh updates its caster in the view.
            std::vector<std::unique_ptr<Qov::ShadowCaster>> casters;
            // The mesh and effect resources of the recipe, one reference each.
            std::vector<Qov::Resource*> meshResources;
            // Water nodes' managers (one reference each) and their sun lights.
            std::vector<Qov::WaterManager*> waterManagers;
            std::vector<std::unique_ptr<Qov::ParallelLight>> waterLights;
            // The reflection pass of a recipe with a "Reflection" entry, and the node that holds every recipe node
            // but the water (what the pass reflects).
            std::unique_ptr<Qov::WaterReflectionCamera> reflection;
            Qov::Particle* scenery = nullptr;
            // The recipe, its folder, and the first of its parts that did not load ("RECIPE:LINE: FILE: why").
            std::string recipePath, folder;
            std::string failure;

            void Refuse(int line, const std::string& file, const std::string& why)
            {
                if (failure.empty())
                    failure = recipePath + ":" + std::to_string(line) + ": " + Printable(file.c_str()) + ": " + why;
            }
            std::string InFolder(const std::string& file) const { return (std::filesystem::path(folder) / file).string(); }

            ~SceneSession()
            {
                animators.clear();
                skeletons.clear();
                instances.clear();
                // Meshes let go of their lights, chunks and materials while the display that made them is open.
                for (Qov::IndexedMeshInstance* mesh : meshes)
                    mesh->ClearLights();
                for (const std::unique_ptr<Qov::ShadowCaster>& caster : casters)
                    caster->ClearLights();
                if (root)
                    root->Release();
                root = nullptr;
                for (Qov::Resource* resource : meshResources)
                    resource->Release();
                for (Qov::WaterManager* manager : waterManagers)
                    manager->Release();
                waterManagers.clear();
                reflection.reset();
                casters.clear();
                kernel.reset();
                if (camera)
                    camera->Release();
                delete database;
            }

            bool Start(const std::string& options, const char* recipe)
            {
                recipePath = recipe;
                folder = RecipeFolder(recipe);
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                Qov::PluginSystem::Acquire();
                EnsureColourMaterial();
                core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
                core->options->Parse(Qov::Options::kDefaultOptions);
                core->options->Parse(options.c_str());
                resourceOptions.Parse("-ResourceCaching=off");
                resources = std::make_unique<Qov::ResourceSystem>();
                resources->Init(&resourceOptions);
                resources->SetYieldToLoader(false);
                database = NewFolderDatabase(folder);
                kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
                if (!kernel->Init(core.get(), nullptr))
                {
                    std::fprintf(stderr, "qovtool: scene: the display did not open\n");
                    return false;
                }
                return true;
            }

            // False (after one line on standard error naming the recipe's line) when a part does not load.
            bool Build(const SceneRecipe& r, int width, int height)
            {
                Qov::RenderKernel* k = kernel.get();
                root = new Qov::Particle();
                root->SetName(PooledString("root"));
                camera = new Qov::Camera();
                camera->SetPosition(r.position);
                camera->SetFar(r.farDistance);
                camera->SetFrustum(camera->GetWidth(), camera->GetHeight(), r.nearDistance);
                const float aspect = float(width) / float(height);
                if (r.orthographic)
                {
                    float h = r.height > 0 ? r.height : 10.0f;
                    float w = r.width > 0 ? r.width : h * aspect;
                    camera->SetFrustum(w, h, r.nearDistance);
                    camera->SetOrthographic(true);
                }
                else
                    camera->SetFieldOfView(r.fieldOfView * 3.14159265f / 180.0f, aspect);
                camera->LookAt(r.lookAt, r.up);
                camera->SetSceneRoot(root);
                Qov::ViewRect rect{0, 0, width, height};
                view = new Qov::ViewPort(camera, &rect);
                view->SetClearColor(r.clear.r, r.clear.g, r.clear.b, r.clear.a);
                view->SetClearFlags(uint32_t(r.clearMask));
                view->SetLetterbox(r.letterbox);
                if (r.hasAmbient && k->GetDisplay())
                {
                    k->GetDisplay()->SetAmbientLight(r.ambient);
                    k->GetDisplay()->GetContext()->ambient = r.ambient;
                }
                if (r.hasReflection)
                {
                    scenery = new Qov::Particle();
                    scenery->SetName(PooledString("scenery"));
                    root->AddChild(scenery);
                    scenery->Release();
                    // Water in mode 2 looks its reflection up by direction in face 0 of a cube: a plain texture
                    // on its stage would read as black.
                    bool cube = r.reflectionCube;
                    for (const SceneNodeRecipe& n : r.nodes)
                        cube = cube || (n.kind == "water" && n.water.mode == 2);
                    reflection = std::make_unique<Qov::WaterReflectionCamera>();
                    reflection->Init(k, r.reflectionSize[0], r.reflectionSize[1], camera, -20,
                                     r.reflectionFieldOfView, aspect, cube);
                    reflection->SetWaterHeight(r.reflectionHeight);
                    reflection->SetSceneRoot(scenery);
                }
                // Water drawn in mode 2 reflects through the pass, at its own height.
                for (const SceneNodeRecipe& n : r.nodes)
                    if (reflection && n.kind == "water" && n.water.mode == 2)
                        reflection->SetWaterHeight(n.position.z + n.water.height);
                for (const SceneNodeRecipe& n : r.nodes)
                {
                    Qov::Particle* node = MakeNode(n);
                    if (!node)
                        continue;
                    if (!n.name.empty() || (n.kind != "mesh" && n.kind != "pfx"))
                        node->SetName(PooledString(n.name.c_str()));
                    node->SetPositionAndOrientation(
                        n.kind == "water" ? n.position + Vector3(0, 0, n.water.height) : n.position, n.orientation);
                    (scenery && n.kind != "water" ? scenery : root)->AddChild(node);
                    if (auto* mesh = dynamic_cast<Qov::IndexedMeshInstance*>(node))
                    {
                        meshes.push_back(mesh);
                        if (!n.animations.empty())
                            Animate(mesh, n);
                    }
                    else if (auto* light = dynamic_cast<Qov::Light*>(node))
                        lights.push_back(light);
                    node->Release();
                }
                for (Qov::IndexedMeshInstance* mesh : meshes)
                    for (Qov::Light* light : lights)
                        mesh->AddLight(light);
                for (size_t i = 0, m = 0; i < r.nodes.size(); ++i)
                {
                    const SceneNodeRecipe& n = r.nodes[i];
                    if (n.kind != "mesh" || m >= meshes.size())
                        continue;
                    Qov::IndexedMeshInstance* mesh = meshes[m++];
                    if (n.caster)
                        AddCaster(*mesh, n.floorHeight);
                }
                if (r.hasShadowColour && Qov::ShadowDarkLayer::Get())
                    Qov::ShadowDarkLayer::Get()->SetColour(r.shadowColour.r, r.shadowColour.g, r.shadowColour.b,
                                                           r.shadowColour.a);
                for (const auto& [projector, n] : projectors)
                    for (const std::string& name : n->receivers)
                    {
                        Qov::IndexedMeshInstance* found = nullptr;
                        for (Qov::IndexedMeshInstance* mesh : meshes)
                            if (!name.empty() && mesh->GetName() == PooledString(name.c_str()))
                                found = mesh;
                        if (found)
                            projector->AddReceiver(found);
                        else
                            std::fprintf(stderr, "qovtool: scene: the projector's receiver \"%s\" is no mesh node\n",
                                         Printable(name.c_str()).c_str());
                    }
                projectors.clear();
                if (!r.sprites.empty())
                    sprites = new Qov::SpriteManager(PooledString("Sprites"), 100);
                for (const SpriteRecipe& s : r.sprites)
                {
                    auto instance = std::make_unique<Qov::SpriteInstance>();
                    // A texture that is missing gives the sprite the substitute texture, and it draws as if loaded.
                    const bool set = instance->SetSprite(k->GetDisplay(), s.file.c_str(), database);
                    const Qov::SpriteResource* sprite = instance->GetResource();
                    const std::string why = SpriteFault(s.file, sprite, set);
                    if (!why.empty())
                        Refuse(s.line, s.file, why);
                    instance->SetAnchor(s.anchor);
                    sprites->Add(instance.get());
                    if (s.hasDepth)
                        instance->SetDepth(s.depth);
                    instances.push_back(std::move(instance));
                }
                if (!failure.empty())
                {
                    std::fprintf(stderr, "qovtool: %s\n", failure.c_str());
                    return false;
                }
                return true;
            }

            // Why the sprite file did not give a drawable sprite; empty when it did.
            std::string SpriteFault(const std::string& file, const Qov::SpriteResource* sprite, bool set) const
            {
                if (set && !dynamic_cast<const Qov::SubstituteTexture*>(sprite->GetTexture()))
                    return "";
                std::error_code error;
                if (!std::filesystem::exists(InFolder(file), error) && !std::filesystem::exists(InFolder(file + ".txt"), error))
                    return "no such file";
                if (!sprite)
                    return "is not a sprite file (\".sprite.txt\")";
                if (!sprite->GetFault().empty())
                    return sprite->GetFault();
                return "its texture \"" + Printable(sprite->GetTextureName().Text()) + "\" does not load";
            }

            // The mesh's animations, played from the first frame without a fade-in.
            void Animate(Qov::IndexedMeshInstance* mesh, const SceneNodeRecipe& n)
            {
                skeletons.push_back(std::make_unique<Qov::SkeletonModifier>(mesh, kernel.get(), 0.5f));
                animators.push_back(std::make_unique<Qov::Animator>(database, skeletons.back().get()));
                for (const SceneNodeRecipe::Animation& a : n.animations)
                    if (animators.back()->AddAnimation(nullptr, a.file.c_str(), a.flags, a.speed, 0.0f, 0.0f, 0.0f, 1.0f) != 0)
                    {
                        std::unique_ptr<Qov::AnimationModifier> probe;
                        std::string why = "does not load as an animation";
                        ReadAnimation(InFolder(a.file), probe, why);
                        Refuse(a.line, a.file, why);
                    }
            }

            Qov::Particle* MakeNode(const SceneNodeRecipe& n)
            {
                Qov::RenderKernel* k = kernel.get();
                bool made = true;
                Qov::Particle* node = nullptr;
                if (n.kind == "plane")
                {
                    auto* p = new Qov::RenderPlane();
                    made = p->Create(k, n.colour, n.size[0], n.size[1], n.grid[0], n.grid[1], n.flags);
                    node = p;
                }
                else if (n.kind == "box")
                {
                    auto* p = new Qov::RenderBox();
                    made = p->Create(k, n.colour, n.size[0], n.size[1], n.size[2], n.grid[0], n.grid[1], n.grid[2], n.flags);
                    node = p;
                }
                else if (n.kind == "sphere")
                {
                    auto* p = new Qov::RenderSphere();
                    made = p->Create(k, n.colour, n.size[0], n.segments, n.flags);
                    node = p;
                }
                else if (n.kind == "cone")
                {
                    auto* p = new Qov::RenderCone();
                    made = p->Create(k, n.colour, n.size[0], n.size[1], n.segments, n.flags);
                    node = p;
                }
                else if (n.kind == "mesh")
                    return MakeMesh(n);
                else if (n.kind == "projector")
                    return MakeProjector(n);
                else if (n.kind == "pfx")
                    return MakeEffect(n);
                else if (n.kind == "bridge")
                    return MakeBridgeRow(k, n.bridge, &lights);
                else if (n.kind == "water")
                    return MakeWater(n);
                else if (n.kind == "ambient")
                    node = new Qov::AmbientLight(n.colour, n.range);
                else if (n.kind == "parallel")
                    node = new Qov::ParallelLight(n.position, n.orientation, n.range, n.colour);
                else if (n.kind == "omni")
                    node = new Qov::OmniLight(n.position, n.range, n.colour);
                else
                    node = new Qov::SpotLight(n.position, n.orientation, n.range, n.cutoff, n.exponent, n.colour);
                if (!made)
                    std::fprintf(stderr, "qovtool: scene: the %s \"%s\" could not be made\n", n.kind.c_str(),
                                 Printable(n.name.c_str()).c_str());
                return node;
            }

            // A running copy of the particle effect the node names; null (after a line on standard error) when the
            // effect does not load or start.
            Qov::Particle* MakeEffect(const SceneNodeRecipe& n)
            {
                // The resource is named without the ".txt" of its file.
                std::string name = n.file;
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".pfx.txt") == 0)
                    name.resize(name.size() - 4);
                Qov::Resource* found = database->Get(name.c_str());
                auto* resource = dynamic_cast<Qov::ParticleFXResource*>(found);
                Qov::Particle* node = nullptr;
                if (resource)
                {
                    resource->SetKernel(kernel.get());
                    if (resource->Lock() == 0)
                    {
                        node = resource->CreateInstance();
                        resource->Unlock();
                    }
                }
                // As with meshes, the session keeps the first reference the database hands out for a file.
                if (found && std::find(meshResources.begin(), meshResources.end(), found) == meshResources.end())
                    meshResources.push_back(found);
                if (!node)
                    Refuse(n.fileLine, n.file, "the effect gives no running node");
                return node;
            }

            // A projector of the texture the node names (a grey stand-in when it does not load).
            Qov::Particle* MakeProjector(const SceneNodeRecipe& n)
            {
                Qov::TextureManager* textures = kernel->GetTextureManager();
                Qov::Texture* texture = textures ? textures->GetTexture(database, n.texture.c_str()) : nullptr;
                auto* projector = new Qov::TextureProjector(kernel.get(), n.alphaBlend, texture, n.clip);
                if (texture)
                    texture->Release();
                else
                    std::fprintf(stderr, "qovtool: %s: the texture did not load\n", Printable(n.texture.c_str()).c_str());
                projector->SetFieldOfView(n.fieldOfView[0], n.fieldOfView[1]);
                projector->SetRange(n.range);
                projector->colour = n.colour;
                projectors.emplace_back(projector, &n);
                return projector;
            }

            // The mesh's chunks cast shadows from the recipe's parallel and spot lights.
            void AddCaster(Qov::IndexedMeshInstance& mesh, float floorHeight)
            {
                auto caster = std::make_unique<Qov::ShadowCaster>(floorHeight, kernel.get(), &mesh, false, false, false);
                std::vector<Qov::GeometryChunk*> chunks;
                std::vector<Qov::Material*> materials;
                for (uint32_t i = 0; i < mesh.GetChunkCount(); ++i)
                {
                    chunks.push_back(mesh.GetChunk(i));
                    materials.push_back(mesh.GetMaterial(i));
                }
                caster->SetChunks(uint32_t(chunks.size()), chunks.data(), materials.data());
                for (Qov::Light* light : lights)
                    if (light->kind == Qov::DisplayLight::kParallel || light->kind == Qov::DisplayLight::kSpot)
                        caster->AddLight(light);
                auto* node = new CasterNode(caster.get(), &mesh);
                mesh.AddChild(node);
                node->Release();
                casters.push_back(std::move(caster));
            }

            // A water node: the manager built from the configuration, tiles of wave grids over the area, and a
            // sun from the configuration's light with black ambient.
            Qov::Particle* MakeWater(const SceneNodeRecipe& n)
            {
                const SceneNodeRecipe::Water& w = n.water;
                Qov::WaterManager* manager = Qov::WaterManager::Create("WaterManagerGeneric");
                if (!manager)
                {
                    Refuse(w.configLine, w.config, "no water manager \"WaterManagerGeneric\"");
                    return nullptr;
                }
                waterManagers.push_back(manager);
                if (!manager->Load(kernel.get(), database, PooledString(w.config.c_str()), w.mode))
                {
                    const std::string fault = manager->GetConfig().GetFault();
                    Refuse(w.configLine, w.config, fault.empty() ? "the water could not be built" : fault);
                    return nullptr;
                }
                Qov::WaterMaterialFresWave* material = manager->GetMaterial();
                if (w.mode == 2 && reflection)
                {
                    material->SetReflectionCamera(reflection.get());
                    manager->SetRenderMode(2);
                }
                const Qov::WaterMaterialSettings& settings = manager->GetConfig().material;
                auto sun = std::make_unique<Qov::ParallelLight>();
                const Vector3& d = settings.lightDirection;
                const float length = d.Length();
                sun->direction = length > 0.0f ? d * (1.0f / length) : Vector3(0, 0, -1);
                sun->diffuse = Qov::Colour{settings.lightColour.x, settings.lightColour.y, settings.lightColour.z,
                                           settings.lightColour.w};
                sun->ambient = Qov::Colour{0, 0, 0, 1};
                auto* water = new Qov::Water();
                water->SetLight(sun.get());
                waterLights.push_back(std::move(sun));
                const int columns = int(std::ceil((w.area[2] - w.area[0]) / w.cells[0] - 1e-4f));
                const int rows = int(std::ceil((w.area[3] - w.area[1]) / w.cells[1] - 1e-4f));
                const float spacing[3] = {w.cells[0] / float(w.steps[0] - 1), w.cells[1] / float(w.steps[1] - 1), 1.0f};
                const float scale[2] = {1.0f, 1.0f};
                for (int row = 0; row < rows; ++row)
                    for (int column = 0; column < columns; ++column)
                    {
                        const float x = w.area[0] + float(column) * w.cells[0];
                        const float y = w.area[1] + float(row) * w.cells[1];
                        // The phase follows the tile's place, so the waves run on across tile edges.
                        const float phase[2] = {x, y};
                        auto* grid = new Qov::WaterGeometryVS();
                        if (!grid->CreateWaveGrid(kernel.get(), material, {w.steps[0], w.steps[1]}, spacing, scale,
                                                  phase, w.wave[0], w.wave[1]))
                        {
                            grid->Release();
                            Refuse(w.configLine, w.config, "a water tile could not be made");
                            water->Release();
                            return nullptr;
                        }
                        auto* tile = new Qov::WaterTile();
                        tile->SetPosition(Vector3(x, y, 0.0f));
                        tile->SetGeometry(grid);
                        grid->Release();
                        tile->SetMaterial(material);
                        water->AddTile(tile);
                    }
                return water;
            }

            void UpdateWater(float dt)
            {
                for (Qov::WaterManager* manager : waterManagers)
                    manager->Update(dt);
            }

            // Projectors made for the recipe's nodes, until their receivers are found.
            std::vector<std::pair<Qov::TextureProjector*, const SceneNodeRecipe*>> projectors;

            // An instance of the mesh resource the node names, scaled and faded as the recipe says; null (after a
            // line on standard error) when the mesh does not load.
            Qov::Particle* MakeMesh(const SceneNodeRecipe& n)
            {
                Qov::Resource* found = database->Get(n.file.c_str());
                auto* resource = dynamic_cast<Qov::IndexedMeshResource*>(found);
                if (!resource)
                {
                    if (found)
                        found->Release();
                    Refuse(n.fileLine, n.file, MeshLoadFault(InFolder(n.file), kernel.get()));
                    return nullptr;
                }
                resource->SetKernel(kernel.get());
                Qov::Particle* node = nullptr;
                const bool first = std::find(meshResources.begin(), meshResources.end(), resource) == meshResources.end();
                if (resource->Lock() == 0)
                {
                    if (first && resource->GetDefinition())
                        ShowOverrideMessages(InFolder(n.file), resource->GetDefinition()->GetOverrideMessages());
                    node = resource->CreateInstance();
                    resource->Unlock();
                }
                // The database hands out the one resource of a file again without a reference for the caller:
                // the session keeps the first reference of each file until the meshes are gone.
                if (first)
                    meshResources.push_back(resource);
                auto* mesh = dynamic_cast<Qov::IndexedMeshInstance*>(node);
                if (!mesh)
                {
                    if (node)
                        node->Release();
                    Refuse(n.fileLine, n.file, MeshLoadFault(InFolder(n.file), kernel.get()));
                    return nullptr;
                }
                if (n.length >= 0.0f && !Stretch(*mesh, n))
                {
                    mesh->Release();
                    return nullptr;
                }
                mesh->SetScale(n.scale);
                if (n.alpha != 1.0f)
                    mesh->SetAlpha(n.alpha);
                return mesh;
            }

            // The instance's chunks become copies of their own, rebuilt for the node's length.
            bool Stretch(Qov::IndexedMeshInstance& mesh, const SceneNodeRecipe& n)
            {
                std::vector<Qov::GeometryChunk*> chunks;
                for (uint32_t i = 0; i < mesh.GetChunkCount(); ++i)
                    if (Qov::GeometryChunk* copy = mesh.GetChunk(i)->Clone())
                    {
                        copy->MakeVerticesUnique();
                        copy->MakeIndicesUnique();
                        copy->MakeFaceNormalsUnique();
                        mesh.ReplaceChunk(i, copy);
                        chunks.push_back(copy);
                    }
                const Trellan::StretchReport report =
                    Trellan::ResizeMeshObject::StretchChunks(kernel->GetDisplay(), false, chunks, n.length);
                if (!report.rebuilt)
                {
                    Refuse(n.fileLine, n.file, ("not rebuilt: " + report.refusal).c_str());
                    return false;
                }
                mesh.RecalculateExtents();
                mesh.InvalidateBounds();
                return true;
            }
        };

        bool ParseFloat(const char* text, float& out)
        {
            char* end = nullptr;
            out = std::strtof(text, &end);
            return end != text && *end == 0 && std::isfinite(out);
        }

        // Reads the recipe; false (after one line on standard error) when it is broken.
        bool LoadRecipe(const char* path, SceneRecipe& recipe)
        {
            Qov::ConfigParser parser;
            const int result = parser.Load(path);
            if (result != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            {
                const char* why = parser.GetErrorText();
                Fail(path, *why ? why : "cannot be read");
                return false;
            }
            RecipeLines lines(path);
            try
            {
                recipe = RecipeReader(path, lines).Read(*parser.GetRoot());
            }
            catch (const RecipeError& e)
            {
                std::fprintf(stderr, "qovtool: %s\n", e.text.c_str());
                return false;
            }
            return true;
        }


        int Render(int argc, char** argv)
        {
            if (argc < 4)
                return Fail("scene render", "usage: scene render RECIPE OUT.tga [--size WxH] [--frames N] [--deny-cap LIST] [--reflection-out FILE.tga] [OPTION...]");
            const char* recipePath = argv[2];
            const char* out = argv[3];
            int width = 640, height = 480, frames = 2;
            uint32_t denied = 0;
            std::string engine;
            const char* reflectionOut = nullptr;
            for (int i = 4; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
                {
                    if (!ParseSize(argv[++i], width, height))
                        return Fail(argv[i], "is not a size WxH");
                }
                else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
                {
                    char* end = nullptr;
                    long n = std::strtol(argv[++i], &end, 10);
                    if (*end != 0 || n < 1 || n > 1000)
                        return Fail(argv[i], "is not a frame count of 1 to 1000");
                    frames = int(n);
                }
                else if (!std::strcmp(argv[i], "--deny-cap") && i + 1 < argc)
                {
                    if (!ParseCapabilityList(argv[++i], denied))
                        return Fail(argv[i], "is not a list of capability numbers 0 to 31");
                }
                else if (!std::strcmp(argv[i], "--reflection-out") && i + 1 < argc)
                    reflectionOut = argv[++i];
                else if (argv[i][0] == '-' && argv[i][1] == '-')
                    return Fail(argv[i], "unknown argument");
                else if (argv[i][0] == '-' || argv[i][0] == '+')
                    engine += std::string(" ") + argv[i];
                else
                    return Fail(argv[i], "unknown argument");
            }
            SceneRecipe recipe;
            if (!LoadRecipe(recipePath, recipe))
                return 1;
            SceneSession session;
            char size[96];
            std::snprintf(size, sizeof size, " -Render=OpenGL -Windowed -Width=%d -Height=%d", width, height);
            if (!session.Start(std::string(size) + engine, recipePath))
                return 1;
            Qov::Display* display = session.kernel->GetDisplay();
            display->DenyCapabilities(denied);
            const bool effects = std::any_of(recipe.nodes.begin(), recipe.nodes.end(),
                                             [](const SceneNodeRecipe& n) { return n.kind == "pfx"; });
            if (effects)
                Qov::SetFixedStep(0.02);
            if (!session.Build(recipe, display->GetWidth(), display->GetHeight()))
            {
                Qov::ClearFixedStep();
                return 1;
            }
            if (reflectionOut && !session.reflection)
                return Fail(reflectionOut, "the recipe has no \"Reflection\" entry");
            auto* grab = new GrabLayer();
            std::unique_ptr<ReflectionGrab> reflectionGrab;
            if (session.reflection && reflectionOut)
            {
                reflectionGrab = std::make_unique<ReflectionGrab>(session.reflection.get());
                session.reflection->SetKeepFrame(true);
            }
            // Effects run on the fixed-step clock (their seeds were read from it at 0), so the picture repeats.
            const bool fixed = Qov::IsFixedStep();
            for (int frame = 0; frame < frames; ++frame)
            {
                grab->grab = frame + 1 == frames;
                if (reflectionGrab)
                    reflectionGrab->grab = frame + 1 == frames;
                if (fixed)
                    Qov::AdvanceFixedClock();
                session.UpdateWater(0.02f);
                if (session.reflection)
                    session.reflection->Enable();
                session.kernel->Update(0.02f);
            }
            if (fixed)
                Qov::ClearFixedStep();
            for (Qov::WaterManager* manager : session.waterManagers)
                std::printf("water mode %d programs %d\n", manager->GetRenderMode(),
                            manager->GetMaterial() &&
                                    (manager->GetMaterial()->GetBits() & Qov::WaterMaterialFresWave::kPrograms)
                                ? 1
                                : 0);
            if (const Qov::WaterReflectionCamera* pass = session.reflection.get())
            {
                std::printf("reflection texture_matrix");
                for (float value : pass->GetTextureMatrix().m)
                    std::printf(" %g", double(value));
                int32_t x, y, w, h;
                pass->GetViewportRect(x, y, w, h);
                std::printf("\nreflection distance %g\nreflection viewport %d %d %d %d\n", double(pass->GetDistance()),
                            x, y, w, h);
                pass->GetCopySource(x, y);
                std::printf("reflection copy %d %d\n", x, y);
            }
            if (reflectionGrab)
            {
                if (!reflectionGrab->image)
                    return Fail(reflectionOut, "the reflection could not be read back");
                if (!reflectionGrab->image->WriteTGA(reflectionOut))
                    return Fail(reflectionOut, "cannot be written");
                reflectionGrab.reset();
            }
            if (!grab->image)
                return Fail(out, "the frame could not be read back");
            return grab->image->WriteTGA(out) ? 0 : Fail(out, "cannot be written");
        }

        // The null-display session of pick and project.
        bool NullScene(const char* recipePath, int width, int height, SceneSession& session)
        {
            SceneRecipe recipe;
            if (!LoadRecipe(recipePath, recipe))
                return false;
            char size[96];
            std::snprintf(size, sizeof size, " -NullRender -Width=%d -Height=%d", width, height);
            if (!session.Start(size, recipePath))
                return false;
            return session.Build(recipe, width, height);
        }

        int Pick(int argc, char** argv)
        {
            if (argc < 5)
                return Fail("scene pick", "usage: scene pick RECIPE X Y [--size WxH]");
            float x = 0, y = 0;
            if (!ParseFloat(argv[3], x) || !ParseFloat(argv[4], y))
                return Fail("scene pick", "X and Y are numbers (fractions of the view)");
            int width = 640, height = 480;
            for (int i = 5; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
                {
                    if (!ParseSize(argv[++i], width, height))
                        return Fail(argv[i], "is not a size WxH");
                }
                else
                    return Fail(argv[i], "unknown argument");
            }
            SceneSession session;
            if (!NullScene(argv[2], width, height, session))
                return 1;
            Qov::Particle* hit = session.view->Pick(x, y);
            if (!hit)
            {
                std::printf("none\n");
                return 0;
            }
            const Vector3& p = session.view->GetLastPickPoint();
            std::printf("hit %s %.6g %.6g %.6g\n", Printable(hit->GetName().Text()).c_str(), double(p.x), double(p.y),
                        double(p.z));
            return 0;
        }

        int Project(int argc, char** argv)
        {
            if (argc < 6)
                return Fail("scene project", "usage: scene project RECIPE X Y Z [MARGIN]");
            float v[4] = {0, 0, 0, 0};
            for (int i = 0; i < 3; ++i)
                if (!ParseFloat(argv[3 + i], v[i]))
                    return Fail("scene project", "X, Y and Z are numbers");
            if (argc > 6 && !ParseFloat(argv[6], v[3]))
                return Fail("scene project", "MARGIN is a number");
            if (argc > 7)
                return Fail(argv[7], "unknown argument");
            SceneSession session;
            if (!NullScene(argv[2], 640, 480, session))
                return 1;
            Vector3 point(v[0], v[1], v[2]);
            const bool inside = session.camera->WorldToScreen(point, v[3]);
            std::printf("screen %.6g %.6g %.6g %d\n", double(point.x), double(point.y), double(point.z), inside ? 1 : 0);
            return 0;
        }
    }

namespace
    {
        // "PX,PY": a pixel of the window.
        bool ParsePixel(const char* text, Qov::Point& point)
        {
            char* end = nullptr;
            const long x = std::strtol(text, &end, 10);
            if (end == text || *end != ',')
                return false;
            const char* rest = end + 1;
            const long y = std::strtol(rest, &end, 10);
            if (end == rest || *end != 0 || x < -100000 || x > 100000 || y < -100000 || y > 100000)
                return false;
            point = {int32_t(x), int32_t(y)};
            return true;
        }

        // The editor's selection boxes take their render kernel from the application: here, the session's.
        struct SelectHost : Trellan::ApplicationServices
        {
            Qov::RenderKernel* kernel = nullptr;
            Qov::RenderKernel* GetRenderKernel() override { return kernel; }
        };

        int Select(int argc, char** argv)
        {
            const char* usage = "usage: scene select RECIPE --from PX,PY --to PX,PY [--size WxH] [--plane-y Y] [--depth D]";
            if (argc < 3)
                return Fail("scene select", usage);
            Qov::Point from, to;
            bool hasFrom = false, hasTo = false;
            int width = 640, height = 480;
            float planeY = -0.5f, depth = 11.0f;
            for (int i = 3; i < argc; ++i)
            {
                const char* a = argv[i];
                const bool hasValue = i + 1 < argc;
                if (!std::strcmp(a, "--from") && hasValue)
                {
                    if (!(hasFrom = ParsePixel(argv[++i], from)))
                        return Fail(argv[i], "is not a pixel PX,PY");
                }
                else if (!std::strcmp(a, "--to") && hasValue)
                {
                    if (!(hasTo = ParsePixel(argv[++i], to)))
                        return Fail(argv[i], "is not a pixel PX,PY");
                }
                else if (!std::strcmp(a, "--size") && hasValue)
                {
                    if (!ParseSize(argv[++i], width, height))
                        return Fail(argv[i], "is not a size WxH");
                }
                else if (!std::strcmp(a, "--plane-y") && hasValue)
                {
                    if (!ParseFloat(argv[++i], planeY))
                        return Fail(argv[i], "is not a number");
                }
                else if (!std::strcmp(a, "--depth") && hasValue)
                {
                    if (!ParseFloat(argv[++i], depth) || depth == 0.0f)
                        return Fail(argv[i], "is not a box depth (a number other than 0)");
                }
                else
                    return Fail(a, "unknown argument");
            }
            if (!hasFrom || !hasTo)
                return Fail("scene select", usage);
            SceneSession session;
            if (!NullScene(argv[2], width, height, session))
                return 1;
            SelectHost host;
            host.kernel = session.kernel.get();
            Trellan::EditorSelectionBox selection;
            if (!selection.Init(&host, planeY, depth))
                return Fail("scene select", "the selection boxes could not be made on the null display");
            selection.BeginDrag(session.view, from);
            selection.Drag(to);
            Trellan::EditorSelectionBox::Bounds b{};
            selection.GetBounds(b);
            std::printf("bounds %.9g %.9g %.9g %.9g %.9g %.9g\n", double(b.minX), double(b.minY), double(b.minZ),
                        double(b.maxX), double(b.maxY), double(b.maxZ));
            std::printf("boxes %s\n", selection.GetBox(0)->GetParent() ? "shown" : "hidden");
            selection.EndDrag();
            return 0;
        }
    }

    bool ParseSize(const char* text, int& width, int& height)
    {
        char* end = nullptr;
        long w = std::strtol(text, &end, 10);
        if (end == text || *end != 'x')
            return false;
        const char* rest = end + 1;
        long h = std::strtol(rest, &end, 10);
        if (end == rest || *end != 0 || w < 1 || h < 1 || w > 8192 || h > 8192)
            return false;
        width = int(w);
        height = int(h);
        return true;
    }

    bool ParseCapabilityList(const char* text, uint32_t& mask)
    {
        std::stringstream list(text);
        std::string item;
        while (std::getline(list, item, ','))
        {
            char* end = nullptr;
            long cap = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end != 0 || cap < 0 || cap > 31)
                return false;
            mask |= 1u << cap;
        }
        return true;
    }

    int CmdScene(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "render"))
            return Render(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "pick"))
            return Pick(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "project"))
            return Project(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "select"))
            return Select(argc, argv);
        return Fail("scene", "usage: scene render RECIPE OUT.tga [...] | scene pick RECIPE X Y [--size WxH] | "
                             "scene project RECIPE X Y Z [MARGIN] | scene select RECIPE --from PX,PY --to PX,PY [...]");
    }
}
