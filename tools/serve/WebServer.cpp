/*
 * Answers the web view's routes on top of HttpServer, with Impl as its request handler. Each
 * request passes Gate first, which checks the bearer token, allows a body only for POST /api/set,
 * and checks its declared size. Route then sends it by method and decoded path to the page, a JSON
 * route, the event stream or a built-in file, and Secured adds the same headers to each answer.
 * Event streams are counted in streams and capped at kMaxStreams; they poll AreaFeed, whose news
 * wakes them through the server.
 */
#include "WebServer.h"

#include <atomic>
#include <cctype>

#include "Assets.h"
#include "HttpServer.h"
#include "Json.h"
#include "Options.h"
#include "SetBody.h"
#include "ValueFormat.h"
#include "ValueParse.h"
#include "VariablesCache.h"

namespace tolsa::serve {

namespace {

// Streams are capped well below the connections, so that the page and the
// JSON routes are answered while the streams are full.
constexpr int kMaxStreams = 4096;
// After this long with no event, StreamNext sends a comment line, which an SSE client ignores, so
// an idle stream still carries bytes.
constexpr auto kKeepAlive = std::chrono::seconds(2);

// The body is one JSON object, {"error": message}, the form the help text gives for every error.
HttpAnswer JsonError(int status, const std::string& message) {
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = codec::JsonWriter().Object().Key("error").String(message).End().Text();
    return answer;
}

HttpAnswer Json(std::string body) {
    HttpAnswer answer;
    answer.contentType = "application/json";
    answer.body = std::move(body);
    return answer;
}

// Compared in time that does not depend on where they first differ.
bool SameSecret(std::string_view given, std::string_view expected) {
    // A length mismatch sets a bit, but the loop still runs over all of `given`. Its time
    // therefore depends on the length of `given` alone, not on where the bytes first differ;
    // `expected` is indexed modulo its size.
    unsigned char differ = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
    return differ == 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; a '%' not followed by two hex digits stays as it is.
std::string Decoded(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A '%' needs two more characters after it: /a%2Fb becomes /a/b, while /a%2 and /a%zz are
        // kept as they are.
        if (path[i] == '%' && i + 2 < path.size() && HexDigit(path[i + 1]) >= 0 && HexDigit(path[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// A built-in file's name: letters, digits, '_', '.', '-'.
bool FileName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return false;
    return true;
}

}  // namespace

struct WebServer::Impl : RequestHandler {
    AreaFeed& feed;
    const std::string bearer;
    const std::string csrf;
    std::atomic<int> streams{0};
    std::string page;
    VariablesCache variables;
    // Constructed after the other members and destroyed before them, since it takes *this as its
    // handler.
    HttpServer server{*this};

    // The state of one event stream. Its destructor gives back the slot Events() counted, however
    // the stream ends.
    struct EventStream : Stream {
        std::atomic<int>& count;
        AreaFeed::Cursor cursor;
        bool first = true;
        // The time of the last bytes sent, starting at open, so the first keep-alive comes 2 s
        // after opening if no event does.
        std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
        explicit EventStream(std::atomic<int>& c) : count(c) {}
        ~EventStream() override { --count; }
    };

    Impl(AreaFeed& f, std::string b, std::string c) : feed(f), bearer(std::move(b)), csrf(std::move(c)) {
        const Asset* html = FindAsset("/");
        page = html ? std::string(html->body) : std::string("no page was built in");
        // Only the first @CSRF@ is replaced; the 6 is the placeholder's length.
        const auto at = page.find("@CSRF@");
        if (at != std::string::npos) page.replace(at, 6, csrf);
        // News from the feed wakes all open streams, and each then calls StreamNext for its own
        // cursor.
        feed.OnNews([this] { server.WakeStreams(); });
    }

    // Every answer bears these.
    static HttpAnswer Secured(HttpAnswer answer) {
        answer.Header("X-Content-Type-Options", "nosniff");
        answer.Header("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; style-src 'self'; frame-ancestors 'none'");
        return answer;
    }

    // Before any route, and before a body is read.
    HttpAnswer Gate(const HttpRequest& request) override {
        if (!bearer.empty()) {
            const std::string given = request.header("Authorization");
            // The prefix is compared exactly, case and single space included; the 7 skips "Bearer
            // ".
            if (given.rfind("Bearer ", 0) != 0 || !SameSecret(given.substr(7), bearer)) {
                HttpAnswer refused = JsonError(401, "this server needs Authorization: Bearer <token>");
                refused.Header("WWW-Authenticate", "Bearer");
                return Secured(std::move(refused));
            }
        }
        // A body is read only for the one route that takes one: any other is
        // refused before a byte of it is read.
        const bool isSet = request.method == "POST" && request.path == "/api/set";
        // On a kept-alive connection an unread body would be taken as the next request, so this
        // refusal also closes the connection.
        if (request.hasBody && !isSet) {
            HttpAnswer refused = JsonError(404, "no such path");
            refused.close = true;
            return Secured(std::move(refused));
        }
        if (isSet) {
            const std::string length = request.header("Content-Length");
            // A declared length over kMaxBody is refused here, before any byte is read; an absent
            // Content-Length passes this check.
            if (!length.empty() && !base::WholeNumber(length, 0, static_cast<long long>(kMaxBody))) return Refusal(413);
        }
        HttpAnswer pass;
        // Status 0 is the pass: no answer, and the request goes on.
        pass.status = 0;
        return pass;
    }

    HttpAnswer Refusal(int status) override {
        // Statuses not listed get the generic message, and every refusal closes the connection.
        HttpAnswer refused = JsonError(status, status == 413   ? "the body is over 64 KiB"
                                               : status == 431 ? "the request's header is over 8 KiB"
                                               : status == 503 ? "too many connections are open"
                                                               : "the request could not be read");
        refused.close = true;
        return Secured(std::move(refused));
    }

    HttpAnswer Handle(const HttpRequest& request) override { return Secured(Route(request)); }

    HttpAnswer Route(const HttpRequest& request) {
        // HEAD is routed as GET.
        const bool get = request.method == "GET" || request.method == "HEAD";
        // Routes match the decoded path, so /api/variables/a%20b asks for the variable named "a
        // b".
        const std::string path = Decoded(request.path);
        if (request.method == "POST" && path == "/api/set") return Set(request);
        if (!get) return JsonError(404, "no such path");
        if (path == "/") {
            HttpAnswer answer;
            answer.contentType = "text/html; charset=utf-8";
            answer.staticBody = page;
            // The page carries this run's CSRF token, so it is not cached: a copy kept from an
            // earlier run would fail the check in Set.
            answer.Header("Cache-Control", "no-store");
            return answer;
        }
        if (path == "/api/variables") return AllVariables();
        static constexpr std::string_view kOne = "/api/variables/";
        // The name must be non-empty; /api/variables/ alone falls through to 404.
        if (path.size() > kOne.size() && path.compare(0, kOne.size(), kOne) == 0) return OneVariable(path.substr(kOne.size()));
        if (path == "/api/events") return Events();
        // Only a name of letters, digits, '_', '.' and '-' directly under / reaches FindAsset, so
        // no deeper path is looked up. An asset whose path is "/" is skipped, so the page goes out
        // only through the route above, with its token filled in.
        if (FileName(std::string_view(path).substr(1))) {
            const Asset* asset = FindAsset(path);
            if (asset != nullptr && asset->path != "/") {
                HttpAnswer answer;
                answer.contentType = std::string(asset->contentType);
                answer.staticBody = asset->body;
                return answer;
            }
        }
        return JsonError(404, "no such path");
    }

    HttpAnswer AllVariables() {
        std::string why;
        const auto area = feed.Area(&why);
        if (!area) return JsonError(503, "no area: " + why);
        // The area is read whole on each request, and the cache formats again only the records
        // that changed.
        return Json(variables.Json(area->ReadAll()));
    }

    HttpAnswer OneVariable(const std::string& name) {
        std::string why;
        const auto area = feed.Area(&why);
        if (!area) return JsonError(503, "no area: " + why);
        const int32_t index = area->Find(name);
        if (index < 0) return JsonError(404, "no variable named " + codec::Printable(name));
        return Json(codec::JsonObject(area->Read(index)) + "\n");
    }

    HttpAnswer Events() {
        // Incremented before the check, so concurrent requests each see their own count. With 4096
        // open, ++ gives 4097, which is undone and answered 503.
        if (++streams > kMaxStreams) {
            --streams;
            return JsonError(503, "too many event streams are open");
        }
        HttpAnswer answer;
        answer.contentType = "text/event-stream";
        answer.Header("Cache-Control", "no-store");
        answer.stream = true;
        return answer;
    }

    // Answered with stream set by Events(), which counted it.
    std::unique_ptr<Stream> OpenStream() override { return std::make_unique<EventStream>(streams); }

    std::string StreamNext(Stream& base, bool& ended) override {
        auto& stream = static_cast<EventStream&>(base);
        // A zero timeout makes this a poll: the worker does not wait here, and an empty result
        // means no news for this cursor.
        std::string text = feed.Next(stream.cursor, std::chrono::milliseconds(0));
        // Checked after Next, so a stop ends the stream even if text came back with it.
        if (feed.Stopped()) {
            ended = true;
            return {};
        }
        const auto now = std::chrono::steady_clock::now();
        // Events also reset `sent`, so keep-alives only fill gaps of 2 s or more.
        if (text.empty() && now - stream.sent >= kKeepAlive) text = ": keep-alive\n\n";
        // Nothing to send yet; `ended` stays false and the stream stays open.
        if (text.empty()) return {};
        // A dropped stream is reopened by the page after a second.
        if (stream.first) text.insert(0, "retry: 1000\n\n");
        stream.first = false;
        stream.sent = now;
        return text;
    }

    HttpAnswer Set(const HttpRequest& request) {
        // The CSRF header is checked first, before the body is parsed.
        if (!SameSecret(request.header("X-Tolsa-Csrf"), csrf))
            return JsonError(403, "the X-Tolsa-Csrf header is missing or wrong: reload the page");
        std::string why;
        const auto body = ParseSetBody(request.body, why);
        if (!body) return JsonError(400, why);
        const std::string& name = body->name;
        const std::string& text = body->text;
        const auto area = feed.Area(&why);
        if (!area) return JsonError(503, "no area: " + why);
        const int32_t index = area->Find(name);
        if (index < 0) return JsonError(404, "no variable named " + codec::Printable(name));
        // Existence is checked before permission, so an unknown name gets 404 even when no pattern
        // allows it.
        if (!feed.Writable(name))
            return JsonError(403, codec::Printable(name) + " is not writable here (see --allow-write)");
        const codec::Record record = area->Read(index);
        // The text is parsed for the record's own type and size, so a value that does not parse or
        // fit gives 400 and nothing is written.
        const codec::ParsedValue parsed = codec::ParseValue(record.type, record.size, text);
        if (!parsed.ok)
            return JsonError(400, "cannot set " + codec::Printable(name) + " (type " +
                                      codec::Printable(std::string_view(&record.type, 1)) + "): " + parsed.error);
        area->Write(index, parsed.bytes.data());
        // The reply is the record read back after the write, as the area now holds it.
        return Json(codec::JsonObject(area->Read(index)) + "\n");
    }
};

WebServer::WebServer(AreaFeed& feed, std::string bearerToken, std::string csrfToken)
    : impl_(std::make_unique<Impl>(feed, std::move(bearerToken), std::move(csrfToken))) {}

WebServer::~WebServer() = default;

// Forwards to HttpServer; its port, or -1 with `why`, comes back unchanged.
int WebServer::Bind(const std::string& host, int port, std::string& why) { return impl_->server.Bind(host, port, why); }

void WebServer::Run() { impl_->server.Run(); }

void WebServer::Stop() { impl_->server.Stop(); }

}  // namespace tolsa::serve
