/*
 * Lets the player browse folders and pick a file, in one dialog over a resource database and in
 * another over a file substitution, and makes the menu items both of them list. SetDefaults of the
 * second dialog builds a default set of controls; BindParts then looks the controls up by name and
 * ties their events to member functions. Those functions change the current folder or the
 * wildcards and refill the list. Folders that are typed or chosen go through EnterFolderInside,
 * which also gives them the trailing slash that the searches and joins rely on. Opening stores the
 * full path in the dialog first and fires the open callback after, so the handler can read it.
 */
#include "Qov/Interface/FileDialogs.h"

#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/Interface/Window.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Run/Exception.h"

#include <cstring>
#include <strings.h>

namespace Qov::UI
{
    namespace FileParts
    {
        EventId KeyDownOf(const char* name)
        {
            return MakeEventId(EventBits::kDown, InputControlNames::Get().FindKey(PooledString(name)));
        }

        // Wraps a member function without arguments as a callback, so BindParts can tie it to a
        // control's event. The callback is given the plain object pointer.
        template <class T>
        SharedRef<CallBackBase> Member(T* object, bool (T::*member)())
        {
            return SharedRef<CallBackBase>::Adopt(new CallCpp<T>(object, member));
        }

        // A null part is skipped, so a DialogFiles layout may leave out controls it does not need.
        // One callback may be wired to several parts.
        void Wire(Region* part, Words::Word event, const SharedRef<CallBackBase>& callback)
        {
            if (part)
                part->SetCallback(W(event), callback.Get());
        }

        // The cast of a null region is null too, so a missing part and one that holds no value
        // both read as an empty string.
        std::string TextOf(Region* region)
        {
            auto* value = dynamic_cast<Value*>(region);
            const PooledString text = value ? value->GetTextValue() : PooledString();
            return text.IsEmpty() ? std::string() : std::string(text.Text());
        }

        // EditBox is tried first because it can take text without writing its bound item; other
        // value regions get the plain setter. A null region or one of another kind is left alone.
        void Show(Region* region, const char* text)
        {
            if (auto* edit = dynamic_cast<EditBox*>(region))
                edit->SetTextQuiet(PooledString(text));
            else if (auto* value = dynamic_cast<Value*>(region))
                value->SetTextValue(PooledString(text));
        }

        void GiveKeyFocus(Region* region)
        {
            if (Desktop* desktop = Desktop::Get())
                desktop->SetKeyFocus(region);
        }

        // The choice of one entry of the open dialog's list: it carries the entry, so that the name found (with
        // its extension) is what the choice uses, not the text the list shows.
        class EntryChosen : public CallBackBase
        {
        public:
            // The entry is taken by value and kept, because the dialog's own vectors are cleared
            // on each Rescan while the item may still be waiting for a click.
            EntryChosen(DialogOpenFile* dialog, DialogOpenFile::Entry entry, bool folder)
                : m_dialog(dialog), m_entry(std::move(entry)), m_folder(folder)
            {
            }
            bool Invoke() override
            {
                if (m_folder)
                    m_dialog->FolderEntrySelected(m_entry);
                else
                    m_dialog->FileEntrySelected(m_entry);
                return true;
            }
            bool Invoke(int32_t) override { return Invoke(); }

        private:
            ~EntryChosen() override = default;
            DialogOpenFile* m_dialog;
            DialogOpenFile::Entry m_entry;
            bool m_folder;
        };
    }

    // Resolves name against path and writes the result back as a folder with a trailing slash:
    // "a/b/" with "c" gives "a/b/c/", or "/a/b/c/" when rooted. A null or empty name resolves path
    // itself. On false, path is unchanged. The buffer behind path must be able to hold as much as
    // a PathBuffer, since no length is passed.
    bool EnterFolderInside(char* path, const char* name, bool rooted)
    {
        // Joined into a scratch buffer: a join that does not fit empties its destination.
        PathBuffer joined(path);
        if (name && *name && !PathAppend(joined, name))
            return false;
        // The test for leaving the root comes before normalizing, while the ".." parts are still
        // there to be judged.
        if (!PathStaysInside(joined) || !PathNormalize(joined))
            return false;
        // The root itself has nothing to append and gets no extra slash: it stays "/" when rooted
        // and "" otherwise.
        PathBuffer result(rooted ? "/" : "");
        if (joined.text[0] && (!PathAppend(result, joined) || !PathAddTrailingSlash(result)))
            return false;
        // Written last, when no step can fail any more, so callers may pass their current path and
        // keep it on refusal. The added one copies the terminator.
        std::memcpy(path, result.text, std::strlen(result.text) + 1);
        return true;
    }

    // ---- The desktop's file list entries. ----

    MenuItem* Desktop::CreateFileEntry(const char* name, const char* extension, int kind)
    {
        // Indexed by kind. Kind 0 has no prefix, so the extension alone names the icons; kind 2
        // with "txt" asks for "CkFileTypetxt".
        static const char* const kPrefixes[] = {"", "CkDirType", "CkFileType", "CkTrueType"};
        // A kind outside the table falls back to 0, which keeps the index in range.
        if (kind < 0 || kind > 3)
            kind = 0;
        const char* fallback = kind == 1 ? "CkDirTypeDefault" : "CkFileTypeDefault";
        auto* item = new MenuItem();
        item->SetDefaults();
        if (extension && *extension)
        {
            item->SetIcons((std::string(kPrefixes[kind]) + extension).c_str());
            // The normal icon stands for the whole set: when it does not resolve, all icons are
            // taken from the default for the kind.
            if (!item->GetIcon(EditBox::kIconNormal).IsResolved())
                item->SetIcons(fallback);
        }
        else
            item->SetIcons(fallback);
        // The borders come from the default look even when the extension has icons of its own, so
        // entries of one kind share a frame.
        item->SetBorders(fallback);
        const PooledString text(name ? name : "");
        // Both states get the same text, so the label does not change when the item is switched.
        item->SetOnText(text);
        item->SetOffText(text);
        item->BindParts();
        // Fitted last, once icons, borders and texts are set, since the size depends on them.
        item->FitToContent();
        return item;
    }

    // ---- DialogFiles. ----

    void DialogFiles::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // The two events this dialog fires itself are held here; other events go on to Dialog.
        if (event == W(Words::kOnOpen))
            m_onOpen = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnSelect))
            m_onSelect = SharedRef<CallBackBase>(callback);
        else
            Dialog::SetCallback(event, callback);
    }

    // Ties the controls to this dialog by part name. Typing a name and pressing the Open button
    // share one callback, and so do the ways to close. The list is not filled here; that happens
    // when a handler calls FillList.
    bool DialogFiles::BindParts()
    {
        const SharedRef<CallBackBase> close = FileParts::Member(this, &DialogFiles::CloseFiles);
        FileParts::Wire(Part("Wildcards"), Words::kOnUpdate, FileParts::Member(this, &DialogFiles::WildcardsChanged));
        FileParts::Wire(Part("Dir"), Words::kOnUpdate, FileParts::Member(this, &DialogFiles::DirChanged));
        Region* list = Part("List");
        FileParts::Wire(list, Words::kOnSelect, FileParts::Member(this, &DialogFiles::ListSelect));
        FileParts::Wire(list, Words::kOnDoubleClickSelect, FileParts::Member(this, &DialogFiles::ListChoose));
        FileParts::Wire(Part("UpPath"), Words::kOnClick, FileParts::Member(this, &DialogFiles::UpPath));
        FileParts::Wire(Part("DefPath"), Words::kOnClick, FileParts::Member(this, &DialogFiles::DefPath));
        const SharedRef<CallBackBase> open = FileParts::Member(this, &DialogFiles::OpenFile);
        FileParts::Wire(Part("Open"), Words::kOnClick, open);
        FileParts::Wire(Part("Cancel"), Words::kOnClick, close);
        Region* filename = Part("Filename");
        FileParts::Wire(filename, Words::kOnUpdate, open);
        // Escape closes by two routes: the filename box's own escape event here, and the key bound
        // to the dialog below.
        FileParts::Wire(filename, Words::kOnEscape, close);
        FileParts::Wire(Part("Window"), Words::kOnClose, close);
        BindCallback(FileParts::KeyDownOf("KC_Esc"), close.Get());
        FileParts::Show(filename, "");
        FileParts::GiveKeyFocus(filename);
        SetFlag(RegionFlag::kInput, true);
        return Dialog::BindParts();
    }

    // Resolved from an empty start, so the path counts from the database's root. A refused path
    // leaves the earlier default in place.
    void DialogFiles::SetDefaultPath(const char* path)
    {
        PathBuffer checked;
        if (EnterFolderInside(checked, path, false))
            m_defaultPath = PooledString(checked.text);
    }

    // Counts from the root, not from the folder now listed. It neither shows the path nor refills
    // the list, so the caller does both as needed; on false the current folder stays.
    bool DialogFiles::SetCurrentPath(const char* path)
    {
        PathBuffer checked;
        if (!EnterFolderInside(checked, path, false))
            return false;
        m_currentPath = PooledString(checked.text);
        return true;
    }

    void DialogFiles::ShowPath() { FileParts::Show(Part("Dir"), m_currentPath.IsEmpty() ? "" : m_currentPath.Text()); }

    void DialogFiles::AddFound(Scroller* list, const char* found, const char* wildcards)
    {
        // The wildcards are matched against the name as it was found, before its directory is cut
        // off.
        if (!PathMatchWildcard(found, wildcards))
            return;
        PathBuffer name(found);
        PathStripDirectory(name);
        PathBuffer extension(name);
        // What is left after the base name goes picks the icon; the label keeps the whole name.
        PathRemoveBaseName(extension);
        list->AppendItem(Desktop::CreateFileEntry(name, extension, 0));
    }

    // Rebuilds the list from the database: first the folder's own entries, then the names that
    // descriptor files stand for. Without a database of that name the list is left empty.
    void DialogFiles::FillList()
    {
        auto* list = dynamic_cast<Scroller*>(Part("List"));
        if (!list)
            return;
        // The box is read afresh when the layout has one; otherwise the wildcards set earlier stay
        // in force.
        if (Region* wildcards = Part("Wildcards"))
            m_wildcards = PooledString(FileParts::TextOf(wildcards).c_str());
        const std::string patterns = m_wildcards.IsEmpty() ? std::string() : m_wildcards.Text();
        list->ClearItems();
        list->Refresh();
        ResourceDatabase* database = FindResourceDatabase(m_databaseName);
        const std::string folder = m_currentPath.IsEmpty() ? std::string() : m_currentPath.Text();
        if (database)
        {
            ResourceSearch search;
            for (bool found = search.First((folder + "*").c_str(), database); found; found = search.Next())
            {
                const FileEntryRecord& entry = search.entry;
                if (entry.attributes & FileEntryRecord::kDirectory)
                {
                    PathBuffer name(entry.name);
                    PathStripDirectory(name);
                    // Folders skip the wildcards. The slash added to the label is what OpenFile
                    // later looks for to tell a folder from a file, so it must stay in the text.
                    if (!name.text[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..") ||
                        !PathAddTrailingSlash(name))
                        continue;
                    list->AppendItem(Desktop::CreateFileEntry(name, "", 1));
                }
                else
                    AddFound(list, entry.name, patterns.c_str());
            }
            // Descriptors and redirections list under the name they stand for.
            for (const char* kind : {".txt", ".alias"})
                for (bool found = search.First((folder + "*.*" + kind).c_str(), database); found;
                     found = search.Next())
                {
                    // The first search has already listed the folders.
                    if (search.entry.attributes & FileEntryRecord::kDirectory)
                        continue;
                    std::string inner = search.entry.name;
                    // Cuts the descriptor's suffix: "a.png.txt" loses four characters and lists as
                    // "a.png" if that name matches the wildcards. The min keeps the unsigned
                    // subtraction from wrapping on a shorter name.
                    inner.resize(inner.size() - std::min(inner.size(), std::strlen(kind)));
                    AddFound(list, inner.c_str(), patterns.c_str());
                }
        }
        // Sorted once at the end, because the searches append one after another in the order they
        // find names.
        list->SortItems(true, true);
    }

    // Copies the chosen label into the filename box, then tells the listener, so both the field
    // and the box hold the new name when the callback runs.
    bool DialogFiles::ListSelect()
    {
        const std::string text = FileParts::TextOf(Part("List"));
        m_fileName = PooledString(text.c_str());
        FileParts::Show(Part("Filename"), text.c_str());
        Fire(m_onSelect);
        return true;
    }

    bool DialogFiles::ListChoose()
    {
        // Must come first: OpenFile takes its name from the filename box, which this fills.
        ListSelect();
        return OpenFile();
    }

    // Acts on the filename box: a name with a slash changes the folder, another name is opened, an
    // empty one does nothing. It does not close the dialog itself; that is left to the open
    // callback.
    bool DialogFiles::OpenFile()
    {
        Region* filename = Part("Filename");
        const std::string name = FileParts::TextOf(filename);
        m_fileName = PooledString(name.c_str());
        const char* current = m_currentPath.IsEmpty() ? "" : m_currentPath.Text();
        if (name.find('/') != std::string::npos)
        {
            // A folder typed or chosen: entered when the database has it and it stays inside the database.
            PathBuffer entered(current);
            ResourceDatabase* database = FindResourceDatabase(m_databaseName);
            if (database && EnterFolderInside(entered, name.c_str(), false))
            {
                // The folder is looked up as an entry, so its trailing slash is dropped: "maps/"
                // is searched as "maps". An empty path is the root, which has no entry of its own
                // and counts as present.
                std::string folder = entered.text;
                if (!folder.empty())
                    folder.pop_back();
                ResourceSearch search;
                const bool exists = folder.empty() ||
                                    (search.First(folder.c_str(), database) &&
                                     (search.entry.attributes & FileEntryRecord::kDirectory));
                if (exists)
                {
                    m_currentPath = PooledString(entered.text);
                    ShowPath();
                    FillList();
                }
            }
            // The box is emptied whether or not the folder was entered, ready for a file name.
            FileParts::Show(filename, "");
            FileParts::GiveKeyFocus(filename);
            return true;
        }
        if (name.empty())
            return true;
        // The current folder already ends in a slash, so the name is added as it is: "maps/" and
        // "a.png" give "maps/a.png". A result that does not fit opens nothing.
        PathBuffer result(current);
        if (!PathAppendN(result, name.c_str(), int(name.size())))
            return true;
        m_result = PooledString(result.text);
        Fire(m_onOpen);
        return true;
    }

    bool DialogFiles::UpPath()
    {
        // Cut in a scratch copy, then stored back as a new pooled string.
        PathBuffer path(m_currentPath.IsEmpty() ? "" : m_currentPath.Text());
        PathRemoveParentDirectory(path);
        m_currentPath = PooledString(path.text);
        ShowPath();
        FillList();
        return true;
    }

    bool DialogFiles::DefPath()
    {
        m_currentPath = m_defaultPath;
        ShowPath();
        FillList();
        return true;
    }

    bool DialogFiles::WildcardsChanged()
    {
        m_wildcards = PooledString(FileParts::TextOf(Part("Wildcards")).c_str());
        FillList();
        return true;
    }

    bool DialogFiles::DirChanged()
    {
        // The typed text is kept in m_folderText even when the folder is refused.
        const std::string text = FileParts::TextOf(Part("Dir"));
        m_folderText = PooledString(text.c_str());
        // A folder above the database's root (or too long) is refused: the listed one stays.
        if (!SetCurrentPath(text.c_str()))
        {
            ShowPath();
            return true;
        }
        FillList();
        return true;
    }

    // Gives Close the bool signature that a wired member function needs.
    bool DialogFiles::CloseFiles()
    {
        Close();
        return true;
    }

    // ---- DialogOpenFile. ----

    DialogOpenFile::DialogOpenFile() = default;

    void DialogOpenFile::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnOpen))
            m_onOpen = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnOk))
            m_onOk = SharedRef<CallBackBase>(callback);
        else
            Dialog::SetCallback(event, callback);
    }

    // Builds a complete default dialog in code: a window, its controls and their anchors. If no
    // window can be created the dialog stays without controls, and BindParts will report the first
    // one missing.
    void DialogOpenFile::SetDefaults()
    {
        Dialog::SetDefaults();
        SetFlag(RegionFlag::kPopup, false);
        auto* window = dynamic_cast<Window*>(CreateRegionByClassName("Window"));
        if (!window)
            return;
        window->SetDefaults();
        window->SetName(W(Words::kWindow));
        if (window->GetTitle())
            window->GetTitle()->SetTextQuiet(PooledString("Open"));
        window->SetRect(Rect{0, 0, 350, 385});
        window->LayOutView();
        window->SetCallback(W(Words::kOnClose), GetCallback(W(Words::kDoClose)));
        AddChild(window);
        struct PartSpec
        {
            const char* className;
            const char* name;
            const char* text;
            Rect rect;
        };
        // The names must match those BindParts looks up. Entries without a name are plain labels.
        // A null text leaves the control's text as its defaults set it, while "" clears it.
        static const PartSpec kParts[] = {
            {"Button", "RootDirButton", "/", {290, 5, 20, 20}},
            {"Button", "UpDirButton", "^", {313, 5, 20, 20}},
            {"Static", "PathEdit", nullptr, {5, 5, 280, 20}},
            {"Scroller", "List", nullptr, {5, 30, 325, 250}},
            {"Static", nullptr, "Filename", {5, 285, 60, 20}},
            {"EditBox", "FileEdit", "", {70, 285, 200, 20}},
            {"Static", nullptr, "File mask", {5, 310, 60, 20}},
            {"EditBox", "Wildcards", nullptr, {70, 310, 200, 20}},
            {"Button", "OpenButton", "Open", {285, 285, 48, 20}},
            {"Button", "CancelButton", "Cancel", {285, 310, 48, 20}},
        };
        const Size whole = window->GetSize();
        // The controls go into the window's inner view when there is one, else straight into the
        // window.
        Region* client = window->GetView() ? static_cast<Region*>(window->GetView()->GetView()) : window;
        if (!client)
            client = window;
        for (const PartSpec& spec : kParts)
        {
            Region* part = CreateRegionByClassName(spec.className);
            // A class that cannot be created is passed over here; BindParts notices if the part
            // was a required one.
            if (!part)
                continue;
            part->SetDefaults();
            part->SetRect(spec.rect);
            if (spec.name)
                part->SetName(PooledString(spec.name));
            if (spec.text)
                FileParts::Show(part, spec.text);
            // Every side follows the window in proportion, so the layout scales with it.
            Anchors anchors;
            // Anchors are in 1024ths of the window's size, rounded down. With a window of 350 by
            // 385, RootDirButton gets left 290 * 1024 / 350 = 848, top 13, right 906 and bottom
            // 66.
            anchors.left = spec.rect.x * 1024 / whole.width;
            anchors.top = spec.rect.y * 1024 / whole.height;
            anchors.right = (spec.rect.x + spec.rect.width) * 1024 / whole.width;
            anchors.bottom = (spec.rect.y + spec.rect.height) * 1024 / whole.height;
            anchors.anchored = 1 | 2 | 4 | 8;
            part->SetAnchors(anchors);
            client->AddChild(part);
        }
        BindCallback(FileParts::KeyDownOf("KC_Esc"), GetCallback(W(Words::kDoClose)));
    }

    // Unlike DialogFiles, all nine named parts are required here, and the casts make a part of the
    // wrong class count as missing. The check runs before any wiring, so a failed bind attaches no
    // callbacks.
    bool DialogOpenFile::BindParts()
    {
        Region* window = FindDescendant(W(Words::kWindow));
        m_list = dynamic_cast<Scroller*>(FindDescendant(W(Words::kList)));
        m_fileEdit = dynamic_cast<EditBox*>(FindDescendant(PooledString("FileEdit")));
        m_wildcardsEdit = dynamic_cast<EditBox*>(FindDescendant(PooledString("Wildcards")));
        m_pathEdit = dynamic_cast<Static*>(FindDescendant(PooledString("PathEdit")));
        Region* open = FindDescendant(PooledString("OpenButton"));
        Region* up = FindDescendant(PooledString("UpDirButton"));
        Region* root = FindDescendant(PooledString("RootDirButton"));
        Region* cancel = FindDescendant(PooledString("CancelButton"));
        const struct
        {
            // Plain void pointers let parts of different classes share one table; they are tested
            // for null and not used otherwise.
            const void* part;
            const char* name;
        } needed[] = {{window, "Window"},       {m_list, "List"},          {m_fileEdit, "FileEdit"},
                      {m_wildcardsEdit, "Wildcards"}, {m_pathEdit, "PathEdit"}, {open, "OpenButton"},
                      {up, "UpDirButton"},      {root, "RootDirButton"},   {cancel, "CancelButton"}};
        for (const auto& n : needed)
            if (!n.part)
            {
                ReportMissingPart(this, n.name);
                return false;
            }
        CallBackBase* close = GetCallback(W(Words::kDoClose));
        // Opening closes the dialog by default. This replaces an open callback set earlier, so a
        // caller's own must be set after BindParts.
        m_onOpen = SharedRef<CallBackBase>(close);
        FileParts::Wire(open, Words::kOnClick, FileParts::Member(this, &DialogOpenFile::OpenFile));
        cancel->SetCallback(W(Words::kOnClick), close);
        FileParts::Wire(m_wildcardsEdit, Words::kOnUpdate, FileParts::Member(this, &DialogOpenFile::WildcardsChanged));
        FileParts::Wire(up, Words::kOnClick, FileParts::Member(this, &DialogOpenFile::UpDir));
        FileParts::Wire(root, Words::kOnClick, FileParts::Member(this, &DialogOpenFile::RootDir));
        BindCallback(FileParts::KeyDownOf("KC_Esc"), close);
        if (ListView* view = m_list->GetView())
            view->SetArrange(Group::kArrangeVerticalTiled);
        m_wildcards = PooledString("*.*");
        // Only the starting state is set here; the list is filled by Rescan.
        std::strcpy(m_currentPath, "/");
        m_prefix = PooledString("");
        FileParts::GiveKeyFocus(m_fileEdit);
        SetFlag(RegionFlag::kInput, true);
        return true;
    }

    void DialogOpenFile::ShowPath()
    {
        if (m_pathEdit)
            m_pathEdit->SetTextQuiet(PooledString(m_currentPath));
    }

    // Keeps the list in order of shown name, ignoring case. The extension is not compared, and an
    // equal name goes in front of the one already there: if "map.txt" is found before "map.png",
    // the png entry comes first.
    void DialogOpenFile::InsertSorted(std::vector<Entry>& list, Entry entry)
    {
        auto at = list.begin();
        while (at != list.end() && strcasecmp(at->name.c_str(), entry.name.c_str()) < 0)
            ++at;
        list.insert(at, std::move(entry));
    }

    // Reads the current folder into two sorted vectors, then makes the list items, folders before
    // files. The vectors and the list are emptied first, so a failed search leaves no entries from
    // the previous folder.
    void DialogOpenFile::Rescan()
    {
        if (m_list)
            m_list->ClearItems();
        m_folders.clear();
        m_files.clear();
        const std::string wildcards = m_wildcards.IsEmpty() ? std::string() : m_wildcards.Text();
        PathBuffer pattern(m_currentPath);
        try
        {
            File::Find find;
            // Every name: the wildcards choose among files only, folders are always listed.
            for (bool found = PathAppendN(pattern, "*", 1) && find.OpenInSubst(pattern, kSubstitution); found;
                 found = find.Next())
            {
                const FileEntryRecord& record = find.GetEntry();
                const char* name = PathFindFileName(record.name);
                if (!*name)
                    continue;
                // "." and ".." stay in the list: choosing them is resolved against the current path.
                const bool relative = !std::strcmp(name, ".") || !std::strcmp(name, "..");
                Entry entry;
                entry.found = name;
                const char* dot = std::strrchr(name, '.');
                // Split at the last dot: "a.tar.gz" shows as "a.tar" with extension "gz". A name
                // whose sole dot leads, such as ".cfg", stays whole. The relative test is needed
                // for "..", whose last dot is not its first character.
                if (dot && dot != name && !relative)
                {
                    entry.name.assign(name, size_t(dot - name));
                    entry.extension = dot + 1;
                }
                else
                    entry.name = name;
                if (record.attributes & FileEntryRecord::kDirectory)
                    InsertSorted(m_folders, std::move(entry));
                else if (PathMatchWildcard(name, wildcards.c_str()))
                    InsertSorted(m_files, std::move(entry));
            }
        }
        catch (const FileEx&)
        {
            // Without the substitution there is nothing to list.
        }
        // Called when both vectors are complete but before items are made from them.
        AfterRescan();
        for (const Entry& entry : m_folders)
            AddFileEntry(entry, 1);
        for (const Entry& entry : m_files)
            AddFileEntry(entry, 2);
    }

    void DialogOpenFile::AddFileEntry(const Entry& entry, int kind)
    {
        if ((kind != 1 && kind != 2) || !m_list)
            return;
        MenuItem* item = Desktop::CreateFileEntry(entry.name.c_str(), entry.extension.c_str(), kind);
        // The callback gets its own copy of the entry and remembers whether it is a folder, which
        // decides what a choice does.
        auto chosen = SharedRef<CallBackBase>::Adopt(new FileParts::EntryChosen(this, entry, kind == 1));
        item->SetCallback(W(Words::kOnSelect), chosen.Get());
        m_list->AdoptChild(item);
    }

    void DialogOpenFile::FolderEntrySelected(const Entry& entry)
    {
        PathBuffer path(m_currentPath);
        // The folder's own name, dots and all; a path that would leave "IK" or not fit keeps the current one.
        if (!EnterFolderInside(path, entry.found.c_str(), true))
            return;
        SetBrowsePath(path);
        // Entry belongs to the callback of a list item, and this clears the list, so entry must
        // not be read after it.
        Rescan();
    }

    // Takes a folder with an optional prefix before a colon: "ab:maps" sets the prefix "ab" and
    // the folder "/maps/". Without a colon the prefix stays as it was. It shows the path but does
    // not refill the list, so callers follow it with Rescan.
    bool DialogOpenFile::SetBrowsePath(const char* path)
    {
        const char* colon = std::strchr(path, ':');
        PathBuffer next;
        if (colon)
        {
            if (!EnterFolderInside(next, colon + 1, true))
                return false;
            // Stored after the folder is accepted, so a refused path changes neither prefix nor
            // folder.
            m_prefix = PooledString(std::string(path, size_t(colon - path)).c_str());
        }
        else if (!EnterFolderInside(next, path, true))
            return false;
        std::memcpy(m_currentPath, next.text, std::strlen(next.text) + 1);
        ShowPath();
        return true;
    }

    // Puts the name as found, extension included, into the box, since the list shows it without.
    // Opening waits for the button.
    void DialogOpenFile::FileEntrySelected(const Entry& entry)
    {
        if (m_fileEdit)
            m_fileEdit->SetTextQuiet(PooledString(entry.found.c_str()));
    }

    // Joins prefix, current folder and typed name into m_opened, then fires the open callback. An
    // empty name, or a path that does not fit, leaves the dialog as it is.
    bool DialogOpenFile::OpenFile()
    {
        const std::string name = m_fileEdit ? m_fileEdit->GetEditText() : std::string();
        if (name.empty())
            return true;
        PathBuffer full;
        const char* prefix = m_prefix.IsEmpty() ? "" : m_prefix.Text();
        if (!PathJoin(full, prefix, m_currentPath) || !PathAppend(full, name.c_str()))
            return true;
        m_opened = PooledString(full.text);
        // Held while it runs: the default closes the dialog.
        SharedRef<CallBackBase> onOpen = m_onOpen;
        Fire(onOpen);
        return true;
    }

    bool DialogOpenFile::UpDir()
    {
        PathRemoveParentDirectory(m_currentPath);
        ShowPath();
        Rescan();
        return true;
    }

    // Cuts out everything between the first separator after the prefix and the last one:
    // "ab:/x/y/" becomes "ab:/", and "/x/y.txt" becomes "/y.txt". A path without a separator is
    // unchanged.
    void DialogOpenFile::PathToRoot(char* path)
    {
        const char* colon = std::strchr(path, ':');
        const char* from = colon ? colon + 1 : path;
        const char* first = nullptr;
        for (const char* p = from; *p; ++p)
            if (IsPathSeparator(*p))
            {
                first = p;
                break;
            }
        if (!first)
            return;
        const char* last = first;
        for (const char* p = first; *p; ++p)
            if (IsPathSeparator(*p))
                last = p;
        // The two ranges may overlap, hence memmove. With a single separator, first and last are
        // the same and the tail is moved onto itself.
        std::memmove(path + (first - path) + 1, last + 1, std::strlen(last + 1) + 1);
    }

    bool DialogOpenFile::RootDir()
    {
        PathToRoot(m_currentPath);
        ShowPath();
        Rescan();
        return true;
    }

    // The list is rescanned from disk rather than filtered, because m_files holds just the names
    // that matched the earlier wildcards.
    bool DialogOpenFile::WildcardsChanged()
    {
        m_wildcards = PooledString(m_wildcardsEdit ? m_wildcardsEdit->GetEditText().c_str() : "");
        Rescan();
        return true;
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceDialogFiles(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DialogFiles>(entry); }
    void RegisterInterfaceDialogOpenFile(const PluginEntry& entry)
    {
        UI::RegisterRegionClass<UI::DialogOpenFile>(entry);
    }
}
