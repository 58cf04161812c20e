/*
 * Brings up and tears down the base services in three modules: the string pool and log, the table
 * of startup names, and the kernel with its log task and list registry. Each Init registers its
 * own Shutdown. The pool must exist before KernelModule::Init interns the names and must outlast
 * StartupNamesModule::Shutdown, which releases them.
 */
#include "Qov/KernelStandard/Run/KernelModule.h"

#include "Qov/KernelStandard/Run/FatalReport.h"
#include "Qov/KernelStandard/Containers/IntrusiveList.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/LogTask.h"
#include "Qov/KernelStandard/Run/ModuleTable.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/StringPool.h"

namespace Qov
{
    namespace
    {
        const char* const kStartupNames[] = {
            "OnMinZoom", "OnMaxZoom", "OnMinPitch", "OnMaxPitch", "OnMinYaw", "OnMaxYaw", "OnMinRoll",
            "OnMaxRoll", "OnMinTargetPitch", "OnMaxTargetPitch", "OnMinTargetYaw", "OnMaxTargetYaw",
            "undefined", "default", "MCP", "NULL", "BaseLandscape", "Sky", "Main_void", "UserInterface", "",
        };
        constexpr int kStartupNameCount = sizeof kStartupNames / sizeof kStartupNames[0];
        // Stops the build when a name is added or dropped without changing the expected count.
        static_assert(kStartupNameCount == 21);

        PooledString::Entry* g_startupNames[kStartupNameCount];

        // A registry of three intrusive lists that the kernel keeps for the life of the run.
        struct RegistryNode
        {
            RegistryNode* next = nullptr;
            RegistryNode* previous = nullptr;
        };
        struct ListRegistry
        {
            IntrusiveList<RegistryNode> unlinked[2];
            IntrusiveList<RegistryNode> owned;
            ~ListRegistry()
            {
                // Nodes in these two lists are just unlinked, not deleted here.
                for (auto& list : unlinked)
                    while (RegistryNode* node = list.First())
                        list.Remove(node);
                owned.Clear();
            }
        };

        ListRegistry* g_registry = nullptr;
        LogTask* g_logTask = nullptr;
    }

    void BaseModule::Init()
    {
        // The engine never consults the process locale (its own character tables decide), so there is no
        // locale to set here.
        StringPool::Create();
        RegisterModuleShutdown(&BaseModule::Shutdown);
    }

    void BaseModule::Shutdown()
    {
        StringPool::Destroy();
        Log::End();
    }

    void StartupNamesModule::Init()
    {
        // Must run before KernelModule::Init fills the table; afterwards it would drop the
        // references without releasing them.
        for (auto& name : g_startupNames)
            name = nullptr;
        RegisterModuleShutdown(&StartupNamesModule::Shutdown);
    }

    void StartupNamesModule::Shutdown()
    {
        for (auto& name : g_startupNames)
        {
            // Entries are still null when KernelModule::Init did not run. Clearing them afterwards
            // keeps a second call from releasing twice.
            if (name)
                StringPool::Release(name);
            name = nullptr;
        }
    }

    void KernelModule::Init()
    {
        for (int i = 0; i < kStartupNameCount; ++i)
            g_startupNames[i] = StringPool::Intern(kStartupNames[i]);
        // Set before the log task is made, because a task registers with the kernel in its
        // constructor.
        SetKernel(new Kernel);
        g_logTask = new LogTask;
        g_registry = new ListRegistry;
        InstallFatalReport();
        RegisterModuleShutdown(&KernelModule::Shutdown);
    }

    void KernelModule::Shutdown()
    {
        delete g_registry;
        g_registry = nullptr;
        // Goes before the kernel, whose destructor deletes tasks still in its ring and would
        // otherwise delete this one too.
        delete g_logTask;
        g_logTask = nullptr;
        delete GetKernel();
        SetKernel(nullptr);
    }
}
