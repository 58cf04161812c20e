/*
 * Loads, keeps and saves the mesh that instances share, stored as a "QIRF" form of type "IDXM".
 * Load has ReadFiles fetch the mesh and its optional override text, then LoadFromMemory parses the
 * bytes, builds the skeleton, writes the bone influences into the chunks and measures the bounds.
 * m_chunks, m_materials, m_neighbours and m_asRead run in parallel, and the bones' influence lists
 * refer to chunks by the same index, so entries must come and go together. SaveToMemory writes the
 * same block structure back.
 */
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DFoundation/AttachmentPoint.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/MeshOverrideFileParser.h"
#include "Qov/Render3DFoundation/MeshPickTree.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/Render3DFoundation/ParticleBone.h"
#include "Qov/Render3DFoundation/ChunkString.h"
#include "Qov/Render3DFoundation/MeshChunkIO.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        struct MeshResultEntry
        {
            const char* name;
            const char* message;
        };
        // The result code is the index into this table, so the order of the rows must follow the
        // codes. Row 1 also serves for codes outside the table.
        const MeshResultEntry kMeshResults[] = {
            {"-", "success"},
            {"RES_UNKNOWN", "Unknown mesh load error"},
            {"RES_FILE_OPEN_ERROR", "Unable to open file"},
            {"RES_FILE_FORMAT_ERROR", "Unexpected file format"},
            {"RES_FILE_VERSION_ERROR", "Incompatible file version"},
            {"RES_NO_MATERIAL_MANAGER", "Unable to find material manager in Render Kernel"},
            {"RES_UNSUPPORTED_MATERIAL", "Unable to create requested material"},
            {"RES_UNKNOWN_MATERIAL", "Unable to find the type of a requested material"},
            {"RES_FAIL_CHUNK_CREATE", "Failed to create geometry chunk"},
        };

        // Sizes the arrays of texture coordinate components in loading and saving, which is why
        // the loader refuses a chunk with more sets.
        constexpr uint32_t kMeshMaxTextureSets = 8;
        // Marks a triangle edge without a neighbour. The loader also writes it over neighbour
        // words that lead nowhere.
        constexpr uint32_t kMeshNoNeighbour = 0xFFFFFFFFu;

    }

    const char* MeshResultName(int code)
    {
        return code >= 0 && code < int(std::size(kMeshResults)) ? kMeshResults[code].name : "RES_UNKNOWN";
    }

    const char* MeshResultMessage(int code)
    {
        return code >= 0 && code < int(std::size(kMeshResults)) ? kMeshResults[code].message : kMeshResults[1].message;
    }


    IndexedMeshDefinition::IndexedMeshDefinition(const MeshOverrides& overrides) : m_overrides(overrides) {}

    IndexedMeshDefinition::~IndexedMeshDefinition() { Clear(); }

    // Builds the tree for a chunk the first time it is asked for and keeps it. The result belongs
    // to the definition and is good until Clear or until the chunk at this index is replaced. An
    // index past the chunks gives null.
    const MeshPickTree* IndexedMeshDefinition::GetPickTree(uint32_t i) const
    {
        if (i >= m_chunks.size())
            return nullptr;
        // Held through the build, so two threads asking for the same tree do not both make it. The
        // lock covers the trees and not m_chunks: a load or Clear must not run beside this call.
        std::lock_guard<std::mutex> hold(m_pickTreeLock);
        if (m_pickTrees.size() < m_chunks.size())
            m_pickTrees.resize(m_chunks.size());
        std::unique_ptr<MeshPickTree>& tree = m_pickTrees[i];
        // A tree remembers the chunk it was made from; a different chunk in this place makes the
        // old tree useless and it is built anew.
        if (!tree || tree->GetChunk() != m_chunks[i])
            tree = MeshPickTree::Build(m_chunks[i]);
        return tree.get();
    }

    // Gives back the one reference held on each chunk, on each material and on the skeleton's
    // root, then empties the lists that describe them. The destructor and the start of a load both
    // come through here, so it must work on an empty or half-filled definition.
    void IndexedMeshDefinition::Clear()
    {
        for (GeometryChunk* chunk : m_chunks)
            if (chunk)
                chunk->Release();
        for (Material* material : m_materials)
            if (material)
                material->Release();
        m_chunks.clear();
        m_materials.clear();
        m_neighbours.clear();
        {
            // A chunk made later may take a freed chunk's address: no tree may outlive its chunk.
            std::lock_guard<std::mutex> hold(m_pickTreeLock);
            m_pickTrees.clear();
        }
        m_asRead.clear();
        m_attachments.clear();
        m_bones.clear();
        m_skeletonRoot = -1;
        if (m_skeletonNode)
            m_skeletonNode->Release();
        m_skeletonNode = nullptr;
        m_totalVertexCount = m_totalTriangleCount = 0;
    }

    int IndexedMeshDefinition::LoadWithKernel(RenderKernel* kernel, Resource* resource, const char* fileName)
    {
        if (!kernel)
            return kMeshNoMaterialManager;
        // The last argument is the colour for vertices whose file carries none: all four bytes
        // full.
        return Load(kernel->GetDisplay(), kernel->GetMaterialManager(), resource, fileName, 0xFFFFFFFFu);
    }

    int IndexedMeshDefinition::Load(Display* display, MaterialManager* materials, Resource* resource,
                                    const char* fileName, uint32_t defaultColour)
    {
        m_fault.clear();
        MeshFileContent content;
        // Without a material manager the load is bound to fail, but the path is still resolved, so
        // m_sourceName names the mesh even then. The files are not opened in that case.
        const int read = ReadFiles(resource, fileName, content, !materials);
        m_sourceName = PooledString(content.sourceName.c_str());
        if (!materials)
            return kMeshNoMaterialManager;
        if (read != kMeshOk)
        {
            // ReadFiles reports into the content and not into this object, so its reason is
            // carried over here.
            m_fault = content.fault;
            return read;
        }
        return LoadContent(display, materials, resource, content, defaultColour);
    }

    int IndexedMeshDefinition::LoadContent(Display* display, MaterialManager* materials, Resource* resource,
                                           const MeshFileContent& content, uint32_t defaultColour)
    {
        // Set here as well, for a caller that read the content beforehand and comes straight to
        // this method.
        m_sourceName = PooledString(content.sourceName.c_str());
        // A null override text means there was no override file; an empty file gives a pointer to
        // an empty string instead.
        return LoadFromMemory(display, materials, resource, content.bytes.data(), content.bytes.size(), defaultColour,
                              content.hasOverride ? &content.overrideText : nullptr, content.overrideName.c_str());
    }

    int IndexedMeshDefinition::ReadFiles(Resource* resource, const char* fileName, MeshFileContent& out, bool nameOnly)
    {
        ResourceDatabase* database = resource ? resource->GetDatabase() : nullptr;
        char path[kMaxPath];
        // A null file name stays unresolved. Without a database the name is the path, and one too
        // long for the buffer is refused rather than opened cut short.
        const bool resolved = fileName && (database ? database->Qualify(path, sizeof path, fileName)
                                                    : std::snprintf(path, sizeof path, "%s", fileName) < int(sizeof path));
        out.sourceName = resolved ? path : "";
        // Returns success even for an unresolved name; the empty sourceName is then the one sign
        // of it.
        if (nameOnly)
            return kMeshOk;
        // An exception while opening, sizing the buffer or reading turns into an ordinary error
        // code, so the caller has one way of failing to handle.
        try
        {
            File file;
            if (!resolved || file.Open(path, kFileReadPlain) != 0)
            {
                out.fault = "cannot open the file";
                return kMeshFileOpenError;
            }
            const int size = file.Size();
            if (size < 0)
            {
                out.fault = "cannot size the file";
                return kMeshFileOpenError;
            }
            out.bytes.resize(size_t(size));
            // An empty file passes here without a read and is turned down later, when the parser
            // looks for its first tag.
            if (size > 0 && file.Read(out.bytes.data(), size, 1) != size)
            {
                out.fault = "cannot read the file whole";
                return kMeshFileOpenError;
            }
        }
        catch (...)
        {
            out.fault = "cannot read the file";
            return kMeshFileOpenError;
        }
        // The override text beside the mesh; its absence is no error.
        out.overrideName = OverrideFileName(fileName);
        char overridePath[kMaxPath];
        const bool overrideResolved =
            !out.overrideName.empty() &&
            (database ? database->Qualify(overridePath, sizeof overridePath, out.overrideName.c_str())
                      : std::snprintf(overridePath, sizeof overridePath, "%s", out.overrideName.c_str()) <
                            int(sizeof overridePath));
        if (overrideResolved)
        {
            try
            {
                File file;
                if (file.Open(overridePath, kFileReadPlain) == 0)
                {
                    const int size = file.Size();
                    // A negative size would turn into a huge unsigned number in resize, so it
                    // counts as 0 here and is rejected in the next statement.
                    out.overrideText.resize(size_t(std::max(size, 0)));
                    out.hasOverride = size >= 0 && (size == 0 || file.Read(out.overrideText.data(), size, 1) == size);
                }
            }
            catch (...)
            {
                out.hasOverride = false;
            }
            // After a failed or short read the buffer may hold part of the text, and half an
            // override file must not be applied.
            if (!out.hasOverride)
                out.overrideText.clear();
        }
        return kMeshOk;
    }

    // Swaps the extension for ".mesh.txt": "props/arch.mesh" gives "props/arch.mesh.txt", and
    // "v1.2/arch" gives "v1.2/arch.mesh.txt" because its dot belongs to the folder. The colon
    // counts as a separator for names with a database prefix. A null or empty name, or one that is
    // nothing but an extension, gives an empty string, which ReadFiles takes as no override.
    std::string IndexedMeshDefinition::OverrideFileName(const char* meshFileName)
    {
        std::string name = meshFileName ? meshFileName : "";
        const size_t slash = name.find_last_of("/\\:");
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            name.resize(dot);
        return name.empty() ? name : name + ".mesh.txt";
    }

    void IndexedMeshDefinition::ApplyMaterialOverrides(MaterialManager* materials, Resource* resource,
                                                       const char* materialName,
                                                       const std::vector<std::unique_ptr<MaterialItem>>& items)
    {
        ResourceDatabase* database = resource ? resource->GetDatabase() : nullptr;
        auto addSet = [](Material* m, const PooledString& key, const PooledString& value) {
            // Overrides run again after every material: a pair already there is not listed twice.
            bool found = false;
            const PooledString had = m->FindTextureSetEx(key, found);
            if (!found || !(had == value))
                m->AddTextureSet(key, value);
        };
        // The slot is taken by reference because a rename puts another material into the list.
        for (Material*& slot : m_materials)
        {
            // The name is compared once per slot, before its items run. Items that follow a rename
            // in the same block therefore still apply, to the renamed material.
            if (!slot || !EqualsNoCase(slot->GetDecoratedName().Text(), materialName ? materialName : ""))
                continue;
            for (const std::unique_ptr<MaterialItem>& item : items)
            {
                // Read from the slot again for each item, since the item before may have replaced
                // the material and released the old one.
                Material* material = slot;
                switch (item->kind)
                {
                case MaterialItem::kRename:
                {
                    // A material that already has the wanted name is left alone, so running the
                    // overrides again does not replace it by itself.
                    if (!materials || EqualsNoCase(item->first.c_str(), material->GetDecoratedName().Text()))
                        break;
                    Material* renamed = nullptr;
                    if (materials->GetMaterial(renamed, item->first.c_str()) != kMaterialOk || !renamed)
                    {
                        if (renamed)
                            renamed->Release();
                        // Each name is cut to 150 characters, so the line comes to at most 336
                        // characters and fits the buffer.
                        char line[400];
                        std::snprintf(line, sizeof line, "rename of \"%.150s\" to \"%.150s\": no such material",
                                      material->GetDecoratedName().Text(), item->first.c_str());
                        m_overrideMessages.push_back(line);
                        break;
                    }
                    // These two flags move over from the old material; the new one keeps its own
                    // value for the others. If the old is two-sided and the new is not, the result
                    // is two-sided.
                    constexpr uint8_t kCarried = Material::kTwoSided | Material::kLeaveBlendState;
                    renamed->SetBlendFactors(material->GetBlendSource(), material->GetBlendDestination());
                    renamed->SetFlags(uint8_t((renamed->GetFlags() & ~kCarried) | (material->GetFlags() & kCarried)));
                    renamed->SetAlpha(material->GetAlpha());
                    for (const auto& set : material->GetTextureSets())
                        addSet(renamed, set.first, set.second);
                    for (const TextureRecord& record : material->GetTextureRecords())
                        renamed->SetTextureByName(record.channel, database, record.name.Text(), record.source);
                    // The old material is read up to here, for its blending, alpha, sets and
                    // texture records, so it may not be released sooner. The slot then takes over
                    // the reference that GetMaterial gave.
                    material->Release();
                    slot = renamed;
                    break;
                }
                case MaterialItem::kTwoSided:
                    material->SetTwoSided(item->flag);
                    break;
                case MaterialItem::kBlend:
                {
                    const int source = MeshOverrideSourceFactor(item->first.c_str());
                    const int destination = MeshOverrideDestinationFactor(item->second.c_str());
                    material->SetBlendFactors(source, destination);
                    // The pair 1 and 0 switches kLeaveBlendState on and any other pair switches it
                    // off, so a later blend item fully undoes an earlier one.
                    const bool opaque = source == 1 && destination == 0;
                    material->SetFlags(uint8_t(opaque ? material->GetFlags() | Material::kLeaveBlendState
                                                      : material->GetFlags() & ~Material::kLeaveBlendState));
                    break;
                }
                case MaterialItem::kProperty:
                    addSet(material, PooledString(item->first.c_str()), PooledString(item->second.c_str()));
                    break;
                case MaterialItem::kOpacity:
                    material->SetAlpha(item->value);
                    break;
                case MaterialItem::kAmbient:
                case MaterialItem::kDiffuse:
                case MaterialItem::kSpecular:
                case MaterialItem::kEmissive:
                case MaterialItem::kShininess:
                {
                    // The cast relies on the parser having made a ColorItem for these five kinds.
                    // Missing numbers are filled in: a colour given as the single value 0.5
                    // becomes 0.5, 0, 0 with an alpha of 1, and an empty shininess becomes 0.
                    const std::vector<float>& v = static_cast<const ColorItem&>(*item).values;
                    DisplayMaterial& block = material->GetDisplayMaterial();
                    if (item->kind == MaterialItem::kShininess)
                    {
                        block.shininess = v.empty() ? 0.0f : v[0];
                        break;
                    }
                    const Colour colour{v.size() > 0 ? v[0] : 0.0f, v.size() > 1 ? v[1] : 0.0f,
                                        v.size() > 2 ? v[2] : 0.0f, v.size() > 3 ? v[3] : 1.0f};
                    (item->kind == MaterialItem::kAmbient    ? block.ambient
                     : item->kind == MaterialItem::kDiffuse  ? block.diffuse
                     : item->kind == MaterialItem::kSpecular ? block.specular
                                                             : block.emissive) = colour;
                    break;
                }
                case MaterialItem::kTexture:
                {
                    const auto& texture = static_cast<const TextureItem&>(*item);
                    if (!texture.hasFile)
                        break;
                    // The amount's four bytes travel through the integer parameter as they are; an
                    // ordinary conversion would change them.
                    int32_t amountBits = 0;
                    std::memcpy(&amountBits, &texture.amount, 4);
                    // The file name is used as written, not placed beside the mesh.
                    material->SetTextureByName(MeshOverrideTextureSlot(texture.slot.c_str()), database,
                                               texture.file.c_str(), amountBits);
                    break;
                }
                default:
                    break;
                }
            }
        }
    }

    // Parses the form in file order: "INFO", one "CHNK" per chunk with its "MATL", "GEOM" and
    // optional "NINF", then the optional "INFL" and "ATCH". Counts are held against the bytes left
    // before memory is set aside for them. Chunks must come before bones, because the influence
    // lists are checked against the chunks' vertex counts.
    int IndexedMeshDefinition::LoadFromMemory(Display* display, MaterialManager* materials, Resource* resource,
                                              const uint8_t* bytes, size_t size, uint32_t defaultColour,
                                              const std::string* overrideText, const char* overrideName)
    {
        m_fault.clear();
        m_overrideMessages.clear();
        bool overrideLogged = false;
        // Emptied before the manager is tested, so a call without one still drops the previous
        // mesh.
        Clear();
        if (!materials)
            return kMeshNoMaterialManager;
        // Asked once for the whole load; without a display, or without vertex programs on it, the
        // chunks below are not set up for hardware skinning.
        m_vertexProgramsAvailable = display && display->HasCapability(kCapVertexPrograms);
        // Gives the readers a real address to count from when bytes is null, in which case size
        // has to be 0.
        const uint8_t* begin = bytes ? bytes : reinterpret_cast<const uint8_t*>("");
        Reader in(*this, begin, begin + size);
        uint32_t formSize = 0;
        if (!in.PeekTag("QIRF"))
            return in.Fail(kMeshFileFormatError, "not a chunk file");
        in.Skip(4);
        if (!in.Word(formSize) || uint64_t(formSize) > in.Left())
            return in.Fail(kMeshFileFormatError, "form longer than the file");
        // The second reader ends where the form ends, so bytes after the form are ignored. It
        // starts at the beginning and skips forward, which keeps its offsets counted from the
        // start of the file.
        Reader form(*this, begin, in.At() + formSize);
        form.Skip(in.Offset());
        if (!form.PeekTag("IDXM"))
            return form.Fail(kMeshFileFormatError, "not an \"IDXM\" form");
        form.Skip(4);

        // "INFO"
        uint32_t chunkCount = 0;
        {
            uint32_t version = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("INFO", 100, 103, version, outer))
                return r;
            if (!form.Floats(m_referencePosition, 3) || !form.Floats(m_referenceOrientation, 4) ||
                !form.Word(chunkCount))
                return form.Fail(kMeshFileFormatError, "\"INFO\" cut short");
            // Versions 100 and 101 carry neither field. With a weight count of 0 the test further
            // down cannot turn hardware skinning on.
            m_maxWeightsPerVertex = m_paletteSize = 0;
            if (version > 101 && (!form.Word(m_maxWeightsPerVertex) || !form.Word(m_paletteSize)))
                return form.Fail(kMeshFileFormatError, "\"INFO\" cut short");
            // Version 103 has 20 more bytes, which are passed over and not kept; a save writes
            // version 102 without them.
            if (version == 103 && !form.Skip(20))
                return form.Fail(kMeshFileFormatError, "\"INFO\" cut short");
            form.LeaveChunk(outer);
        }
        // Every "CHNK" takes at least its header words: a count the form cannot hold is a damaged file.
        if (uint64_t(chunkCount) * 8 > form.Left())
            return form.Fail(kMeshFileFormatError, "chunk count larger than the file");
        // The count has just been held to the bytes left, so a damaged file cannot ask for memory
        // out of proportion to its size.
        m_chunks.reserve(chunkCount);

        // The loop advances i at its end, when a chunk was kept. A dropped chunk lowers chunkCount
        // instead: with three blocks of which the second is empty, i stays at 1, the count falls
        // to 2 and the third block becomes chunk 1.
        for (uint32_t i = 0; i < chunkCount;)
        {
            uint32_t version = 0;
            const uint8_t* outerChunk = nullptr;
            if (int r = form.EnterChunk("CHNK", 100, 100, version, outerChunk))
                return r;
            uint32_t ignoredIndex = 0;
            // The stored index has to be there but is not used: a chunk's place among the kept
            // ones is its number.
            if (!form.Word(ignoredIndex))
                return form.Fail(kMeshFileFormatError, "\"CHNK\" cut short");

            // "MATL"
            {
                Material* material = nullptr;
                if (int r = ReadMaterial(form, materials, resource, material))
                    return r;
                // Put into the list at once, so that Clear releases it if a later step fails, and
                // so that the override text below finds it.
                m_materials.push_back(material);
                // The override file applies after every material, to it and again to those before; its messages
                // are the same each time, so they are logged once.
                if (overrideText)
                {
                    ApplyMeshOverrideText(overrideName ? overrideName : "mesh.txt",
                                          reinterpret_cast<const uint8_t*>(overrideText->data()), overrideText->size(),
                                          this, materials, resource, overrideLogged ? nullptr : &m_overrideMessages,
                                          !overrideLogged);
                    overrideLogged = true;
                }
            }

            // "GEOM"
            {
                const uint8_t* outer = nullptr;
                if (int r = form.EnterChunk("GEOM", 101, 104, version, outer))
                    return r;
                ChunkCreateInfo info;
                info.valid = 3;
                if (m_overrides.IsOn(MeshOverrides::kSoftwareLighting))
                    info.flags |= ChunkCreateInfo::kLitOnProcessor;
                // An override that was given passes 0 or 1; 2 goes in when the overrides say
                // nothing about the buffer. The indices follow the same scheme.
                info.bufferMode = m_overrides.present[MeshOverrides::kDynamicVertices]
                                      ? (m_overrides.value[MeshOverrides::kDynamicVertices] ? 1 : 0) : 2;
                info.memoryIndices = m_overrides.present[MeshOverrides::kDynamicIndices]
                                         ? (m_overrides.value[MeshOverrides::kDynamicIndices] ? 1 : 0) : 2;
                // The defaults stand for fields an older version does not have: version 101
                // carries neither T nor W, 102 adds W, and 103 puts T in front of it.
                uint32_t flags = 0, spare = 0, V = 0, F = 0, I = 0, R = 0, T = 1, W = 0;
                if (!form.Word(flags) || !form.Word(spare) || !form.Word(V) || !form.Word(F) || !form.Word(I) ||
                    !form.Word(R) || (version >= 103 && !form.Word(T)) || (version >= 102 && !form.Word(W)))
                    return form.Fail(kMeshFileFormatError, "\"GEOM\" header cut short");
                const int32_t kind = MeshPrimitiveKind(flags & 0x1F);
                if (kind < 0)
                    return form.Fail(kMeshFileFormatError, "unknown primitive kind");
                // Must be checked before the component array below is filled, as T is the bound of
                // that loop.
                if (T > kMeshMaxTextureSets)
                    return form.Fail(kMeshFileFormatError, "more than 8 texture coordinate sets");
                if (R != 0 && R != F)
                    return form.Fail(kMeshFileFormatError, "face normal count is neither 0 nor the triangle count");
                // The exact size of everything after the header. At version 104 with 24 vertices,
                // one set, 36 indices and 12 face normals it is 480 + 72 + 288 + 96 + 144 = 1080
                // bytes. The 64-bit sum cannot wrap, and once it fits, the copies below can read
                // from form.At() without further tests.
                const uint64_t needed = uint64_t(V) * (12 + 8 * uint64_t(T)) + uint64_t(I) * 2 + uint64_t(V) * 12 +
                                        (version >= 104 ? uint64_t(V) * 4 : 0) + uint64_t(R) * 12;
                if (needed > form.Left())
                    return form.Fail(kMeshFileFormatError, "\"GEOM\" counts larger than the chunk");
                if (version >= 102)
                {
                    // Hardware skinning needs a weight count from 1 up to the limit, a palette
                    // within its limit, vertex programs, and no override asking for software
                    // animation. The answer rests on values that belong to the whole mesh, not to
                    // this chunk.
                    if (m_maxWeightsPerVertex > 0 && m_maxWeightsPerVertex <= kHardwareWeightLimit &&
                        m_paletteSize <= kHardwarePaletteLimit && m_vertexProgramsAvailable &&
                        !m_overrides.IsOn(MeshOverrides::kSoftwareAnimation))
                        m_hardwareSkinning = true;
                }
                if (V == 0 || F == 0 || I == 0)
                {
                    // Nothing to draw: the chunk is dropped whatever else its counts and indices say,
                    // and the next "CHNK" takes its index.
                    form.Skip(needed);
                    if (form.At() != form.Limit())
                        return form.Fail(kMeshFileFormatError, "\"GEOM\" length disagrees with its counts");
                    form.LeaveChunk(outer);
                    // At this point the material is the one thing this block has added to the
                    // parallel lists, so taking it out puts them in step again.
                    if (m_materials.back())
                        m_materials.back()->Release();
                    m_materials.pop_back();
                    --chunkCount;
                    form.LeaveChunk(outerChunk);
                    continue;
                }
                // A 16-bit index ends at 65535, which is the last of 65536 vertices.
                if (V > 65536u)
                    return form.Fail(kMeshFileFormatError, "more vertices than 16-bit indices reach");
                // The triangles must be there in the indices, or picking and drawing would read past them.
                if (F > 0 && ((kind == 0 && uint64_t(F) * 3 > I) || ((kind == 1 || kind == 2) && uint64_t(F) + 2 > I)))
                    return form.Fail(kMeshFileFormatError, "fewer indices than the triangles need");
                if (W > 0)
                {
                    // Influences make the chunk a skinned one. Whether the display or the
                    // processor does the work follows from m_hardwareSkinning.
                    info.flags |= ChunkCreateInfo::kSkinned;
                    if (m_hardwareSkinning)
                    {
                        // The file's count is the bones acting on the chunk; a vertex takes at most the mesh's.
                        info.weightCount = int32_t(std::min(W, m_maxWeightsPerVertex));
                        info.boneCount = int32_t(m_paletteSize);
                        if (m_overrides.IsOn(MeshOverrides::kFloatBlendWeights))
                            info.flags |= ChunkCreateInfo::kFloatWeights;
                    }
                    else
                        info.flags |= ChunkCreateInfo::kSkinOnProcessor;
                }
                // Fetched from the list and not from the earlier variable: a rename in the
                // override text may have put another material there.
                Material* material = m_materials.back();
                GeometryChunk* chunk = material ? material->CreateChunk(V, F, I, R, kind, &info) : nullptr;
                if (!chunk)
                    return form.Fail(kMeshFileFormatError, "the material makes no chunk of this kind");
                // The chunk, its neighbours and its record of the file's values go in together, so
                // a failure further down still leaves the lists equally long.
                m_chunks.push_back(chunk);
                m_neighbours.emplace_back();
                m_asRead.push_back({true, flags, V, T, {}});

                if (V > 0)
                {
                    // Vertices start with a full first weight and index bytes of zero. A vertex
                    // that no bone names keeps these values, and ApplyInfluences reads the zero
                    // bytes as a vertex that has no influence so far.
                    if (m_hardwareSkinning && W > 0)
                    {
                        const int n = info.weightCount;
                        ComponentAccess floats = chunk->GetComponentForWrite(kVcWeight1 + n - 1);
                        ComponentAccess packed = chunk->GetComponentForWrite(kVcWeightBytes);
                        ComponentAccess bones = chunk->GetComponentForWrite(kVcBoneIndices);
                        for (uint32_t v = 0; v < V; ++v)
                        {
                            if ((info.flags & ChunkCreateInfo::kFloatWeights) && floats.data)
                                for (int k = 0; k < n; ++k)
                                {
                                    const float w = k == 0 ? 1.0f : 0.0f;
                                    std::memcpy(floats.data + size_t(v) * floats.stride + 4 * k, &w, 4);
                                }
                            else if (packed.data)
                            {
                                const uint32_t full = 0xFF000000u;
                                std::memcpy(packed.data + size_t(v) * packed.stride, &full, 4);
                            }
                            if (bones.data)
                                std::memset(bones.data + size_t(v) * bones.stride, 0, 4);
                        }
                    }
                    ComponentAccess position = chunk->GetComponentForWrite(kVcPosition);
                    // The colour component gets defaultColour first, and a version 104 block
                    // overwrites it further down with the colours from the file.
                    ComponentAccess colour = chunk->GetComponentForWrite(kVcColour);
                    ComponentAccess uv[kMeshMaxTextureSets];
                    for (uint32_t j = 0; j < T; ++j)
                        uv[j] = chunk->GetComponentForWrite(kVcTexCoord0 + int32_t(j));
                    const uint8_t* record = form.At();
                    const size_t recordSize = 12 + 8 * size_t(T);
                    bool setsDropped = false;
                    for (uint32_t j = 0; j < T; ++j)
                        setsDropped = setsDropped || !uv[j].data;
                    // When the material's vertex layout lacks one of the file's sets, the
                    // coordinates of all sets are kept here so that a save can write them back.
                    // Set j of vertex v starts at (v * T + j) * 2: with two sets, set 1 of vertex
                    // 2 starts at float 10.
                    std::vector<float>& kept = m_asRead.back().texCoords;
                    if (setsDropped)
                        kept.resize(size_t(V) * T * 2);
                    for (uint32_t v = 0; v < V; ++v, record += recordSize)
                    {
                        // An infinite coordinate would make the mesh's bounds infinite, so one bad
                        // vertex refuses the whole file.
                        if (!IsFinitePosition(record))
                            return form.Fail(kMeshFileFormatError, NonFinitePositionFault(v, i).c_str());
                        if (setsDropped)
                            std::memcpy(kept.data() + size_t(v) * T * 2, record + 12, 8 * size_t(T));
                        if (position.data)
                            std::memcpy(position.data + size_t(v) * position.stride, record, 12);
                        if (colour.data)
                            std::memcpy(colour.data + size_t(v) * colour.stride, &defaultColour, 4);
                        for (uint32_t j = 0; j < T; ++j)
                            if (uv[j].data)
                                std::memcpy(uv[j].data + size_t(v) * uv[j].stride, record + 12 + 8 * j, 8);
                    }
                    form.Skip(uint64_t(V) * recordSize);
                }
                if (I > 0)
                {
                    uint16_t* indices = chunk->GetIndicesForWrite();
                    const uint8_t* source = form.At();
                    for (uint32_t k = 0; k < I; ++k)
                    {
                        // Put together from single bytes, low byte first, so neither the host's
                        // byte order nor the address of the source matters.
                        const uint16_t index = uint16_t(source[2 * k] | source[2 * k + 1] << 8);
                        // Tested even for indices the chunk has no room for, since the file is
                        // damaged either way.
                        if (index >= V)
                            return form.Fail(kMeshFileFormatError, "an index beyond the vertices");
                        if (indices && k < chunk->GetIndexCount())
                            indices[k] = index;
                    }
                    form.Skip(uint64_t(I) * 2);
                }
                if (V > 0)
                {
                    ComponentAccess normal = chunk->GetComponentForWrite(kVcNormal);
                    if (normal.data)
                        for (uint32_t v = 0; v < V; ++v)
                            std::memcpy(normal.data + size_t(v) * normal.stride, form.At() + 12 * size_t(v), 12);
                    // The reader moves past the normals as one block after the loop, which also
                    // keeps it in place when the chunk has no normal component.
                    form.Skip(uint64_t(V) * 12);
                    if (version >= 104)
                    {
                        ComponentAccess colours = chunk->GetComponentForWrite(kVcColour);
                        if (colours.data)
                            for (uint32_t v = 0; v < V; ++v)
                                std::memcpy(colours.data + size_t(v) * colours.stride, form.At() + 4 * size_t(v), 4);
                        form.Skip(uint64_t(V) * 4);
                    }
                }
                if (R > 0)
                {
                    // The chunk may come without room for face normals, and the copy below needs a
                    // valid pointer with R entries behind it.
                    if (chunk->GetFaceCount() < R || !chunk->GetFaceNormals())
                        chunk->SetFaceCount(R);
                    chunk->MakeFaceNormalsUnique();
                    std::memcpy(chunk->GetFaceNormals(), form.At(), size_t(R) * 12);
                    form.Skip(uint64_t(R) * 12);
                }
                if (form.At() != form.Limit())
                    return form.Fail(kMeshFileFormatError, "\"GEOM\" length disagrees with its counts");
                form.LeaveChunk(outer);
            }

            // "NINF"
            if (form.PeekTag("NINF"))
            {
                const uint8_t* outer = nullptr;
                if (int r = form.EnterChunk("NINF", 100, 100, version, outer))
                    return r;
                const uint32_t F = m_chunks.back()->GetPrimitiveCount();
                if (uint64_t(F) * 12 > form.Left())
                    return form.Fail(kMeshFileFormatError, "\"NINF\" shorter than its triangles");
                // Three words per triangle, with the chunk in the upper and the triangle in the
                // lower 16 bits: 0x00010005 is triangle 5 of chunk 1. They can name chunks that
                // are still to come, so they are checked after the last chunk has been read.
                std::vector<uint32_t>& records = m_neighbours.back();
                records.resize(size_t(F) * 3);
                // The results of Word are not tested because the size check above has already
                // covered these reads.
                for (uint32_t& word : records)
                    form.Word(word);
                form.LeaveChunk(outer);
            }
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "unexpected bytes in \"CHNK\"");
            form.LeaveChunk(outerChunk);
            ++i;
        }

        // Neighbour words naming a chunk or triangle that is not there mean "no neighbour".
        for (size_t k = 0; k < m_neighbours.size(); ++k)
            for (uint32_t& word : m_neighbours[k])
                if (word != kMeshNoNeighbour &&
                    ((word >> 16) >= m_chunks.size() || (word & 0xFFFF) >= m_chunks[word >> 16]->GetPrimitiveCount()))
                    word = kMeshNoNeighbour;

        // "INFL", then "ATCH", each optional.
        if (form.PeekTag("INFL"))
        {
            uint32_t version = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("INFL", 100, 100, version, outer))
                return r;
            uint32_t boneCount = 0;
            // 60 bytes is the least a bone record takes: 4 for each of the two string headers, 12
            // for the position, 36 for the orientation and 4 for the list count.
            if (!form.Word(boneCount) || uint64_t(boneCount) * 60 > form.Left())
                return form.Fail(kMeshFileFormatError, "bone count larger than the chunk");
            m_bones.resize(boneCount);
            for (MeshBone& bone : m_bones)
            {
                uint32_t listCount = 0;
                if (!form.String(bone.name) || !form.String(bone.parent) || !form.Floats(bone.position, 3) ||
                    !form.Floats(bone.orientation, 9) || !form.Word(listCount) || uint64_t(listCount) * 8 > form.Left())
                    return form.Fail(kMeshFileFormatError, "bone record cut short");
                for (uint32_t l = 0; l < listCount; ++l)
                {
                    MeshInfluenceList list;
                    uint32_t entries = 0;
                    // An entry is 20 bytes: the vertex, the weight and a vector of three floats.
                    // With the count held to the bytes left, the reads in the loop below go
                    // untested.
                    if (!form.Word(list.chunk) || !form.Word(entries) || uint64_t(entries) * 20 > form.Left())
                        return form.Fail(kMeshFileFormatError, "influence list larger than the chunk");
                    list.entries.resize(entries);
                    for (MeshVertexWeight& e : list.entries)
                    {
                        form.Word(e.vertex);
                        form.Floats(&e.weight, 1);
                        form.Floats(e.vector, 3);
                    }
                    // Chunk and vertex numbers are checked while reading, so a list kept in
                    // m_bones points at a real chunk and at vertices that exist in it.
                    if (list.chunk >= m_chunks.size())
                        return form.Fail(kMeshFileFormatError, "influence list names a missing chunk");
                    for (const MeshVertexWeight& e : list.entries)
                        if (e.vertex >= m_chunks[list.chunk]->GetVertexCount())
                            return form.Fail(kMeshFileFormatError, "influence names a missing vertex");
                    // Empty lists are dropped, so they add nothing to the bone counts that a save
                    // writes.
                    if (!list.entries.empty())
                        bone.lists.push_back(std::move(list));
                }
            }
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "\"INFL\" length disagrees with its bones");
            form.LeaveChunk(outer);
        }
        if (form.PeekTag("ATCH"))
        {
            uint32_t version = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("ATCH", 100, 100, version, outer))
                return r;
            uint32_t count = 0;
            // The smallest attachment record has 52 bytes: a string header, nine floats of
            // orientation and three of position. The orientation comes first here, while a bone
            // record starts with its position.
            if (!form.Word(count) || uint64_t(count) * 52 > form.Left())
                return form.Fail(kMeshFileFormatError, "attachment count larger than the chunk");
            m_attachments.resize(count);
            for (MeshAttachment& a : m_attachments)
            {
                std::string name;
                if (!form.String(name) || !form.Floats(a.orientation, 9) || !form.Floats(a.position, 3))
                    return form.Fail(kMeshFileFormatError, "attachment record cut short");
                a.name = PooledString(name.c_str());
            }
            form.LeaveChunk(outer);
        }
        m_totalVertexCount = m_totalTriangleCount = 0;
        for (GeometryChunk* chunk : m_chunks)
        {
            m_totalVertexCount += chunk->GetVertexCount();
            m_totalTriangleCount += chunk->GetPrimitiveCount();
        }
        if (form.Left() != 0)
            return form.Fail(kMeshFileFormatError, "unexpected bytes before the end of the form");
        BuildSkeleton();
        // A bone that needs a palette entry beyond the declared size ends the load here, before
        // the bounds are measured.
        if (int r = ApplyInfluences())
            return r;
        ComputeBounds();
        return kMeshOk;
    }

    // Reads the whole block before asking the manager for anything, so a damaged block makes no
    // material. On success out carries a reference that the caller takes over.
    int IndexedMeshDefinition::ReadMaterial(Reader& form, MaterialManager* materials, Resource* resource,
                                            Material*& out)
    {
        const uint8_t* outer = nullptr;
        uint32_t version = 0;
        if (int r = form.EnterChunk("MATL", 102, 102, version, outer))
            return r;
        std::string decorated;
        if (!form.String(decorated))
            return form.Fail(kMeshFileFormatError, "material name cut short");
        uint32_t setCount = 0;
        // Each set is two strings, and a string has at least its 4-byte header; hence the 8.
        if (!form.Word(setCount) || uint64_t(setCount) * 8 > form.Left())
            return form.Fail(kMeshFileFormatError, "texture set count larger than the chunk");
        std::vector<std::pair<std::string, std::string>> sets(setCount);
        for (auto& set : sets)
            if (!form.String(set.first) || !form.String(set.second))
                return form.Fail(kMeshFileFormatError, "texture set cut short");
        uint32_t twoSided = 0;
        float opacity = 1.0f;
        float colours[4][3];
        float shininess = 0;
        uint32_t recordCount = 0;
        // The twelve floats are the red, green and blue of the ambient, diffuse, specular and
        // emissive colours, in that order. A texture record takes at least 12 bytes: slot, string
        // header and parameter.
        if (!form.Word(twoSided) || !form.Floats(&opacity, 1) || !form.Floats(&colours[0][0], 12) ||
            !form.Floats(&shininess, 1) || !form.Word(recordCount) || uint64_t(recordCount) * 12 > form.Left())
            return form.Fail(kMeshFileFormatError, "\"MATL\" cut short");
        struct PendingTexture
        {
            uint32_t slot;
            std::string name;
            uint32_t parameter;
        };
        std::vector<PendingTexture> textures(recordCount);
        for (auto& t : textures)
            if (!form.Word(t.slot) || !form.String(t.name) || !form.Word(t.parameter))
                return form.Fail(kMeshFileFormatError, "texture record cut short");
        form.LeaveChunk(outer);

        // Without a resource the textures come from m_textureDatabase and are looked for beside
        // m_textureOwner. Both decisions must follow the same rule, or a name would be looked up
        // in the wrong database.
        ResourceDatabase* const database = resource ? resource->GetDatabase() : m_textureDatabase;
        for (auto& t : textures)
            t.name = resource || !m_textureDatabase ? MakeSiblingPath(resource, t.name.c_str())
                                                    : MakeSiblingPathBeside(m_textureOwner.c_str(), t.name.c_str());

        Material* material = nullptr;
        const int answer = materials->GetMaterial(material, decorated.c_str());
        bool applyProperties = true;
        // The manager's default material is used as it is: textures, colours, flags and sets from
        // the file are not written into it.
        if (answer == kMaterialUsingDefault)
            applyProperties = false;
        else if (answer == kMaterialUnsupportedType)
            return form.Fail(kMeshUnsupportedMaterial, ("material \"" + decorated + "\" cannot be made").c_str());
        else if (answer != kMaterialOk || !material)
            return form.Fail(kMeshUnknownMaterial, ("material type of \"" + decorated + "\" unknown").c_str());
        if (applyProperties)
        {
            if (resource)
                material->SetTimeValue(resource->GetTimeValue());
            for (const auto& t : textures)
            {
                // Three outcomes: the texture is bound and the loop goes on; the channel is
                // unknown to the material and just the record is kept; or the texture failed and
                // an untextured material takes over.
                const int bound = material->SetTextureByName(int(t.slot), database, t.name.c_str(),
                                                             int32_t(t.parameter));
                if (bound == Material::kTextureDone)
                    continue;
                if (bound == Material::kTextureChannelNotHandled)
                {
                    // A kind standing in for one this display cannot run (a bump map under "onetex") keeps the
                    // name, so that a save writes back what was read.
                    material->SetTextureRecord(int(t.slot), PooledString(t.name.c_str()), int32_t(t.parameter));
                    continue;
                }
                PooledString name, kind;
                MaterialManager::SplitDecoratedName(decorated.c_str(), name, kind);
                // "arch.onetex" falls back to "arch.notex", keeping the name and changing the
                // kind.
                const std::string fallbackName = std::string(name.Text()) + ".notex";
                material->Release();
                // Cleared after the release so that the test below sees what the manager put there
                // and not the old pointer.
                material = nullptr;
                if (materials->GetMaterial(material, fallbackName.c_str()) != kMaterialOk || !material)
                {
                    if (material)
                        material->Release();
                    // If even the untextured kind cannot be made, a NullMaterial carries the
                    // decorated name from the file, so a save still writes the name that was read.
                    auto* placeholder = new NullMaterial(nullptr, kind);
                    placeholder->SetNames(PooledString(decorated.c_str()), name, kind);
                    material = placeholder;
                }
                // The remaining textures belonged to the material just released. The colours,
                // flags and sets below still go to its replacement.
                break;
            }
            DisplayMaterial& block = material->GetDisplayMaterial();
            Colour* targets[4] = {&block.ambient, &block.diffuse, &block.specular, &block.emissive};
            // The file stores no alpha for these colours, so it is set to 1; the mesh's
            // transparency comes from the opacity value alone.
            for (int c = 0; c < 4; ++c)
                *targets[c] = {colours[c][0], colours[c][1], colours[c][2], 1.0f};
            block.shininess = shininess;
            material->SetTwoSided(twoSided != 0);
            material->SetAlpha(opacity);
            // Materials are shared by name: a second mesh naming the same set must not list it twice.
            for (const auto& set : sets)
            {
                const PooledString key(set.first.c_str()), value(set.second.c_str());
                bool found = false;
                const PooledString had = material->FindTextureSetEx(key, found);
                if (!found || !(had == value))
                    material->AddTextureSet(key, value);
            }
        }
        out = material;
        return kMeshOk;
    }
    // Writes the fields in the order ReadMaterial takes them. A null material still gives a
    // complete block, with an empty name, no sets or textures, one-sided and an opacity of 1.
    void IndexedMeshDefinition::WriteMaterial(MeshBytesOut& out, const Material* material)
    {
        out.Tag("MATL");
        // The block's length is not known yet; its word is reserved here and filled in by Patch
        // once the last field is written.
        const size_t at = out.Placeholder();
        out.Word(102);
        out.String(material ? material->GetDecoratedName().Text() : "");
        // The count has to stand in front of the entries, so the sets are walked twice, first to
        // count them. The texture records below are handled the same way.
        uint32_t setCount = 0;
        if (material)
            for (const auto& set : material->GetTextureSets())
            {
                (void)set;
                ++setCount;
            }
        out.Word(setCount);
        if (material)
            for (const auto& set : material->GetTextureSets())
            {
                out.String(set.first.Text());
                out.String(set.second.Text());
            }
        out.Word(material && material->IsTwoSided() ? 1 : 0);
        out.Float(material ? material->GetAlpha() : 1.0f);
        DisplayMaterial block;
        if (material)
            block = material->GetDisplayMaterial();
        const Colour* colours[4] = {&block.ambient, &block.diffuse, &block.specular, &block.emissive};
        for (const Colour* c : colours)
        {
            out.Float(c->r);
            out.Float(c->g);
            out.Float(c->b);
        }
        out.Float(block.shininess);
        uint32_t recordCount = 0;
        if (material)
            for (const TextureRecord& record : material->GetTextureRecords())
            {
                (void)record;
                ++recordCount;
            }
        out.Word(recordCount);
        if (material)
            for (const TextureRecord& record : material->GetTextureRecords())
            {
                out.Word(uint32_t(record.channel));
                out.String(record.name.Text());
                // The cast keeps the 32 bits unchanged, and ReadMaterial casts them back to a
                // signed value.
                out.Word(uint32_t(record.source));
            }
        out.Patch(at);
    }

    int IndexedMeshDefinition::ApplyInfluences()
    {
        return ApplyInfluences(m_bones, m_chunks, m_paletteSize, m_fault);
    }

    // Turns the bones' influence lists into the weights and palette indices stored at the vertices
    // of hardware-skinned chunks. Bones are taken in record order, so the first bone that names a
    // vertex fills its first place and later bones the ones after it.
    int IndexedMeshDefinition::ApplyInfluences(const std::vector<MeshBone>& bones,
                                               const std::vector<GeometryChunk*>& chunks, uint32_t paletteSize,
                                               std::string& fault)
    {
        for (size_t i = 0; i < bones.size(); ++i)
            for (const MeshInfluenceList& list : bones[i].lists)
            {
                // The chunk index comes from the file.
                if (list.chunk >= chunks.size())
                    continue;
                GeometryChunk* chunk = chunks[list.chunk];
                const uint32_t count = chunk->GetVertexCount();
                // Chunks skinned on the processor are left out, and so is a list with more entries
                // than the chunk has vertices.
                if ((chunk->GetFlags() & kSoftwareSkinnedChunkFlag) || count < list.entries.size())
                    continue;
                // Packed byte weights are preferred. If the chunk has none, the loop looks for a
                // component of one to four floats, and n remembers how many floats a vertex has
                // there.
                ComponentAccess bytes = chunk->GetComponentForWrite(kVcWeightBytes);
                ComponentAccess floats;
                int n = 0;
                for (int k = 1; k <= 4 && !bytes.data; ++k)
                {
                    floats = chunk->GetComponentForWrite(kVcWeight1 + k - 1);
                    if (floats.data)
                    {
                        n = k;
                        break;
                    }
                }
                ComponentAccess indices = chunk->GetComponentForWrite(kVcBoneIndices);
                if (!indices.data || (!bytes.data && !floats.data))
                    continue;
                // The chunk's user data is its palette, with bone numbers as entries. A bone seen
                // before on this chunk gets the same entry again, so a second list of the same
                // bone takes no further room.
                const int32_t slot = chunk->FindOrAddUserData(uint32_t(i));
                // Index bytes are three registers per palette entry: an entry beyond the palette the file declared
                // would reach past the program's constants (and past 255 in the byte).
                if (slot < 0 || uint32_t(slot) >= paletteSize)
                {
                    fault = "bone \"" + bones[i].name + "\" takes palette entry " + std::to_string(slot) +
                              " of chunk " + std::to_string(list.chunk) + " beyond the palette of " +
                              std::to_string(paletteSize);
                    return kMeshFileFormatError;
                }
                // With three registers per entry, palette entry 7 gives the byte 21.
                const uint8_t index = uint8_t(3 * slot);
                for (const MeshVertexWeight& record : list.entries)
                {
                    if (record.vertex >= count)
                        continue;
                    uint8_t* idx = indices.data + size_t(record.vertex) * indices.stride;
                    const float w = record.weight;
                    if (bytes.data)
                    {
                        uint8_t* wb = bytes.data + size_t(record.vertex) * bytes.stride;
                        // kFreeSlot marks the next place to fill. If a vertex is named first by
                        // palette entry 2 and then by entry 5, its indices go from 6, free, 0, 0
                        // to 6, 15, free, 0. Without a marker s is 0, which starts the vertex at
                        // its first place.
                        int s = idx[3] == kFreeSlot ? 3 : idx[2] == kFreeSlot ? 2 : idx[1] == kFreeSlot ? 1 : 0;
                        // The fraction is cut off, not rounded: a weight of 0.5 is stored as 127.
                        // The clamp keeps a weight outside 0 to 1 from wrapping around in the
                        // byte.
                        const uint8_t packed = uint8_t(std::clamp(w, 0.0f, 1.0f) * 255.0f);
                        if (s == 0)
                        {
                            wb[0] = packed;
                            // The marker stays behind after a vertex's last influence; the weight
                            // at its place is zero from here on.
                            wb[1] = wb[2] = wb[3] = 0;
                            idx[0] = index;
                            idx[1] = kFreeSlot;
                            idx[2] = idx[3] = 0;
                        }
                        else
                        {
                            wb[s] = packed;
                            idx[s] = index;
                            if (s < 3)
                                idx[s + 1] = kFreeSlot;
                        }
                        continue;
                    }
                    float* weights = reinterpret_cast<float*>(floats.data + size_t(record.vertex) * floats.stride);
                    auto setWeight = [&](int k, float v) { std::memcpy(weights + k, &v, 4); };
                    // With a single weight there is no second place to mark, so each influence
                    // simply overwrites the one before it.
                    if (n == 1)
                    {
                        setWeight(0, w);
                        idx[0] = index;
                        idx[1] = idx[2] = idx[3] = 0;
                        continue;
                    }
                    int s = 0;
                    // Looks from the last float weight downwards and not beyond n, because a
                    // marker in a later index byte has no weight to go with it.
                    for (int k = n - 1; k >= 1; --k)
                        if (idx[k] == kFreeSlot)
                        {
                            s = k;
                            break;
                        }
                    if (s == 0)
                    {
                        for (int k = 0; k < n; ++k)
                            setWeight(k, k == 0 ? w : 0.0f);
                        idx[0] = index;
                        idx[1] = kFreeSlot;
                        idx[2] = idx[3] = 0;
                    }
                    else
                    {
                        setWeight(s, w);
                        idx[s] = index;
                        if (s < 3)
                            idx[s + 1] = kFreeSlot;
                    }
                }
                // Tells the chunk that its vertex data was written to, after the list is done.
                chunk->MarkChanged(true);
            }
        return kMeshOk;
    }

    // Picks a root, gives the other bones a valid parent below it and then builds one node per
    // bone. It corrects the parent names in m_bones as well, so a save writes the tree that was
    // actually built.
    void IndexedMeshDefinition::BuildSkeleton()
    {
        m_skeletonRoot = -1;
        for (MeshBone& bone : m_bones)
            bone.parentIndex = -1;
        for (size_t i = 0; i < m_bones.size(); ++i)
            if (m_bones[i].parent.empty())
            {
                // The first bone without a parent name is the root. If there is none, no nodes are
                // made and m_skeletonNode stays null.
                m_skeletonRoot = int32_t(i);
                break;
            }
        if (m_skeletonRoot < 0)
            return;
        const std::string rootName = m_bones[size_t(m_skeletonRoot)].name;
        for (size_t i = 0; i < m_bones.size(); ++i)
            if (int32_t(i) != m_skeletonRoot && m_bones[i].parent.empty())
                m_bones[i].parent = rootName;
        for (size_t i = 0; i < m_bones.size(); ++i)
        {
            if (int32_t(i) == m_skeletonRoot)
                continue;
            // Bones name their parents by text, and the first bone with that name wins when names
            // repeat. A name that no bone has leaves -1 here, and the root takes the bone.
            int32_t parent = -1;
            for (size_t j = 0; j < m_bones.size(); ++j)
                if (m_bones[j].name == m_bones[i].parent)
                {
                    parent = int32_t(j);
                    break;
                }
            // A parent that is the bone itself or one of its descendants would close a loop: the root takes it.
            for (int32_t up = parent, steps = 0; up >= 0 && steps <= int32_t(m_bones.size()); up = m_bones[size_t(up)].parentIndex, ++steps)
                if (up == int32_t(i))
                {
                    // If B names C and C names B, B is linked to C first; C then finds itself
                    // above B and goes to the root instead.
                    parent = -1;
                    break;
                }
            if (parent < 0)
            {
                parent = m_skeletonRoot;
                m_bones[i].parent = rootName;
            }
            // Stored right away, because the loop test for the bones that follow climbs through
            // these indices.
            m_bones[i].parentIndex = parent;
        }

        // The nodes: one bone each, hung in record order below the bone its record names.
        std::vector<ParticleBone*> nodes(m_bones.size());
        // Nodes are all made before any is linked, since a bone's parent may stand later in the
        // file.
        for (size_t i = 0; i < m_bones.size(); ++i)
        {
            const MeshBone& record = m_bones[i];
            nodes[i] = new ParticleBone();
            nodes[i]->SetName(PooledString(record.name.c_str()));
            Matrix3 rotation;
            std::memcpy(rotation.m, record.orientation, sizeof rotation.m);
            nodes[i]->SetPositionAndOrientation(Vector3(record.position[0], record.position[1], record.position[2]),
                                                Quaternion::FromMatrix3(rotation));
        }
        for (size_t i = 0; i < m_bones.size(); ++i)
            if (m_bones[i].parentIndex >= 0)
                nodes[size_t(m_bones[i].parentIndex)]->AddChild(nodes[i]);
        // Each node's creation reference is given back, as its parent now holds one. The root has
        // no parent: its reference is kept in m_skeletonNode until Clear.
        for (size_t i = 0; i < nodes.size(); ++i)
            if (int32_t(i) != m_skeletonRoot)
                nodes[i]->Release();
        m_skeletonNode = nodes[size_t(m_skeletonRoot)];
    }

    // Makes an AttachmentPoint on the instance for each record whose name starts with "a" or "A"
    // and passes over the others. With a skeleton the point goes on the bone its name asks for,
    // and the record's pose is converted to that bone's frame.
    void IndexedMeshDefinition::CreateAttachmentPoints(IndexedMeshInstance* instance) const
    {
        if (!instance)
            return;
        for (const MeshAttachment& record : m_attachments)
        {
            const char* name = record.name.Text();
            if (name[0] != 'a' && name[0] != 'A')
                continue;
            Matrix3 rotation;
            std::memcpy(rotation.m, record.orientation, sizeof rotation.m);
            Quaternion orientation = Quaternion::FromMatrix3(rotation);
            Vector3 position(record.position[0], record.position[1], record.position[2]);
            std::string pointName, boneName;
            SplitAttachmentName(name, pointName, boneName);
            auto* point = new AttachmentPoint(PooledString(boneName.c_str()));
            point->SetName(PooledString(pointName.c_str()));
            if (!m_skeletonNode)
            {
                instance->AttachToBone(point, false);
                // Set after attaching, and unconverted, because without a skeleton there are no
                // bones to carry the pose through.
                point->SetPositionAndOrientation(position, orientation);
            }
            else if (instance->AttachToBone(point, true))
            {
                // The record is in the mesh's frame: carry it down through the bones above the point.
                std::vector<const Particle*> chain;
                // Collected from the point's bone upwards and then walked backwards, so the bone
                // nearest the instance is undone first. The instance's own pose is not part of the
                // mesh's frame and is left out.
                for (const Particle* node = point->GetParent(); node && node != instance; node = node->GetParent())
                    chain.push_back(node);
                for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                {
                    const Particle* node = *it;
                    const Matrix3& r = node->GetOrientation();
                    const Vector3 d = position - node->GetPosition();
                    // Multiplies by the transposed matrix, which undoes a rotation. With unrotated
                    // bones at (1, 0, 0) and, below it, (0.5, 0, 0), a record at (3, 0, 0) becomes
                    // (2, 0, 0) and then (1.5, 0, 0).
                    position = Vector3(r.At(0, 0) * d.x + r.At(1, 0) * d.y + r.At(2, 0) * d.z,
                                       r.At(0, 1) * d.x + r.At(1, 1) * d.y + r.At(2, 1) * d.z,
                                       r.At(0, 2) * d.x + r.At(1, 2) * d.y + r.At(2, 2) * d.z);
                    orientation = Particle::Multiply(Particle::Conjugate(node->GetOrientationQuaternion()), orientation);
                }
                point->SetPositionAndOrientation(position, orientation);
            }
            else
            {
                // The bone is not in the skeleton: the point hangs directly on the instance, where
                // the record's pose needs no conversion.
                point->SetPositionAndOrientation(position, orientation);
                instance->AddChild(point);
            }
            // Gives back the creation reference; from here on the node above the point keeps it
            // alive.
            point->Release();
        }
    }

    // Without a resource the owner's name is empty, which leaves the bare file name.
    std::string MakeSiblingPath(const Resource* resource, const char* name)
    {
        return MakeSiblingPathBeside(resource ? resource->GetName().Text() : "", name);
    }

    // Joins the folder of the owner with the file part of the name; folders written in the name
    // itself are dropped. If the two do not fit together the result is an empty string.
    std::string MakeSiblingPathBeside(const char* ownerName, const char* name)
    {
        PathBuffer folder(ownerName ? ownerName : "");
        PathStripFileName(folder, false);
        PathBuffer file(name ? name : "");
        PathStripDirectory(file);
        if (!PathAppend(folder, file))
            return std::string();
        return folder.text;
    }

    // Takes the box around the vertex positions of all chunks and derives the centre and two radii
    // from it. The radii are half the box's diagonal, so the sphere encloses the box and may be
    // larger than the vertices need.
    void IndexedMeshDefinition::ComputeBounds()
    {
        // Starting from the ends of the float range makes the first vertex replace all six values.
        float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        for (GeometryChunk* chunk : m_chunks)
        {
            ComponentAccess p = chunk->GetComponent(kVcPosition);
            if (!p.data)
                continue;
            for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
            {
                float xyz[3];
                std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min(lo[k], xyz[k]);
                    hi[k] = std::max(hi[k], xyz[k]);
                }
            }
        }
        // The limits are still crossed when no position was seen, as with a mesh whose chunks were
        // all dropped; the bounds are then zero.
        if (lo[0] > hi[0])
        {
            std::fill(m_boundsCentre, m_boundsCentre + 3, 0.0f);
            m_boundsRadius = m_horizontalRadius = 0;
            return;
        }
        double d2 = 0, h2 = 0;
        for (int k = 0; k < 3; ++k)
        {
            m_boundsCentre[k] = (lo[k] + hi[k]) * 0.5f;
            // Worked out in double so that squaring a large extent does not overflow. A box of 4
            // by 3 by 12 has the diagonal 13 and the radius 6.5; the horizontal radius uses the
            // first two axes, whose diagonal is 5, and comes to 2.5.
            const double e = double(hi[k]) - double(lo[k]);
            d2 += e * e;
            if (k < 2)
                h2 += e * e;
        }
        m_boundsRadius = float(std::sqrt(d2) * 0.5);
        m_horizontalRadius = float(std::sqrt(h2) * 0.5);
    }

    // Counts influence lists, so a bone with two lists on the chunk counts twice. The result is
    // the word that, when loaded again, decides by being above 0 whether the chunk is skinned.
    uint32_t IndexedMeshDefinition::CountInfluencingBones(uint32_t chunk) const
    {
        uint32_t n = 0;
        for (const MeshBone& bone : m_bones)
            for (const MeshInfluenceList& list : bone.lists)
                n += list.chunk == chunk ? 1 : 0;
        return n;
    }

    // An estimate with fixed amounts for the definition, its bones and its attachments, plus the
    // vertex and index data. A chunk of 24 vertices with a stride of 32 and 36 indices adds 768 +
    // 72 bytes. Textures, neighbours, influence entries and pick trees are not counted.
    uint64_t IndexedMeshDefinition::GetMemorySize() const
    {
        uint64_t size = 128 + 112 * uint64_t(m_bones.size()) + 52 * uint64_t(m_attachments.size());
        for (GeometryChunk* chunk : m_chunks)
            size += uint64_t(chunk->GetStride()) * chunk->GetVertexCount() + 2 * uint64_t(chunk->GetIndexCount());
        return size;
    }

    // Makes the display buffers of the chunks ahead of the first draw. No display means nothing to
    // do and counts as success.
    int IndexedMeshDefinition::PrepareChunks(Display* display)
    {
        if (!display)
            return kMeshOk;
        int result = kMeshOk;
        for (GeometryChunk* chunk : m_chunks)
        {
            GeometryChunkSingleStream* stream = chunk->AsSingleStream();
            // A failure is remembered but does not stop the loop, so the other chunks still get
            // their buffers. Upload is tried once the chunk is ready, and just for chunks that
            // have a single stream.
            if (!chunk->IsReady(0, 0, 0, 0) || (stream && !stream->Upload(*display)))
                result = kMeshChunkCreateFailed;
        }
        return result;
    }

    // Writes the definition in the layout LoadFromMemory reads, replacing what bytes held. A
    // display is needed just to translate vertex colours and may be null.
    void IndexedMeshDefinition::SaveToMemory(Display* display, std::vector<uint8_t>& bytes) const
    {
        bytes.clear();
        MeshBytesOut out(bytes);
        out.Tag("QIRF");
        const size_t form = out.Placeholder();
        out.Tag("IDXM");

        out.Tag("INFO");
        // The inner blocks follow one another, so they can share this variable. The form and each
        // "CHNK" stay open around them and keep their own.
        size_t at = out.Placeholder();
        out.Word(102);
        out.Floats(m_referencePosition, 3);
        out.Floats(m_referenceOrientation, 4);
        out.Word(uint32_t(m_chunks.size()));
        out.Word(m_maxWeightsPerVertex);
        out.Word(m_paletteSize);
        out.Patch(at);

        for (uint32_t k = 0; k < m_chunks.size(); ++k)
        {
            GeometryChunk* chunk = m_chunks[k];
            const Material* material = m_materials[k];
            out.Tag("CHNK");
            const size_t chunkAt = out.Placeholder();
            out.Word(100);
            out.Word(k);

            WriteMaterial(out, material);

            out.Tag("GEOM");
            at = out.Placeholder();
            out.Word(104);
            const uint32_t flags = chunk->GetFlags();
            const uint32_t V = chunk->GetVertexCount();
            const uint32_t F = chunk->GetPrimitiveCount();
            const uint32_t I = chunk->GetIndexCount();
            const bool strip = (flags & 0x18) != 0;
            // No face normals are written if either bit of 0x18 is set, and otherwise no more than
            // there are triangles.
            const uint32_t R = strip ? 0 : std::min(chunk->GetFaceCount(), F);
            // The chunk's own sets, then those its material dropped on load as the file had them.
            const ChunkAsRead* asRead = k < m_asRead.size() && m_asRead[k].fromFile ? &m_asRead[k] : nullptr;
            // The kept coordinates fit as long as the chunk still has the vertex count it was read
            // with; after a change they are left out.
            const std::vector<float>* kept =
                asRead && asRead->vertices == V && !asRead->texCoords.empty() ? &asRead->texCoords : nullptr;
            const uint32_t keptSets = kept ? asRead->sets : 0;
            ComponentAccess uv[kMeshMaxTextureSets];
            uint32_t T = 0;
            for (int32_t j = 0; j < int32_t(kMeshMaxTextureSets); ++j)
            {
                ComponentAccess a = chunk->GetComponent(kVcTexCoord0 + j);
                // A set is written if the chunk has it or the file had it, and the chunk's own
                // data wins. Sets below keptSets are all taken, so within that range the place in
                // uv equals the set's number.
                if (a.data || uint32_t(j) < keptSets)
                    uv[T++] = a;
            }
            // A chunk that came from a file gets back the flags it was read with, not those the
            // chunk carries now.
            out.Word(asRead ? asRead->flags : flags);
            out.Float(chunk->GetStoredValue());
            out.Word(V);
            out.Word(F);
            out.Word(I);
            out.Word(R);
            out.Word(T);
            out.Word(CountInfluencingBones(k));
            ComponentAccess position = chunk->GetComponent(kVcPosition);
            for (uint32_t v = 0; v < V; ++v)
            {
                // A component the chunk does not have is written as zeros, since the record's size
                // must match the counts in the header.
                float xyz[3] = {0, 0, 0};
                if (position.data)
                    std::memcpy(xyz, position.data + size_t(v) * position.stride, 12);
                out.Floats(xyz, 3);
                for (uint32_t j = 0; j < T; ++j)
                {
                    float st[2];
                    // A null component can only be a set below keptSets, so kept is valid in the
                    // other branch and j is the right index into it.
                    if (uv[j].data)
                        std::memcpy(st, uv[j].data + size_t(v) * uv[j].stride, 8);
                    else
                        std::memcpy(st, kept->data() + (size_t(v) * keptSets + j) * 2, 8);
                    out.Floats(st, 2);
                }
            }
            const uint16_t* indices = chunk->IndexArray().Data();
            for (uint32_t i = 0; i < I; ++i)
                out.Half(indices ? indices[i] : 0);
            ComponentAccess normal = chunk->GetComponent(kVcNormal);
            for (uint32_t v = 0; v < V; ++v)
            {
                float n[3] = {0, 0, 0};
                if (normal.data)
                    std::memcpy(n, normal.data + size_t(v) * normal.stride, 12);
                out.Floats(n, 3);
            }
            ComponentAccess colour = chunk->GetComponent(kVcColour);
            for (uint32_t v = 0; v < V; ++v)
            {
                uint32_t word = 0xFFFFFFFFu;
                if (colour.data)
                {
                    std::memcpy(&word, colour.data + size_t(v) * colour.stride, 4);
                    // The stored word is in the display's own layout. It is unpacked and written
                    // with red in the lowest byte: red 1, green 0.5, blue 0 and alpha 1 give
                    // 0xFF007FFF. Without a display the word goes out as stored.
                    if (display)
                    {
                        Colour c;
                        display->UnpackColour(c, word);
                        auto byte = [](float f) { return uint32_t(std::clamp(f, 0.0f, 1.0f) * 255.0f); };
                        word = byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
                    }
                }
                out.Word(word);
            }
            // If the pointer is null, zeros are written from a temporary array, which lives until
            // the Floats call has returned.
            const float* faces = chunk->GetFaceNormals();
            for (uint32_t r = 0; r < R; ++r)
                out.Floats(faces ? faces + 3 * size_t(r) : std::array<float, 3>{}.data(), 3);
            out.Patch(at);

            // The block is optional in the file, so a chunk without neighbour records simply goes
            // without it.
            if (F > 0 && k < m_neighbours.size() && !m_neighbours[k].empty())
            {
                out.Tag("NINF");
                at = out.Placeholder();
                out.Word(100);
                for (uint32_t word : m_neighbours[k])
                    out.Word(word);
                out.Patch(at);
            }
            out.Patch(chunkAt);
        }
        if (!m_bones.empty())
        {
            out.Tag("INFL");
            at = out.Placeholder();
            out.Word(100);
            out.Word(uint32_t(m_bones.size()));
            for (const MeshBone& bone : m_bones)
            {
                out.String(bone.name.c_str());
                out.String(bone.parent.c_str());
                out.Floats(bone.position, 3);
                out.Floats(bone.orientation, 9);
                out.Word(uint32_t(bone.lists.size()));
                for (const MeshInfluenceList& list : bone.lists)
                {
                    // Chunks are written in list order, so this index still names the same chunk
                    // when the file is read back.
                    out.Word(list.chunk);
                    out.Word(uint32_t(list.entries.size()));
                    for (const MeshVertexWeight& e : list.entries)
                    {
                        out.Word(e.vertex);
                        out.Float(e.weight);
                        out.Floats(e.vector, 3);
                    }
                }
            }
            out.Patch(at);
        }
        if (!m_attachments.empty())
        {
            out.Tag("ATCH");
            at = out.Placeholder();
            out.Word(100);
            out.Word(uint32_t(m_attachments.size()));
            for (const MeshAttachment& a : m_attachments)
            {
                out.String(a.name.Text());
                // Orientation before position, the reverse of the bone records above, because the
                // loader reads them in this order.
                out.Floats(a.orientation, 9);
                out.Floats(a.position, 3);
            }
            out.Patch(at);
        }
        // The outermost length comes last, when everything inside the form has been written.
        out.Patch(form);
    }

    int IndexedMeshDefinition::Save(Display* display, File& file) const
    {
        // Built whole in memory first, because the block lengths are filled in afterwards. A short
        // write is reported as kMeshFileOpenError.
        std::vector<uint8_t> bytes;
        SaveToMemory(display, bytes);
        return file.Write(bytes.data(), int(bytes.size()), 1) == int(bytes.size()) ? kMeshOk : kMeshFileOpenError;
    }
}
