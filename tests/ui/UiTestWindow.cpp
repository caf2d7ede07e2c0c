#include "UiTestWindow.h"

namespace kvuitest {
BEGIN_MESSAGE_MAP(OwnerWindow, CWnd)
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

OwnerWindow& SharedOwner() {
    static OwnerWindow* owner = [] {
        auto* w = new OwnerWindow;  // lives until the process ends
        w->Create();
        return w;
    }();
    owner->drawItem = nullptr;
    return *owner;
}
}  // namespace kvuitest
