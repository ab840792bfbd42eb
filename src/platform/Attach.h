#pragma once
// Attaching to the shared area without the library, for the tools that only
// inspect it (tools/attach). Built into those tools, never into the library:
// PosixAttach.cpp or Win32Attach.cpp.

#include <cstdint>

#include "platform/MappedArea.h"

namespace tolsa::platform {

// An area that a producer (a process that loaded the library) created,
// attached to by a tool that only inspects it: nothing is created, resized or
// reset. While attached the process is an observer: the area is not reset
// under it, but it does not keep the area alive for other observers.
struct AttachedView {
    MappedArea area;                // null base when not attached
    const char* problem = nullptr;  // why not, when the area exists but could not be attached
    intptr_t handle = -1;           // the platform's descriptor or mapping handle
    intptr_t mark = -1;             // Windows: the handle that counts this view as an observer's
};

// A null base and no problem when no area of that name exists, or when no
// producer holds it any more (observers may still map it).
AttachedView AttachExistingArea(const char* name);
// Whether a producer still holds the attached area; observers do not count.
bool ProducersHoldArea(const AttachedView& view, const char* name);
// Unmaps the view and lets the area go.
void DetachArea(AttachedView& view);

}  // namespace tolsa::platform
