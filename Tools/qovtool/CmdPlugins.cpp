// qovtool plugins: lists the declared plugin groups and plugins, or creates one object through the plugin system.
#include "Commands.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Threads/ScopedLock.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QovTool
{
    namespace
    {
        // The extra byte holds the terminator. Returning a string and not a pointer into the
        // buffer lets the callers use c_str() inside a printf call, as the temporary lives until
        // that call is over.
        std::string Text(const Qov::Guid& g)
        {
            char buffer[Qov::Guid::kTextLength + 1];
            g.FormatTo(buffer);
            return buffer;
        }

        // Prints one tab-separated line for each declaration. The first word tells the two kinds
        // apart, which matters to a script because their columns are in a different order.
        int List(Qov::PluginSystem& system)
        {
            // Held for the whole walk, printing included, so the list is read under the plugin
            // system's own lock.
            Qov::ScopedLock lock(system.Lock());
            for (const Qov::PluginDeclaration* d : system.Declarations())
            {
                // A declaration without a group gets "-", so the column is still there and the
                // ones after it do not shift.
                const char* group = d->group ? d->group->name.Text() : "-";
                // A group line gives name, GUID and parent group; a plugin line gives group, name,
                // GUID and library. The "registered" column is appended only when it applies, so
                // plugin lines have five or six fields.
                if (d->isGroup)
                    std::printf("group\t%s\t%s\t%s\n", d->name.Text(), Text(d->guid).c_str(), group);
                else
                    std::printf("plugin\t%s\t%s\t%s\t%s%s\n", group, d->name.Text(), Text(d->guid).c_str(),
                                d->library ? d->library->Name().Text() : "-",
                                system.IsRegistered(d->guid, d->name) ? "\tregistered" : "");
            }
            return 0;
        }

        // The group as GUID text, or the first group declared under that name.
        bool FindGroup(Qov::PluginSystem& system, const char* text, Qov::Guid& out)
        {
            // Text that parses as a GUID is accepted without looking for it among the
            // declarations. A GUID nobody declared is therefore left for the lookup in Create to
            // report.
            if (Qov::Guid::TryParse(text, out))
                return true;
            // Taken only for the search by name, and given back on return, before Create asks for
            // the plugin type.
            Qov::ScopedLock lock(system.Lock());
            const Qov::PooledString name(text);
            for (const Qov::PluginDeclaration* d : system.Declarations())
                if (d->isGroup && d->name == name)
                {
                    out = d->guid;
                    return true;
                }
            return false;
        }

        // Goes from group text to GUID, from GUID and name to a plugin type, and from the type to
        // one object, which is released again at once. Returns 0 only when an object was really
        // made.
        int Create(Qov::PluginSystem& system, const char* groupText, const char* name)
        {
            Qov::Guid group;
            // Starts as "group not found", so when FindGroup fails and the lookup is skipped, the
            // switch below still has the right code to explain.
            int code = Qov::PluginSystem::kGroupIdNotFound;
            Qov::PluginType* type = nullptr;
            if (FindGroup(system, groupText, group))
                code = system.GetPluginTypeInGroup(group, Qov::PooledString(name), type);
            if (code != Qov::PluginSystem::kOk)
            {
                // In words, with the result's symbol for scripts.
                std::string why;
                switch (code)
                {
                case Qov::PluginSystem::kGroupIdNotFound:
                    why = std::string("no plugin group is named '") + groupText + "' or has it as its GUID";
                    break;
                case Qov::PluginSystem::kNameNotFound:
                    why = std::string("group ") + groupText + " has no plugin named '" + name + "'";
                    break;
                case Qov::PluginSystem::kLibraryNotFound:
                    why = std::string("the library of plugin '") + name +
                          "' is not beside qovtool (plugin libraries load only from the program's folder)";
                    break;
                default:
                    // ResultMessage may give null for a code, and a std::string must not be built
                    // from a null pointer, hence the fallback word. The symbol below is checked
                    // for the same reason.
                    why = Qov::PluginSystem::ResultMessage(code) ? Qov::PluginSystem::ResultMessage(code) : "failed";
                    break;
                }
                const char* symbol = Qov::PluginSystem::ResultName(code);
                std::fprintf(stderr, "qovtool: plugins --create %s %s: %s (%s)\n", Printable(groupText).c_str(),
                             Printable(name).c_str(), Printable(why.c_str()).c_str(), symbol ? symbol : "?");
                return 1;
            }
            auto* factory = dynamic_cast<Qov::PluginFactory*>(type);
            Qov::PluginInstance* object = factory ? factory->CreateInstance() : nullptr;
            // Released here once for all outcomes, whether or not an object was made. After this
            // line factory is only tested for null to choose the message, and must not be called.
            type->Release();
            if (!object)
                return Fail(name, factory ? "the factory made no object" : "is not a factory");
            // The object is given back before CmdPlugins releases the plugin system.
            object->Release();
            std::printf("created a '%s' of group %s and released it\n", Printable(name).c_str(),
                        Printable(groupText).c_str());
            return 0;
        }
    }

    int CmdPlugins(int argc, char** argv)
    {
        // argv[0] is the command word, so "plugins --create GROUP NAME" makes four arguments and a
        // plain listing makes one. Any other count is a usage error.
        const bool create = argc == 4 && !std::strcmp(argv[1], "--create");
        if (argc != 1 && !create)
        {
            std::fprintf(stderr, "usage: qovtool plugins [--create GROUP NAME]\n");
            return 2;
        }
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem* system = Qov::PluginSystem::Acquire();
        int result = create ? Create(*system, argv[2], argv[3]) : List(*system);
        // The result is stored first, so the plugin system is released after a failed creation
        // just as after a good one.
        Qov::PluginSystem::ReleaseGlobal();
        return result;
    }
}
