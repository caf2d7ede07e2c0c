// Roots of the class hierarchy.
#pragma once

#include <windows.h>

class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject() = default;
};

// Something that can receive commands (menu items, buttons).
class CCmdTarget : public CObject {
public:
    // Handles command id; false when no handler took it.
    virtual bool OnCmdMsg(UINT id, int code) { return false; }
};
