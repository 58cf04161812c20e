#pragma once
// The game's render kernel on a recording display, with an application that answers for the water, the guide
// plane and the main view's rectangle.
#include "Game/Level/ApplicationServices.h"
#include "Game/Render/EditorGuidePlane.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/RecordingDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace RenderTest {

struct TestApplication : Trellan::ApplicationServices {
    bool hasLevel = false;
    float waterLevel = 0.0f;
    bool guidePlane = false;
    // When set, the guide plane is shown while this one is.
    const Trellan::EditorGuidePlane* guidePlaneObject = nullptr;
    bool hasLevelDayTime = false;
    float levelDayTime = 0.0f;
    std::vector<float> notifiedDayTimes;
    bool reflectionPass = false;
    bool noClipPass = false;
    bool underWater = false;
    Qov::RenderKernel* renderKernel = nullptr;
    int32_t rect[4] = {0, 0, 640, 480};
    int viewportChanges = 0;

    Qov::RenderKernel* GetRenderKernel() override { return renderKernel; }
    bool GetLevelDayTime(float& time) const override
    {
        time = levelDayTime;
        return hasLevelDayTime;
    }
    void NotifyDayTime(float time) override { notifiedDayTimes.push_back(time); }
    bool IsReflectionPass() const override { return reflectionPass; }
    bool IsNoClipReflectionPass() const override { return noClipPass; }
    bool IsCameraUnderWater() const override { return underWater; }

    bool GetWaterLevel(float& level) const override
    {
        level = waterLevel;
        return hasLevel;
    }
    bool IsGuidePlaneShown() const override
    {
        return guidePlaneObject ? guidePlaneObject->IsShown() : guidePlane;
    }
    bool GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override
    {
        x = rect[0];
        y = rect[1];
        width = rect[2];
        height = rect[3];
        return true;
    }
    void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        rect[0] = x;
        rect[1] = y;
        rect[2] = width;
        rect[3] = height;
        ++viewportChanges;
    }
};

// A recording display whose read-back frame has each row filled with its distance from the top of the frame
// (0xFF000000 | row), so a test can tell which rows a copy took.
class RowNumberedDisplay : public Qov::RecordingDisplay {
public:
    Qov::PixelBuffer* GrabScreen() override
    {
        auto* image = new Qov::PixelBuffer();
        if (!image->Create({GetWidth(), GetHeight()}, 0, Qov::PixelBuffer::kARGB, nullptr, 0))
        {
            delete image;
            return nullptr;
        }
        const Qov::Rect all = image->GetBounds();
        for (int y = 0; y < GetHeight(); ++y)
            image->DrawLine({0, y}, {GetWidth() - 1, y}, 0xFF000000u | uint32_t(y), 0, all);
        ++grabs;
        return image;
    }
    void DrawThroughVertexType(int layout, int32_t kind, uint32_t count, const void* data,
                               uint32_t vertices) override
    {
        if (layout == 3)
        {
            const auto* v = static_cast<const Qov::PackedVertexPC*>(data);
            positionColourVertices.assign(v, v + vertices);
            positionColourDraws.push_back({kind, count, positionColourVertices});
        }
        RecordingDisplay::DrawThroughVertexType(layout, kind, count, data, vertices);
    }
    int grabs = 0;
    // The last draw of the position-and-colour layout, and every one of them.
    std::vector<Qov::PackedVertexPC> positionColourVertices;
    struct PositionColourDraw {
        int32_t kind;
        uint32_t count;
        std::vector<Qov::PackedVertexPC> vertices;
    };
    std::vector<PositionColourDraw> positionColourDraws;
};

class RecordingTrxKernel : public Trellan::TrxRenderKernel {
public:
    explicit RecordingTrxKernel(Trellan::ApplicationServices* application)
        : TrxRenderKernel(nullptr, 8.0f, application)
    {
    }
    RowNumberedDisplay* Recorder() const { return static_cast<RowNumberedDisplay*>(GetDisplay()); }

protected:
    Qov::Display* NewNullDisplay() override { return new RowNumberedDisplay(); }
};

// The kernel started over the options (a null display of 279552's capabilities unless they say otherwise).
struct Stage {
    explicit Stage(const std::string& options = "")
    {
        // The primitives' colour materials come from the program's plugins.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Test");
        core->options->Parse(("-NullRender -NullRenderCapabilities=279552 -Width=1024 -Height=768 " + options).c_str());
        kernel = std::make_unique<RecordingTrxKernel>(&application);
        application.renderKernel = kernel.get();
    }
    bool Start()
    {
        started = kernel->Init(core.get(), nullptr);
        if (kernel->Recorder())
            kernel->Recorder()->ClearLog();
        return started;
    }
    ~Stage() { kernel.reset(); }

    TestApplication application;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<RecordingTrxKernel> kernel;
    bool started = false;
};

// A started kernel, a camera over a scene root and an engine viewport on the kernel; the transparent cache is
// made on request.
struct PrimStage : Stage {
    PrimStage()
    {
        EXPECT_TRUE(Start());
        root = new Qov::Particle();
        camera = new Qov::Camera();
        camera->SetPosition(Qov::Vector3(0.0f, -40.0f, 0.0f));
        camera->LookAt(Qov::Vector3(0.0f, 0.0f, 0.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
        camera->SetSceneRoot(root);
        viewport = new Qov::ViewPort(camera);
        viewport->SetPriority(500);
    }
    ~PrimStage()
    {
        Trellan::TrxAlphaCache::Destroy();
        kernel.reset();
        camera->Release();
        root->Release();
    }
    Trellan::TrxAlphaCache* MakeCache() { return Trellan::TrxAlphaCache::Create(kernel.get()); }
    // Draws one frame; answers the number of indexed draws the display saw.
    size_t Frame()
    {
        kernel->Recorder()->ClearLog();
        kernel->Recorder()->indexedDraws.clear();
        kernel->Update(0.02f);
        return kernel->Recorder()->indexedDraws.size();
    }

    Qov::Particle* root;
    Qov::Camera* camera;
    Qov::ViewPort* viewport; // deleted with the kernel's layers
};

} // namespace RenderTest
