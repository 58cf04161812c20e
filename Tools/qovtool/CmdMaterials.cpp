// qovtool materials: the packed vertex formats (formats), and a small scene of material items drawn through the
// render caches (render): each item is a chunk from its material, submitted every frame between the kernel's
// cache begin and flush, so the recording display's trace shows what the materials and caches send.
#include "Commands.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/AsciiTextureResource.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/ViewContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Prints one line for each packed format and compares its stride with that of the
        // predefined vertex type of the same layout. A mismatch sets the status but does not end
        // the loop, so the listing is complete either way.
        int MaterialFormats()
        {
            uint32_t count = 0;
            const Qov::PackedVertexFormat* formats = Qov::GetPackedVertexFormats(count);
            int status = 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                const Qov::PackedVertexFormat& f = formats[i];
                // Sorted in a copy, so the library's table stays as it is and the line shows the
                // components in the order they lie in memory.
                std::vector<Qov::PackedComponent> parts(f.components, f.components + f.componentCount);
                std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
                std::printf("PackedVertex%s %u %d %s", f.name, f.stride, f.layout, f.normalVariant ? "nml" : "-");
                for (const Qov::PackedComponent& c : parts)
                    std::printf(" %d:%d", c.kind, c.offset);
                std::printf("\n");
                // Formats with layout 95 are printed but take no part in the stride comparison.
                if (f.layout == 95)
                    continue;
                Qov::VertexType* type = Qov::NewPredefinedVertexType(f.layout);
                // A layout for which no type is made counts as stride 0, so it is reported as a
                // difference rather than passed over.
                const uint32_t stride = type ? type->GetStride(0) : 0;
                if (type)
                    type->Release();
                if (stride != f.stride)
                {
                    const std::string what = "stride " + std::to_string(f.stride) + " differs from layout " +
                                             std::to_string(f.layout) + "'s " + std::to_string(stride);
                    status = Fail((std::string("PackedVertex") + f.name).c_str(), what.c_str());
                }
            }
            return status;
        }

        // One drawn object as the scene file describes it. The defaults make a white unit quad at
        // the origin. The "has" flags separate a value that was given from one that was left out,
        // so that the material keeps its own blend, specular or shininess when the scene says
        // nothing.
        struct MaterialSceneItem
        {
            std::string material = "default.notex";
            std::string shape = "quad";
            // Full width, height and depth; BuildMaterialShape halves them to centre the shape on
            // its origin.
            float size[3] = {1, 1, 1};
            float position[3] = {0, 0, 0};
            // An axis followed by an angle in degrees. The axis need not have unit length, as
            // MaterialItemMatrix normalises it.
            float rotation[4] = {0, 0, 1, 0};
            float scale[3] = {1, 1, 1};
            float colour[4] = {1, 1, 1, 1};
            float emissive[4] = {0, 0, 0, 1};
            float alpha = 1.0f;
            float chunkAlpha = 1.0f;
            bool twoSided = false;
            bool hasBlend = false;
            // The two factors in the order SetBlendFactors takes them; used when hasBlend is set.
            int32_t blend[2] = {1, 0};
            std::string texture;
            std::string reflect;
            // Goes to SetTexture together with the reflection map and is not used when the item
            // names none.
            int32_t amount = 1;
            bool hasVertexColour = false;
            float vertexColour[4] = {1, 1, 1, 1};
            std::string bump;
            // Kept in file order, since they are passed to the material one after another.
            std::vector<std::pair<std::string, std::string>> properties;
            bool hasSpecular = false;
            float specular[4] = {0, 0, 0, 1};
            bool hasShininess = false;
            float shininess = 0.0f;
        };

        // A light of the scene; every light lights every item.
        struct MaterialSceneLight
        {
            // Set from a word by ReadLight, and parallel when the block has no Kind.
            int32_t kind = Qov::DisplayLight::kParallel;
            float position[3] = {0, 0, 0};
            float direction[3] = {0, 0, -1};  // the way the light travels
            float ambient[4] = {0, 0, 0, 1};
            float diffuse[4] = {1, 1, 1, 1};
            float range = 100.0f;
            // Used for spot lights; MaterialRender gives the other kinds 180 instead.
            float cutoff = 45.0f;             // degrees
            std::string texture;              // a cube map, for "cubemap" lights
        };

        // What the haze object would give the kernel's "HazeCache".
        struct MaterialSceneHaze
        {
            // Set by the mere presence of a Haze block, even an empty one. Without it
            // MaterialRender leaves the haze cache alone.
            bool present = false;
            std::string texture;
            float tiling[2] = {2.0f, 4.0f};
            float scale[2] = {0.02f, 0.02f};
            float speed = 0.25f;
        };

        // The whole scene in plain values, filled by MaterialSceneReader before any display
        // exists, so a bad file is refused without opening one. A key left out keeps the default
        // given here.
        struct MaterialScene
        {
            int32_t size[2] = {320, 240};
            float clear[4] = {0, 0, 0, 1};
            float ambient[4] = {1, 1, 1, 1};
            float fieldOfView = 60.0f;
            float nearPlane = 1.0f;
            float farPlane = 1000.0f;
            int32_t multiPass = 1;
            std::vector<MaterialSceneItem> items;
            std::vector<MaterialSceneLight> lights;
            MaterialSceneHaze haze;
        };

        // Reads up to n numbers of a value; false when it holds none or too few.
        bool ReadSceneNumbers(const Qov::ConfigNode& node, float* out, int need, int most)
        {
            // The number of values stored, compared with need at the end. Values already stored
            // stay in out when the answer is false, which is harmless as the callers then give up
            // the scene.
            int count = 0;
            switch (node.GetKind())
            {
            // A single number is treated as a list of one, so it suits keys that need one value
            // and fails for those that need more.
            case Qov::ConfigValueKind::Int: out[0] = float(node.ToInt()); count = 1; break;
            case Qov::ConfigValueKind::Float: out[0] = node.ToFloat(); count = 1; break;
            case Qov::ConfigValueKind::IntArray:
                // Numbers beyond the limit are ignored: five numbers for a key that takes at most
                // four give the first four.
                count = std::min(node.GetArrayCount(), most);
                for (int i = 0; i < count; ++i)
                    out[i] = float(node.GetIntData()[i]);
                break;
            case Qov::ConfigValueKind::FloatArray:
                count = std::min(node.GetArrayCount(), most);
                for (int i = 0; i < count; ++i)
                    out[i] = node.GetFloatData()[i];
                break;
            default: return false;
            }
            // Refuses infinity and NaN here, so that the range tests of the callers deal with
            // finite numbers.
            for (int i = 0; i < count; ++i)
                if (!std::isfinite(out[i]))
                    return false;
            // Between need and most the rest of out is left untouched. A Color of three numbers
            // therefore keeps its default alpha of 1.
            return count >= need;
        }

        // An empty text is a failure, not a way to clear a value: a texture key must either name
        // something or be left out.
        bool ReadSceneText(const Qov::ConfigNode& node, std::string& out)
        {
            if (node.GetKind() != Qov::ConfigValueKind::String)
                return false;
            Qov::TextBuffer text;
            node.GetText(text);
            // The buffer may hold no text at all, and a null pointer must not reach std::string.
            out = text.Text() ? text.Text() : "";
            return !out.empty();
        }

        // The line of the n-th line (from 1) that starts with the key, for messages about it.
        int LineOfSceneKey(const std::string& text, const char* key, int occurrence)
        {
            std::istringstream in(text);
            std::string line;
            int number = 0, seen = 0;
            const size_t length = std::strlen(key);
            while (std::getline(in, line))
            {
                ++number;
                const size_t at = line.find_first_not_of(" \t");
                // Blanks before the key are skipped, and the character after it must not be a
                // letter or digit, so "Size" does not match "Sizes". The counter is raised last in
                // the condition, so lines that fail an earlier test are not counted.
                if (at != std::string::npos && line.compare(at, length, key) == 0 &&
                    (at + length == line.size() || !std::isalnum(static_cast<unsigned char>(line[at + length]))) &&
                    ++seen == occurrence)
                    return number;
            }
            return 0;
        }

        // Turns the parsed tree into a MaterialScene and stops at the first key it does not know
        // or cannot use. For messages it finds the line by counting: each accepted key is recorded
        // in m_seen, and the failing one is looked up as the next occurrence in the raw text. The
        // counts run over the whole file, not per block, so the children must be visited in file
        // order.
        class MaterialSceneReader
        {
        public:
            // The path is kept as a pointer and must outlive the reader; the text is the reader's
            // own copy.
            MaterialSceneReader(const char* path, std::string text) : m_path(path), m_text(std::move(text)) {}

            // Returns false so that a reading method can report and give up in one statement. It
            // raises the count itself: after two accepted "Position" keys, a bad third one is
            // looked up as occurrence 3.
            bool Fail(const char* key, const char* what)
            {
                const int line = LineOfSceneKey(m_text, key, ++m_seen[key]);
                const std::string where = std::string(m_path) + ":" + std::to_string(line);
                const std::string message = std::string(what) + " \"" + Printable(key) + "\"";
                // Qualified because this member hides the free function of the same name.
                QovTool::Fail(where.c_str(), message.c_str());
                return false;
            }
            // To be called once a key has been accepted. Calling it before the value is checked
            // would make Fail look one occurrence too far.
            void Seen(const char* key) { ++m_seen[key]; }

            // Fills an item that already holds its defaults. Keys may come in any order and are
            // matched with their letter case. Should a key come twice, the later value replaces
            // the earlier one, except that Properties adds to its list.
            bool ReadItem(const Qov::ConfigNode& block, MaterialSceneItem& item)
            {
                for (const Qov::ConfigNode* node : block.Children())
                {
                    // A node without a name becomes an empty key, which matches nothing and ends
                    // as an unknown key.
                    const char* key = node->GetNameText() ? node->GetNameText() : "";
                    bool ok = true;
                    float values[4] = {0, 0, 0, 0};
                    if (!std::strcmp(key, "Material"))
                        ok = ReadSceneText(*node, item.material);
                    else if (!std::strcmp(key, "Shape"))
                        ok = ReadSceneText(*node, item.shape) && (item.shape == "quad" || item.shape == "strip" ||
                                                              item.shape == "fan" || item.shape == "box");
                    else if (!std::strcmp(key, "Size"))
                    {
                        // With two numbers the depth takes the width: 2 and 1 give a size of 2, 1,
                        // 2. The depth matters to the "box" shape alone, since the others are
                        // flat.
                        ok = ReadSceneNumbers(*node, values, 2, 3);
                        item.size[0] = values[0];
                        item.size[1] = values[1];
                        item.size[2] = node->GetArrayCount() >= 3 ? values[2] : values[0];
                    }
                    else if (!std::strcmp(key, "Position"))
                        ok = ReadSceneNumbers(*node, item.position, 3, 3);
                    else if (!std::strcmp(key, "Rotation"))
                        ok = ReadSceneNumbers(*node, item.rotation, 4, 4);
                    else if (!std::strcmp(key, "Scale"))
                        ok = ReadSceneNumbers(*node, item.scale, 3, 3);
                    else if (!std::strcmp(key, "Color"))
                        ok = ReadSceneNumbers(*node, item.colour, 3, 4);
                    else if (!std::strcmp(key, "Emissive"))
                        ok = ReadSceneNumbers(*node, item.emissive, 3, 4);
                    else if (!std::strcmp(key, "Alpha"))
                        ok = ReadSceneNumbers(*node, &item.alpha, 1, 1);
                    else if (!std::strcmp(key, "ChunkAlpha"))
                        ok = ReadSceneNumbers(*node, &item.chunkAlpha, 1, 1);
                    else if (!std::strcmp(key, "TwoSided"))
                    {
                        ok = ReadSceneNumbers(*node, values, 1, 1);
                        // Any number but 0 means two-sided.
                        item.twoSided = values[0] != 0;
                    }
                    else if (!std::strcmp(key, "Blend"))
                    {
                        // The first factor may go up to 8, the second up to 7. Fractions are cut
                        // off, so 4.5 becomes 4.
                        ok = ReadSceneNumbers(*node, values, 2, 2) && values[0] >= 0 && values[0] <= 8 &&
                             values[1] >= 0 && values[1] <= 7;
                        item.blend[0] = int32_t(values[0]);
                        item.blend[1] = int32_t(values[1]);
                        item.hasBlend = true;
                    }
                    else if (!std::strcmp(key, "Texture"))
                        ok = ReadSceneText(*node, item.texture);
                    else if (!std::strcmp(key, "Reflect"))
                        ok = ReadSceneText(*node, item.reflect);
                    else if (!std::strcmp(key, "Amount"))
                    {
                        // The bound keeps an accepted amount well within 32 bits. The fraction is
                        // cut off: 2.7 becomes 2.
                        ok = ReadSceneNumbers(*node, values, 1, 1) && std::fabs(values[0]) < 1e9f;
                        item.amount = int32_t(values[0]);
                    }
                    else if (!std::strcmp(key, "VertexColor"))
                    {
                        ok = ReadSceneNumbers(*node, item.vertexColour, 3, 4);
                        // Colours are written to the vertices when this is set; otherwise the
                        // chunk keeps what its material put there.
                        item.hasVertexColour = true;
                    }
                    else if (!std::strcmp(key, "Bump"))
                        ok = ReadSceneText(*node, item.bump);
                    else if (!std::strcmp(key, "Properties"))
                        ok = ReadSceneProperties(*node, item.properties);
                    else if (!std::strcmp(key, "Specular"))
                    {
                        ok = ReadSceneNumbers(*node, item.specular, 3, 4);
                        item.hasSpecular = true;
                    }
                    else if (!std::strcmp(key, "Shininess"))
                    {
                        // Both ends of the range, 0 and 128, are allowed.
                        ok = ReadSceneNumbers(*node, &item.shininess, 1, 1) && item.shininess >= 0 &&
                             item.shininess <= 128;
                        item.hasShininess = true;
                    }
                    else
                        return Fail(key, "unknown key");
                    if (!ok)
                        return Fail(key, "bad value of");
                    // Reached by accepted keys alone, which keeps the count right for the next
                    // failure.
                    Seen(key);
                }
                return true;
            }

            // Key and value pairs of texts, for the material's SetProperty.
            static bool ReadSceneProperties(const Qov::ConfigNode& node,
                                            std::vector<std::pair<std::string, std::string>>& out)
            {
                // The list alternates key and value, so an odd number of texts leaves a key
                // without a value and is refused.
                if (node.GetKind() != Qov::ConfigValueKind::StringArray || node.GetArrayCount() % 2 != 0)
                    return false;
                Qov::ConfigNode::Handle* texts = node.GetStringData();
                // Steps by pairs: four texts give the pairs 0 and 1, then 2 and 3.
                for (int i = 0; texts && i + 1 < node.GetArrayCount(); i += 2)
                {
                    // A key must have text, whereas a value may be empty.
                    if (!texts[i] || !texts[i + 1] || !*texts[i]->Text())
                        return false;
                    // The texts are copied, so the pairs do not depend on the parser's tree.
                    out.emplace_back(texts[i]->Text(), texts[i + 1]->Text());
                }
                return true;
            }

            // Fills a light that already holds its defaults, in the same manner as ReadItem. What
            // depends on several keys is checked after the loop.
            bool ReadLight(const Qov::ConfigNode& block, MaterialSceneLight& light)
            {
                for (const Qov::ConfigNode* node : block.Children())
                {
                    const char* key = node->GetNameText() ? node->GetNameText() : "";
                    bool ok = true;
                    if (!std::strcmp(key, "Kind"))
                    {
                        std::string kind;
                        static const std::pair<const char*, int32_t> kKinds[] = {
                            {"ambient", Qov::DisplayLight::kAmbient}, {"parallel", Qov::DisplayLight::kParallel},
                            {"omni", Qov::DisplayLight::kPoint},      {"spot", Qov::DisplayLight::kSpot},
                            {"cubemap", Qov::DisplayLight::kCubeMap}};
                        ok = ReadSceneText(*node, kind);
                        // Kept apart from ok, because a text can be read well and still name no
                        // kind. In that case the light keeps its former kind and the key is
                        // refused.
                        bool known = false;
                        for (const auto& k : kKinds)
                            if (kind == k.first)
                                light.kind = k.second, known = true;
                        ok = ok && known;
                    }
                    else if (!std::strcmp(key, "Position"))
                        ok = ReadSceneNumbers(*node, light.position, 3, 3);
                    else if (!std::strcmp(key, "Direction"))
                    {
                        // Kept as a unit vector: the passes and the fixed-function light expect one.
                        float* d = light.direction;
                        // Three numbers are needed. A direction of 0, 0, -5 is stored as 0, 0, -1.
                        ok = ReadSceneNumbers(*node, d, 3, 3);
                        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                        // A vector close to zero has no direction to keep, and very large
                        // components make the squared sum infinite. Both are refused before the
                        // division.
                        ok = ok && length > 1e-6f && std::isfinite(length);
                        for (int i = 0; ok && i < 3; ++i)
                            d[i] /= length;
                    }
                    else if (!std::strcmp(key, "Ambient"))
                        ok = ReadSceneNumbers(*node, light.ambient, 3, 4);
                    else if (!std::strcmp(key, "Diffuse"))
                        ok = ReadSceneNumbers(*node, light.diffuse, 3, 4);
                    else if (!std::strcmp(key, "Range"))
                        ok = ReadSceneNumbers(*node, &light.range, 1, 1) && light.range > 0;
                    else if (!std::strcmp(key, "Cutoff"))
                        ok = ReadSceneNumbers(*node, &light.cutoff, 1, 1) && light.cutoff > 0 && light.cutoff <= 90;
                    else if (!std::strcmp(key, "Texture"))
                        ok = ReadSceneText(*node, light.texture);
                    else
                        return Fail(key, "unknown key");
                    if (!ok)
                        return Fail(key, "bad value of");
                    Seen(key);
                }
                // Checked after the loop because Texture may stand before or after Kind. The
                // caller has not yet counted this block, so the message finds the line of this
                // very light.
                if (light.kind == Qov::DisplayLight::kCubeMap && light.texture.empty())
                    return Fail("Light", "a cube-map light names no Texture:");
                return true;
            }

            // Texture may be left out, in which case MaterialRender sets no offset texture. A
            // second Haze block writes into the same settings and so changes just the keys it
            // names.
            bool ReadHaze(const Qov::ConfigNode& block, MaterialSceneHaze& haze)
            {
                haze.present = true;
                for (const Qov::ConfigNode* node : block.Children())
                {
                    const char* key = node->GetNameText() ? node->GetNameText() : "";
                    bool ok = true;
                    if (!std::strcmp(key, "Texture"))
                        ok = ReadSceneText(*node, haze.texture);
                    else if (!std::strcmp(key, "Tiling"))
                        ok = ReadSceneNumbers(*node, haze.tiling, 2, 2);
                    else if (!std::strcmp(key, "Scale"))
                        ok = ReadSceneNumbers(*node, haze.scale, 2, 2);
                    else if (!std::strcmp(key, "Speed"))
                        ok = ReadSceneNumbers(*node, &haze.speed, 1, 1);
                    else
                        return Fail(key, "unknown key");
                    if (!ok)
                        return Fail(key, "bad value of");
                    Seen(key);
                }
                return true;
            }

            // Reads the top level. Item and Light blocks add a new entry each and fill it in
            // place; the other keys set one value. After false the scene may be half filled and
            // must not be used.
            bool Read(const Qov::ConfigNode& root, MaterialScene& scene)
            {
                for (const Qov::ConfigNode* node : root.Children())
                {
                    const char* key = node->GetNameText() ? node->GetNameText() : "";
                    bool ok = true;
                    float values[4] = {0, 0, 0, 1};
                    if (!std::strcmp(key, "Item"))
                    {
                        scene.items.emplace_back();
                        // The block's own keys are counted while it is read, and "Item" itself
                        // afterwards.
                        if (!ReadItem(*node, scene.items.back()))
                            return false;
                        Seen(key);
                        // The block has reported its own faults, so the shared check at the end of
                        // the loop is skipped.
                        continue;
                    }
                    if (!std::strcmp(key, "Haze"))
                    {
                        if (!ReadHaze(*node, scene.haze))
                            return false;
                        Seen(key);
                        continue;
                    }
                    if (!std::strcmp(key, "Light"))
                    {
                        scene.lights.emplace_back();
                        if (!ReadLight(*node, scene.lights.back()))
                            return false;
                        Seen(key);
                        continue;
                    }
                    if (!std::strcmp(key, "Size"))
                    {
                        // Each side must lie between 1 and 8192. Fractions of an accepted size are
                        // cut off, so 320.7 becomes 320.
                        ok = ReadSceneNumbers(*node, values, 2, 2) && values[0] >= 1 && values[1] >= 1 &&
                             values[0] <= 8192 && values[1] <= 8192;
                        scene.size[0] = int32_t(values[0]);
                        scene.size[1] = int32_t(values[1]);
                    }
                    else if (!std::strcmp(key, "ClearColor"))
                        ok = ReadSceneNumbers(*node, scene.clear, 3, 4);
                    else if (!std::strcmp(key, "Ambient"))
                        ok = ReadSceneNumbers(*node, scene.ambient, 3, 4);
                    else if (!std::strcmp(key, "FieldOfView"))
                        ok = ReadSceneNumbers(*node, &scene.fieldOfView, 1, 1) && scene.fieldOfView > 0 &&
                             scene.fieldOfView < 180;
                    else if (!std::strcmp(key, "Near"))
                        ok = ReadSceneNumbers(*node, &scene.nearPlane, 1, 1) && scene.nearPlane > 0;
                    else if (!std::strcmp(key, "Far"))
                        ok = ReadSceneNumbers(*node, &scene.farPlane, 1, 1) && scene.farPlane > 0;
                    else if (!std::strcmp(key, "MultiPass"))
                    {
                        // Takes exactly 0 or 1; MaterialRender hands it on as the multi-pass flag.
                        ok = ReadSceneNumbers(*node, values, 1, 1) && (values[0] == 0 || values[0] == 1);
                        scene.multiPass = int32_t(values[0]);
                    }
                    else
                        return Fail(key, "unknown key");
                    if (!ok)
                        return Fail(key, "bad value of");
                    Seen(key);
                }
                // Done after the loop, since Near and Far may come in either order and either may
                // be left at its default. A Near of 2000 alone fails against the default Far of
                // 1000.
                if (scene.farPlane <= scene.nearPlane)
                    return Fail("Far", "not beyond Near:");
                return true;
            }

        private:
            // Not owned; MaterialRender passes the command line's own text.
            const char* m_path;
            // The same text the parser was given, so that the lines found in it are those of the
            // file.
            std::string m_text;
            // Accepted keys so far, by name, over all blocks of the file.
            std::map<std::string, int> m_seen;
        };

        // translate x rotate x scale, column-major.
        Qov::Matrix4 MaterialItemMatrix(const MaterialSceneItem& item)
        {
            // The first three numbers are the axis and are brought to unit length below, because
            // the rotation formula holds for unit vectors.
            float ax = item.rotation[0], ay = item.rotation[1], az = item.rotation[2];
            const float length = std::sqrt(ax * ax + ay * ay + az * az);
            Qov::Matrix4 m;
            // An axis of zero length cannot be normalised, so the item is then not turned,
            // whatever its angle.
            if (length > 0)
            {
                ax /= length;
                ay /= length;
                az /= length;
                const float radians = item.rotation[3] * 3.14159265358979f / 180.0f;
                const float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
                // Rotation about an axis, with t standing for 1 - c. For the Z axis and 90
                // degrees, c is 0 and s and t are 1, which gives the rows 0 -1 0, 1 0 0 and 0 0 1:
                // the X axis turns to Y.
                const float r[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                                       {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                                       {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
                for (int row = 0; row < 3; ++row)
                    for (int column = 0; column < 3; ++column)
                        m.At(row, column) = r[row][column];
            }
            // Multiplying columns applies the scale before the rotation, along the item's own
            // axes. In the 90 degree example a scale of 2, 1, 1 makes the first column 0, 2, 0:
            // the item is stretched along its own X, which now points to Y. Multiplying rows would
            // stretch along the world's axes instead.
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    m.At(row, column) *= item.scale[column];
            // Elements 12 to 14 are the fourth column in this storage order. They are set after
            // the scaling, so the position is not scaled.
            m.m[12] = item.position[0];
            m.m[13] = item.position[1];
            m.m[14] = item.position[2];
            return m;
        }

        // The item's geometry in its material's chunk: positions, normals and texture coordinates.
        Qov::GeometryChunk* BuildMaterialShape(Qov::Material& material, const MaterialSceneItem& item)
        {
            // A working vertex of eight floats. The chunk's own layout depends on the material, so
            // the parts are copied over one by one at the end.
            struct V
            {
                float p[3];
                float n[3];
                float t[2];
            };
            std::vector<V> vertices;
            std::vector<uint16_t> indices;
            // How the indices form triangles: 0 for separate triangles, 1 for a strip, 2 for a
            // fan.
            int32_t usage = 0;
            const float w = item.size[0] / 2, h = item.size[1] / 2, d = item.size[2] / 2;
            // t = 0 on the top edge: a texture's first row is its picture's top, so the picture stands upright.
            const V corners[4] = {{{-w, -h, 0}, {0, 0, 1}, {0, 1}},
                                  {{w, -h, 0}, {0, 0, 1}, {1, 1}},
                                  {{w, h, 0}, {0, 0, 1}, {1, 0}},
                                  {{-w, h, 0}, {0, 0, 1}, {0, 0}}};
            if (item.shape == "quad")
            {
                vertices.assign(corners, corners + 4);
                // Two triangles that share the diagonal from lower left to upper right, both
                // anticlockwise when seen from +Z.
                indices = {0, 1, 2, 0, 2, 3};
            }
            else if (item.shape == "strip")
            {
                // A strip zigzags, so the last two corners change places: lower left, lower right,
                // upper left, upper right. In the order of the quad the two triangles would not
                // cover the rectangle.
                vertices = {corners[0], corners[1], corners[3], corners[2]};
                indices = {0, 1, 2, 3};
                usage = 1;
            }
            else if (item.shape == "fan")
            {
                vertices.assign(corners, corners + 4);
                // Both triangles start at corner 0, giving 0, 1, 2 and 0, 2, 3, the same two as
                // the quad's.
                indices = {0, 1, 2, 3};
                usage = 2;
            }
            else
            {
                // Six faces, each a quad facing out.
                const float axes[6][3][3] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
                                             {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                             {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
                const float half[3] = {w, h, d};
                for (int f = 0; f < 6; ++f)
                {
                    // Three vectors for each face: its normal, its right and its up. Right crossed
                    // with up gives the normal in all six rows, which keeps the winding
                    // anticlockwise from outside; a changed row must keep to this.
                    const float(&a)[3][3] = axes[f];
                    // Corners are not shared between faces, because their normals differ: the box
                    // has 24 vertices, and face 2 begins at vertex 8.
                    const uint16_t base = uint16_t(vertices.size());
                    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (const auto& c : st)
                    {
                        V v{};
                        for (int k = 0; k < 3; ++k)
                        {
                            // Turns 0 or 1 into -1 or 1 along right and up, and adds the normal.
                            // For the first face and the corner 1, 0 that gives 1, -1, 1 before
                            // scaling, so the vertex lies at w, -h, d.
                            v.p[k] = (a[0][k] + a[1][k] * (c[0] * 2 - 1) + a[2][k] * (c[1] * 2 - 1)) * half[k];
                            v.n[k] = a[0][k];
                        }
                        v.t[0] = c[0];
                        // Turned over so that the picture's top row lies at the upper edge, as
                        // with the flat shapes.
                        v.t[1] = 1 - c[1];
                        vertices.push_back(v);
                    }
                    // The pattern of the quad, moved to this face's four vertices; six faces give
                    // 36 indices.
                    for (uint16_t i : {0, 1, 2, 0, 2, 3})
                        indices.push_back(uint16_t(base + i));
                }
            }
            // Separate triangles take three indices each, so the box has 12. In a strip or fan
            // each index after the second adds a triangle, so four indices make 2.
            const uint32_t primitives = usage == 0 ? uint32_t(indices.size() / 3) : uint32_t(indices.size() - 2);
            // The chunk comes from the material, so its vertex layout is one the material can
            // draw. The caller gets the reference and must release it.
            Qov::GeometryChunk* chunk = material.CreateChunk(uint32_t(vertices.size()), primitives,
                                                             uint32_t(indices.size()), 0, usage, nullptr);
            if (!chunk)
                return nullptr;
            // A component that the layout does not hold has null data, and the loop then leaves it
            // out. A material without normals or texture coordinates thus still gets its
            // positions.
            const Qov::ComponentAccess p = chunk->GetComponentForWrite(Qov::kVcPosition);
            const Qov::ComponentAccess n = chunk->GetComponentForWrite(Qov::kVcNormal);
            const Qov::ComponentAccess t = chunk->GetComponentForWrite(Qov::kVcTexCoord0);
            for (size_t i = 0; i < vertices.size(); ++i)
            {
                // Steps by the chunk's own stride in bytes; 12 bytes are three floats and the 8
                // further down are two.
                if (p.data)
                    std::memcpy(p.data + i * p.stride, vertices[i].p, 12);
                if (n.data)
                    std::memcpy(n.data + i * n.stride, vertices[i].n, 12);
                if (t.data)
                    std::memcpy(t.data + i * t.stride, vertices[i].t, 8);
            }
            std::memcpy(chunk->GetIndicesForWrite(), indices.data(), indices.size() * sizeof(uint16_t));
            return chunk;
        }

        // The OpenGL display through the plugin system, as the render kernel makes it.
        Qov::Display* NewMaterialsGlDisplay()
        {
            // Returns null when the plugin is not registered or makes no display. Otherwise the
            // caller gets the reference to the display.
            Qov::PluginType* type = nullptr;
            if (Qov::GetPluginTypeInGroup(Qov::PluginGroupId::OpenGL, Qov::PooledString("StdOpenGL"), type) != 0 ||
                !type)
                return nullptr;
            Qov::Display* display = nullptr;
            if (auto* factory = dynamic_cast<Qov::PluginFactory*>(type))
            {
                Qov::PluginInstance* object = factory->CreateInstance();
                display = dynamic_cast<Qov::Display*>(object);
                // An instance that is no display would be lost after the failed cast, so it is
                // released through the pointer it was made with.
                if (!display && object)
                    object->Release();
            }
            type->Release();
            return display;
        }

        // The ending has twelve characters and must have something before it. Letter case does not
        // matter, so "Sky.Texture.TXT" counts as a descriptor.
        bool IsTextureDescriptorName(const std::string& name)
        {
            return name.size() > 12 && strcasecmp(name.c_str() + name.size() - 12, ".texture.txt") == 0;
        }

        // A texture descriptor beside the scene (a cube map's six faces, or one two-dimensional image) as a texture
        // of the display, its faces composed by the descriptor's resource.
        Qov::Texture* LoadMaterialSceneDescriptor(Qov::Display& display, const std::string& folder,
                                                  const std::string& name)
        {
            // The options, the resource system and the database serve this one call, and they go
            // in the reverse order of their making. The resource must therefore be let go before
            // the function returns.
            Qov::Options options;
            options.Parse("ResourceCaching=off");
            Qov::ResourceSystem system;
            system.Init(&options);
            system.SetYieldToLoader(false);
            // An empty folder, from a scene path without a slash, becomes the current one.
            auto database = std::make_unique<Qov::ResourceNamelessDatabase>(folder.empty() ? "./" : folder.c_str(),
                                                                             "texture");
            // The resource is named without ".txt": the type of "texture.txt" reads the descriptor.
            Qov::Resource* resource = database->Get(name.substr(0, name.size() - 4).c_str());
            auto* described = dynamic_cast<Qov::AsciiTextureResource*>(resource);
            Qov::Texture* made = nullptr;
            if (described && described->Lock(0) == Qov::RES_OK)
            {
                described->Preload(true);
                const int dimension = described->GetDimension();
                // Dimension 1 has six faces and dimension 0 one image. For any other value no
                // display texture is made, and the result is null.
                const int faces = dimension == 1 ? 6 : 1;
                Qov::DisplayTexture* texels = dimension == 0 || dimension == 1 ? display.CreateTexture() : nullptr;
                bool ok = texels != nullptr;
                for (int face = 0; ok && face < faces; ++face)
                {
                    // Level 0 of the face at the descriptor's own size. The image is owned here
                    // and freed at the end of each turn.
                    std::unique_ptr<Qov::PixelBuffer> image(described->GetLevelImage(0, face, described->GetSize()));
                    if (!image)
                    {
                        ok = false;
                        break;
                    }
                    Qov::TextureDescription description;
                    description.size = {image->GetWidth(), image->GetHeight()};
                    description.format = Qov::TextureFormatOfPixels(*image);
                    description.dimension = dimension;
                    // The texture is created once, from the first face, and the later faces are
                    // uploaded into it. The test on the face number comes first for that reason.
                    ok = (face > 0 || texels->Create(description)) &&
                         texels->Upload(0, description.format, *image, face);
                }
                // On success the new texture takes over the texels; on failure nothing else holds
                // them, so they are released here.
                if (ok)
                    made = new Qov::Texture(Qov::PooledString(name.c_str()), nullptr, texels, described->GetAlphaHint());
                else if (texels)
                    texels->Release();
                described->Unlock();
            }
            // Runs for a resource of the wrong type or one that would not lock as well, so the
            // reference from Get is let go on every path.
            if (resource)
                Qov::ReleaseResourceUse(resource);
            return made;
        }

        // An image beside the scene as a texture of the display; its alpha hint says whether it must blend.
        // A texture descriptor (".texture.txt") gives a cube map.
        Qov::Texture* LoadMaterialSceneTexture(Qov::Display& display, const std::string& folder, const std::string& name)
        {
            if (IsTextureDescriptorName(name))
                return LoadMaterialSceneDescriptor(display, folder, name);
            Qov::PixelBuffer image;
            // The folder is either empty or ends in a slash, so the two texts can simply be
            // joined.
            if (!image.Load((folder + name).c_str()))
                return nullptr;
            Qov::DisplayTexture* texels = display.CreateTexture();
            Qov::TextureDescription description;
            description.size = {image.GetWidth(), image.GetHeight()};
            description.format = Qov::TextureFormatOfPixels(image);
            // The order matters: storage is created before the upload, and a null texture stops
            // the chain before either. On failure the texture is released if it exists.
            if (!texels || !texels->Create(description) || !texels->Upload(0, description.format, image, 0))
            {
                if (texels)
                    texels->Release();
                return nullptr;
            }
            // Looks at the top byte of each pixel, the alpha: 0x80FFFFFF gives 0x80 and sets the
            // hint, 0xFFFFFFFF does not. The first pixel that is not opaque ends both loops, while
            // an opaque image is read to the end.
            int alphaHint = 0;
            for (int y = 0; y < image.GetHeight() && !alphaHint; ++y)
                for (int x = 0; x < image.GetWidth(); ++x)
                    if ((image.GetPixel({x, y}) >> 24) != 0xFF)
                    {
                        alphaHint = 1;
                        break;
                    }
            return new Qov::Texture(Qov::PooledString(name.c_str()), nullptr, texels, alphaHint);
        }

        // The texture slot for an item's Reflect map. Its value must agree with the slot the
        // materials read.
        constexpr int kMaterialSceneReflectChannel = 9;
        // The slot for an item's Bump map, under the same condition.
        constexpr int kMaterialSceneBumpChannel = 8;

        // The render kernel of a scene: it opens the display the tool made (under the "NullRender" option, which
        // asks for the kernel's own display) and owns it from then on.
        class MaterialSceneKernel : public Qov::RenderKernel
        {
        public:
            // Stores the pointer without a reference of its own, so the display must stay alive
            // until the kernel has asked for it.
            explicit MaterialSceneKernel(Qov::Display* display) : RenderKernel(nullptr, 8.0f), m_given(display) {}

        protected:
            Qov::Display* NewNullDisplay() override
            {
                // The kernel gets a reference of its own here. The tool keeps its first one and
                // releases it at the very end, so the two do not depend on each other.
                m_given->AddRef();
                return m_given;
            }

        private:
            Qov::Display* m_given;
        };

        // Works in stages: arguments, scene file, texture names, display and kernel, view, items,
        // haze, lights, frames, release. Up to the opened kernel a fault returns at once. From the
        // items on it sets status instead, which skips the later stages but still runs through the
        // releases at the end.
        int MaterialRender(int argc, char** argv)
        {
            const char* scenePath = nullptr;
            const char* outPath = nullptr;
            bool trace = false;
            int frames = 1;
            // Starts behind the command and its subcommand.
            for (int i = 2; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--trace"))
                    trace = true;
                else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
                    outPath = argv[++i];
                else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
                {
                    char* end = nullptr;
                    const long n = std::strtol(argv[++i], &end, 10);
                    // An empty text converts to 0 and so fails the lower bound.
                    if (*end || n < 1 || n > 10000)
                        return Fail("materials render", "--frames takes 1 to 10000");
                    frames = int(n);
                }
                else if (!scenePath && argv[i][0] != '-')
                    scenePath = argv[i];
                else
                    return Fail("materials render", "usage: materials render SCENE (--out IMAGE.tga | --trace) "
                                                    "[--frames N]");
            }
            // The two sides are equal when both outputs are asked for or neither is, so exactly
            // one must be chosen.
            if (!scenePath || trace == (outPath != nullptr))
                return Fail("materials render",
                            "usage: materials render SCENE (--out IMAGE.tga | --trace) [--frames N]");

            std::ifstream file(scenePath, std::ios::binary);
            if (!file)
                return Fail(scenePath, "cannot read the scene");
            // Kept whole in memory because it is needed twice: by the parser, and by the reader to
            // find line numbers.
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            Qov::ConfigParser parser;
            if (parser.LoadFromMemory(text.data(), text.size(), scenePath) != Qov::ConfigParser::kLoaded)
                return Fail(scenePath, parser.GetErrorText());
            MaterialScene scene;
            MaterialSceneReader reader(scenePath, text);
            // The reader has already printed its message with the line, so nothing is added here.
            if (!reader.Read(*parser.GetRoot(), scene))
                return 1;
            // Images are named beside the scene: a name is a file name, never a path.
            const std::string folder = std::string(scenePath).substr(0, std::string(scenePath).find_last_of('/') + 1);
            // Gathers the names from the haze, the items and the lights, so that they are judged
            // in one place before a display is opened.
            std::vector<std::string> names{scene.haze.texture};
            for (const MaterialSceneItem& item : scene.items)
            {
                names.push_back(item.texture);
                names.push_back(item.reflect);
                names.push_back(item.bump);
            }
            for (const MaterialSceneLight& light : scene.lights)
                names.push_back(light.texture);
            // An empty name means that no texture was given. Both kinds of slash are refused, as
            // are "." and "..", so "maps/a.tga" fails and "a.tga" passes.
            for (const std::string& name : names)
                if (!name.empty() && (name.find_first_of("/\\") != std::string::npos || name == ".." || name == "."))
                    return Fail(scenePath, ("texture \"" + Printable(name.c_str()) +
                                            "\" is not a file name beside the scene").c_str());

            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
            const std::string size = " -Windowed -Width=" + std::to_string(scene.size[0]) +
                                     " -Height=" + std::to_string(scene.size[1]);
            Qov::Display* display = nullptr;
            Qov::RecordingDisplay* recorder = nullptr;
            if (trace)
            {
                // The object has two pointers but one reference: recorder gives access to the log
                // and stays null when an image is drawn, while display is what the rest of the
                // function uses and releases.
                recorder = new Qov::RecordingDisplay();
                display = recorder;
            }
            else
            {
                // Parsed before the scene's size, so that the size is added on top of the
                // defaults.
                core.options->Parse(Qov::Options::kDefaultOptions);
                display = NewMaterialsGlDisplay();
                if (!display)
                    return Fail("materials render", "no OpenGL display in this program");
            }
            core.options->Parse(size.c_str());
            // The kernel opens and owns the display, so that materials and caches find it as in the game.
            core.options->Parse(" -NullRender");
            auto kernel = std::make_unique<MaterialSceneKernel>(display);
            // The second test makes sure that the kernel runs on the display made here, since the
            // items and the frames below use that pointer directly.
            if (!kernel->Init(&core, nullptr) || kernel->GetDisplay() != display)
            {
                // The kernel goes first, as it may hold a reference to the display, and then the
                // tool's own reference.
                kernel.reset();
                display->Release();
                return Fail("materials render", trace ? "the recording display did not open"
                                                      : "the OpenGL display did not open");
            }
            Qov::MaterialManager* manager = kernel->GetMaterialManager();
            // Held until the items are released and given back before the kernel goes.
            manager->AddRef();
            // The view: a camera at the origin looking along -Z over the whole window.
            auto* camera = new Qov::Camera();
            // The height of the view at the near plane. Dividing by 360 instead of 180 halves the
            // angle: 60 degrees and a near plane of 1 give 2 x tan 30, about 1.155, and a 320 by
            // 240 window then a width of about 1.540.
            const float height = 2 * scene.nearPlane * std::tan(scene.fieldOfView * 3.14159265358979f / 360.0f);
            const float width = height * float(scene.size[0]) / float(scene.size[1]);
            camera->SetFrustum(width, height, scene.nearPlane);
            camera->SetFar(scene.farPlane);
            const Qov::ViewRect whole{0, 0, scene.size[0], scene.size[1]};
            auto view = std::make_unique<Qov::ViewPort>(camera, &whole);
            // A layer joins the current layer manager when it is made; the kernel gives it its display.
            if (view->GetKernel() != kernel.get())
                kernel->AddLayer(view.get());
            // Every light lights every item.
            std::vector<std::unique_ptr<Qov::DisplayLight>> lightRecords;
            // The references to the cube maps, released one by one at the end.
            std::vector<Qov::Texture*> lightTextures;
            Qov::LightList lightList;

            int status = 0;
            // Three lists with a common index. An item enters them together and only when it is
            // complete, so the draw loop can rely on equal lengths, and the release loops meet no
            // half-made item.
            std::vector<Qov::Material*> materials;
            std::vector<Qov::GeometryChunk*> chunks;
            std::vector<Qov::Matrix4> matrices;
            for (const MaterialSceneItem& item : scene.items)
            {
                // Until the item enters the lists, each way out of this loop has to release the
                // material and the chunk itself.
                Qov::Material* material = nullptr;
                const int code = manager->GetMaterial(material, item.material.c_str());
                // An unknown kind falls back as the manager does: its tinted default material.
                if ((code != Qov::kMaterialOk && code != Qov::kMaterialUsingDefault) || !material)
                {
                    if (material)
                        material->Release();
                    status = Fail(item.material.c_str(), Qov::MaterialManager::ResultMessage(code));
                    break;
                }
                Qov::DisplayMaterial& colours = material->GetDisplayMaterial();
                colours.ambient = {item.colour[0], item.colour[1], item.colour[2], item.colour[3]};
                // The scene has one Color, which serves as both ambient and diffuse.
                colours.diffuse = colours.ambient;
                colours.emissive = {item.emissive[0], item.emissive[1], item.emissive[2], item.emissive[3]};
                // Without a Specular or Shininess key the values the material was made with stay
                // in place.
                if (item.hasSpecular)
                    colours.specular = {item.specular[0], item.specular[1], item.specular[2], item.specular[3]};
                if (item.hasShininess)
                    colours.shininess = item.shininess;
                // A material's properties arrive as its texture sets do (the multi-pass kinds read theirs there).
                for (const auto& [key, value] : item.properties)
                    material->AddTextureSet(Qov::PooledString(key.c_str()), Qov::PooledString(value.c_str()));
                material->SetAlpha(item.alpha);
                material->SetTwoSided(item.twoSided);
                if (item.hasBlend)
                {
                    material->SetBlendFactors(item.blend[0], item.blend[1]);
                    // Clears this one flag and keeps the others, so that the factors given by the
                    // scene go together with a material no longer marked to leave the blend state.
                    material->SetFlags(material->GetFlags() & ~Qov::Material::kLeaveBlendState);
                }
                Qov::GeometryChunk* chunk = BuildMaterialShape(*material, item);
                auto* single = dynamic_cast<Qov::GeometryChunkSingleStream*>(chunk);
                // The tests run from left to right and stop at the first failure. The chunk must
                // exist, be ready, be of the single-stream kind and reach the display before the
                // item counts as usable. single is also null when chunk is.
                if (!chunk || !chunk->IsReady(0, 0, 0, 0) || !single || !single->Upload(*display))
                {
                    if (chunk)
                        chunk->Release();
                    material->Release();
                    status = Fail(item.material.c_str(), "no chunk for the item");
                    break;
                }
                // Separate from the material's own alpha set above; an item may use either or
                // both.
                chunk->SetVertexAlpha(*display, item.chunkAlpha);
                if (!item.texture.empty())
                {
                    Qov::Texture* texture = LoadMaterialSceneTexture(*display, folder, item.texture);
                    if (!texture)
                    {
                        chunk->Release();
                        material->Release();
                        status = Fail((folder + item.texture).c_str(), "cannot be read as a texture");
                        break;
                    }
                    material->SetTexture(Qov::Material::kDiffuseChannel, texture, 0);
                    // Gives up the loader's reference once the texture has been handed to the
                    // material. The bump and reflection maps below follow the same pattern.
                    texture->Release();
                }
                if (!item.bump.empty())
                {
                    Qov::Texture* texture = LoadMaterialSceneTexture(*display, folder, item.bump);
                    if (!texture)
                    {
                        // The item is not in the lists yet, so the releases at the end would miss
                        // these two.
                        chunk->Release();
                        material->Release();
                        status = Fail((folder + item.bump).c_str(), "cannot be read as a texture");
                        break;
                    }
                    material->SetTexture(kMaterialSceneBumpChannel, texture, 0);
                    texture->Release();
                }
                if (!item.reflect.empty())
                {
                    // A sphere map (an image) or a cube map (a texture descriptor) for the reflection channel,
                    // weighted by the amount (its source word).
                    Qov::Texture* texture = LoadMaterialSceneTexture(*display, folder, item.reflect);
                    if (!texture)
                    {
                        chunk->Release();
                        material->Release();
                        status = Fail((folder + item.reflect).c_str(), "cannot be read as a texture");
                        break;
                    }
                    // Unlike the other two maps, which pass 0, this one passes the item's amount
                    // as the third argument.
                    material->SetTexture(kMaterialSceneReflectChannel, texture, item.amount);
                    texture->Release();
                }
                if (item.hasVertexColour)
                {
                    const Qov::ComponentAccess c = chunk->GetComponentForWrite(Qov::kVcColour);
                    // Packed by the display, so that the four bytes have the order it expects.
                    const uint32_t packed = display->PackColour(
                        {item.vertexColour[0], item.vertexColour[1], item.vertexColour[2], item.vertexColour[3]});
                    // A layout without a colour component has null data; the loop then does
                    // nothing, and neither does the upload below.
                    for (uint32_t v = 0; c.data && v < chunk->GetVertexCount(); ++v)
                        std::memcpy(c.data + size_t(v) * c.stride, &packed, 4);
                    if (c.data && single)
                        single->Upload(*display);
                }
                // From here on the lists hold the references, and the loops at the end release
                // them.
                materials.push_back(material);
                chunks.push_back(chunk);
                matrices.push_back(MaterialItemMatrix(item));
            }
            // Set when the tool itself makes the haze cache, and null when it finds one in the
            // kernel. It decides whether there is anything to release at the end.
            Qov::HazeChunkCache* madeHaze = nullptr;
            if (status == 0 && scene.haze.present)
            {
                // The haze settings as the haze object would write them.
                auto* haze = dynamic_cast<Qov::HazeChunkCache*>(kernel->FindCache(Qov::PooledString("HazeCache")));
                // The search comes after the items, whose materials may already have brought the
                // cache into the kernel. A cache found there is changed in place.
                if (!haze)
                {
                    // The kernel lists its caches without owning them: the tool keeps this one and lets it go at
                    // the end, as a haze material does.
                    haze = new Qov::HazeChunkCache(kernel.get());
                    kernel->AddCache(haze);
                    madeHaze = haze;
                }
                haze->tilingX = scene.haze.tiling[0];
                haze->tilingY = scene.haze.tiling[1];
                haze->scaleX = scene.haze.scale[0];
                haze->scaleY = scene.haze.scale[1];
                haze->speed = scene.haze.speed;
                if (!scene.haze.texture.empty())
                {
                    Qov::Texture* texture = LoadMaterialSceneTexture(*display, folder, scene.haze.texture);
                    // There is nothing to break out of here: the status alone skips the lights and
                    // the frames, and the cache is released below as usual.
                    if (!texture)
                        status = Fail((folder + scene.haze.texture).c_str(), "cannot be read as a texture");
                    else
                    {
                        haze->SetOffsetTexture(texture);
                        texture->Release();
                    }
                }
            }
            for (const MaterialSceneLight& light : scene.lights)
            {
                if (status != 0)
                    break;
                // The record is owned by this pointer until the end of the turn, so leaving the
                // loop early frees it.
                auto record = std::make_unique<Qov::DisplayLight>(light.kind);
                record->position = {light.position[0], light.position[1], light.position[2]};
                record->direction = {light.direction[0], light.direction[1], light.direction[2]};
                record->ambient = {light.ambient[0], light.ambient[1], light.ambient[2], light.ambient[3]};
                record->diffuse = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.diffuse[3]};
                record->range = light.range;
                // In OpenGL a cutoff of 180 marks a light that shines in all directions, so the
                // scene's Cutoff counts for spot lights alone.
                record->spotCutoff = light.kind == Qov::DisplayLight::kSpot ? light.cutoff : 180.0f;
                if (light.kind == Qov::DisplayLight::kCubeMap)
                {
                    Qov::Texture* texture = LoadMaterialSceneTexture(*display, folder, light.texture);
                    if (!texture)
                    {
                        status = Fail((folder + light.texture).c_str(), "cannot be read as a texture");
                        break;
                    }
                    // Stored at once, so that the reference is released at the end whatever
                    // happens next. The record merely borrows the pointer.
                    lightTextures.push_back(texture);
                    record->cubeTexture = texture;
                    // The cube map lies along the world axes.
                    record->basis[0] = {1, 0, 0};
                    record->basis[1] = {0, 1, 0};
                    record->basis[2] = {0, 0, 1};
                }
                // The list takes the bare address. Moving the owner on the next line does not move
                // the record, so the address stays good.
                lightList.PushBack(record.get());
                lightRecords.push_back(std::move(record));
            }
            if (status == 0)
            {
                display->SetPerspective(width, height, scene.nearPlane, scene.farPlane);
                // The scene's ambient light, in the device and in the state the multi-pass lighting reads.
                const Qov::Colour ambient{scene.ambient[0], scene.ambient[1], scene.ambient[2], scene.ambient[3]};
                display->SetAmbientLight(ambient);
                if (Qov::Display::DisplayContext* c = display->GetContext())
                {
                    // Written beside the call to the display, in both plain and packed form, so
                    // that code reading the context sees the same light.
                    c->ambient = ambient;
                    c->packedAmbient = display->PackColour(ambient);
                }
                // A setting for the whole program, not for this kernel, which is why it is set
                // back after the frames.
                Qov::SetMultiPassFlag(scene.multiPass != 0);
                // Drops what was recorded while the kernel, the items and the lights were set up,
                // so that the trace begins with the first frame.
                if (recorder)
                    recorder->ClearLog();
                for (int frame = 0; frame < frames; ++frame)
                {
                    // The same fixed 0.02 is passed for each frame and no clock is read here, so a
                    // given number of frames advances by the same amount on every run.
                    display->BeginFrame(0.02f);
                    // Viewport and scissor over the window with the scissor test on, as a viewport sets them.
                    const Qov::DisplayRect rect = view->GetDisplayRect();
                    display->SetViewport(rect);
                    display->SetScissor(rect);
                    display->EnableScissor(true);
                    if (Qov::Display::DisplayContext* c = display->GetContext())
                    {
                        // The context gets the same rectangles as the display, so that its record
                        // of the state agrees with the calls just made.
                        c->viewport = rect;
                        c->scissor = rect;
                        c->scissorTest = 1;
                    }
                    display->SetClearColour({scene.clear[0], scene.clear[1], scene.clear[2], scene.clear[3]});
                    // Comes after the viewport and scissor are set, so the clear works under this
                    // frame's rectangle and not under an earlier state.
                    display->Clear(Qov::kClearColour | Qov::kClearDepth);
                    kernel->BeginCaches(display, view.get());
                    // The items are submitted in file order. A scene without lights passes null
                    // instead of an empty list.
                    for (size_t i = 0; i < chunks.size(); ++i)
                        materials[i]->Submit(display, view.get(), chunks[i], lightList.IsEmpty() ? nullptr : &lightList,
                                             matrices[i]);
                    kernel->FlushCaches(display, view.get());
                    // Taken from the last frame alone, after the caches have been flushed and
                    // before the frame ends; earlier the picture could lack what the caches still
                    // hold.
                    if (frame + 1 == frames && outPath)
                    {
                        Qov::PixelBuffer* image = display->GrabScreen();
                        // A grab that gives no image and a file that cannot be written are
                        // reported alike. Deleting a null image is harmless.
                        if (!image || !image->WriteTGA(outPath))
                            status = Fail(outPath, "cannot be written");
                        delete image;
                    }
                    display->EndFrame(0.02f);
                    // A recorded run has no window to show, so it leaves out this call.
                    if (!recorder)
                        display->Present(0.02f);
                }
                // Printed after the last frame, so the calls of all frames appear in one run.
                if (recorder)
                    for (const std::string& line : recorder->calls)
                        std::printf("%s\n", line.c_str());
            }
            // Puts the flag back to on, whatever the scene asked for. This runs on the failing
            // paths too.
            Qov::SetMultiPassFlag(true);
            // The order of release counts from here on. Chunks, materials and textures go while
            // the kernel and display still exist; the view goes before the kernel it was added to
            // and before its camera; the tool's reference to the display goes last.
            for (Qov::GeometryChunk* chunk : chunks)
                chunk->Release();
            for (Qov::Material* material : materials)
                material->Release();
            for (Qov::Texture* texture : lightTextures)
                texture->Release();
            view.reset();
            manager->Release();
            kernel.reset();
            camera->Release();
            // Released after the kernel, which lists the cache without owning it and could
            // otherwise be left with a dead pointer.
            if (madeHaze)
                madeHaze->Release();
            display->Release();
            return status;
        }
    }

    int MaterialBuiltin(int argc, char** argv);
    int MaterialProgramsCommand(int argc, char** argv);

    // Chooses by the second word and passes the arguments on whole, so the handlers find their own
    // from argv[2] onwards. The result of the handler becomes the result of the command.
    int CmdMaterials(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "builtin"))
            return MaterialBuiltin(argc, argv);
        // Takes no further arguments; with any it falls through to the usage message.
        if (argc >= 2 && !std::strcmp(argv[1], "formats") && argc == 2)
            return MaterialFormats();
        if (argc >= 2 && !std::strcmp(argv[1], "render"))
            return MaterialRender(argc, argv);
        // Two words share one handler, which gets argv unchanged and can tell them apart by
        // argv[1].
        if (argc >= 2 && (!std::strcmp(argv[1], "programs") || !std::strcmp(argv[1], "kinds")))
            return MaterialProgramsCommand(argc, argv);
        return Fail("materials", "usage: materials formats | materials builtin INDEX OUT.tga | materials render SCENE "
                                 "(--out IMAGE.tga | --trace) [--frames N] | materials programs | materials kinds "
                                 "[--caps LIST] [--gl]");
    }
}
