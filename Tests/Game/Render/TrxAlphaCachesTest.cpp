/*
 * Checks how transparent chunks are put off and drawn later in sorted order. Requests go in with
 * Add after BeginView, and Flush sorts them along the y axis as seen from the camera, sets the
 * blend state, lets each request's material draw and empties the cache. Most tests use a material
 * that only notes its arguments and chunk pointers that are mere numbers, so the order can be read
 * back directly. The last test sends real geometry from an engine material through the blending
 * cache, where the triangles within one chunk are sorted too.
 */
#include "Game/Render/TrxAlphaCaches.h"

#include "Qov/Render3DCore/BasicMaterials.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Trellan;

namespace {

struct OpenedRecorder {
    // The log is cleared after opening, so the tests see only the calls they cause themselves.
    OpenedRecorder()
    {
        display = new Qov::RecordingDisplay();
        display->Open(nullptr);
        display->ClearLog();
    }
    ~OpenedRecorder() { display->Release(); }
    // Two copies would each release the same display, so copying is ruled out.
    OpenedRecorder(const OpenedRecorder&) = delete;
    OpenedRecorder& operator=(const OpenedRecorder&) = delete;
    Qov::RecordingDisplay* display;
};

// A material that notes which chunk it drew (by its number) and the arguments it got.
class NotingMaterial : public Qov::Material {
public:
    void DrawChunk(Qov::Display& display, Qov::Layer*, Qov::GeometryChunk* chunk, const Qov::LightList* lights,
                   const Qov::Matrix4& matrix) override
    {
        // The pointer is only turned back into its number and never followed, which is what allows
        // Numbered to make it up.
        drawn.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(chunk)));
        lightLists.push_back(lights);
        // Element 12 of the matrix is its x translation, enough to tell which matrix was handed
        // on.
        worldX.push_back(matrix.m[12]);
        int source = 0, destination = 0;
        display.GetBlendFuncCached(source, destination);
        // Packs the two factors into one decimal number: source 4 and destination 5 give 45. The
        // pair can be read back as long as the destination is below ten.
        blendFuncs.push_back(source * 10 + destination);
    }
    std::vector<int> drawn;
    std::vector<const Qov::LightList*> lightLists;
    std::vector<float> worldX;
    std::vector<int> blendFuncs;
};

// The result is not a real object and must not be dereferenced or released. The tests count from
// 1, so no request carries a null chunk.
Qov::GeometryChunk* Numbered(int n) { return reinterpret_cast<Qov::GeometryChunk*>(uintptr_t(n)); }

// A viewport whose camera stands at the height y on the y axis, looking along it towards the origin.
struct LookingAlongY {
    explicit LookingAlongY(float y)
    {
        camera = new Qov::Camera();
        camera->SetPosition(Qov::Vector3(0.0f, y, 0.0f));
        // The up vector is z because the view runs along y; an up vector parallel to the view
        // would leave the camera's orientation undefined.
        camera->LookAt(Qov::Vector3(0.0f, 0.0f, 0.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
        view = new Qov::ViewPort(camera);
    }
    ~LookingAlongY()
    {
        // The viewport was built on the camera, so it goes first.
        delete view;
        camera->Release();
    }
    Qov::Camera* camera;
    Qov::ViewPort* view;
};

// Gives a test a cache of its own, instead of the shared one that Create sets up and Get returns.
struct TestCache : TrxAlphaCache {
    TestCache() = default;
};

} // namespace

// The farthest request is drawn first. From y = 100 the chunk at 10 is 90 away and the one at 30
// only 70, so the order is 10, 20, 30; from y = -100 the distances are 110 and 130, and the order
// turns round.
TEST(TrxAlphaCache, DrawsAlongYFromTheFarEnd)
{
    struct Request {
        int chunk;
        float y;
    };
    struct Case {
        const char* name;
        float cameraY;
        std::vector<Request> requests;
        std::vector<int> order;
    };
    // The requests are added as 20, 10, 30, so the order of adding matches neither expected
    // result. Equal keys keep the order of adding from the positive side and reverse it from the
    // negative side.
    const Case cases[] = {
        {"from y = 100", 100.0f, {{20, 20.0f}, {10, 10.0f}, {30, 30.0f}}, {10, 20, 30}},
        {"from y = -100", -100.0f, {{20, 20.0f}, {10, 10.0f}, {30, 30.0f}}, {30, 20, 10}},
        {"equal keys from y = 100", 100.0f, {{1, 5.0f}, {2, 5.0f}, {3, 5.0f}}, {1, 2, 3}},
        {"equal keys from y = -100", -100.0f, {{1, 5.0f}, {2, 5.0f}, {3, 5.0f}}, {3, 2, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenedRecorder o;
        LookingAlongY eye(c.cameraY);
        auto* cache = new TestCache();
        auto* material = new NotingMaterial();
        cache->BeginView(o.display, eye.view);
        for (const Request& r : c.requests)
            cache->Add(Qov::Matrix4(), nullptr, Qov::Vector3(0.0f, r.y, 0.0f), Numbered(r.chunk), material);
        cache->Flush(o.display, eye.view);
        EXPECT_EQ(material->drawn, c.order);
        // Every draw blends source alpha over one minus source alpha.
        EXPECT_EQ(material->blendFuncs, std::vector<int>(c.order.size(), 45));
        EXPECT_EQ(cache->GetCount(), 0u);
        material->Release();
        cache->Release();
    }
}

// The camera is at y = 100, so the request at y = 1 is the farther one and is drawn first; index 0
// below is therefore the first request added. A null light list reaches the material as a valid
// but empty list.
TEST(TrxAlphaCache, HandsBackTheRenderContextAndAnEmptyLightListForNoDrawData)
{
    OpenedRecorder o;
    LookingAlongY eye(100.0f);
    auto* cache = new TestCache();
    auto* material = new NotingMaterial();
    Qov::LightList lights;
    Qov::Matrix4 at;
    at.m[12] = 7.0f;
    cache->BeginView(o.display, eye.view);
    cache->Add(at, &lights, Qov::Vector3(0.0f, 1.0f, 0.0f), Numbered(1), material);
    cache->Add(Qov::Matrix4(), nullptr, Qov::Vector3(0.0f, 2.0f, 0.0f), Numbered(2), material);
    cache->Flush(o.display, eye.view);
    ASSERT_EQ(material->lightLists.size(), 2u);
    EXPECT_EQ(material->lightLists[0], &lights);
    ASSERT_NE(material->lightLists[1], nullptr);
    EXPECT_TRUE(material->lightLists[1]->IsEmpty());
    EXPECT_FLOAT_EQ(material->worldX[0], 7.0f);
    material->Release();
    cache->Release();
}

// The state calls are made whether or not there is anything to draw. Blending is off and depth
// writing on again afterwards, while the alpha test stays off although it was on before.
TEST(TrxAlphaCache, SetsAndRestoresTheDisplayStateEvenForAnEmptyFrame)
{
    for (int requests : {0, 2})
    {
        SCOPED_TRACE(requests);
        OpenedRecorder o;
        LookingAlongY eye(100.0f);
        Qov::Display::DisplayContext& state = *o.display->GetContext();
        // Turned on first so that switching it off is a real change, since a cached setter can
        // leave out a call that changes nothing. The log is cleared next, to keep this call out of
        // the expected beginning.
        o.display->EnableAlphaTestCached(true);
        o.display->ClearLog();
        auto* cache = new TestCache();
        auto* material = new NotingMaterial();
        cache->BeginView(o.display, eye.view);
        for (int i = 0; i < requests; ++i)
            cache->Add(Qov::Matrix4(), nullptr, Qov::Vector3(0.0f, float(i), 0.0f), Numbered(i + 1), material);
        cache->Flush(o.display, eye.view);
        const std::vector<std::string> before = {"EnableAlphaTest 0", "EnableBlend 1", "SetWriteMask 2 0"};
        ASSERT_GE(o.display->calls.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(o.display->calls.begin(), o.display->calls.begin() + 3), before);
        EXPECT_EQ(o.display->calls.back(), "SetWriteMask 2 1");
        EXPECT_FALSE(state.flagsA & Qov::Display::DisplayContext::kBlend);
        EXPECT_FALSE(state.flagsA & Qov::Display::DisplayContext::kAlphaTest);
        EXPECT_TRUE(state.flagsA & Qov::Display::DisplayContext::kDepthWrite);
        material->Release();
        cache->Release();
    }
}

// Adding 21 requests crosses one growth step: the first makes room for 20 and the twenty-first for
// 40. Null views are accepted by BeginView and Flush here, as the order is not looked at.
TEST(TrxAlphaCache, GrowsByTwentyAndNumbersRequestsFromTheViewsBeginning)
{
    OpenedRecorder o;
    auto* cache = new TestCache();
    auto* material = new NotingMaterial();
    EXPECT_EQ(cache->GetCapacity(), 0u);
    cache->BeginView(o.display, nullptr);
    for (int i = 0; i < 21; ++i)
    {
        cache->Add(Qov::Matrix4(), nullptr, Qov::Vector3(0.0f, float(i), 0.0f), Numbered(i + 1), material);
        EXPECT_EQ(cache->GetCapacity(), i < 20 ? 20u : 40u);
    }
    EXPECT_EQ(cache->GetRequest(0).sequence, 1u);
    EXPECT_EQ(cache->GetRequest(20).sequence, 21u);
    EXPECT_EQ(cache->GetRequest(20).chunk, Numbered(21));
    cache->Flush(o.display, nullptr);
    // A new view starts the numbering at 1 again but keeps the storage, so the capacity is still
    // 40 with a single request.
    cache->BeginView(o.display, nullptr);
    cache->Add(Qov::Matrix4(), nullptr, Qov::Vector3(), Numbered(1), material);
    EXPECT_EQ(cache->GetRequest(0).sequence, 1u);
    EXPECT_EQ(cache->GetCapacity(), 40u);
    material->Release();
    cache->Release();
}

// Create hands out the same cache on a second call, and the kernel can find it under its name.
TEST(TrxAlphaCache, CreateFindsTheKernelsCacheAndDestroyForgetsIt)
{
    auto kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
    TrxAlphaCache* cache = TrxAlphaCache::Create(kernel.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(TrxAlphaCache::Get(), cache);
    EXPECT_EQ(TrxAlphaCache::Create(kernel.get()), cache);
    EXPECT_EQ(kernel->FindCache(Qov::PooledString("TrxAlphaCache")), cache);
    EXPECT_FLOAT_EQ(cache->GetOrder(), 38.0f);
    // The kernel goes first, so Destroy has to manage without it; afterwards Get returns null.
    kernel.reset();
    TrxAlphaCache::Destroy();
    EXPECT_EQ(TrxAlphaCache::Get(), nullptr);
}

// The matrix moves the two triangles from z = 0 and -5 to -10 and -15. Without a view the one at
// -10 counts as nearer, so its indices 0, 1, 2 come first.
TEST(TrxAlphaBlendCache, WritesDepthAndSortsAChunksTrianglesNearFirst)
{
    OpenedRecorder o;
    auto* chunks = new Qov::MaterialChunkCache();
    auto* blend = new TrxAlphaBlendCache();
    EXPECT_STREQ(blend->GetName().Text(), "TrxAlphaBlendCache");
    auto* material = new Qov::NoTextureMaterial(nullptr, chunks, blend);
    // The half-transparent material gets both caches, and its chunk must land in the blending one,
    // the only one that is flushed.
    material->SetAlpha(0.5f);
    Qov::GeometryChunkPacked* chunk = Qov::CreatePackedChunk(2, false, 6, 2, 0, 0, 4);
    const float positions[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}};
    Qov::ComponentAccess p = chunk->GetComponentForWrite(Qov::kVcPosition);
    // Steps by the chunk's own stride and not by 12 bytes, since other components may lie between
    // the positions.
    for (int v = 0; v < 6; ++v)
        std::memcpy(p.data + v * p.stride, positions[v], sizeof positions[v]);
    // Set before the upload, so the draw is recorded with its index data in clientDraws, where the
    // sorted order can be read.
    chunk->SetClientArrays(true);
    chunk->Upload(*o.display);
    Qov::Matrix4 at;
    at.m[14] = -10.0f;
    o.display->EnableAlphaTestCached(true);
    o.display->ClearLog();
    material->Submit(o.display, nullptr, chunk, nullptr, at);
    blend->Flush(o.display, nullptr);
    ASSERT_EQ(o.display->clientDraws.size(), 1u);
    const Qov::DrawClientRecord& r = o.display->clientDraws[0];
    ASSERT_EQ(r.indexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(r.indexData, r.indexData + 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // Alpha test off and blending on before the draw; depth writes are never switched off.
    EXPECT_EQ(o.display->CountOf("SetWriteMask 2 0"), 0u);
    EXPECT_EQ(o.display->CountOf("EnableAlphaTest 0"), 1u);
    EXPECT_EQ(o.display->CountOf("EnableBlend 1"), 1u);
    EXPECT_TRUE(o.display->GetContext()->flagsA & Qov::Display::DisplayContext::kDepthWrite);
    chunk->Release();
    material->Release();
    blend->Release();
    chunks->Release();
}
