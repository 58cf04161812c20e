/*
 * Points the framebuffer-object and blit functions either at the addresses a resolver returns or
 * at defaults that do nothing. Two static tables pair each name with its global pointer and its
 * default, and one template loads a table whole. The blit table depends on the object table having
 * loaded, and a reset is the same load with nothing reported.
 */
#include "Qov/RenderOpenGL/GLFramebufferEntries.h"

namespace Qov::GL
{
    namespace
    {
        // Only the argument's type matters: it gives the signature for a lambda that ignores its
        // arguments and returns a zero value. The default status check thus returns 0, which is
        // not the complete value.
        template <class R, class... A>
        constexpr auto FramebufferEntryDefault(R (*)(A...)) -> R (*)(A...)
        {
            return [](A...) -> R { return R(); };
        }

        struct FramebufferEntry
        {
            const char* name;
            void** pointer;
            void* fallback;
        };

#define QOV_FRAMEBUFFER_ENTRY(name)                                                                                 \
    FramebufferEntry { #name, reinterpret_cast<void**>(&name), reinterpret_cast<void*>(FramebufferEntryDefault(name)) }

        const FramebufferEntry kObjectEntries[] = {
            QOV_FRAMEBUFFER_ENTRY(glGenFramebuffersEXT),     QOV_FRAMEBUFFER_ENTRY(glDeleteFramebuffersEXT),
            QOV_FRAMEBUFFER_ENTRY(glBindFramebufferEXT),     QOV_FRAMEBUFFER_ENTRY(glFramebufferTexture2DEXT),
            QOV_FRAMEBUFFER_ENTRY(glFramebufferRenderbufferEXT), QOV_FRAMEBUFFER_ENTRY(glCheckFramebufferStatusEXT),
            QOV_FRAMEBUFFER_ENTRY(glGenRenderbuffersEXT),    QOV_FRAMEBUFFER_ENTRY(glDeleteRenderbuffersEXT),
            QOV_FRAMEBUFFER_ENTRY(glBindRenderbufferEXT),    QOV_FRAMEBUFFER_ENTRY(glRenderbufferStorageEXT),
            QOV_FRAMEBUFFER_ENTRY(glGenerateMipmapEXT),
        };
        const FramebufferEntry kBlitEntries[] = {QOV_FRAMEBUFFER_ENTRY(glBlitFramebufferEXT)};

#undef QOV_FRAMEBUFFER_ENTRY

        template <size_t N>
        bool LoadFramebufferSet(const FramebufferEntry (&set)[N], bool reported, ResolveFn resolve, void* context)
        {
            // A null resolver counts as an unreported extension, so the lookup loop is skipped and
            // the defaults go in.
            bool whole = reported && resolve;
            void* found[N] = {};
            for (size_t i = 0; i < N && whole; ++i)
            {
                found[i] = resolve(context, set[i].name);
                whole = found[i] != nullptr;
            }
            // Pointers are written only after every lookup is done, so a failure on the last name
            // still leaves no driver address from this set.
            for (size_t i = 0; i < N; ++i)
                *set[i].pointer = whole ? found[i] : set[i].fallback;
            return whole;
        }
    }

    bool LoadFramebufferEntries(bool objectsReported, bool blitReported, ResolveFn resolve, void* context)
    {
        bool objects = LoadFramebufferSet(kObjectEntries, objectsReported, resolve, context);
        // Blitting is used only between framebuffer objects and the window.
        LoadFramebufferSet(kBlitEntries, objects && blitReported, resolve, context);
        return objects;
    }

    void ResetFramebufferEntries() { LoadFramebufferEntries(false, false, nullptr, nullptr); }
}
