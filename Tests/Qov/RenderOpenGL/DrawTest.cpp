// The OpenGL display's draws on the scripted driver: the GL calls of each form, the statistics step (a draw the
// manager cannot take is still counted), the records that are refused, the indexed batch and the draw-complete
// switch.
#include "ScriptedDisplayFixture.h"

#include "Qov/RenderOpenGL/ExVertexBufferManagerOpenGL.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // A scripted display whose extension list and options decide which vertex buffer manager
    // opens: the defaults give "ARB", and the batch test's NV extensions with -excalvb give
    // "NVidiaExcal".
    struct DrawDisplay : QovTest::ScriptedDisplay
    {
        explicit DrawDisplay(const std::string& options = "", const std::string& extensions = "GL_ARB_vertex_buffer_object")
            : ScriptedDisplay(options)
        {
            // Extensions must be in place before Open, which chooses the manager from them. The
            // spaces keep the names apart from those already in the list.
            driver.extensions += " GL_EXT_compiled_vertex_array " + extensions;
            opened = Open();
            // Drops the calls made while opening, so a test sees only what it causes itself.
            driver.ClearCalls();
        }

        // The calls that draw or lock.
        std::vector<std::string> Draws() const
        {
            std::vector<std::string> found;
            // rfind with position 0 tests for a prefix. Leaving out the first letter of
            // "ockArraysEXT" matches both glLockArraysEXT and glUnlockArraysEXT.
            for (const std::string& call : driver.calls)
                if (call.rfind("glDraw", 0) == 0 || call.find("ockArraysEXT") != std::string::npos)
                    found.push_back(call);
            return found;
        }

        // The result of Open is kept here because a gtest ASSERT cannot be used in a constructor;
        // each test asserts it first.
        bool opened = false;
    };

    // Two triangles over vertices 0 to 3, taking 6 * 2 = 12 bytes.
    const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    // Room for four vertices of 24 bytes, enough for the 16-byte layout and for each stream of the
    // split one. The values do not matter, as only calls are compared.
    const uint8_t kVertices[4 * 24] = {};
}

// Takes the four draw forms in turn: vertices only, client indices, static buffers, and one buffer
// per stream. The dynamic writes build on each other, so the order of the first two matters to the
// expected offsets.
TEST(OpenGLDraw, EachFormSetsItsDataAndDraws)
{
    DrawDisplay d;
    ASSERT_TRUE(d.opened);
    ASSERT_EQ(d->GetVertexBufferManagerName(), "ARB");
    VertexType* pc = d->GetVertexType(3);
    using List = std::vector<std::string>;

    d->DrawArrays({pc, kPrimTriangleStrip, 2, kVertices, 4});
    EXPECT_EQ(d.Draws(), (List{"glLockArraysEXT(0, 4)", "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)", "glUnlockArraysEXT()"}));
    // Four vertices of 16 bytes make 64 bytes, written at the start of the dynamic buffer.
    EXPECT_EQ(d.driver.CallsStartingWith("glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, 64,").size(), 1u);

    d.driver.ClearCalls();
    d->DrawIndexedClient({pc, kPrimTriangles, 2, kVertices, 4, kIndices, 6});
    // With an element buffer still bound, GL would read the pointer given to glDrawElements as an
    // offset into it, so client indices need binding 0.
    EXPECT_EQ(d.driver.CountCalls("glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0)"), 1u);
    EXPECT_EQ(d.Draws(), (List{"glLockArraysEXT(0, 4)",
                               "glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, " +
                                   std::to_string(reinterpret_cast<uintptr_t>(kIndices)) + ")",
                               "glUnlockArraysEXT()"}));
    // The second dynamic write follows the first in the same buffer.
    EXPECT_EQ(d.driver.CallsStartingWith("glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 64, 64,").size(), 1u);
    // The last argument is an offset into the bound buffer: these vertices begin at byte 64,
    // behind those of the first draw.
    EXPECT_EQ(d.driver.CountCalls("glVertexPointer(3, GL_FLOAT, 16, 64)"), 1u);

    StaticVertexBuffer* vb = d->AllocateVertexBuffer(4, 16);
    StaticVertexBuffer* ib = d->AllocateIndexBuffer(6, false);
    ASSERT_TRUE(vb && ib);
    d.driver.ClearCalls();
    d->DrawIndexed({pc, kPrimTriangles, 2, kVertices, 4, kIndices, 6, vb, 1, ib, 1});
    // The index argument is now 0, an offset into the bound index buffer, where the client form
    // passed the address of kIndices.
    EXPECT_EQ(d.Draws(), (List{"glLockArraysEXT(0, 4)", "glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0)",
                               "glUnlockArraysEXT()"}));
    // Six 16-bit indices are 12 bytes, copied into the index buffer as part of the draw.
    EXPECT_EQ(d.driver.CallsStartingWith("glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, 12,").size(), 1u);

    VertexType* split = d->GetVertexType(94);
    std::vector<StaticVertexBuffer*> streams;
    VertexSource sources[3];
    // Each stream gets its own buffer, sized by that stream's stride, and one source record in the
    // same order.
    for (uint32_t s = 0; s < 3; ++s)
    {
        streams.push_back(d->AllocateVertexBuffer(4, split->GetStride(s)));
        sources[s] = {kVertices, streams.back(), 1};
    }
    d.driver.ClearCalls();
    d->DrawIndexedBuffer({split, kPrimTriangles, 2, sources, 3, 4, kIndices, ib, 6, 0});
    // Each pointer starts at offset 0 with its own stride of 12, 4 or 8, because no stream shares
    // a buffer with another.
    EXPECT_EQ(d.driver.CountCalls("glVertexPointer(3, GL_FLOAT, 12, 0)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glColorPointer(4, GL_UNSIGNED_BYTE, 4, 0)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexCoordPointer(2, GL_FLOAT, 8, 0)"), 1u);
    EXPECT_EQ(d.driver.CallsStartingWith("glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0)").size(), 1u);

    const FrameStatistics& s = d->GetCurrentStatistics();
    // DrawArrays and DrawIndexedClient count as dynamic, DrawIndexed as static and
    // DrawIndexedBuffer as mixed.
    EXPECT_EQ(s.dynamicDraws, 2u);
    EXPECT_EQ(s.staticDraws, 1u);
    EXPECT_EQ(s.mixedDraws, 1u);
    // The loop variable is a reference to the pointer, so FreeVertexBuffer receives the address of
    // the vector's own element.
    for (StaticVertexBuffer*& b : streams)
        d->FreeVertexBuffer(&b);
    d->FreeVertexBuffer(&vb);
    d->FreeIndexBuffer(&ib);
}

// Three draws that succeed are followed by five that must be refused. The one asking for 1 << 20
// vertices would span 16 MiB while kVertices holds 96 bytes, so refusal has to come before any
// copying.
TEST(OpenGLDraw, StatisticsCountEveryDrawAndRefusedDrawsDrawNothing)
{
    DrawDisplay d;
    ASSERT_TRUE(d.opened);
    VertexType* pc = d->GetVertexType(3);
    StaticVertexBuffer* vb = d->AllocateVertexBuffer(4, 16);
    StaticVertexBuffer* ib = d->AllocateIndexBuffer(6, false);
    // The primitive counts 99, 100 and 500 sit at the edges of the size classes; the vertex count
    // stays at 4.
    d->DrawArrays({pc, kPrimTriangles, 99, kVertices, 4});
    d->DrawArrays({pc, kPrimTriangles, 100, kVertices, 4});
    d->DrawArrays({pc, kPrimTriangles, 500, kVertices, 4});
    EXPECT_EQ(d.driver.CallsStartingWith("glDrawArrays").size(), 3u);
    d.driver.ClearCalls();
    // An index count beyond the index buffer: skipped, still counted.
    d->DrawIndexed({pc, kPrimTriangles, 7, kVertices, 4, kIndices, 7, vb, 1, ib, 1});
    // A dynamic write longer than a dynamic buffer; no vertices at all; an unknown primitive kind.
    d->DrawArrays({pc, kPrimTriangles, 1, kVertices, 1u << 20});
    d->DrawIndexedClient({pc, kPrimTriangles, 1, nullptr, 4, kIndices, 6});
    d->DrawArrays({pc, 9, 1, kVertices, 4});
    // Fewer stream records than the split layout has streams.
    VertexSource two[2] = {{kVertices, nullptr, 0}, {kVertices, nullptr, 0}};
    // Layout 94 has three streams and only two records are given.
    d->DrawIndexedBuffer({d->GetVertexType(94), kPrimTriangles, 2, two, 2, 4, kIndices, nullptr, 6, 0});
    // Draws also collects lock calls, so a refused draw may not leave a lock behind either.
    EXPECT_EQ(d.Draws(), std::vector<std::string>{});
    const FrameStatistics& s = d->GetCurrentStatistics();
    // The six are the draws of 99, 7, 1, 1, 1 and 2 primitives; all but the first were refused.
    // The draw of 500 belongs to neither this class nor the next.
    EXPECT_EQ(s.drawsUnder100, 6u);
    EXPECT_EQ(s.draws100To499, 1u);
    EXPECT_EQ(s.largestDraw, 500u);
    EXPECT_EQ(s.smallestDraw, 1u);
    // Three drawn and two refused DrawArrays calls, plus the refused DrawIndexedClient.
    EXPECT_EQ(s.dynamicDraws, 6u);
    EXPECT_EQ(s.staticDraws, 1u);
    EXPECT_EQ(s.mixedDraws, 1u);
    // Comes from the refused DrawIndexedBuffer, which asked for two primitives.
    EXPECT_EQ(s.mixedPrimitives, 2u);
    // Present hands the running counts over as the finished frame's statistics and starts the next
    // frame from zero.
    d->Present(0.0f);
    EXPECT_EQ(d->GetFrameStatistics().dynamicDraws, 6u);
    EXPECT_EQ(d->GetCurrentStatistics().dynamicDraws, 0u);
    d->FreeVertexBuffer(&vb);
    d->FreeIndexBuffer(&ib);
}

// Runs last of the draws: the draw-complete switch is process-wide and "noDrawComplete" turns it off for good.
TEST(OpenGLDraw, TheIndexedBatchAndTheDrawCompleteSwitch)
{
    // The notified round must come first, since the option in the second round cannot be undone
    // within the process.
    for (bool notified : {true, false})
    {
        DrawDisplay d(notified ? " -excalvb" : " -excalvb -noDrawComplete", "GL_NV_vertex_array_range GL_NV_fence");
        ASSERT_TRUE(d.opened);
        ASSERT_EQ(d->GetVertexBufferManagerName(), "NVidiaExcal");
        VertexType* pc = d->GetVertexType(3);
        StaticVertexBuffer* vb = d->AllocateVertexBuffer(4, 16);
        // The cast reaches the buffer's fence number, which the expected glSetFenceNV call names.
        auto* record = dynamic_cast<ExVertexBufferManagerOpenGL::StaticBufferData*>(vb);
        ASSERT_NE(record, nullptr);
        VertexSource source{kVertices, vb, 1};
        // One source record cannot serve the three streams of layout 94, so preparation fails.
        EXPECT_FALSE(d->PrepareDraw(d->GetVertexType(94), &source, 1, 4, nullptr, kIndices, 6, 0));
        d.driver.ClearCalls();
        // After a batch that could not be set up, its draws draw nothing.
        d->DrawPrepared(kPrimTriangles, 2);
        EXPECT_EQ(d.Draws(), std::vector<std::string>{});

        ASSERT_TRUE(d->PrepareDraw(pc, &source, 1, 4, nullptr, kIndices, 6, 0));
        d.driver.ClearCalls();
        d->DrawPrepared(kPrimTriangles, 2);
        // The index count is fixed by PrepareDraw: this strip asks for one primitive, yet six
        // indices are sent, as for the triangles.
        d->DrawPrepared(kPrimTriangleStrip, 1);
        std::string at = std::to_string(reinterpret_cast<uintptr_t>(kIndices));
        // No locking around batch draws: arrays and indices were bound once.
        EXPECT_EQ(d.Draws(), (std::vector<std::string>{"glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, " + at + ")",
                                                       "glDrawElements(GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_SHORT, " + at +
                                                           ")"}));
        d.driver.ClearCalls();
        EXPECT_TRUE(d->EndPreparedDraws());
        // Ending the batch succeeds in both rounds, but the buffer's fence is set only while the
        // draw-complete switch is on.
        EXPECT_EQ(d.driver.CountCalls("glSetFenceNV(" + std::to_string(record->fence) + ", GL_ALL_COMPLETED_NV)"),
                  notified ? 1u : 0u);
        // Two drawn calls and the one after the failed preparation, which counts although it drew
        // nothing. Each round has a new display, so nothing carries over.
        EXPECT_EQ(d->GetCurrentStatistics().staticDraws, 3u);
        d->FreeVertexBuffer(&vb);
    }
}
