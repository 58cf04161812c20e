/*
 * Adds a colour supplied by the application to the ambient light, then lets the engine's bump
 * passes run with the result. The registration at the end hands the plugin a function that builds
 * this material, and the material in turn makes its own chunk class. The application pointer is
 * static, so one setting serves all instances.
 */
#include "Game/Render/TreeBumpMaterial.h"

#include "Game/Level/ApplicationServices.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/RenderSystem/DisplayLight.h"

namespace Trellan {

Qov::PooledString TreeBumpMaterial::GetType() const
{
    static const Qov::PooledString kType("mptreebump");
    return kType;
}

Qov::GeometryChunk* TreeBumpMaterial::CreateBumpChunk(uint32_t vertexCount, uint32_t primitiveCount,
                                                      uint32_t indexCount, uint32_t extra, uint32_t flags)
{
    return new MultiPassTreeBumpChunk(vertexCount, primitiveCount, indexCount, extra, flags);
}

void TreeBumpMaterial::RunPasses(Qov::MultiPassRenderState& state)
{
    Qov::Vector4 colour;
    // With no application, or when it answers false, the ambient stays as it was. The addition
    // must come before the base call, which runs the passes on this state.
    if (s_application && s_application->GetBillboardAmbient(colour))
    {
        Qov::Colour& ambient = state.GetAmbientLight()->ambient;
        ambient.r += colour.x;
        ambient.g += colour.y;
        ambient.b += colour.z;
        ambient.a += colour.w;
    }
    MultiPassBumpMaterial::RunPasses(state);
}

namespace {

Qov::MultiPassBumpMaterial* MakeTreeBumpMaterial(Qov::MaterialManager* manager, Qov::MaterialChunkCache* chunks,
                                                 Qov::AlphaBlendCache* blend, Qov::MPLightRender* normalPasses,
                                                 Qov::MPLightRender* doublePasses)
{
    return new TreeBumpMaterial(manager, chunks, blend, normalPasses, doublePasses);
}

} // namespace

} // namespace Trellan

namespace Qov::PluginRegistration {

// The "mptreebump" row of the program's plugin table; displays without the bump passes draw trees "onetex".
void RegisterTreeBumpMaterial(const PluginEntry& entry)
{
    // The function static creates the plugin once, on the first call; later calls do not create
    // another, whatever entry they bring.
    static MaterialPlugin* const factory = NewBumpTexturePlugin(entry, &Trellan::MakeTreeBumpMaterial, "onetex");
    (void)factory;
}

} // namespace Qov::PluginRegistration
