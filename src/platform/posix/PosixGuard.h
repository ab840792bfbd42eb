#pragma once
// The names of the POSIX shared-memory objects, the start-up guard and the
// locks that tell who holds the area, for the library (PosixPlatform.cpp) and
// for the tools that attach without it (PosixAttach.cpp): both must name and
// lock the same objects the same way.
//
// Two kinds of holder, two locks on the area's object, which Linux keeps
// apart (flock and open-file-description locks do not see each other).
// Producers, the processes that loaded the library, hold a shared flock;
// observers, the tools that only attach, hold a read lock (F_OFD_SETLK)
// instead. A starter resets the area only when neither is held, so nothing
// is reset under an observer; an observer sees the area gone once no flock
// is held, so observers do not keep it alive for each other. Both locks
// belong to the open file description, which the mapping keeps.
//
// One wait policy for both. A starter holds the guard's exclusive lock only
// while it opens the area, so a guard held for longer than kGuardWait means a
// stopped starter (SIGSTOP, a debugger), not a busy one; waiting longer would
// only hang the caller, starter or observer alike, and either tries again at
// its next attempt.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace tolsa::platform::posix {

inline constexpr auto kGuardWait = std::chrono::seconds(5);
inline constexpr char kGuardSuffix[] = ".guard";
// Every object: only processes of the same user open the area.
inline constexpr mode_t kOwnerOnly = 0600;

// "/name" + suffix; an empty result when it would not fit, which no open accepts.
struct ObjectName {
    char text[256] = {};
    explicit ObjectName(const char* name, const char* suffix = "") {
        const int length = std::snprintf(text, sizeof text, "/%s%s", name, suffix);
        if (length < 0 || length >= static_cast<int>(sizeof text)) text[0] = '\0';
    }
};

// The guard's exclusive lock, held from construction to destruction when
// Held(). A starter creates the guard; an observer only opens an existing one
// and then tells a missing guard (no starter ever ran) from a locked one.
class GuardLock {
public:
    enum class Open { kCreate, kExisting };

    GuardLock(const char* areaName, Open how)
        : fd_(how == Open::kCreate
                  ? shm_open(ObjectName(areaName, kGuardSuffix).text, O_RDWR | O_CREAT | O_CLOEXEC, kOwnerOnly)
                  : shm_open(ObjectName(areaName, kGuardSuffix).text, O_RDONLY | O_CLOEXEC, 0)) {
        if (fd_ < 0) {
            missing_ = errno == ENOENT;
        } else if (!Lock()) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~GuardLock() {
        if (fd_ >= 0) close(fd_);  // closing drops the lock
    }
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    bool Missing() const { return missing_; }
    bool TimedOut() const { return timedOut_; }

private:
    // Short pauses first: the usual holder is done within a millisecond.
    bool Lock() {
        const auto deadline = std::chrono::steady_clock::now() + kGuardWait;
        auto pause = std::chrono::milliseconds(1);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut_ = true;
                return false;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        return true;
    }

    int fd_;
    bool missing_ = false;
    bool timedOut_ = false;
};

// Whether a producer holds the area open on `fd`, on which the caller holds
// no flock itself. When it cannot be told, yes: a later look will tell.
inline bool ProducersHold(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
    flock(fd, LOCK_UN);
    return false;
}

// Marks the caller as an observer of the area open on `fd`.
inline bool Observe(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether an observer holds the area open on `fd`; when it cannot be told, yes.
inline bool Observed(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

}  // namespace tolsa::platform::posix
