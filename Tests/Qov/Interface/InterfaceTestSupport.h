/*
 * Starts a renderer without a real screen and records what it is asked to draw. StartKernel builds
 * the application core, parses the size options into it and initialises a QuadKernel, whose
 * display factory supplies the recording display. Draw calls then land in that display's list of
 * quads and go on to the base recorder. The core must exist before the kernel and outlive it.
 */
#pragma once
// A render kernel over a recording display that also keeps the vertices of every quad drawn through a vertex
// layout, so canvas tests can check texture coordinates, screen corners and colours.
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QovTest
{
    // Filled by a raw memory copy, so the order and size of the fields must match the vertices of
    // layout 18: 24 bytes, with the colour between position and texture coordinates.
    struct QuadVertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };

    struct DrawnQuad
    {
        int layout;
        int kind;
        uint32_t primitives;
        std::vector<QuadVertex> vertices;
    };

    class QuadRecordingDisplay : public Qov::RecordingDisplay
    {
    public:
        std::vector<DrawnQuad> quads;

        void DrawThroughVertexType(int layout, int32_t kind, uint32_t count, const void* data,
                                   uint32_t vertexCount) override
        {
            DrawnQuad quad{layout, kind, count, std::vector<QuadVertex>(vertexCount)};
            // Vertices of another layout, or a null pointer, are not read: the entry keeps its
            // count of zeroed vertices.
            if (layout == 18 && data)
                std::memcpy(quad.vertices.data(), data, sizeof(QuadVertex) * vertexCount);
            quads.push_back(quad);
            RecordingDisplay::DrawThroughVertexType(layout, kind, count, data, vertexCount);
        }

    protected:
        ~QuadRecordingDisplay() override = default;
    };

    class QuadKernel : public Qov::RenderKernel
    {
    public:
        QuadKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast is unchecked and relies on NewNullDisplay having made the display.
        QuadRecordingDisplay* Recorder() const { return static_cast<QuadRecordingDisplay*>(GetDisplay()); }

    protected:
        Qov::Display* NewNullDisplay() override { return new QuadRecordingDisplay(); }
    };

    // A kernel on the recording display of the given size; layers made while it lives join it.
    class KernelFixture : public ::testing::Test
    {
    protected:
        void StartKernel(int width = 1024, int height = 768)
        {
            core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Test");
            std::string options = "-NullRender -Width=" + std::to_string(width) + " -Height=" + std::to_string(height);
            core->options->Parse(options.c_str());
            kernel = std::make_unique<QuadKernel>();
            ASSERT_TRUE(kernel->Init(core.get(), nullptr));
            display = kernel->Recorder();
            display->ClearLog();
        }
        void TearDown() override
        {
            // The kernel was initialised with a pointer to the core, so it goes first. The display
            // pointer must not be used after this.
            kernel.reset();
            core.reset();
        }

        std::unique_ptr<Qov::AppCore> core;
        std::unique_ptr<QuadKernel> kernel;
        QuadRecordingDisplay* display = nullptr;
    };
}
