#pragma once
// Attaching to the shared area without the library, for the tools that only
// inspect it (tools/attach). Built into those tools, never into the library:
// PosixAttach.cpp or Win32Attach.cpp.

#include <cstdint>

#include "platform/MappedArea.h"

namespace tolsa::platform {

// An area that another process created, attached to by a tool that only
// inspects it: nothing is created, resized or reset. While attached the
// process counts as a holder, so the area is not reset under it.
struct AttachedView {
    MappedArea area;                // null base when not attached
    const char* problem = nullptr;  // why not, when the area exists but could not be attached
    intptr_t handle = -1;           // the platform's descriptor or mapping handle
};

// A null base and no problem when no area of that name exists, or (Linux)
// when every process that held it has left.
AttachedView AttachExistingArea(const char* name);
// Whether a process other than this one still holds the attached area.
bool OthersHoldArea(const AttachedView& view, const char* name);
// Unmaps the view and lets the area go.
void DetachArea(AttachedView& view);

}  // namespace tolsa::platform
