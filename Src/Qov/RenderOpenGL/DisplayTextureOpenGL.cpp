/*
 * Keeps a GL texture object together with its size, format, filters and wraps, and optionally a
 * pbuffer that draws into it. Create checks the description and reserves a name; Upload,
 * UpdateRegion and CopyFromFrameBuffer fill levels; Bind puts the result on a unit and sends
 * sampling changes that are still pending. m_lowestLevel stays at -1 until a level has contents,
 * and Bind leaves the unit empty until then. All textures share two process-wide lists, one of the
 * texture on each unit and one of all live objects, created with the first texture and freed with
 * the last.
 */
#include "Qov/RenderOpenGL/DisplayTextureOpenGL.h"

#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/GLFramebufferEntries.h"
#include "Qov/RenderOpenGL/RenderTargetOpenGL.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Decides the lifetime of the two lists below: going from 0 to 1 creates them, going back
        // to 0 deletes them.
        int g_liveTextures = 0;
        // Indexed by texture unit; null means that no texture of this class is recorded there. The
        // pointers do not own, so a texture has to take itself out before it goes
        // (ForgetUnitRecords).
        std::vector<DisplayTextureOpenGL*>* g_unitTextures = nullptr;
        std::vector<DisplayTextureOpenGL*>* g_allTextures = nullptr;
        // Both flags are read when the first live texture is constructed and then serve all later
        // ones. They are read again only after the count has dropped to zero.
        bool g_generateMipmap = false;
        bool g_anisotropic = false;

        // The face number is the index, in GL's own order: +X, -X, +Y, -Y, +Z, -Z. Face 3 is
        // therefore negative Y.
        constexpr GL::GLenum kFaceTargets[6] = {
            GL::GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL::GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB,
            GL::GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, GL::GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB,
            GL::GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, GL::GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB};
        constexpr GL::GLenum kTextureWraps[3] = {GL::GL_CLAMP, GL::GL_CLAMP_TO_EDGE, GL::GL_REPEAT};
        // The first index is filtering inside a level, the second filtering between levels, 0 for
        // nearest and 1 for linear: [1][0] is GL_LINEAR_MIPMAP_NEAREST.
        constexpr GL::GLenum kMipmapFilters[2][2] = {{GL::GL_NEAREST_MIPMAP_NEAREST, GL::GL_NEAREST_MIPMAP_LINEAR},
                                                     {GL::GL_LINEAR_MIPMAP_NEAREST, GL::GL_LINEAR_MIPMAP_LINEAR}};

        // Any code but 0 gives linear, so callers for whom 2 means "keep the current filter" must
        // deal with 2 before they call.
        GL::GLenum PlainFilter(int code) { return code == 0 ? GL::GL_NEAREST : GL::GL_LINEAR; }
        // A code outside 0 to 2 falls back to repeat; there is no code for keeping the current
        // wrap.
        GL::GLenum TextureWrap(int code) { return code >= 0 && code <= 2 ? kTextureWraps[code] : GL::GL_REPEAT; }

        // Loading and copying bind the texture on whichever unit is active, which a draw may have given another
        // texture that the unit's record and the materials' binding caches still name (a texture loaded on its
        // first bind to unit 1 would otherwise replace the one a multi-pass draw had just bound to unit 0). The
        // binding found is put back when the work is done.
        class KeepActiveBinding
        {
        public:
            // Must be constructed before the caller's own glBindTexture, because it records what
            // the active unit holds at this moment. The active unit must not change during its
            // life, or the old texture would go back to the wrong unit.
            KeepActiveBinding(GL::GLenum target, GL::GLuint own) : m_target(target), m_own(own)
            {
                // Stays GL_NONE for a target without a query; m_known then remains false and the
                // destructor does nothing.
                GL::GLenum query = GL::GL_NONE;
                if (target == GL::GL_TEXTURE_2D)
                    query = GL::GL_TEXTURE_BINDING_2D;
                else if (target == GL::GL_TEXTURE_CUBE_MAP_ARB)
                    query = GL::GL_TEXTURE_BINDING_CUBE_MAP_ARB;
                else if (target == GL::GL_TEXTURE_1D)
                    query = GL::GL_TEXTURE_BINDING_1D;
                GL::GLint bound = 0;
                if (query && GL::glGetIntegerv)
                {
                    // The driver is asked instead of the unit list, since the binding found may
                    // not be the one that the list names.
                    GL::glGetIntegerv(query, &bound);
                    m_known = true;
                }
                m_previous = static_cast<GL::GLuint>(bound);
            }
            ~KeepActiveBinding()
            {
                // If the texture was already bound there is nothing to put back. A previous name
                // of 0 is put back too, which leaves the target unbound as it was found.
                if (m_known && m_previous != m_own)
                    GL::glBindTexture(m_target, m_previous);
            }
            // A copy would restore the binding a second time, possibly after other code had bound
            // something else.
            KeepActiveBinding(const KeepActiveBinding&) = delete;
            KeepActiveBinding& operator=(const KeepActiveBinding&) = delete;

        private:
            GL::GLenum m_target;
            GL::GLuint m_own;
            GL::GLuint m_previous = 0;
            bool m_known = false;
        };

        // Lowest level loaded: -1 (nothing) counts above every level.
        int LowerLevel(int current, int level)
        {
            // As unsigned, -1 becomes the largest value, so the first real level replaces it: (-1,
            // 3) gives 3, (3, 5) stays 3 and (3, 0) gives 0. A plain signed comparison would keep
            // -1 for good.
            return static_cast<unsigned>(level) < static_cast<unsigned>(current) ? level : current;
        }

        // One texel of the source kind in the layout of the kind it converts to (what its upload record names):
        // a colour kind's R, G, B and, for a four-byte target, A; a depth kind's most significant byte.
        void ConvertTexel(int from, int to, const uint8_t* in, uint8_t* out)
        {
            // Depth values are stored low byte first, so the last byte is the most significant. A
            // 16-bit depth of 0x1234 lies in memory as 34 12 and becomes 0x12; the lower bits are
            // lost.
            switch (from)
            {
            case kTexDepth16:
                out[0] = in[1];
                break;
            case kTexDepth24:
                out[0] = in[2];
                break;
            case kTexDepth32:
                out[0] = in[3];
                break;
            default:
            {
                uint8_t rgba[4];
                // If the kind cannot be read, the output is left alone. PrepareTexels passes a
                // buffer that starts out as zeros, so such a texel stays zero.
                if (ReadTexelRGBA(from, in, rgba))
                    std::memcpy(out, rgba, to == kTexBGR888 ? 3 : 4);
                break;
            }
            }
        }

        bool CanConvertTexels(int from, int to)
        {
            // The pairs listed are the ones that ConvertTexel can write. PrepareTexels checks here
            // first, because ConvertTexel has no way to report a pair it does not know. A new
            // conversion has to be added in both places.
            switch (from)
            {
            case kTexRGBA8888:
            case kTexBGR555a:
                return to == kTexBGRA8888;
            case kTexRGB0888:
                return to == kTexBGR0888;
            case kTexRGB888:
            case kTexBGR555b:
            case kTexBGR555c:
                return to == kTexBGR888;
            case kTexDepth16:
            case kTexDepth24:
            case kTexDepth32:
                return to == kTexLuminance8;
            default:
                return false;
            }
        }

        int TexelBytes(int format)
        {
            // Zero means that the kind has no size per texel, either because it is block
            // compressed or because its size is not known. PrepareTexels refuses a zero before it
            // divides by it.
            return IsBlockCompressed(format) ? 0 : static_cast<int>(std::max<int64_t>(0, TextureLevelBytes(format, 1, 1)));
        }

        // Rows are read with the pitch the image has: byte alignment, and a row length when the pitch is longer.
        struct UnpackRows
        {
            explicit UnpackRows(int rowPixels, int width)
            {
                // GL's default alignment of 4 would round rows up: three texels of 3 bytes take 9
                // bytes, but GL would step 12 and skew each row after the first.
                GL::glPixelStorei(GL::GL_UNPACK_ALIGNMENT, 1);
                if (rowPixels != width)
                    GL::glPixelStorei(GL::GL_UNPACK_ROW_LENGTH, rowPixels);
                // Remembered so that the destructor resets the row length only where it was
                // changed.
                m_rowLength = rowPixels != width;
            }
            // Unpack settings belong to the context and not to the texture, so they go back to
            // GL's defaults, 4 and 0. Values set by other code before the upload are not kept.
            ~UnpackRows()
            {
                if (m_rowLength)
                    GL::glPixelStorei(GL::GL_UNPACK_ROW_LENGTH, 0);
                GL::glPixelStorei(GL::GL_UNPACK_ALIGNMENT, 4);
            }
            bool m_rowLength;
        };
    }

    int DisplayTextureOpenGL::LiveCount() { return g_liveTextures; }

    // Gives null for a unit out of range, and also while no texture exists and the list is absent.
    DisplayTextureOpenGL* DisplayTextureOpenGL::BoundOn(int unit)
    {
        if (!g_unitTextures || unit < 0 || static_cast<size_t>(unit) >= g_unitTextures->size())
            return nullptr;
        return (*g_unitTextures)[static_cast<size_t>(unit)];
    }

    DisplayTextureOpenGL::DisplayTextureOpenGL(DisplayOpenGL* display) : m_display(display)
    {
        // The increment is postfix, so the test sees the count before this object: only the first
        // live texture sets up the shared state.
        if (g_liveTextures++ == 0)
        {
            g_generateMipmap = display && display->HasExtension("GL_SGIS_generate_mipmap");
            g_anisotropic = display && display->HasExtension("GL_EXT_texture_filter_anisotropic");
            // Stays 0 if the entry point is not loaded or the query fails, and the clamp below
            // then gives one unit. A driver that reports 4 gives four entries, all null at first.
            GL::GLint units = 0;
            if (GL::glGetIntegerv)
                GL::glGetIntegerv(GL::GL_MAX_TEXTURE_UNITS_ARB, &units);
            g_unitTextures = new std::vector<DisplayTextureOpenGL*>(static_cast<size_t>(std::clamp(units, 1, 64)));
            g_allTextures = new std::vector<DisplayTextureOpenGL*>();
        }
        g_allTextures->push_back(this);
    }

    // Lets textures outlive their display. They stay valid objects, but with m_created false and
    // no display, Create, Upload, UpdateRegion, CopyFromFrameBuffer and Bind all return false.
    void DisplayTextureOpenGL::DetachDisplay(DisplayOpenGL* display)
    {
        if (!g_allTextures)
            return;
        for (DisplayTextureOpenGL* texture : *g_allTextures)
            if (texture->m_display == display)
            {
                // Must run before m_display is cleared: ReleaseDeviceObjects deletes the GL name
                // and the pbuffer only while it has a display to work with.
                texture->ReleaseDeviceObjects();
                texture->m_display = nullptr;
                texture->m_created = false;
            }
    }

    DisplayTextureOpenGL::~DisplayTextureOpenGL()
    {
        // Comes before the lists are deleted, because it also removes this texture from the unit
        // list.
        ReleaseDeviceObjects();
        // The constructor registers each object, so the search finds this one; erase would not
        // accept the end position.
        g_allTextures->erase(std::find(g_allTextures->begin(), g_allTextures->end(), this));
        if (--g_liveTextures == 0)
        {
            delete g_unitTextures;
            g_unitTextures = nullptr;
            delete g_allTextures;
            g_allTextures = nullptr;
        }
    }

    // Zero stands for "no such image", and callers refuse it. The face matters for cube maps only;
    // 2D and 1D textures ignore it.
    uint32_t DisplayTextureOpenGL::FaceTarget(int face) const
    {
        switch (m_kind)
        {
        case 0:
            return GL::GL_TEXTURE_2D;
        case 3:
            return GL::GL_TEXTURE_1D;
        case 1:
            return face >= 0 && face < 6 ? kFaceTargets[face] : 0;
        default:
            return 0;
        }
    }

    bool DisplayTextureOpenGL::Create(const TextureDescription& description)
    {
        if (!m_display)
            return false;
        // A second Create starts afresh: the old name and pbuffer go first. If a check below then
        // fails, the texture is left not created, and its former contents are gone.
        if (m_created)
            ReleaseDeviceObjects();
        m_created = false;
        GL::GLenum target = 0;
        switch (description.dimension)
        {
        case 0:
            target = GL::GL_TEXTURE_2D;
            break;
        case 1:
            // A cube map is refused unless the display reports capability 18.
            if (!m_display->HasCapability(18))
                return false;
            target = GL::GL_TEXTURE_CUBE_MAP_ARB;
            break;
        case 3:
            target = GL::GL_TEXTURE_1D;
            break;
        default:
            return false;
        }
        // Has to come before the rest, which reads m_flags and m_description, and this method sets
        // neither of them itself.
        if (!Describe(description))
            return false;
        // Follows a conversion by one step only: a kind that is not uploaded directly is replaced
        // by the one it converts to, and that one must be direct and have an internal format.
        const TextureFormatInfo* record = m_display->GetTextureFormatInfo(description.format);
        if (record && !record->uploadDirect)
            record = m_display->GetTextureFormatInfo(record->convertTo);
        if (!record || !record->uploadDirect || !record->internalFormat)
            return false;
        m_target = target;
        m_kind = description.dimension;
        // For a cube map the description's depth carries the number of faces: 0 becomes 1, and 8
        // becomes 6.
        m_faceCount = m_kind == 1 ? std::clamp(description.depth, 1, 6) : 1;
        m_anisotropy = description.anisotropy;
        m_internalFormat = record->internalFormat;

        // GL holds an error until it is read, so an older one is taken out here; otherwise the
        // check after glGenTextures could blame this call for it.
        GL::glGetError();
        GL::glGenTextures(1, &m_name);
        if (GL::glGetError() != GL::GL_NO_ERROR)
        {
            m_name = 0;
            return false;
        }
        // There is no current filter to keep yet, so code 2 gets a default: linear within a level,
        // nearest between levels. With 2 for all three, a mipmapped texture gets
        // GL_LINEAR_MIPMAP_NEAREST.
        const int minCode = description.minFilter == 2 ? 1 : description.minFilter;
        const int magCode = description.magFilter == 2 ? 1 : description.magFilter;
        const int mipCode = description.mipFilter == 2 ? 0 : description.mipFilter;
        if (!(m_flags & kMipmapped))
        {
            m_levelCount = 1;
            m_minFilter = PlainFilter(minCode);
        }
        else
        {
            m_levelCount = m_description.levels;
            m_minFilter = kMipmapFilters[minCode != 0][mipCode != 0];
        }
        m_magFilter = PlainFilter(magCode);
        m_wrapS = TextureWrap(description.tileS);
        m_wrapT = TextureWrap(description.tileT);
        // No level has contents yet, so Bind will leave the unit empty instead of sampling
        // undefined storage.
        m_lowestLevel = -1;
        m_created = true;
        if (description.renderTarget.kind == 0)
            return true;
        if (m_kind != 0 && m_kind != 1)
            return false;
        return MakeRenderTarget();
    }

    // Used by Create and again by RecreateRenderTarget. It gives the texture fresh storage, so
    // earlier contents do not survive a second call.
    bool DisplayTextureOpenGL::MakeRenderTarget()
    {
        const RenderTargetDescription& rt = m_description.renderTarget;
        // After ReleaseDeviceObjects the name is 0 while the description is still there, so the
        // name and the level count are made again from it.
        if (!m_name)
        {
            GL::glGenTextures(1, &m_name);
            m_levelCount = m_flags & kMipmapped ? m_description.levels : 1;
        }
        if (rt.pbuffer)
        {
            // Kind 1 passes true and false for the two flags after the size, kind 2 passes false
            // and true, and any other kind that gets here passes true for both.
            DisplayInterfaceWGL* layer = m_display->GetInterface();
            m_pbuffer = layer ? layer->CreatePBuffer(m_description.size, rt.kind != 2, rt.kind != 1, m_kind == 1,
                                                     g_generateMipmap && (m_flags & kMipmapped), rt.useWindowFormat != 0,
                                                     rt.cached != 0, dynamic_cast<SharedContextWGL*>(rt.sharedContext))
                              : nullptr;
            if (!m_pbuffer)
                return false;
        }
        const TextureFormatInfo* record = m_display->GetTextureFormatInfo(m_description.format);
        if (record && !record->uploadDirect)
            record = m_display->GetTextureFormatInfo(record->convertTo);
        KeepActiveBinding keep(m_target, m_name);
        GL::glBindTexture(m_target, m_name);
        // A null pointer makes GL reserve the image without defining its pixels. Each face of a
        // cube map needs its own image, all of the same size and format; only level 0 is reserved
        // here.
        for (int face = 0; face < (m_kind == 1 ? m_faceCount : 1); ++face)
            GL::glTexImage2D(FaceTarget(face), 0, static_cast<GL::GLint>(m_internalFormat), m_description.size.width,
                             m_description.size.height, 0, record ? record->format : GL::GL_RGBA,
                             record ? record->type : GL::GL_UNSIGNED_BYTE, nullptr);
        // Sent at once, because a new GL texture starts with a mipmapping minification filter and
        // would be incomplete with only level 0.
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_WRAP_S, static_cast<GL::GLint>(m_wrapS));
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_WRAP_T, static_cast<GL::GLint>(m_wrapT));
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_MIN_FILTER, static_cast<GL::GLint>(m_minFilter));
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_MAG_FILTER, static_cast<GL::GLint>(m_magFilter));
        // Marks level 0 as present, so that Bind really binds the target although nothing was
        // uploaded.
        m_lowestLevel = 0;
        // A surface drawn straight into the texture draws on its image (the first face until another is chosen).
        if (m_pbuffer && m_pbuffer->renderTexture)
            m_display->GetInterface()->AttachTexture(m_pbuffer, FaceTarget(0), m_name);
        return true;
    }

    // Checks an image and hands back what the GL upload needs: a pointer, a row length in texels
    // and the record of the kind actually sent. The texels point either into the image or into
    // store, so both must live until the GL call is over. Null means that the image was refused,
    // and nothing has gone to GL by then.
    const TextureFormatInfo* DisplayTextureOpenGL::PrepareTexels(const DisplayOpenGL& display, int format,
                                                                 const PixelBuffer& image, int width, int height,
                                                                 const uint8_t*& texels, int& rowPixels,
                                                                 std::vector<uint8_t>& store)
    {
        const TextureFormatInfo* record = display.GetTextureFormatInfo(format);
        if (!record || !image.GetData() || width < 1 || height < 1)
            return nullptr;
        if (IsBlockCompressed(format))
        {
            // Blocks go as they are, and only whole: an image shorter than its blocks is refused.
            if (!record->uploadDirect || !record->compressed || image.GetDataSize() < TextureLevelBytes(format, width, height))
                return nullptr;
            texels = image.GetData();
            rowPixels = width;
            return record;
        }
        const int texelBytes = TexelBytes(format);
        if (texelBytes == 0)
            return nullptr;
        // Worked out in 64 bits, so that large sizes do not overflow before they are compared with
        // the data size.
        const int64_t rowBytes = int64_t(texelBytes) * width;
        int64_t pitch = rowBytes;
        // An image with the format kNoMemory has no row layout to check; its rows are taken to
        // follow each other without gaps.
        if (image.GetFormat() != PixelBuffer::kNoMemory)
        {
            // Pixel rows: their texels must be of the kind's size, and every row must be there.
            if (image.GetBytesPerPixel() != texelBytes || image.GetPitch() < rowBytes)
                return nullptr;
            pitch = image.GetPitch();
        }
        // The last row needs its texels but not the padding after them. Width 3 at 3 bytes with a
        // pitch of 12 and height 2 needs 12 * 1 + 9 = 21 bytes, not 24.
        if (image.GetDataSize() < pitch * (height - 1) + rowBytes)
            return nullptr;
        const uint8_t* data = image.GetData();

        int target = format;
        if (!record->uploadDirect)
        {
            target = record->convertTo;
            const TextureFormatInfo* converted = display.GetTextureFormatInfo(target);
            if (!converted || !converted->uploadDirect || converted->compressed || !CanConvertTexels(format, target))
                return nullptr;
            // From here on the record describes the converted kind, so the caller sends GL the
            // format and type that match the bytes in store.
            record = converted;
        }
        const int outBytes = format == kTexDepth24 && target == format ? 4 : TexelBytes(target);
        if (target == format && format != kTexDepth24)
        {
            // As it is, unless the pitch is not a whole number of texels.
            if (pitch % texelBytes == 0)
            {
                // GL counts row length in texels, not bytes. With 3-byte texels a pitch of 12 is a
                // row of 4 and needs no copy; a pitch of 16 cannot be expressed, so those rows are
                // packed into store below.
                texels = data;
                rowPixels = static_cast<int>(pitch / texelBytes);
                return record;
            }
        }
        store.resize(size_t(outBytes) * size_t(width) * size_t(height));
        uint8_t* out = store.data();
        for (int y = 0; y < height; ++y)
        {
            const uint8_t* row = data + pitch * y;
            for (int x = 0; x < width; ++x, out += outBytes)
            {
                const uint8_t* in = row + int64_t(x) * texelBytes;
                // The value 0xABCDEF, in memory EF CD AB, becomes AB EF CD AB, which reads as
                // 0xABCDEFAB. Repeating the top byte keeps both ends of the range: 0 stays 0 and
                // 0xFFFFFF becomes 0xFFFFFFFF, while a zero byte would leave full depth just short
                // of 1.
                if (target == format && format == kTexDepth24)
                {
                    // 24-bit depth widened to 32 bits: the value's top byte repeats below it.
                    out[0] = in[2], out[1] = in[0], out[2] = in[1], out[3] = in[2];
                }
                else if (target == format)
                    std::memcpy(out, in, size_t(texelBytes));
                else
                    ConvertTexel(format, target, in, out);
            }
        }
        texels = store.data();
        // Rows in store are tight whatever pitch the image had, so no row length has to be set for
        // them.
        rowPixels = width;
        return record;
    }

    bool DisplayTextureOpenGL::Upload(int level, int format, const PixelBuffer& image, int face)
    {
        if (!m_created || level < 0)
            return false;
        // Levels beyond the count are accepted and ignored, so a caller can pass a whole mip chain
        // to a texture that keeps one level.
        if (level >= m_levelCount)
            return true;
        const GL::GLenum target = FaceTarget(face);
        if (!target)
            return false;
        // Each level halves the size but stays at least 1: a 64 by 16 texture has 2 by 1 texels at
        // level 5.
        const int width = std::max(1, m_description.size.width >> level);
        const int height = m_kind == 3 ? 1 : std::max(1, m_description.size.height >> level);
        const uint8_t* texels = nullptr;
        int rowPixels = width;
        std::vector<uint8_t> store;
        const TextureFormatInfo* record = nullptr;
        // A compressed format without pixels does not take this branch; PrepareTexels refuses it,
        // since there are no blocks to send.
        if (!image.GetData() && !IsBlockCompressed(format))
        {
            // An image without pixels gives the level its storage only: a texture the frame buffer is copied into
            // later needs no contents first.
            record = m_display->GetTextureFormatInfo(format);
            if (record && !record->uploadDirect)
                record = m_display->GetTextureFormatInfo(record->convertTo);
            if (!record || !record->uploadDirect || record->compressed)
                return false;
        }
        else
            record = PrepareTexels(*m_display, format, image, width, height, texels, rowPixels, store);
        if (!record)
            return false;
        if (!m_name)
            GL::glGenTextures(1, &m_name);
        KeepActiveBinding keep(m_target, m_name);
        GL::glBindTexture(m_target, m_name);
        GL::glGetError();
        // Counted in the kind that the caller passed, not the one it was converted to, so the
        // statistics show source bytes. For compressed levels it is also the image size that GL
        // requires.
        const int64_t bytes = IsBlockCompressed(format) ? TextureLevelBytes(format, width, height)
                                                        : int64_t(TexelBytes(format)) * width * height;
        {
            // The inner block ends before the error check, so the unpack settings are back at
            // their defaults even when the upload fails and the method returns early.
            UnpackRows rows(rowPixels, width);
            if (record->compressed)
            {
                if (m_kind == 3)
                    GL::glCompressedTexImage1DARB(target, level, record->format, width, 0,
                                                  static_cast<GL::GLsizei>(bytes), texels);
                else
                    GL::glCompressedTexImage2DARB(target, level, record->format, width, height, 0,
                                                  static_cast<GL::GLsizei>(bytes), texels);
            }
            else if (m_kind == 3)
                GL::glTexImage1D(target, level, static_cast<GL::GLint>(m_internalFormat), width, 0, record->format,
                                 record->type, texels);
            else
                GL::glTexImage2D(target, level, static_cast<GL::GLint>(m_internalFormat), width, height, 0,
                                 record->format, record->type, texels);
        }
        // On an error m_lowestLevel stays as it was, so a texture whose first upload failed still
        // counts as empty for Bind.
        if (GL::glGetError() != GL::GL_NO_ERROR)
            return false;
        TextureStatistics& statistics = Display::GetTextureStatistics();
        statistics.frame[0] += 1;
        statistics.frame[1] += static_cast<uint32_t>(bytes);
        // GL knows this parameter only with the extension; without it the call would raise an
        // error that a later check could take for its own.
        if (g_anisotropic)
            GL::glTexParameterf(m_target, GL::GL_TEXTURE_MAX_ANISOTROPY_EXT, m_anisotropy);
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_WRAP_S, static_cast<GL::GLint>(m_wrapS));
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_WRAP_T, static_cast<GL::GLint>(m_wrapT));
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_MIN_FILTER, static_cast<GL::GLint>(m_minFilter));
        GL::glTexParameteri(m_target, GL::GL_TEXTURE_MAG_FILTER, static_cast<GL::GLint>(m_magFilter));
        m_lowestLevel = LowerLevel(m_lowestLevel, level);
        return true;
    }

    // Replaces part of a level that already has storage. Unlike Upload it does not make a name or
    // a level: without a name it returns false, and a level GL does not have yet raises an error,
    // which also gives false.
    bool DisplayTextureOpenGL::UpdateRegion(int level, const Rect& rectangle, int format, const PixelBuffer& image,
                                            int face)
    {
        if (!m_created || level < 0)
            return false;
        if (level >= m_levelCount)
            return true;
        const GL::GLenum target = FaceTarget(face);
        const int width = std::max(1, m_description.size.width >> level);
        // A one-dimensional level counts as one row high, so the containment test below accepts
        // only rectangles with y 0 and height 1.
        const int height = m_kind == 3 ? 1 : std::max(1, m_description.size.height >> level);
        // Compressed levels are not changed in part; the rectangle lies in the level and the image covers it.
        if (!target || !m_name || IsBlockCompressed(format) || rectangle.IsEmpty() ||
            !(Rect::Intersect(rectangle, {0, 0, width, height}) == rectangle) || image.GetWidth() < rectangle.width ||
            image.GetHeight() < rectangle.height)
            return false;
        const uint8_t* texels = nullptr;
        int rowPixels = rectangle.width;
        std::vector<uint8_t> store;
        // The top-left part of the image: its rows, with the image's own pitch.
        const TextureFormatInfo* record =
            PrepareTexels(*m_display, format, image, rectangle.width, rectangle.height, texels, rowPixels, store);
        if (!record || record->compressed)
            return false;
        KeepActiveBinding keep(m_target, m_name);
        GL::glBindTexture(m_target, m_name);
        GL::glGetError();
        {
            UnpackRows rows(rowPixels, rectangle.width);
            if (m_kind == 3)
                GL::glTexSubImage1D(target, level, rectangle.x, rectangle.width, record->format, record->type, texels);
            else
                GL::glTexSubImage2D(target, level, rectangle.x, rectangle.y, rectangle.width, rectangle.height,
                                    record->format, record->type, texels);
        }
        if (GL::glGetError() != GL::GL_NO_ERROR)
            return false;
        TextureStatistics& statistics = Display::GetTextureStatistics();
        statistics.frame[2] += 1;
        statistics.frame[3] +=
            static_cast<uint32_t>(int64_t(TexelBytes(format)) * rectangle.width * (m_kind == 3 ? 1 : rectangle.height));
        return true;
    }

    // Copies from the frame buffer into storage that must exist already. A negative level means
    // level 0, with the smaller levels generated where the driver can do it; a rectangle with no
    // width or no height means the whole texture.
    bool DisplayTextureOpenGL::CopyFromFrameBuffer(int level, Point source, const Rect& rectangle, int face)
    {
        const GL::GLenum target = FaceTarget(face);
        if (!m_created || !target)
            return false;
        if (!m_name)
            return false;
        KeepActiveBinding keep(m_target, m_name);
        GL::glBindTexture(m_target, m_name);
        bool generate = false;
        if (level >= 0)
            m_lowestLevel = LowerLevel(m_lowestLevel, level);
        else
        {
            if (m_levelCount > 1 && g_generateMipmap)
            {
                // Must be set before the copy: with this parameter on, GL rebuilds the smaller
                // levels whenever the base level changes.
                GL::glTexParameteri(m_target, GL::GL_GENERATE_MIPMAP_SGIS, 1);
                generate = true;
                m_lowestLevel = 0;
            }
            level = 0;
        }
        const bool whole = rectangle.width == 0 || rectangle.height == 0;
        const Rect r = whole ? Rect{0, 0, m_description.size.width, m_description.size.height} : rectangle;
        // A one-dimensional texture takes one row of the frame.
        if (m_kind == 3)
            GL::glCopyTexSubImage1D(target, level, r.x, source.x, source.y, r.width);
        else
            GL::glCopyTexSubImage2D(target, level, whole ? 0 : r.x, whole ? 0 : r.y, source.x, source.y, r.width,
                                    r.height);
        // The byte count is the copied share of m_byteSize. For 256 by 256 texels and 262144
        // bytes, copying 128 by 64 counts 8192 * 262144 / 65536 = 32768 bytes. A zero area is kept
        // out of the division.
        const int64_t area = int64_t(m_description.size.width) * m_description.size.height;
        const int64_t copied = m_kind == 3 ? r.width : int64_t(r.width) * r.height;
        TextureStatistics& statistics = Display::GetTextureStatistics();
        statistics.frame[4] += 1;
        statistics.frame[5] += static_cast<uint32_t>(area > 0 ? copied * int64_t(m_byteSize) / area : 0);
        // Switched off again, or a later change to level 0 would overwrite smaller levels that had
        // been loaded by hand.
        if (generate)
            GL::glTexParameteri(m_target, GL::GL_GENERATE_MIPMAP_SGIS, 0);
        return true;
    }

    // Makes the texture current on a unit. The order matters: the unit is selected first, because
    // the target, the binding and the parameters all apply to the active unit.
    bool DisplayTextureOpenGL::Bind(int unit)
    {
        if (!m_created)
            return false;
        m_display->SetActiveTextureUnit(unit);
        m_unit = unit;
        // An empty texture is not an error: the unit is cleared and the result is still true.
        // Pending sampling changes stay pending for the next call.
        if (m_lowestLevel == -1 || !m_name)
        {
            m_display->UnbindTexture(unit);
            return true;
        }
        DisplayTextureOpenGL* previous = BoundOn(unit);
        // A pbuffer's image cannot be drawn into while it is bound as a texture, so the texture
        // leaving this unit gives its image back first.
        if (previous && previous != this && previous->m_boundAsTexture)
        {
            if (DisplayInterfaceWGL* layer = m_display->GetInterface())
                layer->ReleaseTexImage(previous->m_pbuffer);
            previous->m_boundAsTexture = false;
        }
        // Cleared before the calls below, so that BoundOn gives null instead of the former texture
        // until the new binding is complete.
        if (g_unitTextures && unit >= 0 && static_cast<size_t>(unit) < g_unitTextures->size())
            (*g_unitTextures)[static_cast<size_t>(unit)] = nullptr;
        m_display->EnableTextureTarget(m_target);
        GL::glBindTexture(m_target, m_name);
        // Comes after glBindTexture, since WGL attaches the pbuffer's image to the texture that is
        // bound. The flag keeps an image that is still attached from being attached twice.
        if (m_pbuffer && m_pbuffer->renderTexture && !m_boundAsTexture)
        {
            if (DisplayInterfaceWGL* layer = m_display->GetInterface())
                layer->BindTexImage(m_pbuffer, m_target, m_name);
            m_boundAsTexture = true;
        }
        if (g_unitTextures && unit >= 0 && static_cast<size_t>(unit) < g_unitTextures->size())
            (*g_unitTextures)[static_cast<size_t>(unit)] = this;
        // Filters and wraps belong to the texture object in GL, so they are sent only after a
        // change, and only here, where the texture is bound.
        if (m_samplingChanged)
        {
            GL::glTexParameteri(m_target, GL::GL_TEXTURE_WRAP_S, static_cast<GL::GLint>(m_wrapS));
            GL::glTexParameteri(m_target, GL::GL_TEXTURE_WRAP_T, static_cast<GL::GLint>(m_wrapT));
            GL::glTexParameteri(m_target, GL::GL_TEXTURE_MIN_FILTER, static_cast<GL::GLint>(m_minFilter));
            GL::glTexParameteri(m_target, GL::GL_TEXTURE_MAG_FILTER, static_cast<GL::GLint>(m_magFilter));
            m_samplingChanged = false;
        }
        return true;
    }

    // Binds with other filters and wraps, for good or for this one binding. Filter code 2 keeps
    // the current setting; wrap code 2 is repeat, so the wraps are replaced on each call.
    bool DisplayTextureOpenGL::SetSampling(int unit, bool permanent, int tileS, int tileT, int minFilter,
                                           int magFilter, int mipFilter)
    {
        GL::GLenum min = m_minFilter;
        if (m_flags & kMipmapped)
        {
            // The mipmap filter holds two choices in one value, so it is taken apart to keep one
            // and change the other. From GL_LINEAR_MIPMAP_NEAREST, codes 2 and 1 give
            // GL_LINEAR_MIPMAP_LINEAR.
            const bool currentLinear = m_minFilter == GL::GL_LINEAR_MIPMAP_NEAREST || m_minFilter == GL::GL_LINEAR_MIPMAP_LINEAR;
            const bool currentMipLinear =
                m_minFilter == GL::GL_NEAREST_MIPMAP_LINEAR || m_minFilter == GL::GL_LINEAR_MIPMAP_LINEAR;
            const bool linear = minFilter == 2 ? currentLinear : minFilter != 0;
            const bool mipLinear = mipFilter == 2 ? currentMipLinear : mipFilter != 0;
            min = kMipmapFilters[linear][mipLinear];
        }
        else if (minFilter != 2)
            min = PlainFilter(minFilter);
        const GL::GLenum mag = magFilter == 2 ? m_magFilter : PlainFilter(magFilter);
        const GL::GLenum wrapS = TextureWrap(tileS), wrapT = TextureWrap(tileT);
        // Saved before the fields change, because Bind reads its values from the fields and not
        // from arguments.
        const GL::GLenum lastingMin = m_minFilter, lastingMag = m_magFilter;
        const GL::GLenum lastingS = m_wrapS, lastingT = m_wrapT;
        m_minFilter = min;
        m_magFilter = mag;
        m_wrapS = wrapS;
        m_wrapT = wrapT;
        m_samplingChanged = true;
        if (permanent)
            return Bind(unit);
        const bool bound = Bind(unit);
        m_minFilter = lastingMin;
        m_magFilter = lastingMag;
        m_wrapS = lastingS;
        m_wrapT = lastingT;
        // The GL object still has the temporary values while the fields hold the lasting ones
        // again, so the next Bind must send them even if nobody changes the sampling in between.
        m_samplingChanged = true;
        return bound;
    }

    void DisplayTextureOpenGL::ForgetUnitRecords()
    {
        if (!g_unitTextures)
            return;
        // The same texture can be recorded on several units, so the search does not stop at the
        // first match.
        for (DisplayTextureOpenGL*& bound : *g_unitTextures)
            if (bound == this)
                bound = nullptr;
    }

    void DisplayTextureOpenGL::ReleaseDeviceObjects()
    {
        // Drawing goes back to the window first, while the texture and its pbuffer still exist.
        if (m_display && m_display->GetRenderTarget() == this)
            m_display->SetRenderTarget(nullptr, 0);
        // Without a display or a loaded entry point the name is only forgotten, not deleted.
        if (m_name && m_display && GL::glDeleteTextures)
            GL::glDeleteTextures(1, &m_name);
        m_name = 0;
        m_lowestLevel = -1;
        m_boundAsTexture = false;
        if (m_pbuffer)
        {
            if (DisplayInterfaceWGL* layer = m_display ? m_display->GetInterface() : nullptr)
                layer->ReleasePBuffer(m_pbuffer);
            m_pbuffer = nullptr;
        }
        ForgetUnitRecords();
    }

    // Builds the target again after its device objects were released. If the pbuffer is still
    // there, nothing is done and its contents stay; otherwise the storage is new and has to be
    // drawn again.
    bool DisplayTextureOpenGL::RecreateRenderTarget()
    {
        if (!m_created || m_description.renderTarget.kind == 0)
            return false;
        if (m_pbuffer)
            return true;
        return MakeRenderTarget() && (m_pbuffer || !m_description.renderTarget.pbuffer);
    }

    // Copies the description, not the pixels or any sampling set later through SetSampling. Unless
    // it is a render target, the clone is empty until something is loaded into it. It comes from
    // new and is not kept here, so it passes to the caller.
    DisplayTexture* DisplayTextureOpenGL::Clone() const
    {
        if (!m_display)
            return nullptr;
        auto* copy = new DisplayTextureOpenGL(m_display);
        if (m_created)
        {
            copy->Create(m_description);
        }
        return copy;
    }
}
