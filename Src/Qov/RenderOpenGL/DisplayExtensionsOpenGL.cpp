// The extension-dependent part of the OpenGL display: the numbered capabilities, the OpenGL version, the
// vertex-buffer manager and program back-end choice, and the texture-format table.
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"

#include <algorithm>
#include <cstdio>

namespace Qov
{
    namespace
    {
        // A list shorter than four names leaves null pointers in the rest, and the first null ends
        // the list, so an alternative may hold one to four names.
        struct Alternative
        {
            const char* names[4];
        };
        // The id is the index written in m_capabilities, and count is how many of the three
        // alternatives are filled in. A count of 0 can never hold by the table: rows 5 and 17 are
        // like that, and EvaluateCapabilities sets both from other facts afterwards.
        struct CapabilityRow
        {
            int id;
            int count;
            Alternative alternatives[3];
        };

        // An entry holds when any alternative holds; an alternative when every one of its names is reported.
        constexpr CapabilityRow kCapabilityTable[DisplayOpenGL::kCapabilityCount] = {
            {0, 1, {{{"GL_ARB_multitexture"}}}},
            {1, 1, {{{"GL_EXT_texture_env_combine"}}}},
            {2, 1, {{{"GL_NV_texture_env_combine4"}}}},
            {3, 1, {{{"GL_NV_texture_env_combine4"}}}},
            {4, 1, {{{"WGL_ARB_pbuffer"}}}},
            {5, 0, {}},
            {6, 1, {{{"GL_EXT_stencil_two_side"}}}},
            {7, 1, {{{"GL_EXT_stencil_wrap"}}}},
            {8, 1, {{{"WGL_ARB_buffer_region"}}}},
            {9, 1, {{{"GL_NV_depth_clamp"}}}},
            {10, 2, {{{"GL_ARB_vertex_program"}}, {{"GL_NV_vertex_program"}}}},
            {11, 2, {{{"GL_ARB_vertex_program"}}, {{"GL_NV_vertex_program"}}}},
            {12, 1, {{{"GL_NV_vertex_program2"}}}},
            {13, 1, {{{"GL_ARB_vertex_programNotSupportedYet"}}}},
            {14, 2, {{{"GL_ATI_fragment_shader"}}, {{"GL_NV_texture_shader", "GL_NV_register_combiners2"}}}},
            {15, 2, {{{"GL_ATI_fragment_shader"}}, {{"GL_NV_texture_shader3", "GL_NV_register_combiners2"}}}},
            {16,
             3,
             {{{"GL_ATI_fragment_shader"}},
              {{"GL_NV_fragment_program"}},
              {{"GL_NV_texture_shader3", "GL_NV_register_combiners3_NotReallySupportedYet"}}}},
            {17, 0, {}},
            {18, 2, {{{"GL_EXT_texture_cube_map"}}, {{"GL_ARB_texture_cube_map"}}}},
            {19, 1, {{{"GL_ARB_texture_env_dot3"}}}},
            {20,
             2,
             {{{"GL_NV_texture_shader", "GL_ARB_vertex_program"}}, {{"GL_ATI_fragment_shader", "GL_ARB_vertex_program"}}}},
            {21,
             3,
             {{{"GL_NV_vertex_array_range", "GL_NV_fence"}},
              {{"GL_ARB_vertex_buffer_object"}},
              {{"GL_ATI_vertex_array_object"}}}},
            {22, 1, {{{"GL_ARB_imaging"}}}},
        };

        // "major.minor.release" with missing parts 0: major x 10000 + minor x 100 + release. The string is the
        // driver's: numbers are read digit by digit and kept to a size the sum cannot overflow.
        int32_t ParseVersion(const char* text)
        {
            // "2.1.2 Vendor" gives 2, 1, 2 and so 20102, and "1.4" gives 10400. A null text, or
            // one that doesn't begin with a digit, leaves all parts 0 and the version 0.
            int64_t parts[3] = {0, 0, 0};
            const char* p = text;
            for (int i = 0; p && i < 3; ++i)
            {
                if (*p < '0' || *p > '9')
                    break;
                while (*p >= '0' && *p <= '9')
                {
                    // The cap keeps the largest sum at 99999 x 10000 + 99999 x 100 + 99999 =
                    // 1000089999, which fits an int32_t. The loop still eats the digits beyond the
                    // cap, so that p ends on the dot and the next part is read from the right
                    // place.
                    parts[i] = std::min<int64_t>(parts[i] * 10 + (*p - '0'), 99999);
                    ++p;
                }
                if (*p != '.')
                    break;
                ++p;
            }
            return static_cast<int32_t>(parts[0] * 10000 + parts[1] * 100 + parts[2]);
        }
    }

    bool DisplayOpenGL::HasCapability(int capability) const
    {
        // The range test comes first because it guards the array index. The stored value is what
        // the driver offers and the denial is applied on each question, so code that reads
        // m_capabilities directly, as EvaluateCapabilities does, sees capabilities that this
        // method may refuse.
        return capability >= 0 && capability < kCapabilityCount && m_capabilities[capability] != 0 &&
               !IsCapabilityDenied(capability);
    }

    bool DisplayOpenGL::HasExtension(const char* name) const { return m_interface && m_interface->HasExtension(name); }

    float DisplayOpenGL::GetMaxAnisotropy() const
    {
        // The anisotropy limit is a valid query only where the extension exists; elsewhere
        // glGetFloatv would raise a GL error. 1.0 means no anisotropic filtering.
        if (!HasExtension("GL_EXT_texture_filter_anisotropic"))
            return 1.0f;
        GL::GLfloat value = 1.0f;
        GL::glGetFloatv(GL::GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        return value;
    }

    // Needs a current context, since the version, the extensions and the limits are all asked of
    // the driver. The table is evaluated first, then the members derived from it, then the
    // vertex-buffer manager is started; the limits and the stencil operations are filled in only
    // once a manager runs. False means that not even the "NoHardware" manager could be started.
    bool DisplayOpenGL::EvaluateCapabilities(const Options* options)
    {
        const GL::GLubyte* version = GL::glGetString(GL::GL_VERSION);
        m_version = ParseVersion(reinterpret_cast<const char*>(version));
        for (const CapabilityRow& row : kCapabilityTable)
        {
            bool holds = false;
            // The search ends at the first alternative that holds. For row 14 without
            // GL_ATI_fragment_shader, the first alternative fails and the second holds only if
            // both GL_NV_texture_shader and GL_NV_register_combiners2 are reported.
            for (int a = 0; a < row.count && !holds; ++a)
            {
                bool all = true;
                for (const char* name : row.alternatives[a].names)
                {
                    if (!name)
                        break;
                    if (!HasExtension(name))
                    {
                        all = false;
                        break;
                    }
                }
                holds = all;
            }
            m_capabilities[row.id] = holds;
        }
        // Capability 5 depends on the stencil buffer, not on an extension. It must be set after
        // the loop, which has just written false for its empty row.
        m_capabilities[5] = m_stencilBuffer;
        m_twoSidedStencil = m_stencilBuffer && m_capabilities[6];
        m_vertexProgramsAvailable = m_capabilities[10];
        m_perPixelShading = m_capabilities[20];
        m_textureCombinersAvailable = m_capabilities[14] || m_capabilities[15] || m_capabilities[16];

        std::string name;
        if (!ChooseVertexBufferManager(options, name))
            name = "NoHardware";
        // Runs at most twice: once with the chosen manager and, if that can't be created or
        // initialised, once more with "NoHardware". A failure under that name ends the loop, which
        // is why the name is compared before it is replaced.
        for (;;)
        {
            VertexBufferManagerOpenGLPlugin* manager = VertexBufferManagerOpenGLPlugin::Create(name.c_str());
            // The member already points to the manager while Initialise runs with this display. On
            // failure the manager is released and the member cleared, so no released pointer stays
            // behind.
            m_vertexBufferManager = manager;
            if (manager && manager->Initialise(this, options))
            {
                m_vertexBufferManagerName = name;
                GL::GLint lights = 0, units = 1;
                GL::glGetIntegerv(GL::GL_MAX_LIGHTS, &lights);
                GL::glGetIntegerv(GL::GL_MAX_TEXTURE_UNITS_ARB, &units);
                // The limits are held to usable values: no negative light count, and at least one
                // texture unit even if the query leaves its variable untouched.
                m_lightCount = lights > 0 ? lights : 0;
                m_textureUnits = units > 0 ? units : 1;
                // Cube maps come from an extension or a version of at least 1.2, written 10200 in
                // ParseVersion's form; 1.1.9 would be 10109 and fall short. The test needs
                // capability 18, so it has to follow the table loop.
                m_capabilities[17] = m_capabilities[18] || m_version >= 10200;
                m_swapControl = m_interface->HasSwapControl();
                for (int i = 0; i < 8; ++i)
                    m_stencilOps[i] = StencilOperation(i);
                // Without GL_EXT_stencil_wrap the wrapping operations are not valid, so slots 5
                // and 6 take the core increment and decrement, which stop at the ends of the
                // stencil range instead of wrapping.
                if (!m_capabilities[7])
                {
                    m_stencilOps[5] = GL::GL_INCR;
                    m_stencilOps[6] = GL::GL_DECR;
                }
                return true;
            }
            if (manager)
                manager->PluginInstance::Release();
            m_vertexBufferManager = nullptr;
            if (name == "NoHardware")
                return false;
            name = "NoHardware";
        }
    }

    // Options are weighed before extensions: "noHwTnL" rules out every hardware manager, and
    // buffer objects are used only when "VBO" asks for them. A driver that has buffer objects but
    // no GL_NV_vertex_array_range therefore gets false without that option. On false the name is
    // left untouched and the caller supplies its own.
    bool DisplayOpenGL::ChooseVertexBufferManager(const Options* options, std::string& name)
    {
        if (options && options->Has("noHwTnL"))
            return false;
        if (HasExtension("GL_ARB_vertex_buffer_object") && options && options->Has("VBO"))
        {
            name = "ARB";
            return true;
        }
        bool excal = false;
        if (options)
            options->GetBool("excalvb", excal, false);
        if (!HasExtension("GL_NV_vertex_array_range"))
            return false;
        name = excal ? "NVidiaExcal" : "NVidiaBasic";
        return true;
    }

    // The NV programs are preferred unless "noNvVP" is set; the ARB ones are the second choice.
    // When neither exists the back-end name keeps its earlier value.
    bool DisplayOpenGL::ChooseVertexProgramBackEnd(const Options* options)
    {
        if ((options && options->Has("noNvVP")) || !HasExtension("GL_NV_vertex_program"))
        {
            if (!HasExtension("GL_ARB_vertex_program"))
                return false;
            m_vertexProgramBackEnd = "ARB";
            return true;
        }
        m_vertexProgramBackEnd = "NVidia";
        return true;
    }

    bool DisplayOpenGL::ChooseTextureCombinerBackEnd(const Options*)
    {
        // The register-combiner set-ups need the combiners themselves; without them the fragment-program back
        // end serves, and with neither there are no texture combiners.
        if (HasExtension("GL_NV_texture_shader") && HasExtension("GL_NV_register_combiners2"))
        {
            m_textureCombinerBackEnd = "NVidia";
            return true;
        }
        // The name "ATI" is selected by GL_ARB_fragment_program here, not by an ATI extension.
        if (HasExtension("GL_ARB_fragment_program"))
        {
            m_textureCombinerBackEnd = "ATI";
            return true;
        }
        return false;
    }

    bool DisplayOpenGL::UsesNvVertexPrograms(const Options* options)
    {
        // "None" marks a choice not yet made, so the first call makes it and later ones reuse it.
        // If no vertex-program extension exists the name stays "None" and the choice is tried
        // again on each call.
        if (m_vertexProgramBackEnd == "None")
            ChooseVertexProgramBackEnd(options);
        return m_vertexProgramBackEnd == "NVidia";
    }

    VertexProgram* DisplayOpenGL::CreateVertexProgram(VertexType*)
    {
        // The back ends of the chosen name come with the program modules; until one answers, there is none.
        return nullptr;
    }

    TextureCombiner* DisplayOpenGL::CreateTextureCombiner() { return nullptr; }

    // Valid formats are 0 to 20, the slots InitTextureFormats fills; any other number gives null,
    // which callers must check.
    const TextureFormatInfo* DisplayOpenGL::GetTextureFormatInfo(int pixelFormat) const
    {
        return pixelFormat >= 0 && pixelFormat < 21 ? &m_textureFormats[pixelFormat] : nullptr;
    }

    // First fills a table that needs no extension, then replaces entries by direct uploads where
    // the driver allows. Every convertTo index (2, 4, 6 or 14) names an entry that is direct from
    // the start and is not replaced later, so one conversion is always enough. Keep that true when
    // changing an entry.
    void DisplayOpenGL::InitTextureFormats(const Options* options)
    {
        auto direct = [](GL::GLenum internal, GL::GLenum format, GL::GLenum type) {
            TextureFormatInfo info;
            info.uploadDirect = 1;
            info.internalFormat = internal;
            info.format = format;
            info.type = type;
            return info;
        };
        auto convert = [](int kind) {
            TextureFormatInfo info;
            info.convertTo = kind;
            return info;
        };
        // Compressed data is stored as it comes, so the internal format serves as the upload
        // format too. The block size gives the data size: a 64 x 64 image has 16 x 16 blocks of 4
        // x 4 texels, which at 8 bytes each makes 2048 bytes.
        auto compressed = [](GL::GLenum internal, uint32_t blockBytes) {
            TextureFormatInfo info;
            info.uploadDirect = 1;
            info.compressed = 1;
            info.internalFormat = info.format = internal;
            info.type = GL::GL_UNSIGNED_BYTE;
            info.blockBytes = blockBytes;
            return info;
        };
        TextureFormatInfo* t = m_textureFormats;
        t[0] = TextureFormatInfo();
        t[1] = convert(2);
        t[2] = direct(GL::GL_RGBA, GL::GL_RGBA, GL::GL_UNSIGNED_BYTE);
        t[3] = convert(4);
        t[4] = direct(GL::GL_RGB, GL::GL_RGBA, GL::GL_UNSIGNED_BYTE);
        t[5] = convert(6);
        t[6] = direct(GL::GL_RGB, GL::GL_RGB, GL::GL_UNSIGNED_BYTE);
        t[7] = convert(2);
        t[8] = convert(6);
        t[9] = convert(6);
        for (int kind = 10; kind <= 13; ++kind)
            t[kind] = convert(2);
        t[14] = direct(GL::GL_LUMINANCE, GL::GL_LUMINANCE, GL::GL_UNSIGNED_BYTE);
        t[15] = direct(GL::GL_LUMINANCE_ALPHA, GL::GL_LUMINANCE_ALPHA, GL::GL_UNSIGNED_BYTE);
        t[16] = direct(GL::GL_ALPHA, GL::GL_ALPHA, GL::GL_UNSIGNED_BYTE);
        t[17] = t[18] = t[19] = convert(14);
        t[20] = TextureFormatInfo();
        // Null options count like "DisableOpenGLExtensions": the table stays as filled so far.
        if (!options || options->Has("DisableOpenGLExtensions"))
            return;
        if (HasExtension("GL_EXT_bgra"))
        {
            // With GL_EXT_bgra the driver takes blue-first texels itself, so formats 1, 3 and 5 no
            // longer need converting to 2, 4 and 6.
            t[1] = direct(GL::GL_RGBA, GL::GL_BGRA_EXT, GL::GL_UNSIGNED_BYTE);
            t[3] = direct(GL::GL_RGB, GL::GL_BGRA_EXT, GL::GL_UNSIGNED_BYTE);
            t[5] = direct(GL::GL_RGB, GL::GL_BGR_EXT, GL::GL_UNSIGNED_BYTE);
        }
        if (HasExtension("GL_EXT_packed_pixels"))
        {
            t[7] = direct(GL::GL_RGBA4, GL::GL_RGBA, GL::GL_UNSIGNED_SHORT_4_4_4_4);
            t[9] = direct(GL::GL_RGB5_A1, GL::GL_RGBA, GL::GL_UNSIGNED_SHORT_5_5_5_1);
        }
        if (HasExtension("GL_EXT_texture_compression_s3tc"))
        {
            t[10] = compressed(GL::GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8);
            t[11] = compressed(GL::GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8);
            t[12] = compressed(GL::GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16);
            t[13] = compressed(GL::GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16);
        }
        if (HasExtension("GL_ARB_depth_texture"))
        {
            // Depth texels are integers: 16 bits as unsigned shorts, 32 as unsigned ints, and 24 widened to 32
            // bits by the upload (GL has no three-byte depth type).
            t[17] = direct(GL::GL_DEPTH_COMPONENT16_ARB, GL::GL_DEPTH_COMPONENT, GL::GL_UNSIGNED_SHORT);
            t[18] = direct(GL::GL_DEPTH_COMPONENT24_ARB, GL::GL_DEPTH_COMPONENT, GL::GL_UNSIGNED_INT);
            t[19] = direct(GL::GL_DEPTH_COMPONENT32_ARB, GL::GL_DEPTH_COMPONENT, GL::GL_UNSIGNED_INT);
        }
    }
}
