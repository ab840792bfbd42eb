/*
 * Implements the server's socket helpers with POSIX calls. It sets client options with setsockopt,
 * retries recv when a signal interrupts it, reads the bound port and address with getsockname, and
 * uses poll to wait on many sockets at once.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "Socket.h"

namespace tolsa::modbus::net {

void PrepareClient(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval second{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
}

long Receive(int socket, unsigned char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = recv(socket, buffer, size, 0);
        // EINTR is retried, so a signal never looks like a closed peer or an error.
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

void Close(int socket) { close(socket); }

int BoundPort(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

bool BoundToLoopback(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr) >> 24) == 127;
    if (address.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
        // Both ::1 and an IPv4-mapped 127.x address count; in the mapped form, the first IPv4 byte
        // is s6_addr[12].
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

bool WaitReadable(const std::vector<int>& sockets, int milliseconds, std::vector<int>& ready) {
    ready.clear();
    std::vector<pollfd> polled;
    polled.reserve(sockets.size());
    for (int socket : sockets) polled.push_back({socket, POLLIN, 0});
    const int count = poll(polled.data(), polled.size(), milliseconds);
    // An interrupting signal is no error: the call returns true with nothing ready.
    if (count < 0) return errno == EINTR;
    for (const pollfd& p : polled)
        if (p.revents != 0) ready.push_back(p.fd);
    return true;
}

}  // namespace tolsa::modbus::net
