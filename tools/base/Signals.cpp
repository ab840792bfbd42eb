/*
 * Turns Ctrl-C, SIGTERM and SIGBREAK (where it exists) into one atomic stop flag that work loops
 * poll. SIGPIPE is ignored, so writing to a closed pipe or socket fails as a call instead of
 * ending the process.
 */
#include "Signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace tolsa::base {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Only stores the flag; polling code decides when to stop.
extern "C" void OnStopSignal(int) { stopRequested.store(true); }

}  // namespace

void CatchStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#if defined(SIGBREAK)
    std::signal(SIGBREAK, OnStopSignal);
#endif
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool StopRequested() { return stopRequested.load(); }

// Lets code outside a signal handler end the same loops.
void RequestStop() { stopRequested.store(true); }

// Sleeps in slices of at most 50 ms, so a stop is seen within about that long. A zero or negative
// wait returns after the first check.
void SleepUnlessStopped(long milliseconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!StopRequested()) {
        const auto left = duration_cast<std::chrono::milliseconds>(end - steady_clock::now());
        if (left.count() <= 0) return;
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
    }
}

}  // namespace tolsa::base
