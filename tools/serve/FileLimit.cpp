/*
 * Reports how many descriptors the process may open, first raising the POSIX soft limit to the
 * hard one; on Windows a fixed number.
 */
#include "FileLimit.h"

#if defined(_WIN32)

namespace tolsa::serve {

// Winsock sockets are handles, limited only by memory.
std::size_t RaiseFileLimit() { return 1u << 20; }

}  // namespace tolsa::serve

#else

#include <sys/resource.h>

namespace tolsa::serve {

std::size_t RaiseFileLimit() {
    rlimit limit{};
    // When the limit cannot be read, 1024 is assumed.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? (1u << 20) : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace tolsa::serve

#endif
