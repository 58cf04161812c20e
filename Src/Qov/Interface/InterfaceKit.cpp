// The desktop's Interface Kit: its table of commands, which dialog descriptions and input states bind by label, the
// commands that create a control at the pointer and drag it, and the "Create Any" dialog.
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstring>

namespace Qov::UI
{
    namespace
    {
        // Selects what RunCommand does for a row. A kNothing row still gets a callback from
        // GetCommand, so its label binds like the others and running it has no effect.
        enum class Action : uint8_t
        {
            kNothing,
            kQuit,
            kCreate,
            kCreateAny,
        };

        struct CommandRow
        {
            const char* label;
            const char* command;
            Action action;
            // The region class handed to CreateAndDrag. Set for kCreate rows and null in the
            // others, where RunCommand doesn't read it.
            const char* className;
        };

        // Rows whose class names no region class ("Text", "EditBase", "ViewPort", "Compound", "Paragraph")
        // create nothing when run.
        constexpr CommandRow kCommands[] = {
            {"Null", "DoNull", Action::kNothing, nullptr},
            {"Debug Console", "DoDebugConsole", Action::kNothing, nullptr},
            {"Exit", "DoClose", Action::kQuit, nullptr},
            {"Button", "DoCreateButton", Action::kCreate, "Button"},
            {"Window", "DoCreateWindow", Action::kCreate, "Window"},
            {"RollUp", "DoCreateRollUp", Action::kCreate, "RollUp"},
            {"EditBox", "DoCreateEditBox", Action::kCreate, "EditBox"},
            {"Menu", "DoCreateMenu", Action::kCreate, "Menu"},
            {"MenuItem", "DoCreateMenuItem", Action::kCreate, "MenuItem"},
            {"Progress", "DoCreateProgress", Action::kCreate, "Progress"},
            {"Scroller", "DoCreateScroller", Action::kCreate, "Scroller"},
            {"Text", "DoCreateText", Action::kCreate, "Text"},
            {"Static", "DoCreateStatic", Action::kCreate, "Static"},
            {"Slider", "DoCreateSlider", Action::kCreate, "Slider"},
            {"Switch", "DoCreateSwitch", Action::kCreate, "Switch"},
            {"Spin", "DoCreateSpin", Action::kCreate, "Spin"},
            {"Cluster", "DoCreateCluster", Action::kCreate, "Cluster"},
            {"DropDown", "DoCreateDropDown", Action::kCreate, "DropDown"},
            {"Dialog", "DoCreateDialog", Action::kCreate, "Dialog"},
            {"Radio", "DoCreateRadio", Action::kCreate, "Radio"},
            {"Check", "DoCreateCheck", Action::kCreate, "Check"},
            {"Seperator", "DoCreateSep", Action::kCreate, "Sep"},
            {"Tab", "DoCreateTab", Action::kCreate, "Tab"},
            {"EditBase", "DoCreateEditBase", Action::kCreate, "EditBase"},
            {"ViewPort", "DoCreateViewPort", Action::kCreate, "ViewPort"},
            {"Compound", "DoCreateCompound", Action::kCreate, "Compound"},
            {"Row", "DoCreateRow", Action::kCreate, "Row"},
            {"FontTest", "DoCreateFontTest", Action::kNothing, nullptr},
            {"Drop-n-Drag", "DoCreateDragnDrop", Action::kCreate, "DragnDrop"},
            {"Paragraph", "DoCreateParagraph", Action::kCreate, "Paragraph"},
            {"Create Any", "DoCreateAny", Action::kCreateAny, nullptr},
            {"ToggleDrawMethod", "DoToggleDrawMethod", Action::kNothing, nullptr},
        };
        // Counted from the array, so a new row also needs the number in the assertion below. A
        // row's index is its identity: CommandCallback stores it and m_commands is indexed by it.
        constexpr int32_t kCommandCount = int32_t(sizeof kCommands / sizeof kCommands[0]);
        static_assert(kCommandCount == 32, "the command table has 32 rows");

        // A row of the table, run on the desktop that is running when it is called.
        class CommandCallback : public CallBackBase
        {
        public:
            // Keeps the row number and no desktop pointer, so the callback doesn't depend on one
            // desktop's lifetime.
            explicit CommandCallback(int32_t row) : m_row(row) {}
            bool Invoke() override
            {
                // With no desktop running the command does nothing, and the call still answers
                // true.
                if (Desktop* desktop = Desktop::Get())
                    desktop->RunCommand(m_row);
                return true;
            }
            // The value is ignored: a command runs the same way whether or not its event carries
            // one.
            bool Invoke(int32_t) override { return Invoke(); }

        protected:
            ~CommandCallback() override = default;

        private:
            int32_t m_row;
        };

        LogSource* InterfaceLog() { return Log::GetSource("Interface"); }

        // Region names that regions carry are pooled; descendants of a dialog found by name, parts included.
        Region* Named(Region* dialog, const char* name)
        {
            // A null dialog gives null, so a caller needs just one test, on the result.
            return dialog ? dialog->GetChild(PooledString(name), true) : nullptr;
        }
    }

    // The returned pointer is borrowed: the desktop holds the reference in m_commands. Asking
    // twice for the same label gives the same callback object. An empty or unknown label gives
    // null.
    CallBackBase* Desktop::GetCommand(const PooledString& label)
    {
        if (label.IsEmpty())
            return nullptr;
        for (int32_t row = 0; row < kCommandCount; ++row)
        {
            // An exact, case-sensitive match on the label column, not on the command or class
            // name. "Seperator" with this spelling finds the row that creates "Sep"; "Sep" and
            // "DoCreateSep" find nothing.
            if (std::strcmp(label.Text(), kCommands[row].label) != 0)
                continue;
            // Sized to the whole table before a slot is taken, so that slot and row share an index
            // and the reference below isn't left dangling by a later resize.
            if (m_commands.size() != size_t(kCommandCount))
                m_commands.resize(size_t(kCommandCount));
            SharedRef<CallBackBase>& kept = m_commands[size_t(row)];
            if (!kept)
                kept = SharedRef<CallBackBase>::Adopt(new CommandCallback(row));
            return kept.Get();
        }
        return nullptr;
    }

    void Desktop::RunCommand(int32_t row)
    {
        // The row indexes the table directly, so a number outside 0 to 31 must stop here.
        if (row < 0 || row >= kCommandCount)
            return;
        switch (kCommands[row].action)
        {
        case Action::kQuit:
            RequestQuit();
            break;
        case Action::kCreate:
            CreateAndDrag(kCommands[row].className);
            break;
        case Action::kCreateAny:
            OpenCreateAny();
            break;
        case Action::kNothing:
            break;
        }
    }

    // Creates a region of the class, centres it on the mouse and starts dragging it. Returns null
    // for a null or empty name or when CreateRegion gives nothing.
    Region* Desktop::CreateAndDrag(const char* className)
    {
        if (!className || !*className)
            return nullptr;
        Region* region = CreateRegion(className);
        if (!region)
            return nullptr;
        region->AddToTopLevel();
        region->Invalidate();
        const Size size = region->GetSize();
        // Half the size is taken off so that the pointer is at the middle: a 100 by 40 region with
        // the mouse at (400, 300) goes to (350, 280).
        region->MoveToScreen(Point{m_mouse.x - size.width / 2, m_mouse.y - size.height / 2});
        // If no state has this name, or it is of another type, the region stays centred on the
        // pointer without a drag and is still returned.
        if (auto* drag = dynamic_cast<DragNDropState*>(FindState(PooledString("DragNDrop"))))
            drag->StartDrag(region, true);
        return region;
    }

    // ---- "Create Any". ----

    Dialog* Desktop::GetCreateAny() const
    {
        // The dialog may have gone another way (its tree released): only one still listed counts.
        for (Region* top = m_topLevel.first; top && m_createAny; top = top->GetNext())
            if (top == m_createAny)
                return top->HasFlag(RegionFlag::kClosed) ? nullptr : m_createAny;
        // Until a listed region matched, m_createAny was compared as an address and not followed,
        // so a pointer to a dialog that no longer exists does no harm here.
        return nullptr;
    }

    // Keeps at most one such dialog open: a second command while it is open changes nothing.
    void Desktop::OpenCreateAny()
    {
        if (GetCreateAny())
            return;
        // Forgets a dialog that is closed or no longer listed, so a failure to open the new one
        // leaves null and not the old address.
        m_createAny = nullptr;
        Dialog* dialog = OpenDialog("CkInterfaceCreateAny.dialog", false, false);
        if (!dialog)
        {
            Log::Print(InterfaceLog(), "Create Any: the dialog CkInterfaceCreateAny.dialog is missing\n");
            return;
        }
        m_createAny = dialog;
        if (Region* edit = Named(dialog, "EditBox"))
            SetKeyFocus(edit);
        // The previous dialog's callbacks are let go here and not in CloseCreateAny, which itself
        // runs from one of them: clearing the list there would drop the desktop's reference to a
        // callback still being executed.
        m_createAnyCallbacks.clear();
        // Binds one named part to a desktop method. A part that the dialog description lacks is
        // skipped, and the others still work.
        auto bind = [this, dialog](const char* part, Words::Word event, bool (Desktop::*operation)()) {
            Region* region = Named(dialog, part);
            if (!region)
                return;
            auto callback = SharedRef<CallBackBase>::Adopt(new CallCpp<Desktop>(this, operation));
            region->SetCallback(W(event), callback.Get());
            // The local reference ends with this call; the list keeps the callback alive as long
            // as the dialog may use it.
            m_createAnyCallbacks.push_back(callback);
        };
        bind("Edit", Words::kOnUpdate, &Desktop::AcceptCreateAny);
        bind("Ok", Words::kOnClick, &Desktop::AcceptCreateAny);
        bind("Cancel", Words::kOnClick, &Desktop::CloseCreateAny);
        bind("Window", Words::kOnClose, &Desktop::CloseCreateAny);
    }

    // Bound to both the edit's update and the Ok click. If both arrive, the second finds no open
    // dialog and returns, so just one control is created.
    bool Desktop::AcceptCreateAny()
    {
        Dialog* dialog = GetCreateAny();
        if (!dialog)
            return true;
        PooledString name;
        // The text is read before the dialog closes, because the edit is a part of it. If the part
        // is missing or isn't a Value, the name stays empty and the dialog closes without creating
        // anything.
        if (auto* edit = dynamic_cast<Value*>(Named(dialog, "Edit")))
            name = edit->GetText();
        // Closed first: the new control is dragged from a desktop without the dialog.
        CloseCreateAny();
        if (!name.IsEmpty() && name.Text()[0])
            CreateAndDrag(name.Text());
        return true;
    }

    bool Desktop::CloseCreateAny()
    {
        Dialog* dialog = GetCreateAny();
        // Cleared before Close, so that a call coming back here while the dialog closes finds no
        // dialog and doesn't close it twice.
        m_createAny = nullptr;
        if (dialog)
            dialog->Close();
        return true;
    }
}
