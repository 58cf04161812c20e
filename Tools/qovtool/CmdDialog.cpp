// qovtool dialog: checks a dialog description (text or binary, block-compressed or not): its checksum, its regions
// and how deep they nest, and whether each class it names can be made; dumps the tree it builds; writes that tree
// back as configuration text.
#include "Commands.h"

#include "Qov/Interface/DialogResource.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Runs the three dialog actions, which share one loader but go to different depths. The
        // check action stays on the configuration nodes: it surveys them recursively and starts
        // the plugin system only to ask about the class names it found. The dump and resave
        // actions need real regions, so they hold a ProgramClasses object, have BuildTree make the
        // region tree under it, and release that tree before the object goes. A failed load is
        // reported where it happens, and the caller only passes on the failing status.
        int DialogUsage()
        {
            std::fprintf(stderr, "usage: qovtool dialog check FILE | dump FILE | resave IN OUT\n");
            return 2;
        }

        struct DialogSurvey
        {
            int regions = 0;
            // The outermost region counts as 1, so 0 is left only when the description is empty.
            int depth = 0;
            std::vector<Qov::PooledString> classes; // as written, in order of first use
        };

        // Counts the item, then calls itself for each child named like nodeKey; other children are
        // properties and are passed over. An outer node with two nested nodes, one of which holds
        // a further one, gives 4 regions and depth 3.
        void WalkDescription(const Qov::ConfigNode& item, const Qov::PooledString& nodeKey, int depth, DialogSurvey& survey)
        {
            ++survey.regions;
            if (depth > survey.depth)
                survey.depth = depth;
            Qov::PooledString className;
            // An item with no class text adds an empty name to the list, which CheckDialog prints
            // as (none).
            item.GetString(className);
            bool known = false;
            for (const Qov::PooledString& c : survey.classes)
                known = known || c == className;
            if (!known)
                survey.classes.push_back(className);
            // Names are compared by pooled handle, not by their characters, so nodeKey has to come
            // from the same string pool.
            for (const Qov::ConfigNode* child : item.Children())
                if (child->GetName() == nodeKey.Handle())
                    WalkDescription(*child, nodeKey, depth + 1, survey);
        }

        int CheckDialog(const char* path)
        {
            Qov::ConfigNode root;
            std::string error;
            if (!Qov::UI::LoadDescriptionFile(path, root, error))
                return Fail(path, error.c_str());
            const Qov::PooledString nodeKey("Node");
            // Used below without a null test: a successful LoadDescriptionFile is relied on to
            // leave a Node child in root, even if an empty one.
            const Qov::ConfigNode* description = root.FindChild(nodeKey.Handle());
            DialogSurvey survey;
            if (!description->IsEmpty())
                WalkDescription(*description, nodeKey, 1, survey);
            std::printf("checksum %08X\n", description->IsEmpty() ? 0u : description->ComputeChecksum(0, nullptr));
            std::printf("regions %d\n", survey.regions);
            std::printf("depth %d\n", survey.depth);
            // Leaving here is balanced, because the plugin system has not been acquired yet.
            if (survey.classes.empty())
                return 0;
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            // Prints the name as written, the name it resolves to and whether that is registered.
            // A missing class is only reported; the status stays 0.
            for (const Qov::PooledString& className : survey.classes)
            {
                const Qov::PooledString resolved = Qov::UI::ResolveRegionClassName(className);
                const bool registered = Qov::UI::IsRegionClassRegistered(resolved);
                std::printf("class %s %s %s\n", className.IsEmpty() ? "(none)" : Printable(className.Text()).c_str(),
                            resolved.IsEmpty() ? "(none)" : Printable(resolved.Text()).c_str(),
                            registered ? "registered" : "missing");
            }
            Qov::PluginSystem::ReleaseGlobal();
            return 0;
        }

        // The plugin system with the interface classes, for as long as the command runs.
        struct ProgramClasses
        {
            // BuildTree has to run while such an object lives, since making regions needs their
            // classes registered.
            ProgramClasses()
            {
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                Qov::PluginSystem::Acquire();
            }
            ~ProgramClasses() { Qov::PluginSystem::ReleaseGlobal(); }
        };

        // The region tree of a description file, or null after one line naming the file.
        Qov::UI::Region* BuildTree(const char* path)
        {
            // This configuration tree dies on return, while the region tree lives on and is the
            // caller's to hand to ReleaseTree.
            Qov::ConfigNode root;
            std::string error;
            if (!Qov::UI::LoadDescriptionFile(path, root, error))
            {
                Fail(path, error.c_str());
                return nullptr;
            }
            const Qov::ConfigNode* description = root.FindChild(Qov::PooledString("Node").Handle());
            Qov::UI::Region* tree =
                description->IsEmpty() ? nullptr : Qov::UI::LoadRegionTree(*description, false, path);
            if (!tree)
                Fail(path, "no region tree could be built from the description");
            return tree;
        }

        // Prints a region's dump with two spaces of indent per level, then its children one level
        // deeper. Indenting is done line by line: the text "a\nb" at depth 1 becomes "  a" and "
        // b".
        void DumpTree(Qov::UI::Region* region, int depth)
        {
            Qov::TextBuffer text;
            region->Dump(text);
            const std::string indent(size_t(depth) * 2, ' ');
            const char* at = text.Text() ? text.Text() : "";
            while (*at)
            {
                const char* end = std::strchr(at, '\n');
                const size_t length = end ? size_t(end - at) : std::strlen(at);
                std::printf("%s%.*s\n", indent.c_str(), int(length), at);
                // Steps over the newline only if there was one; without that test the last line
                // would move the pointer past the terminator.
                at += length + (end ? 1 : 0);
            }
            for (Qov::UI::Region* child = region->GetFirstChild(); child; child = child->GetNext())
                DumpTree(child, depth + 1);
        }

        int DumpDialog(const char* path)
        {
            // Declared first so that it is destroyed last, after the regions made from its classes
            // are gone.
            ProgramClasses classes;
            Qov::UI::Region* tree = BuildTree(path);
            if (!tree)
                return 1;
            DumpTree(tree, 0);
            Qov::UI::ReleaseTree(tree);
            return 0;
        }

        int ResaveDialog(const char* in, const char* out)
        {
            ProgramClasses classes;
            Qov::UI::Region* tree = BuildTree(in);
            if (!tree)
                return 1;
            Qov::ConfigParser saved(Qov::AllocConfigNode());
            // The tree goes under a child named Node because that is where BuildTree and
            // CheckDialog look for a description.
            Qov::ConfigNode* node = saved.GetRoot()->AddChild(Qov::PooledString("Node").Handle());
            tree->SaveToItem(*node, true);
            Qov::UI::ReleaseTree(tree);
            // The regions are already released here; the text comes from the configuration nodes
            // alone.
            const std::string text = saved.FormatText();
            Qov::AtomicFile file;
            if (!file.Open(out))
                return Fail(out, std::strerror(file.GetError() ? file.GetError() : EIO));
            // Commit is reached only if the write took every byte. EIO stands in when no error
            // code was recorded, since strerror(0) would describe success.
            if (file.GetFile().Write(text.data(), int(text.size()), 1) != int(text.size()) || !file.Commit())
                return Fail(out, std::strerror(file.GetError() ? file.GetError() : EIO));
            return 0;
        }
    }

    int CmdDialog(int argc, char** argv)
    {
        // The argument count must match exactly, so a surplus word gives the usage text instead of
        // being ignored.
        if (argc == 3 && !std::strcmp(argv[1], "check"))
            return CheckDialog(argv[2]);
        if (argc == 3 && !std::strcmp(argv[1], "dump"))
            return DumpDialog(argv[2]);
        if (argc == 4 && !std::strcmp(argv[1], "resave"))
            return ResaveDialog(argv[2], argv[3]);
        return DialogUsage();
    }
}
