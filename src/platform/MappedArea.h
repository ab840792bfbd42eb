#pragma once
// What mapping the shared area gives, for the library (Platform.h) and for
// the tools that attach to it (Attach.h).

#include <cstdint>

namespace tolsa::platform {

// A mapped view of the named shared area and its real size in bytes, which
// may differ from the size asked for when the area already existed.
struct MappedArea {
    void* base = nullptr;
    uint64_t size = 0;
    // With a null base, why, when the platform can say more than that it
    // failed: a log line without its line end.
    const char* failure = nullptr;
};

}  // namespace tolsa::platform
