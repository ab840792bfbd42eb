// `tolsa serve` under clients that hold on: idle connections and many event
// streams block no request, a request sent slowly is closed at its deadline
// with nothing done, and every stream gets the same passes. Natively, and
// tolsa.exe under wine, on raw loopback sockets polled by one thread.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "HttpServer.h"
#include "ServeHarness.h"

namespace tolsa::servetest {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// An event stream on a raw socket: the request sent, the bytes kept as they come.
struct RawStream {
    // -1 when Connect failed; the constructor then marks the stream ended, so ReadAll never polls
    // it.
    int fd = -1;
    // Everything read so far, status line, headers and chunk framing included; Status and Body
    // parse it afresh on each call.
    std::string raw;
    // Set when the request could not be sent whole, or when a read returned 0 or an error; ReadAll
    // stops polling the stream from then on.
    bool ended = false;

    // A partial write counts as failure: the request is not retried, and the stream is marked
    // ended.
    explicit RawStream(int port) : fd(Connect(port)) {
        const std::string request = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
        if (fd < 0 || write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) ended = true;
    }
    ~RawStream() {
        if (fd >= 0) close(fd);
    }
    RawStream(const RawStream&) = delete;
    RawStream& operator=(const RawStream&) = delete;

    // With no CRLF received yet, find gives npos and the whole of raw comes back.
    std::string Status() const { return raw.substr(0, raw.find("\r\n")); }
    // The body with the chunks' framing taken off, as far as it has come.
    std::string Body() const {
        std::string body;
        // Nothing counts as body until the blank line that ends the headers has arrived.
        std::size_t at = raw.find("\r\n\r\n");
        if (at == std::string::npos) return body;
        at += 4;
        while (at < raw.size()) {
            const auto line = raw.find("\r\n", at);
            if (line == std::string::npos) break;
            // Each chunk begins with its size in hex, e.g. "1a\r\n" for 26 bytes, then the data
            // and a CRLF, hence the step of size + 2 past the line end.
            const std::size_t size = std::stoul(raw.substr(at, line - at), nullptr, 16);
            // Stops at the final zero-size chunk, or at a chunk whose data has not all arrived;
            // that chunk is picked up on a later call.
            if (size == 0 || line + 2 + size > raw.size()) break;
            body.append(raw, line + 2, size);
            at = line + 2 + size + 2;
        }
        return body;
    }
    // Parsing the unframed body lets an event split across two chunks be seen once both chunks
    // have come.
    std::vector<std::pair<std::string, json>> Events() const { return ParseEvents(Body()); }
};

// Reads every stream as its bytes come until `done` holds for all or `seconds` pass.
bool ReadAll(std::vector<std::unique_ptr<RawStream>>& streams, const std::function<bool(const RawStream&)>& done,
             int seconds) {
    // One deadline covers the whole wait; each round rebuilds the poll set from the streams still
    // open and not yet done.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        std::vector<pollfd> polled;
        std::vector<RawStream*> waiting;
        for (auto& stream : streams) {
            if (stream->ended || done(*stream)) continue;
            polled.push_back({stream->fd, POLLIN, 0});
            waiting.push_back(stream.get());
        }
        // Returns as soon as no stream is left to wait on.
        if (polled.empty()) return true;
        // The 100 ms timeout lets the loop recheck the deadline even when no bytes come; a poll
        // error ends the wait with false.
        if (poll(polled.data(), polled.size(), 100) < 0) return false;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // POLLHUP and POLLERR are read too, so a closed or failed socket returns 0 or -1 and
            // is marked ended instead of being polled again.
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // A stream with more than 16 KiB pending is simply read again in the next round.
            char buffer[16384];
            const ssize_t n = read(polled[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                waiting[i]->ended = true;
            else
                waiting[i]->raw.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // At the deadline, every stream must satisfy done, ended ones included.
    for (auto& stream : streams)
        if (!done(*stream)) return false;
    return true;
}

bool HasSnapshot(const RawStream& stream) { return stream.Body().find("event: snapshot") != std::string::npos; }

// Each stream is held by pointer because RawStream cannot be copied and closes its own socket in
// its destructor.
std::vector<std::unique_ptr<RawStream>> OpenStreams(int port, int count) {
    std::vector<std::unique_ptr<RawStream>> streams;
    for (int i = 0; i < count; ++i) streams.push_back(std::make_unique<RawStream>(port));
    return streams;
}

class ServeBoundsTest : public ServeTest {
protected:
    void SetUp() override {
        ServeTest::SetUp();
        // The base skips when no agent could be started, and it may also have failed an assertion.
        if (IsSkipped() || HasFatalFailure()) return;
        // 500 idle sockets and 200 streams, on top of the harness's own descriptors, can exceed
        // the soft limit; the test is skipped rather than failed when even the hard limit is too
        // low.
        if (RaiseFileLimit() < 1200) GTEST_SKIP() << "this test needs 1200 open files";
    }
};

TEST_F(ServeBoundsTest, IdleConnectionsAndManyStreamsBlockNoRequest) {
    std::vector<int> idle;
    // These connections are opened and never written to, and they stay open until the end of the
    // test.
    for (int i = 0; i < 500; ++i) {
        const int fd = Connect(server_->port);
        ASSERT_GE(fd, 0) << "idle connection " << i;
        idle.push_back(fd);
    }
    auto streams = OpenStreams(server_->port, 200);
    const auto opened = Clock::now();
    EXPECT_TRUE(ReadAll(streams, HasSnapshot, 30));
    int snapshots = 0;
    for (const auto& stream : streams) snapshots += HasSnapshot(*stream) ? 1 : 0;
    // On a miss, the first stream's status line shows what the server answered.
    EXPECT_EQ(snapshots, 200) << streams.front()->Status();

    const auto asked = Clock::now();
    // The GET is made while all 700 sockets are still open.
    const auto answer = client_->Get("/api/variables/IORSH_Counter");
    const auto took = std::chrono::duration<double>(Clock::now() - asked).count();
    ASSERT_TRUE(answer) << "no answer with 500 idle connections and 200 streams open";
    EXPECT_EQ(answer->status, 200);
    // 7 is the value SetUp writes to IORSH_Counter.
    EXPECT_EQ(json::parse(answer->body)["value"], 7);
    std::printf("200 streams had their snapshot after %.2f s; the GET then took %.3f s\n",
                std::chrono::duration<double>(asked - opened).count(), took);
    for (const int fd : idle) close(fd);
}

// Waits for the server to close `fd`; the seconds it took, or -1 when bytes came instead.
double SecondsUntilClosed(int fd, Clock::time_point from, std::string& received) {
    char buffer[512];
    // The read is bounded by the socket's receive timeout from Connect. A return of 0 (closed) and
    // one of -1 (timeout or reset) both count as a close and give the elapsed seconds.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        received.assign(buffer, static_cast<std::size_t>(n));
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - from).count();
}

TEST_F(ServeBoundsTest, SlowRequestsAreClosedAtTheirDeadlines) {
    // The expected deadlines come from a default-constructed HttpLimits.
    const serve::HttpLimits limits;
    const double headerDeadline = std::chrono::duration<double>(limits.header).count();
    const double bodyDeadline = std::chrono::duration<double>(limits.body).count();
    // The stalled POST carries the page's token in X-Tolsa-Csrf.
    const std::string csrf = Csrf(*client_);
    ASSERT_FALSE(csrf.empty());
    // The raw bytes of every record, compared at the end to show that the stalled write changed
    // nothing.
    const auto before = RawRecords();

    // A header sent one byte a second: closed at the header's deadline.
    double headerClosed = -2;
    std::string headerReceived;
    std::thread slowHeader([&] {
        const int fd = Connect(server_->port, 1);
        if (fd < 0) return;
        // The header line is left unfinished, so the request can never complete.
        const std::string header = "GET /api/variables HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        const auto first = Clock::now();
        // One byte per round, capped at 20 s; the 1000 ms poll wait paces the rounds at about a
        // byte a second.
        for (std::size_t i = 0; i < header.size() && Clock::now() - first < std::chrono::seconds(20); ++i) {
            // A failed send means the server has already closed, so the time is taken there.
            if (send(fd, &header[i], 1, MSG_NOSIGNAL) != 1) {
                headerClosed = std::chrono::duration<double>(Clock::now() - first).count();
                break;
            }
            pollfd polled{fd, POLLIN, 0};
            // Readable means the server either closed or sent bytes; SecondsUntilClosed tells
            // which.
            if (poll(&polled, 1, 1000) == 1) {
                headerClosed = SecondsUntilClosed(fd, first, headerReceived);
                break;
            }
        }
        close(fd);
    });

    // A write whose body stops short of its length: closed at the body's
    // deadline, and nothing is written to the area.
    double bodyClosed = -2;
    std::string bodyReceived;
    std::thread slowBody([&] {
        const int fd = Connect(server_->port, 30);
        if (fd < 0) return;
        // Content-Length says 60, but the JSON is 33 bytes, so the server waits for 27 more.
        // MEMSH_Mode is one of the server's writable patterns, so only the missing bytes stop the
        // write.
        const std::string request = "POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                    "X-Tolsa-Csrf: " + csrf + "\r\nContent-Length: 60\r\n\r\n{\"name\":\"MEMSH_Mode\",\"value\":\"9\"}";
        const auto sent = Clock::now();
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
            bodyClosed = SecondsUntilClosed(fd, sent, bodyReceived);
        close(fd);
    });
    // The two threads run at once, so the test takes about the longer deadline, not the sum of
    // both.
    slowHeader.join();
    slowBody.join();

    EXPECT_EQ(headerReceived, "");
    // The allowance is 1 s early and 3 s late, around the one-second byte pacing and the poll
    // waits.
    EXPECT_GE(headerClosed, headerDeadline - 1);
    EXPECT_LE(headerClosed, headerDeadline + 3);
    EXPECT_EQ(bodyReceived, "");
    EXPECT_GE(bodyClosed, bodyDeadline - 1);
    EXPECT_LE(bodyClosed, bodyDeadline + 3);
    EXPECT_EQ(RawRecords(), before);
    std::printf("slow header closed after %.2f s, stalled body after %.2f s\n", headerClosed, bodyClosed);
}

TEST_F(ServeBoundsTest, AHundredStreamsGetTheSamePassesAsOne) {
    auto streams = OpenStreams(server_->port, 101);  // the first is the one to compare with
    // Every stream has its snapshot before any write, so each write arrives as a change.
    ASSERT_TRUE(ReadAll(streams, HasSnapshot, 30));
    // Writes 1001 to 1005, 150 ms apart; at the server's 50 ms interval, each value is seen in a
    // pass of its own.
    for (int value = 1001; value <= 1005; ++value) {
        ASSERT_EQ(agent_->Call("TolsaWriteInt32", {"IORSH_Counter", std::to_string(value)}), "0");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // three passes
    }
    // [0,1005] is record index 0 paired with the last value written, the form the loop below reads
    // from each change.
    const auto sawLast = [](const RawStream& stream) {
        return stream.Body().find("[0,1005]") != std::string::npos;
    };
    EXPECT_TRUE(ReadAll(streams, sawLast, 30));

    // Each stream's changes after the latest snapshot any of them started from.
    uint64_t latest = 0;
    // Streams start from snapshots at different seqs; counting only changes after the highest one
    // gives every stream the same starting pass.
    for (const auto& stream : streams)
        for (const auto& [name, data] : stream->Events())
            if (name == "snapshot") latest = std::max(latest, data["seq"].get<uint64_t>());
    const auto passes = [latest](const RawStream& stream) {
        std::vector<json> kept;
        for (const auto& [name, data] : stream.Events())
            if (name == "change" && data["seq"].get<uint64_t>() > latest) kept.push_back(data);
        return kept;
    };
    const std::vector<json> reference = passes(*streams.front());
    std::vector<int> counter;
    // Keeps only entries for record 0, IORSH_Counter.
    for (const auto& pass : reference)
        for (const auto& change : pass["values"])
            if (change[0] == 0) counter.push_back(change[1].get<int>());
    EXPECT_EQ(counter, (std::vector<int>{1001, 1002, 1003, 1004, 1005}));
    // Each stream must hold the same passes, in the same order and with the same data, as the
    // first stream.
    for (std::size_t i = 1; i < streams.size(); ++i) EXPECT_EQ(passes(*streams[i]), reference) << "stream " << i;
}

}  // namespace
}  // namespace tolsa::servetest
