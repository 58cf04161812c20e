#pragma once
// UI::Dialog: the top-level region of every dialog, covering the whole desktop, ordered among the top-level
// regions by its depth; and UI::DialogPopup, the desktop's container "PopUps" that lifts menus and drop-down lists
// above every dialog and closes them when a click lands elsewhere.
#include "Qov/Interface/Region.h"
#include "Qov/KernelResource/Resource.h"

#include <cstdint>
#include <vector>

namespace Qov::UI
{
    class Dialog : public Region
    {
    public:
        static constexpr int32_t kDefaultDepth = 1000;

        enum Flags : uint8_t
        {
            kSnap = 1u << 1,
            kAuxShown = 1u << 2,
            kDesign = 1u << 3,
            kGameTransparent = 1u << 7,
        };

        Dialog();
        explicit Dialog(int32_t depth);

        // ---- Region operations. ----
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void Close() override;
        CallBackBase* GetCallback(const PooledString& event) override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        void SetVisible(bool visible) override;
        // The stored class ("IDialog", or a description's "Class"); the class's own name when none was stored.
        PooledString GetClassName() override { return m_className.IsEmpty() ? Region::GetClassName() : m_className; }
        using Region::Resize;
        using Region::SetPosition;
        void SetPosition(int32_t, int32_t) override {}
        void Resize(int32_t, int32_t) override {}
        void SetDefaults() override;
        bool BindParts() override;
        void Dump(TextBuffer& out) override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void Drop(DragPayload* payload) override;

        // ---- Dialog's own. ----
        virtual void Redraw(bool invalidate);

        int32_t GetDialogDepth() const { return m_depth; }
        // Stores the depth and has the desktop re-sort the dialog.
        void SetDepth(int32_t depth);
        void ShowAux(bool shown);
        // The description the dialog came from, looked up (a use held) in its database.
        void SetDatabase(ResourceDatabase* database, const char* name);
        Resource* GetDescription() const { return m_description.resource; }
        ResourceDatabase* GetDatabase() const { return m_description.database; }
        const PooledString& GetDescriptionName() const { return m_descriptionName; }
        void SetChecksum(uint32_t checksum) { m_checksum = checksum; }
        uint32_t GetChecksum() const { return m_checksum; }
        uint8_t GetDialogFlags() const { return m_dialogFlags; }
        void SetDialogFlag(uint8_t flag, bool on)
        {
            m_dialogFlags = uint8_t(on ? (m_dialogFlags | flag) : (m_dialogFlags & ~flag));
        }
        bool IsDesign() const { return (m_dialogFlags & kDesign) != 0; }
        // The design grid's snap of a point (each coordinate to the nearest step, halves up) when the dialog is in
        // design mode with snapping; false when nothing changed.
        bool SnapPoint(Point& point) const;
        Region* GetAuxPart() const { return m_aux; }

    protected:
        ~Dialog() override;

    private:
        bool DoClose();

        int32_t m_depth = kDefaultDepth;
        SharedRef<CallBackBase> m_onClose;
        SharedRef<CallBackBase> m_doClose;
        Region* m_aux = nullptr;
        ResourceRef m_description;
        PooledString m_descriptionName;
        uint32_t m_checksum = 0;
        uint8_t m_dialogFlags = 0x62;
        int32_t m_grid[4] = {32, 32, 8, 8};
        PooledString m_className;
    };

    class DialogPopup : public Dialog
    {
    public:
        static constexpr int32_t kDepth = 3000;

        DialogPopup();

        void AdoptChild(Region* region) override;
        void ReleaseChild(Region* region) override;
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnKeyDown(EventId code) override;

        // Closes every pop-up and returns each to its former parent.
        void CloseAll();
        // Returns every adopted region without closing it.
        void RestoreAll();
        // A tree is leaving the desktop: a region adopted from inside it goes back there first (and goes with it),
        // and the record of an adopted region inside it is dropped.
        void ForgetTree(Region* removed);
        bool IsAdopted(const Region* region) const;
        // The menus' answer to "is this a sub-menu, closed by its root menu rather than by CloseAll".
        static void SetSubMenuTest(bool (*test)(Region*));
        size_t GetAdoptedCount() const { return m_records.size(); }

    protected:
        ~DialogPopup() override;

    private:
        struct Record
        {
            Region* region;
            Region* parent;
            Point position;
            bool hadCache;
        };
        void Restore(const Record& record);

        std::vector<Record> m_records;
    };
}
