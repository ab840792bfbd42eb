#include "HttpServer.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <thread>
#include <vector>

#include "Connection.h"
#include "FileLimit.h"

namespace tolsa::serve {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Descriptors kept back from the cap: the area, the log, and room to answer
// the connections over the cap with a 503 rather than not at all.
constexpr std::size_t kSpareDescriptors = 128;
// Connections past the cap that are still answered; beyond them, closed at once.
constexpr std::size_t kRefusedAnswered = 64;
constexpr auto kTick = std::chrono::seconds(1);

HttpLimits WithinDescriptors(HttpLimits limits) {
    const std::size_t descriptors = RaiseFileLimit();
    const std::size_t usable = descriptors > 2 * kSpareDescriptors ? descriptors - kSpareDescriptors - kRefusedAnswered : 64;
    limits.connections = std::min(limits.connections, usable);
    return limits;
}

}  // namespace

struct HttpServer::Impl {
    ConnectionContext context;
    // Declared after what the connections use: they end with it.
    asio::io_context io;
    // The acceptor and the timers share a strand, which Stop() posts to.
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
    tcp::acceptor acceptor{strand};
    asio::steady_timer tick{strand};
    asio::steady_timer retry{strand};

    Impl(RequestHandler& handler, HttpLimits limits) : context{handler, WithinDescriptors(limits), {}, {}} {}

    void Accept() {
        acceptor.async_accept(asio::make_strand(io), [this](boost::system::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (error) {
                // Out of descriptors, most likely: try again shortly, not in a busy loop.
                retry.expires_after(std::chrono::milliseconds(50));
                retry.async_wait([this](boost::system::error_code waited) {
                    if (!waited) Accept();
                });
                return;
            }
            const std::size_t open = context.open.load();
            if (open >= context.limits.connections + kRefusedAnswered) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                auto connection = std::make_shared<Connection>(context, std::move(socket));
                if (open >= context.limits.connections)
                    connection->Refuse(context.handler.Refusal(503));
                else
                    connection->Start();
            }
            Accept();
        });
    }

    // Streams with nothing new still send a keep-alive now and then; and a
    // stream's peer that has gone is found out by its next write.
    void Tick() {
        tick.expires_after(kTick);
        tick.async_wait([this](boost::system::error_code error) {
            if (error) return;
            context.streams.WakeAll();
            Tick();
        });
    }
};

HttpServer::HttpServer(RequestHandler& handler, HttpLimits limits)
    : impl_(std::make_unique<Impl>(handler, limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::Bind(const std::string& host, int port, std::string& why) {
    why = "cannot listen on " + host + ":" + std::to_string(port) + " (in use, or not an address here)";
    boost::system::error_code error;
    tcp::resolver resolver(impl_->io);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || endpoints.empty()) return -1;
    const tcp::endpoint endpoint = *endpoints.begin();
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (error) return -1;
#if !defined(_WIN32)
    // On Windows this option would let a second server take the same port.
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        acceptor.close(error);
        return -1;
    }
    why.clear();
    return acceptor.local_endpoint().port();
}

void HttpServer::Run() {
    impl_->Accept();
    impl_->Tick();
    // A few threads: the routes format JSON, which is the work there is.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (auto& helper : helpers) helper.join();
}

void HttpServer::Stop() {
    asio::post(impl_->strand, [this] {
        boost::system::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->tick.cancel();
        impl_->retry.cancel();
        impl_->io.stop();
    });
}

void HttpServer::WakeStreams() { impl_->context.streams.WakeAll(); }

}  // namespace tolsa::serve
