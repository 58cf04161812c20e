/*
 * Holds the GL function pointers and fills them from the driver. GLFunctions.inc is included
 * several times under different macros, to define the typed pointers, to list the extension ones
 * with a fallback, and to assign the base ones. Base functions are required as a set, while
 * extension functions are grouped into tables, one per extension, that are used whole or not at
 * all. An extension pointer holds either a driver address or a do-nothing default once the tables
 * have been built, which happens on first use. ResolveBaseFunctions comes first, because it puts
 * every table back to its defaults; LoadExtensionTable then fills them one by one.
 */
#include "Qov/RenderOpenGL/GLEntryPoints.h"

#include "Qov/Platform/GLContext.h"

#include <cstring>
#include <string>
#include <vector>

namespace Qov::GL
{
// Each line of the include becomes one global pointer definition here. The macros take the same
// five arguments at every inclusion, so a new column in the include means changing each pair of
// definitions in this file.
#define QOV_GL_BASE(ret, name, params, args, kinds) ret(*name) params = nullptr;
#define QOV_GL_EXT(ret, name, params, args, kinds) ret(*name) params = nullptr;
#include "Qov/RenderOpenGL/GLFunctions.inc"
#undef QOV_GL_BASE
#undef QOV_GL_EXT
    // Neither ResolveBaseFunctions nor the extension tables set this pointer, so it needs its own
    // assignment and a null check before use.
    const GLubyte* (*gluErrorString)(GLenum error) = nullptr;

    namespace
    {
        // Every name here must be found by ResolveBaseFunctions, whether or not a typed pointer
        // exists for it. The array has a fixed length: one name too many does not compile, but one
        // too few leaves a null at the end that would be passed to GetProcAddress.
        constexpr const char* kBaseNames[kBaseFunctionCount] = {
        "glAccum", "glAlphaFunc", "glAreTexturesResident", "glArrayElement", "glBegin", "glBindTexture", "glBitmap",
        "glBlendFunc", "glCallList", "glCallLists", "glClear", "glClearAccum", "glClearColor", "glClearDepth",
        "glClearIndex", "glClearStencil", "glClipPlane", "glColor3b", "glColor3bv", "glColor3d", "glColor3dv",
        "glColor3f", "glColor3fv", "glColor3i", "glColor3iv", "glColor3s", "glColor3sv", "glColor3ub", "glColor3ubv",
        "glColor3ui", "glColor3uiv", "glColor3us", "glColor3usv", "glColor4b", "glColor4bv", "glColor4d",
        "glColor4dv", "glColor4f", "glColor4fv", "glColor4i", "glColor4iv", "glColor4s", "glColor4sv", "glColor4ub",
        "glColor4ubv", "glColor4ui", "glColor4uiv", "glColor4us", "glColor4usv", "glColorMask", "glColorMaterial",
        "glColorPointer", "glCopyPixels", "glCopyTexImage1D", "glCopyTexImage2D", "glCopyTexSubImage1D",
        "glCopyTexSubImage2D", "glCullFace", "glDeleteLists", "glDeleteTextures", "glDepthFunc", "glDepthMask",
        "glDepthRange", "glDisable", "glDisableClientState", "glDrawArrays", "glDrawBuffer", "glDrawElements",
        "glDrawPixels", "glEdgeFlag", "glEdgeFlagPointer", "glEdgeFlagv", "glEnable", "glEnableClientState", "glEnd",
        "glEndList", "glEvalCoord1d", "glEvalCoord1dv", "glEvalCoord1f", "glEvalCoord1fv", "glEvalCoord2d",
        "glEvalCoord2dv", "glEvalCoord2f", "glEvalCoord2fv", "glEvalMesh1", "glEvalMesh2", "glEvalPoint1",
        "glEvalPoint2", "glFeedbackBuffer", "glFinish", "glFlush", "glFogf", "glFogfv", "glFogi", "glFogiv",
        "glFrontFace", "glFrustum", "glGenLists", "glGenTextures", "glGetBooleanv", "glGetClipPlane", "glGetDoublev",
        "glGetError", "glGetFloatv", "glGetIntegerv", "glGetLightfv", "glGetLightiv", "glGetMapdv", "glGetMapfv",
        "glGetMapiv", "glGetMaterialfv", "glGetMaterialiv", "glGetPixelMapfv", "glGetPixelMapuiv",
        "glGetPixelMapusv", "glGetPointerv", "glGetPolygonStipple", "glGetString", "glGetTexEnvfv", "glGetTexEnviv",
        "glGetTexGendv", "glGetTexGenfv", "glGetTexGeniv", "glGetTexImage", "glGetTexLevelParameterfv",
        "glGetTexLevelParameteriv", "glGetTexParameterfv", "glGetTexParameteriv", "glHint", "glIndexMask",
        "glIndexPointer", "glIndexd", "glIndexdv", "glIndexf", "glIndexfv", "glIndexi", "glIndexiv", "glIndexs",
        "glIndexsv", "glIndexub", "glIndexubv", "glInitNames", "glInterleavedArrays", "glIsEnabled", "glIsList",
        "glIsTexture", "glLightModelf", "glLightModelfv", "glLightModeli", "glLightModeliv", "glLightf", "glLightfv",
        "glLighti", "glLightiv", "glLineStipple", "glLineWidth", "glListBase", "glLoadIdentity", "glLoadMatrixd",
        "glLoadMatrixf", "glLoadName", "glLogicOp", "glMap1d", "glMap1f", "glMap2d", "glMap2f", "glMapGrid1d",
        "glMapGrid1f", "glMapGrid2d", "glMapGrid2f", "glMaterialf", "glMaterialfv", "glMateriali", "glMaterialiv",
        "glMatrixMode", "glMultMatrixd", "glMultMatrixf", "glNewList", "glNormal3b", "glNormal3bv", "glNormal3d",
        "glNormal3dv", "glNormal3f", "glNormal3fv", "glNormal3i", "glNormal3iv", "glNormal3s", "glNormal3sv",
        "glNormalPointer", "glOrtho", "glPassThrough", "glPixelMapfv", "glPixelMapuiv", "glPixelMapusv",
        "glPixelStoref", "glPixelStorei", "glPixelTransferf", "glPixelTransferi", "glPixelZoom", "glPointSize",
        "glPolygonMode", "glPolygonOffset", "glPolygonStipple", "glPopAttrib", "glPopClientAttrib", "glPopMatrix",
        "glPopName", "glPrioritizeTextures", "glPushAttrib", "glPushClientAttrib", "glPushMatrix", "glPushName",
        "glRasterPos2d", "glRasterPos2dv", "glRasterPos2f", "glRasterPos2fv", "glRasterPos2i", "glRasterPos2iv",
        "glRasterPos2s", "glRasterPos2sv", "glRasterPos3d", "glRasterPos3dv", "glRasterPos3f", "glRasterPos3fv",
        "glRasterPos3i", "glRasterPos3iv", "glRasterPos3s", "glRasterPos3sv", "glRasterPos4d", "glRasterPos4dv",
        "glRasterPos4f", "glRasterPos4fv", "glRasterPos4i", "glRasterPos4iv", "glRasterPos4s", "glRasterPos4sv",
        "glReadBuffer", "glReadPixels", "glRectd", "glRectdv", "glRectf", "glRectfv", "glRecti", "glRectiv",
        "glRects", "glRectsv", "glRenderMode", "glRotated", "glRotatef", "glScaled", "glScalef", "glScissor",
        "glSelectBuffer", "glShadeModel", "glStencilFunc", "glStencilMask", "glStencilOp", "glTexCoord1d",
        "glTexCoord1dv", "glTexCoord1f", "glTexCoord1fv", "glTexCoord1i", "glTexCoord1iv", "glTexCoord1s",
        "glTexCoord1sv", "glTexCoord2d", "glTexCoord2dv", "glTexCoord2f", "glTexCoord2fv", "glTexCoord2i",
        "glTexCoord2iv", "glTexCoord2s", "glTexCoord2sv", "glTexCoord3d", "glTexCoord3dv", "glTexCoord3f",
        "glTexCoord3fv", "glTexCoord3i", "glTexCoord3iv", "glTexCoord3s", "glTexCoord3sv", "glTexCoord4d",
        "glTexCoord4dv", "glTexCoord4f", "glTexCoord4fv", "glTexCoord4i", "glTexCoord4iv", "glTexCoord4s",
        "glTexCoord4sv", "glTexCoordPointer", "glTexEnvf", "glTexEnvfv", "glTexEnvi", "glTexEnviv", "glTexGend",
        "glTexGendv", "glTexGenf", "glTexGenfv", "glTexGeni", "glTexGeniv", "glTexImage1D", "glTexImage2D",
        "glTexParameterf", "glTexParameterfv", "glTexParameteri", "glTexParameteriv", "glTexSubImage1D",
        "glTexSubImage2D", "glTranslated", "glTranslatef", "glVertex2d", "glVertex2dv", "glVertex2f", "glVertex2fv",
        "glVertex2i", "glVertex2iv", "glVertex2s", "glVertex2sv", "glVertex3d", "glVertex3dv", "glVertex3f",
        "glVertex3fv", "glVertex3i", "glVertex3iv", "glVertex3s", "glVertex3sv", "glVertex4d", "glVertex4dv",
        "glVertex4f", "glVertex4fv", "glVertex4i", "glVertex4iv", "glVertex4s", "glVertex4sv", "glVertexPointer",
        "glViewport",
        };

        // One extension in its compact form, before Tables splits it into separate entries.
        struct TableText
        {
            const char* extension;
            // Function names separated by spaces. Tables reads up to the terminating zero, so this
            // must not be null.
            const char* entries;
        };

        // A row's position is the table index that the public functions take, so WGL_ARB_pbuffer
        // is table 0 and WGL_ARB_pixel_format is table 1; reordering rows changes what callers
        // load. Neighbouring string literals are joined by the compiler, so a line that continues
        // needs its trailing space, or two names fuse into one that no driver knows and the whole
        // table fails to load. The row count must match kExtensionTableCount, since an absent row
        // would have null text.
        constexpr TableText kTableTexts[kExtensionTableCount] = {
            {"WGL_ARB_pbuffer",
             "wglCreatePbufferARB wglGetPbufferDCARB wglReleasePbufferDCARB wglDestroyPbufferARB "
             "wglQueryPbufferARB"},
            {"WGL_ARB_pixel_format",
             "wglGetPixelFormatAttribivARB wglGetPixelFormatAttribfvARB wglChoosePixelFormatARB"},
            {"WGL_ARB_buffer_region",
             "wglCreateBufferRegionARB wglDeleteBufferRegionARB wglSaveBufferRegionARB wglRestoreBufferRegionARB"},
            {"WGL_ARB_render_texture",
             "wglBindTexImageARB wglReleaseTexImageARB wglSetPbufferAttribARB"},
            {"GL_EXT_compiled_vertex_array",
             "glLockArraysEXT glUnlockArraysEXT"},
            {"GL_EXT_texture3D",
             "glTexImage3DEXT"},
            {"GL_EXT_secondary_color",
             "glSecondaryColor3bEXT glSecondaryColor3bvEXT glSecondaryColor3dEXT glSecondaryColor3dvEXT "
             "glSecondaryColor3fEXT glSecondaryColor3fvEXT glSecondaryColor3iEXT glSecondaryColor3ivEXT "
             "glSecondaryColor3sEXT glSecondaryColor3svEXT glSecondaryColor3ubEXT glSecondaryColor3ubvEXT "
             "glSecondaryColor3uiEXT glSecondaryColor3uivEXT glSecondaryColor3usEXT glSecondaryColor3usvEXT "
             "glSecondaryColorPointerEXT"},
            {"GL_NV_vertex_array_range",
             "glVertexArrayRangeNV glFlushVertexArrayRangeNV wglAllocateMemoryNV wglFreeMemoryNV"},
            {"GL_NV_fence",
             "glGenFencesNV glDeleteFencesNV glSetFenceNV glTestFenceNV glFinishFenceNV glIsFenceNV glGetFenceivNV"},
            {"GL_NV_pixel_data_range",
             "glPixelDataRangeNV glFlushPixelDataRangeNV"},
            {"GL_ARB_vertex_buffer_object",
             "glBindBufferARB glDeleteBuffersARB glGenBuffersARB glIsBufferARB glBufferDataARB glBufferSubDataARB "
             "glGetBufferSubDataARB glMapBufferARB glUnmapBufferARB glGetBufferParameterivARB "
             "glGetBufferPointervARB"},
            {"GL_ATI_vertex_array_object",
             "glNewObjectBufferATI glIsObjectBufferATI glUpdateObjectBufferATI glGetObjectBufferfvATI "
             "glGetObjectBufferivATI glFreeObjectBufferATI glArrayObjectATI glGetArrayObjectfvATI "
             "glGetArrayObjectivATI glVariantArrayObjectATI glGetVariantArrayObjectfvATI "
             "glGetVariantArrayObjectivATI"},
            {"GL_ATI_element_array",
             "glElementPointerATI glDrawElementArrayATI glDrawRangeElementArrayATI"},
            {"GL_EXT_vertex_shader",
             "glBeginVertexShaderEXT glEndVertexShaderEXT glBindVertexShaderEXT glGenVertexShadersEXT "
             "glDeleteVertexShaderEXT glShaderOp1EXT glShaderOp2EXT glShaderOp3EXT glSwizzleEXT glWriteMaskEXT "
             "glInsertComponentEXT glExtractComponentEXT glGenSymbolsEXT glSetInvariantEXT glSetLocalConstantEXT "
             "glVariantbvEXT glVariantsvEXT glVariantivEXT glVariantfvEXT glVariantdvEXT glVariantubvEXT "
             "glVariantusvEXT glVariantuivEXT glVariantPointerEXT glEnableVariantClientStateEXT "
             "glDisableVariantClientStateEXT glBindLightParameterEXT glBindMaterialParameterEXT "
             "glBindTexGenParameterEXT glBindTextureUnitParameterEXT glBindParameterEXT glIsVariantEnabledEXT "
             "glGetVariantBooleanvEXT glGetVariantIntegervEXT glGetVariantFloatvEXT glGetVariantPointervEXT "
             "glGetInvariantBooleanvEXT glGetInvariantIntegervEXT glGetInvariantFloatvEXT "
             "glGetLocalConstantBooleanvEXT glGetLocalConstantIntegervEXT glGetLocalConstantFloatvEXT"},
            {"GL_ARB_multisample",
             "glSampleCoverageARB"},
            {"GL_ARB_multitexture",
             "glMultiTexCoord2fvARB glActiveTextureARB glClientActiveTextureARB"},
            {"GL_EXT_vertex_weighting",
             "glVertexWeightfEXT glVertexWeightfvEXT glVertexWeightPointerEXT"},
            {"GL_ARB_texture_compression",
             "glGetCompressedTexImageARB glCompressedTexImage1DARB glCompressedTexImage2DARB "
             "glCompressedTexImage3DARB glCompressedTexSubImage1DARB glCompressedTexSubImage2DARB "
             "glCompressedTexSubImage3DARB"},
            {"GL_NV_register_combiners",
             "glCombinerParameterfvNV glCombinerParameterfNV glCombinerParameterivNV glCombinerParameteriNV "
             "glCombinerInputNV glCombinerOutputNV glFinalCombinerInputNV glGetCombinerInputParameterfvNV "
             "glGetCombinerInputParameterivNV glGetCombinerOutputParameterfvNV glGetCombinerOutputParameterivNV "
             "glGetFinalCombinerInputParameterfvNV glGetFinalCombinerInputParameterivNV"},
            {"GL_NV_register_combiners2",
             "glCombinerStageParameterfvNV glGetCombinerStageParameterfvNV"},
            {"GL_EXT_stencil_two_side",
             "glActiveStencilFaceEXT"},
            {"GL_ATI_fragment_shader",
             "glGenFragmentShadersATI glBindFragmentShaderATI glDeleteFragmentShaderATI glBeginFragmentShaderATI "
             "glEndFragmentShaderATI glPassTexCoordATI glSampleMapATI glColorFragmentOp1ATI glColorFragmentOp2ATI "
             "glColorFragmentOp3ATI glAlphaFragmentOp1ATI glAlphaFragmentOp2ATI glAlphaFragmentOp3ATI "
             "glSetFragmentShaderConstantATI"},
            {"GL_NV_evaluators",
             "glMapControlPointsNV glMapParameterivNV glMapParameterfvNV glGetMapControlPointsNV "
             "glGetMapParameterivNV glGetMapParameterfvNV glGetMapAttribParameterivNV glGetMapAttribParameterfvNV "
             "glEvalMapsNV"},
            {"GL_NV_point_sprite",
             "glPointParameteriNV glPointParameterivNV"},
            {"WGL_EXT_swap_control",
             "wglSwapIntervalEXT wglGetSwapIntervalEXT"},
            {"GL_ARB_vertex_program",
             "glVertexAttrib1sARB glVertexAttrib1fARB glVertexAttrib1dARB glVertexAttrib2sARB glVertexAttrib2fARB "
             "glVertexAttrib2dARB glVertexAttrib3sARB glVertexAttrib3fARB glVertexAttrib3dARB glVertexAttrib4sARB "
             "glVertexAttrib4fARB glVertexAttrib4dARB glVertexAttrib1svARB glVertexAttrib1fvARB "
             "glVertexAttrib1dvARB glVertexAttrib2svARB glVertexAttrib2fvARB glVertexAttrib2dvARB "
             "glVertexAttrib3svARB glVertexAttrib3fvARB glVertexAttrib3dvARB glVertexAttrib4bvARB "
             "glVertexAttrib4svARB glVertexAttrib4ivARB glVertexAttrib4ubvARB glVertexAttrib4usvARB "
             "glVertexAttrib4uivARB glVertexAttrib4fvARB glVertexAttrib4dvARB glVertexAttrib4NbvARB "
             "glVertexAttrib4NsvARB glVertexAttrib4NivARB glVertexAttrib4NubvARB glVertexAttrib4NusvARB "
             "glVertexAttrib4NuivARB glVertexAttrib4NubARB glVertexAttribPointerARB glEnableVertexAttribArrayARB "
             "glDisableVertexAttribArrayARB glProgramStringARB glBindProgramARB glDeleteProgramsARB "
             "glGenProgramsARB glProgramEnvParameter4dARB glProgramEnvParameter4dvARB glProgramEnvParameter4fARB "
             "glProgramEnvParameter4fvARB glProgramLocalParameter4dARB glProgramLocalParameter4dvARB "
             "glProgramLocalParameter4fARB glProgramLocalParameter4fvARB glGetProgramEnvParameterdvARB "
             "glGetProgramEnvParameterfvARB glGetProgramLocalParameterdvARB glGetProgramLocalParameterfvARB "
             "glGetProgramivARB glGetProgramStringARB glGetVertexAttribdvARB glGetVertexAttribfvARB "
             "glGetVertexAttribivARB glGetVertexAttribPointervARB glIsProgramARB"},
            {"GL_NV_vertex_program",
             "glAreProgramsResidentNV glBindProgramNV glDeleteProgramsNV glExecuteProgramNV glGenProgramsNV "
             "glGetProgramParameterdvNV glGetProgramParameterfvNV glGetProgramivNV glGetProgramStringNV "
             "glGetTrackMatrixivNV glGetVertexAttribdvNV glGetVertexAttribfvNV glGetVertexAttribivNV "
             "glGetVertexAttribPointervNV glIsProgramNV glLoadProgramNV glProgramParameter4dNV "
             "glProgramParameter4dvNV glProgramParameter4fNV glProgramParameter4fvNV glProgramParameters4dvNV "
             "glProgramParameters4fvNV glRequestResidentProgramsNV glTrackMatrixNV glVertexAttribPointerNV "
             "glVertexAttrib1dNV glVertexAttrib1dvNV glVertexAttrib1fNV glVertexAttrib1fvNV glVertexAttrib1sNV "
             "glVertexAttrib1svNV glVertexAttrib2dNV glVertexAttrib2dvNV glVertexAttrib2fNV glVertexAttrib2fvNV "
             "glVertexAttrib2sNV glVertexAttrib2svNV glVertexAttrib3dNV glVertexAttrib3dvNV glVertexAttrib3fNV "
             "glVertexAttrib3fvNV glVertexAttrib3sNV glVertexAttrib3svNV glVertexAttrib4dNV glVertexAttrib4dvNV "
             "glVertexAttrib4fNV glVertexAttrib4fvNV glVertexAttrib4sNV glVertexAttrib4svNV glVertexAttrib4ubNV "
             "glVertexAttrib4ubvNV glVertexAttribs1dvNV glVertexAttribs1fvNV glVertexAttribs1svNV "
             "glVertexAttribs2dvNV glVertexAttribs2fvNV glVertexAttribs2svNV glVertexAttribs3dvNV "
             "glVertexAttribs3fvNV glVertexAttribs3svNV glVertexAttribs4dvNV glVertexAttribs4fvNV "
             "glVertexAttribs4svNV glVertexAttribs4ubvNV"},
            {"GL_NV_fragment_program",
             "glProgramNamedParameter4fNV glProgramNamedParameter4dNV glProgramNamedParameter4fvNV "
             "glProgramNamedParameter4dvNV glGetProgramNamedParameterfvNV glGetProgramNamedParameterdvNV"},
            {"GL_ARB_imaging",
             "glBlendEquation glBlendColor"},
        };

        // A do-nothing default of the pointer's own signature, answering zero (or true where asked).
        template <class R, class... A>
        constexpr auto DefaultFor(R (*)(A...)) -> R (*)(A...)
        {
            // Only the type of the argument is used, to deduce the return and parameter types; its
            // value is ignored and may be null. The lambda captures nothing, so it converts to a
            // plain function pointer, and R() is also valid when R is void.
            return [](A...) -> R { return R(); };
        }
        template <class R, class... A>
        constexpr auto DefaultTrueFor(R (*)(A...)) -> R (*)(A...)
        {
            // The result is one converted to R. For a fence test this reads as already passed, so
            // code that checks a fence does not go on to wait for it.
            return [](A...) -> R { return R(1); };
        }

        // Entries the driver calls have typed pointers; the others are held untyped until a caller needs them.
        struct TypedEntry
        {
            // Must equal the name in the table text letter for letter, as Tables pairs the two by
            // string comparison.
            const char* name;
            // Address of the global function pointer itself, so that writing through it changes
            // what callers of that function run.
            void** pointer;
            // A default with the pointer's own signature, put back whenever the table is not in
            // use.
            void* fallback;
        };

        // Builds the list on the first call and returns the same one afterwards, so it does not
        // depend on the order in which static objects are set up.
        const std::vector<TypedEntry>& TypedEntries()
        {
            static const std::vector<TypedEntry> entries = [] {
                std::vector<TypedEntry> list;
// Base functions expand to nothing here: they have no fallback and are not part of any extension
// table.
#define QOV_GL_BASE(ret, name, params, args, kinds)
// Adds one row per extension function. The name is compared at run time, so both default templates
// are instantiated for every signature, and the cast from 1 must compile for each return type.
// Only the two fence queries answer true; every other function answers zero.
#define QOV_GL_EXT(ret, name, params, args, kinds)                                                                  \
    list.push_back({#name, reinterpret_cast<void**>(&name),                                                          \
                    reinterpret_cast<void*>(std::strcmp(#name, "glTestFenceNV") == 0 ||                              \
                                                    std::strcmp(#name, "glIsFenceNV") == 0                           \
                                                ? DefaultTrueFor(name)                                               \
                                                : DefaultFor(name))});
#include "Qov/RenderOpenGL/GLFunctions.inc"
#undef QOV_GL_BASE
#undef QOV_GL_EXT
                return list;
            }();
            return entries;
        }

        // Fallback for entries without a typed pointer. It takes no arguments, so it marks the
        // entry as unresolved rather than matching the real signature.
        intptr_t UntypedDefault() { return 0; }

        // One extension function at run time. For an untyped entry, pointer refers to a member of
        // the same object, so copying or moving the entry would leave it aimed at the old place.
        struct Entry
        {
            std::string name;
            void** pointer = nullptr;   // the typed pointer, or &untyped
            void* untyped = nullptr;
            void* fallback = nullptr;
            // True only while pointer holds a driver address. The defaults are not null, so the
            // pointer's value alone cannot tell.
            bool resolved = false;
        };

        struct Table
        {
            const char* extension = nullptr;
            std::vector<Entry> entries;
        };

        // Parses the table texts once, on the first call, and returns the same tables from then
        // on. That first call also writes the defaults into the typed global pointers, which are
        // null until then.
        std::vector<Table>& Tables()
        {
            static std::vector<Table> tables = [] {
                std::vector<Table> list(kExtensionTableCount);
                // The entries are only collected in this pass. Adding to a vector can move its
                // elements, which would break an address taken of an entry's own member.
                for (size_t t = 0; t < kExtensionTableCount; ++t)
                {
                    list[t].extension = kTableTexts[t].extension;
                    const char* p = kTableTexts[t].entries;
                    // Takes one name per turn: skip spaces, mark the start, run to the next space
                    // or the end. "glLockArraysEXT glUnlockArraysEXT" gives two entries.
                    while (*p)
                    {
                        while (*p == ' ')
                            ++p;
                        const char* start = p;
                        while (*p && *p != ' ')
                            ++p;
                        // Trailing spaces would end the scan with an empty word, which is dropped
                        // here; an empty name could not be resolved and would disable the table.
                        if (p > start)
                            list[t].entries.push_back(Entry{std::string(start, p)});
                    }
                }
                // Pointers are set up once the vectors no longer move.
                for (Table& table : list)
                    for (Entry& entry : table.entries)
                    {
                        // Assume an untyped entry first; the search below replaces both the
                        // pointer and the fallback when a typed one has the same name.
                        entry.pointer = &entry.untyped;
                        entry.fallback = reinterpret_cast<void*>(&UntypedDefault);
                        // This is the only place where typed extension pointers join a table. A
                        // function that is in GLFunctions.inc but in no table text is not matched,
                        // so its pointer gets neither a driver address nor a default and stays
                        // null. Adding a typed function therefore takes a change in both places.
                        for (const TypedEntry& typed : TypedEntries())
                            if (entry.name == typed.name)
                            {
                                entry.pointer = typed.pointer;
                                entry.fallback = typed.fallback;
                            }
                        *entry.pointer = entry.fallback;
                    }
                // Returning the outer vector leaves its elements where they are, because a move
                // hands over the storage, so the addresses taken above stay valid.
                return list;
            }();
            return tables;
        }
    }

    // Out-of-range indices give null, so a caller can count up until it meets one.
    const char* BaseFunctionName(size_t index) { return index < kBaseFunctionCount ? kBaseNames[index] : nullptr; }

    // Gives the extension's name and how many functions it needs. An index past the end gives a
    // null name and zero entries instead of failing.
    ExtensionTableInfo ExtensionTable(size_t index)
    {
        if (index >= kExtensionTableCount)
            return {nullptr, 0};
        return {Tables()[index].extension, Tables()[index].entries.size()};
    }

    // Null when either index is out of range. The text belongs to the static tables, so the caller
    // must not free it, and it stays valid while they exist.
    const char* ExtensionEntryName(size_t table, size_t entry)
    {
        if (table >= kExtensionTableCount || entry >= Tables()[table].entries.size())
            return nullptr;
        return Tables()[table].entries[entry].name.c_str();
    }

    // Out-of-range indices count as unresolved. Once LoadExtensionTable has returned, the flags of
    // its table agree: all set after success, all clear after failure.
    bool IsExtensionEntryResolved(size_t table, size_t entry)
    {
        return table < kExtensionTableCount && entry < Tables()[table].entries.size() &&
               Tables()[table].entries[entry].resolved;
    }

    // Works in two passes so that failure has no side effects. When a name is not found, it
    // returns false before any pointer is written, and the pointers and tables keep what they
    // held.
    bool ResolveBaseFunctions(Platform::GLContext& layer)
    {
        // Checks the name list, not the typed list. A base function in GLFunctions.inc without a
        // matching name in kBaseNames would be assigned below without this check, possibly as
        // null.
        for (const char* name : kBaseNames)
            if (!layer.GetProcAddress(name))
                return false;
// Looks each typed function up by its own name and stores the address through a void pointer view
// of the variable, since the signatures differ.
#define QOV_GL_BASE(ret, name, params, args, kinds) *reinterpret_cast<void**>(&name) = layer.GetProcAddress(#name);
// Extension functions are skipped here; they are filled through the tables, where one missing
// function can turn off its group.
#define QOV_GL_EXT(ret, name, params, args, kinds)
#include "Qov/RenderOpenGL/GLFunctions.inc"
#undef QOV_GL_BASE
#undef QOV_GL_EXT
        // Extension entries start at their defaults until a context says what the driver offers.
        ResetExtensionTables();
        return true;
    }

    // Fills one table through the caller's resolve function and returns true only when every entry
    // was found. Passing reported as false, or a null resolve, puts the table back to its
    // defaults, so the call also serves to switch off an extension that was loaded before.
    bool LoadExtensionTable(size_t index, bool reported, ResolveFn resolve, void* context)
    {
        if (index >= kExtensionTableCount)
            return false;
        Table& table = Tables()[index];
        // A table without entries counts as not available, even when the extension is reported.
        bool whole = reported && !table.entries.empty();
        for (Entry& entry : table.entries)
        {
            if (!whole)
                break;
            // The context is handed through unchanged for the resolver's own use. Lookups stop
            // after the first null: if the third of the four GL_NV_vertex_array_range names is
            // missing, the first two have already been written and the fourth is not asked for.
            void* address = resolve ? resolve(context, entry.name.c_str()) : nullptr;
            if (!address)
                whole = false;
            else
            {
                *entry.pointer = address;
                // Provisional until the loop ends, because a later missing entry clears it again
                // below.
                entry.resolved = true;
            }
        }
        if (whole)
            return true;
        // Used whole or not at all: entries already resolved go back to their defaults too.
        for (Entry& entry : table.entries)
        {
            *entry.pointer = entry.fallback;
            // Runs for each entry, not just those reached before the failure, so addresses left
            // from an earlier successful load go as well.
            entry.resolved = false;
        }
        return false;
    }

    // Returns every extension function to its default. Call it when the addresses held may no
    // longer be valid, for example when the context they came from is replaced, and load the
    // wanted tables again afterwards.
    void ResetExtensionTables()
    {
        // If the tables do not exist yet, this builds them, so the typed extension pointers are no
        // longer null after the call.
        for (Table& table : Tables())
            for (Entry& entry : table.entries)
            {
                *entry.pointer = entry.fallback;
                entry.resolved = false;
            }
    }

    // Finds the name of an enum value for use in messages. The result is a string literal that
    // needs no release, or null for a value that is not in the list, so callers have to handle
    // null before printing.
    const char* EnumName(GLenum value)
    {
        struct Row
        {
            GLenum value;
            const char* name;
        };
        // Each line of the include becomes a row holding the value and the spelling of its name,
        // so a new enum needs a change only there.
        static constexpr Row kRows[] = {
#define QOV_GL_ENUM(name, value) {value, #name},
#include "Qov/RenderOpenGL/GLEnums.inc"
#undef QOV_GL_ENUM
        };
        // GL reuses numbers across unrelated enums, and the first row with the value wins. The
        // order of the include therefore decides which name is given for a shared value, and the
        // result may not be the name the caller had in mind.
        for (const Row& row : kRows)
            if (row.value == value)
                return row.name;
        return nullptr;
    }
}
