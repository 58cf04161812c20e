// The file dialogs: the database folder list with its inner names, entering and leaving folders inside the
// root, the open dialog's sorted folders and files over the substitution "IK", the names it reports and its
// built-in window; and the file list entries' looks.
#include "ControlFixture.h"
#include "ResourceTestData.h"

#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/FileDialogs.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/Interface/Window.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"

#include <filesystem>
#include <set>

namespace QovTest::UI
{
    namespace
    {
        // Gives "" for a region that is no Value, for null and for an empty text. The test on
        // IsEmpty() comes first so that no std::string is built from what Text() returns for an
        // empty one.
        std::string TextOf(Region* region)
        {
            auto* value = dynamic_cast<Value*>(region);
            const PooledString text = value ? value->GetTextValue() : PooledString();
            return text.IsEmpty() ? std::string() : text.Text();
        }

        // The items of a list, without those a refill closed (the desktop deletes them later).
        std::vector<Region*> Live(Region* list)
        {
            std::vector<Region*> items, live;
            // The list is passed as a plain Region but must be a Scroller, since the result of the
            // cast is used directly.
            dynamic_cast<Scroller*>(list)->CollectItems(items);
            for (Region* item : items)
                if (!item->HasFlag(RegionFlag::kClosed))
                    live.push_back(item);
            return live;
        }

        // The texts keep the order of the list, so comparing them with an expected vector checks
        // the sorting along with the content.
        std::vector<std::string> Items(Region* list)
        {
            std::vector<std::string> texts;
            for (Region* item : Live(list))
                texts.push_back(TextOf(item));
            return texts;
        }

        class FileDialogs : public ControlFixture
        {
        protected:
            // A click on a button of the dialog.
            // A press and release on a list entry.
            static void Release(Region* item)
            {
                // Runs the press and the release through one focus chain, as entries of a list
                // react to the pair. Click() below calls OnLeftClick() instead and so reaches a
                // button's action without either.
                FocusChain chain = ChainOf(item);
                item->OnLeftDown(chain, 0);
                item->OnLeftUp(chain, 0, true);
            }
            static void Click(Region* dialog, const char* button)
            {
                // The button is searched by name at any depth, which lets the same helper serve
                // the flat dialog of MakeFiles() and the nested window of the open dialog.
                Region* region = dialog->FindDescendant(PooledString(button));
                ASSERT_NE(region, nullptr) << button;
                FocusChain chain = ChainOf(region);
                region->OnLeftClick(chain, 0);
            }
            void SetUp() override
            {
                // The base fixture is set up before anything else, and the files are written
                // before Db() is called. They include pairs and endings such as a.level with
                // a.level.txt, and b.level.alias, for the tests of inner names.
                ControlFixture::SetUp();
                // The database's folder is its target only when it is there as the database is made.
                for (const char* file : {"Levels/a.level", "Levels/a.level.txt", "Levels/b.level.alias",
                                         "Levels/c.txt", "Levels/sub/d.level", "Levels/sub/deep/e.level"})
                    data.Write(file, "x");
                data.Db();
            }

            // A files dialog with every part, over the database "ui".
            DialogFiles* MakeFiles(const char* wildcards = "*.level")
            {
                // Builds the dialog by hand: first the parts under the names it looks for, then
                // BindParts(), then database, paths and filling. BindParts() has to come after the
                // children are added, since it can only bind what is there.
                auto* dialog = MakeRoot<DialogFiles>("Files", Rect{0, 0, 1024, 768});
                for (const char* name : {"Wildcards", "Dir", "Filename"})
                {
                    auto* edit = Make<EditBox>(name, Rect{0, 0, 100, 20});
                    edit->SetDefaults();
                    dialog->AddChild(edit);
                }
                auto* list = Create<Scroller>("List", Rect{0, 30, 300, 200});
                // Takes the list out of `owned` before the dialog gets it as a child. The list
                // must be in that vector at this point, because erasing the end iterator isn't
                // allowed.
                owned.erase(std::find(owned.begin(), owned.end(), list));
                dialog->AddChild(list);
                for (const char* name : {"UpPath", "DefPath", "Open", "Cancel"})
                    dialog->AddChild(Make<Button>(name, Rect{0, 240, 40, 20}));
                EXPECT_TRUE(dialog->BindParts());
                // The wildcards are set without a commit, so they take effect through the
                // FillList() call at the end, when the database and path are known too.
                Edit(dialog, "Wildcards")->SetTextQuiet(PooledString(wildcards));
                dialog->SetDatabaseName(PooledString("ui"));
                dialog->SetDefaultPath("Levels/");
                EXPECT_TRUE(dialog->SetCurrentPath("Levels/"));
                dialog->FillList();
                return dialog;
            }
            // Returns null if there is no such part or it isn't an edit box; callers pass names
            // that MakeFiles() has created.
            static EditBox* Edit(Region* dialog, const char* name)
            {
                return dynamic_cast<EditBox*>(dialog->FindDescendant(PooledString(name)));
            }
            static void Type(Region* dialog, const char* part, const char* text)
            {
                // Setting the text quietly is only half of typing. It is the Commit() after it
                // that makes the dialog act on the new text.
                Edit(dialog, part)->SetTextQuiet(PooledString(text));
                Edit(dialog, part)->Commit();
            }
            InterfaceTest::Data data;
        };

        TEST_F(FileDialogs, TheListHoldsFoldersAndMatchingFilesOnceUnderTheirInnerNames)
        {
            // Under "*.level" the files a.level and a.level.txt both stand for a.level and give
            // one entry, while b.level.alias shows as b.level. "*.txt" and "*" match the names as
            // stored. A semicolon separates patterns, and folders ignore them, so "z*" still lists
            // "sub/".
            const struct
            {
                const char* wildcards;
                std::vector<std::string> items;
            } cases[] = {
                {"*.level", {"a.level", "b.level", "sub/"}},
                {"a.level;b.level", {"a.level", "b.level", "sub/"}},
                {"*.txt", {"a.level.txt", "c.txt", "sub/"}},
                {"*", {"a.level", "a.level.txt", "b.level", "b.level.alias", "c.txt", "sub/"}},
                {"z*", {"sub/"}},
            };
            for (const auto& c : cases)
            {
                DialogFiles* files = MakeFiles(c.wildcards);
                EXPECT_EQ(Items(files->FindDescendant(PooledString("List"))), c.items) << c.wildcards;
            }
            // No database (unnamed, or one that is not there): an empty list.
            for (const char* name : {"", "NoSuchDatabase"})
            {
                DialogFiles* files = MakeFiles();
                // MakeFiles() has already filled the list from "ui", so an empty result shows that
                // FillList() removes the old entries even when it finds no database.
                files->SetDatabaseName(PooledString(name));
                files->FillList();
                EXPECT_TRUE(Items(files->FindDescendant(PooledString("List"))).empty()) << name;
            }
        }

        TEST_F(FileDialogs, FoldersAreEnteredAndLeftInsideTheDatabase)
        {
            DialogFiles* files = MakeFiles();
            Region* list = files->FindDescendant(PooledString("List"));
            // The rows build on each other: every step starts in the folder the previous one left.
            // For example "./deep/../" is typed in "Levels/sub/" and resolves to the same folder,
            // and "Levels/../../x/" is refused at the root because it climbs above it on the way.
            const struct
            {
                const char* what;
                const char* typed;   // into "Filename", or null for "UpPath"
                const char* path;    // the folder listed afterwards
            } steps[] = {
                {"a folder of the list", "sub/", "Levels/sub/"},
                {"a deeper one", "deep/", "Levels/sub/deep/"},
                {"one that is not there", "nothing/", "Levels/sub/deep/"},
                {"up from a/b/c/", nullptr, "Levels/sub/"},
                {"dot and dot-dot resolved", "./deep/../", "Levels/sub/"},
                {"up to the parent by name", "../", "Levels/"},
                {"up to the root", "../", ""},
                {"above the root refused", "../", ""},
                {"far above refused", "Levels/../../x/", ""},
                {"back in", "Levels/", "Levels/"},
            };
            for (const auto& s : steps)
            {
                if (s.typed)
                    Type(files, "Filename", s.typed);
                else
                    Click(files, "UpPath");
                // The root is the empty path, so it is compared as "" without calling Text() on
                // it.
                EXPECT_STREQ(files->GetCurrentPath().IsEmpty() ? "" : files->GetCurrentPath().Text(), s.path) << s.what;
                // The typed name is cleared after a refused step as well as after a successful
                // one, and "Dir" is set back to the folder that is really listed.
                EXPECT_EQ(TextOf(Edit(files, "Filename")), "") << s.what;
                EXPECT_EQ(TextOf(Edit(files, "Dir")), s.path) << s.what;
            }
            EXPECT_EQ(Items(list), (std::vector<std::string>{"a.level", "b.level", "sub/"}));

            // "UpPath" on a single folder changes nothing; "DefPath" returns to the default path.
            ASSERT_TRUE(files->SetCurrentPath("a/"));
            // The button differs from typing "../": the steps above reach the root from "Levels/"
            // by name, but "UpPath" leaves a path of one folder as it is.
            Click(files, "UpPath");
            EXPECT_STREQ(files->GetCurrentPath().Text(), "a/");
            Click(files, "DefPath");
            EXPECT_STREQ(files->GetCurrentPath().Text(), "Levels/");

            // A folder typed into "Dir" above the root keeps the listed one.
            for (const char* typed : {"../", "Levels/../../", "/../x/"})
            {
                // Unlike "Filename", which is taken from the current folder, "Dir" takes a path
                // from the root.
                Type(files, "Dir", typed);
                EXPECT_STREQ(files->GetCurrentPath().Text(), "Levels/") << typed;
            }
            // Typed without the final slash, the folder is accepted and the slash added, and the
            // list is refilled for it.
            Type(files, "Dir", "Levels/sub");
            EXPECT_STREQ(files->GetCurrentPath().Text(), "Levels/sub/");
            EXPECT_EQ(Items(list), (std::vector<std::string>{"d.level", "deep/"}));
        }

        TEST_F(FileDialogs, OpenReportsTheChosenFileWithItsExtension)
        {
            DialogFiles* files = MakeFiles();
            Record(files, "OnOpen");
            Record(files, "OnSelect");
            // Building the dialog may already have recorded events, so they are dropped to let the
            // comparisons start from nothing.
            Events().clear();
            // Committing an empty name must neither send an event nor set a result.
            Type(files, "Filename", "");
            EXPECT_TRUE(Events().empty());
            EXPECT_TRUE(files->GetResult().IsEmpty());

            const std::vector<Region*> items = Live(files->FindDescendant(PooledString("List")));
            ASSERT_EQ(items.size(), 3u);
            // Index 1 is b.level in the order a.level, b.level, "sub/". Pressing the entry copies
            // its name into "Filename", from where "Open" takes it.
            Release(items[1]);
            EXPECT_EQ(TextOf(Edit(files, "Filename")), "b.level");
            Click(files, "Open");
            // The result is the current folder joined with the name, so it counts from the root of
            // the database and not from the listed folder.
            EXPECT_STREQ(files->GetResult().Text(), "Levels/b.level");
            EXPECT_EQ(Events(), (std::vector<std::string>{"Files OnSelect", "Files OnOpen"}));
            // The dialog stays open: its owner reads the result and closes it.
            EXPECT_FALSE(files->HasFlag(RegionFlag::kClosed));
        }

        TEST_F(FileDialogs, EntriesFallBackToTheDefaultFileAndFolderLooks)
        {
            // Only kind 1 gets the folder look, whatever the extension says. The kinds 0, 2 and 3
            // get the file look here, with or without a dot in the extension.
            const struct
            {
                const char* extension;
                int kind;
                const char* icon;
                const char* border;
            } cases[] = {
                {".level", 0, "CkFileTypeDefault.icon", "CkFileTypeDefault.bmborder"},
                {"", 0, "CkFileTypeDefault.icon", "CkFileTypeDefault.bmborder"},
                {"", 1, "CkDirTypeDefault.icon", "CkDirTypeDefault.bmborder"},
                {"x", 1, "CkDirTypeDefault.icon", "CkDirTypeDefault.bmborder"},
                {"level", 2, "CkFileTypeDefault.icon", "CkFileTypeDefault.bmborder"},
                {"ttf", 3, "CkFileTypeDefault.icon", "CkFileTypeDefault.bmborder"},
            };
            for (const auto& c : cases)
            {
                MenuItem* item = Desktop::CreateFileEntry("name", c.extension, c.kind);
                // The entry comes back without a parent, so the fixture has to take it over.
                owned.push_back(item);
                EXPECT_STREQ(item->GetIcon(EditBox::kIconNormal).name.Text(), c.icon) << c.extension << c.kind;
                EXPECT_STREQ(item->GetBorder(Base::kBorderNormal).name.Text(), c.border) << c.kind;
                // The name is set as the text for both states of the item, so it reads the same
                // whether the entry is on or off.
                EXPECT_EQ(item->GetOnText().Text(), std::string("name"));
                EXPECT_EQ(item->GetOffText().Text(), std::string("name"));
                EXPECT_EQ(item->GetParent(), nullptr);
            }
        }

        // ---- The open dialog over "IK". ----

        class OpenFiles : public FileDialogs
        {
        protected:
            void SetUp() override
            {
                FileDialogs::SetUp();
                // Names are appended directly to this path later on, so it has to end in the
                // slash.
                root = data.folder.Path("ik/");
                for (const char* name : {"b.txt", "Apple.txt", "a.txt", "Zeta.level", "sub.d/x.txt", "Beta/y.txt",
                                         "alpha/z.txt", "README"})
                    data.folder.Write("ik/" + std::string(name), "x");
                // Points "IK" at the test's folder. The setting is made through a static call and
                // doesn't belong to the fixture, so TearDown() must take it back or it would reach
                // into later tests.
                FileSubstList::SetSubst("IK", root.c_str(), true);
            }
            void TearDown() override
            {
                FileSubstList::SetSubst("IK", nullptr, false);
                FileDialogs::TearDown();
            }
            DialogOpenFile* MakeOpen()
            {
                // SetDefaults() creates the window and its parts, without which BindParts() fails.
                // Rescan() comes last, as it reads the folder and fills the list that was bound.
                auto* dialog = MakeRoot<DialogOpenFile>("Open", Rect{0, 0, 1024, 768});
                dialog->SetDefaults();
                EXPECT_TRUE(dialog->BindParts());
                dialog->Rescan();
                return dialog;
            }
            // Collects the full names as found on disk, in contrast to Items(), which gives the
            // shortened texts shown in the list.
            static std::vector<std::string> Names(const std::vector<DialogOpenFile::Entry>& entries)
            {
                std::vector<std::string> names;
                for (const auto& e : entries)
                    names.push_back(e.found);
                return names;
            }
            // Chooses the entry of the list showing that text.
            static void Choose(DialogOpenFile* dialog, const std::string& text)
            {
                // Matching goes by the shown text, so "sub" presses the folder sub.d and "x" the
                // file x.txt. It returns right after the press, because entering a folder refills
                // the list and the collected items are then out of date.
                for (Region* item : Live(dialog->FindDescendant(PooledString("List"))))
                    if (TextOf(item) == text)
                    {
                        Release(item);
                        return;
                    }
                ADD_FAILURE() << "no entry " << text;
            }
            std::string root;
        };

        TEST_F(OpenFiles, FoldersComeBeforeFilesEachSortedIgnoringCase)
        {
            DialogOpenFile* open = MakeOpen();
            // "." and ".." are listed even at the root. Case is ignored, so "alpha" stands before
            // "Beta", where a plain byte comparison would put the capital first.
            EXPECT_EQ(Names(open->GetFolders()), (std::vector<std::string>{".", "..", "alpha", "Beta", "sub.d"}));
            // README is in the folder but not in this list: it has no dot, and the dialog's mask
            // starts as "*.*".
            EXPECT_EQ(Names(open->GetFiles()), (std::vector<std::string>{"a.txt", "Apple.txt", "b.txt", "Zeta.level"}));
            // The list shows base names, folders first.
            const std::vector<std::string> shown = Items(open->FindDescendant(PooledString("List")));
            // Five folders and four files; the two comparisons below split the list at index 5.
            ASSERT_EQ(shown.size(), 9u);
            EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
                      (std::vector<std::string>{".", "..", "alpha", "Beta", "sub"}));
            EXPECT_EQ(std::vector<std::string>(shown.begin() + 5, shown.end()),
                      (std::vector<std::string>{"a", "Apple", "b", "Zeta"}));

            // The insertion rule itself: a new name goes before an equal one.
            std::vector<DialogOpenFile::Entry> list;
            for (const char* name : {"b", "A", "a", "c", "B"})
                DialogOpenFile::InsertSorted(list, DialogOpenFile::Entry{name, "", name});
            // Traced: "b", then "A" before it, then "a" before its equal "A", then "c" at the end,
            // and last "B" before its equal "b". Equal names therefore end up in the reverse of
            // their order of arrival.
            EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "A", "B", "b", "c"}));
        }

        TEST_F(OpenFiles, ChosenEntriesUseTheirFullNames)
        {
            DialogOpenFile* open = MakeOpen();
            // ".." of the list at the root of "IK" stays there; "." changes nothing.
            for (const char* relative : {"..", "."})
            {
                // Choosing ".." at the root must not lead out of "IK", so the path is "/" after
                // both entries.
                Choose(open, relative);
                EXPECT_STREQ(open->GetCurrentPath(), "/") << relative;
            }
            // A folder with a dot in its name is entered by its whole name.
            Choose(open, "sub");
            // The entry shows only "sub". The path must come from the stored full name, since a
            // path made from the text would name a folder that isn't there.
            EXPECT_STREQ(open->GetCurrentPath(), "/sub.d/");
            EXPECT_EQ(TextOf(open->FindDescendant(PooledString("PathEdit"))), "/sub.d/");
            EXPECT_EQ(Names(open->GetFiles()), (std::vector<std::string>{"x.txt"}));
            Choose(open, "..");
            EXPECT_STREQ(open->GetCurrentPath(), "/");
            Choose(open, "sub");
            // A file puts its name with the extension into "FileEdit"; "Open" reports the full path and the
            // default "OnOpen" closes the dialog.
            Choose(open, "x");
            // The entry's text is "x", yet the edit box gets "x.txt", again from the stored name.
            // Choosing alone doesn't close the dialog.
            EXPECT_EQ(TextOf(open->FindDescendant(PooledString("FileEdit"))), "x.txt");
            EXPECT_FALSE(open->HasFlag(RegionFlag::kClosed));
            Click(open, "OpenButton");
            // The path reported starts at the root of "IK" with a slash and carries neither the
            // substitution's name nor the folder on disk.
            EXPECT_STREQ(open->GetOpenedPath().Text(), "/sub.d/x.txt");
            EXPECT_TRUE(open->HasFlag(RegionFlag::kClosed));
        }

        TEST_F(OpenFiles, OpenWithAnEmptyNameDoesNothing)
        {
            DialogOpenFile* open = MakeOpen();
            // "FileEdit" is empty after MakeOpen(), so the click has nothing to report, and the
            // default closing must not happen either.
            Click(open, "OpenButton");
            EXPECT_TRUE(open->GetOpenedPath().IsEmpty());
            EXPECT_FALSE(open->HasFlag(RegionFlag::kClosed));
        }

        TEST_F(OpenFiles, ThePathStaysInsideIKAndWithinItsLength)
        {
            DialogOpenFile* open = MakeOpen();
            // 250 characters plus a slash add 251 to the path per level, which reaches the limit
            // in few steps.
            const std::string longName(250, 'n');
            const struct
            {
                const char* what;
                std::string folder;
                std::string path;
            } steps[] = {
                {"a folder", "alpha", "/alpha/"},
                {"dot stays", ".", "/alpha/"},
                {"dot-dot up", "..", "/"},
                {"dot-dot at the root", "..", "/"},
                {"a long name fits", longName, "/" + longName + "/"},
                {"a second long name fits", longName, "/" + longName + "/" + longName + "/"},
            };
            for (const auto& s : steps)
            {
                // The entries are made up and handed over directly, bypassing the list. The long
                // folders don't exist on disk, so these steps test how the path is put together
                // and not whether a folder can be read.
                open->FolderEntrySelected(DialogOpenFile::Entry{s.folder, "", s.folder});
                EXPECT_EQ(std::string(open->GetCurrentPath()), s.path) << s.what;
            }
            // Deeper and deeper until the path would pass what a path holds: that step is refused.
            std::string deepest = "/";
            // Adds levels as long as the result stays below kMaxPath, which leaves one place for
            // the terminating zero.
            while (deepest.size() + longName.size() + 1 < size_t(kMaxPath))
                deepest += longName + "/";
            // With the two long names already entered this makes up to 22 levels, or 5523
            // characters. A kMaxPath above 5774 would need more rounds to reach the refusal.
            for (int i = 0; i < 20; ++i)
                open->FolderEntrySelected(DialogOpenFile::Entry{longName, "", longName});
            EXPECT_EQ(std::string(open->GetCurrentPath()), deepest) << "past " << kMaxPath - 1 << " characters";
            // "RootDirButton" keeps the root; "UpDirButton" goes one up.
            ASSERT_TRUE(open->SetBrowsePath("/a/b/"));
            Click(open, "UpDirButton");
            EXPECT_STREQ(open->GetCurrentPath(), "/a/");
            ASSERT_TRUE(open->SetBrowsePath("/a/b/"));
            Click(open, "RootDirButton");
            EXPECT_STREQ(open->GetCurrentPath(), "/");
            EXPECT_EQ(TextOf(open->FindDescendant(PooledString("PathEdit"))), "/");

            // Every folder goes, while a file name at the end and a prefix such as "IK:" stay:
            // "/a/b/c.txt" becomes "/c.txt", and "IK:/a/b/" becomes "IK:/". A name without a slash
            // is left as it is.
            const struct
            {
                const char* in;
                const char* out;
            } roots[] = {{"/a/b/", "/"}, {"/a/b/c.txt", "/c.txt"}, {"IK:/a/b/", "IK:/"}, {"/", "/"}, {"a", "a"}};
            for (const auto& r : roots)
            {
                // PathToRoot() works in place, so every row gets a fresh buffer.
                PathBuffer path(r.in);
                DialogOpenFile::PathToRoot(path);
                EXPECT_STREQ(path.text, r.out) << r.in;
            }
        }

        TEST_F(OpenFiles, OddFolderNamesListWithoutAFault)
        {
            // The names contain characters that mean something in a wildcard list, bytes that are
            // no valid UTF-8, and the greatest length tried. Listed as folders, they must be
            // treated as plain names.
            for (const std::string& name : {std::string(255, 'w'), std::string("semi;colon"), std::string("st*r"),
                                           std::string("bad\xff\xfe bytes"), std::string("q?m")})
                std::filesystem::create_directories(root + name);
            // The folders have to exist by now, because MakeOpen() scans the directory once while
            // it builds the dialog.
            DialogOpenFile* open = MakeOpen();
            // A name as long as a folder's name may be lists like any other.
            const std::vector<std::string> folders{".",          "..",   "alpha", "bad\xff\xfe bytes",   "Beta", "q?m",
                                                   "semi;colon", "st*r", "sub.d", std::string(255, 'w')};
            EXPECT_EQ(Names(open->GetFolders()), folders);
            // Loops over a copy, since entering a folder rescans and changes the vector that
            // GetFolders() refers to. Every entry is entered and left again. For "." and ".." the
            // path is "/" throughout, as UpDir() stays at the root.
            for (const auto& folder : std::vector<DialogOpenFile::Entry>(open->GetFolders()))
            {
                open->FolderEntrySelected(folder);
                open->UpDir();
                EXPECT_STREQ(open->GetCurrentPath(), "/") << folder.found;
            }
            // The database list takes them too.
            for (const std::string& name : {std::string(255, 'w'), std::string("semi;colon"), std::string("st*r"),
                                           std::string("bad\xff\xfe bytes")})
                std::filesystem::create_directories(data.folder.Path("ui/Levels/" + name));
            // This dialog is made only after the same kind of folders were added to the database's
            // folder, so that its first filling includes them.
            DialogFiles* files = MakeFiles();
            EXPECT_EQ(Items(files->FindDescendant(PooledString("List"))),
                      (std::vector<std::string>{"a.level", "b.level", "bad\xff\xfe bytes/", "semi;colon/", "st*r/",
                                                "sub/", std::string(255, 'w') + "/"}));
        }

        TEST_F(OpenFiles, TheBuiltInWindowHasItsPartsScaledWithIt)
        {
            DialogOpenFile* open = MakeOpen();
            auto* window = dynamic_cast<Window*>(open->FindDescendant(PooledString("Window")));
            ASSERT_NE(window, nullptr);
            // The size matters beyond this line: the expected anchors below are fractions of 350
            // and 385.
            EXPECT_EQ(window->GetSize(), (Size{350, 385}));
            EXPECT_EQ(TextOf(window->GetTitle()), "Open");
            EXPECT_FALSE(open->HasFlag(RegionFlag::kPopup));
            const struct
            {
                const char* name;
                // Null means that the text isn't compared for this part; an empty string means
                // that it must be empty.
                const char* text;
                Rect rect;
            } parts[] = {
                {"RootDirButton", "/", {290, 5, 20, 20}},  {"UpDirButton", "^", {313, 5, 20, 20}},
                {"PathEdit", nullptr, {5, 5, 280, 20}},        {"List", nullptr, {5, 30, 325, 250}},
                {"FileEdit", "", {70, 285, 200, 20}},      {"Wildcards", nullptr, {70, 310, 200, 20}},
                {"OpenButton", "Open", {285, 285, 48, 20}}, {"CancelButton", "Cancel", {285, 310, 48, 20}},
            };
            for (const auto& p : parts)
            {
                Region* part = open->FindDescendant(PooledString(p.name));
                ASSERT_NE(part, nullptr) << p.name;
                EXPECT_EQ(part->GetRect(), p.rect) << p.name;
                if (p.text)
                {
                    EXPECT_EQ(TextOf(part), p.text) << p.name;
                }
                const Anchors& a = part->GetAnchors();
                EXPECT_EQ(a.anchored, 15) << p.name;
                EXPECT_EQ(a.farEdge, 0) << p.name;
                // Anchors are edges in 1024ths of the window's size, rounded down by the integer
                // division. For the list at {5, 30, 325, 250} this gives left 14, top 79, right
                // 330 * 1024 / 350 = 965 and bottom 280 * 1024 / 385 = 744.
                EXPECT_EQ(a.left, p.rect.x * 1024 / 350) << p.name;
                EXPECT_EQ(a.top, p.rect.y * 1024 / 385) << p.name;
                EXPECT_EQ(a.right, (p.rect.x + p.rect.width) * 1024 / 350) << p.name;
                EXPECT_EQ(a.bottom, (p.rect.y + p.rect.height) * 1024 / 385) << p.name;
            }
            EXPECT_STREQ(open->GetWildcards().Text(), "*.*");
            // The two labels.
            int labels = 0;
            // The labels have no names, so FindDescendant() can't be used for them. The whole tree
            // is walked instead, with a vector as the stack of regions still to visit.
            std::vector<Region*> pending{window};
            while (!pending.empty())
            {
                Region* r = pending.back();
                pending.pop_back();
                // Only unnamed Static regions count, which keeps a named part with the same text
                // from being taken for a label.
                const std::string text = dynamic_cast<Static*>(r) && r->GetName().IsEmpty() ? TextOf(r) : "";
                labels += text == "Filename" || text == "File mask";
                for (Region* c = r->GetFirstChild(); c; c = c->GetNext())
                    pending.push_back(c);
            }
            EXPECT_EQ(labels, 2);
            // Esc closes through "DoClose".
            EXPECT_TRUE(open->InvokeBinding(KeyDown("KC_Esc")));
            EXPECT_TRUE(open->HasFlag(RegionFlag::kClosed));
        }

        TEST_F(OpenFiles, ADescriptionWithoutItsPartsDoesNotBind)
        {
            // SetDefaults() is left out on purpose here, so the dialog has no children.
            // BindParts() must then report false instead of leaving the caller with parts that are
            // null.
            auto* open = MakeRoot<DialogOpenFile>("Open", Rect{0, 0, 1024, 768});
            EXPECT_FALSE(open->BindParts());
        }
    }
}
