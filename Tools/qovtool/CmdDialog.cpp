// qovtool dialog: checks a dialog description (text or binary, block-compressed or not): its checksum, its regions
// and how deep they nest, and whether each class it names can be made.
#include "Commands.h"

#include "Qov/Interface/DialogResource.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        int DialogUsage()
        {
            std::fprintf(stderr, "usage: qovtool dialog check FILE\n");
            return 2;
        }

        struct DialogSurvey
        {
            int regions = 0;
            int depth = 0;
            std::vector<Qov::PooledString> classes; // as written, in order of first use
        };

        void WalkDescription(const Qov::ConfigNode& item, const Qov::PooledString& nodeKey, int depth, DialogSurvey& survey)
        {
            ++survey.regions;
            if (depth > survey.depth)
                survey.depth = depth;
            Qov::PooledString className;
            item.GetString(className);
            bool known = false;
            for (const Qov::PooledString& c : survey.classes)
                known = known || c == className;
            if (!known)
                survey.classes.push_back(className);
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
            const Qov::ConfigNode* description = root.FindChild(nodeKey.Handle());
            DialogSurvey survey;
            if (!description->IsEmpty())
                WalkDescription(*description, nodeKey, 1, survey);
            std::printf("checksum %08X\n", description->IsEmpty() ? 0u : description->ComputeChecksum(0, nullptr));
            std::printf("regions %d\n", survey.regions);
            std::printf("depth %d\n", survey.depth);
            if (survey.classes.empty())
                return 0;
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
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
    }

    int CmdDialog(int argc, char** argv)
    {
        if (argc != 3 || std::strcmp(argv[1], "check") != 0)
            return DialogUsage();
        return CheckDialog(argv[2]);
    }
}
