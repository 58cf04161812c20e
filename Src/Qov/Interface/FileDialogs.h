#pragma once
// The toolkit's two file choosers. UI::DialogFiles lists a folder of a resource database: its folders, the files
// matching a wildcard list, and the inner names of its ".txt" descriptors and ".alias" redirections, and reports
// the chosen path. UI::DialogOpenFile browses the folders of the substitution "IK" and reports the chosen full
// path through "OnOpen"; made in code, it builds its own window (SetDefaults).
//
// Both keep their path inside their root: a folder is entered by joining into a scratch buffer, "." and ".." are
// resolved, and a path that would climb above the root or not fit is refused with the current one kept.
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelStandard/Files/Path.h"

#include <string>
#include <vector>

namespace Qov::UI
{
    class EditBox;
    class Scroller;
    class Static;

    // Joins a folder name onto a folder path and resolves "." and ".."; the result ends with '/' (and starts with
    // one when `rooted`). False, with `path` unchanged, when the result would leave the root or not fit.
    bool EnterFolderInside(char* path, const char* name, bool rooted);

    class DialogFiles : public Dialog
    {
    public:
        bool BindParts() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;

        // Fills "List" from the current folder of the database (folders, matching files, inner names).
        void FillList();

        // What the owner gives the dialog: the database listed and the folder "DefPath" returns to.
        void SetDatabaseName(const PooledString& name) { m_databaseName = name; }
        void SetDefaultPath(const char* path);
        // The folder listed; false (path kept) when it lies outside the database's root or does not fit.
        bool SetCurrentPath(const char* path);

        const PooledString& GetResult() const { return m_result; }
        const PooledString& GetFileName() const { return m_fileName; }
        const PooledString& GetDatabaseName() const { return m_databaseName; }
        const PooledString& GetCurrentPath() const { return m_currentPath; }
        const PooledString& GetDefaultPath() const { return m_defaultPath; }
        const PooledString& GetWildcards() const { return m_wildcards; }

        // The commands of the parts.
        bool ListSelect();
        bool ListChoose();
        bool OpenFile();
        bool UpPath();
        bool DefPath();
        bool WildcardsChanged();
        bool DirChanged();
        bool CloseFiles();

    protected:
        ~DialogFiles() override = default;
        Region* Part(const char* name) { return FindDescendant(PooledString(name)); }
        // "Dir" shows the current path.
        void ShowPath();
        // Adds a found entry to the list when it is a file whose name (as found) matches the wildcards.
        void AddFound(Scroller* list, const char* found, const char* wildcards);

        PooledString m_result;
        PooledString m_fileName;
        PooledString m_databaseName;
        PooledString m_currentPath;
        PooledString m_defaultPath;
        PooledString m_folderText;
        int32_t m_reserved = 0;
        PooledString m_wildcards;
        SharedRef<CallBackBase> m_onOpen;
        SharedRef<CallBackBase> m_onSelect;
    };

    class DialogOpenFile : public Dialog
    {
    public:
        static constexpr const char* kSubstitution = "IK";
        enum OpenFlags : uint8_t
        {
            kFullPath = 1u << 0,
        };
        // A folder or file of the current path: what the list shows (base name, extension) and the name found.
        struct Entry
        {
            std::string name;
            std::string extension;
            std::string found;
        };

        DialogOpenFile();

        bool BindParts() override;
        void SetDefaults() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;

        // ---- DialogOpenFile's own, in slot order. ----
        virtual void AddFileEntry(const Entry& entry, int kind);
        virtual void AfterRescan() {}
        virtual void Rescan();
        virtual void FileEntrySelected(const Entry& entry);
        virtual bool OpenFile();

        // A folder of the list chosen: its found name is joined onto the current path.
        void FolderEntrySelected(const Entry& entry);
        // The path shown and listed; a "prefix:" part becomes the prefix. False (path kept) when it would leave
        // the root of "IK" or does not fit.
        bool SetBrowsePath(const char* path);
        bool UpDir();
        bool RootDir();
        bool WildcardsChanged();

        const char* GetCurrentPath() const { return m_currentPath; }
        const PooledString& GetPrefix() const { return m_prefix; }
        const PooledString& GetWildcards() const { return m_wildcards; }
        // The full path "Open" reported last.
        const PooledString& GetOpenedPath() const { return m_opened; }
        const std::vector<Entry>& GetFolders() const { return m_folders; }
        const std::vector<Entry>& GetFiles() const { return m_files; }

        // Keeps only the root of a path: the text up to the first slash after a ':' (or the leading slash),
        // followed by what comes after the last slash.
        static void PathToRoot(char* path);
        // Inserts before the first entry whose name, ignoring case, is not less than the new one.
        static void InsertSorted(std::vector<Entry>& list, Entry entry);

    protected:
        ~DialogOpenFile() override = default;
        void ShowPath();

        std::vector<Entry> m_folders;
        std::vector<Entry> m_files;
        SharedRef<CallBackBase> m_onOk;
        SharedRef<CallBackBase> m_onOpen;
        PooledString m_wildcards;
        char m_currentPath[kMaxPath] = {'/', 0};
        PooledString m_prefix;
        Scroller* m_list = nullptr;
        EditBox* m_fileEdit = nullptr;
        EditBox* m_wildcardsEdit = nullptr;
        Static* m_pathEdit = nullptr;
        uint8_t m_openFlags = kFullPath;
        PooledString m_opened;
    };
}
