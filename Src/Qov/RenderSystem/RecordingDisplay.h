/*
 * Stands in for a real device in tests: a test sets the public switches, runs the render code
 * against the display, then reads back the text log and the draw records. The log keeps calls of
 * different kinds in one sequence, while the record lists hold the arguments of draws sorted by
 * kind. Textures the display creates write into the same log, so their calls appear between the
 * device calls around them. Counters and lists belong to one display object, and two recorders do
 * not mix.
 */
#pragma once
// RecordingDisplay: a null display that logs every device call as a line of text ("EnableBlend 1") and keeps a
// copy of every draw record, so tests can check exactly what the render paths sent to the device.
#include "Qov/RenderSystem/DisplayNull.h"

#include <string>
#include <vector>

namespace Qov
{
    // The destructor is protected, so a recorder cannot live on the stack or be deleted directly;
    // it goes through Release, as RenderKernel does with its display. A test that reads the log
    // after the kernel is gone needs a reference of its own.
    class RecordingDisplay : public DisplayNull
    {
    public:
        RecordingDisplay() = default;

        // One sequence for the whole display, and so the place to check order between calls of
        // different kinds, such as a blend change before a draw.
        std::vector<std::string> calls;
        // What Present answers (false: the window was closed).
        bool presentResult = true;
        // Open fails when set.
        bool failOpen = false;
        // The record lists are split by draw type. An entry's index counts draws of its own type,
        // so two lists cannot be compared by index to find which draw came first.
        std::vector<DrawArraysRecord> arrayDraws;
        std::vector<DrawIndexedRecord> indexedDraws;
        // Holds the record type that DrawIndexedClient takes; mixedDraws below has that of
        // DrawIndexedBuffer.
        std::vector<DrawClientRecord> clientDraws;
        std::vector<DrawMixedRecord> mixedDraws;
        // No record type exists for these: the pair has the types of DrawPrepared's two arguments,
        // primitive kind first and primitive count second.
        std::vector<std::pair<int32_t, uint32_t>> preparedDraws;

        void ClearLog();
        // Lines that begin with the given operation name.
        std::vector<std::string> CallsOf(const char* name) const;
        // Builds the full list of matching lines just to take its size, so keep the result instead
        // of calling it repeatedly over a long log.
        size_t CountOf(const char* name) const { return CallsOf(name).size(); }

        // The kernel calls this after Initialise succeeds, and passes null options when it has no
        // core. With failOpen set the kernel releases this display and goes on to its next choice.
        bool Open(const Options* options) override;
        // Textures whose every call is logged too, named by their creation number ("TextureBind 2 stage 0").
        DisplayTexture* CreateTexture() override;
        // RenderKernel::Update calls this before the modifier task and the layers, so a frame's
        // drawing lies between this call and EndFrame.
        void BeginFrame(float dt) override;
        void EndFrame(float dt) override;
        // A false answer makes RenderKernel::Update return 2 instead of 0. With presenting
        // switched off the kernel does not call this at all.
        bool Present(float dt) override;
        // The override keyword matters on this long list: if a signature in the base changes, the
        // build fails here, where otherwise the call would quietly bypass the recorder.
        void ResetWorldMatrix() override;
        void Clear(uint32_t flags) override;
        void SetOrthographic(float left, float right, float bottom, float top, float nearPlane,
                             float farPlane) override;
        void SetPerspective(float width, float height, float nearPlane, float farPlane) override;
        void SetWireframe(bool on) override;
        void SetViewport(const DisplayRect& rectangle) override;
        void SetScissor(const DisplayRect& rectangle) override;
        void EnableScissor(bool on) override;
        void SetClearColour(const Colour& colour) override;
        void SetClearDepth(float depth) override;
        void SetClearStencil(int32_t value) override;
        void SetWriteMask(int kind, uint32_t value) override;
        void SetDepthFunc(int function) override;
        void EnableDepthTest(bool on) override;
        void EnableDepthClamp(bool on) override;
        bool EnableStencil(bool test, bool twoSided) override;
        void SetStencilWriteMask(int face, uint32_t mask) override;
        void SetStencilFunc(int face, int function, int32_t reference, uint32_t mask) override;
        void SetStencilOp(int face, int fail, int depthFail, int pass) override;
        void SetStencil(int face, int function, int32_t reference, uint32_t mask, int fail, int depthFail,
                        int pass) override;
        void EnableMultiSample(bool on) override;
        void SetCullMode(int mode) override;
        void SetBlendFunc(int source, int destination) override;
        void SetBlendEquation(int equation) override;
        void EnableAlphaTest(bool on) override;
        void SetAlphaFunc(int function, float reference) override;
        void EnableBlend(bool on) override;
        void EnableLighting(bool on) override;
        void SetFogMode(int mode) override;
        void SetFogDensity(float density) override;
        void SetFogRange(float start, float end) override;
        void SetFogColour(const Colour& colour) override;
        void SetColourMaterial(int mode) override;
        void EnableVertexWeighting(bool on) override;
        void EnableTexture(bool on) override;
        void SetProjectedTexturing(bool on, bool blended) override;
        void SetMaterial(const DisplayMaterial& material) override;
        void EnableLight(int index, bool on) override;
        void LoadMatrix(const Matrix4& matrix) override;
        void SetAmbientLight(const Colour& colour) override;
        void SetPolygonOffset(float factor, float units) override;
        void EnablePolygonOffset(int which, bool on) override;
        void InitTextureFormats(const Options* options) override;
        void SetTexCoordGen(int unit, int mode, int count) override;
        // The record comes by value, so it can be stored without tying the log to the caller's own
        // record object.
        void DrawArrays(DrawArraysRecord record) override;
        void DrawIndexed(DrawIndexedRecord record) override;
        void DrawIndexedClient(DrawClientRecord record) override;
        void DrawIndexedBuffer(DrawMixedRecord record) override;
        void DrawPrepared(int32_t primitiveKind, uint32_t primitiveCount) override;
        void DrawThroughVertexType(int layout, int32_t primitiveKind, uint32_t primitiveCount, const void* vertexData,
                                   uint32_t vertexCount) override;
        bool PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount, uint32_t vertexCount,
                         StaticVertexBuffer* indexBuffer, const uint16_t* indexData, uint32_t indexCount,
                         uint32_t indexBufferFlags) override;
        bool EndPreparedDraws() override;
        StaticVertexBuffer* AllocateVertexBuffer(uint32_t vertexCount, uint32_t stride) override;
        // Takes the address of the caller's pointer, which lets the call change that pointer as
        // well as the buffer.
        void FreeVertexBuffer(StaticVertexBuffer** buffer) override;
        StaticVertexBuffer* AllocateIndexBuffer(uint32_t indexCount, bool indices32) override;
        void FreeIndexBuffer(StaticVertexBuffer** buffer) override;
        // What the materials set around their draws.
        void SetWorldMatrix(const Matrix4& matrix) override;
        void DisableLightsFrom(int first, const Matrix4& matrix) override;
        void ApplyWorldMatrix() override;
        void SetLight(int index, const DisplayLight* light) override;
        void UnbindTexture(int unit) override;
        void EnableTextureCached(bool on) override;
        // Texture set-ups (numbered from 1 in the log by creation) and texture matrices.
        TexEnv* CreateTexEnv(int unit, const TexCombineOp& first, const TexCombineOp& second) override;
        void FreeTexEnv(TexEnv* object) override;
        void ApplyTexEnv(TexEnv* object) override;
        void ResetTexEnv(int unit) override;
        void SetTexEnvColour(int unit, const Colour& colour) override;
        void SetTextureMatrix(int unit, const Matrix4& matrix) override;
        void ResetTextureMatrix(int unit) override;
        void SetClipPlane(int index, const Matrix4& matrix, const float plane[4]) override;
        void EnableClipPlane(int index, bool on) override;

        std::vector<TexEnv*> texEnvs;

    protected:
        ~RecordingDisplay() override;

    private:
        // Log is private; friendship lets the textures write their lines into this display's log.
        friend class RecordingTexture;
        // Makes the compiler check arguments against the format. The numbers are 2 and 3 because
        // the hidden this pointer counts as argument 1.
        void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

        // Kept per display, so numbering starts afresh with each new recorder.
        int m_textureCount = 0;
    };
}
