#pragma once
// The web view's HTTP/1.1 transport on Boost.Beast and Asio: a few threads
// serve every connection, and an open event stream costs its buffers, not a
// thread. Bounded whatever the clients do: each stage of a request has a
// deadline, connections are capped (503 beyond the cap), a header and a body
// are limited in size, and a stream holds at most one event being written.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "HttpMessage.h"

namespace tolsa::serve {

struct HttpLimits {
    // No byte of a request yet: on a new connection, or between keep-alive requests.
    std::chrono::milliseconds idle{15000};
    // From the first byte of a request to the end of its header (slowloris).
    std::chrono::milliseconds header{5000};
    std::chrono::milliseconds body{10000};
    // One write, of an answer or of an event.
    std::chrono::milliseconds write{10000};
    std::size_t headerBytes = 8 * 1024;
    std::size_t bodyBytes = 64 * 1024;
    std::size_t connections = 8192;  // lowered to what the descriptor limit allows
};

class HttpServer {
public:
    HttpServer(RequestHandler& handler, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port bound (port 0: one the system chose), or -1 with `why` set.
    int Bind(const std::string& host, int port, std::string& why);
    void Run();   // serves until Stop()
    void Stop();  // from any thread
    // There may be news for the open event streams: each asks for it. From any thread.
    void WakeStreams();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolsa::serve
