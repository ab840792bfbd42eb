#pragma once
// The few things the library needs from the operating system. One source
// file per platform implements them (PosixPlatform.cpp, Win32Platform.cpp);
// nothing above this header knows which, and nothing here knows what lies
// above. The tools' passive attach has its own header, Attach.h.

#include <cstdint>
#include <cstdio>

#include "platform/MappedArea.h"

namespace tolsa::platform {

// Creates or opens the named area (zero-filled when new) and maps all of it.
// The view and the platform's handles stay for the life of the process; a
// failed attempt releases whatever it made. A null base on failure; a size
// of 0 always fails. Never waits without bound for another process.
MappedArea OpenSharedArea(const char* name, uint32_t size);

// The log, created or truncated, not inherited by child processes, and never
// written through a symbolic link. Null on failure.
std::FILE* OpenLogFile(const char* path);

// A definition file for reading in binary mode, not inherited by child
// processes. Null when it cannot be opened or is not a regular file (a FIFO
// would block the loading process).
std::FILE* OpenDefinitionFile(const char* path);

// The byte at which a definition file ends early, as text-mode reading ends
// it on this platform, or -1 for none.
int DefinitionFileEndByte();

}  // namespace tolsa::platform
