#pragma once
// Lists of top-level regions, and building a region tree from a description item.
#include <cstdint>

namespace Qov
{
    class ConfigNode;
}

namespace Qov::UI
{
    class Region;

    // {first, last, total}: top-level regions in order, and the count of them and all their descendants.
    struct RegionList
    {
        Region* first = nullptr;
        Region* last = nullptr;
        int32_t total = 0;
    };

    // A region tree from a description item: the region of the item's class ("IDialog" with asDialog), loaded in
    // a private list and returned without parent, with the caller's reference. Null for an item without class
    // name or of a class that cannot be made, and for a description whose regions nest deeper than a region tree
    // holds (logged with the description's name and how deep it nests), and for one with a float that no
    // whole-number key can take (logged with the name and the key). `source` names the description in the log.
    Region* LoadRegionTree(const ConfigNode& item, bool asDialog, const char* source = nullptr);

    // Unlinks and releases the children (depth first), then drops one reference of the region.
    void ReleaseTree(Region* region);

    // The description a tree is being loaded from, for log lines ("(unnamed)" outside LoadRegionTree).
    const char* LoadingDescriptionName();

    // Told by a region whose child would nest `depth` deep, deeper than a region tree holds: the tree being loaded
    // misses regions of its description, and LoadRegionTree refuses it whole.
    void NoteLoadingTooDeep(int32_t depth);
}
