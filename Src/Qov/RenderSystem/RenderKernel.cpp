/*
 * Builds the display and its managers, then runs each frame through them. Init picks a display
 * from the options or the plugin list and must succeed before the managers are made and the task
 * starts. Update then drives one frame: modifiers, texture manager, layers, optional dump,
 * present. The kernel owns the object set, the display and both managers, and its destructor takes
 * them down in an order that keeps the display alive longest.
 */
#include "Qov/RenderSystem/RenderKernel.h"

#include "Qov/RenderSystem/Element.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginDeclaration.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/Element.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Modifier.h"
#include "Qov/RenderSystem/RenderObjectSet.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Qov
{
    // Takes ownership of the set passed in: the destructor deletes it, so the caller must not
    // delete it or share it with another kernel.
    RenderKernel::RenderKernel(RenderObjectSet* objects, float priority)
        : Task("QOVRenderKernel", priority, 1), m_objects(objects)
    {
        if (!m_objects)
        {
            m_objects = new RenderObjectSet();
            m_objects->modifierTask = new ModifierUpdateTask();
        }
    }

    RenderKernel::~RenderKernel()
    {
        // Everything that may still call the display goes before it: the objects and modifiers, the layers
        // (which may free device buffers), the caches, then the managers; the display last.
        delete m_objects;
        m_objects = nullptr;
        DeleteLayers();
        // The base class destructor would also detach the caches, but only after this body has
        // released the display. Doing it here lets each cache's Reset run while the display still
        // exists; the later call finds an empty list.
        DetachCaches();
        if (m_materials)
            m_materials->Release();
        m_materials = nullptr;
        if (m_textures)
            m_textures->Release();
        m_textures = nullptr;
        if (m_display)
            m_display->Release();
        m_display = nullptr;
    }

    // The layer is used without a null test, so it must be a real object. It joins the list first
    // and then learns its kernel.
    void RenderKernel::AddLayer(Layer* layer)
    {
        LayerManager::AddLayer(layer);
        layer->SetKernel(this);
    }

    bool RenderKernel::Init(AppCore* core, DisplaySelector* selector)
    {
        // Stored first because CreateDisplay and TryDisplay read the options through m_core.
        m_core = core;
        // On failure no manager is made and the task is not started.
        if (!CreateDisplay(selector))
            return false;
        // Textures come before materials because the material manager is constructed with the
        // texture manager. One that already exists is kept.
        if (!m_textures)
        {
            m_textures = new TextureManager();
            m_textures->Init(this);
        }
        if (!m_materials)
        {
            m_materials = new MaterialManager(m_textures);
            m_materials->Init(this);
        }
        return Task::Start(core);
    }

    Display* RenderKernel::NewNullDisplay() { return new DisplayNull(); }

    // Takes over the caller's reference: the display ends up in m_display or is released. The
    // result says whether the search for this name is over, not whether it worked; opened tells
    // that. False means unsupported, so another plugin of the same name may be tried. True with
    // opened false means it was supported but did not start.
    bool RenderKernel::TryDisplay(Display* display, DisplaySelector* selector, bool askSupported, bool& opened)
    {
        opened = false;
        const Options* options = m_core ? m_core->options : nullptr;
        // The selector is set before IsSupported, Initialise and Open, so all three can rely on
        // it.
        display->SetSelector(selector);
        if (askSupported && !display->IsSupported(m_core))
        {
            display->Release();
            return false;
        }
        if (display->Initialise(m_core) && display->Open(options))
        {
            m_display = display;
            opened = true;
            return true;
        }
        display->Release();
        return true; // tried: the caller moves to the next name
    }

    // Reads the dump settings, then tries the null display if asked for, then each name of the
    // render list in turn. Returns true as soon as one display opens, and false when the list is
    // used up or there is no plugin system.
    bool RenderKernel::CreateDisplay(DisplaySelector* selector)
    {
        const Options* options = m_core ? m_core->options : nullptr;
        if (options)
        {
            TextBuffer name;
            if (options->GetText("ScreenDumpFile", name))
                m_dumpName = name;
            int start = 0;
            // Dumping is switched on by the presence of DumpStart alone; DumpEnd and DumpStep have
            // no effect without it.
            if (options->GetInt("DumpStart", start, static_cast<int>(m_dumpStart)) && options->Has("DumpStart"))
            {
                m_dumpStart = static_cast<uint32_t>(start);
                int end = -1, step = static_cast<int>(m_dumpStep);
                options->GetInt("DumpEnd", end, -1);
                options->GetInt("DumpStep", step, step);
                // The default of -1 becomes 4294967295 as an unsigned number, which means dumping
                // has no practical end.
                m_dumpEnd = static_cast<uint32_t>(end);
                m_dumpStep = step > 0 ? static_cast<uint32_t>(step) : 1; // a step of 0 would divide by zero
                m_dumping = 1;
            }
        }
        bool opened = false;
        // If the null display fails to open, the search carries on with the render list.
        if (options && options->Has("NullRender"))
        {
            TryDisplay(NewNullDisplay(), selector, false, opened);
            if (opened)
                return true;
        }
        TextBuffer renderList;
        if (!options || !options->GetTextOr("Render", renderList, "OpenGL,DirectX"))
            renderList = "OpenGL,DirectX";
        PluginSystem* plugins = PluginSystem::Instance();
        if (!plugins)
            return false;
        std::string list = renderList.Text();
        size_t begin = 0;
        // Splits at commas. For "OpenGL,DirectX" (14 characters) the comma is at 6, giving
        // "OpenGL" and begin 7; the next search finds no comma, gives "DirectX" and sets begin to
        // 15, which ends the loop. Running up to begin == size is valid for substr and gives an
        // empty name, which is skipped.
        while (begin <= list.size())
        {
            size_t comma = list.find(',', begin);
            std::string wanted = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
            begin = comma == std::string::npos ? list.size() + 1 : comma + 1;
            if (wanted.empty())
                continue;
            PooledString name(wanted.c_str());
            std::vector<const PluginDeclaration*> candidates;
            // A name may be that of a plugin or of its group, so one name can yield several
            // candidates. They are tried in declaration order.
            for (const PluginDeclaration* d : plugins->Declarations())
                if (!d->isGroup && !d->skip && d->IsUnder(PluginGroupId::Render) &&
                    (d->name == name || (d->group && d->group->name == name)))
                    candidates.push_back(d);
            for (const PluginDeclaration* d : candidates)
            {
                PluginType* type = nullptr;
                if (GetPluginType(d->guid, type) != 0 || !type)
                    continue;
                Display* display = nullptr;
                if (auto* factory = dynamic_cast<PluginFactory*>(type))
                {
                    PluginInstance* object = factory->CreateInstance();
                    // An instance that is not a display is released at once, as nothing else holds
                    // it.
                    display = dynamic_cast<Display*>(object);
                    if (!display && object)
                        object->Release();
                }
                // The type is needed only to make the instance, and is released on both paths
                // before the display is tested.
                type->Release();
                if (!display)
                    continue;
                if (TryDisplay(display, selector, true, opened))
                {
                    if (opened)
                        return true;
                    break; // supported but failed to start: next name
                }
            }
        }
        return false;
    }

    // Draws one frame and returns 0 to go on, or 2 when Present reports that the window was
    // closed. Without a display it does nothing and returns 0.
    int RenderKernel::Update(float dt)
    {
        QOV_PROFILE_SCOPE("RenderKernel::Update");
        if (!m_display)
            return 0;
        Element::AdvanceRenderFrame();
        m_display->BeginFrame(dt);
        if (m_objects && m_objects->modifierTask)
            m_objects->modifierTask->Tick(dt);
        if (m_textures)
            m_textures->BeginFrame();
        // All enabled layers begin their frame before the texture manager updates, and that update
        // comes before any layer draws.
        for (Layer* layer = FirstLayer(); layer; layer = NextLayer(layer))
            if (layer->IsEnabled())
                layer->BeginFrame(dt);
        if (m_textures)
            m_textures->Update(dt);
        for (Layer* layer = FirstLayer(); layer; layer = NextLayer(layer))
            if (layer->IsEnabled())
            {
                layer->BeginDraw();
                layer->Draw();
                layer->EndDraw();
            }
        // No test for enabled here: a layer that was disabled still gets EndFrame, without a
        // BeginFrame in this frame.
        for (Layer* layer = FirstLayer(); layer; layer = NextLayer(layer))
            layer->EndFrame();
        // The dump reads the screen after the layers have drawn and before EndFrame and Present.
        if (m_dumping)
            DumpScreen();
        m_display->EndFrame(dt);
        if (!m_presentEnabled)
            return 0;
        return m_display->Present(dt) ? 0 : 2;
    }

    // Writes the current frame if it falls on the dump grid. With start 10, step 5 and end 20,
    // frames 10, 15 and 20 are written, the first as "QovScreen_00000010.tga" under the default
    // name; frame 21 switches dumping off.
    void RenderKernel::DumpScreen()
    {
        uint32_t n = m_display->GetFrameCounter();
        if (n > m_dumpEnd)
        {
            m_dumping = 0;
            return;
        }
        // The test against the start must come first: the numbers are unsigned, and n -
        // m_dumpStart would wrap round for an earlier frame.
        if (n < m_dumpStart || (n - m_dumpStart) % m_dumpStep != 0)
            return;
        char file[1100];
        std::snprintf(file, sizeof file, "%s_%08u.tga", m_dumpName.Text(), n);
        PixelBuffer* image = m_display->GrabScreen();
        if (!image)
            return;
        // A failed write is counted and logged, but dumping goes on with the next due frame.
        if (!image->WriteTGA(file))
        {
            ++m_failedDumps;
            Log::Print(Log::GetSource("Render"), "Cannot write the screen dump \"%s\"\n", file);
        }
        // GrabScreen hands over the image, so it is deleted here whether or not the write worked.
        delete image;
    }
}
