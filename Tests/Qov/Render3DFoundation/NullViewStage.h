#pragma once
// A render kernel on the null display, in its first frame, and a viewport of a camera at a given place: what mesh
// nodes hand their materials and queue when they render.
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

namespace MeshTest
{
    struct NullViewStage
    {
        explicit NullViewStage(const Qov::Vector3& cameraPosition)
        {
            core.options->Parse("-NullRender -Width=640 -Height=480");
            EXPECT_TRUE(kernel.Init(&core, nullptr));
            display = kernel.GetDisplay();
            display->BeginFrame(0.02f);
            camera->SetFrustum(1.0f, 1.0f, 0.5f);
            camera->SetPosition(cameraPosition);
            view = new Qov::ViewPort(camera);
            view->SetKernel(&kernel);
        }
        ~NullViewStage()
        {
            delete view;
            camera->Release();
        }
        NullViewStage(const NullViewStage&) = delete;
        NullViewStage& operator=(const NullViewStage&) = delete;

        Qov::AppCore core{nullptr, "", nullptr, "Test"};
        Qov::RenderKernel kernel{nullptr, 8.0f};
        Qov::Display* display = nullptr;
        Qov::Camera* camera = new Qov::Camera();
        Qov::ViewPort* view = nullptr;
    };
}
