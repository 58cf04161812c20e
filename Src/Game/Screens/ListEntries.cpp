/*
 * Builds and reads the entries of a page's scrolling list. A page hands its first list item to the
 * template, which holds the only reference to it, and each new entry is a clone that is labelled,
 * sized and then given to the list. Emptying a list only closes its entries, so lookups have to
 * pass over closed ones until they are deleted. The remaining helpers move text between controls
 * and strings, turning null into empty text.
 */
#include "Game/Screens/ListEntries.h"

#include "Game/Screens/ScreenControls.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Scroller.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace Trellan {

using Qov::UI::Region;
namespace RegionFlag = Qov::UI::RegionFlag;

void PageControls::Find(Qov::UI::Dialog* dialog, const char* layout)
{
    // Cleared before the checks, so a failed lookup leaves no pointers of an earlier dialog
    // behind.
    m_found.clear();
    const LayoutControls* names = FindScreenControls(layout);
    if (!dialog || !names)
        return;
    // A control the dialog lacks is stored with a null region, so Get answers null for it just as
    // for an unknown name.
    for (const char* name : names->names)
        m_found.emplace_back(name, dialog->FindDescendant(Qov::PooledString(name)));
}

Region* PageControls::Get(const char* name) const
{
    for (const auto& [found, region] : m_found)
        if (found == name)
            return region;
    return nullptr;
}

void SortNames(std::vector<std::string>& names)
{
    // Compares letters in lower case, then length, then exact characters: "Bridge", "bridge",
    // "Bridge2". The last step gives names that differ only in case a fixed order, which std::sort
    // alone would not keep.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
        {
            // The cast matters: tolower is undefined for a negative char, which a letter beyond
            // ASCII may be.
            const int x = std::tolower(static_cast<unsigned char>(a[i]));
            const int y = std::tolower(static_cast<unsigned char>(b[i]));
            if (x != y)
                return x < y;
        }
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
}

bool ListEntryTemplate::Take(Region* region, Qov::UI::Scroller* list)
{
    auto* entry = dynamic_cast<Qov::UI::Switch*>(region);
    if (!entry)
        return false;
    // Dropped only once the new region has proved to be a switch; a refused region leaves the old
    // template in place.
    Drop();
    m_template = entry;
    if (list)
        list->RemoveItem(entry);
    // Out of the tree at once, whose reference it keeps from now on: the desktop's next update must not
    // release it, and its copies must not inherit the closing. A chosen entry stays on when clicked again.
    entry->Unlink();
    entry->SetFlag(RegionFlag::kClosed, false);
    entry->SetFlag(RegionFlag::kVisible, true);
    entry->SetFlag(RegionFlag::kLatchOn, true);
    return true;
}

void ListEntryTemplate::Drop()
{
    if (m_template)
        m_template->Release();
    m_template = nullptr;
}

Qov::UI::Switch* ListEntryTemplate::Add(Qov::UI::Dialog* dialog, Qov::UI::Scroller* list, const char* name,
                                        bool select)
{
    if (!m_template || !dialog || !list)
        return nullptr;
    // A copy is made inside a dialog, so its looks resolve against the dialog's database.
    dialog->AddChild(m_template);
    Region* copy = m_template->Clone();
    m_template->Unlink();
    auto* entry = dynamic_cast<Qov::UI::Switch*>(copy);
    if (!entry)
    {
        // The list never adopted this copy, so its reference is given up here.
        if (copy)
            copy->Release();
        return nullptr;
    }
    const Qov::PooledString label(name ? name : "");
    entry->SetOn(select);
    entry->SetOnText(label);
    entry->SetOffText(label);
    entry->SetName(label);
    // One template serves lists of any width: each copy spans its list, the slider's room left free.
    entry->SetSize({std::max<int32_t>(list->GetWidth() - kSliderRoom, 1), entry->GetHeight()});
    list->AdoptChild(entry);
    // Selecting waits until the list has adopted the entry, because the selection is made among
    // the list's items.
    if (select)
        entry->SelectInGroup();
    return entry;
}

void EmptyList(Qov::UI::Scroller* list)
{
    if (!list)
        return;
    list->ClearItems();
    if (Qov::UI::ListView* view = list->GetView())
        view->DeselectCurrent();
}

Qov::UI::Switch* FindEntry(Qov::UI::Scroller* list, const std::function<bool(Qov::UI::Switch*)>& match)
{
    if (!list)
        return nullptr;
    std::vector<Region*> items;
    list->CollectItems(items);
    for (Region* item : items)
        if (auto* entry = dynamic_cast<Qov::UI::Switch*>(item))
            if (!entry->HasFlag(RegionFlag::kClosed) && match(entry))
                return entry;
    return nullptr;
}

void ChooseEntry(Qov::UI::Switch* entry)
{
    if (!entry)
        return;
    entry->SetOn(true);
    entry->SelectInGroup();
}

Qov::PooledString EntryText(Region* entry)
{
    if (auto* item = dynamic_cast<Qov::UI::Switch*>(entry))
        return item->GetOnText();
    if (auto* box = dynamic_cast<Qov::UI::EditBox*>(entry))
        return box->GetTextValue();
    return Qov::PooledString("");
}

std::string StringOf(const Qov::PooledString& text)
{
    // Building a std::string from a null pointer is undefined, hence the test.
    return text.IsNull() ? std::string() : std::string(text.Text());
}

std::string ControlText(Region* region)
{
    auto* box = dynamic_cast<Qov::UI::EditBox*>(region);
    if (!box)
        return std::string();
    const Qov::PooledString text = box->GetTextValue();
    return text.IsNull() ? std::string() : std::string(text.Text());
}

void ShowText(Region* region, const char* text)
{
    if (auto* box = dynamic_cast<Qov::UI::EditBox*>(region))
        box->SetTextValue(Qov::PooledString(text ? text : ""));
}

} // namespace Trellan
