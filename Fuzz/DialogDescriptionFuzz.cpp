// Dialog descriptions: the input is read as configuration text and as the binary form, and its "Node" item is
// built into a region tree of the program's interface classes (the standard controls among them) and two small
// classes (one of them making an internal part of its own). A tree that builds must nest no deeper than a focus
// chain holds, keep its counts, bind its parts, and save to an item that builds the same tree again.
#include "FuzzInput.h"

#include "Qov/Interface/DialogResource.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <cstdio>
#include <string>

using namespace Qov;
using namespace Qov::UI;

namespace
{
    class FuzzPanel : public Region
    {
    };

    class FuzzKnobbed : public Region
    {
    public:
        FuzzKnobbed()
        {
            auto* knob = new FuzzPanel();
            knob->SetName(PooledString("Knob"));
            knob->SetFlag(RegionFlag::kInternalPart, true);
            AddChild(knob);
        }
    };

    template <class Class>
    void RegisterFuzzClass(const char* name, std::uint8_t number)
    {
        const Guid id{0xF0220001, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, number};
        char entry[160];
        std::snprintf(entry, sizeof entry, "FuzzDialog.exe:%s:%s:%s", name, id.Format().Text(),
                      PluginGroupId::UIControlsFactory.Format().Text());
        PluginSystem::Instance()->Declare(entry);
        RegisterRegionClass<Class>({"FuzzDialog.exe", name, id, PluginGroupId::UIControlsFactory});
    }

    void RegisterFuzzPlugins()
    {
        RegisterProgramPlugins();
        RegisterFuzzClass<FuzzPanel>("FuzzPanel", 1);
        RegisterFuzzClass<FuzzKnobbed>("FuzzKnobbed", 2);
    }

    // Checks links, counts and depth; the number of regions.
    int CheckTree(const Region* r, int depth)
    {
        QovFuzz::Check(depth <= FocusChain::kMaxDepth, "a region nested deeper than a focus chain holds");
        int below = 0;
        const Region* previous = nullptr;
        for (const Region* c = r->GetFirstChild(); c; c = c->GetNext())
        {
            QovFuzz::Check(c->GetParent() == r && c->GetPrevious() == previous, "broken sibling links");
            QovFuzz::Check(!previous || previous->GetId() <= c->GetId(), "children out of Id order");
            below += CheckTree(c, depth + 1);
            previous = c;
        }
        QovFuzz::Check(r->GetLastChild() == previous, "a wrong last child");
        QovFuzz::Check(r->GetDescendantCount() == below, "a wrong descendant count");
        return below + 1;
    }

    void Build(const ConfigNode& item)
    {
        Region* tree = LoadRegionTree(item, false, "fuzz");
        if (!tree)
            return;
        QovFuzz::Check(!tree->GetParent() && !tree->GetOwnerList(), "a built tree left linked");
        CheckTree(tree, 1);
        // Binding lays groups out and selects their first item that is on: the save must hold what binding made.
        tree->BindPartsRecursive();
        CheckTree(tree, 1);
        ConfigNode first(PooledString("Node").Handle());
        tree->SaveToItem(first, true);
        Region* again = LoadRegionTree(first, false, "fuzz (saved)");
        QovFuzz::Check(again != nullptr, "a saved tree does not build");
        again->BindPartsRecursive();
        ConfigNode second(PooledString("Node").Handle());
        again->SaveToItem(second, true);
        QovFuzz::Check(first.ComputeChecksum(0, nullptr) == second.ComputeChecksum(0, nullptr),
                       "a saved tree builds into a different tree");
        Region* copy = tree->Clone();
        QovFuzz::Check(copy != nullptr, "a tree cannot be cloned");
        ReleaseTree(copy);
        ReleaseTree(again);
        ReleaseTree(tree);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static PluginSystem* plugins = [] {
        PluginSystem::SetRegistrationList(&RegisterFuzzPlugins);
        return PluginSystem::Acquire();
    }();
    (void)plugins;
    const char* path = QovFuzz::WriteInput(data, size, "dialog");
    ConfigNode root;
    std::string error;
    bool loaded = false;
    QovFuzz::Guarded([&] { loaded = LoadDescriptionFile(path, root, error); });
    if (loaded)
    {
        const ConfigNode* node = root.FindChild(PooledString("Node").Handle());
        if (!node->IsEmpty())
            QovFuzz::Guarded([&] { Build(*node); });
    }
    // The resource's own load of the same bytes agrees.
    DialogResource resource(PooledString("fuzz.dialog"), nullptr);
    const int result = resource.Load(path);
    QovFuzz::Check(result == (loaded ? 0 : 1), "the resource and the file reader disagree");
    return 0;
}
