/*
 * Carries one connection through each request: WaitForRequest fills the buffer under the idle
 * deadline, ReadHeader parses the header alone, OnHeader builds the HttpRequest and asks the gate,
 * ReadBody moves the header parser into a string-body parser to read the body, and Answer and Send
 * write the status line and fields. After an answer the connection goes back to waiting, or
 * CloseGracefully half-closes and drains it. An event-stream answer registers the connection with
 * the shared streams, then WatchStream and Pump keep it open, with Wake posting Pump onto the
 * connection's executor. Every handler captures shared_from_this, so the connection lives while
 * any operation is pending.
 */
#include "Connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <array>
#include <cstdio>
#include <limits>

namespace tolsa::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// What a client that is refused may still send is read and dropped, up to
// this, so that closing does not reset the connection before it has the answer.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);

}  // namespace

// The open count rises here and falls in the destructor, so refused connections count against the
// server's cap too for as long as they live.
Connection::Connection(ConnectionContext& context, asio::ip::tcp::socket socket)
    : context_(context), stream_(std::move(socket)), buffer_(context.limits.headerBytes + 4096) {
    ++context_.open;
}

Connection::~Connection() {
    // streamId_ is nonzero only once Answer has registered a stream, since Add hands out ids from
    // 1.
    if (streamId_ != 0) context_.streams.Remove(streamId_);
    --context_.open;
}

void Connection::Start() { WaitForRequest(); }

void Connection::Refuse(HttpAnswer answer) {
    // With close set, Answer drops keep-alive, so after the answer is written the connection goes
    // to CloseGracefully.
    answer.close = true;
    Answer(std::move(answer), false);
}

void Connection::WaitForRequest() {
    // Bytes left over after the last request are parsed at once, with no new read and no idle
    // deadline.
    if (buffer_.size() > 0) return ReadHeader();  // pipelined
    stream_.expires_after(context_.limits.idle);
    stream_.async_read_some(buffer_.prepare(context_.limits.headerBytes),
                            [self = shared_from_this()](beast::error_code error, std::size_t size) {
                                if (error) return;  // closed, or idle too long: just close
                                self->buffer_.commit(size);
                                self->ReadHeader();
                            });
}

void Connection::ReadHeader() {
    // A fresh parser for each request, since one parser takes one message.
    header_.emplace();
    header_->header_limit(static_cast<std::uint32_t>(context_.limits.headerBytes));
    // The routes' gate judges an announced length, after the token.
    // (Not boost::none: Beast 1.74 compares a length to it as to zero.)
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(context_.limits.header);
    http::async_read_header(stream_, buffer_, *header_, [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->OnHeader(error);
    });
}

HttpRequest Connection::Request(const http::request_header<>& header) {
    HttpRequest request;
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    // For example "/api/x?y=1" gives "/api/x"; without '?' find returns npos and substr keeps the
    // whole target.
    request.path = request.target.substr(0, request.target.find('?'));
    // The fields stay in whichever parser holds the request now.
    request.header = [this](std::string_view name) {
        const http::request_header<>& now = body_ ? static_cast<const http::request_header<>&>(body_->get())
                                                  : static_cast<const http::request_header<>&>(header_->get());
        return std::string(now[beast::string_view(name.data(), name.size())]);
    };
    return request;
}

void Connection::OnHeader(beast::error_code error) {
    // Too slow (slowloris), or gone: closed without a word.
    if (error == beast::error::timeout || error == http::error::end_of_stream || error == asio::error::eof ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset)
        return;
    if (error == http::error::header_limit) return Refuse(context_.handler.Refusal(431));
    if (error) return Refuse(context_.handler.Refusal(400));
    const auto& header = header_->get();
    request_ = Request(header);
    // True when the parser expects a body (a length or chunking was announced) or for POST, PUT
    // and PATCH even without one, so the gate sees those methods as carrying a body.
    request_.hasBody = !header_->is_done() || header.method() == http::verb::post ||
                       header.method() == http::verb::put || header.method() == http::verb::patch;
    headOnly_ = header.method() == http::verb::head;
    HttpAnswer gate = context_.handler.Gate(request_);
    if (gate.status != 0) {
        // A body left unread ends the connection.
        if (!header_->is_done()) gate.close = true;
        return Answer(std::move(gate), header_->keep_alive());
    }
    // The body is read only once the gate has returned status 0.
    if (!header_->is_done()) return ReadBody();
    Answer(context_.handler.Handle(request_), header_->keep_alive());
}

void Connection::ReadBody() {
    const auto& header = header_->get();
    // A client sending Expect: 100-continue holds its body until told to go on, so that word is
    // sent only after the gate has let the request through.
    const bool expectsContinue = beast::iequals(header[http::field::expect], "100-continue");
    // The body parser takes over the header already parsed and goes on from there; body bytes
    // already in buffer_ are parsed first.
    body_.emplace(std::move(*header_));
    // This replaces the unlimited body limit set in ReadHeader, now that the gate has passed the
    // request.
    body_->body_limit(context_.limits.bodyBytes);
    stream_.expires_after(context_.limits.body);
    auto read = [self = shared_from_this()] {
        http::async_read(self->stream_, self->buffer_, *self->body_,
                         [self](beast::error_code error, std::size_t) { self->OnBody(error); });
    };
    if (!expectsContinue) return read();
    // Static so that the bytes outlive the asynchronous write.
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(stream_, asio::buffer(kContinue), [read](beast::error_code error, std::size_t) {
        if (!error) read();
    });
}

void Connection::OnBody(beast::error_code error) {
    // A body that stalls is dropped with the connection: nothing is done with it.
    if (error == beast::error::timeout || error == http::error::end_of_stream || error == http::error::partial_message ||
        error == asio::error::eof || error == asio::error::operation_aborted || error == asio::error::connection_reset)
        return;
    if (error == http::error::body_limit) return Refuse(context_.handler.Refusal(413));
    if (error) return Refuse(context_.handler.Refusal(400));
    request_.body = std::move(body_->get().body());
    HttpAnswer answer = context_.handler.Handle(request_);
    // Read before the parser is released below.
    const bool keepAlive = body_->keep_alive();
    request_ = {};
    body_.reset();
    Answer(std::move(answer), keepAlive);
}

void Connection::Answer(HttpAnswer answer, bool keepAlive) {
    answer_ = std::move(answer);
    // An answer that asks to close wins over a client that asked to keep alive.
    keepAlive = keepAlive && !answer_.close;
    const auto status = static_cast<unsigned>(answer_.status);
    head_ = "HTTP/1.1 " + std::to_string(status) + " ";
    // The reason phrase comes from Beast's table, e.g. 404 gives "Not Found".
    const auto reason = http::obsolete_reason(http::int_to_status(status));
    head_.append(reason.data(), reason.size());
    head_ += "\r\n";
    if (!answer_.contentType.empty()) head_ += "Content-Type: " + answer_.contentType + "\r\n";
    for (const auto& [name, value] : answer_.headers) head_ += name + ": " + value + "\r\n";
    // A stream has no known length, so it is sent chunked and Pump frames each event as one chunk.
    if (answer_.stream)
        head_ += "Transfer-Encoding: chunked\r\n";
    else
        head_ += "Content-Length: " + std::to_string(answer_.Body().size()) + "\r\n";
    if (!keepAlive) head_ += "Connection: close\r\n";
    head_ += "\r\n";
    if (answer_.stream) {
        events_ = context_.handler.OpenStream();
        // Registered only by a weak pointer, so WakeAll can reach the connection without keeping
        // it alive.
        streamId_ = context_.streams.Add(weak_from_this());
    }
    Send(keepAlive);
}

void Connection::Send(bool keepAlive) {
    const std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(head_), headOnly_ || answer_.stream ? asio::const_buffer() : asio::buffer(answer_.Body().data(), answer_.Body().size())};
    stream_.expires_after(context_.limits.write);
    asio::async_write(stream_, buffers, [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
        if (error) return;
        // A stream never goes back to reading requests: keepAlive is not looked at, and a HEAD
        // request for a stream falls through to close.
        if (self->events_ && !self->headOnly_) {
            self->head_.clear();
            self->WatchStream();
            return self->Pump();
        }
        self->answer_ = {};
        self->head_.clear();
        if (keepAlive && !self->events_) return self->WaitForRequest();
        self->CloseGracefully();
    });
}

void Connection::CloseGracefully() {
    beast::error_code ignored;
    // Shutting down the send side tells the client the answer is complete; reading goes on so
    // unread data does not reset the connection. Leftover pipelined bytes are dropped with the
    // buffer.
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    stream_.expires_after(kDrainTime);
    Drain(0);
}

void Connection::Drain(std::size_t drained) {
    // Draining ends after kDrainBytes, on the drain deadline, or when the peer closes; the last
    // handler then returns and the connection is destroyed, closing the socket.
    if (drained >= kDrainBytes) return;
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this(), drained](beast::error_code error, std::size_t size) {
        if (error) return;
        self->buffer_.consume(self->buffer_.size());
        self->Drain(drained + size);
    });
}

void Connection::WatchStream() {
    // The client says nothing more on a stream; this read learns when it has
    // gone, and holds the connection while no event is being written.
    stream_.expires_never();
    stream_.async_read_some(buffer_.prepare(512), [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->buffer_.clear();
        if (!error) return self->WatchStream();
        // closed_ stops Pump, and shutting down both sides makes a write in flight fail.
        self->closed_ = true;
        beast::error_code ignored;
        self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    });
}

void Connection::Wake() {
    // Posted rather than called, so Pump runs on the connection's own strand, the one its other
    // handlers use, and its fields need no lock.
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Pump(); });
}

void Connection::Pump() {
    if (!events_ || closed_) return;
    if (writing_) {
        // A wake during a write is kept as one more Pump after it, however many wakes came.
        woken_ = true;
        return;
    }
    bool ended = false;
    std::string text = context_.handler.StreamNext(*events_, ended);
    if (ended) {
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        // Cancel ends the pending WatchStream read, so its handler returns and the connection can
        // be released.
        stream_.socket().cancel(ignored);
        return;
    }
    // Nothing new: no write; the next wake, at latest the server's one-second tick, asks again.
    if (text.empty()) return;
    char size[24];
    // The chunk size goes in hex: a 300-byte event gives "12c\r\n", then the text, then CRLF.
    const int length = std::snprintf(size, sizeof size, "%zx\r\n", text.size());
    chunk_.assign(size, static_cast<std::size_t>(length));
    chunk_ += text;
    chunk_ += "\r\n";
    writing_ = true;
    // A reader too slow to take one event in this time is dropped; the page reconnects.
    stream_.expires_after(context_.limits.write);
    asio::async_write(stream_, asio::buffer(chunk_), [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->writing_ = false;
        // Swapping frees the memory of a large snapshot instead of keeping its capacity.
        std::string().swap(self->chunk_);
        if (error) {
            self->closed_ = true;
            return;
        }
        if (self->woken_) {
            self->woken_ = false;
            self->Pump();
        }
    });
}

}  // namespace tolsa::serve
