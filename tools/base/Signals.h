#pragma once
// A request to stop: SIGINT (Ctrl-C), SIGTERM and, on Windows, Ctrl-Break
// or a closed console only set a flag that the program's loop reads; a
// write to a closed pipe or socket (SIGPIPE) is an error of that write, not
// the end of the program.

namespace tolsa::base {

void CatchStopSignals();
bool StopRequested();
void RequestStop();  // as a signal does; for threads and tests
// Sleeps `milliseconds`, or less when a stop is requested.
void SleepUnlessStopped(long milliseconds);

}  // namespace tolsa::base
