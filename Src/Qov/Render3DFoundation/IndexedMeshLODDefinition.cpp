/*
 * Reads, builds and writes a mesh that exists in several levels of detail. Two paths fill the same
 * members: a binary form parsed chunk by chunk, and a text descriptor that loads a plain mesh per
 * level and shares its chunks and materials. Levels, neighbour records and per-bone influence sets
 * are indexed by the same level number, with the threshold levels first and the levels without one
 * after them. Both paths end by copying one level into the base class's arrays, so the plain-mesh
 * interface shows that level. An error can leave partly filled arrays, which the next load clears.
 */
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/Render3DFoundation/MeshChunkIO.h"
#include "Qov/Render3DFoundation/MeshOverrideFileParser.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Marks a triangle edge with nothing across it. A neighbour word otherwise holds a chunk
        // in its high half and a triangle in its low half, so this value has to be tested before a
        // word is split; it would read as chunk 65535, triangle 65535.
        constexpr uint32_t kLodNoNeighbour = 0xFFFFFFFFu;

        // What is wrong with the level selector's numbers, or null: an offset or cut-off that is not finite
        // would select nothing sensible, and a negative multiplier turns every size value below every threshold.
        const char* LodTuningFault(float offset, float multiplier, float animationCutOff)
        {
            if (!std::isfinite(offset))
                return "\"offset\" is not a finite number";
            // The finite test also catches NaN, for which "multiplier < 0" is false and which
            // would otherwise pass. A multiplier of exactly 0 is accepted.
            if (!std::isfinite(multiplier) || multiplier < 0.0f)
                return "\"multiplier\" is negative or not a finite number";
            if (!std::isfinite(animationCutOff))
                return "\"animationCutOff\" is not a finite number";
            return nullptr;
        }

        // The whole file, resolved through the resource's database when there is one; false when it cannot be
        // opened or read, with the path it tried.
        bool LodReadWholeFile(Resource* resource, const char* fileName, std::string& path, std::vector<uint8_t>& bytes)
        {
            ResourceDatabase* database = resource ? resource->GetDatabase() : nullptr;
            char resolved[kMaxPath];
            // snprintf returns the length the whole name needs, so a name that does not fit is
            // refused instead of being opened cut short. A name of exactly the buffer's size fails
            // too, because the terminator needs the last byte.
            const bool ok = database ? database->Qualify(resolved, sizeof resolved, fileName)
                                     : std::snprintf(resolved, sizeof resolved, "%s", fileName) < int(sizeof resolved);
            // Handed back before the read is tried, so that the caller has the path even when
            // reading fails. It is empty when no path could be formed.
            path = ok ? resolved : "";
            if (!ok)
                return false;
            return ReadWholeFile(resolved, bytes);
        }

        // Tells a threshold from a name in the descriptor by its characters alone, without
        // parsing: "0.25" passes and so would "1.2.3", while "-1" and "1e3" count as names because
        // neither a sign nor an exponent is in the set.
        bool LodIsNumber(const char* text)
        {
            for (const char* p = text; *p; ++p)
                if (!std::strchr("1234567890.", *p))
                    return false;
            return true;
        }

        // The root of a loaded mesh's skeleton: its first bone without a parent name (the hierarchy gives every
        // other such bone the root's name).
        int32_t LodRootIndex(const std::vector<MeshBone>& bones)
        {
            // The lowest such index wins, wherever it stands in the array. The result is -1 for an
            // empty array or one in which all bones name a parent, and LodSkeletonWalk turns that
            // into an empty walk.
            for (size_t i = 0; i < bones.size(); ++i)
                if (bones[i].parent.empty())
                    return int32_t(i);
            return -1;
        }

        // The bones of a skeleton in depth-first order from the root, each with its child count.
        std::vector<std::pair<std::string, size_t>> LodSkeletonWalk(const std::vector<MeshBone>& bones, int32_t root)
        {
            // Two skeletons with equal walks have the same names in the same tree shape: a
            // depth-first list of names with child counts can be unfolded into one tree only.
            // Positions and orientations take no part in it.
            std::vector<std::pair<std::string, size_t>> walk;
            if (root < 0)
                return walk;
            std::vector<int32_t> stack{root};
            // In a proper tree the stack runs empty after one entry per bone. The size test ends
            // the loop when parent indices form a cycle, at the latest with one entry more than
            // there are bones.
            while (!stack.empty() && walk.size() <= bones.size())
            {
                const int32_t at = stack.back();
                stack.pop_back();
                std::vector<int32_t> children;
                // The root is left out of the children so that a root whose parent index is its
                // own does not become its own child and get walked again.
                for (size_t i = 0; i < bones.size(); ++i)
                    if (bones[i].parentIndex == at && int32_t(i) != root)
                        children.push_back(int32_t(i));
                walk.emplace_back(bones[size_t(at)].name, children.size());
                // Pushed last to first so that the child with the lowest index is popped next.
                // With root 0, children 1 and 3, and bone 2 under 1, the stack holds 3, 1; then 1
                // is popped, 2 is pushed and popped, and 3 comes last, giving 0, 1, 2, 3.
                for (auto c = children.rbegin(); c != children.rend(); ++c)
                    stack.push_back(*c);
            }
            return walk;
        }
    }

    // The reference list is allocated here and replaced, not dropped, by ClearLevels, so the
    // loaders and SaveToMemory can dereference m_references without a null test.
    IndexedMeshLODDefinition::IndexedMeshLODDefinition(const MeshOverrides& overrides)
        : IndexedMeshDefinition(overrides), m_references(std::make_shared<std::vector<LodMeshReference>>())
    {
    }

    IndexedMeshLODDefinition::~IndexedMeshLODDefinition() { ClearLevels(); }

    // Puts the level data and the tuning back to their defaults; the descriptor loader relies on
    // these values for keys the text leaves out. The inherited arrays are not touched, which is
    // why the loaders call Clear as well.
    void IndexedMeshLODDefinition::ClearLevels()
    {
        m_thresholds.clear();
        m_calcPoint = 0;
        m_offset = 0;
        m_multiplier = 1.0f;
        m_animationCutOff = 0;
        // A new list instead of emptying the old one: the list is shared by pointer, and whoever
        // still holds the old pointer keeps its contents unchanged.
        m_references = std::make_shared<std::vector<LodMeshReference>>();
        m_levels.clear();
        m_boneLevels.clear();
        m_levelNeighbours.clear();
    }

    // Stores the numbers as given. The loaders run LodTuningFault on what they read, so a caller
    // that sets them here has to supply finite values and a multiplier that is not negative, or a
    // file saved from them will be refused on loading.
    void IndexedMeshLODDefinition::SetTuning(int32_t calcPoint, float offset, float multiplier, float animationCutOff)
    {
        m_calcPoint = calcPoint;
        m_offset = offset;
        m_multiplier = multiplier;
        m_animationCutOff = animationCutOff;
    }

    // Three words per triangle, one for each edge, or an empty list when the level or chunk does
    // not exist or came without records. The static empty vector lets the function return a
    // reference in that case as well.
    const std::vector<uint32_t>& IndexedMeshLODDefinition::GetLevelNeighbours(uint32_t level, uint32_t chunk) const
    {
        static const std::vector<uint32_t> none;
        if (level >= m_levelNeighbours.size() || chunk >= m_levelNeighbours[level].size())
            return none;
        return m_levelNeighbours[level][chunk];
    }

    // Takes display and material manager from the kernel and picks the binary or the descriptor
    // path. The display may be null: vertex programs then count as unavailable, and the binary
    // path gives no level hardware skinning.
    int IndexedMeshLODDefinition::LoadWithKernel(RenderKernel* kernel, Resource* resource, const char* fileName,
                                                 bool descriptor)
    {
        if (!kernel || !kernel->GetMaterialManager())
            return kMeshNoMaterialManager;
        m_vertexProgramsAvailable = kernel->GetDisplay() && kernel->GetDisplay()->HasCapability(kCapVertexPrograms);
        return descriptor ? LoadDescriptor(kernel->GetDisplay(), kernel->GetMaterialManager(), resource, fileName,
                                           0xFFFFFFFFu)
                          : Load(kernel->GetDisplay(), kernel->GetMaterialManager(), resource, fileName, 0xFFFFFFFFu);
    }

    // Reads the files and leaves the parsing to LoadFromMemory. When reading fails, the reader's
    // fault text is taken over and nothing is parsed.
    int IndexedMeshLODDefinition::Load(Display* display, MaterialManager* materials, Resource* resource,
                                       const char* fileName, uint32_t defaultColour)
    {
        m_fault.clear();
        // The file and the override text beside it ("arm.mesh.txt" for "arm.lm"), read as a plain mesh's are.
        MeshFileContent content;
        if (const int read = ReadFiles(resource, fileName, content); read != kMeshOk)
        {
            m_fault = content.fault;
            return read;
        }
        const int result =
            LoadFromMemory(display, materials, resource, content.bytes.data(), content.bytes.size(), defaultColour,
                           content.hasOverride ? &content.overrideText : nullptr, content.overrideName.c_str());
        // Set after LoadFromMemory, which clears the definition when it starts, and set whatever
        // the result was.
        m_sourceName = PooledString(content.sourceName.c_str());
        return result;
    }

    // Parses the sections in a fixed order: INFO, MATT, optional BONT, optional ATCH, then the
    // levels. Later sections depend on earlier ones: levels look up references from INFO,
    // materials from MATT and the bone count from BONT. Counts are checked in 64 bits against the
    // bytes left before anything is sized by them, so a false count can neither wrap round nor
    // cause a huge allocation.
    int IndexedMeshLODDefinition::LoadFromMemory(Display* display, MaterialManager* materials, Resource* resource,
                                                 const uint8_t* bytes, size_t size, uint32_t defaultColour,
                                                 const std::string* overrideText, const char* overrideName)
    {
        m_fault.clear();
        m_overrideMessages.clear();
        Clear();
        ClearLevels();
        if (!materials)
            return kMeshNoMaterialManager;
        m_vertexProgramsAvailable = display && display->HasCapability(kCapVertexPrograms);
        const uint8_t* begin = bytes ? bytes : reinterpret_cast<const uint8_t*>("");
        Reader in(*this, begin, begin + size);
        uint32_t formSize = 0;
        if (!in.PeekTag("QIRF"))
            return in.Fail(kMeshFileFormatError, "not a chunk file");
        in.Skip(4);
        if (!in.Word(formSize) || uint64_t(formSize) > in.Left())
            return in.Fail(kMeshFileFormatError, "form longer than the file");
        // A second reader over the same start but ending where the form ends, so that nothing
        // inside can read past the form. It skips the eight bytes of tag and length already taken,
        // which keeps its offsets counted from the start of the file. Bytes after the form are
        // ignored.
        Reader form(*this, begin, in.At() + formSize);
        form.Skip(in.Offset());
        if (!form.PeekTag("LODM"))
            return form.Fail(kMeshFileFormatError, "not an \"LODM\" form");
        form.Skip(4);

        // "INFO"
        uint32_t levelCount = 0;
        {
            uint32_t version = 0, referenceCount = 0, calcPoint = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("INFO", 100, 100, version, outer))
                return r;
            if (!form.Floats(m_referencePosition, 3) || !form.Floats(m_referenceOrientation, 4) ||
                !form.Word(levelCount) || !form.Word(calcPoint) || !form.Floats(&m_offset, 1) ||
                !form.Floats(&m_multiplier, 1) || !form.Floats(&m_animationCutOff, 1) || !form.Word(referenceCount))
                return form.Fail(kMeshFileFormatError, "\"INFO\" cut short");
            m_calcPoint = int32_t(calcPoint);
            if (const char* fault = LodTuningFault(m_offset, m_multiplier, m_animationCutOff))
                return form.Fail(kMeshFileFormatError, (std::string("\"INFO\": ") + fault).c_str());
            // A reference takes at least its level word, a string header and the animated byte.
            if (uint64_t(referenceCount) * 9 > form.Left())
                return form.Fail(kMeshFileFormatError, "reference count larger than the chunk");
            for (uint32_t i = 0; i < referenceCount; ++i)
            {
                LodMeshReference reference;
                std::string name;
                // The last test makes sure that the animated byte is there, because the next line
                // reads it directly through the pointer without a check of its own.
                if (!form.Word(reference.level) || !form.String(name) || form.Left() < 1)
                    return form.Fail(kMeshFileFormatError, "reference cut short");
                reference.animated = form.At()[0] != 0;
                form.Skip(1);
                reference.name = PooledString(name.c_str());
                m_references->push_back(reference);
            }
            // The section has to be used up exactly. Bytes left over mean that the counts and the
            // length disagree, and the load stops here instead of carrying on out of step.
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "bytes left over in \"INFO\"");
            form.LeaveChunk(outer);
        }
        // Every "MESH" takes at least its tag, length and four header words.
        if (uint64_t(levelCount) * 28 > form.Left())
            return form.Fail(kMeshFileFormatError, "level count larger than the file");

        // "MATT": the materials the chunks name by index, held as the current material array while the override
        // text works on them (it may rename one to another material).
        {
            uint32_t version = 0, count = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("MATT", 100, 100, version, outer))
                return r;
            if (!form.Word(count) || uint64_t(count) * 12 > form.Left())
                return form.Fail(kMeshFileFormatError, "material count larger than the chunk");
            for (uint32_t i = 0; i < count; ++i)
            {
                Material* material = nullptr;
                if (int r = ReadMaterial(form, materials, resource, material))
                    return r;
                // m_materials holds the reference for the whole load. The table copied from it
                // below carries none of its own, so these entries must stay until the last level
                // has been read; MakeCurrentSet releases them.
                m_materials.push_back(material);
            }
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "bytes left over in \"MATT\"");
            form.LeaveChunk(outer);
            if (overrideText)
                ApplyMeshOverrideText(overrideName && *overrideName ? overrideName : "mesh.txt",
                                      reinterpret_cast<const uint8_t*>(overrideText->data()), overrideText->size(),
                                      this, materials, resource, &m_overrideMessages);
        }
        // Copied after the override text has run, so that the chunks get the materials it put in
        // place. The copy keeps the file's order, which is what the material index of each chunk
        // refers to.
        const std::vector<Material*> table = m_materials;

        if (form.PeekTag("BONT"))
        {
            uint32_t version = 0, count = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("BONT", 4, 100, version, outer))
                return r;
            // EnterChunk accepts the whole range 4 to 100, so the two versions that can be read
            // are singled out here. Both are read with the same record layout.
            if (version != 4 && version != 100)
                return form.Fail(kMeshFileVersionError, "\"BONT\" version");
            // Two string headers and twelve floats a bone.
            if (!form.Word(count) || uint64_t(count) * 56 > form.Left())
                return form.Fail(kMeshFileFormatError, "bone count larger than the chunk");
            m_bones.resize(count);
            for (MeshBone& bone : m_bones)
                if (!form.String(bone.name) || !form.String(bone.parent) || !form.Floats(bone.position, 3) ||
                    !form.Floats(bone.orientation, 9))
                    return form.Fail(kMeshFileFormatError, "bone record cut short");
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "bytes left over in \"BONT\"");
            form.LeaveChunk(outer);
        }
        // One list of levels per bone, in the order of m_bones. ReadLevel adds one influence set
        // to each, so that m_boneLevels[b][level] exists for all levels read; without bones the
        // outer list is empty too.
        m_boneLevels.assign(m_bones.size(), {});

        if (form.PeekTag("ATCH"))
        {
            uint32_t version = 0, count = 0;
            const uint8_t* outer = nullptr;
            if (int r = form.EnterChunk("ATCH", 100, 100, version, outer))
                return r;
            // A record takes at least 52 bytes: 4 for the string header and 48 for twelve floats.
            // The orientation comes before the position here, the other way round from the bone
            // records.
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

        m_levels.reserve(levelCount);
        for (uint32_t level = 0; level < levelCount; ++level)
            if (int r = ReadLevel(form, display, materials, level, table, defaultColour))
                return r;
        if (form.Left() != 0)
            return form.Fail(kMeshFileFormatError, "unexpected bytes before the end of the form");
        // Also refuses a form with no levels at all. The code below depends on it: with an empty
        // list, size() - 1 would wrap round to a huge level number.
        if (m_thresholds.empty())
            return form.Fail(kMeshFileFormatError, "no level has a threshold");

        BuildSkeleton();
        // The totals have to be counted before MakeCurrentSet copies them. The level it shows is
        // the last one with a threshold, the highest of them; with thresholds 0, 10 and 50 that is
        // level 2, whatever levels without a threshold follow.
        FinishLevels();
        MakeCurrentSet(uint32_t(m_thresholds.size() - 1));
        ComputeBounds();
        return kMeshOk;
    }

    // Reads one MESH section into a local entry and appends it to m_levels only when all of it has
    // passed. Thresholds and bone sets grow earlier, so after an error the arrays need not agree
    // in length. The display and the material manager are not used: the chunks are made by the
    // materials in the table.
    int IndexedMeshLODDefinition::ReadLevel(Reader& form, Display*, MaterialManager*, uint32_t level,
                                            const std::vector<Material*>& table, uint32_t defaultColour)
    {
        uint32_t version = 0, declared = 0;
        float threshold = 0;
        const uint8_t* outer = nullptr;
        if (int r = form.EnterChunk("MESH", 100, 100, version, outer))
            return r;
        // The two counts go into the members because ReadLevelChunk takes them from there for this
        // level. The next level overwrites them, and MakeCurrentSet finally replaces them with
        // counts taken from the influences.
        if (!form.Word(declared) || !form.Word(m_maxWeightsPerVertex) || !form.Word(m_paletteSize) ||
            !form.Floats(&threshold, 1))
            return form.Fail(kMeshFileFormatError, "\"MESH\" cut short");
        LodChunkEntry entry;
        entry.chunkCount = declared;
        // Hardware skinning needs a weight count from 1 to the limit, a palette within its limit,
        // vertex programs, and no override that asks for software animation. The lower bound
        // matters to ReadLevelChunk, which selects a vertex component by the weight count minus
        // one.
        entry.skinnable = m_maxWeightsPerVertex > 0 && m_maxWeightsPerVertex <= kHardwareWeightLimit &&
                          m_paletteSize <= kHardwarePaletteLimit && m_vertexProgramsAvailable &&
                          !m_overrides.IsOn(MeshOverrides::kSoftwareAnimation);
        if (threshold != kNoThreshold)
        {
            // Equal neighbours are allowed here, so 10, 10, 20 loads and 10, 5 does not. The
            // descriptor path is stricter and wants each threshold above the one before.
            if (!std::isfinite(threshold) || (!m_thresholds.empty() && threshold < m_thresholds.back()))
                return form.Fail(kMeshFileFormatError, "thresholds out of order");
            m_thresholds.push_back(threshold);
            // Keeps m_thresholds[i] the threshold of level i. If level 1 had none and level 2 had
            // one, the list would hold two entries where three are needed, and the load fails.
            if (m_thresholds.size() != size_t(level) + 1)
                return form.Fail(kMeshFileFormatError, "a threshold level after a level without one");
        }
        else
        {
            // A level without a threshold cannot be chosen by size, so it has to be reachable
            // through a reference from INFO.
            bool named = false;
            for (const LodMeshReference& reference : *m_references)
                named = named || reference.level == level;
            if (!named)
                return form.Fail(kMeshFileFormatError, "a level without threshold that no reference names");
        }
        // Every "LCHK" takes at least its tag, length, version and two words.
        if (uint64_t(declared) * 20 > form.Left())
            return form.Fail(kMeshFileFormatError, "chunk count larger than the level");
        entry.chunks = std::make_shared<LodChunkArray>();
        entry.materials = std::make_shared<LodMaterialArray>();

        // Added whether or not the level has an influence section, so that the bones' lists stay
        // equally long and later levels keep their index. The section, when present, fills these
        // sets through back().
        for (std::vector<LodInfluenceSet>& sets : m_boneLevels)
            sets.emplace_back();
        if (form.PeekTag("LODB"))
        {
            const uint8_t* outerBones = nullptr;
            if (int r = form.EnterChunk("LODB", 100, 100, version, outerBones))
                return r;
            for (std::vector<LodInfluenceSet>& sets : m_boneLevels)
            {
                uint32_t count = 0;
                // Eight bytes is the least a list takes: its chunk word and its record count.
                if (!form.Word(count) || uint64_t(count) * 8 > form.Left())
                    return form.Fail(kMeshFileFormatError, "influence entry count larger than the chunk");
                LodInfluenceSet& set = sets.back();
                set.resize(count);
                for (MeshInfluenceList& list : set)
                {
                    uint32_t records = 0;
                    // A record is 20 bytes: a vertex, a weight and a three-float vector. Since
                    // this test has shown that all of them are there, the reads below need no
                    // checks of their own.
                    if (!form.Word(list.chunk) || !form.Word(records) || uint64_t(records) * 20 > form.Left())
                        return form.Fail(kMeshFileFormatError, "influence records larger than the chunk");
                    if (list.chunk >= declared)
                        return form.Fail(kMeshFileFormatError, "influences name a chunk outside the level");
                    list.entries.resize(records);
                    for (MeshVertexWeight& e : list.entries)
                    {
                        form.Word(e.vertex);
                        form.Floats(&e.weight, 1);
                        form.Floats(e.vector, 3);
                    }
                }
            }
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "bytes left over in \"LODB\"");
            form.LeaveChunk(outerBones);
        }

        std::vector<std::vector<uint32_t>> neighbours;
        // Empty chunks are left out as they are met, so fewer than the declared number may be
        // stored. The chunk, material and neighbour arrays skip the same ones and stay in step.
        for (uint32_t k = 0; k < declared; ++k)
            if (int r = ReadLevelChunk(form, level, declared, table, defaultColour, entry, neighbours))
                return r;
        if (form.At() != form.Limit())
            return form.Fail(kMeshFileFormatError, "\"MESH\" length disagrees with its chunks");
        form.LeaveChunk(outer);

        // Influences must name chunks and vertices the level really has (chunks dropped as empty included).
        const std::vector<GeometryChunk*>& chunks = entry.chunks->items;
        for (const std::vector<LodInfluenceSet>& sets : m_boneLevels)
            for (const MeshInfluenceList& list : sets.back())
            {
                // The earlier test used the declared count; this one uses the chunks that were
                // kept. With 3 declared and 1 dropped, an influence on chunk 2 passed before and
                // is refused here. It also protects the index into the chunk array below.
                if (list.chunk >= chunks.size())
                    return form.Fail(kMeshFileFormatError, "influences name a chunk outside the level");
                for (const MeshVertexWeight& e : list.entries)
                    if (e.vertex >= chunks[list.chunk]->GetVertexCount())
                        return form.Fail(kMeshFileFormatError, "influence names a missing vertex");
            }
        // Neighbour words naming a chunk or triangle that is not in the level mean "no neighbour".
        for (std::vector<uint32_t>& records : neighbours)
            for (uint32_t& word : records)
                if (word != kLodNoNeighbour &&
                    ((word >> 16) >= chunks.size() || (word & 0xFFFF) >= chunks[word >> 16]->GetPrimitiveCount()))
                    word = kLodNoNeighbour;
        // The weights go in after the influence checks above, so the writer meets no chunk or
        // vertex outside the level. Levels that are not skinnable keep their influences in
        // m_boneLevels alone.
        if (entry.skinnable)
            if (int r = WriteLevelWeights(level, entry, m_paletteSize))
            {
                // A copy, so that the text handed to Fail does not point into m_fault itself.
                const std::string why = m_fault;
                return form.Fail(r, why.c_str());
            }
        m_levels.push_back(entry);
        m_levelNeighbours.push_back(std::move(neighbours));
        return kMeshOk;
    }

    // Works on a copy of the bones because the writer expects the influence lists inside them,
    // while m_bones must not change its lists here; MakeCurrentSet is what sets those. A failure
    // leaves its reason in m_fault.
    int IndexedMeshLODDefinition::WriteLevelWeights(uint32_t level, const LodChunkEntry& entry, uint32_t palette)
    {
        // The plain mesh's writer over this level's influence lists.
        std::vector<MeshBone> bones = m_bones;
        for (size_t b = 0; b < bones.size(); ++b)
            bones[b].lists = level < m_boneLevels[b].size() ? m_boneLevels[b][level] : LodInfluenceSet();
        return ApplyInfluences(bones, entry.chunks->items, palette, m_fault);
    }

    // Reads one LCHK: indices, geometry, then optional neighbours. The chunk's own index is
    // checked for range and used in a fault text, but its place in the level is the order of
    // appearance. Either one item is added to each of the chunk, material and neighbour arrays,
    // or, for an empty chunk, to none.
    int IndexedMeshLODDefinition::ReadLevelChunk(Reader& form, uint32_t, uint32_t declared,
                                                 const std::vector<Material*>& table, uint32_t defaultColour,
                                                 LodChunkEntry& entry, std::vector<std::vector<uint32_t>>& neighbours)
    {
        uint32_t version = 0, chunkIndex = 0, materialIndex = 0;
        const uint8_t* outerChunk = nullptr;
        if (int r = form.EnterChunk("LCHK", 100, 100, version, outerChunk))
            return r;
        if (!form.Word(chunkIndex) || !form.Word(materialIndex))
            return form.Fail(kMeshFileFormatError, "\"LCHK\" cut short");
        if (chunkIndex >= declared)
            return form.Fail(kMeshFileFormatError, "chunk index outside the level");
        if (materialIndex >= table.size())
            return form.Fail(kMeshFileFormatError, "material index outside the material table");

        const uint8_t* outer = nullptr;
        if (int r = form.EnterChunk("GEOM", 101, 104, version, outer))
            return r;
        ChunkCreateInfo info;
        info.valid = 3;
        if (m_overrides.IsOn(MeshOverrides::kSoftwareLighting))
            info.flags |= ChunkCreateInfo::kLitOnProcessor;
        // Without an override the mode is 2; an override present turns it into 1 for on and 0 for
        // off. The index setting below follows the same scheme.
        info.bufferMode = m_overrides.present[MeshOverrides::kDynamicVertices]
                              ? (m_overrides.value[MeshOverrides::kDynamicVertices] ? 1 : 0) : 2;
        info.memoryIndices = m_overrides.present[MeshOverrides::kDynamicIndices]
                                 ? (m_overrides.value[MeshOverrides::kDynamicIndices] ? 1 : 0) : 2;
        uint32_t flags = 0, spare = 0, V = 0, F = 0, I = 0, R = 0, W = 0;
        // The influence count W is in the header from version 102 on. For version 101 it stays 0,
        // and the chunk is made without skinning.
        if (!form.Word(flags) || !form.Word(spare) || !form.Word(V) || !form.Word(F) || !form.Word(I) ||
            !form.Word(R) || (version >= 102 && !form.Word(W)))
            return form.Fail(kMeshFileFormatError, "\"GEOM\" header cut short");
        const int32_t kind = MeshPrimitiveKind(flags & 0x1F);
        if (kind < 0)
            return form.Fail(kMeshFileFormatError, "unknown primitive kind");
        if (R != 0 && R != F)
            return form.Fail(kMeshFileFormatError, "face normal count is neither 0 nor the triangle count");
        // The size of all the blocks that follow: 20 bytes per vertex for position and texture
        // coordinates, 2 per index, 12 per vertex normal and 12 per face normal. With V = 4, I = 6
        // and R = 2 that is 80 + 12 + 48 + 24 = 164. Checked once here, it covers the raw pointer
        // reads further down.
        const uint64_t needed = uint64_t(V) * 20 + uint64_t(I) * 2 + uint64_t(V) * 12 + uint64_t(R) * 12;
        if (needed > form.Left())
            return form.Fail(kMeshFileFormatError, "\"GEOM\" counts larger than the chunk");
        if (V == 0 || F == 0 || I == 0)
        {
            // Nothing to draw: the chunk leaves the level whatever else its counts and indices say, and the next
            // "LCHK" takes its place.
            form.Skip(needed);
            if (form.At() != form.Limit())
                return form.Fail(kMeshFileFormatError, "\"GEOM\" length disagrees with its counts");
            form.LeaveChunk(outer);
            // Keeps the entry's count equal to the number of chunks stored. Leaving the outer
            // chunk straight away also passes over any neighbour section that belongs to the
            // dropped geometry.
            --entry.chunkCount;
            form.LeaveChunk(outerChunk);
            return kMeshOk;
        }
        if (V > 65536u)
            return form.Fail(kMeshFileFormatError, "more vertices than 16-bit indices reach");
        // Kind 0 takes three indices per triangle; kinds 1 and 2 take two more than the triangle
        // count. Two triangles therefore need 6 indices in the first case and 4 in the others.
        // Spare indices are allowed.
        if (F > 0 && ((kind == 0 && uint64_t(F) * 3 > I) || ((kind == 1 || kind == 2) && uint64_t(F) + 2 > I)))
            return form.Fail(kMeshFileFormatError, "fewer indices than the triangles need");
        // Any influence marks the chunk as skinned; whether the level is skinnable then decides
        // between weights in the vertices and skinning on the processor.
        if (W > 0)
        {
            info.flags |= ChunkCreateInfo::kSkinned;
            if (entry.skinnable)
            {
                // The file's count is the bones acting on the chunk; a vertex takes at most the level's.
                info.weightCount = int32_t(std::min(W, m_maxWeightsPerVertex));
                info.boneCount = int32_t(m_paletteSize);
                if (m_overrides.IsOn(MeshOverrides::kFloatBlendWeights))
                    info.flags |= ChunkCreateInfo::kFloatWeights;
            }
            else
                info.flags |= ChunkCreateInfo::kSkinOnProcessor;
        }
        Material* material = table[materialIndex];
        // The material makes the chunk, so the vertex format may lack a component the file
        // supplies. The copy loops below therefore test the data pointer of each component before
        // writing. A null entry in the table ends in the fault below.
        GeometryChunk* chunk = material ? material->CreateChunk(V, F, I, R, kind, &info) : nullptr;
        if (!chunk)
            return form.Fail(kMeshFileFormatError, "the material makes no chunk of this kind");
        // The level needs a reference of its own, since the one behind the table belongs to
        // m_materials and is given up later. The chunk gets no such call, because the reference
        // from CreateChunk is passed on.
        if (material)
            material->AddRef();
        // Handed to the entry before any data is read, so the early returns below need no
        // clean-up. The material goes in at the same index, and the two arrays are read in
        // parallel from then on.
        entry.chunks->Adopt(chunk);
        entry.materials->Adopt(material);
        // An empty list for now; it keeps its place even when the chunk has no neighbour section.
        neighbours.emplace_back();

        if (V > 0)
        {
            if (entry.skinnable && W > 0)
            {
                // Every vertex starts wholly on the first palette slot: the bind pose until bones move it.
                const int n = info.weightCount;
                // The component is chosen by the number of weights: kVcWeight1 for one, two
                // further on for three. The chunk may hold weights as floats or packed into one
                // word, so both are asked for, and the flag and the pointers decide which is
                // written.
                ComponentAccess floats = chunk->GetComponentForWrite(kVcWeight1 + n - 1);
                ComponentAccess packed = chunk->GetComponentForWrite(kVcWeightBytes);
                ComponentAccess bones = chunk->GetComponentForWrite(kVcBoneIndices);
                for (uint32_t v = 0; v < V; ++v)
                {
                    if ((info.flags & ChunkCreateInfo::kFloatWeights) && floats.data)
                        for (int k = 0; k < n; ++k)
                        {
                            // Weight 1 for the first slot and 0 for the others, so the sum is 1
                            // and the vertex follows one matrix.
                            const float w = k == 0 ? 1.0f : 0.0f;
                            std::memcpy(floats.data + size_t(v) * floats.stride + 4 * k, &w, 4);
                        }
                    else if (packed.data)
                    {
                        const uint32_t full = 0xFF000000u;
                        std::memcpy(packed.data + size_t(v) * packed.stride, &full, 4);
                    }
                    // All four index bytes become 0, whatever the weight count, so unused places
                    // hold a valid slot too.
                    if (bones.data)
                        std::memset(bones.data + size_t(v) * bones.stride, 0, 4);
                }
            }
            ComponentAccess position = chunk->GetComponentForWrite(kVcPosition);
            ComponentAccess colour = chunk->GetComponentForWrite(kVcColour);
            ComponentAccess uv = chunk->GetComponentForWrite(kVcTexCoord0);
            const uint8_t* record = form.At();
            // Each record is twelve bytes of position followed by eight of texture coordinates.
            // The file stores no vertex colour, so the caller's default goes in where the format
            // has a colour.
            for (uint32_t v = 0; v < V; ++v, record += 20)
            {
                // Tested even when the chunk has no position component, so whether a file is
                // accepted does not depend on the material's vertex format.
                if (!IsFinitePosition(record))
                    return form.Fail(kMeshFileFormatError, NonFinitePositionFault(v, chunkIndex).c_str());
                if (position.data)
                    std::memcpy(position.data + size_t(v) * position.stride, record, 12);
                if (colour.data)
                    std::memcpy(colour.data + size_t(v) * colour.stride, &defaultColour, 4);
                if (uv.data)
                    std::memcpy(uv.data + size_t(v) * uv.stride, record + 12, 8);
            }
            form.Skip(uint64_t(V) * 20);
        }
        if (I > 0)
        {
            uint16_t* indices = chunk->GetIndicesForWrite();
            const uint8_t* source = form.At();
            for (uint32_t k = 0; k < I; ++k)
            {
                // Put together from single bytes, low byte first, so the source needs no alignment
                // and the host's byte order does not matter.
                const uint16_t index = uint16_t(source[2 * k] | source[2 * k + 1] << 8);
                // Tested before the store: with V = 4 the highest index allowed is 3. Spare
                // indices beyond what the triangles use are tested as well.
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
            // The block is passed over even when the chunk has no normal component; otherwise the
            // face normals would be read from the wrong place.
            form.Skip(uint64_t(V) * 12);
        }
        if (R > 0)
        {
            // Makes room when the chunk has fewer face normals than the file supplies or no array
            // for them at all.
            if (chunk->GetFaceCount() < R || !chunk->GetFaceNormals())
                chunk->SetFaceCount(R);
            // Has to come before the copy: the array could be shared, and writing into it would
            // change the normals of its other users.
            chunk->MakeFaceNormalsUnique();
            std::memcpy(chunk->GetFaceNormals(), form.At(), size_t(R) * 12);
            form.Skip(uint64_t(R) * 12);
        }
        if (form.At() != form.Limit())
            return form.Fail(kMeshFileFormatError, "\"GEOM\" length disagrees with its counts");
        form.LeaveChunk(outer);

        if (form.PeekTag("NINF"))
        {
            const uint8_t* outerNeighbours = nullptr;
            if (int r = form.EnterChunk("NINF", 100, 100, version, outerNeighbours))
                return r;
            // Three words per triangle, 12 bytes. The reads below rely on this test. ReadLevel
            // clears words that name nothing in the level once all chunks are known.
            if (uint64_t(F) * 12 > form.Left())
                return form.Fail(kMeshFileFormatError, "\"NINF\" shorter than its triangles");
            std::vector<uint32_t>& records = neighbours.back();
            records.resize(size_t(F) * 3);
            for (uint32_t& word : records)
                form.Word(word);
            form.LeaveChunk(outerNeighbours);
        }
        if (form.At() != form.Limit())
            return form.Fail(kMeshFileFormatError, "unexpected bytes in \"LCHK\"");
        form.LeaveChunk(outerChunk);
        return kMeshOk;
    }

    // Counts afresh from the stored chunks, so the totals are right whichever path built the
    // levels and whatever was dropped. MakeCurrentSet copies them and has to run afterwards.
    void IndexedMeshLODDefinition::FinishLevels()
    {
        for (LodChunkEntry& entry : m_levels)
        {
            entry.chunkCount = uint32_t(entry.chunks->items.size());
            entry.vertexTotal = entry.triangleTotal = 0;
            for (GeometryChunk* chunk : entry.chunks->items)
            {
                entry.vertexTotal += chunk->GetVertexCount();
                entry.triangleTotal += chunk->GetPrimitiveCount();
            }
        }
    }

    // Makes one level the content of the inherited members, so code that knows plain meshes works
    // with it. The level itself is left as it was: chunks and materials are shared by reference,
    // neighbours and influence lists are copied. A level beyond the array changes nothing.
    void IndexedMeshLODDefinition::MakeCurrentSet(uint32_t level)
    {
        if (level >= m_levels.size())
            return;
        const LodChunkEntry& entry = m_levels[level];
        // Releasing first does no harm when a chunk is in both the old and the new set, because
        // the level's own array holds a reference too. After a binary load, the materials released
        // here are the file's whole table, which may be longer than the chunk list.
        for (GeometryChunk* chunk : m_chunks)
            chunk->Release();
        for (Material* material : m_materials)
            if (material)
                material->Release();
        m_chunks = entry.chunks->items;
        m_materials = entry.materials->items;
        for (GeometryChunk* chunk : m_chunks)
            chunk->AddRef();
        for (Material* material : m_materials)
            if (material)
                material->AddRef();
        m_neighbours = level < m_levelNeighbours.size() ? m_levelNeighbours[level]
                                                        : std::vector<std::vector<uint32_t>>(m_chunks.size());
        // Guarantees one list per chunk, empty where the level has no records, so that both arrays
        // can be indexed by chunk.
        m_neighbours.resize(m_chunks.size());
        m_totalVertexCount = entry.vertexTotal;
        m_totalTriangleCount = entry.triangleTotal;
        m_hardwareSkinning = entry.skinnable;
        // Counted from the influences and not taken from the file's header, whose values were
        // overwritten level by level during reading.
        m_maxWeightsPerVertex = MaxWeightsPerVertex(level);
        m_paletteSize = MaxBonesPerChunk(level);
        // The plain mesh's view of the bones: this level's influence lists.
        for (size_t b = 0; b < m_bones.size(); ++b)
            m_bones[b].lists = level < m_boneLevels[b].size() ? m_boneLevels[b][level] : LodInfluenceSet();
    }

    // Counts the influence lists that name the chunk, which is the number of bones acting on it as
    // long as a bone has one list per chunk. The first bone's set count stands for all in the
    // range test, since the bones gain their sets together.
    uint32_t IndexedMeshLODDefinition::CountBoneChunkInfluences(uint32_t chunk, uint32_t level) const
    {
        if (m_boneLevels.empty() || level >= m_boneLevels[0].size())
            return 0;
        uint32_t n = 0;
        for (const std::vector<LodInfluenceSet>& sets : m_boneLevels)
            if (level < sets.size())
                for (const MeshInfluenceList& list : sets[level])
                    n += list.chunk == chunk ? 1 : 0;
        return n;
    }

    // Counts records and not distinct bones, so a bone that names the vertex twice in a chunk adds
    // 2. It walks all records of the level on each call; MaxWeightsPerVertex does not call it per
    // vertex for that reason.
    uint32_t IndexedMeshLODDefinition::CountVertexInfluences(uint32_t vertex, uint32_t chunk, uint32_t level) const
    {
        if (m_boneLevels.empty() || level >= m_boneLevels[0].size())
            return 0;
        uint32_t n = 0;
        for (const std::vector<LodInfluenceSet>& sets : m_boneLevels)
            if (level < sets.size())
                for (const MeshInfluenceList& list : sets[level])
                    if (list.chunk == chunk)
                        for (const MeshVertexWeight& e : list.entries)
                            n += e.vertex == vertex ? 1 : 0;
        return n;
    }

    // The palette size the level needs, 0 for a level without influences or beyond the array. If
    // bones 0 and 1 act on chunk 0 and bones 1, 2 and 3 on chunk 1, the result is 3.
    uint32_t IndexedMeshLODDefinition::MaxBonesPerChunk(uint32_t level) const
    {
        if (level >= m_levels.size())
            return 0;
        uint32_t most = 0;
        for (uint32_t k = 0; k < m_levels[level].chunks->items.size(); ++k)
            most = std::max(most, CountBoneChunkInfluences(k, level));
        return most;
    }

    uint32_t IndexedMeshLODDefinition::MaxWeightsPerVertex(uint32_t level) const
    {
        if (m_boneLevels.empty() || level >= m_boneLevels[0].size() || level >= m_levels.size())
            return 0;
        // One pass over the records with a counter per vertex of each chunk.
        const std::vector<GeometryChunk*>& chunks = m_levels[level].chunks->items;
        std::vector<std::vector<uint32_t>> counts(chunks.size());
        for (size_t k = 0; k < chunks.size(); ++k)
            counts[k].assign(chunks[k]->GetVertexCount(), 0);
        // The counter is raised before it is compared, so a vertex named by three records takes
        // its counter through 1, 2 and 3 and leaves at least 3 here. The range tests ignore
        // influences that point outside the level instead of writing past the counters.
        uint32_t most = 0;
        for (const std::vector<LodInfluenceSet>& sets : m_boneLevels)
            if (level < sets.size())
                for (const MeshInfluenceList& list : sets[level])
                    if (list.chunk < counts.size())
                        for (const MeshVertexWeight& e : list.entries)
                            if (e.vertex < counts[list.chunk].size())
                                most = std::max(most, ++counts[list.chunk][e.vertex]);
        return most;
    }

    // Compares pointers, not contents, so two equal but separate materials get an entry each. A
    // null pointer can be found like any other, which lets SaveToMemory treat a chunk without a
    // material the same way.
    int32_t IndexedMeshLODDefinition::FindMaterialIndex(const Material* material,
                                                        const std::vector<const Material*>& table)
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] == material)
                return int32_t(i);
        return -1;
    }

    // Adds one level's influences to all bones at once, pairing them by index; a bone the mesh
    // lacks gets an empty set. It has to run exactly once per level, or the set index would no
    // longer be the level number.
    void IndexedMeshLODDefinition::AppendBoneLevels(const std::vector<MeshBone>& bones)
    {
        if (m_boneLevels.size() < m_bones.size())
            m_boneLevels.resize(m_bones.size());
        for (size_t b = 0; b < m_boneLevels.size(); ++b)
            m_boneLevels[b].push_back(b < bones.size() ? bones[b].lists : LodInfluenceSet());
    }

    // Has all chunks of all levels ready before drawing. Without a display there is nothing to
    // prepare, and that counts as success.
    int IndexedMeshLODDefinition::PrepareChunks(Display* display)
    {
        if (!display)
            return kMeshOk;
        int result = kMeshOk;
        for (const LodChunkEntry& entry : m_levels)
            for (GeometryChunk* chunk : entry.chunks->items)
            {
                GeometryChunkSingleStream* stream = chunk->AsSingleStream();
                // A failure is remembered but does not end the loop, so the remaining chunks are
                // still prepared. The upload is tried when the chunk is ready and has a single
                // stream; other chunks need to be ready and no more.
                if (!chunk->IsReady(0, 0, 0, 0) || (stream && !stream->Upload(*display)))
                    result = kMeshChunkCreateFailed;
            }
        return result;
    }

    // Writes the layout LoadFromMemory reads, so order, record sizes and versions must change in
    // both together. Chunk lengths are not known in advance: Placeholder keeps room for one and
    // Patch fills it in when the chunk is complete. Without levels the result is not kMeshOk and
    // the buffer stays empty.
    int IndexedMeshLODDefinition::SaveToMemory(Display*, std::vector<uint8_t>& bytes) const
    {
        bytes.clear();
        if (m_levels.empty())
            return 1;
        // Every distinct material once, in order of first use.
        std::vector<const Material*> table;
        for (const LodChunkEntry& entry : m_levels)
            for (const Material* material : entry.materials->items)
                if (FindMaterialIndex(material, table) < 0)
                    table.push_back(material);

        MeshBytesOut out(bytes);
        out.Tag("QIRF");
        const size_t form = out.Placeholder();
        out.Tag("LODM");

        out.Tag("INFO");
        size_t at = out.Placeholder();
        out.Word(100);
        out.Floats(m_referencePosition, 3);
        out.Floats(m_referenceOrientation, 4);
        out.Word(uint32_t(m_levels.size()));
        out.Word(uint32_t(m_calcPoint));
        out.Float(m_offset);
        out.Float(m_multiplier);
        out.Float(m_animationCutOff);
        out.Word(uint32_t(m_references->size()));
        for (const LodMeshReference& reference : *m_references)
        {
            out.Word(reference.level);
            out.String(reference.name.Text());
            bytes.push_back(reference.animated ? 1 : 0);
        }
        // The variable is used again for one sibling chunk after another, so each has to be
        // patched before the next Placeholder call overwrites it. Chunks that enclose others keep
        // their position in variables of their own.
        out.Patch(at);

        out.Tag("MATT");
        at = out.Placeholder();
        out.Word(100);
        out.Word(uint32_t(table.size()));
        for (const Material* material : table)
            WriteMaterial(out, material);
        out.Patch(at);

        if (!m_bones.empty())
        {
            out.Tag("BONT");
            at = out.Placeholder();
            out.Word(100);
            out.Word(uint32_t(m_bones.size()));
            for (const MeshBone& bone : m_bones)
            {
                out.String(bone.name.c_str());
                out.String(bone.parent.c_str());
                out.Floats(bone.position, 3);
                out.Floats(bone.orientation, 9);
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
                out.Floats(a.orientation, 9);
                out.Floats(a.position, 3);
            }
            out.Patch(at);
        }

        for (uint32_t level = 0; level < m_levels.size(); ++level)
        {
            const LodChunkEntry& entry = m_levels[level];
            const std::vector<GeometryChunk*>& chunks = entry.chunks->items;
            out.Tag("MESH");
            const size_t meshAt = out.Placeholder();
            out.Word(100);
            out.Word(uint32_t(chunks.size()));
            // Counted from the influences at the time of saving. On loading, these two numbers
            // take part in deciding whether the level can be skinned in hardware.
            out.Word(MaxWeightsPerVertex(level));
            out.Word(MaxBonesPerChunk(level));
            // Levels past the threshold list get the mark for "no threshold", the same one
            // ReadLevel tests for.
            out.Float(level < m_thresholds.size() ? m_thresholds[level] : kNoThreshold);
            if (!m_bones.empty())
            {
                out.Tag("LODB");
                at = out.Placeholder();
                out.Word(100);
                // One set per bone, even an empty one: the reader loops over its bones without a
                // bone count in this section, so leaving one out would shift all that follow.
                for (const std::vector<LodInfluenceSet>& sets : m_boneLevels)
                {
                    const LodInfluenceSet empty;
                    const LodInfluenceSet& set = level < sets.size() ? sets[level] : empty;
                    out.Word(uint32_t(set.size()));
                    for (const MeshInfluenceList& list : set)
                    {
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
            for (uint32_t k = 0; k < chunks.size(); ++k)
            {
                GeometryChunk* chunk = chunks[k];
                out.Tag("LCHK");
                const size_t chunkAt = out.Placeholder();
                out.Word(100);
                // The position in the level is written as the chunk index, so chunks dropped
                // during an earlier load leave no gaps.
                out.Word(k);
                out.Word(uint32_t(FindMaterialIndex(entry.materials->items[k], table)));

                out.Tag("GEOM");
                at = out.Placeholder();
                out.Word(104);
                const uint32_t flags = chunk->GetFlags();
                const uint32_t V = chunk->GetVertexCount();
                const uint32_t F = chunk->GetPrimitiveCount();
                const uint32_t I = chunk->GetIndexCount();
                // With either of these flag bits set no face normals are written, and R is 0, a
                // count the reader accepts for any kind.
                const bool strip = (flags & 0x18) != 0;
                const uint32_t R = strip ? 0 : std::min(chunk->GetFaceCount(), F);
                out.Word(flags);
                out.Float(chunk->GetStoredValue());
                out.Word(V);
                out.Word(F);
                out.Word(I);
                out.Word(R);
                // The count of influence lists on this chunk. On loading, any value above 0 marks
                // the chunk as skinned.
                out.Word(CountBoneChunkInfluences(k, level));
                ComponentAccess position = chunk->GetComponent(kVcPosition);
                ComponentAccess uv = chunk->GetComponent(kVcTexCoord0);
                for (uint32_t v = 0; v < V; ++v)
                {
                    // A component the chunk lacks is written as zeros. The reader works out the
                    // block sizes from the counts alone, so the bytes have to be there; the same
                    // goes for indices and normals below.
                    float record[5] = {0, 0, 0, 0, 0};
                    if (position.data)
                        std::memcpy(record, position.data + size_t(v) * position.stride, 12);
                    if (uv.data)
                        std::memcpy(record + 3, uv.data + size_t(v) * uv.stride, 8);
                    out.Floats(record, 5);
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
                const float* faces = chunk->GetFaceNormals();
                for (uint32_t r = 0; r < R; ++r)
                {
                    float n[3] = {0, 0, 0};
                    if (faces)
                        std::memcpy(n, faces + 3 * size_t(r), 12);
                    out.Floats(n, 3);
                }
                out.Patch(at);

                const std::vector<uint32_t>& records = GetLevelNeighbours(level, k);
                // Left out when there are no records, which the reader takes as an empty list for
                // the chunk.
                if (F > 0 && !records.empty())
                {
                    out.Tag("NINF");
                    at = out.Placeholder();
                    out.Word(100);
                    for (uint32_t word : records)
                        out.Word(word);
                    out.Patch(at);
                }
                // Patched from the inside out: this chunk, then its level, then the form, since
                // each length covers everything written up to that point.
                out.Patch(chunkAt);
            }
            out.Patch(meshAt);
        }
        out.Patch(form);
        return kMeshOk;
    }

    // Builds the whole image in memory first, so an error in building leaves the file untouched. A
    // short write is reported with the open error code.
    int IndexedMeshLODDefinition::Save(Display* display, File& file) const
    {
        std::vector<uint8_t> bytes;
        if (int r = SaveToMemory(display, bytes))
            return r;
        return file.Write(bytes.data(), int(bytes.size()), 1) == int(bytes.size()) ? kMeshOk : kMeshFileOpenError;
    }

    // ---- the descriptor ----

    int IndexedMeshLODDefinition::LoadDescriptor(Display* display, MaterialManager* materials, Resource* resource,
                                                 const char* fileName, uint32_t defaultColour)
    {
        m_fault.clear();
        std::string path;
        std::vector<uint8_t> bytes;
        // Nothing has been cleared yet when the read fails, so the old mesh is removed here; after
        // a successful read the text loader does it. In both cases a failed load does not leave
        // the earlier mesh in place.
        if (!LodReadWholeFile(resource, fileName, path, bytes))
        {
            Clear();
            ClearLevels();
            m_fault = "cannot open the descriptor";
            return kMeshFileOpenError;
        }
        return LoadDescriptorFromText(display, materials, resource, reinterpret_cast<const char*>(bytes.data()),
                                      bytes.size(), path.c_str(), defaultColour);
    }

    // Builds the levels first and reads the tuning afterwards, then finishes with the same steps
    // as the binary path except for the bounds, which BuildLevel has already gathered from the
    // level meshes. The name is handed to the parser and kept as the source name.
    int IndexedMeshLODDefinition::LoadDescriptorFromText(Display* display, MaterialManager* materials,
                                                         Resource* resource, const char* text, size_t size,
                                                         const char* name, uint32_t defaultColour)
    {
        m_fault.clear();
        Clear();
        ClearLevels();
        if (!materials)
            return kMeshNoMaterialManager;
        ConfigParser parser;
        if (parser.LoadFromMemory(text ? text : "", text ? size : 0, name) != ConfigParser::kLoaded ||
            !parser.GetRoot())
        {
            m_fault = parser.GetErrorText()[0] ? parser.GetErrorText() : "the descriptor cannot be parsed";
            return kMeshFileOpenError;
        }
        const float version = parser.GetVersion();
        // The product is cut down to a whole number, so 1.005 gives 100 and is accepted, while
        // 0.99 and 1.02 are refused. The finite and range tests come first because converting a
        // float that does not fit an integer is undefined.
        if (!(std::isfinite(version) && std::fabs(version) < 1e6f && int32_t(version * 100.0f) == 100))
        {
            m_fault = "descriptor version is not 1.00";
            return kMeshFileVersionError;
        }
        if (int r = ReadDescriptorItems(*parser.GetRoot(), display, materials, resource, defaultColour))
            return r;

        m_sourceName = PooledString(name);
        const ConfigNode& root = *parser.GetRoot();
        auto child = [&root](const char* key) { return root.FindChild(PooledString(key).Handle()); };
        // Each key is optional. One that is missing keeps the value ClearLevels set: offset 0,
        // multiplier 1, cut-off 0, and 0 for the calculation point.
        if (const ConfigNode* n = child("offset"))
            n->GetFloat(m_offset);
        if (const ConfigNode* n = child("multiplier"))
            n->GetFloat(m_multiplier);
        if (const ConfigNode* n = child("animationCutOff"))
            n->GetFloat(m_animationCutOff);
        if (const char* fault = LodTuningFault(m_offset, m_multiplier, m_animationCutOff))
        {
            m_fault = fault;
            return kMeshFileFormatError;
        }
        if (const ConfigNode* n = child("calcPoint"))
        {
            std::string word = n->ToString().Text();
            // Lower-cased so that "Near" and "near" mean the same. The parameter is an unsigned
            // char because tolower is undefined for negative values other than EOF. Words other
            // than "near" and "far" give 0.
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            m_calcPoint = word == "near" ? 1 : word == "far" ? 2 : 0;
        }
        BuildSkeleton();
        FinishLevels();
        // There is at least one threshold here, since ReadDescriptorItems fails when the first
        // item has none; the subtraction cannot wrap round.
        MakeCurrentSet(uint32_t(m_thresholds.size() - 1));
        return kMeshOk;
    }

    // Takes the "mesh" items in order, in two runs: first those whose value is a number, a
    // threshold level each, then from the first other value on the named ones, which become
    // references. A number after a name is an error, and this keeps the threshold levels at the
    // front of m_levels.
    int IndexedMeshLODDefinition::ReadDescriptorItems(const ConfigNode& root, Display* display,
                                                      MaterialManager* materials, Resource* resource,
                                                      uint32_t defaultColour)
    {
        const PooledString meshKey("mesh"), nameKey("name"), animatedKey("animated");
        std::vector<const ConfigNode*> items;
        for (const ConfigNode* node : root.Children())
            if (node->GetName() == meshKey.Handle())
                items.push_back(node);
        if (items.empty())
        {
            m_fault = "the descriptor names no \"mesh\"";
            return kMeshFileFormatError;
        }
        // File names by level number: it grows together with m_levels, so a position found in it
        // can be used as a level.
        std::vector<PooledString> built;
        size_t i = 0;
        for (; i < items.size(); ++i)
        {
            const PooledString value = items[i]->ToString();
            if (!LodIsNumber(value.Text()))
                break;
            float threshold = 0;
            items[i]->GetFloat(threshold);
            const ConfigNode* file = items[i]->FindChild(nameKey.Handle());
            if (!file || file->IsEmpty())
            {
                m_fault = "a threshold \"mesh\" without \"name\"";
                return kMeshFileFormatError;
            }
            // Written as a negated "greater than", so equal values are refused as well: 10, 20, 20
            // stops at the third item.
            if (!std::isfinite(threshold) || (!m_thresholds.empty() && !(threshold > m_thresholds.back())))
            {
                m_fault = "thresholds do not increase";
                return kMeshFileFormatError;
            }
            const PooledString fileName = file->ToString();
            // The first item is built as the reference level, against which the later ones are
            // compared.
            if (int r = BuildLevel(display, materials, resource, fileName.Text(), defaultColour, i == 0))
                return r;
            built.push_back(fileName);
            m_thresholds.push_back(threshold);
        }
        if (i == 0)
        {
            m_fault = "the first \"mesh\" has no threshold";
            return kMeshFileFormatError;
        }
        for (; i < items.size(); ++i)
        {
            const PooledString value = items[i]->ToString();
            // A number is refused here because it would be a threshold out of place, and a
            // repeated name because a reference could then mean two levels.
            bool used = LodIsNumber(value.Text());
            for (const LodMeshReference& reference : *m_references)
                used = used || reference.name == value;
            if (used)
            {
                m_fault = "named \"mesh\" \"" + std::string(value.Text()) + "\" is a number or used twice";
                return kMeshFileFormatError;
            }
            LodMeshReference reference;
            reference.name = value;
            if (const ConfigNode* animated = items[i]->FindChild(animatedKey.Handle()))
                animated->GetBool(reference.animated);
            const ConfigNode* file = items[i]->FindChild(nameKey.Handle());
            if (!file || file->IsEmpty())
            {
                m_fault = "a named \"mesh\" without \"name\"";
                return kMeshFileFormatError;
            }
            const PooledString fileName = file->ToString();
            // A file that is already a level is not loaded again. If the threshold levels are a
            // and b, a named item with file b refers to level 1 and adds nothing; one with file c
            // is built and becomes level 2.
            const auto found = std::find(built.begin(), built.end(), fileName);
            if (found != built.end())
                reference.level = uint32_t(found - built.begin());
            else
            {
                if (int r = BuildLevel(display, materials, resource, fileName.Text(), defaultColour, false))
                    return r;
                built.push_back(fileName);
                reference.level = uint32_t(m_levels.size() - 1);
            }
            m_references->push_back(reference);
        }
        return kMeshOk;
    }

    // Loads one plain mesh and turns it into a level. The first one supplies the reference pose,
    // bones and attachments for the whole definition; the later ones must match its bones and
    // attachments and add their chunks, influences and neighbours.
    int IndexedMeshLODDefinition::BuildLevel(Display* display, MaterialManager* materials, Resource* resource,
                                             const char* fileName, uint32_t defaultColour, bool firstLevel)
    {
        // Names from a descriptor in the data stay inside its database: no "..", drive or substitution forms.
        if (resource && resource->GetDatabase() && !PathStaysInside(fileName))
        {
            m_fault = std::string("level \"") + fileName + "\" leaves the data folder";
            return kMeshFileFormatError;
        }
        // Owned by this function and gone when it returns. Whatever the level keeps has to be
        // copied or given a reference of its own before that.
        std::unique_ptr<IndexedMeshDefinition> mesh(new IndexedMeshDefinition(m_overrides));
        if (int r = mesh->Load(display, materials, resource, fileName, defaultColour))
        {
            m_fault = std::string("level \"") + fileName + "\": " + MeshResultMessage(r) +
                      (mesh->GetFault().empty() ? "" : ": " + mesh->GetFault());
            return r;
        }
        if (firstLevel)
        {
            std::memcpy(m_referencePosition, mesh->GetReferencePosition(), sizeof m_referencePosition);
            std::memcpy(m_referenceOrientation, mesh->GetReferenceOrientation(), sizeof m_referenceOrientation);
            std::memcpy(m_boundsCentre, mesh->GetBoundsCentre(), sizeof m_boundsCentre);
            m_boundsRadius = mesh->GetBoundsRadius();
            m_horizontalRadius = mesh->GetHorizontalRadius();
            m_attachments = mesh->GetAttachments();
            m_bones = mesh->GetBones();
            // The influences of a definition with levels live in m_boneLevels. The lists are
            // emptied here and filled again by MakeCurrentSet with those of the level it shows.
            for (MeshBone& bone : m_bones)
                bone.lists.clear();
            m_boneLevels.assign(m_bones.size(), {});
            m_skeletonRoot = LodRootIndex(m_bones);
        }
        else
        {
            const std::vector<MeshAttachment>& attachments = mesh->GetAttachments();
            // The cheap comparisons of counts come first, and the attachment loop relies on them,
            // since it indexes both arrays with one counter.
            bool same = attachments.size() == m_attachments.size() && mesh->GetBones().size() == m_bones.size();
            const int32_t root = LodRootIndex(mesh->GetBones());
            // Compares the trees and not the arrays, and does so when both skeletons have a root.
            if (same && root >= 0 && m_skeletonRoot >= 0)
                same = LodSkeletonWalk(mesh->GetBones(), root) ==
                       LodSkeletonWalk(m_bones, m_skeletonRoot);
            for (size_t a = 0; same && a < m_attachments.size(); ++a)
            {
                const MeshAttachment& mine = m_attachments[a];
                const MeshAttachment& theirs = attachments[a];
                // Attachments must agree in order, name and exact float values; there is no
                // tolerance.
                same = mine.name == theirs.name &&
                       std::equal(mine.orientation, mine.orientation + 9, theirs.orientation) &&
                       std::equal(mine.position, mine.position + 3, theirs.position);
            }
            if (!same)
            {
                m_fault = std::string("level \"") + fileName + "\": bones or attachments differ from the first level";
                return kMeshFileFormatError;
            }
        }
        LodChunkEntry entry;
        entry.chunkCount = mesh->GetChunkCount();
        entry.vertexTotal = mesh->GetTotalVertexCount();
        entry.triangleTotal = mesh->GetTotalTriangleCount();
        entry.skinnable = mesh->IsHardwareSkinned();
        entry.chunks = std::make_shared<LodChunkArray>();
        entry.materials = std::make_shared<LodMaterialArray>();
        for (uint32_t k = 0; k < mesh->GetChunkCount(); ++k)
        {
            GeometryChunk* chunk = mesh->GetChunk(k);
            Material* material = mesh->GetMaterial(k);
            // The temporary mesh gives up its references when it goes, so the level takes one for
            // each chunk and material before Adopt stores them.
            chunk->AddRef();
            if (material)
                material->AddRef();
            entry.chunks->Adopt(chunk);
            entry.materials->Adopt(material);
        }
        // Keeps the bounds of the level with the largest radius, without merging spheres: radii 5,
        // 4 and 6 end with the centre and both radii of the third. The three values are replaced
        // together so that they describe one mesh.
        if (!firstLevel && mesh->GetBoundsRadius() > m_boundsRadius)
        {
            std::memcpy(m_boundsCentre, mesh->GetBoundsCentre(), sizeof m_boundsCentre);
            m_boundsRadius = mesh->GetBoundsRadius();
            m_horizontalRadius = mesh->GetHorizontalRadius();
        }
        // Runs for the first level too, so the set index equals the number this level gets in
        // m_levels below.
        if (!m_bones.empty())
            AppendBoneLevels(mesh->GetBones());
        std::vector<std::vector<uint32_t>> neighbours;
        for (uint32_t k = 0; k < mesh->GetChunkCount(); ++k)
            neighbours.push_back(mesh->GetNeighbours(k));
        m_levels.push_back(entry);
        m_levelNeighbours.push_back(std::move(neighbours));
        return kMeshOk;
    }
}
