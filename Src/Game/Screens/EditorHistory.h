#pragma once
// The editor page's undo history, which a passed test that moves on to the next level leaves behind: the load-test
// page clears it through this without knowing the editor's class.

namespace Trellan {

class EditorHistory {
public:
    virtual ~EditorHistory() = default;
    virtual void ClearUndoHistory() = 0;
};

} // namespace Trellan
