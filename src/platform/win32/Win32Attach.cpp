// Attaching to an existing paging-file mapping, for tools that only inspect
// it. The view keeps the mapping alive, as any other process's does; whether
// a producer still holds it is told by handle counts. Every producer keeps
// one handle to the mapping for its life; every observer holds one handle to
// the mapping and one to an event named after the area (the mark), so the
// mapping's handles beyond the mark's are the producers'.

#include <windows.h>
#include <winternl.h>

#include <cstdio>

#include "platform/Attach.h"

namespace tolsa::platform {

namespace {

// NtQueryObject, looked up at run time so that the program imports no more
// than kernel32; null where ntdll lacks it.
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

QueryObject NtQueryObjectFunction() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return nullptr;
    return reinterpret_cast<QueryObject>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
}

// The handles open to an object, in every process; 0 when it cannot be told.
ULONG HandleCount(intptr_t handle) {
    static const QueryObject query = NtQueryObjectFunction();
    PUBLIC_OBJECT_BASIC_INFORMATION information{};
    if (query == nullptr || handle == -1 ||
        query(reinterpret_cast<HANDLE>(handle), ObjectBasicInformation, &information, sizeof information, nullptr) < 0)
        return 0;
    return information.HandleCount;
}

// An observer takes its mark after its mapping handle and drops it before,
// so while it comes or goes it counts as a producer: a wrong answer is "still
// held", which the next look corrects. Two counts of the mapping around the
// mark's keep an observer that came or went between them from making it
// "gone"; when they keep differing, "still held".
bool ProducersHold(const AttachedView& view) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ULONG before = HandleCount(view.handle);
        const ULONG marks = HandleCount(view.mark);
        const ULONG after = HandleCount(view.handle);
        if (before == 0 || marks == 0) return true;  // nothing can be told
        if (before == after) return after > marks;
    }
    return true;
}

intptr_t OpenMark(const char* name) {
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%s.observers", name);
    if (length < 0 || length >= static_cast<int>(sizeof text)) return -1;
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, text);
    return event == nullptr ? -1 : reinterpret_cast<intptr_t>(event);
}

}  // namespace

AttachedView AttachExistingArea(const char* name) {
    AttachedView view;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) view.problem = "it cannot be opened for reading and writing";
        return view;
    }
    view.handle = reinterpret_cast<intptr_t>(mapping);
    void* base = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    MEMORY_BASIC_INFORMATION region{};
    if (base == nullptr || VirtualQuery(base, &region, sizeof region) == 0) {
        if (base != nullptr) UnmapViewOfFile(base);
        DetachArea(view);
        view.problem = "it cannot be mapped";
        return view;
    }
    // The size a view tells is the mapping's, rounded up to a page.
    view.area = {base, static_cast<uint64_t>(region.RegionSize)};
    view.mark = OpenMark(name);
    if (view.mark == -1) {
        DetachArea(view);
        view.problem = "its observers' event cannot be opened";
        return view;
    }
    // Only observers map it: with no producer left it counts as gone.
    if (!ProducersHold(view)) DetachArea(view);
    return view;
}

bool ProducersHoldArea(const AttachedView& view, const char*) { return ProducersHold(view); }

void DetachArea(AttachedView& view) {
    if (view.mark != -1) CloseHandle(reinterpret_cast<HANDLE>(view.mark));
    if (view.area.base != nullptr) UnmapViewOfFile(view.area.base);
    if (view.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(view.handle));
    view = AttachedView{};
}

}  // namespace tolsa::platform
