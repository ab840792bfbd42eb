// Winsock's select takes up to FD_SETSIZE sockets: room for the client cap.
#define FD_SETSIZE 1100
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Socket.h"

namespace tolsa::modbus::net {

// Winsock takes this option as a BOOL, and the send timeout as a DWORD of milliseconds rather than
// a timeval.
void PrepareClient(int socket) {
    const BOOL on = TRUE;
    setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    const DWORD milliseconds = 1000;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&milliseconds),
               sizeof milliseconds);
}

long Receive(int socket, unsigned char* buffer, std::size_t size) {
    // There is no retry loop here; a failure comes back as SOCKET_ERROR, which is negative, so the
    // caller treats it as an error.
    return recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
}

void Close(int socket) { closesocket(static_cast<SOCKET>(socket)); }

int BoundPort(int socket) {
    sockaddr_storage address{};
    int length = sizeof address;
    if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

bool BoundToLoopback(int socket) {
    sockaddr_storage address{};
    int length = sizeof address;
    if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr) >> 24) == 127;
    if (address.ss_family == AF_INET6) {
        const IN6_ADDR& v6 = reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
        // Only ::1 itself counts here; an IPv4-mapped 127.x address is not taken as loopback,
        // unlike on POSIX.
        static const IN6_ADDR loopback = IN6ADDR_LOOPBACK_INIT;
        return memcmp(&v6, &loopback, sizeof v6) == 0;
    }
    return false;
}

bool WaitReadable(const std::vector<int>& sockets, int milliseconds, std::vector<int>& ready) {
    ready.clear();
    fd_set set;
    FD_ZERO(&set);
    // The set holds at most FD_SETSIZE sockets, which the define at the top raises.
    for (int socket : sockets) FD_SET(static_cast<SOCKET>(socket), &set);
    // A wait of 100 ms gives {0, 100000}.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Winsock ignores select's first argument. select leaves in the set only the sockets that are
    // ready, and the loop below picks those out.
    const int count = select(0, &set, nullptr, nullptr, &timeout);
    if (count == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR;
    for (int socket : sockets)
        if (FD_ISSET(static_cast<SOCKET>(socket), &set)) ready.push_back(socket);
    return true;
}

}  // namespace tolsa::modbus::net
