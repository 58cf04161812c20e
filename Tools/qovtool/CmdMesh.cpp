// qovtool mesh: makes mesh files from recipes (gen), tells what the engine makes of one (info), writes one
// back through the engine (resave) and picks it with a ray (pick). gen builds the file from shapes; info, resave
// and pick load it through the mesh resource on the null display, in a database rooted at the file's folder.
#include "Commands.h"
#include "ToolFiles.h"
#include "ToolMeshes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/Render3DFoundation/ChunkString.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshResource.h"
#include "Qov/Render3DFoundation/PfoMesh.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        using Qov::ConfigNode;
        using Qov::Vector3;

        using MeshRecipeError = RecipeError;

        // The line of the n-th top-level entry of a recipe, for messages.
        std::vector<int> MeshRecipeEntryLines(const char* path)
        {
            std::vector<int> lines;
            std::ifstream in(path, std::ios::binary);
            std::string line;
            int depth = 0;
            bool version = false;
            for (int number = 1; std::getline(in, line); ++number)
            {
                const size_t first = line.find_first_not_of(" \t\r");
                // Blank lines and lines that begin with a comment start no entry.
                const bool content = first != std::string::npos && line.compare(first, 2, "//") != 0;
                if (content && depth == 0)
                {
                    // Just the first version line is left out, since it is not counted as an
                    // entry. The brace test below keeps the opening brace on its own line from
                    // being counted as a second entry after its header.
                    if (!version && line.compare(first, 7, "version") == 0)
                        version = true;
                    else if (line[first] != '{' && line[first] != '}')
                        lines.push_back(number);
                }
                for (char c : line)
                    depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
                // A surplus closing brace must not push the depth below zero, or the entries after
                // it would no longer be seen at depth 0.
                depth = std::max(depth, 0);
            }
            return lines;
        }

        // ---- geometry of the shapes ----

        struct MeshGenVertex
        {
            // In the part's own frame as MeshGenShape makes them, and in the model's frame once
            // MeshGenAddPart has copied them into a chunk.
            Vector3 position, normal;
            float u = 0, v = 0;
        };

        // The channel the bridge and cable materials read their bump texture from.
        constexpr uint32_t kMeshGenBumpChannel = 8;

        // The triangles of the parts that share one material name. The indices are 16 bits wide,
        // which is why MeshGenAddPart limits the vertices. MeshGenAddPart fills this struct with a
        // brace list, so the order of the fields matters.
        struct MeshGenChunk
        {
            std::string material;
            std::string texture, bumpTexture;
            std::vector<MeshGenVertex> vertices;
            std::vector<uint16_t> indices;
        };

        // One "Part" entry. The values given here are what a key missing from the recipe leaves in
        // place, except that a plate gets its own thickness in ReadMeshRecipe.
        struct MeshGenPart
        {
            std::string shape, material = "grey.notex", texture, bumpTexture;
            Vector3 position;
            float orientation[3] = {0, 0, 0}; // degrees about x, y, z
            float size[3] = {1, 1, 1};
            int sides = 12;
            float uvScale[2] = {1, 1};
            // Filled from the "Profile" key with 6 to 64 numbers, that is 3 to 32 points. The
            // points should run anticlockwise seen from +x, or the walls and caps face inward.
            std::vector<float> profile;       // y, z pairs
            bool inside = false;              // faces turned inward: a shell seen from within (a sky dome)
            // A prism's walls with u along its length (0 at its start, 1 at its end) and v around its outline:
            // a member rebuilt from copies laid end to end continues its texture at every seam.
            bool uAlongLength = false;
        };

        // One "Bone" entry. The material comes from the key "Weights" and names the chunk whose
        // vertices the bone moves; an empty one moves nothing. An empty parent makes it a root,
        // and the position is relative to the parent.
        struct MeshGenBone
        {
            std::string name, parent, material;
            Vector3 position;
        };

        // A named point in the model's frame. It is written with an identity rotation, as the
        // recipe has no key for turning it.
        struct MeshGenAttachment
        {
            std::string name;
            Vector3 position;
        };

        // The whole recipe after checking, in the order of its entries. Both output formats are
        // built from it, and ReadMeshRecipe guarantees at least one part.
        struct MeshGenRecipe
        {
            std::vector<MeshGenPart> parts;
            std::vector<MeshGenBone> bones;
            std::vector<MeshGenAttachment> attachments;
        };

        constexpr float kMeshGenPi = 3.14159265358979f;

        // A flat quad or triangle fan of the outline a..., facing its normal.
        void MeshGenPolygon(std::vector<MeshGenVertex>& v, std::vector<uint32_t>& idx, const std::vector<MeshGenVertex>& corners)
        {
            // The new corners go after those already in the list, so the fan's indices start from
            // this offset. Four corners give the triangles 0 1 2 and 0 2 3; fewer than three give
            // none. The fan starts at the first corner, so the outline must be one that can be
            // filled from there.
            const uint32_t base = uint32_t(v.size());
            v.insert(v.end(), corners.begin(), corners.end());
            for (uint32_t i = 1; i + 1 < corners.size(); ++i)
            {
                idx.push_back(base);
                idx.push_back(base + i);
                idx.push_back(base + i + 1);
            }
        }

        // The shape in its own frame, unit sized: positions from -0.5 to 0.5 on each axis.
        void MeshGenShape(const MeshGenPart& p, std::vector<MeshGenVertex>& v, std::vector<uint32_t>& idx)
        {
            const std::string& s = p.shape;
            // Keeps the count in a range the loops below can work with, whatever the caller
            // passes. Three is the fewest sides that enclose an area.
            const int sides = std::max(3, std::min(p.sides, 128));
            // A plate is the same geometry as a box; it differs by the default size ReadMeshRecipe
            // gives it.
            if (s == "box" || s == "plate")
            {
                // Six faces, each with its own corners so the normals stay flat.
                static const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
                for (const auto& f : faces)
                {
                    const Vector3 n(f[0], f[1], f[2]);
                    // The first edge direction is x for the two z faces and z for the others, so
                    // it is never parallel to the normal. With b as n cross a, the direction a
                    // cross b is n again, and the corners below run anticlockwise seen from
                    // outside. For n = (1, 0, 0), a is (0, 0, 1) and b is (0, -1, 0).
                    const Vector3 a = std::fabs(n.z) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
                    const Vector3 b = n.Cross(a);
                    std::vector<MeshGenVertex> c(4);
                    const float su[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, sv[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
                    for (int k = 0; k < 4; ++k)
                    {
                        c[size_t(k)].position = n * 0.5f + a * su[k] + b * sv[k];
                        c[size_t(k)].normal = n;
                        c[size_t(k)].u = su[k] + 0.5f;
                        c[size_t(k)].v = sv[k] + 0.5f;
                    }
                    MeshGenPolygon(v, idx, c);
                }
            }
            else if (s == "cylinder" || s == "wheel" || s == "profile")
            {
                // A prism along x: the outline in (y, z), walls with flat or smooth normals, two end caps.
                std::vector<std::pair<float, float>> outline;
                // A profile's points are taken as given, in y and z, and are not fitted to the
                // unit size. The round shapes get a circle of radius 0.5 instead.
                if (s == "profile")
                    for (size_t i = 0; i + 1 < p.profile.size(); i += 2)
                        outline.push_back({p.profile[i], p.profile[i + 1]});
                else
                    for (int i = 0; i < sides; ++i)
                    {
                        // The angle runs from +y towards +z, which is anticlockwise seen from +x,
                        // the direction the wall normals rely on.
                        const float a = 2.0f * kMeshGenPi * float(i) / float(sides);
                        outline.push_back({0.5f * std::cos(a), 0.5f * std::sin(a)});
                    }
                const size_t n = outline.size();
                for (size_t i = 0; i < n; ++i)
                {
                    const auto& a = outline[i];
                    const auto& b = outline[(i + 1) % n];
                    // The edge direction turned a quarter to its outer side. The edge from (0.5,
                    // 0) to (0, 0.5) gives (0, 0.5, 0.5), which points away from the axis. Two
                    // equal neighbouring points have no direction, so their wall takes +z rather
                    // than a division by zero.
                    Vector3 normal(0, b.second - a.second, -(b.first - a.first));
                    const float l = normal.Length();
                    normal = l > 0 ? normal * (1.0f / l) : Vector3(0, 0, 1);
                    // Outward when the outline runs anticlockwise seen from +x.
                    std::vector<MeshGenVertex> c(4);
                    // The order, along the edge at the start and back along it at the end, makes
                    // the triangles wind to the same side as the normal above.
                    c[0].position = Vector3(-0.5f, a.first, a.second);
                    c[1].position = Vector3(-0.5f, b.first, b.second);
                    c[2].position = Vector3(0.5f, b.first, b.second);
                    c[3].position = Vector3(0.5f, a.first, a.second);
                    // The texture is spread by the number of edges and not by their length: with
                    // 12 sides, edge 3 covers 0.25 to 0.333. On a profile with uneven edges each
                    // wall gets an equal share.
                    const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
                    const float us[4] = {u0, u1, u1, u0}, vs[4] = {0, 0, 1, 1};
                    for (int k = 0; k < 4; ++k)
                    {
                        c[size_t(k)].normal = normal;
                        c[size_t(k)].u = p.uAlongLength ? vs[k] : us[k];
                        c[size_t(k)].v = p.uAlongLength ? us[k] : vs[k];
                    }
                    MeshGenPolygon(v, idx, c);
                }
                // One cap at each end. The start cap walks the outline backwards, 3 2 1 0 for four
                // points, so that it faces -x while the end cap faces +x.
                for (int end = 0; end < 2; ++end)
                {
                    const float x = end ? 0.5f : -0.5f;
                    std::vector<MeshGenVertex> cap;
                    for (size_t i = 0; i < n; ++i)
                    {
                        const auto& q = outline[end ? i : n - 1 - i];
                        MeshGenVertex c;
                        c.position = Vector3(x, q.first, q.second);
                        c.normal = Vector3(end ? 1.0f : -1.0f, 0, 0);
                        // Maps the cross-section straight onto the texture. Points from -0.5 to
                        // 0.5 fall between 0 and 1, and a profile drawn larger runs past those
                        // limits.
                        c.u = q.first + 0.5f;
                        c.v = q.second + 0.5f;
                        cap.push_back(c);
                    }
                    MeshGenPolygon(v, idx, cap);
                }
                // The prism is built along x like the others and then turned a quarter about z.
                // (0.5, 0, 0), the middle of the end cap, moves to (0, 0.5, 0). As this is a
                // rotation and not a mirroring, the triangles keep their winding.
                if (s == "wheel")
                    for (MeshGenVertex& c : v)
                    {
                        // The axle along y: turn x into y.
                        c.position = Vector3(-c.position.y, c.position.x, c.position.z);
                        c.normal = Vector3(-c.normal.y, c.normal.x, c.normal.z);
                    }
            }
            else if (s == "sphere")
            {
                // Half as many rings as sides keeps the cells about square, with at least two so
                // that there is a row between the poles. 12 sides make 6 rings, 7 rows of 13
                // vertices and 144 triangles. Each row repeats its first position at the end, so
                // that u can reach 1 there instead of falling back to 0. The poles lie on the z
                // axis.
                const int rings = std::max(2, sides / 2);
                for (int r = 0; r <= rings; ++r)
                    for (int i = 0; i <= sides; ++i)
                    {
                        const float t = kMeshGenPi * float(r) / float(rings);
                        const float a = 2.0f * kMeshGenPi * float(i) / float(sides);
                        MeshGenVertex c;
                        c.normal = Vector3(std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t));
                        c.position = c.normal * 0.5f;
                        c.u = float(i) / float(sides);
                        c.v = float(r) / float(rings);
                        v.push_back(c);
                    }
                for (int r = 0; r < rings; ++r)
                    for (int i = 0; i < sides; ++i)
                    {
                        // The vertex b is the one straight below a in the next row, and the two
                        // triangles wind outward. At each pole one of the two has no area, because
                        // its row is a single point; MeshGenFile has a fallback normal for those.
                        const uint32_t a = uint32_t(r * (sides + 1) + i), b = a + uint32_t(sides + 1);
                        const uint32_t quad[6] = {a, b, a + 1, a + 1, b, b + 1};
                        idx.insert(idx.end(), quad, quad + 6);
                    }
            }
        }

        // Builds the part in its own frame, turns it inside out if asked, then scales, rotates and
        // moves it into the model and appends it to the chunk of its material. It throws
        // MeshRecipeError when the chunk would grow too large; where is the start of that message.
        void MeshGenAddPart(const MeshGenPart& p, std::vector<MeshGenChunk>& chunks, const std::string& where)
        {
            std::vector<MeshGenVertex> v;
            std::vector<uint32_t> idx;
            MeshGenShape(p, v, idx);
            if (p.inside)
            {
                // Exchanging two corners reverses each triangle's winding. The normals are negated
                // as well, so that the visible side and the lit side stay the same.
                for (size_t t = 0; t + 2 < idx.size(); t += 3)
                    std::swap(idx[t + 1], idx[t + 2]);
                for (MeshGenVertex& c : v)
                    c.normal = c.normal * -1.0f;
            }
            // The recipe gives degrees and the quaternion takes radians: 90 becomes 1.5708.
            const Qov::Quaternion q = Qov::Quaternion::FromEuler(p.orientation[0] * kMeshGenPi / 180.0f,
                                                                 p.orientation[1] * kMeshGenPi / 180.0f,
                                                                 p.orientation[2] * kMeshGenPi / 180.0f);
            Qov::Matrix3 r;
            q.ToMatrix3(r);
            auto rotate = [&r](const Vector3& a) {
                return Vector3(r.At(0, 0) * a.x + r.At(0, 1) * a.y + r.At(0, 2) * a.z,
                               r.At(1, 0) * a.x + r.At(1, 1) * a.y + r.At(1, 2) * a.z,
                               r.At(2, 0) * a.x + r.At(2, 1) * a.y + r.At(2, 2) * a.z);
            };
            // Chunks are matched by the full material name, so there is one for each name. The
            // textures come from the part that opened the chunk; a later part with the same
            // material adds its triangles and its own texture names are not used.
            MeshGenChunk* chunk = nullptr;
            for (MeshGenChunk& c : chunks)
                if (c.material == p.material)
                    chunk = &c;
            if (!chunk)
            {
                chunks.push_back({p.material, p.texture, p.bumpTexture, {}, {}});
                chunk = &chunks.back();
            }
            // Checked before anything is appended, as the indices are stored in 16 bits. A sphere
            // of 128 sides has 65 rows of 129 vertices, 8385 in all, so seven of them fit under
            // one material and an eighth does not.
            if (chunk->vertices.size() + v.size() > 65535)
                throw MeshRecipeError{where + ": the material's chunk needs more than 65535 vertices"};
            const uint32_t base = uint32_t(chunk->vertices.size());
            for (MeshGenVertex c : v)
            {
                Vector3 scaled(c.position.x * p.size[0], c.position.y * p.size[1], c.position.z * p.size[2]);
                // Normals are divided by the size where positions are multiplied, which keeps them
                // perpendicular to a stretched surface. With size (2, 1, 1) the normal (0.707,
                // 0.707, 0) becomes (0.354, 0.707, 0) and, at unit length, (0.447, 0.894, 0).
                // ReadMeshRecipe admits only positive sizes, so there is no division by zero.
                Vector3 n(c.normal.x / p.size[0], c.normal.y / p.size[1], c.normal.z / p.size[2]);
                const float l = n.Length();
                // The order is fixed: scaling happens along the part's own axes, then the
                // rotation, then the move. Turning first would shear a part with uneven sizes.
                c.position = rotate(scaled) + p.position;
                c.normal = l > 0 ? rotate(n * (1.0f / l)) : c.normal;
                c.u *= p.uvScale[0];
                c.v *= p.uvScale[1];
                chunk->vertices.push_back(c);
            }
            // The part's indices count from its own first vertex and are lifted by the vertices
            // already in the chunk. The limit above keeps the sum within 16 bits.
            for (uint32_t i : idx)
                chunk->indices.push_back(uint16_t(base + i));
        }

        // Triangles across each edge, by the edge's end positions (vertices are split at creases).
        std::vector<uint32_t> MeshGenNeighbours(const MeshGenChunk& c, uint32_t chunkIndex)
        {
            // Vertices are compared by position, written with five significant digits, because
            // corners on a crease or a texture seam are separate vertices with different indices.
            // The rounding also joins positions that differ by a small arithmetic error.
            auto key = [&c](uint16_t a) {
                const Vector3& p = c.vertices[a].position;
                char text[96];
                std::snprintf(text, sizeof text, "%.5g %.5g %.5g", double(p.x), double(p.y), double(p.z));
                return std::string(text);
            };
            const size_t faces = c.indices.size() / 3;
            // One entry for each directed edge, holding the triangle that runs along it. When two
            // triangles run along the same edge in the same direction, emplace keeps the first.
            std::map<std::pair<std::string, std::string>, uint32_t> edges;
            for (size_t f = 0; f < faces; ++f)
                for (int e = 0; e < 3; ++e)
                    edges.emplace(std::make_pair(key(c.indices[3 * f + size_t(e)]), key(c.indices[3 * f + size_t((e + 1) % 3)])),
                                  uint32_t(f));
            // One word for each edge of each triangle; all bits set means that nothing lies across
            // it.
            std::vector<uint32_t> out(faces * 3, 0xFFFFFFFFu);
            for (size_t f = 0; f < faces && f < 0x10000; ++f)
                for (int e = 0; e < 3; ++e)
                {
                    // Neighbours with the same winding pass their common edge in opposite
                    // directions, so the lookup swaps the two ends. The edge from A to B of one
                    // triangle is found as the edge from B to A of the other.
                    auto it = edges.find({key(c.indices[3 * f + size_t((e + 1) % 3)]), key(c.indices[3 * f + size_t(e)])});
                    // The chunk goes in the upper 16 bits and the triangle in the lower, so
                    // triangle 5 of chunk 2 is 0x00020005. A triangle number that needs more than
                    // 16 bits would spill into the chunk's half and is left out.
                    if (it != edges.end() && it->second < 0x10000)
                        out[3 * f + size_t(e)] = chunkIndex << 16 | it->second;
                }
            return out;
        }

        // Collects the output in memory. A tagged section is started with Open and ended with
        // Close, which fills in its size; sections may be nested as long as each is closed with
        // the position its own Open returned. The pfo writer uses just the plain number methods.
        class MeshGenWriter
        {
        public:
            std::vector<uint8_t> bytes;
            void Word(uint32_t v)
            {
                // Lowest byte first, whatever the machine: 102 is written as the bytes 66 00 00 00
                // in hexadecimal.
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(v >> (8 * i)));
            }
            void Float(float f)
            {
                // Copies the bits of the float unchanged, so that Word writes its binary form and
                // not its value rounded to a whole number.
                uint32_t v;
                std::memcpy(&v, &f, 4);
                Word(v);
            }
            void Vec(const Vector3& p)
            {
                Float(p.x);
                Float(p.y);
                Float(p.z);
            }
            size_t Open(const char* tag)
            {
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(tag[i]));
                // Holds the place of the size until Close knows it. The position is returned as an
                // offset because a pointer into the vector would not survive its growth.
                Word(0);
                return bytes.size() - 4;
            }
            void Close(size_t at)
            {
                // The size counts what follows the size word, without the tag and the word itself.
                // A section holding three words gets 12.
                const uint32_t n = uint32_t(bytes.size() - at - 4);
                std::memcpy(&bytes[at], &n, 4);
            }
            void String(const std::string& s) { Qov::WriteChunkString(bytes, s.c_str()); }
            void Identity()
            {
                // Elements 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
                for (int i = 0; i < 9; ++i)
                    Float(i % 4 == 0 ? 1.0f : 0.0f);
            }
        };

        // Turns the recipe into the bytes of a mesh file. The parts are gathered into chunks
        // first, because the header near the start already states the number of chunks and
        // weights. After it come a section for each chunk, then the bones and the attachments when
        // the recipe has any.
        std::vector<uint8_t> MeshGenFile(const MeshGenRecipe& r)
        {
            std::vector<MeshGenChunk> chunks;
            for (size_t i = 0; i < r.parts.size(); ++i)
                MeshGenAddPart(r.parts[i], chunks, "part " + std::to_string(i + 1));
            // The number of bones that name this chunk's material. It is asked for in the header,
            // in the geometry and for the weights, so the three agree.
            auto influencing = [&r, &chunks](size_t k) {
                uint32_t n = 0;
                for (const MeshGenBone& b : r.bones)
                    n += b.material == chunks[k].material ? 1 : 0;
                return n;
            };
            uint32_t maxWeights = 0;
            // The largest number of bones on any one chunk, with 4 as the highest value the header
            // states.
            for (size_t k = 0; k < chunks.size(); ++k)
                maxWeights = std::max(maxWeights, std::min(influencing(k), 4u));
            MeshGenWriter w;
            const size_t form = w.Open("QIRF");
            // The form's type follows the size word as four plain bytes with no size of its own,
            // and so counts towards the size of the form.
            for (char c : std::string("IDXM"))
                w.bytes.push_back(uint8_t(c));
            size_t at = w.Open("INFO");
            w.Word(102);
            w.Vec(Vector3());
            w.Vec(Vector3());
            w.Float(1.0f);
            w.Word(uint32_t(chunks.size()));
            w.Word(maxWeights);
            w.Word(uint32_t(r.bones.size()));
            w.Close(at);
            for (size_t k = 0; k < chunks.size(); ++k)
            {
                const MeshGenChunk& c = chunks[k];
                const size_t chunkAt = w.Open("CHNK");
                w.Word(100);
                // The chunk's number is its place in the list. The neighbour words and the bone
                // lists refer to chunks by the same number.
                w.Word(uint32_t(k));
                at = w.Open("MATL");
                w.Word(102);
                w.String(c.material);
                w.Word(0);
                w.Word(0);
                w.Float(1.0f);
                for (int i = 0; i < 4; ++i)
                {
                    const float grey = i == 2 ? 0.2f : (i == 3 ? 0.0f : 1.0f);
                    w.Float(grey);
                    w.Float(grey);
                    w.Float(grey);
                }
                w.Float(10.0f);
                // Must equal the number of texture blocks written below, 0 to 2, since a reader
                // has nothing else to tell it how many follow.
                w.Word(uint32_t(!c.texture.empty()) + uint32_t(!c.bumpTexture.empty()));
                if (!c.texture.empty())
                {
                    w.Word(Qov::Material::kDiffuseChannel);
                    w.String(c.texture);
                    w.Word(0);
                }
                if (!c.bumpTexture.empty())
                {
                    w.Word(kMeshGenBumpChannel);
                    w.String(c.bumpTexture);
                    w.Word(0);
                }
                w.Close(at);
                at = w.Open("GEOM");
                // MeshGenShape adds whole triangles only, so the number of indices is a multiple
                // of three and F loses nothing.
                const uint32_t V = uint32_t(c.vertices.size()), I = uint32_t(c.indices.size()), F = I / 3;
                w.Word(104);
                w.Word(4);
                w.Word(0);
                w.Word(V);
                w.Word(F);
                w.Word(I);
                w.Word(F);
                w.Word(1);
                w.Word(influencing(k));
                // Position and texture coordinates are interleaved here; the normals follow as a
                // run of their own after the indices.
                for (const MeshGenVertex& v : c.vertices)
                {
                    w.Vec(v.position);
                    w.Float(v.u);
                    w.Float(v.v);
                }
                // Two 16-bit indices go into one word, the first in the lower half, which in the
                // file reads as a plain run of 16-bit numbers: 1 and 2 become 01 00 02 00. An odd
                // last index is written as two bytes with no filling, so the run is always exactly
                // two bytes an index.
                for (size_t i = 0; i < c.indices.size(); i += 2)
                {
                    const uint32_t pair = c.indices[i] | (i + 1 < c.indices.size() ? uint32_t(c.indices[i + 1]) << 16 : 0);
                    if (i + 1 < c.indices.size())
                        w.Word(pair);
                    else
                    {
                        w.bytes.push_back(uint8_t(c.indices[i]));
                        w.bytes.push_back(uint8_t(c.indices[i] >> 8));
                    }
                }
                for (const MeshGenVertex& v : c.vertices)
                    w.Vec(v.normal);
                for (size_t v = 0; v < c.vertices.size(); ++v)
                    w.Word(0xFFFFFFFFu);
                for (uint32_t f = 0; f < F; ++f)
                {
                    const Vector3& a = c.vertices[c.indices[3 * f]].position;
                    const Vector3& b = c.vertices[c.indices[3 * f + 1]].position;
                    const Vector3& d = c.vertices[c.indices[3 * f + 2]].position;
                    // The normal of the flat triangle, on the side its winding faces; both
                    // differences are reversed, which leaves the product the same. Triangles
                    // without area, such as those at a sphere's poles, would divide by zero and
                    // get +x instead.
                    Vector3 n = (a - b).Cross(b - d);
                    const float l = n.Length();
                    w.Vec(l > 1e-9f ? n * (1.0f / l) : Vector3(1, 0, 0));
                }
                w.Close(at);
                at = w.Open("NINF");
                w.Word(100);
                // Three words for each triangle, in the order of the triangles written above.
                for (uint32_t word : MeshGenNeighbours(c, uint32_t(k)))
                    w.Word(word);
                w.Close(at);
                w.Close(chunkAt);
            }
            if (!r.bones.empty())
            {
                at = w.Open("INFL");
                w.Word(100);
                w.Word(uint32_t(r.bones.size()));
                for (const MeshGenBone& b : r.bones)
                {
                    w.String(b.name);
                    w.String(b.parent);
                    w.Vec(b.position);
                    w.Identity();
                    // Announces how many lists follow for this bone and must match the loop over
                    // the chunks below. As a material has one chunk, it is 1, or 0 when no part
                    // uses the bone's material.
                    uint32_t lists = 0;
                    for (const MeshGenChunk& c : chunks)
                        lists += c.material == b.material ? 1 : 0;
                    w.Word(lists);
                    // Bone positions are the parent's frame (bind rotations are the identity): the vertices are
                    // stored about the bone's place in the model.
                    Vector3 world = b.position;
                    // Adds up the positions along the line of parents. A bone at (0, 0, 1) under
                    // one at (0, 2, 0) under a root at (5, 0, 0) stands at (5, 2, 1). The walk
                    // takes no more steps than there are bones, so parents that form a circle
                    // still end it, and a parent name that no bone has ends it like a root.
                    std::string up = b.parent;
                    for (size_t steps = 0; !up.empty() && steps < r.bones.size(); ++steps)
                    {
                        const MeshGenBone* parent = nullptr;
                        for (const MeshGenBone& other : r.bones)
                            if (other.name == up)
                                parent = &other;
                        if (!parent)
                            break;
                        world = world + parent->position;
                        up = parent->parent;
                    }
                    for (size_t k = 0; k < chunks.size(); ++k)
                    {
                        if (chunks[k].material != b.material)
                            continue;
                        // The bones on a chunk share it equally, so the weights on each vertex add
                        // up to 1: two bones give 0.5 each. This bone is itself one of those
                        // counted, so the divisor is at least 1.
                        const float weight = 1.0f / float(influencing(k));
                        w.Word(uint32_t(k));
                        w.Word(uint32_t(chunks[k].vertices.size()));
                        for (size_t v = 0; v < chunks[k].vertices.size(); ++v)
                        {
                            w.Word(uint32_t(v));
                            w.Float(weight);
                            w.Vec(chunks[k].vertices[v].position - world);
                        }
                    }
                }
                w.Close(at);
            }
            if (!r.attachments.empty())
            {
                at = w.Open("ATCH");
                w.Word(100);
                w.Word(uint32_t(r.attachments.size()));
                for (const MeshGenAttachment& a : r.attachments)
                {
                    w.String(a.name);
                    w.Identity();
                    w.Vec(a.position);
                }
                w.Close(at);
            }
            // Closed last, so that its size covers the header and the sections written since.
            w.Close(form);
            return w.bytes;
        }

        // ---- the recipe ----

        void MeshRecipeNumbers(const ConfigNode* v, float* out, int least, int most, const std::string& where,
                               const std::string& key)
        {
            RecipeNumbers(v, out, least, most, where, key);
        }

        // Reads the recipe and checks it entry by entry, throwing MeshRecipeError with the path
        // and the line of the entry at the first thing it cannot accept. Unknown entries and keys
        // are errors too, so a misspelt key is reported instead of quietly leaving a default in
        // force.
        MeshGenRecipe ReadMeshRecipe(const char* path)
        {
            Qov::ConfigParser parser;
            if (parser.Load(path) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            {
                const char* why = parser.GetErrorText();
                throw MeshRecipeError{std::string(path) + ": " + (*why ? why : "cannot be read")};
            }
            // The file is read a second time to find the lines of the entries, which the messages
            // below need.
            const std::vector<int> lines = MeshRecipeEntryLines(path);
            MeshGenRecipe r;
            size_t entry = 0;
            for (const ConfigNode* block : parser.GetRoot()->Children())
            {
                // Falls back to 0 if there are more nodes than lines found. The line is used in
                // messages only, so a mismatch cannot change the mesh.
                const int line = entry < lines.size() ? lines[entry] : 0;
                ++entry;
                const std::string where = std::string(path) + ":" + std::to_string(line);
                const std::string name = block->GetNameText() ? block->GetNameText() : "";
                if (name == "Part")
                {
                    MeshGenPart p;
                    p.shape = block->ToString().Text();
                    static const char* const shapes[] = {"box", "cylinder", "sphere", "plate", "wheel", "profile"};
                    bool known = false;
                    for (const char* s : shapes)
                        known = known || p.shape == s;
                    if (!known)
                        throw MeshRecipeError{where + ": unknown shape \"" + Printable(p.shape.c_str()) + "\""};
                    // Set before the keys are read, so that a "Size" in the recipe replaces it
                    // wherever it stands in the block.
                    if (p.shape == "plate")
                        p.size[2] = 0.05f;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        // Has room for the longest list read into it, the 64 numbers of "Profile".
                        // Raising that limit means enlarging this array as well.
                        float n[64];
                        if (key == "Material")
                            p.material = k->ToString().Text();
                        else if (key == "Texture")
                            p.texture = k->ToString().Text();
                        else if (key == "BumpTexture")
                            p.bumpTexture = k->ToString().Text();
                        else if (key == "Position")
                        {
                            MeshRecipeNumbers(k, n, 3, 3, where, key);
                            p.position = Vector3(n[0], n[1], n[2]);
                        }
                        else if (key == "Orientation")
                            MeshRecipeNumbers(k, p.orientation, 3, 3, where, key);
                        else if (key == "Size")
                        {
                            MeshRecipeNumbers(k, p.size, 3, 3, where, key);
                            // MeshGenAddPart divides the normals by these. Written as a negated
                            // test, it also refuses a value that is not a number, for which each
                            // comparison is false.
                            if (!(p.size[0] > 0 && p.size[1] > 0 && p.size[2] > 0))
                                throw MeshRecipeError{where + ": \"Size\" must be positive"};
                        }
                        else if (key == "Sides")
                        {
                            MeshRecipeNumbers(k, n, 1, 1, where, key);
                            // The number arrives as a float, so a fraction such as 12.5 has to be
                            // refused before the conversion would cut it to 12.
                            if (n[0] < 3 || n[0] > 128 || n[0] != std::floor(n[0]))
                                throw MeshRecipeError{where + ": \"Sides\" is a whole number from 3 to 128"};
                            p.sides = int(n[0]);
                        }
                        else if (key == "UVScale")
                            MeshRecipeNumbers(k, p.uvScale, 2, 2, where, key);
                        else if (key == "UAlongLength")
                        {
                            MeshRecipeNumbers(k, n, 1, 1, where, key);
                            if (n[0] != 0 && n[0] != 1)
                                throw MeshRecipeError{where + ": \"UAlongLength\" is 0 or 1"};
                            p.uAlongLength = n[0] == 1;
                        }
                        else if (key == "Inside")
                        {
                            MeshRecipeNumbers(k, n, 1, 1, where, key);
                            if (n[0] != 0 && n[0] != 1)
                                throw MeshRecipeError{where + ": \"Inside\" is 0 or 1"};
                            p.inside = n[0] == 1;
                        }
                        else if (key == "Profile")
                        {
                            // Six numbers are three points, the least that encloses an area. The
                            // limits alone would let 7 through, so the pairs are checked
                            // separately.
                            MeshRecipeNumbers(k, n, 6, 64, where, key);
                            p.profile.assign(n, n + k->GetArrayCount());
                            if (p.profile.size() % 2)
                                throw MeshRecipeError{where + ": \"Profile\" takes y, z pairs"};
                        }
                        else
                            throw MeshRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    // Waits until all keys have been read, as they may come in any order.
                    if (p.shape == "profile" && p.profile.empty())
                        throw MeshRecipeError{where + ": a profile part needs \"Profile\""};
                    if (p.material.find('.') == std::string::npos)
                        throw MeshRecipeError{where + ": \"Material\" is NAME.KIND"};
                    r.parts.push_back(p);
                }
                else if (name == "Bone")
                {
                    // The names in "Parent" and "Weights" are not compared with the other entries
                    // here, so a bone may come before its parent or its part. MeshGenFile resolves
                    // them once the recipe is complete.
                    MeshGenBone b;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        float n[3];
                        if (key == "Name")
                            b.name = k->ToString().Text();
                        else if (key == "Parent")
                            b.parent = k->ToString().Text();
                        else if (key == "Weights")
                            b.material = k->ToString().Text();
                        else if (key == "Position")
                        {
                            MeshRecipeNumbers(k, n, 3, 3, where, key);
                            b.position = Vector3(n[0], n[1], n[2]);
                        }
                        else
                            throw MeshRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    if (b.name.empty())
                        throw MeshRecipeError{where + ": a bone needs \"Name\""};
                    r.bones.push_back(b);
                }
                else if (name == "Attachment")
                {
                    MeshGenAttachment a;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        float n[3];
                        if (key == "Name")
                            a.name = k->ToString().Text();
                        else if (key == "Position")
                        {
                            MeshRecipeNumbers(k, n, 3, 3, where, key);
                            a.position = Vector3(n[0], n[1], n[2]);
                        }
                        else
                            throw MeshRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    if (a.name.empty())
                        throw MeshRecipeError{where + ": an attachment needs \"Name\""};
                    r.attachments.push_back(a);
                }
                else
                    throw MeshRecipeError{where + ": unknown entry \"" + Printable(name.c_str()) + "\""};
            }
            // Bones and attachments alone make no mesh; past this check there is at least one
            // chunk to write.
            if (r.parts.empty())
                throw MeshRecipeError{std::string(path) + ": the recipe has no parts"};
            return r;
        }

        bool HasExtension(const char* path, const char* extension)
        {
            // The path's extension is put into lower case and the other argument is not, so that
            // one must be given in lower case with its dot. "MODEL.PFO" then matches ".pfo".
            std::string e = std::filesystem::path(path).extension().string();
            for (char& c : e)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return e == extension;
        }

        // The plain "pfo" model of the recipe: every part's triangles in one list, in the format's y-up axes, each
        // corner with its own texture coordinates (materials, bones and attachments have no place in it).
        std::vector<uint8_t> MeshGenPfoFile(const MeshGenRecipe& r)
        {
            // The same chunks as for the mesh file are built and then written as one list. The
            // format has no section tags, so the loops below must visit the chunks in the same
            // order for positions, indices and texture coordinates to belong together.
            std::vector<MeshGenChunk> chunks;
            for (size_t i = 0; i < r.parts.size(); ++i)
                MeshGenAddPart(r.parts[i], chunks, "part " + std::to_string(i + 1));
            MeshGenWriter w;
            uint32_t V = 0, T = 0;
            for (const MeshGenChunk& c : chunks)
            {
                V += uint32_t(c.vertices.size());
                T += uint32_t(c.indices.size() / 3);
            }
            // The limit applies to the chunks taken together, beyond the limit MeshGenAddPart sets
            // for each one.
            if (V > Qov::kPfoMaxVertices)
                throw MeshRecipeError{"the recipe makes more vertices than a pfo model holds"};
            w.Word(V);
            for (const MeshGenChunk& c : chunks)
                for (const MeshGenVertex& v : c.vertices)
                    w.Vec(Vector3(v.position.x, v.position.z, -v.position.y));
            w.Word(T);
            // The indices in a chunk count from its own first vertex. If the first chunk has 24
            // vertices, index 0 of the second is written as 24.
            uint32_t base = 0;
            for (const MeshGenChunk& c : chunks)
            {
                for (size_t k = 0; k + 2 < c.indices.size(); k += 3)
                    for (int e = 0; e < 3; ++e)
                        w.Word(base + c.indices[k + size_t(e)]);
                base += uint32_t(c.vertices.size());
            }
            // Written once for each triangle corner and not for each vertex, so there are three
            // pairs a triangle, in the order of the indices above.
            for (const MeshGenChunk& c : chunks)
                for (size_t k = 0; k + 2 < c.indices.size(); k += 3)
                    for (int e = 0; e < 3; ++e)
                    {
                        const MeshGenVertex& v = c.vertices[c.indices[k + size_t(e)]];
                        w.Float(v.u);
                        w.Float(v.v);
                    }
            return w.bytes;
        }

        // Makes one file from one recipe, in the format the output's extension asks for. The bytes
        // are complete before the output is touched, so an error in the recipe leaves an existing
        // file as it was.
        int MeshGen(const char* recipePath, const char* out)
        {
            std::vector<uint8_t> bytes;
            try
            {
                const MeshGenRecipe recipe = ReadMeshRecipe(recipePath);
                bytes = HasExtension(out, ".pfo") ? MeshGenPfoFile(recipe) : MeshGenFile(recipe);
            }
            catch (const MeshRecipeError& e)
            {
                std::fprintf(stderr, "qovtool: %s\n", Printable(e.text.c_str()).c_str());
                return 1;
            }
            return SaveWholeOrFail(out, bytes);
        }

        // ---- loading through the resource ----

        struct MeshSession
        {
            // The fields are destroyed in reverse order, so the resource system goes before the
            // options it was initialised with, and the core goes last. The resource and the
            // database are plain pointers and are dealt with in the destructor.
            std::unique_ptr<Qov::AppCore> core;
            std::unique_ptr<Qov::RenderKernel> kernel;
            Qov::Options resourceOptions;
            std::unique_ptr<Qov::ResourceSystem> resources;
            Qov::ResourceDatabase* database = nullptr;
            Qov::IndexedMeshResource* resource = nullptr;
            int result = -1;

            ~MeshSession()
            {
                // The order matters: the resource is unlocked and released first, while the kernel
                // it was given and the database it came from still exist. This body runs before
                // the fields are destroyed, so the database is also gone before the resource
                // system. After a failed load the resource is null and is skipped.
                if (resource)
                {
                    resource->Unlock();
                    resource->Release();
                }
                kernel.reset();
                delete database;
            }

            // False (after a line on standard error) when the mesh does not load.
            bool Load(const char* path)
            {
                // The list of plugins is set before the plugin system is acquired and before the
                // kernel opens its display.
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                Qov::PluginSystem::Acquire();
                core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
                core->options->Parse(Qov::Options::kDefaultOptions);
                core->options->Parse("-NullRender");
                resourceOptions.Parse("-ResourceCaching=off");
                resources = std::make_unique<Qov::ResourceSystem>();
                resources->Init(&resourceOptions);
                resources->SetYieldToLoader(false);
                // Made absolute first, so that a bare file name also has a parent folder to root
                // the database at. The mesh is then asked for by its file name alone.
                const std::filesystem::path file = std::filesystem::absolute(path);
                const std::filesystem::path folder = file.parent_path();
                database = NewFolderDatabase(folder);
                kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
                if (!kernel->Init(core.get(), nullptr))
                {
                    std::fprintf(stderr, "qovtool: mesh: the display did not open\n");
                    return false;
                }
                Qov::Resource* found = database->Get(file.filename().string().c_str());
                // A file of another kind gives a resource that is not a mesh. It is released
                // below, and the load ends with the same report as a missing one.
                resource = dynamic_cast<Qov::IndexedMeshResource*>(found);
                if (resource)
                {
                    // The kernel is handed over before Lock, so that the resource has it while it
                    // loads.
                    resource->SetKernel(kernel.get());
                    if (resource->Lock() != 0 || !resource->GetDefinition())
                    {
                        resource->Release();
                        // Cleared so that the destructor does not unlock and release it a second
                        // time.
                        resource = nullptr;
                    }
                }
                else if (found)
                    found->Release();
                if (!resource)
                {
                    // The lock says only that loading failed. This separate call finds the reason
                    // in words and sets the result number, which goes to standard output while the
                    // reason goes through Fail.
                    const std::string fault = MeshLoadFault(path, kernel.get(), &result);
                    std::printf("result %d\n", result);
                    Fail(path, fault.c_str());
                    return false;
                }
                ShowOverrideMessages(path, resource->GetDefinition()->GetOverrideMessages());
                result = 0;
                return true;
            }
        };

        std::string MeshNumber(float f)
        {
            // Six significant digits keep the output short and steady: a third prints as 0.333333
            // and 1 as 1, without trailing zeros.
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", double(f));
            return text;
        }

        int MeshInfo(const char* path)
        {
            MeshSession s;
            if (!s.Load(path))
                return 1;
            // A reference into the resource, which s keeps locked until the function returns.
            const Qov::IndexedMeshDefinition& d = *s.resource->GetDefinition();
            std::printf("result 0\nchunks %u\n", d.GetChunkCount());
            for (uint32_t k = 0; k < d.GetChunkCount(); ++k)
            {
                Qov::GeometryChunk* c = d.GetChunk(k);
                // The flags are the one hexadecimal field; the other numbers on the line are
                // decimal.
                std::printf("chunk %u %u %u %u %u %x\n", k, c->GetVertexCount(), c->GetPrimitiveCount(),
                            c->GetIndexCount(), c->GetFaceCount(), c->GetFlags());
                const Qov::Material* m = d.GetMaterial(k);
                const Qov::Colour& diffuse = m->GetDisplayMaterial().diffuse;
                std::printf("material %u %s %s %s %s %s %s %d\n", k, Printable(m->GetDecoratedName().Text()).c_str(),
                            MeshNumber(diffuse.r).c_str(), MeshNumber(diffuse.g).c_str(), MeshNumber(diffuse.b).c_str(),
                            MeshNumber(diffuse.a).c_str(), MeshNumber(m->GetAlpha()).c_str(), m->IsTwoSided() ? 1 : 0);
            }
            std::printf("bones %zu\n", d.GetBones().size());
            // A root bone prints "-" for its parent, so that each line has the same number of
            // fields.
            for (const Qov::MeshBone& b : d.GetBones())
                std::printf("bone %s %s\n", Printable(b.name.c_str()).c_str(),
                            b.parent.empty() ? "-" : Printable(b.parent.c_str()).c_str());
            for (const Qov::MeshAttachment& a : d.GetAttachments())
                std::printf("attachment %s %s %s %s\n", Printable(a.name.Text()).c_str(), MeshNumber(a.position[0]).c_str(),
                            MeshNumber(a.position[1]).c_str(), MeshNumber(a.position[2]).c_str());
            const float* c = d.GetBoundsCentre();
            std::printf("bounds %s %s %s %s %s\n", MeshNumber(c[0]).c_str(), MeshNumber(c[1]).c_str(),
                        MeshNumber(c[2]).c_str(), MeshNumber(d.GetBoundsRadius()).c_str(),
                        MeshNumber(d.GetHorizontalRadius()).c_str());
            std::printf("skinning %s\n", !d.IsSkinned() ? "none" : d.IsHardwareSkinned() ? "hardware" : "software");
            return 0;
        }

        // A "pfo" model as the scenery objects see it: axes turned to the scene's, seams split.
        int PfoInfo(const char* path)
        {
            // Reads the file directly and needs no session or display, because ReadPfoMesh works
            // on the bytes alone.
            std::string content, error;
            if (!ReadWhole(path, Qov::kFileReadPlain, content, error))
                return Fail(path, error.c_str());
            Qov::PfoMesh mesh;
            if (!Qov::ReadPfoMesh(reinterpret_cast<const uint8_t*>(content.data()), content.size(), mesh, error))
                return Fail(path, error.c_str());
            Vector3 low, high;
            mesh.GetBounds(low, high);
            std::printf("vertices %zu\ntriangles %u\nbounds %s %s %s %s %s %s\n", mesh.vertices.size(),
                        mesh.GetTriangleCount(), MeshNumber(low.x).c_str(), MeshNumber(low.y).c_str(),
                        MeshNumber(low.z).c_str(), MeshNumber(high.x).c_str(), MeshNumber(high.y).c_str(),
                        MeshNumber(high.z).c_str());
            // Each line holds the vertex number, then position, normal and texture coordinates.
            // The vertices are those of the mesh after reading.
            for (size_t i = 0; i < mesh.vertices.size(); ++i)
            {
                const Qov::PfoVertex& v = mesh.vertices[i];
                std::printf("v %zu %s %s %s %s %s %s %s %s\n", i, MeshNumber(v.position.x).c_str(),
                            MeshNumber(v.position.y).c_str(), MeshNumber(v.position.z).c_str(),
                            MeshNumber(v.normal.x).c_str(), MeshNumber(v.normal.y).c_str(),
                            MeshNumber(v.normal.z).c_str(), MeshNumber(v.u).c_str(), MeshNumber(v.v).c_str());
            }
            return 0;
        }

        int MeshResave(const char* in, const char* out)
        {
            // The session stays open until the function returns, as saving needs both the locked
            // definition and the kernel's display.
            MeshSession s;
            if (!s.Load(in))
                return 1;
            std::vector<uint8_t> bytes;
            s.resource->GetDefinition()->SaveToMemory(s.kernel->GetDisplay(), bytes);
            return SaveWholeOrFail(out, bytes);
        }

        bool MeshParseFloat(const char* text, float& out)
        {
            char* end = nullptr;
            // Accepted only if something was read, nothing is left over and the value is finite.
            // This refuses an empty text, "1.5x", "nan" and "1e99", which is too large for a
            // float. The output is written even when the answer is false, so callers must look at
            // the answer first.
            out = std::strtof(text, &end);
            return end != text && *end == 0 && std::isfinite(out);
        }

        int MeshPick(const char* path, char** numbers)
        {
            // The ray's origin in 0 to 2 and its direction in 3 to 5, the order of the command
            // line. They are checked before the mesh is loaded, so a mistyped number costs
            // nothing.
            float v[6];
            for (int i = 0; i < 6; ++i)
                if (!MeshParseFloat(numbers[i], v[i]))
                    return Fail(numbers[i], "is not a number");
            // A ray without a direction would be a single point, so it is refused here and never
            // reaches the collision test.
            if (v[3] == 0 && v[4] == 0 && v[5] == 0)
                return Fail(path, "the ray has no direction");
            MeshSession s;
            if (!s.Load(path))
                return 1;
            Qov::Particle* node = s.resource->CreateInstance();
            if (!node)
                return Fail(path, "makes no instance");
            Qov::CollisionResult result;
            // The line takes its direction first and its origin second, the reverse of the command
            // line.
            const bool hit = node->TestCollision(Qov::Line(Vector3(v[3], v[4], v[5]), Vector3(v[0], v[1], v[2])), result, nullptr);
            if (hit)
                std::printf("hit %u %u %s %s %s\n", result.face.chunk, result.face.face, MeshNumber(result.point.x).c_str(),
                            MeshNumber(result.point.y).c_str(), MeshNumber(result.point.z).c_str());
            else
                std::printf("none\n");
            // The instance is released before the session ends, and so before the resource that
            // made it.
            node->Release();
            return 0;
        }
    }

    // Chooses by the subcommand and by the exact number of arguments, so a known word with the
    // wrong count also ends at the usage text.
    int CmdMesh(int argc, char** argv)
    {
        // "gen" and "resave" take several pairs, done in turn as if each were a run of its own (a pair may read
        // what an earlier one wrote); one that fails does not stop the others, and the first failure's status is
        // the run's.
        const bool pairs = argc >= 4 && argc % 2 == 0;
        if (pairs && (!std::strcmp(argv[1], "gen") || !std::strcmp(argv[1], "resave")))
        {
            // Only "gen" and "resave" get here, so the first letter tells them apart.
            const bool gen = argv[1][0] == 'g';
            int status = 0;
            for (int i = 2; i < argc; i += 2)
            {
                const int one = gen ? MeshGen(argv[i], argv[i + 1]) : MeshResave(argv[i], argv[i + 1]);
                if (status == 0)
                    status = one;
            }
            return status;
        }
        if (argc == 3 && !std::strcmp(argv[1], "info"))
            return HasExtension(argv[2], ".pfo") ? PfoInfo(argv[2]) : MeshInfo(argv[2]);
        // Nine arguments are the command, "pick", the file and six numbers; MeshPick is given the
        // six and relies on this count.
        if (argc == 9 && !std::strcmp(argv[1], "pick"))
            return MeshPick(argv[2], argv + 3);
        std::fprintf(stderr, "usage: qovtool mesh gen RECIPE OUT.im [RECIPE OUT ...] | mesh info FILE | "
                             "mesh resave IN OUT [IN OUT ...] | mesh pick FILE OX OY OZ DX DY DZ\n");
        // Usage errors end with 2, apart from the 1 that a bad recipe or a failed load gives.
        return 2;
    }
}
