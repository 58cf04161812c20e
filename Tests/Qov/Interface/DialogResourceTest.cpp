// Dialog descriptions as resources: both file forms, the checksum, broken files, and the look-up of a ".dialog"
// name through a resource database.
#include "RegionTestSupport.h"

#include "Qov/Interface/DialogResource.h"
#include "Qov/KernelResource/HeldUses.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"

namespace QovTest::UI
{
    namespace
    {
        // The children stand in the file as Id 2, then Id 1, while the tree test expects "one"
        // first and "two" last, so child order is not file order. The edit table of the checksum
        // test searches this text for exact pieces, line breaks and indentation included, so a
        // change of layout here must be matched there.
        const char* const kMenuDescription = R"(version 1.00
Node(TestPanel)
{
  Name = "Top";
  Region = 0,0,320,200;
  Node(TestPanel)
  {
    Id = 2;
    Name = two;
  }
  Node(TestPanel)
  {
    Id = 1;
    Name = one;
  }
}
)";

        class DialogResourceTest : public RegionFixture
        {
        protected:
            // Loads a file into a fresh resource; the result code.
            int Load(const std::string& path, uint32_t* checksum = nullptr)
            {
                // A new resource for each call keeps one load from leaking into the next. It dies
                // on return, so the checksum has to be copied out through the pointer.
                DialogResource resource(PooledString("test.dialog"), nullptr);
                const int result = resource.Load(path.c_str());
                if (checksum)
                    *checksum = resource.GetChecksum();
                if (result != 0)
                {
                    // A failed load must leave no description behind. The check sits here so that
                    // every failing case below makes it without asking.
                    EXPECT_FALSE(resource.HasDescription());
                }
                return result;
            }
            // The text description saved in the binary form.
            std::string Binary(const std::string& text, const char* name, bool compressed)
            {
                // The text takes a round trip through the parser: it is written to source.txt,
                // parsed, and the parsed root is saved under the given name. A second call
                // overwrites source.txt, which is harmless because the parser has finished with it
                // by then. The path is returned so that the call can stand directly inside Load.
                folder.Write("source.txt", text);
                ConfigParser parser;
                EXPECT_EQ(parser.Load(folder.Path("source.txt").c_str()), 0);
                EXPECT_TRUE(parser.GetRoot()->SaveBinary(folder.Path(name).c_str(), compressed));
                return folder.Path(name);
            }
            // GoogleTest builds a new fixture object for each test, so names such as a.txt do not
            // meet across tests.
            TempFolder folder;
        };

        TEST_F(DialogResourceTest, TextAndBinaryFormsGiveTheSameChecksum)
        {
            folder.Write("a.txt", kMenuDescription);
            uint32_t text = 0, again = 0, binary = 0, packed = 0;
            ASSERT_EQ(Load(folder.Path("a.txt"), &text), RES_OK);
            ASSERT_EQ(Load(folder.Path("a.txt"), &again), RES_OK);
            ASSERT_EQ(Load(Binary(kMenuDescription, "a.bin", false), &binary), RES_OK);
            ASSERT_EQ(Load(Binary(kMenuDescription, "a.cfil", true), &packed), RES_OK);
            // Zero is the checksum of a file without a description, so four equal zeros would
            // satisfy the comparisons below and prove nothing.
            EXPECT_NE(text, 0u);
            EXPECT_EQ(again, text);
            EXPECT_EQ(binary, text);
            EXPECT_EQ(packed, text);

            // Any change of a value changes it; the file's other top-level items do not count.
            const struct
            {
                // Each row replaces one piece of the description and says whether the checksum
                // must differ from the unedited one.
                const char* from;
                const char* to;
                bool changes;
            } edits[] = {
                {"Id = 1;", "Id = 3;", true},
                {"Name = two;", "Name = tow;", true},
                {"0,0,320,200", "0,0,320,201", true},
                {"Node(TestPanel)\n  {\n    Id = 1", "Node(TestPane)\n  {\n    Id = 1", true},
                {"version 1.00\n", "version 1.00\nOther = 5;\n", false},
            };
            for (const auto& e : edits)
            {
                std::string changed = kMenuDescription;
                // The search stops an edit that no longer matches the description, which would
                // otherwise load unchanged text. The class name edit spans three lines because
                // "Node(TestPanel)" alone would hit the root node first.
                const size_t at = changed.find(e.from);
                ASSERT_NE(at, std::string::npos) << e.from;
                changed.replace(at, std::strlen(e.from), e.to);
                folder.Write("b.txt", changed);
                uint32_t sum = 0;
                // Each edited file must still load. That includes the class TestPane, so loading
                // is expected to accept a class name as plain data.
                ASSERT_EQ(Load(folder.Path("b.txt"), &sum), RES_OK);
                EXPECT_EQ(sum != text, e.changes) << e.to;
            }
        }

        TEST_F(DialogResourceTest, BrokenFilesLoadNothing)
        {
            // The bytes follow a formula, so each run sees the same noise: k = 0 gives 13, k = 1
            // gives 7932 % 251 = 151. The values stay within 0 to 250 and include zero bytes.
            std::string noise;
            for (int k = 0; k < 700; ++k)
                noise += char((k * 7919 + 13) % 251);
            const struct
            {
                // For the cut binary the bytes field holds a path, since Binary returns one; the
                // loop swaps in the contents.
                const char* what;
                std::string bytes;
            } cases[] = {
                {"random bytes", noise},
                {"syntax error", "version 1.00\nNode(TestPanel)\n{\n  Id = ;;; }\n}}\n"},
                {"binary header only", std::string("CD\x01\x01", 4)},
                {"cut binary", Binary(kMenuDescription, "cut.bin", false)},
            };
            for (const auto& c : cases)
            {
                std::string bytes = c.bytes;
                if (std::string(c.what) == "cut binary")
                {
                    // The file was written while the table was built. Half of it keeps a valid
                    // beginning and loses the end, unlike the noise, which is wrong from the
                    // start.
                    bytes = folder.Read("cut.bin");
                    bytes.resize(bytes.size() / 2);
                }
                folder.Write("broken", bytes);
                EXPECT_EQ(Load(folder.Path("broken")), RES_FAILED_TO_LOAD) << c.what;
            }
            // A file that does not exist gives the same code as one that cannot be parsed.
            EXPECT_EQ(Load(folder.Path("missing.dialog")), RES_FAILED_TO_LOAD);
        }

        TEST_F(DialogResourceTest, ARootWithoutNodeIsAnEmptyDescription)
        {
            folder.Write("empty.txt", "version 1.00\nOther = 1;\n");
            DialogResource resource(PooledString("empty.dialog"), nullptr);
            // The file is well formed, so this is a success and not a failure: callers tell the
            // two apart by the result code, and must ask HasDescription before counting on a
            // region, since CreateRegion returns null here.
            ASSERT_EQ(resource.Load(folder.Path("empty.txt").c_str()), RES_OK);
            EXPECT_FALSE(resource.HasDescription());
            EXPECT_EQ(resource.GetChecksum(), 0u);
            EXPECT_EQ(resource.CreateRegion(false), nullptr);
        }

        TEST_F(DialogResourceTest, RegionTreesAreBuiltFromTheDescription)
        {
            folder.Write("a.txt", kMenuDescription);
            DialogResource resource(PooledString("a.dialog"), nullptr);
            ASSERT_EQ(resource.Load(folder.Path("a.txt").c_str()), RES_OK);
            Region* top = resource.CreateRegion(false);
            ASSERT_NE(top, nullptr);
            owned.push_back(top);
            EXPECT_EQ(top->GetName(), PooledString("Top"));
            EXPECT_EQ(top->GetRect(), (Rect{0, 0, 320, 200}));
            EXPECT_EQ(top->GetFirstChild()->GetName(), PooledString("one"));
            EXPECT_EQ(top->GetLastChild()->GetName(), PooledString("two"));
            EXPECT_EQ(top->GetParent(), nullptr);
            // Each call builds a tree of its own, so one description can serve several regions at
            // once.
            Region* second = resource.CreateRegion(false);
            ASSERT_NE(second, nullptr);
            owned.push_back(second);
            EXPECT_NE(second, top);
        }

        TEST_F(DialogResourceTest, DatabasesServeDialogNamesFromTheirDescriptors)
        {
            Options options;
            options.Parse("ResourceCaching=off");
            auto* system = new ResourceSystem;
            system->Init(&options);
            system->SetYieldToLoader(false);
            // The file is called Message.dialog.txt but is asked for below as "Message.dialog":
            // the last extension is not part of the resource's name.
            folder.Write("data/Message.dialog.txt", kMenuDescription);
            {
                auto* database = new ResourceDatabase("data", folder.Path().c_str());
                HeldUses uses;
                Resource* found = uses.Get(*database, "Message.dialog");
                ASSERT_NE(found, nullptr);
                auto* dialog = dynamic_cast<DialogResource*>(found);
                ASSERT_NE(dialog, nullptr);
                // The description is read between Lock and Unlock, and Lock must report success
                // before anything is asked of the dialog.
                ASSERT_EQ(dialog->Lock(), RES_OK);
                EXPECT_TRUE(dialog->HasDescription());
                Region* top = dialog->CreateRegion(false);
                ASSERT_NE(top, nullptr);
                owned.push_back(top);
                EXPECT_EQ(top->GetChildCount(), 2);
                dialog->Unlock();
                // The use taken by Get is given back before the database goes, and the database
                // goes before the system. The region tree stays in the fixture's list past all
                // three, so it has to stand without the resource.
                uses.ReleaseAll();
                delete database;
            }
            delete system;
        }
    }
}
