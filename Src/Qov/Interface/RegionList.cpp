#include "Qov/Interface/RegionList.h"

#include "Qov/Interface/DesktopLink.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace Qov::UI
{
    namespace
    {
        thread_local const char* t_loadingDescription = nullptr;

        // Names the description for the log lines of one load (loads may nest: a control that loads a part).
        class DescriptionScope
        {
        public:
            explicit DescriptionScope(const char* name) : m_previous(t_loadingDescription)
            {
                if (name)
                    t_loadingDescription = name;
            }
            ~DescriptionScope() { t_loadingDescription = m_previous; }
            DescriptionScope(const DescriptionScope&) = delete;
            DescriptionScope& operator=(const DescriptionScope&) = delete;

        private:
            const char* m_previous;
        };
    }

    const char* LoadingDescriptionName() { return t_loadingDescription ? t_loadingDescription : "(unnamed)"; }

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
        // A child that cannot be made ends the load; what was made stays.
        region->LoadFromItem(item, building);
        region->Unlink();
        while (Region* stray = building.first)
        {
            stray->Unlink();
            ReleaseTree(stray);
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
