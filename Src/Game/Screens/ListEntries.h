#pragma once
// The entries of a page's scrolling list: copies of a template switch that the page's description keeps as the
// list's first item. The page takes the template out at its creation and makes one copy per entry; emptying
// the list closes the copies, which the desktop deletes in its next update.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qov::UI {
class Dialog;
class Region;
class Scroller;
class Switch;
}

namespace Trellan {

// What a name the player types (a file or a profile) may hold, and how long it may be.
constexpr const char* kTypedNameCharacters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int32_t kTypedNameLength = 30;

// Names in the order a listing shows them: letters in either case together.
void SortNames(std::vector<std::string>& names);

// The named controls of a page, found once before any list entry exists: entries are named after the files
// and profiles they stand for, and one called "Desc" must not stand in for the page's own "Desc".
class PageControls {
public:
    // Every name the page's layout must hold (ScreenControls), looked up below the dialog.
    void Find(Qov::UI::Dialog* dialog, const char* layout);
    void Clear() { m_found.clear(); }
    Qov::UI::Region* Get(const char* name) const;

private:
    std::vector<std::pair<std::string, Qov::UI::Region*>> m_found;
};

class ListEntryTemplate {
public:
    // What a copy leaves free of its list's width: the vertical slider and the margins.
    static constexpr int32_t kSliderRoom = 24;

    ListEntryTemplate() = default;
    ~ListEntryTemplate() { Drop(); }
    ListEntryTemplate(const ListEntryTemplate&) = delete;
    ListEntryTemplate& operator=(const ListEntryTemplate&) = delete;

    // Keeps the region as the template when it is a switch, out of the list that holds it; false otherwise.
    bool Take(Qov::UI::Region* region, Qov::UI::Scroller* list);
    void Drop();
    Qov::UI::Switch* Get() const { return m_template; }

    // A copy named and labelled `name`, on when `select` is, appended to the list; with `select` it is also
    // selected there, which fires the list's "OnSelect". Null without the template, the dialog or the list.
    Qov::UI::Switch* Add(Qov::UI::Dialog* dialog, Qov::UI::Scroller* list, const char* name, bool select);

private:
    Qov::UI::Switch* m_template = nullptr; // out of its tree, with the reference the tree had
};

// Closes the list's entries and forgets its selection.
void EmptyList(Qov::UI::Scroller* list);
// The first entry of the list that is not closed and for which `match` holds, or null.
Qov::UI::Switch* FindEntry(Qov::UI::Scroller* list, const std::function<bool(Qov::UI::Switch*)>& match);
// Switches the entry on and selects it in its list (its "OnSelect" fires).
void ChooseEntry(Qov::UI::Switch* entry);
// The entry's label: the on text of a switch, else its text.
Qov::PooledString EntryText(Qov::UI::Region* entry);
// The text, "" for a null one.
std::string StringOf(const Qov::PooledString& text);
// The text of an edit box or a static; empty for any other region or none.
std::string ControlText(Qov::UI::Region* region);
// Shows the text in an edit box or a static; nothing for any other region or none.
void ShowText(Qov::UI::Region* region, const char* text);

} // namespace Trellan
