/*
 * Implements what material kinds share: properties, comparison, cloning, texture records and the
 * blend and lighting steps of a draw. The virtual drawing and texture operations here do nothing
 * or report that the channel is not handled, so a kind overrides those it supports. A draw that
 * blends calls SaveAndSetBlend before and RestoreBlend after, with the old display state held in
 * the material between them. SetupLighting picks between a vertex program, colours lit on the CPU
 * and fixed-function lights. The stored colours are shared state: SetupLighting may write their
 * diffuse alpha, which comparison and cloning then read.
 */
#include "Qov/RenderSystem/Material.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"
#include "Qov/KernelStandard/Text/StringPool.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace Qov
{
    namespace
    {
        // Numbers material clones across the program; separate from the texture clones' counter.
        uint32_t g_materialCloneCounter = 0;

        // Exact comparison without a tolerance, so colours that differ only by rounding count as
        // different.
        bool SameMaterialColour(const Colour& a, const Colour& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
    }

    bool GetMaterialPassFlags(int32_t usage, const ChunkCreateInfo* info, uint32_t& flags)
    {
        // Usage kinds 0 to 4 as the materials number them; the mesh readers also pass 5 for points.
        static const uint32_t kPrimitiveBits[] = {4, 8, 0x10, 1, 2, 0};
        // On failure flags is left as the caller had it.
        if (usage < 0 || usage >= int32_t(sizeof kPrimitiveBits / sizeof kPrimitiveBits[0]))
            return false;
        flags = kPrimitiveBits[usage];
        // The description's flags count only when its valid bit is set. For example, a strip
        // (usage 1) with flags 5, lit and skinned on the CPU, gives 8 | 0x20 | 0x40 = 0x68.
        if (info && info->IsValid())
        {
            if (info->flags & ChunkCreateInfo::kLitOnProcessor)
                flags |= 0x20;
            if (info->flags & ChunkCreateInfo::kSkinOnProcessor)
                flags |= 0x40;
        }
        return true;
    }

    Material::Material()
    {
        m_colours.ambient = {1, 1, 1, 1};
        m_colours.diffuse = {1, 1, 1, 1};
        m_colours.specular = {1, 1, 1, 1};
        m_colours.emissive = {0, 0, 0, 1};
        m_colours.shininess = 0.0f;
    }

    Material::Material(MaterialManager* manager) : Material() { m_manager = manager; }

    Material::~Material()
    {
        // The constructor can set m_manager without listing the material, so this call may also
        // come for a material that was never added. The derived part is already destroyed here, so
        // virtual calls reach only the base versions.
        if (m_manager)
            m_manager->RemoveMaterial(this);
    }

    void Material::SetNames(const PooledString& decoratedName, const PooledString& name, const PooledString& kind)
    {
        m_decoratedName = decoratedName;
        m_name = name;
        m_kind = kind;
    }

    Display* Material::GetDisplay() const
    {
        RenderKernel* kernel = m_manager ? m_manager->GetKernel() : nullptr;
        return kernel ? kernel->GetDisplay() : nullptr;
    }

    // A kind that can be cloned overrides this; CloneInto does the copying of the shared
    // properties.
    Material* Material::Clone() { return nullptr; }

    bool Material::Equals(const Material& other) const
    {
        // The dynamic types are compared first, so two kinds with identical properties are still
        // unequal.
        return typeid(*this) == typeid(other) && EqualProperties(other);
    }

    void Material::SetTimeValue(float value) { m_timeValue = value; }
    PooledString Material::GetType() const { return m_kind; }
    void Material::RequestTextures(int) {}

    GeometryChunk* Material::CreateChunk(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, const ChunkCreateInfo*)
    {
        return nullptr;
    }

    int Material::MakeTextureUnique(int) { return kTextureChannelNotHandled; }
    Texture* Material::GetTexture(int) { return nullptr; }
    const Texture* Material::GetTextureConst(int) const { return nullptr; }
    int Material::SetTexture(int, Texture*, int32_t) { return kTextureChannelNotHandled; }
    int Material::SetTextureByName(int, ResourceDatabase*, const char*, int32_t) { return kTextureChannelNotHandled; }
    int Material::GetLayerCount() const { return 1; }
    void Material::BeginRender(Display&, void*, bool) {}
    void Material::EndRender(Display&, void*, bool) {}
    void Material::Submit(Display*, Layer*, GeometryChunk*, const LightList*, const Matrix4&) {}
    void Material::DrawChunk(Display&, Layer*, GeometryChunk*, const LightList*, const Matrix4&) {}
    void Material::DrawChunks(Display&, Layer*, GeometryChunk* const*, const LightList* const*, const Matrix4*,
                              uint32_t)
    {
    }
    void Material::DrawChunkTriangles(Display&, Layer*, GeometryChunk*, const LightList*, const Matrix4&, uint32_t,
                                      const uint16_t*, uint32_t, int32_t)
    {
    }

    // Does not look for an existing key: a second pair with the same key is stored but hidden,
    // since the lookup returns the first match.
    void Material::AddTextureSet(const PooledString& key, const PooledString& value)
    {
        m_textureSets.PushBack({key, value});
    }

    // The found flag tells a key stored with an empty value from a key that is absent, as both
    // return an empty string.
    PooledString Material::FindTextureSetEx(const PooledString& key, bool& found) const
    {
        for (const auto& pair : m_textureSets)
            if (pair.first == key)
            {
                found = true;
                return pair.second;
            }
        found = false;
        return PooledString();
    }

    PooledString Material::FindTextureSet(const PooledString& key) const
    {
        bool found = false;
        return FindTextureSetEx(key, found);
    }

    uint32_t Material::GetNameHash() const
    {
        // An unnamed material hashes to 0 without touching the string's text.
        return m_decoratedName.IsEmpty() ? 0 : StringPool::Hash(m_decoratedName.Text(), m_decoratedName.Length());
    }

    int Material::CheckReady() { return kTextureDone; }

    // Names, manager, draw value and cache slot hint do not take part, so a clone can equal its
    // source despite its new name.
    bool Material::EqualProperties(const Material& other) const
    {
        const DisplayMaterial& a = m_colours;
        const DisplayMaterial& b = other.m_colours;
        if (!SameMaterialColour(a.ambient, b.ambient) || !SameMaterialColour(a.diffuse, b.diffuse) ||
            !SameMaterialColour(a.specular, b.specular) || !SameMaterialColour(a.emissive, b.emissive) || a.shininess != b.shininess)
            return false;
        if (m_blendSource != other.m_blendSource || m_blendDestination != other.m_blendDestination ||
            m_alpha != other.m_alpha || m_timeValue != other.m_timeValue)
            return false;
        // Only the two-sided bit is compared; a difference in kLeaveBlendState is ignored.
        if ((m_flags & kTwoSided) != (other.m_flags & kTwoSided) || m_spare1 != other.m_spare1 ||
            m_spare2 != other.m_spare2)
            return false;
        // Pairwise until either list runs out: an equal prefix compares equal.
        for (auto x = m_textureSets.begin(), y = other.m_textureSets.begin();
             x != m_textureSets.end() && y != other.m_textureSets.end(); ++x, ++y)
            if (x->first != y->first || x->second != y->second)
                return false;
        // Position matters: records for channels 1 then 6 differ from the same records stored as 6
        // then 1.
        for (auto x = m_textureRecords.begin(), y = other.m_textureRecords.begin();
             x != m_textureRecords.end() && y != other.m_textureRecords.end(); ++x, ++y)
            if (x->channel != y->channel || x->name != y->name || x->source != y->source)
                return false;
        return true;
    }

    // With the counter at 0x1a, "stone" becomes "0000001a%%stone"; cloning that next gives
    // "0000001b%%stone", so names do not grow with each generation. Every call uses up a counter
    // value.
    PooledString Material::MakeCloneName(const PooledString& name)
    {
        const char* text = name.Text() ? name.Text() : "";
        const uint32_t length = name.Length();
        // Eight hex digits and the terminating null.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", g_materialCloneCounter++);
        std::string out;
        // A name made by this rule has "%%" at index 8: its digits are replaced, not prefixed again.
        const char* mark = length > 8 ? std::strstr(text + 8, "%%") : nullptr;
        // The length test above keeps text + 8 inside the string. A "%%" found further along does
        // not count, and such a name gets a full new prefix.
        if (mark == text + 8)
            out.append(digits).append(text + 8, length - 8);
        else
            out.append(digits).append("%%").append(text, length);
        return PooledString(out.c_str(), out.size());
    }

    // The target should start with empty lists, because texture sets and records are appended to
    // what it already holds. The kind name is not copied; the target keeps its own.
    void Material::CloneInto(Material& target) const
    {
        target.m_decoratedName = MakeCloneName(m_decoratedName);
        target.m_name = m_name;
        target.m_colours = m_colours;
        target.m_blendSource = m_blendSource;
        target.m_blendDestination = m_blendDestination;
        target.m_alpha = m_alpha;
        // Takes over only the two-sided bit and keeps the target's other flags: source 1 and
        // target 2 give 3.
        target.m_flags = static_cast<uint8_t>((target.m_flags & ~kTwoSided) | (m_flags & kTwoSided));
        target.m_timeValue = m_timeValue;
        target.m_spare1 = m_spare1;
        target.m_spare2 = m_spare2;
        for (const auto& pair : m_textureSets)
            target.m_textureSets.PushBack(pair);
        for (const TextureRecord& record : m_textureRecords)
            target.m_textureRecords.PushBack(record);
        if (m_manager)
        {
            // A material holds a single manager pointer, so it must leave a different manager's
            // table before it joins this one.
            if (target.m_manager && target.m_manager != m_manager)
                target.m_manager->RemoveMaterial(&target);
            m_manager->AddMaterial(&target);
        }
    }

    // Keeps one record per channel: an existing record is overwritten in place and keeps its
    // position, which EqualProperties depends on.
    void Material::SetTextureRecord(int channel, const PooledString& name, int32_t source)
    {
        for (TextureRecord& record : m_textureRecords)
            if (record.channel == channel)
            {
                record.name = name;
                record.source = source;
                return;
            }
        m_textureRecords.PushBack({channel, name, source});
    }

    // The old state goes into members, so calls on one material must not nest: a second save would
    // overwrite the first. The state has to be read before the new factors are set.
    void Material::SaveAndSetBlend(Display& display)
    {
        if (m_flags & kLeaveBlendState)
            return;
        Display::DisplayContext* context = display.GetContext();
        m_savedBlendEnable = (context->flagsA & Display::DisplayContext::kBlend) != 0;
        display.GetBlendFuncCached(m_savedBlendSource, m_savedBlendDestination);
        display.SetBlendFuncCached(m_blendSource, m_blendDestination);
        display.EnableBlendCached(true);
    }

    void Material::RestoreBlend(Display& display)
    {
        // Tests the same flag as SaveAndSetBlend, so the flag must not change between the two
        // calls; otherwise stale saved values are applied or the material's blending stays on.
        if (m_flags & kLeaveBlendState)
            return;
        display.EnableBlendCached(m_savedBlendEnable != 0);
        display.SetBlendFuncCached(m_savedBlendSource, m_savedBlendDestination);
    }

    // Tries three paths in order: a program whose GetReserved is 0, a chunk lit on the CPU, then
    // fixed-function lights. The first two return early, so the display's light slots are set only
    // on the last.
    void Material::SetupLighting(Display& display, const Matrix4* view, const GeometryChunk* chunk,
                                 VertexProgram* program, const LightList* lights, float alpha, bool plainColour)
    {
        if (program && program->GetReserved() == 0)
        {
            DisplayMaterial block = m_colours;
            // Plain colour fills only the local block with white and the given alpha, leaving the
            // material's stored colours as they were.
            if (plainColour)
            {
                block.ambient = {1, 1, 1, 1};
                block.diffuse = {1, 1, 1, alpha};
                block.specular = {0, 0, 0, 1};
                block.emissive = {0, 0, 0, 1};
                block.shininess = 0;
            }
            else
            {
                // Writes the alpha into the stored colours as well, so later comparisons and
                // clones see the alpha of the latest draw.
                m_colours.diffuse.a = alpha;
                block = m_colours;
            }
            std::vector<const DisplayLight*> list;
            if (lights)
                for (const DisplayLight* light : *lights)
                    list.push_back(light);
            // A default-constructed matrix stands in when the caller passes no view.
            const Matrix4 unit;
            program->UpdateStateConstants(list, display.GetContext()->ambient, block, view ? *view : unit);
            return;
        }
        // The vertex colours already contain the light, so lighting is switched off and neither
        // lights nor material colours are sent.
        if (chunk && (chunk->GetFlags() & GeometryChunk::kLitOnProcessor))
        {
            display.EnableLightingCached(false);
            return;
        }
        const Matrix4 unit;
        const int32_t count = lights ? int32_t(lights->Size()) : 0;
        // The lights in the list take indices from 0 up, so clearing starts at the list's size, or
        // at 0 when there is no list.
        display.DisableLightsFrom(count, view ? *view : unit);
        Display::DisplayContext* context = display.GetContext();
        if (lights)
        {
            int32_t index = 0;
            for (const DisplayLight* light : *lights)
            {
                // Lights past the display's limit are dropped in list order: with a limit of 8 and
                // 10 lights, the last two are not set.
                if (index >= display.GetLightCount())
                    break;
                display.SetLight(index, light);
                // lightSwitches records which lights are already on, so EnableLight is called only
                // for a change. The index test keeps the access inside that array.
                if (index < context->lightSwitchCount && !context->lightSwitches[index])
                {
                    display.EnableLight(index, true);
                    context->lightSwitches[index] = 1;
                }
                ++index;
            }
        }
        display.ApplyWorldMatrix();
        DisplayMaterial colours;
        if (plainColour)
        {
            colours.ambient = {1, 1, 1, 1};
            colours.diffuse = {1, 1, 1, alpha};
            colours.specular = {0, 0, 0, 1};
            colours.emissive = {0, 0, 0, 1};
            colours.shininess = 0;
        }
        else
        {
            m_colours.diffuse.a = alpha;
            colours = m_colours;
        }
        display.SetMaterialCached(colours);
        display.EnableLightingCached(true);
    }

    // Makes no IsSupported check, so a caller that cares must ask the plugin itself.
    Material* CreateMaterialOfType(const PooledString& kind, MaterialManager* manager)
    {
        PluginType* type = nullptr;
        // The lookup returns 0 on success; the type it hands over is given back by Release below.
        if (GetPluginTypeInGroup(PluginGroupId::Materials, kind, type) != 0 || !type)
            return nullptr;
        Material* material = nullptr;
        // A type in the group that is not a MaterialPlugin yields null here, but still reaches the
        // Release.
        if (auto* plugin = dynamic_cast<MaterialPlugin*>(type))
            material = plugin->CreateMaterial(manager, manager ? manager->GetKernel() : nullptr);
        // Released only after CreateMaterial, since the plugin is the same object as type.
        type->Release();
        return material;
    }
}
