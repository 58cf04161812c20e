/*
 * Implements a display that writes the calls it receives as short text lines in one ordered log,
 * so that a caller can afterwards check what was asked of it and in what order. Some methods only
 * log, while others also pass the call to DisplayNull, whose state and return values then stand
 * behind the display. Draw calls that arrive as records are kept whole in lists of their own as
 * well. Textures made here log into the same list through a counted reference to the display.
 * Textures and texture environments appear in the log as numbers rather than addresses, which
 * keeps the lines the same from run to run.
 */
#include "Qov/RenderSystem/RecordingDisplay.h"

#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TexEnv.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Qov
{
    // Formats one entry in printf style and appends it to calls without a line break. The
    // arguments are not checked against the format by the language, so a new caller must match
    // each specifier to its promoted argument type.
    void RecordingDisplay::Log(const char* format, ...)
    {
        char line[256];
        va_list args;
        va_start(args, format);
        // vsnprintf never writes past the buffer and ends the text with a null, so an entry longer
        // than 255 characters is cut off there.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        calls.emplace_back(line);
    }

    // Empties the log and the draw lists but leaves texEnvs and the texture count alone. Numbers
    // given out before the call stay valid, and new textures carry on from the last number.
    void RecordingDisplay::ClearLog()
    {
        calls.clear();
        arrayDraws.clear();
        indexedDraws.clear();
        clientDraws.clear();
        mixedDraws.clear();
        preparedDraws.clear();
    }

    // Returns copies of the entries that start with name as a whole word, in call order.
    // "SetStencil" finds "SetStencil 0 ..." but not "SetStencilFunc 0 ...". The name may include
    // leading arguments: "TextureBind 3" finds "TextureBind 3 stage 0 = 1" but not "TextureBind 30
    // stage 0 = 1".
    std::vector<std::string> RecordingDisplay::CallsOf(const char* name) const
    {
        std::vector<std::string> out;
        size_t n = std::strlen(name);
        // The comparison gives 0 only if the entry has at least n characters, and the size test
        // comes before c[n], so the index stays inside the string.
        for (const std::string& c : calls)
            if (c.compare(0, n, name) == 0 && (c.size() == n || c[n] == ' '))
                out.push_back(c);
        return out;
    }

    // A memory texture that reports each call to the display that made it (and keeps that display alive).
    class RecordingTexture : public MemoryTexture
    {
    public:
        // The number is taken by raising the display's counter first, so textures are numbered in
        // order of construction, clones included. The reference added here is given back in the
        // destructor.
        explicit RecordingTexture(RecordingDisplay* display) : m_display(display), m_number(++display->m_textureCount)
        {
            m_display->AddRef();
        }

        // The base call comes first because its result ends the log line, as 1 or 0; failed calls
        // are therefore logged too. The other overrides that return a bool follow the same
        // pattern.
        bool Create(const TextureDescription& d) override
        {
            const bool ok = MemoryTexture::Create(d);
            m_display->Log("TextureCreate %d %dx%d format %d dimension %d levels %d depth %d hint %d filters %d %d %d "
                           "tile %d %d anisotropy %g = %d",
                           m_number, d.size.width, d.size.height, d.format, d.dimension, d.levels, d.depth, d.hint,
                           d.minFilter, d.magFilter, d.mipFilter, d.tileS, d.tileT, double(d.anisotropy), ok);
            return ok;
        }
        bool Upload(int level, int format, const PixelBuffer& image, int face) override
        {
            const bool ok = MemoryTexture::Upload(level, format, image, face);
            m_display->Log("TextureUpload %d level %d face %d %dx%d format %d = %d", m_number, level, face,
                           image.GetWidth(), image.GetHeight(), format, ok);
            return ok;
        }
        // The size in the entry is that of the target rectangle, not of the image passed in,
        // whereas Upload logs the size of the image.
        bool UpdateRegion(int level, const Rect& r, int format, const PixelBuffer& image, int face) override
        {
            const bool ok = MemoryTexture::UpdateRegion(level, r, format, image, face);
            m_display->Log("TextureUpdateRegion %d level %d face %d at %d %d %dx%d format %d = %d", m_number, level,
                           face, r.x, r.y, r.width, r.height, format, ok);
            return ok;
        }
        bool Bind(int stage) override
        {
            const bool ok = MemoryTexture::Bind(stage);
            m_display->Log("TextureBind %d stage %d = %d", m_number, stage, ok);
            return ok;
        }
        bool CopyFromFrameBuffer(int level, Point source, const Rect& r, int face) override
        {
            const bool ok = MemoryTexture::CopyFromFrameBuffer(level, source, r, face);
            m_display->Log("TextureCopyFromFrameBuffer %d level %d face %d from %d %d to %d %d %dx%d = %d", m_number,
                           level, face, source.x, source.y, r.x, r.y, r.width, r.height, ok);
            return ok;
        }
        // Makes a new texture on the same display, with its own number and its own reference to
        // the display. A source that was never created gives a clone that is not created either.
        DisplayTexture* Clone() const override
        {
            auto* copy = new RecordingTexture(m_display);
            // The qualified call skips the override above, so a clone leaves one TextureClone
            // entry and no TextureCreate entry.
            if (IsCreated())
                copy->MemoryTexture::Create(GetDescription());
            m_display->Log("TextureClone %d = %d", m_number, copy->m_number);
            return copy;
        }
        int GetNumber() const { return m_number; }

    protected:
        // Being protected, this keeps outside code from deleting the texture through this type.
        ~RecordingTexture() override
        {
            // Log before Release: this may be the last reference to the display, which must not be
            // touched once it has been given up.
            m_display->Log("TextureDelete %d", m_number);
            m_display->Release();
        }

    private:
        RecordingDisplay* m_display;
        int m_number;
    };

    DisplayTexture* RecordingDisplay::CreateTexture()
    {
        auto* texture = new RecordingTexture(this);
        Log("CreateTexture %d", texture->GetNumber());
        return texture;
    }

    // With failOpen set, the base Open is not run at all and the result is false. Neither outcome
    // leaves a log entry.
    bool RecordingDisplay::Open(const Options* options) { return !failOpen && DisplayNull::Open(options); }

    void RecordingDisplay::BeginFrame(float dt)
    {
        // The base call goes first, so the entry shows the frame counter as it stands after the
        // base has begun the frame.
        DisplayNull::BeginFrame(dt);
        Log("BeginFrame %u", GetFrameCounter());
    }
    void RecordingDisplay::EndFrame(float) { Log("EndFrame"); }
    bool RecordingDisplay::Present(float dt)
    {
        Log("Present");
        // The base Present runs whatever presentResult holds, because it is the left operand.
        // presentResult can turn a success into a failure but not the reverse.
        return DisplayNull::Present(dt) && presentResult;
    }
    void RecordingDisplay::ResetWorldMatrix() { Log("ResetWorldMatrix"); }
    void RecordingDisplay::Clear(uint32_t flags)
    {
        Log("Clear %u", flags);
        DisplayNull::Clear(flags);
    }
    void RecordingDisplay::SetOrthographic(float l, float r, float b, float t, float n, float f)
    {
        Log("SetOrthographic %g %g %g %g %g %g", l, r, b, t, n, f);
        DisplayNull::SetOrthographic(l, r, b, t, n, f);
    }
    void RecordingDisplay::SetPerspective(float w, float h, float n, float f)
    {
        Log("SetPerspective %g %g %g %g", w, h, n, f);
        DisplayNull::SetPerspective(w, h, n, f);
    }
    void RecordingDisplay::SetWireframe(bool on) { Log("SetWireframe %d", on); }
    void RecordingDisplay::SetViewport(const DisplayRect& r) { Log("SetViewport %d %d %d %d", r.x, r.y, r.width, r.height); }
    void RecordingDisplay::SetScissor(const DisplayRect& r) { Log("SetScissor %d %d %d %d", r.x, r.y, r.width, r.height); }
    void RecordingDisplay::EnableScissor(bool on) { Log("EnableScissor %d", on); }
    void RecordingDisplay::SetClearColour(const Colour& c)
    {
        Log("SetClearColour %g %g %g %g", c.r, c.g, c.b, c.a);
        DisplayNull::SetClearColour(c);
    }
    void RecordingDisplay::SetClearDepth(float d) { Log("SetClearDepth %g", d); }
    void RecordingDisplay::SetClearStencil(int32_t v) { Log("SetClearStencil %d", v); }
    void RecordingDisplay::SetWriteMask(int kind, uint32_t v) { Log("SetWriteMask %d %u", kind, v); }
    void RecordingDisplay::SetDepthFunc(int f) { Log("SetDepthFunc %d", f); }
    void RecordingDisplay::EnableDepthTest(bool on) { Log("EnableDepthTest %d", on); }
    void RecordingDisplay::EnableDepthClamp(bool on) { Log("EnableDepthClamp %d", on); }
    // The result tells whether the display has a stencil buffer, not whether the test is now on:
    // EnableStencil(false, false) still returns true where there is one.
    bool RecordingDisplay::EnableStencil(bool test, bool twoSided)
    {
        Log("EnableStencil %d %d", test, twoSided);
        return HasStencil();
    }
    void RecordingDisplay::SetStencilWriteMask(int face, uint32_t mask) { Log("SetStencilWriteMask %d %u", face, mask); }
    void RecordingDisplay::SetStencilFunc(int face, int f, int32_t ref, uint32_t mask)
    {
        Log("SetStencilFunc %d %d %d %u", face, f, ref, mask);
    }
    void RecordingDisplay::SetStencilOp(int face, int fail, int depthFail, int pass)
    {
        Log("SetStencilOp %d %d %d %d", face, fail, depthFail, pass);
    }
    // Logged as one entry of its own, not as a SetStencilFunc and a SetStencilOp, so a search for
    // either of those names does not find it.
    void RecordingDisplay::SetStencil(int face, int f, int32_t ref, uint32_t mask, int fail, int depthFail, int pass)
    {
        Log("SetStencil %d %d %d %u %d %d %d", face, f, ref, mask, fail, depthFail, pass);
    }
    void RecordingDisplay::EnableMultiSample(bool on) { Log("EnableMultiSample %d", on); }
    void RecordingDisplay::SetCullMode(int mode) { Log("SetCullMode %d", mode); }
    void RecordingDisplay::SetBlendFunc(int s, int d) { Log("SetBlendFunc %d %d", s, d); }
    void RecordingDisplay::SetBlendEquation(int e) { Log("SetBlendEquation %d", e); }
    void RecordingDisplay::EnableAlphaTest(bool on) { Log("EnableAlphaTest %d", on); }
    void RecordingDisplay::SetAlphaFunc(int f, float ref) { Log("SetAlphaFunc %d %g", f, ref); }
    void RecordingDisplay::EnableBlend(bool on) { Log("EnableBlend %d", on); }
    void RecordingDisplay::EnableLighting(bool on) { Log("EnableLighting %d", on); }
    void RecordingDisplay::SetFogMode(int mode) { Log("SetFogMode %d", mode); }
    void RecordingDisplay::SetFogDensity(float d) { Log("SetFogDensity %g", d); }
    void RecordingDisplay::SetFogRange(float s, float e) { Log("SetFogRange %g %g", s, e); }
    void RecordingDisplay::SetFogColour(const Colour& c) { Log("SetFogColour %g %g %g %g", c.r, c.g, c.b, c.a); }
    void RecordingDisplay::SetColourMaterial(int mode) { Log("SetColourMaterial %d", mode); }
    void RecordingDisplay::EnableVertexWeighting(bool on) { Log("EnableVertexWeighting %d", on); }
    void RecordingDisplay::EnableTexture(bool on) { Log("EnableTexture %d", on); }
    void RecordingDisplay::SetProjectedTexturing(bool on, bool blended) { Log("SetProjectedTexturing %d %d", on, blended); }
    // Shininess alone goes into the entry, so materials that differ only in other values log the
    // same line.
    void RecordingDisplay::SetMaterial(const DisplayMaterial& m) { Log("SetMaterial %g", m.shininess); }
    void RecordingDisplay::EnableLight(int index, bool on) { Log("EnableLight %d %d", index, on); }
    void RecordingDisplay::LoadMatrix(const Matrix4&) { Log("LoadMatrix"); }
    void RecordingDisplay::SetAmbientLight(const Colour& c) { Log("SetAmbientLight %g %g %g %g", c.r, c.g, c.b, c.a); }
    void RecordingDisplay::SetPolygonOffset(float f, float u) { Log("SetPolygonOffset %g %g", f, u); }
    void RecordingDisplay::EnablePolygonOffset(int which, bool on) { Log("EnablePolygonOffset %d %d", which, on); }
    void RecordingDisplay::InitTextureFormats(const Options*) { Log("InitTextureFormats"); }
    void RecordingDisplay::SetTexCoordGen(int unit, int mode, int count) { Log("SetTexCoordGen %d %d %d", unit, mode, count); }

    // The entry has room for a few fields, so the whole record is also stored in arrayDraws for
    // closer inspection. The three draw methods that follow do the same with their own lists.
    // Storing and logging come before the base call, which puts this draw ahead of anything the
    // base call might log.
    void RecordingDisplay::DrawArrays(DrawArraysRecord r)
    {
        Log("DrawArrays %d %u %u", r.primitiveKind, r.primitiveCount, r.vertexCount);
        arrayDraws.push_back(r);
        DisplayNull::DrawArrays(r);
    }
    void RecordingDisplay::DrawIndexed(DrawIndexedRecord r)
    {
        Log("DrawIndexed %d %u %u %u %u %u", r.primitiveKind, r.primitiveCount, r.vertexCount, r.indexCount,
            r.vertexBufferFlags, r.indexBufferFlags);
        indexedDraws.push_back(r);
        DisplayNull::DrawIndexed(r);
    }
    void RecordingDisplay::DrawIndexedClient(DrawClientRecord r)
    {
        Log("DrawIndexedClient %d %u %u %u", r.primitiveKind, r.primitiveCount, r.vertexCount, r.indexCount);
        clientDraws.push_back(r);
        DisplayNull::DrawIndexedClient(r);
    }
    void RecordingDisplay::DrawIndexedBuffer(DrawMixedRecord r)
    {
        Log("DrawIndexedBuffer %d %u %u %u %u", r.primitiveKind, r.primitiveCount, r.vertexCount, r.indexCount,
            r.streamCount);
        mixedDraws.push_back(r);
        DisplayNull::DrawIndexedBuffer(r);
    }
    // No record is stored for this path, and the data pointer is left out of the entry because an
    // address would differ between runs.
    void RecordingDisplay::DrawThroughVertexType(int layout, int32_t kind, uint32_t count, const void* data,
                                                 uint32_t vertices)
    {
        Log("DrawThroughVertexType %d %d %u %u", layout, kind, count, vertices);
        DisplayNull::DrawThroughVertexType(layout, kind, count, data, vertices);
    }

    void RecordingDisplay::DrawPrepared(int32_t kind, uint32_t count)
    {
        Log("DrawPrepared %d %u", kind, count);
        // There is no record type here, so the list holds kind and count as a pair.
        preparedDraws.emplace_back(kind, count);
        DisplayNull::DrawPrepared(kind, count);
    }
    // The logged values are not in parameter order: vertex count, index count, 1 or 0 for an index
    // buffer, the first source's changed value, index buffer flags, source count. With 24
    // vertices, 36 indices, an index buffer, flags 0 and two sources, the first with changed at 3,
    // the entry is "PrepareDraw 24 36 1 3 0 2".
    bool RecordingDisplay::PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount,
                                       uint32_t vertexCount, StaticVertexBuffer* indexBuffer, const uint16_t* indexData,
                                       uint32_t indexCount, uint32_t indexBufferFlags)
    {
        // The first source is read only if the array is not null and the count is not zero;
        // otherwise 0 is logged in its place.
        Log("PrepareDraw %u %u %d %u %u %u", vertexCount, indexCount, indexBuffer != nullptr,
            sources && sourceCount ? sources[0].changed : 0u, indexBufferFlags, sourceCount);
        return DisplayNull::PrepareDraw(type, sources, sourceCount, vertexCount, indexBuffer, indexData, indexCount,
                                        indexBufferFlags);
    }
    bool RecordingDisplay::EndPreparedDraws()
    {
        Log("EndPreparedDraws");
        return DisplayNull::EndPreparedDraws();
    }
    StaticVertexBuffer* RecordingDisplay::AllocateVertexBuffer(uint32_t count, uint32_t stride)
    {
        Log("AllocateVertexBuffer %u %u", count, stride);
        return DisplayNull::AllocateVertexBuffer(count, stride);
    }
    void RecordingDisplay::FreeVertexBuffer(StaticVertexBuffer** buffer)
    {
        Log("FreeVertexBuffer");
        DisplayNull::FreeVertexBuffer(buffer);
    }
    StaticVertexBuffer* RecordingDisplay::AllocateIndexBuffer(uint32_t count, bool indices32)
    {
        Log("AllocateIndexBuffer %u %d", count, indices32);
        return DisplayNull::AllocateIndexBuffer(count, indices32);
    }
    void RecordingDisplay::FreeIndexBuffer(StaticVertexBuffer** buffer)
    {
        Log("FreeIndexBuffer");
        DisplayNull::FreeIndexBuffer(buffer);
    }

    void RecordingDisplay::SetWorldMatrix(const Matrix4& m)
    {
        // Three of the elements are logged, so matrices that differ elsewhere give equal entries.
        // The base receives the full matrix.
        Log("SetWorldMatrix %g %g %g", m.m[12], m.m[13], m.m[14]);
        DisplayNull::SetWorldMatrix(m);
    }
    void RecordingDisplay::DisableLightsFrom(int first, const Matrix4& matrix)
    {
        Log("DisableLightsFrom %d", first);
        DisplayNull::DisableLightsFrom(first, matrix);
    }
    void RecordingDisplay::ApplyWorldMatrix() { Log("ApplyWorldMatrix"); }
    void RecordingDisplay::SetLight(int index, const DisplayLight* light)
    {
        // A null light is accepted and logged as kind -1.
        Log("SetLight %d %d", index, light ? light->kind : -1);
    }
    void RecordingDisplay::UnbindTexture(int unit) { Log("UnbindTexture %d", unit); }
    void RecordingDisplay::EnableTextureCached(bool on)
    {
        Log("EnableTextureCached %d", on);
        DisplayNull::EnableTextureCached(on);
    }

    // The display owns the object it returns: it lives until FreeTexEnv or the display's
    // destructor deletes it, so callers must not delete it themselves.
    TexEnv* RecordingDisplay::CreateTexEnv(int unit, const TexCombineOp& first, const TexCombineOp& second)
    {
        // Set-ups exist where the display combines (capability 1), as on a device.
        if (!HasCapability(1))
        {
            Log("CreateTexEnv %d = 0", unit);
            return nullptr;
        }
        auto* object = new TexEnv(unit);
        object->AddStage(first);
        object->AddStage(second);
        texEnvs.push_back(object);
        // The number is the slot index plus one, which is the list size right after the push. The
        // first object logs 1, leaving 0 to mean that none was made.
        Log("CreateTexEnv %d = %zu", unit, texEnvs.size());
        return object;
    }

    // Finds the object by address, logs its number and deletes it. A pointer that is in no slot is
    // ignored without an entry.
    void RecordingDisplay::FreeTexEnv(TexEnv* object)
    {
        for (size_t i = 0; i < texEnvs.size(); ++i)
            if (texEnvs[i] == object)
            {
                Log("FreeTexEnv %zu", i + 1);
                // The slot is cleared rather than erased, so later objects keep their numbers:
                // after freeing 2 of 3, the third is still 3. It also stops the destructor from
                // deleting the object again, and a new object at the same address from matching
                // the old slot.
                texEnvs[i] = nullptr;
                delete object;
                return;
            }
    }

    // Turns the pointer back into the number that CreateTexEnv logged; an address found in no slot
    // gives 0. The object itself is not read.
    void RecordingDisplay::ApplyTexEnv(TexEnv* object)
    {
        size_t number = 0;
        for (size_t i = 0; i < texEnvs.size(); ++i)
            if (texEnvs[i] == object)
                number = i + 1;
        Log("ApplyTexEnv %zu", number);
    }

    void RecordingDisplay::ResetTexEnv(int unit) { Log("ResetTexEnv %d", unit); }

    void RecordingDisplay::SetTexEnvColour(int unit, const Colour& c)
    {
        Log("SetTexEnvColour %d %g %g %g %g", unit, double(c.r), double(c.g), double(c.b), double(c.a));
    }

    void RecordingDisplay::SetTextureMatrix(int unit, const Matrix4& m)
    {
        // Elements 3, 7, 11 and 12 to 15 are left out, so a change in those alone does not show in
        // the log, though the base still gets the whole matrix.
        Log("SetTextureMatrix %d %g %g %g %g %g %g %g %g %g", unit, m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6],
            m.m[8], m.m[9], m.m[10]);
        DisplayNull::SetTextureMatrix(unit, m);
    }

    // plane must point to at least four floats. The matrix is neither logged nor kept.
    void RecordingDisplay::SetClipPlane(int index, const Matrix4&, const float plane[4])
    {
        Log("SetClipPlane %d %g %g %g %g", index, plane[0], plane[1], plane[2], plane[3]);
    }

    void RecordingDisplay::EnableClipPlane(int index, bool on) { Log("EnableClipPlane %d %d", index, on); }

    void RecordingDisplay::ResetTextureMatrix(int unit)
    {
        Log("ResetTextureMatrix %d", unit);
        // Calling the base directly with a default matrix avoids the override above, so a reset
        // leaves its own entry and no SetTextureMatrix entry.
        DisplayNull::SetTextureMatrix(unit, Matrix4());
    }

    // Deletes the texture environments that were never freed. Cleared slots hold null, which
    // delete accepts, and no FreeTexEnv entries are written here.
    RecordingDisplay::~RecordingDisplay()
    {
        for (TexEnv* object : texEnvs)
            delete object;
    }
}
