#pragma once
// What the transport (HttpServer) and the routes (WebServer) hand each other:
// a request as parsed, an answer to send, and the routes' side of the bargain.
// No socket types here, so that the routes compile without the network headers.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolsa::serve {

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // the target up to '?'
    std::function<std::string(std::string_view)> header;  // "" when absent
    bool hasBody = false;  // a body follows the header, or the method takes one
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string_view staticBody;  // used instead of body when set: built-in files
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;   // the connection ends after this answer
    bool stream = false;  // an event stream follows the header, without end

    void Header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
    std::string_view Body() const { return staticBody.data() != nullptr ? staticBody : std::string_view(body); }
};

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // On the header alone, before a byte of any body is read: an answer to
    // send at once (status != 0), or status 0 to read the body and go on.
    virtual HttpAnswer Gate(const HttpRequest& request) = 0;
    virtual HttpAnswer Handle(const HttpRequest& request) = 0;
    // The answer to a request the transport turns away: 400 unreadable, 413
    // a body over the limit, 431 a header over it, 503 too many connections.
    virtual HttpAnswer Refusal(int status) = 0;

    // Where one open event stream stands; the routes' own type behind it.
    struct Stream {
        virtual ~Stream() = default;
    };
    // After Handle() answered with `stream`: the stream's state, released
    // when the connection ends.
    virtual std::unique_ptr<Stream> OpenStream() = 0;
    // The text to send now, without waiting ("" when there is nothing yet);
    // `ended` set once the stream should close.
    virtual std::string StreamNext(Stream& stream, bool& ended) = 0;
};

}  // namespace tolsa::serve
