#include "Qov/Interface/RegionList.h"

#include "Qov/Interface/DesktopLink.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>

namespace Qov::UI
{
    namespace
    {
        thread_local const char* t_loadingDescription = nullptr;
        // The deepest nesting a region of the load refused (0: none).
        thread_local int32_t t_tooDeep = 0;

        // Names the description for the log lines of one load and keeps what it refused for depth (loads may
        // nest: a control that loads a part).
        class DescriptionScope
        {
        public:
            explicit DescriptionScope(const char* name) : m_previous(t_loadingDescription), m_previousTooDeep(t_tooDeep)
            {
                if (name)
                    t_loadingDescription = name;
                t_tooDeep = 0;
            }
            ~DescriptionScope()
            {
                t_loadingDescription = m_previous;
                t_tooDeep = m_previousTooDeep;
            }
            DescriptionScope(const DescriptionScope&) = delete;
            DescriptionScope& operator=(const DescriptionScope&) = delete;

        private:
            const char* m_previous;
            int32_t m_previousTooDeep;
        };

        // How deep the regions of a description item nest, the item's own counting one.
        int32_t DescriptionDepth(const ConfigNode& item, ConfigNode::Handle nodeKey)
        {
            int32_t deepest = 0;
            for (const ConfigNode* child : item.Children())
                if (child->GetName() == nodeKey)
                    deepest = std::max(deepest, DescriptionDepth(*child, nodeKey));
            return deepest + 1;
        }
    }

    const char* LoadingDescriptionName() { return t_loadingDescription ? t_loadingDescription : "(unnamed)"; }

    void NoteLoadingTooDeep(int32_t depth) { t_tooDeep = std::max(t_tooDeep, depth); }

    namespace
    {
        // A dialog's root is made a plain dialog, unless it names one of the dialog classes (the standard
        // message, query, tool-tip and file dialogs keep their class).
        PooledString DialogClassOf(const PooledString& className)
        {
            static const PooledString plain("IDialog");
            static const PooledString kept[] = {PooledString("DialogMessage"), PooledString("DialogQuery"),
                                                PooledString("DialogToolTip"), PooledString("DialogFiles"),
                                                PooledString("DialogOpenFile")};
            for (const PooledString& name : kept)
                if (className == name && IsRegionClassRegistered(name))
                    return name;
            return plain;
        }
    }

    Region* LoadRegionTree(const ConfigNode& item, bool asDialog, const char* source)
    {
        DescriptionScope scope(source);
        PooledString className;
        item.GetString(className);
        if (className.IsEmpty())
            return nullptr;
        Region* region = CreateRegionByClassName(asDialog ? DialogClassOf(className) : className);
        if (!region)
        {
            Log::Print(Log::GetSource("Interface"), "Dialog description %s: no region class '%s'\n",
                       LoadingDescriptionName(), asDialog ? DialogClassOf(className).Text() : className.Text());
            return nullptr;
        }
        RegionList building;
        region->AddToList(building);
        // A child that cannot be made ends the load; what was made stays. Regions nested deeper than a tree holds
        // are another matter: the tree would be the description cut short, so the description is refused whole.
        ConfigNarrowingWatch watch;
        region->LoadFromItem(item, building);
        region->Unlink();
        while (Region* stray = building.first)
        {
            stray->Unlink();
            ReleaseTree(stray);
        }
        if (t_tooDeep > 0)
        {
            const int32_t depth = std::max(t_tooDeep, DescriptionDepth(item, W(Words::kNode).Handle()));
            Log::Print(Log::GetSource("Interface"),
                       "Dialog description %s: its regions nest %d deep, deeper than the %d a region tree holds: "
                       "it is not loaded\n",
                       LoadingDescriptionName(), int(depth), FocusChain::kMaxDepth);
            ReleaseTree(region);
            return nullptr;
        }
        // A number no whole-number key can take: the regions read it as the stored format defines, which is not
        // what the description says, so the description is refused whole.
        if (watch.HasFault())
        {
            Log::Print(Log::GetSource("Interface"), "Dialog description %s: %s: it is not loaded\n",
                       LoadingDescriptionName(), watch.Fault().c_str());
            ReleaseTree(region);
            return nullptr;
        }
        return region;
    }

    namespace
    {
        void ReleaseSubtree(Region* region)
        {
            while (Region* child = region->GetLastChild())
            {
                child->Unlink();
                ReleaseSubtree(child);
            }
            region->Release();
        }
    }

    void ReleaseTree(Region* region)
    {
        if (!region)
            return;
        // A tree released without RemoveRegion may still be timed or in a focus chain.
        DesktopLink::ForgetTree(region);
        ReleaseSubtree(region);
    }
}
