#pragma once
// The few socket calls the server makes beyond libmodbus, over POSIX sockets
// (SocketPosix.cpp) or Winsock (SocketWin32.cpp). Sockets are the ints that
// libmodbus hands out.

#include <cstddef>
#include <vector>

namespace tolsa::modbus::net {

// For each client: small replies go out at once, not held back by Nagle's
// algorithm, and a send to a client that reads nothing gives up after a
// second instead of holding up the server.
void PrepareClient(int socket);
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
