/*
 * Loads a plugin library, lets its entry point register types, and takes both down again. While
 * the entry point runs, the plugin system's m_loading names this library, which is how
 * registrations are attributed to it. Load leaves m_module set on success and m_failed set on
 * failure, and these two flags decide what later calls do. Unload destroys the types before it
 * closes the file.
 */
#include "Qov/KernelStandard/Plugins/PluginLibrary.h"

#include "Qov/KernelStandard/Plugins/DynamicLibrary.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"
#include "Qov/KernelStandard/Text/ResultText.h"
#include "Qov/Platform/ProcessInfo.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        // The rows follow the order of the codes 1 to 3 in the header.
        const ResultText kLibraryCodes[] = {
            {"RES_LIBRARYNOTFOUND", "Plugin library not found"},
            {"RES_ENTRYPOINTNOTFOUND", "Plugin library has no entry point"},
            {"RES_NOTSUPPORTED", "Dynamic loading not supported"},
        };

        // Only the text is folded to lower case, so the suffix must be passed in lower case.
        bool EndsWithNoCase(const std::string& text, const char* suffix)
        {
            std::size_t n = std::strlen(suffix);
            if (text.size() < n)
                return false;
            for (std::size_t i = 0; i < n; ++i)
            {
                char c = text[text.size() - n + i];
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                if (c != suffix[i])
                    return false;
            }
            return true;
        }
    }

    const char* PluginLibrary::ResultName(int code)
    {
        const ResultText* text = FindResultText(kLibraryCodes, code);
        return text ? text->symbol : nullptr;
    }

    const char* PluginLibrary::ResultMessage(int code)
    {
        const ResultText* text = FindResultText(kLibraryCodes, code);
        return text ? text->message : nullptr;
    }

    PluginLibrary::PluginLibrary(const PooledString& name) : m_name(name) {}

    PluginLibrary::~PluginLibrary()
    {
        if (m_module)
        {
            m_module->Free();
            delete m_module;
        }
    }

    bool PluginLibrary::IsSafeName(const char* name)
    {
        if (!name || !*name)
            return false;
        return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
    }

    std::string PluginLibrary::FileNameFor(const char* name)
    {
        std::string stem = name ? name : "";
        // Both suffixes are four characters long: "Tools.DLL" becomes "Tools_s.so".
        if (EndsWithNoCase(stem, ".exe") || EndsWithNoCase(stem, ".dll"))
            stem.resize(stem.size() - 4);
        return stem + "_s.so";
    }

    int PluginLibrary::Load()
    {
        // Tested first, so a library without an entry point reports kEntryPointNotFound once and
        // kLibraryNotFound on later calls.
        if (m_failed)
            return kLibraryNotFound;
        if (m_module)
            return kOk;
        const std::string folder = Platform::ExecutableFolder();
        // With an empty folder the path below would begin at the root of the file system.
        if (!IsSafeName(m_name.Text()) || folder.empty())
        {
            m_failed = true;
            return kLibraryNotFound;
        }
        // Always a full path beside the executable: never the working folder or the system's search path.
        const std::string path = folder + "/" + FileNameFor(m_name.Text());
        auto* module = new DynamicLibrary();
        if (!module->Load(path.c_str()))
        {
            delete module;
            m_failed = true;
            return kLibraryNotFound;
        }
        void (*entry)() = nullptr;
        if (!module->GetProc(&entry, "QovGetPlugins") || !entry)
        {
            module->Free();
            delete module;
            m_failed = true;
            return kEntryPointNotFound;
        }
        // Set before the entry point runs, so that Unload can close the file if the entry point
        // throws.
        m_module = module;
        PluginSystem* system = PluginSystem::Instance();
        // The former mark is kept and put back rather than cleared, so a load started from within
        // another library's entry point returns to the outer one.
        PluginLibrary* outer = system->m_loading;
        system->m_loading = this;
        try
        {
            entry();
        }
        catch (...)
        {
            // The mark must not outlive the entry point, or the program's own later registrations would be
            // counted as this file's code. What the file registered before it failed goes with it.
            system->m_loading = outer;
            Unload();
            m_failed = true;
            return kEntryPointNotFound;
        }
        system->m_loading = outer;
        return kOk;
    }

    void PluginLibrary::Unload()
    {
        // Leaves the types and the module untouched, so IsLoaded and Types answer as before.
        if (m_resident)
            return;
        // Each type unregisters itself from the list while it is destroyed.
        while (!m_types.empty())
            delete m_types.back();
        // The file may be closed only now, since the destructors of the types can be code inside
        // it. With m_module null again and m_failed unset, a later Load opens the file afresh.
        if (m_module)
        {
            m_module->Free();
            delete m_module;
            m_module = nullptr;
        }
    }
}
