#pragma once
// The few socket calls the server makes beyond libmodbus, over POSIX sockets
// (SocketPosix.cpp) or Winsock (SocketWin32.cpp). Sockets are the ints that
// libmodbus hands out.

#include <cstddef>
#include <vector>

namespace tolsa::modbus::net {

// Small replies go out at once, not held back by Nagle's algorithm.
void SetNoDelay(int socket);
// Bytes read, 0 when the peer closed, negative on an error.
long Receive(int socket, unsigned char* buffer, std::size_t size);
void Close(int socket);
// The port a listening socket is bound to; -1 when unknown.
int BoundPort(int socket);
// Whether a listening socket accepts only this machine's connections.
bool BoundToLoopback(int socket);
// Waits up to `milliseconds` for sockets to become readable (or closed);
// `ready` gets them. False on an error other than an interrupting signal.
bool WaitReadable(const std::vector<int>& sockets, int milliseconds, std::vector<int>& ready);

}  // namespace tolsa::modbus::net
