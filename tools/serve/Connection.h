#pragma once
// One client connection of the HTTP transport, on its own strand: waits for
// a request under the idle deadline, reads the header under its own, asks the
// routes' gate before a byte of the body is read, reads the body under a
// third, answers, and keeps the connection or closes it gracefully. An event
// stream stays on the connection and writes one event at a time.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <string>

#include "EventStreams.h"
#include "HttpMessage.h"
#include "HttpServer.h"

namespace tolsa::serve {

// What every connection shares with the server.
struct ConnectionContext {
    RequestHandler& handler;
    const HttpLimits limits;
    EventStreams streams;
    std::atomic<std::size_t> open{0};  // connections now
};

class Connection : public Wakeable, public std::enable_shared_from_this<Connection> {
public:
    Connection(ConnectionContext& context, boost::asio::ip::tcp::socket socket);
    ~Connection() override;

    void Start();
    // Answers with `answer` and closes: a connection over the cap.
    void Refuse(HttpAnswer answer);
    void Wake() override;

private:
    using HeaderParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;
    using BodyParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    void WaitForRequest();
    void ReadHeader();
    void OnHeader(boost::beast::error_code error);
    void ReadBody();
    void OnBody(boost::beast::error_code error);
    HttpRequest Request(const boost::beast::http::request_header<>& header);
    void Answer(HttpAnswer answer, bool keepAlive);
    void Send(bool keepAlive);
    void CloseGracefully();
    void Drain(std::size_t drained);
    void WatchStream();
    void Pump();

    ConnectionContext& context_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<HeaderParser> header_;
    std::optional<BodyParser> body_;
    HttpRequest request_;
    HttpAnswer answer_;
    std::string head_;  // the answer's status line and header fields
    bool headOnly_ = false;

    // An event stream's state: one write at a time, and a wake that came
    // during it is kept as one more look when it is done.
    std::unique_ptr<RequestHandler::Stream> events_;
    uint64_t streamId_ = 0;
    bool writing_ = false;
    bool woken_ = false;
    bool closed_ = false;
    std::string chunk_;
};

}  // namespace tolsa::serve
