/*
 * Declares a display whose state setters work against one current cache, m_glContext, which is
 * either the window's own or that of a render target's context. Initialise and Open come first,
 * because capabilities, unit count, formats and back-end names keep their defaults until then.
 * Textures call back into the display for format records, the active unit, the enabled target and
 * the window-system interface. Drawing goes either through single calls that take a whole record,
 * or through PrepareDraw, DrawPrepared and EndPreparedDraws, which share the batch fields at the
 * end of the class.
 */
#pragma once
// DisplayOpenGL: the engine's display on OpenGL, created by the plugin "StdOpenGL". It opens the window and
// context through DisplayInterfaceWGL, turns the driver's extensions into the numbered capabilities, starts a
// vertex-buffer manager, chooses the program back ends, and sends the render state with caches that drop
// repeated values.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayLight.h"

#include <string>
#include <vector>

namespace Qov
{
    namespace Platform
    {
        // A forward declaration is enough because the display holds the layer by reference only;
        // the window-system header stays out of the files that include this one.
        class GLContext;
    }
    class DisplayInterfaceWGL;

    // The GL state cached per rendering context.
    class GLDisplayContext : public Display::DisplayContext
    {
    public:
        GLDisplayContext() = default;
        ~GLDisplayContext() override = default;

        // The vectors below start empty, so an index by unit or by light is valid only once they
        // have been given a size; the unit count comes in here for that reason.
        void Initialise(Display* display, int textureUnits, bool apply);

        uint8_t initialised = 0;
        Matrix4 projection;
        // Two matrices, so the only valid indices are 0 and 1.
        Matrix4 modelview[2];
        std::vector<Matrix4> textureMatrices;
        DisplayMaterial materialCache;
        std::vector<int32_t> texGenModes;
        // Zero agrees with a new GL context, where every client array starts disabled. A cache
        // that disagreed with its context would make a setter drop a call that the driver still
        // needs.
        uint32_t clientArrayMask = 0;
        // In fixed-function GL a unit with several targets enabled samples the cube map before 2D
        // and 2D before 1D. The cache therefore has to know which target is on, or a leftover cube
        // map would hide a 2D texture.
        std::vector<uint32_t> enabledTargets;
        // GL keeps two separate selectors, one for texture state and one for client
        // texture-coordinate arrays, so each has its own cached value. Both start at unit 0, as in
        // a new context.
        int32_t activeUnit = 0;
        int32_t activeClientUnit = 0;
        std::vector<DisplayLight> lights;
        // Untyped pointers to whatever was made current last. The destructor is defaulted, so this
        // class does not free them.
        void* currentVertexProgram = nullptr;
        void* currentTextureCombiner = nullptr;
    };

    class DisplayOpenGL : public Display
    {
    public:
        // Size of m_capabilities, so capability numbers run from 0 to 22. Callers pass the bare
        // number: DisplayTextureOpenGL::Create, for instance, asks for 18 before it makes a cube
        // map.
        static constexpr int kCapabilityCount = 23;

        // A display on the system's GL, or on another window-system layer (a scripted driver in tests).
        DisplayOpenGL();
        // The layer is kept by reference and not copied, so it must outlive the display.
        explicit DisplayOpenGL(Platform::GLContext& layer);

        bool Initialise(AppCore* core) override;
        bool IsSupported(AppCore* core) override;
        bool SwitchToWindowed(const DisplayRect& window) override;
        bool SwitchToFullScreen(const DisplayMode& mode) override;
        bool SetSwapInterval(int interval) override;
        bool SetMultiSample(int samples) override;
        const char* GetApiName() const override;
        bool HasCapability(int capability) const override;
        // Callers have to be ready for null. A record may also say that its kind is not uploaded
        // directly; the texture code then looks up the record's convertTo kind once and refuses
        // the format if that one is not direct either.
        const TextureFormatInfo* GetTextureFormatInfo(int pixelFormat) const override;
        float GetMaxAnisotropy() const override;
        bool Open(const Options* options) override;
        void BeginFrame(float dt) override;
        void EndFrame(float dt) override;
        void ResetWorldMatrix() override;
        void SetWorldMatrix(const Matrix4& matrix) override;
        void ResetMatrix(int index) override;
        void SetMatrix(int index, const Matrix4& matrix) override;
        void GetMatrix(int index, Matrix4& out) const override;
        void GetProjectionMatrix(Matrix4& out) const override;
        void SetTextureMatrix(int unit, const Matrix4& matrix) override;
        void ResetTextureMatrix(int unit) override;
        void GetTextureMatrix(int unit, Matrix4& out) const override;
        // The size in the plane parameter is not checked by the language, since an array parameter
        // is a plain pointer. The caller must supply four floats.
        void SetClipPlane(int index, const Matrix4& matrix, const float plane[4]) override;
        void EnableClipPlane(int index, bool on) override;
        int GetMultiSampleCount() const override;
        Colour& UnpackColour(Colour& out, uint32_t packed) const override;
        uint32_t PackColour(const Colour& colour) const override;
        void UnpackColours(const uint32_t* packed, Colour* out, uint32_t count) const override;
        void PackColours(const Colour* colours, uint32_t* out, uint32_t count) const override;
        void ApplyWorldMatrix() override;
        DisplayTexture* CreateTexture() override;
        // DisplayTextureOpenGL::Bind comes here when the texture has no contents yet, so that the
        // unit does not go on sampling the texture bound before.
        void UnbindTexture(int unit) override;
        Matrix4& ComposeProjectorMatrix(Matrix4& out, const Matrix4& first, const Matrix4& second,
                                        const Matrix4& third) override;
        void Clear(uint32_t flags) override;
        bool ReadPixels(const DisplayRect& rectangle, void* buffer) override;
        bool ReadDepth(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer) override;
        bool HasStencil() const override;
        int GetTextureUnitCount() const override;
        TextureCombiner* CreateTextureCombiner() override;
        VertexProgram* CreateVertexProgram(VertexType* type) override;
        PixelBuffer* GrabScreen() override;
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
        void SetLight(int index, const DisplayLight* light) override;
        void SetAmbientLight(const Colour& colour) override;
        void SetPolygonOffset(float factor, float units) override;
        void EnablePolygonOffset(int which, bool on) override;
        void InitTextureFormats(const Options* options) override;
        void SetTexCoordGen(int unit, int mode, int count) override;
        bool GetDesktopMode() override;
        bool EnumerateDisplayModes() override;
        bool EnumeratePixelFormats() override;
        bool ApplyDisplayMode(const DisplayMode& mode) override;
        bool SetPixelFormat(const DisplayPixelFormat& format) override;
        // The vertex path (VertexArraysOpenGL.cpp, DrawOpenGL.cpp).
        void SetupVertexType(VertexType* type, bool forPrograms, uint32_t word) override;
        // The draw records arrive by value, so changing a record's own fields during the draw does
        // not reach the caller's copy.
        void DrawArrays(DrawArraysRecord record) override;
        void DrawIndexed(DrawIndexedRecord record) override;
        void DrawIndexedClient(DrawClientRecord record) override;
        void DrawIndexedBuffer(DrawMixedRecord record) override;
        // Takes only the kind and the count of primitives; the rest has to be in place from
        // PrepareDraw. It belongs between PrepareDraw and EndPreparedDraws.
        void DrawPrepared(int32_t primitiveKind, uint32_t primitiveCount) override;
        // Indices come either from a buffer object or from client memory. Client indices are 16
        // bits wide, so they reach vertices 0 to 65535 and no further.
        bool PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount, uint32_t vertexCount,
                         StaticVertexBuffer* indexBuffer, const uint16_t* indexData, uint32_t indexCount,
                         uint32_t indexBufferFlags) override;
        bool EndPreparedDraws() override;

        // Textures drawn into, texture set-ups, image compression and save buffers (RenderTargetOpenGL.cpp,
        // TexEnvOpenGL.cpp, SaveBufferOpenGL.cpp).
        void SetRenderTarget(DisplayTexture* target, int face) override;
        // A texture's render-target description can carry such a context. DisplayTextureOpenGL
        // passes it on to the pbuffer only if it is a SharedContextWGL; another type becomes null
        // there.
        SharedContext* CreateSharedContext() override;
        void RestoreRenderTarget() override;
        DisplaySaveBuffer* CreateSaveBuffer(uint32_t bits) override;
        TexEnv* CreateTexEnv(int unit, const TexCombineOp& first, const TexCombineOp& second) override;
        TexEnv* LoadTexEnv(File* file) override;
        void FreeTexEnv(TexEnv* object) override;
        void ApplyTexEnv(TexEnv* object) override;
        void ResetTexEnv(int unit) override;
        void SetTexEnvColour(int unit, const Colour& colour) override;
        void SetTexEnvSignedColour(int unit, const Colour& colour) override;
        void AddTexEnvOp(TexEnv* object, const TexCombineOp& op) override;
        bool ConvertTextureImage(PixelBuffer** out, const PixelBuffer& image, int destinationFormat,
                                 int sourceFormat) override;
        // The texture drawn into now, null for the window.
        DisplayTexture* GetRenderTarget() const { return m_renderTarget; }
        // Makes the cache the one the display's setters keep (a render target's context has its own); null: the
        // window's.
        void SetCurrentGLContext(GLDisplayContext* context);
        // The window's cache stays reachable through this while a render target's cache is
        // current; GetGLContext gives the current one.
        GLDisplayContext* GetWindowGLContext() const { return m_windowGLContext; }
        int32_t GetTextureUnitsRead() const { return m_textureUnits; }

        // The display's own operations.
        virtual void ReadRenderOptions(const Options* options);
        virtual bool EvaluateCapabilities(const Options* options);
        // The first live texture asks this for mipmap generation and anisotropic filtering and
        // stores the answers for the textures after it, so the extension list must be readable
        // before a texture is constructed.
        virtual bool HasExtension(const char* name) const;
        virtual bool UsesNvVertexPrograms(const Options* options);
        virtual bool ChooseTextureCombinerBackEnd(const Options* options);
        virtual bool ChooseVertexProgramBackEnd(const Options* options);
        virtual bool ChooseVertexBufferManager(const Options* options, std::string& name);

        // Texture targets and units, with their caches.
        void EnableTextureTarget(uint32_t target);
        void SetActiveTextureUnit(int unit);
        // Selects the unit for texture-coordinate arrays only. Texture bindings and environments
        // follow SetActiveTextureUnit instead.
        void SetClientTextureUnit(int unit);

        int32_t GetVersion() const { return m_version; }
        const std::string& GetVertexProgramBackEnd() const { return m_vertexProgramBackEnd; }
        const std::string& GetTextureCombinerBackEnd() const { return m_textureCombinerBackEnd; }
        const std::string& GetVertexBufferManagerName() const { return m_vertexBufferManagerName; }
        // The flag tested here, like the one for texture combiners, is not declared in this class
        // but inherited from Display.
        bool AreVertexProgramsAvailable() const { return m_vertexProgramsAvailable != 0; }
        bool AreTextureCombinersAvailable() const { return m_textureCombinersAvailable != 0; }
        bool HasPerPixelShading() const { return m_perPixelShading != 0; }
        int32_t GetSwapIntervalSetting() const { return m_swapInterval; }
        bool HasSwapControl() const { return m_swapControl; }
        uint32_t GetWhiteTexture() const { return m_whiteTexture; }
        // Null until an interface exists; the texture code tests it before each use except where a
        // pbuffer already proves that there is one.
        DisplayInterfaceWGL* GetInterface() const { return m_interface; }
        GLDisplayContext* GetGLContext() const { return m_glContext; }
        // The step at which the last Initialise or Open failed, empty after success.
        const std::string& GetFailedStep() const { return m_failedStep; }
        // The stencil operation sent for an engine stencil operation (after the wrap fallback).
        uint32_t StencilOperation(int op) const;
        // Whether draws tell the buffer manager they completed (off with "noDrawComplete"); process-wide.
        static bool DrawCompleteNotifications();

    protected:
        // Protected, so outside code can neither delete a DisplayOpenGL pointer nor put a display
        // on the stack. Textures keep a raw pointer to their display, and
        // DisplayTextureOpenGL::DetachDisplay has to cut it while the display still works;
        // otherwise a texture released later would call into a dead object.
        ~DisplayOpenGL() override;

    private:
        bool Fail(const char* step);
        void ReleaseDeviceObjects();

        Platform::GLContext& m_layer;
        DisplayInterfaceWGL* m_interface = nullptr;
        bool m_allowHardware = true;
        bool m_allowSoftware = false;
        int32_t m_version = 0;
        bool m_swapControl = false;
        int32_t m_swapInterval = -1;
        uint32_t m_whiteTexture = 0;
        // One unit is the least a GL context offers, so code that loops over the units has a valid
        // count even before the driver has been asked.
        int32_t m_textureUnits = 1;
        bool m_stencilBuffer = false;
        bool m_twoSidedStencil = false;
        uint8_t m_lastTexturingAllowed = 1;
        uint8_t m_lastTexturing = 1;
        int32_t m_savedBlendSource = 1;
        int32_t m_savedBlendDestination = 0;
        bool m_savedBlend = false;
        int32_t m_projectedBlendSource = 1;
        int32_t m_projectedBlendDestination = 0;
        // All zero at the start, so no capability is marked as present before the extensions have
        // been evaluated.
        uint8_t m_capabilities[kCapabilityCount] = {};
        uint8_t m_perPixelShading = 0;
        std::string m_vertexProgramBackEnd = "None";
        std::string m_textureCombinerBackEnd = "None";
        std::string m_vertexBufferManagerName;
        // Must change together with the GL context made current. If context A has blending on,
        // context B has it off and A's cache stayed in place, a request to turn blending on in B
        // would look like a repeat and be dropped.
        GLDisplayContext* m_glContext = nullptr;
        GLDisplayContext* m_windowGLContext = nullptr;
        TextureFormatInfo m_textureFormats[21];
        DisplayTexture* m_renderTarget = nullptr;
        uint32_t m_stencilOps[8] = {};
        std::string m_failedStep;
        // The indexed batch between PrepareDraw and EndPreparedDraws.
        StaticVertexBuffer* m_batchVertexBuffer = nullptr;
        // An intptr_t is wide enough for either meaning GL gives an index pointer: an address in
        // client memory, or a byte offset while an index buffer is bound.
        intptr_t m_batchIndices = 0;
        uint32_t m_batchIndexCount = 0;
        // Kept apart from the other batch fields because their resting values, null and zero, can
        // also occur in a prepared batch.
        bool m_batchPrepared = false;
    };
}
