// Texture-environment set-ups of the OpenGL display (compiled into display lists on first use) and the image
// compression the driver does for the engine.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/DisplayTextureOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/TexEnv.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <memory>

namespace Qov
{
    namespace
    {
        // Indexed by TexCombineOp::operation, 0 to 8. Operations 2, 4 and 5 share GL_ADD; under
        // GL_COMBINE4_NV that function adds two products of two arguments instead of two plain
        // arguments, so the mode ApplyTexEnv picks decides the sum.
        constexpr GL::GLenum kCombineFunctions[9] = {GL::GL_REPLACE,        GL::GL_MODULATE,       GL::GL_ADD,
                                                     GL::GL_ADD_SIGNED_EXT, GL::GL_ADD,            GL::GL_ADD,
                                                     GL::GL_INTERPOLATE_EXT, GL::GL_DOT3_RGB_ARB,  GL::GL_DOT3_RGBA_ARB};
        // Indexed by TexCombineArg::source; a source outside 0 to 3 falls back to entry 0, the
        // result of the previous unit.
        constexpr GL::GLenum kCombineSources[4] = {GL::GL_PREVIOUS_EXT, GL::GL_PRIMARY_COLOR_EXT, GL::GL_TEXTURE,
                                                   GL::GL_CONSTANT_EXT};
        // The four tables from here on are indexed by argument position. Their last entries are NV
        // names that belong to the four-argument combine mode.
        constexpr GL::GLenum kSourceRgb[4] = {GL::GL_SOURCE0_RGB_EXT, GL::GL_SOURCE1_RGB_EXT, GL::GL_SOURCE2_RGB_EXT,
                                              GL::GL_SOURCE3_RGB_NV};
        constexpr GL::GLenum kSourceAlpha[4] = {GL::GL_SOURCE0_ALPHA_EXT, GL::GL_SOURCE1_ALPHA_EXT,
                                                GL::GL_SOURCE2_ALPHA_EXT, GL::GL_SOURCE3_ALPHA_NV};
        constexpr GL::GLenum kOperandRgb[4] = {GL::GL_OPERAND0_RGB_EXT, GL::GL_OPERAND1_RGB_EXT,
                                               GL::GL_OPERAND2_RGB_EXT, GL::GL_OPERAND3_RGB_NV};
        constexpr GL::GLenum kOperandAlpha[4] = {GL::GL_OPERAND0_ALPHA_EXT, GL::GL_OPERAND1_ALPHA_EXT,
                                                 GL::GL_OPERAND2_ALPHA_EXT, GL::GL_OPERAND3_ALPHA_NV};

        void SendTexEnvValue(GL::GLenum name, GL::GLenum value)
        {
            GL::glTexEnvi(GL::GL_TEXTURE_ENV, name, static_cast<GL::GLint>(value));
        }

        // Sends one colour or alpha equation to the active unit: the function first, then a source
        // and an operand for each argument. An operation outside 0 to 8 sends nothing, so the unit
        // keeps the equation it had.
        void SendCombineStage(const TexCombineOp& op, bool combine4)
        {
            const bool alpha = op.result == TexCombineOp::kAlpha;
            if (op.operation < 0 || op.operation > 8)
                return;
            SendTexEnvValue(alpha ? GL::GL_COMBINE_ALPHA_EXT : GL::GL_COMBINE_RGB_EXT, kCombineFunctions[op.operation]);
            // Caps a larger argCount before i indexes op.args and the name tables.
            const int count = std::min(op.argCount, TexCombineOp::kMaxArgs);
            for (int i = 0; i < count; ++i)
            {
                const TexCombineArg& arg = op.args[i];
                const bool inverted = arg.modifier == 1;
                // Operand 1 reads alpha and any other value reads colour. Modifier 1 feeds 1 - v
                // in place of v, so 0.25 enters the equation as 0.75.
                const GL::GLenum operand = arg.operand == 1 ? (inverted ? GL::GL_ONE_MINUS_SRC_ALPHA : GL::GL_SRC_ALPHA)
                                                            : (inverted ? GL::GL_ONE_MINUS_SRC_COLOR : GL::GL_SRC_COLOR);
                SendTexEnvValue(alpha ? kSourceAlpha[i] : kSourceRgb[i],
                          kCombineSources[arg.source >= 0 && arg.source < 4 ? arg.source : 0]);
                SendTexEnvValue(alpha ? kOperandAlpha[i] : kOperandRgb[i], operand);
            }
            // Under combine4 a three-argument sum takes an inverted zero as its fourth: first x second + third.
            if (combine4 && op.operation == 4)
            {
                // Zero read through a one-minus operand is 1, so arguments 0.5, 0.5 and 0.25 give
                // 0.5 x 0.5 + 0.25 x 1 = 0.5.
                SendTexEnvValue(alpha ? kSourceAlpha[3] : kSourceRgb[3], GL::GL_ZERO);
                SendTexEnvValue(alpha ? kOperandAlpha[3] : kOperandRgb[3],
                          alpha ? GL::GL_ONE_MINUS_SRC_ALPHA : GL::GL_ONE_MINUS_SRC_COLOR);
            }
        }
    }

    // Returns null without capability 1, so callers must expect that. The stages are only stored
    // here; ApplyTexEnv sends them. FreeTexEnv ends the object's life.
    TexEnv* DisplayOpenGL::CreateTexEnv(int unit, const TexCombineOp& first, const TexCombineOp& second)
    {
        if (!HasCapability(1))
            return nullptr;
        auto* env = new TexEnv(unit);
        env->AddStage(first);
        env->AddStage(second);
        return env;
    }

    TexEnv* DisplayOpenGL::LoadTexEnv(File* file)
    {
        if (!HasCapability(1))
            return nullptr;
        // Unit -1 tells ApplyTexEnv to stay on whichever unit is active when the set-up is
        // applied.
        auto* env = new TexEnv(-1);
        // The reading happens in the condition: each call takes one line into env, and the first
        // false ends the loop.
        while (ReadTexEnvLine(env, file))
        {
        }
        return env;
    }

    void DisplayOpenGL::AddTexEnvOp(TexEnv* object, const TexCombineOp& op)
    {
        if (object)
            object->AddStage(op);
    }

    void DisplayOpenGL::FreeTexEnv(TexEnv* object)
    {
        if (!object)
            return;
        // The object holds the name of its display list, so the list has to go before the object
        // does.
        if (object->GetCompiled())
            GL::glDeleteLists(object->GetCompiled(), 1);
        delete object;
    }

    // Null restores plain modulation on the active unit. Otherwise the first use compiles the
    // stages into a display list and later uses replay it.
    void DisplayOpenGL::ApplyTexEnv(TexEnv* object)
    {
        if (!object)
            SendTexEnvValue(GL::GL_TEXTURE_ENV_MODE, GL::GL_MODULATE);
        else if (object->GetCompiled())
            GL::glCallList(object->GetCompiled());
        else
        {
            const GL::GLuint list = GL::glGenLists(1);
            // Compile-and-execute makes the first use take effect as well as being recorded, so no
            // separate glCallList is needed.
            GL::glNewList(list, GL::GL_COMPILE_AND_EXECUTE);
            if (object->GetUnit() >= 0)
                GL::glActiveTextureARB(GL::GL_TEXTURE0_ARB + static_cast<GL::GLenum>(object->GetUnit()));
            const std::vector<TexCombineOp>& stages = object->GetStages();
            const bool combine4 = HasCapability(2);
            // The first entry alone decides the mode: operation 4 or 5 there selects the
            // four-argument mode when capability 2 is present.
            const bool fourArguments = !stages.empty() && (stages[0].operation == 4 || stages[0].operation == 5);
            SendTexEnvValue(GL::GL_TEXTURE_ENV_MODE, combine4 && fourArguments ? GL::GL_COMBINE4_NV : GL::GL_COMBINE_EXT);
            for (const TexCombineOp& op : stages)
            {
                if (op.result == TexCombineOp::kStage)
                {
                    // A stage entry moves the equations that follow it to another unit, which
                    // needs its own combine mode before they arrive.
                    GL::glActiveTextureARB(GL::GL_TEXTURE0_ARB + static_cast<GL::GLenum>(op.stage));
                    SendTexEnvValue(GL::GL_TEXTURE_ENV_MODE, GL::GL_COMBINE_EXT);
                }
                else if (op.result == TexCombineOp::kColour || op.result == TexCombineOp::kAlpha)
                    SendCombineStage(op, combine4);
            }
            // The list ends before the unit is put back, since the unit to return to differs from
            // one use to the next and must not be recorded.
            GL::glEndList();
            object->SetCompiled(list);
        }
        // The set-up may have changed the active unit: back to the one the cache names.
        GL::glActiveTextureARB(GL::GL_TEXTURE0_ARB + static_cast<GL::GLenum>(GetGLContext()->activeUnit));
    }

    // Unit 0 returns to the modulation that ApplyTexEnv(nullptr) sets; the other units are given
    // texture target 0 and keep their environment mode.
    void DisplayOpenGL::ResetTexEnv(int unit)
    {
        SetActiveTextureUnit(unit);
        if (unit == 0)
            SendTexEnvValue(GL::GL_TEXTURE_ENV_MODE, GL::GL_MODULATE);
        else
            EnableTextureTarget(0);
    }

    // This is the colour that GL_CONSTANT_EXT arguments read. It stays outside the compiled lists,
    // so it can change without rebuilding them.
    void DisplayOpenGL::SetTexEnvColour(int unit, const Colour& colour)
    {
        SetActiveTextureUnit(unit);
        const GL::GLfloat value[4] = {colour.r, colour.g, colour.b, colour.a};
        GL::glTexEnvfv(GL::GL_TEXTURE_ENV, GL::GL_TEXTURE_ENV_COLOR, value);
    }

    // Environment colours are clamped to 0..1, so signed values are packed first: -1 becomes 0, 0
    // becomes 0.5 and 1 stays 1.
    void DisplayOpenGL::SetTexEnvSignedColour(int unit, const Colour& colour)
    {
        SetTexEnvColour(unit, {colour.r * 0.5f + 0.5f, colour.g * 0.5f + 0.5f, colour.b * 0.5f + 0.5f,
                               colour.a * 0.5f + 0.5f});
    }

    // Lets the driver compress an image by uploading it to a temporary texture and reading the
    // blocks back. On true the caller owns *out; on false *out has not been written.
    bool DisplayOpenGL::ConvertTextureImage(PixelBuffer** out, const PixelBuffer& image, int destinationFormat,
                                            int sourceFormat)
    {
        const TextureFormatInfo* destination = GetTextureFormatInfo(destinationFormat);
        if (!out || !destination || !destination->compressed || !destination->uploadDirect ||
            IsBlockCompressed(sourceFormat))
            return false;
        const int width = image.GetWidth(), height = image.GetHeight();
        const uint8_t* texels = nullptr;
        int rowPixels = width;
        std::vector<uint8_t> store;
        // The returned entry describes the texels as prepared, which may differ from sourceFormat.
        // The store belongs to this scope, so texels placed in it last until the upload.
        const TextureFormatInfo* source =
            DisplayTextureOpenGL::PrepareTexels(*this, sourceFormat, image, width, height, texels, rowPixels, store);
        if (!source || source->compressed)
            return false;
        GL::GLuint name = 0;
        // Takes an error left by earlier calls, so that the check after the upload is not misled
        // by it.
        GL::glGetError();
        GL::glGenTextures(1, &name);
        GL::glBindTexture(GL::GL_TEXTURE_2D, name);
        // Rows may end on any byte. With the default alignment of 4, a row of three 3-byte texels
        // would be read as 12 bytes instead of 9.
        GL::glPixelStorei(GL::GL_UNPACK_ALIGNMENT, 1);
        if (rowPixels != width)
            GL::glPixelStorei(GL::GL_UNPACK_ROW_LENGTH, rowPixels);
        // The compressed internal format paired with uncompressed source texels is what makes the
        // driver do the compression.
        GL::glTexImage2D(GL::GL_TEXTURE_2D, 0, static_cast<GL::GLint>(destination->internalFormat), width, height, 0,
                         source->format, source->type, texels);
        if (rowPixels != width)
            GL::glPixelStorei(GL::GL_UNPACK_ROW_LENGTH, 0);
        GL::glPixelStorei(GL::GL_UNPACK_ALIGNMENT, 4);
        bool done = false;
        if (GL::glGetError() == GL::GL_NO_ERROR)
        {
            // Both start at zero, so a query that writes nothing fails the test that follows.
            GL::GLint compressed = 0, bytes = 0;
            GL::glGetTexLevelParameteriv(GL::GL_TEXTURE_2D, 0, GL::GL_TEXTURE_COMPRESSED_ARB, &compressed);
            GL::glGetTexLevelParameteriv(GL::GL_TEXTURE_2D, 0, GL::GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &bytes);
            // The blocks the driver made must be those of the kind, or a reader of them would run past their end.
            if (compressed && bytes > 0 && bytes == TextureLevelBytes(destinationFormat, width, height))
            {
                // The smart pointer frees the buffer if CreateRaw fails; ownership passes to the
                // caller only once the blocks have been read.
                auto result = std::make_unique<PixelBuffer>();
                if (result->CreateRaw({width, height}, bytes))
                {
                    GL::glGetCompressedTexImageARB(GL::GL_TEXTURE_2D, 0, result->GetData());
                    *out = result.release();
                    done = true;
                }
            }
        }
        GL::glDeleteTextures(1, &name);
        return done;
    }
}
