/*
 * Defines the interface between drawing code and a rendering device, with the records and helpers
 * that pass between them. CreateTexture and five window set-up steps are pure, so a device must
 * supply them; Open reaches those steps through OpenWindow in a fixed order. Render state is kept
 * in a DisplayContext reached through m_context, which may be the display's own or one set from
 * outside. Draw figures gather in m_frameStatistics and move to m_lastFrameStatistics when
 * RollFrame ends the frame.
 */
#pragma once
// Display: the abstract rendering device. Everything that draws talks to the device through these virtual
// operations. The base does the device-independent part: window and mode selection at open, frame counting and
// statistics, the predefined vertex layouts, the cached render state and its reset, and a few cached setters.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/TexCombineOp.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    // These types appear here just as pointers and references, so declaring them is enough and
    // their headers stay out of the includes.
    struct AppCore;
    class HostWindow;
    class Options;
    class File;
    class PixelBuffer;
    class DisplaySelector;
    class DisplayTexture;
    class VertexBufferManager;
    class VertexProgramManager;
    class TextureCombinerManager;
    class VertexProgram;
    class TextureCombiner;
    struct DisplayLight;
    class TexEnv;

    // A token for a rendering context several displays or off-screen targets share.
    class SharedContext : public ReferenceCount
    {
    protected:
        // Being protected, the destructor keeps outside code from deleting a token that other
        // displays still hold; its life ends through the reference count.
        ~SharedContext() override = default;
    };

    // Holds a kind and a set of buffer bits, both fixed at construction. The base stores no pixels
    // and both operations return false, so a device that supports saving derives from this class
    // and hands its own object out of CreateSaveBuffer.
    class DisplaySaveBuffer : public ReferenceCount
    {
    public:
        DisplaySaveBuffer(int32_t kind, uint32_t buffers) : m_kind(kind), m_buffers(buffers) {}
        virtual bool Save(int32_t x, int32_t y, int32_t width, int32_t height);
        virtual bool Restore(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY);
        int32_t GetKind() const { return m_kind; }
        uint32_t GetBuffers() const { return m_buffers; }

    protected:
        ~DisplaySaveBuffer() override = default;

    private:
        int32_t m_kind;
        uint32_t m_buffers;
    };

    // Texture statistics: six counters that uploads add to during a frame, and the running totals.
    struct TextureStatistics
    {
        // The same index in both arrays belongs to the same counter. RollFrame adds frame[i] to
        // total[i] and sets frame[i] to zero.
        uint32_t frame[6] = {};
        // The totals are 64 bits wide, so sums over many frames can pass the 32-bit limit of
        // 4294967295.
        uint64_t total[6] = {};
    };

    class Display : public PluginInstance
    {
    public:
        // The cached render state (see ResetState for the defaults).
        class DisplayContext
        {
        public:
            // A new context takes its values from the initialisers of the members below.
            DisplayContext() = default;
            // Virtual because Display deletes its own context through a pointer to this type,
            // which lets a device use a larger derived context.
            virtual ~DisplayContext();
            // A copy would share lightSwitches, and both destructors would then free the same
            // array.
            DisplayContext(const DisplayContext&) = delete;
            DisplayContext& operator=(const DisplayContext&) = delete;

            // Each name is one bit of flagsA, so states combine by OR and are cleared with the
            // inverted bit. The values fill the whole byte, leaving no room for another flag.
            enum FlagsA : uint8_t
            {
                kWireframe = 1,
                kDepthWrite = 2,
                kDepthTest = 4,
                kStencilTest = 8,
                kTwoSidedStencil = 16,
                kAlphaTest = 32,
                kDepthClamp = 64,
                kBlend = 128
            };
            // The bits of flagsB. OpenWindow sets or clears kMultiSampleAvailable from the
            // device's sample count, apart from kMultiSampleOn, which is a separate bit.
            enum FlagsB : uint8_t
            {
                kLighting = 2,
                kMultiSampleOn = 4,
                kMultiSampleAvailable = 8
            };
            // The stencil state of one face. The context keeps a front and a back copy, so the two
            // can differ.
            struct StencilFace
            {
                int32_t function = 7, reference = 0;
                // The write mask starts with all 32 bits set, so stencil writes are not held back
                // until a mask is given.
                uint32_t mask = 0, writeMask = 0xFFFFFFFFu;
                int32_t fail = 0, depthFail = 0, pass = 0;
            };

            int32_t projectionKind = 4;
            float projection[6] = {};
            int32_t cullMode = 1;
            // ClearLayer compares its colour with this one and skips the device call when they are
            // equal. Code that sets the device's clear colour must keep this value in step, or a
            // later change could be missed.
            Colour clearColour{0, 0, 0, 0};
            float clearDepth = 1.0f;
            int32_t clearStencil = 0;
            DisplayRect viewport;
            DisplayRect scissor;
            uint8_t scissorTest = 1;
            uint8_t texturing = 1;
            uint8_t projectedTexturing = 0;
            int32_t blendSource = 1, blendDestination = 0;
            int32_t blendEquation = 0;
            int32_t fogMode = 0;
            Colour fogColour{0, 0, 0, 0};
            float fogDensity = 1.0f, fogStart = 0.0f, fogEnd = 1.0f;
            int32_t colourMaterial = 0;
            // 15 is 1 + 2 + 4 + 8: red, green, blue and alpha writes are all on.
            uint32_t colourWriteMask = 15;
            // Starts at 2 | 4 = 6: depth writes and the depth test are on, and the other six
            // states are off.
            uint8_t flagsA = kDepthWrite | kDepthTest;
            uint8_t flagsB = 0;
            Colour ambient{1, 1, 1, 1};
            // The packed form of the ambient colour above, white in both. A change to one has to
            // be made to the other.
            uint32_t packedAmbient = 0xFFFFFFFFu;
            int32_t texGenMode = 0, texGenCount = 2;
            uint8_t polygonOffset[3] = {};
            float polygonOffsetFactor = 0, polygonOffsetUnits = 0;
            float alphaReference = 0;
            int32_t alphaFunction = 7;
            int32_t depthFunction = 2;
            StencilFace front, back;
            // An array owned by the context and freed with delete[] in its destructor, so it must
            // come from new[]. Null until one is allocated.
            uint8_t* lightSwitches = nullptr;
            int32_t lightSwitchCount = 0;
            DisplayMaterial material;
        };

        // Capability numbers asked with HasCapability.
        static constexpr int kCapTwoSidedStencil = 6;

        // With false no context is made, and GetContext returns null until SetContext supplies
        // one.
        explicit Display(bool makeOwnContext = true);
        // A display owns its host window and its context and deletes both, so a copy would delete
        // them a second time.
        Display(const Display&) = delete;
        Display& operator=(const Display&) = delete;

        // ---- virtual operations ----
        virtual bool Initialise(AppCore* core);
        // The base returns false from this and the four operations after it, so a caller can tell
        // that nothing was switched or set.
        virtual bool IsSupported(AppCore* core);
        virtual bool SwitchToWindowed(const DisplayRect& window);
        virtual bool SwitchToFullScreen(const DisplayMode& mode);
        virtual bool SetSwapInterval(int interval);
        virtual bool SetMultiSample(int samples);
        virtual const char* GetApiName() const;
        // The base has no capabilities and answers false for every number; callers have to cope
        // with that.
        virtual bool HasCapability(int capability) const;
        virtual const TextureFormatInfo* GetTextureFormatInfo(int pixelFormat) const;
        virtual float GetMaxAnisotropy() const;
        virtual void ReleaseVertexTypes();
        // Needs an earlier Initialise with a core, since that call creates the host window.
        // Without one it returns false and does nothing.
        virtual bool Open(const Options* options);
        virtual void SetupVertexType(VertexType* type, bool forPrograms, uint32_t word);
        virtual void RetainVertexTypeData(uint32_t* data);
        virtual void ReleaseVertexTypeData(uint32_t* data);
        // The base version advances the frame counter. An override that does not call it must do
        // that itself, or GetFrameCounter stands still.
        virtual void BeginFrame(float dt);
        virtual void EndFrame(float dt);
        // False comes from the host window's Pump. The base also rolls the statistics, so an
        // override that does not call it should call RollFrame, or the figures of several frames
        // run together.
        virtual bool Present(float dt);
        virtual void ResetWorldMatrix();
        virtual void SetWorldMatrix(const Matrix4& matrix);
        virtual void ResetMatrix(int index);
        virtual void SetMatrix(int index, const Matrix4& matrix);
        virtual void GetMatrix(int index, Matrix4& out) const;
        virtual void GetProjectionMatrix(Matrix4& out) const;
        virtual void SetTextureMatrix(int unit, const Matrix4& matrix);
        virtual void ResetTextureMatrix(int unit);
        virtual void GetTextureMatrix(int unit, Matrix4& out) const;
        virtual float GetPixelCentreOffset() const;
        virtual void SetClipPlane(int index, const Matrix4& matrix, const float plane[4]);
        virtual void EnableClipPlane(int index, bool on);
        virtual int GetMultiSampleCount() const;
        virtual Colour& UnpackColour(Colour& out, uint32_t packed) const;
        // The base ignores the colour and returns 0xFFFFFFFF for any input, so a device needs its
        // own version to get a usable packed value.
        virtual uint32_t PackColour(const Colour& colour) const;
        virtual void UnpackColours(const uint32_t* packed, Colour* out, uint32_t count) const;
        virtual void PackColours(const Colour* colours, uint32_t* out, uint32_t count) const;
        virtual void DisableLightsFrom(int first, const Matrix4& matrix);
        virtual void ApplyWorldMatrix();
        // Pure, because the base has no texture of its own to offer.
        virtual DisplayTexture* CreateTexture() = 0;
        virtual void UnbindTexture(int unit);
        virtual bool IsTextureEnabled() const;
        virtual void EnableTextureCached(bool on);
        // Draws into the texture's render target (the face of a cube map) from now on; null: back to the window.
        virtual void SetRenderTarget(DisplayTexture* target, int face);
        virtual SharedContext* CreateSharedContext();
        // Brings what was drawn into the current target into its texture where the target is not the texture
        // itself.
        virtual void RestoreRenderTarget();
        virtual bool IsTexturingAllowed() const;
        virtual void AllowTexturing(bool on);
        virtual void SetTexGenCached(bool on, bool blended);
        virtual Matrix4& ComposeProjectorMatrix(Matrix4& out, const Matrix4& first, const Matrix4& second,
                                                const Matrix4& third);
        virtual void SetMaterialCached(const DisplayMaterial& material);
        virtual void Clear(uint32_t flags);
        virtual bool ReadPixels(const DisplayRect& rectangle, void* buffer);
        virtual bool ReadDepth(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer);
        // A save buffer for the buffer bits (1 colour, 2 depth, 4 stencil), or null.
        virtual DisplaySaveBuffer* CreateSaveBuffer(uint32_t bits);
        virtual void DrawThroughVertexType(int layout, int32_t primitiveKind, uint32_t primitiveCount,
                                           const void* vertexData, uint32_t vertexCount);
        virtual void DrawArrays(DrawArraysRecord record);
        virtual void DrawIndexed(DrawIndexedRecord record);
        virtual void DrawIndexedClient(DrawClientRecord record);
        virtual void DrawIndexedBuffer(DrawMixedRecord record);
        virtual void DrawPrepared(int32_t primitiveKind, uint32_t primitiveCount);
        // The base returns false, its DrawPrepared draws nothing and its EndPreparedDraws returns
        // false as well, so a device should override the three together.
        virtual bool PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount, uint32_t vertexCount,
                                 StaticVertexBuffer* indexBuffer, const uint16_t* indexData, uint32_t indexCount,
                                 uint32_t indexBufferFlags);
        virtual bool EndPreparedDraws();
        // Null when the display has no vertex buffer manager, so the result needs a test. The same
        // holds for AllocateIndexBuffer.
        virtual StaticVertexBuffer* AllocateVertexBuffer(uint32_t vertexCount, uint32_t stride);
        virtual void FreeVertexBuffer(StaticVertexBuffer** buffer);
        virtual StaticVertexBuffer* AllocateIndexBuffer(uint32_t indexCount, bool indices32);
        // Takes the address of the caller's pointer. A null address is ignored, as is the call
        // when there is no manager.
        virtual void FreeIndexBuffer(StaticVertexBuffer** buffer);
        virtual VertexType* GetVertexType(int layout) const;
        virtual VertexType* CopyVertexType(int layout) const;
        virtual bool HasStencil() const;
        virtual int GetStencilBits() const;
        // A set-up of the unit (-1: the active one) with two operations, or null without combiners.
        virtual TexEnv* CreateTexEnv(int unit, const TexCombineOp& first, const TexCombineOp& second);
        virtual TexEnv* LoadTexEnv(File* file);
        virtual void FreeTexEnv(TexEnv* object);
        virtual void ApplyTexEnv(TexEnv* object);
        virtual void ResetTexEnv(int unit);
        virtual void SetTexEnvColour(int unit, const Colour& colour);
        virtual void SetTexEnvSignedColour(int unit, const Colour& colour);
        virtual int GetTextureUnitCount() const;
        virtual TextureCombinerManager* GetTextureCombinerManager() const;
        virtual TextureCombiner* CreateTextureCombiner();
        virtual VertexProgramManager* GetVertexProgramManager() const;
        virtual VertexProgram* CreateVertexProgram(VertexType* type);
        // The base returns false and leaves *out untouched, so the caller should set it beforehand
        // or read it only after true.
        virtual bool ConvertTextureImage(PixelBuffer** out, const PixelBuffer& image, int destinationFormat,
                                         int sourceFormat);
        virtual PixelBuffer* GrabScreen();
        virtual bool ResetState(DisplayContext* context, bool firstTime, bool setDefaults, const Options* options);
        // Reads one line (at most 256 characters); false at the end of the file.
        virtual bool ReadTexEnvLine(TexEnv* object, File* file);
        // ReadTexEnvLine calls this once for each line that parses as an operation. The base drops
        // the operation.
        virtual void AddTexEnvOp(TexEnv* object, const TexCombineOp& op);
        virtual void SetOrthographic(float left, float right, float bottom, float top, float nearPlane,
                                     float farPlane);
        virtual void SetPerspective(float width, float height, float nearPlane, float farPlane);
        // Render state, in device order.
        virtual void SetWireframe(bool on);
        virtual void SetViewport(const DisplayRect& rectangle);
        virtual void SetScissor(const DisplayRect& rectangle);
        virtual void EnableScissor(bool on);
        virtual void SetClearColour(const Colour& colour);
        virtual void SetClearDepth(float depth);
        virtual void SetClearStencil(int32_t value);
        virtual void SetWriteMask(int kind, uint32_t value);
        virtual void SetDepthFunc(int function);
        virtual void EnableDepthTest(bool on);
        virtual void EnableDepthClamp(bool on);
        virtual bool EnableStencil(bool test, bool twoSided);
        virtual void SetStencilWriteMask(int face, uint32_t mask);
        virtual void SetStencilFunc(int face, int function, int32_t reference, uint32_t mask);
        virtual void SetStencilOp(int face, int fail, int depthFail, int pass);
        virtual void SetStencil(int face, int function, int32_t reference, uint32_t mask, int fail, int depthFail,
                                int pass);
        virtual void EnableMultiSample(bool on);
        virtual void SetCullMode(int mode);
        virtual void SetBlendFunc(int source, int destination);
        virtual void SetBlendEquation(int equation);
        virtual void EnableAlphaTest(bool on);
        virtual void SetAlphaFunc(int function, float reference);
        virtual void EnableBlend(bool on);
        virtual void EnableLighting(bool on);
        virtual void SetFogMode(int mode);
        virtual void SetFogDensity(float density);
        virtual void SetFogRange(float start, float end);
        virtual void SetFogColour(const Colour& colour);
        virtual void SetColourMaterial(int mode);
        virtual void EnableVertexWeighting(bool on);
        virtual void EnableTexture(bool on);
        virtual void SetProjectedTexturing(bool on, bool blended);
        virtual void SetMaterial(const DisplayMaterial& material);
        virtual void CreateVertexType(int layout);
        virtual void EnableLight(int index, bool on);
        virtual void LoadMatrix(const Matrix4& matrix);
        virtual void SetLight(int index, const DisplayLight* light);
        virtual void SetAmbientLight(const Colour& colour);
        virtual void SetPolygonOffset(float factor, float units);
        virtual void EnablePolygonOffset(int which, bool on);
        virtual void InitTextureFormats(const Options* options);
        virtual void SetTexCoordGen(int unit, int mode, int count);
        // The first step of OpenWindow after the window's Init. It must leave its result in
        // m_desktopMode, which the selector and the window creation then read. False closes the
        // window and ends the opening.
        virtual bool GetDesktopMode() = 0;
        // Runs right after GetDesktopMode and must fill m_displayModes, the list from which the
        // selector picks a mode in state 2.
        virtual bool EnumerateDisplayModes() = 0;
        // Runs once the window has been created, and must fill m_pixelFormats before the selector
        // chooses from it.
        virtual bool EnumeratePixelFormats() = 0;
        // Called before the window is created in state 2, and once more with the desktop's mode if
        // the pixel format then fails.
        virtual bool ApplyDisplayMode(const DisplayMode& mode) = 0;
        // The last step that can fail. GetMultiSampleCount is asked right after it, so the
        // device's count must be valid by then.
        virtual bool SetPixelFormat(const DisplayPixelFormat& format) = 0;

        // ---- cached setters ----
        void SetWireframeCached(bool on);
        void EnableDepthWriteCached(bool on);
        void EnableDepthTestCached(bool on);
        void EnableBlendCached(bool on);
        void EnableLightingCached(bool on);
        void SetBlendFuncCached(int source, int destination);
        void GetBlendFuncCached(int& source, int& destination) const;
        void SetScissorCached(const DisplayRect& rectangle);
        void SetFogModeCached(int mode);
        void SetCullModeCached(int mode);
        // The stencil test and its two-sided mode (the mode counts only while the test is on).
        void EnableStencilTestCached(bool on, bool twoSided);
        // One face's (0 front, 1 back) function, reference, compare mask and operations; the write mask is set
        // apart.
        void SetStencilStateCached(int face, int function, int32_t reference, uint32_t mask, int fail, int depthFail,
                                   int pass);
        void SetStencilWriteMaskCached(int face, uint32_t mask);
        void EnableScissorCached(bool on);
        // Bits 0-3: red, green, blue, alpha writes.
        void SetColourMaskCached(uint32_t mask);
        void SetDepthFuncCached(int function);
        void EnableDepthClampCached(bool on);
        void EnableAlphaTestCached(bool on);

        // ---- non-virtual ----
        void SetSelector(DisplaySelector* selector);
        // Returns the pointer without adding a reference; a caller that keeps it beyond the next
        // SetSelector must add its own.
        DisplaySelector* GetSelector() const { return m_selector; }
        // The figures of the last finished frame, which stay the same until the next RollFrame.
        const FrameStatistics& GetFrameStatistics() const { return m_lastFrameStatistics; }
        // The figures of the running frame, still growing with each counted draw.
        const FrameStatistics& GetCurrentStatistics() const { return m_frameStatistics; }
        static TextureStatistics& GetTextureStatistics();

        DisplayContext* GetContext() const { return m_context; }
        // Only the pointer is stored. The display does not delete a context given here, so its
        // owner must keep it alive while it is set and free it afterwards.
        void SetContext(DisplayContext* context) { m_context = context; }
        uint32_t GetFrameCounter() const { return m_frameCounter; }
        int32_t GetWidth() const { return m_width; }
        int32_t GetHeight() const { return m_height; }
        // The window's client size, as its size messages give it.
        void SetClientSize(int32_t width, int32_t height)
        {
            m_width = width;
            m_height = height;
        }
        HostWindow* GetHostWindow() const { return m_hostWindow; }
        AppCore* GetCore() const { return m_core; }
        bool IsMirrored() const { return m_mirrored != 0; }
        void SetMirrored(bool on) { m_mirrored = on; }
        uint32_t GetDebugSwitches() const { return m_debugSwitches; }
        // Keeps the low four bits and drops the rest: 0x1F is stored as 0xF.
        void SetDebugSwitches(uint32_t bits) { m_debugSwitches = bits & 15u; }
        float GetDebugNormalLength() const { return m_debugNormalLength; }
        int32_t GetWindowState() const { return m_windowState; }
        const DisplayMode& GetCurrentMode() const { return m_currentMode; }
        // Reads the record as it was last filled, while GetDesktopMode asks the device to fill it.
        const DisplayMode& GetDesktopModeRecord() const { return m_desktopMode; }
        const DisplayPixelFormat& GetPixelFormat() const { return m_pixelFormat; }
        const std::vector<DisplayMode>& GetDisplayModes() const { return m_displayModes; }
        const std::vector<DisplayPixelFormat>& GetPixelFormats() const { return m_pixelFormats; }
        int32_t GetLightCount() const { return m_lightCount; }
        bool GetSwapAtStart() const { return m_swapAtStart != 0; }
        VertexBufferManager* GetVertexBufferManager() const { return m_vertexBufferManager; }
        bool IsInitialised() const { return m_initialised != 0; }
        // For checks only: capabilities (numbers below 32) the display then reports as missing.
        void DenyCapabilities(uint32_t mask) { m_deniedCapabilities = mask; }
        bool IsCapabilityDenied(int capability) const
        {
            // The range is tested first, since shifting a 32-bit value by a negative number or by
            // 32 and more is undefined. The shift binds tighter than the &: a mask of 0x40 denies
            // capability 6, as 0x40 >> 6 & 1 is 1.
            return capability >= 0 && capability < 32 && (m_deniedCapabilities >> capability & 1u) != 0;
        }

    protected:
        // Protected, so outside code can neither delete a display nor keep one as a local
        // variable.
        ~Display() override;
        // Closes the frame's statistics: stores dt, moves them to the last-frame record, ends the buffer
        // manager's frame and rolls the texture statistics.
        void RollFrame(float dt);
        // Counts one draw of the current frame: kind 0 static, 1 dynamic, 2 mixed.
        void CountDraw(int kind, uint32_t primitiveCount);
        // The window part of Open; the caller has checked the host window.
        bool OpenWindow(const Options* options);
        void CloseWindow();

        uint32_t m_frameCounter = 0;
        // Owned: made by the core in Initialise and deleted in the destructor. The core's
        // hostWindow is a second pointer to the same object.
        HostWindow* m_hostWindow = nullptr;
        AppCore* m_core = nullptr;
        uint8_t m_initialised = 0;
        uint8_t m_texturingAllowed = 1;
        int32_t m_stencilBits = 0;
        int32_t m_lightCount = 0;
        // The context in use. It equals m_ownContext unless SetContext put another in its place,
        // and it may be null.
        DisplayContext* m_context = nullptr;
        // The context made by the constructor, remembered apart so that it is still deleted after
        // SetContext has replaced m_context.
        DisplayContext* m_ownContext = nullptr;
        uint8_t m_mirrored = 0;
        uint32_t m_debugSwitches = 0;
        float m_debugNormalLength = 0.5f;
        // One slot for each predefined layout, null while it has no type. A filled slot holds a
        // reference, which ReleaseVertexTypes gives back.
        VertexType* m_vertexTypes[VertexType::kPredefinedCount] = {};
        VertexBufferManager* m_vertexBufferManager = nullptr;
        uint8_t m_vertexProgramsAvailable = 0;
        uint8_t m_textureCombinersAvailable = 0;
        // This pointer and the next each hold a reference, given back in ReleaseVertexTypes. Null
        // means the display has no such manager.
        VertexProgramManager* m_vertexProgramManager = nullptr;
        TextureCombinerManager* m_textureCombinerManager = nullptr;
        // Holds the selector's choice: 2 for full screen in a chosen mode, 1 for full screen in
        // the desktop's mode, otherwise a window.
        int32_t m_windowState = 0;
        std::vector<DisplayMode> m_displayModes;
        // Equal to the desktop's mode except in state 2, where it is the mode the selector chose.
        DisplayMode m_currentMode;
        DisplayMode m_desktopMode;
        std::vector<DisplayPixelFormat> m_pixelFormats;
        // The chosen format, but with its sample count taken from the device and not from the list
        // entry.
        DisplayPixelFormat m_pixelFormat;
        // Holds one reference, released by SetSelector on a change and by the destructor.
        // OpenWindow creates a default when it is still null.
        DisplaySelector* m_selector = nullptr;
        // The client area's size, 0 until OpenWindow reads it from the window; SetClientSize
        // overwrites it later.
        int32_t m_width = 0;
        int32_t m_height = 0;
        uint8_t m_swapAtStart = 0;
        FrameStatistics m_lastFrameStatistics;
        FrameStatistics m_frameStatistics;
        // Bit n stands for capability n, so only 0 to 31 can be denied. The starting value of 0
        // denies none.
        uint32_t m_deniedCapabilities = 0;
    };
}
