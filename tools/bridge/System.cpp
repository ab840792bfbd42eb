/*
 * Returns the host name from gethostname, or "localhost" when the call fails or gives an empty
 * name.
 */
#include "System.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace tolsa::bridge {

std::string HostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps its zeroed last byte, so a truncated name still
    // ends in a terminator.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

}  // namespace tolsa::bridge
