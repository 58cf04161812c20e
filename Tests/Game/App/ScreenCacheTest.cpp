/*
 * Drives ScreenCache through switches, pushes, steps back, pending requests, messages and file
 * browsing, and checks the exact order of the calls its pages receive. TestCache overrides the
 * cache's factory to build StandIn pages, and each page notes its set-up and life-cycle calls as
 * "id:call" in the journal that TestCache owns. A table test applies one operation per row and
 * compares the result, the current page, the back stack and the journal written since the row
 * before. The later tests cover visibility under a message, pages that cannot be made, growth of
 * the back stack and shutdown.
 */
#include "Game/App/ScreenCache.h"
#include "Game/Screens/Screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Trellan;

namespace {

// Stand-in pages: no dialog, every call noted in one journal shared by the cache under test.
struct Journal {
    std::vector<std::string> lines;
    // Joins the notes with single spaces and empties the list, so "0:create" and "0:activate" come
    // back as "0:create 0:activate" and a second call straight after returns "". Reading the
    // journal uses it up.
    std::string Take()
    {
        std::string all;
        for (const std::string& line : lines)
            all += (all.empty() ? "" : " ") + line;
        lines.clear();
        return all;
    }
};

class StandIn : public Screen, public MessageScreenSetup, public FilesScreenSetup {
public:
    // The journal is held by reference and written to even from Destroy, so it has to outlive the
    // page.
    StandIn(int32_t id, Journal& journal) : m_id(id), m_journal(journal) {}
    bool Create() override
    {
        Note("create");
        // A failed create still leaves its note, and IsCreated then stays false.
        m_created = !failCreate;
        return m_created;
    }
    void Destroy() override
    {
        Note("destroy");
        m_created = false;
    }
    bool IsCreated() const override { return m_created; }
    bool Activate() override
    {
        Note("activate");
        // A refusal comes after the note but before any state changes. The journal therefore shows
        // the attempt, as in "5:create 5:activate", while the page stays inactive and its
        // visibility is untouched.
        if (refuse)
            return false;
        m_active = true;
        visible = true;
        return true;
    }
    void Deactivate(bool hide) override
    {
        // The two spellings let a journal row tell whether the cache asked for the page to be
        // hidden or left on show.
        Note(hide ? "deactivate" : "deactivate-keep");
        m_active = false;
        if (hide)
            visible = false;
    }
    // Records which page was current before. In the expected journals the first page shown by a
    // fresh cache gets 16 here, as in "0:activated<16".
    void Activated(int32_t previous) override { Note("activated<" + std::to_string(previous)); }
    int32_t GetScreenId() const override { return m_id; }
    // Notes only the text; the button mask and the three callbacks are ignored, so the tests can
    // pass null for them.
    bool SetupMessage(const char* text, uint32_t, Qov::CallBackBase*, Qov::CallBackBase*, Qov::CallBackBase*) override
    {
        Note(std::string("message '") + text + "'");
        return !failSetup;
    }
    bool Setup(const char* kind, uint32_t mode) override
    {
        Note(std::string("files ") + kind + " " + std::to_string(mode));
        return !failSetup;
    }

    bool refuse = false, failCreate = false, failSetup = false, visible = false;

private:
    void Note(const std::string& what) { m_journal.lines.push_back(std::to_string(m_id) + ":" + what); }
    int32_t m_id;
    Journal& m_journal;
    bool m_created = false;
};

// The cache under test with its factory replaced. The flag arrays are indexed by screen id and say
// how the page made for that id will behave.
class TestCache : public ScreenCache {
public:
    // The pages note into the journal while they go, so they go before it.
    ~TestCache() override { DeleteScreens(); }
    Screen* CreateScreen(int32_t id) override
    {
        ++made[id];
        if (id < 0 || id > 12)
            return nullptr;
        auto* s = new StandIn(id, journal);
        // The flags are copied at this moment. Changing them on the cache later has no effect on a
        // page that already exists, only on the next one made for that id.
        s->refuse = refuse[id];
        s->failCreate = failCreate[id];
        s->failSetup = failSetup;
        return s;
    }
    // The cast holds because CreateScreen above makes nothing but StandIn pages. The slot is only
    // looked up, so a page not made yet gives null.
    StandIn* At(int32_t id) { return static_cast<StandIn*>(GetSlot(id)); }
    std::string Stack() const { return DescribeBackStack(); }

    Journal journal;
    bool refuse[16] = {};
    bool failCreate[16] = {};
    bool failSetup = false;
    // Counts requests to the factory per id, including those whose page then fails its Create.
    int made[32] = {};
};

} // namespace

TEST(ScreenCache, SwitchingAndGoingBackFollowATableOfOperations)
{
    // Each row acts on the cache left by the rows before it (a fresh cache per group).
    struct Op {
        const char* what;  // "switch" "push" "keep" "back" "request" "frame" "message" "files" "filesEditor"
        // Used by "switch", "push", "back" and "request"; the other operations ignore it and their
        // rows carry 0.
        int32_t id;
        // Expected return value. "request" and "frame" have none to compare, so their rows hold
        // true.
        bool result;
        int32_t current;   // afterwards
        const char* stack; // afterwards
        // An empty string demands that no page was called at all, which is how rows show that an
        // operation was a no-op.
        const char* calls; // the journal of the operation
    };
    struct Group {
        const char* name;
        std::vector<int32_t> refuse;
        std::vector<Op> ops;
    };
    // In the unwinding group, page 3 is current over "0,1,2"; going back to 1 drops 2 and 1 from
    // the stack, activates 1 and leaves "0". In the pending group, page 4 refuses, so page 3 stays
    // over "0", and the next frame makes no call because the request has been used up; page 2 then
    // succeeds and the stack becomes empty. In the file browser group, page 4 is current over
    // "0,3"; returning to the editor drops 3, does not push 4 and leaves "0".
    const std::vector<Group> groups = {
        {"the order of a switch: new Activate, push, old Deactivate, new Activated",
         {},
         {{"switch", 0, true, 0, "-", "0:create 0:activate 0:activated<16"},
          {"push", 3, true, 3, "0", "3:create 3:activate 0:deactivate 3:activated<0"},
          {"push", 4, true, 4, "0,3", "4:create 4:activate 3:deactivate 4:activated<3"},
          {"back", kNoScreen, true, 3, "0", "3:activate 4:deactivate 3:activated<4"},
          {"back", kNoScreen, true, 0, "-", "0:activate 3:deactivate 0:activated<3"},
          // the main menu current on an empty stack: nothing to go back to
          {"back", kNoScreen, false, 0, "-", ""},
          {"back", kNoPendingScreen, true, 0, "-", ""}}},
        {"a refused Activate changes nothing, even with push",
         {5},
         {{"switch", 1, true, 1, "-", "1:create 1:activate 1:activated<16"},
          {"push", 5, false, 1, "-", "5:create 5:activate"},
          {"push", 2, true, 2, "1", "2:create 2:activate 1:deactivate 2:activated<1"}}},
        {"back on an empty stack leads to the main menu unless it is current; 16 only drops the top",
         {},
         {{"switch", 6, true, 6, "-", "6:create 6:activate 6:activated<16"},
          {"back", kNoPendingScreen, true, 6, "-", ""},
          {"back", kNoScreen, true, 0, "-", "0:create 0:activate 6:deactivate 0:activated<6"},
          {"push", 1, true, 1, "0", "1:create 1:activate 0:deactivate 1:activated<0"},
          {"push", 2, true, 2, "0,1", "2:create 2:activate 1:deactivate 2:activated<1"},
          {"back", kNoPendingScreen, true, 2, "0", ""}}},
        {"unwinding to an id; an id not on the stack leads to the main menu",
         {},
         {{"switch", 0, true, 0, "-", "0:create 0:activate 0:activated<16"},
          {"push", 1, true, 1, "0", "1:create 1:activate 0:deactivate 1:activated<0"},
          {"push", 2, true, 2, "0,1", "2:create 2:activate 1:deactivate 2:activated<1"},
          {"push", 3, true, 3, "0,1,2", "3:create 3:activate 2:deactivate 3:activated<2"},
          {"back", 1, true, 1, "0", "1:activate 3:deactivate 1:activated<3"},
          {"push", 9, true, 9, "0,1", "9:create 9:activate 1:deactivate 9:activated<1"},
          {"back", 7, true, 0, "-", "0:activate 9:deactivate 0:activated<9"}}},
        {"ids 13, 14 and others have no page",
         {},
         {{"switch", 13, false, kNoScreen, "-", ""},
          {"switch", 14, false, kNoScreen, "-", ""},
          {"switch", 15, false, kNoScreen, "-", ""},
          {"switch", -1, false, kNoScreen, "-", ""}}},
        {"a pending switch empties the stack only when it succeeds",
         {4},
         {{"switch", 0, true, 0, "-", "0:create 0:activate 0:activated<16"},
          {"push", 3, true, 3, "0", "3:create 3:activate 0:deactivate 3:activated<0"},
          {"request", 4, true, 3, "0", ""},
          {"frame", 0, true, 3, "0", "4:create 4:activate"},
          {"frame", 0, true, 3, "0", ""},
          {"request", 2, true, 3, "0", ""},
          {"frame", 0, true, 2, "-", "2:create 2:activate 3:deactivate 2:activated<3"}}},
        {"a message shows over the page that asked, once; back returns there",
         {},
         {{"switch", 4, true, 4, "-", "4:create 4:activate 4:activated<16"},
          {"message", 0, true, 8, "4", "8:create 8:message 'Save bridge?' 8:activate 4:deactivate-keep 8:activated<4"},
          {"message", 0, false, 8, "4", ""},
          {"back", kNoScreen, true, 4, "-", "4:activate 8:deactivate 4:activated<8"}}},
        {"the file browser returning to the editor unwinds past it and pushes nothing",
         {},
         {{"switch", 0, true, 0, "-", "0:create 0:activate 0:activated<16"},
          {"push", 3, true, 3, "0", "3:create 3:activate 0:deactivate 3:activated<0"},
          {"push", 4, true, 4, "0,3", "4:create 4:activate 3:deactivate 4:activated<3"},
          {"filesEditor", 0, true, 7, "0", "7:create 7:files Bridges: 1 7:activate 4:deactivate 7:activated<4"},
          {"files", 0, false, 7, "0", ""},
          {"back", kNoScreen, true, 0, "-", "0:activate 7:deactivate 0:activated<7"},
          {"files", 0, true, 7, "0", "7:files Bridges: 1 7:activate 0:deactivate 7:activated<0"}}},
    };
    for (const Group& group : groups)
    {
        SCOPED_TRACE(group.name);
        TestCache cache;
        // Has to come before the first operation, since a page takes its flag when it is made.
        for (int32_t id : group.refuse)
            cache.refuse[id] = true;
        for (const Op& op : group.ops)
        {
            SCOPED_TRACE(std::string(op.what) + " " + std::to_string(op.id));
            // Copied into a string so that the comparisons below test the text; comparing the raw
            // pointers with literals would test addresses.
            const std::string what = op.what;
            // Stays true for the operations that return nothing.
            bool result = true;
            if (what == "switch")
                result = cache.SwitchScreen(op.id, false, true);
            else if (what == "push")
                result = cache.SwitchScreen(op.id, true, true);
            else if (what == "back")
                result = cache.Back(op.id);
            else if (what == "request")
                cache.RequestScreen(op.id);
            else if (what == "frame")
                cache.PerformPendingSwitch();
            else if (what == "message")
                result = cache.ShowMessage("Save bridge?", 0x2, nullptr, nullptr, nullptr);
            else if (what == "files" || what == "filesEditor")
                result = cache.ShowFiles("Bridges:", 1, what == "filesEditor");
            EXPECT_EQ(result, op.result);
            EXPECT_EQ(cache.GetCurrentId(), op.current);
            EXPECT_EQ(cache.Stack(), op.stack);
            // Taking the journal also clears it, so the next row sees its own calls alone.
            EXPECT_EQ(cache.journal.Take(), op.calls);
            // A frame uses up the pending request whether the switch succeeded or was refused;
            // otherwise a refused page would be tried again on every frame.
            if (what == "frame")
            {
                EXPECT_EQ(cache.GetPendingId(), kNoPendingScreen);
            }
        }
    }
}

// The message switch deactivates the page below without hiding it, so that page ends up inactive
// but visible. Visibility and activity are checked separately for this reason.
TEST(ScreenCache, AMessageKeepsThePageBelowVisible)
{
    TestCache cache;
    ASSERT_TRUE(cache.SwitchScreen(kSimulateScreen, false, true));
    ASSERT_TRUE(cache.ShowMessage("Exit to main menu?", 0x5, nullptr, nullptr, nullptr));
    EXPECT_TRUE(cache.At(kSimulateScreen)->visible);
    EXPECT_FALSE(cache.At(kSimulateScreen)->IsActive());
    EXPECT_TRUE(cache.At(kMessageScreen)->IsActive());
}

TEST(ScreenCache, PagesThatCannotBeMadeFailCleanly)
{
    TestCache cache;
    // A page whose Create fails is deleted at once and made again on the next request.
    cache.failCreate[kProfilesScreen] = true;
    EXPECT_EQ(cache.GetScreen(kProfilesScreen), nullptr);
    EXPECT_EQ(cache.GetSlot(kProfilesScreen), nullptr);
    cache.failCreate[kProfilesScreen] = false;
    EXPECT_NE(cache.GetScreen(kProfilesScreen), nullptr);
    // One for the failed attempt and one for the retry. A count of 1 would mean that the failed
    // page had been kept.
    EXPECT_EQ(cache.made[kProfilesScreen], 2);
    EXPECT_EQ(cache.GetScreen(13), nullptr);
    EXPECT_EQ(cache.GetScreen(14), nullptr);
    EXPECT_EQ(cache.GetScreen(99), nullptr);

    // A message or file browser set-up that fails switches nothing; the current page stays.
    ASSERT_TRUE(cache.SwitchScreen(kEditorScreen, false, true));
    // Reaches the message and file browser pages because neither has been made yet in this cache;
    // the editor page, already made, keeps its own copy of the flag.
    cache.failSetup = true;
    EXPECT_FALSE(cache.ShowMessage("x", 0x2, nullptr, nullptr, nullptr));
    EXPECT_FALSE(cache.ShowFiles("Levels:", 0, false));
    EXPECT_EQ(cache.GetCurrentId(), kEditorScreen);
    EXPECT_TRUE(cache.At(kEditorScreen)->IsActive());
    // A failing create of the message page is not retried into a switch either.
    TestCache other;
    other.failCreate[kMessageScreen] = true;
    ASSERT_TRUE(other.SwitchScreen(kMainMenuScreen, false, true));
    EXPECT_FALSE(other.ShowMessage("x", 0x2, nullptr, nullptr, nullptr));
    EXPECT_EQ(other.GetCurrentId(), kMainMenuScreen);
}

TEST(ScreenCache, TheBackStackGrowsBy128AndStopEmptiesEverything)
{
    TestCache cache;
    ASSERT_TRUE(cache.SwitchScreen(0, false, true));
    // Odd steps show page 1 and even steps page 0, each pushing the page shown before. Step 1
    // pushes 0, step 2 pushes 1, and step 300 pushes 1 and leaves page 0 current.
    for (int i = 1; i <= 300; ++i)
    {
        ASSERT_TRUE(cache.SwitchScreen(i % 2 ? 1 : 0, true, true));
        if (i == 1)
        {
            EXPECT_EQ(cache.GetBackStackCapacity(), 128);
        }
        // 128 entries exactly fill the first block, so growth has to wait for the 129th push.
        if (i == 128)
        {
            EXPECT_EQ(cache.GetBackStackCapacity(), 128);
        }
        if (i == 129)
        {
            EXPECT_EQ(cache.GetBackStackCapacity(), 256);
        }
    }
    EXPECT_EQ(cache.GetBackStackCount(), 300);
    // 300 entries need three blocks of 128, since two hold only 256.
    EXPECT_EQ(cache.GetBackStackCapacity(), 384);
    EXPECT_TRUE(cache.IsInHistory(1));
    EXPECT_FALSE(cache.IsInHistory(3));
    EXPECT_EQ(cache.TopOfHistory(), 1);
    // Throws away the notes of the 301 switches, so that the comparison below covers the shutdown
    // alone.
    cache.journal.Take();
    cache.DeactivateCurrent();
    EXPECT_EQ(cache.GetCurrentId(), kNoScreen);
    EXPECT_EQ(cache.GetBackStackCount(), 0);
    // An empty history answers with this value, not with kNoScreen, which stands for no current
    // page.
    EXPECT_EQ(cache.TopOfHistory(), kNoPendingScreen);
    // Runs a second time from TestCache's destructor, so deleting has to work on a cache that is
    // already empty.
    cache.DeleteScreens();
    EXPECT_EQ(cache.journal.Take(), "0:deactivate 0:destroy 1:destroy");
    EXPECT_EQ(cache.GetSlot(0), nullptr);
}
