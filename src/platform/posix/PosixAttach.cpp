// Attaching to an area that a starter made (PosixPlatform.cpp), for tools
// that only inspect it. Each step that a starter takes under the guard's
// exclusive lock is taken under it here too, so a starter never resets the
// area while a tool decides whether to join it, and the reverse.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Attach.h"
#include "platform/posix/PosixGuard.h"

namespace tolsa::platform {

using posix::GuardLock;

AttachedView AttachExistingArea(const char* name) {
    AttachedView view;
    const GuardLock guard(name, GuardLock::Open::kExisting);
    if (guard.Missing()) return view;  // no starter ever ran: there is no area
    if (!guard.Held()) {
        view.problem = "its guard cannot be opened or locked (a start-up that does not finish?)";
        return view;
    }
    const int fd = shm_open(posix::ObjectName(name).text, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT) view.problem = "it cannot be opened for reading and writing";
        return view;
    }
    struct stat status {};
    // An object no producer holds is stale, whatever observers still map it:
    // the next starter resets it once they have gone, so it is not read here.
    if (!posix::ProducersHold(fd) || fstat(fd, &status) != 0 || status.st_size <= 0) {
        close(fd);
        return view;
    }
    if (!posix::Observe(fd)) {
        close(fd);
        view.problem = "it cannot be locked for reading";
        return view;
    }
    void* base = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        view.problem = "it cannot be mapped";
        return view;
    }
    view.area = {base, static_cast<uint64_t>(status.st_size)};
    view.handle = fd;  // its read lock marks this process as an observer
    return view;
}

bool ProducersHoldArea(const AttachedView& view, const char* name) {
    const int fd = static_cast<int>(view.handle);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_nlink == 0) return false;  // removed by hand
    const GuardLock guard(name, GuardLock::Open::kExisting);
    // Without the guard nothing can be told now; a later look will.
    if (!guard.Held()) return true;
    return posix::ProducersHold(fd);
}

void DetachArea(AttachedView& view) {
    if (view.area.base != nullptr) munmap(view.area.base, static_cast<size_t>(view.area.size));
    if (view.handle >= 0) close(static_cast<int>(view.handle));
    view = AttachedView{};
}

}  // namespace tolsa::platform
