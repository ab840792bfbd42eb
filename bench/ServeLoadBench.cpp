// The web view under a crowd: the server on Boost.Beast (A) against today's
// on cpp-httplib's workers (B), in alternating blocks of one run, both
// serving the same area while a feeder changes it (bench/serve-load.sh
// starts them all). All sockets are driven from one epoll loop here.
//  - 1,000 event streams and 1,000 idle connections open: a GET of one
//    variable, p99 <= 50 ms, and every stream gets each pass within one interval;
//  - memory per open stream <= 64 KiB (the server's resident set);
//  - /api/variables over 100 keep-alive connections: >= 2x today's requests/s.
//
//   TOLSA_BENCH_SERVE_NEW="PORT PID" TOLSA_BENCH_SERVE_TODAY="PORT PID"
//   TOLSA_BENCH_SERVE_INTERVAL=MS tolsa_bench_serve_load [harness options]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/Harness.h"

namespace hb = tolsa::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Server {
    std::string name;
    int port = 0;
    int pid = 0;
};

Server FromEnvironment(const char* variable, const char* name) {
    Server server{name};
    const char* text = std::getenv(variable);
    if (text == nullptr || std::sscanf(text, "%d %d", &server.port, &server.pid) != 2) {
        std::fprintf(stderr, "tolsa_bench_serve_load: %s must be \"PORT PID\" (bench/serve-load.sh sets it)\n", variable);
        std::exit(2);
    }
    return server;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// CPU seconds (user + system) the process has used so far.
double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after = text.rfind(')');
    if (after == std::string::npos) return -1;
    std::istringstream fields(text.substr(after + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One client socket of the crowd, and what it is for.
struct Conn {
    enum Kind { Idle, Stream, Getter, Loader } kind;
    int fd = -1;
    bool connected = false;
    std::string request;
    std::string in;
    // An answer being read (Getter, Loader): its body's end, once the header is in.
    std::size_t answerEnd = 0;
    bool closeAfter = false;
    bool waiting = false;  // a request sent, its answer not yet complete
    Clock::time_point sent;
    // A stream: its status, the body taken out of its chunks, the events seen.
    int status = 0;
    std::size_t chunkAt = 0;
    std::string body;
    std::size_t eventAt = 0;
    long snapshotSeq = -1;
};

class Crowd {
public:
    Crowd(int port, long intervalMs) : port_(port), intervalMs_(intervalMs), epoll_(epoll_create1(0)) {}
    ~Crowd() {
        for (auto& [fd, conn] : conns_) close(fd);
        close(epoll_);
    }

    void Add(Conn::Kind kind, const std::string& request) {
        auto conn = std::make_unique<Conn>();
        conn->kind = kind;
        conn->request = request;
        Open(std::move(conn));
    }

    // Runs the loop for `ms`; Getter latencies and Loader answers are counted meanwhile.
    void Run(double ms) {
        const auto until = Clock::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
        epoll_event events[256];
        while (Clock::now() < until) {
            const int n = epoll_wait(epoll_, events, 256, 10);
            for (int i = 0; i < n; ++i) {
                auto found = conns_.find(events[i].data.fd);
                if (found != conns_.end()) Ready(*found->second, events[i].events);
            }
            // A GET that has waited this long counts at this much, and is asked again.
            if (Conn* getter = Find(getter_); getter != nullptr && Clock::now() - getter->sent > kGetTimeout) {
                if (measuring) latencies.push_back(Ms(kGetTimeout));
                Reopen(*getter);
            }
        }
    }

    // A GET still unanswered at the end counts as long as it has waited.
    void CountUnanswered() {
        if (Conn* getter = Find(getter_); getter != nullptr && (getter->waiting || !getter->connected))
            latencies.push_back(Ms(Clock::now() - getter->sent));
    }

    bool StreamsSettled() const {
        for (const auto& [fd, conn] : conns_)
            if (conn->kind == Conn::Stream && conn->status == 0) return false;
        return true;
    }
    int StreamsOpen() const {
        int open = 0;
        for (const auto& [fd, conn] : conns_) open += conn->kind == Conn::Stream && conn->snapshotSeq >= 0 ? 1 : 0;
        return open;
    }

    std::vector<double> latencies;  // ms of each GET of one variable
    long answers = 0;               // Loader answers completed
    long reconnects = 0;            // idle connections the server closed
    // Each change pass: when the first stream had it, the last, and how many.
    struct Pass {
        Clock::time_point first, last;
        int streams = 0;
        int late = 0;  // later than one interval after the first
    };
    std::map<long, Pass> passes;
    bool measuring = false;  // GETs and answers are counted only while set

private:
    static constexpr auto kGetTimeout = std::chrono::seconds(2);

    Conn* Find(int fd) {
        const auto found = conns_.find(fd);
        return found == conns_.end() ? nullptr : found->second.get();
    }

    void Open(std::unique_ptr<Conn> conn) {
        conn->sent = Clock::now();  // a GET waits from its connect on
        conn->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (conn->fd < 0) return;
        const int one = 1;
        setsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(conn->fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        event.data.fd = conn->fd;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, conn->fd, &event);
        const int fd = conn->fd;
        if (conn->kind == Conn::Getter) getter_ = fd;  // there is one at most
        conns_[fd] = std::move(conn);
    }

    void Reopen(Conn& old) {
        auto conn = std::make_unique<Conn>();
        conn->kind = old.kind;
        conn->request = old.request;
        const int fd = old.fd;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        auto keep = std::move(conns_[fd]);
        conns_.erase(fd);
        Open(std::move(conn));
    }

    void Send(Conn& conn) {
        conn.sent = Clock::now();
        conn.waiting = true;
        conn.in.clear();
        conn.answerEnd = 0;
        if (!conn.request.empty()) (void)!write(conn.fd, conn.request.data(), conn.request.size());
    }

    void Ready(Conn& conn, uint32_t what) {
        if (!conn.connected && (what & EPOLLOUT)) {
            conn.connected = true;
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = conn.fd;
            epoll_ctl(epoll_, EPOLL_CTL_MOD, conn.fd, &event);
            Send(conn);
        }
        if (!(what & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))) return;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(conn.fd, buffer, sizeof buffer);
            if (n > 0) {
                conn.in.append(buffer, static_cast<std::size_t>(n));
                if (!Consume(conn)) return;  // reopened
                continue;
            }
            if (n < 0 && errno == EAGAIN) return;
            // Closed by the server: an idle one is opened again, as a crowd would.
            if (conn.kind == Conn::Idle) ++reconnects;
            if (conn.kind == Conn::Stream) {
                if (conn.status == 0) conn.status = -1;
                epoll_ctl(epoll_, EPOLL_CTL_DEL, conn.fd, nullptr);
                return;
            }
            Reopen(conn);
            return;
        }
    }

    // False when the connection was replaced.
    bool Consume(Conn& conn) {
        if (conn.kind == Conn::Stream) {
            ConsumeStream(conn);
            return true;
        }
        if (conn.kind == Conn::Idle) {
            conn.in.clear();
            return true;
        }
        if (conn.answerEnd == 0) {
            const auto end = conn.in.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            const auto length = conn.in.find("Content-Length: ");
            const std::size_t size = length == std::string::npos || length > end ? 0 : std::strtoul(conn.in.c_str() + length + 16, nullptr, 10);
            conn.closeAfter = conn.in.find("Connection: close") < end;
            conn.answerEnd = end + 4 + size;
        }
        if (conn.in.size() < conn.answerEnd) return true;
        conn.waiting = false;
        if (conn.kind == Conn::Getter) {
            if (measuring) latencies.push_back(Ms(Clock::now() - conn.sent));
        } else if (measuring) {
            ++answers;
        }
        if (conn.closeAfter) {
            Reopen(conn);
            return false;
        }
        Send(conn);
        return true;
    }

    void ConsumeStream(Conn& conn) {
        if (conn.status == 0) {
            const auto end = conn.in.find("\r\n\r\n");
            if (end == std::string::npos) return;
            conn.status = std::atoi(conn.in.c_str() + 9);
            conn.chunkAt = end + 4;
        }
        // Chunks into the body.
        while (conn.chunkAt < conn.in.size()) {
            const auto line = conn.in.find("\r\n", conn.chunkAt);
            if (line == std::string::npos) break;
            const std::size_t size = std::strtoul(conn.in.c_str() + conn.chunkAt, nullptr, 16);
            if (line + 2 + size + 2 > conn.in.size()) break;
            conn.body.append(conn.in, line + 2, size);
            conn.chunkAt = line + 2 + size + 2;
        }
        conn.in.erase(0, conn.chunkAt);
        conn.chunkAt = 0;
        // Events out of the body: only the name and the pass matter here.
        const auto now = Clock::now();
        for (std::size_t end; (end = conn.body.find("\n\n", conn.eventAt)) != std::string::npos; conn.eventAt = end + 2) {
            const std::string_view event(conn.body.data() + conn.eventAt, end - conn.eventAt);
            const auto seqAt = event.find("\"seq\":");
            if (seqAt == std::string_view::npos) continue;
            const long seq = std::strtol(event.data() + seqAt + 6, nullptr, 10);
            if (event.find("event: snapshot") != std::string_view::npos) {
                conn.snapshotSeq = seq;
            } else if (event.find("event: change") != std::string_view::npos) {
                Pass& pass = passes[seq];
                if (pass.streams == 0) pass.first = now;
                pass.last = now;
                ++pass.streams;
                if (Ms(now - pass.first) > static_cast<double>(intervalMs_)) ++pass.late;
            }
        }
        conn.body.erase(0, conn.eventAt);
        conn.eventAt = 0;
    }

    const int port_;
    const long intervalMs_;
    const int epoll_;
    std::map<int, std::unique_ptr<Conn>> conns_;
    int getter_ = -1;
};

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: bench\r\n\r\n"; }

// The name of the first variable, from /api/variables.
std::string FirstName(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text;
    const std::string request = "GET /api/variables HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096;) text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    const auto key = text.find("\"name\":");
    const auto at = key == std::string::npos ? key : text.find('"', key + 7);
    if (at == std::string::npos) return {};
    return text.substr(at + 1, text.find('"', at + 1) - at - 1);
}

struct CrowdFigures {
    double p99 = -1;          // ms
    int streams = 0;          // that had their snapshot
    double lateShare = -1;    // of the (pass, stream) arrivals, the share later than one interval or missing
    double worstSpread = -1;  // ms between the first and the last stream to get a pass
    long kibPerStream = -1;   // the server's resident set per open stream
    double cpuShare = -1;     // of one core, the server's, while measured
};

CrowdFigures CrowdBlock(const Server& server, const std::string& name, int idle, int streams, double ms, long intervalMs) {
    CrowdFigures figures;
    const long before = ResidentKiB(server.pid);
    Crowd crowd(server.port, intervalMs);
    for (int i = 0; i < idle; ++i) crowd.Add(Conn::Idle, "");
    for (int i = 0; i < streams; ++i) crowd.Add(Conn::Stream, Get("/api/events"));
    // Until every stream has its answer, or long enough that today's never will.
    for (int i = 0; i < 50 && !crowd.StreamsSettled(); ++i) crowd.Run(100);
    crowd.Run(static_cast<double>(intervalMs) * 3);
    figures.streams = crowd.StreamsOpen();
    const long with = ResidentKiB(server.pid);
    if (figures.streams > 0 && before > 0 && with > 0) figures.kibPerStream = (with - before) / figures.streams;
    if (!name.empty()) crowd.Add(Conn::Getter, Get("/api/variables/" + name));
    crowd.measuring = true;
    const double cpuBefore = CpuSeconds(server.pid);
    const auto from = Clock::now();
    crowd.Run(ms);
    const auto to = Clock::now();
    figures.cpuShare = (CpuSeconds(server.pid) - cpuBefore) * 1000 / ms;
    crowd.CountUnanswered();
    crowd.measuring = false;
    // The passes first seen in the window are judged, with time for every
    // stream to get them (a missing one counts as late).
    crowd.Run(static_cast<double>(intervalMs) * 3);
    if (!crowd.latencies.empty()) figures.p99 = hb::Percentile(crowd.latencies, 0.99);
    long arrivals = 0, late = 0, expected = 0;
    for (const auto& [seq, pass] : crowd.passes) {
        if (pass.first < from || pass.first > to) continue;
        if (figures.worstSpread < 0) figures.worstSpread = 0;
        expected += figures.streams;
        arrivals += pass.streams;
        late += pass.late;
        figures.worstSpread = std::max(figures.worstSpread, Ms(pass.last - pass.first));
    }
    if (expected > 0) figures.lateShare = static_cast<double>(late + std::max(0L, expected - arrivals)) / static_cast<double>(expected);
    return figures;
}

double VariablesBlock(const Server& server, int connections, double ms) {
    Crowd crowd(server.port, 100);
    for (int i = 0; i < connections; ++i) crowd.Add(Conn::Loader, Get("/api/variables"));
    crowd.Run(200);  // connected and under way
    crowd.measuring = true;
    crowd.Run(ms);
    return crowd.answers > 0 ? ms / static_cast<double>(crowd.answers) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    hb::Harness harness("tolsa_bench_serve_load", argc, argv);
    if (harness.Done()) return harness.ExitCode();
    const Server fresh = FromEnvironment("TOLSA_BENCH_SERVE_NEW", "Beast");
    const Server today = FromEnvironment("TOLSA_BENCH_SERVE_TODAY", "httplib");
    const char* intervalText = std::getenv("TOLSA_BENCH_SERVE_INTERVAL");
    const long interval = intervalText ? std::strtol(intervalText, nullptr, 10) : 100;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int crowd = harness.Quick() ? 200 : 1000;
    const double blockMs = harness.Quick() ? 1000 : 3000;
    const std::string name = FirstName(fresh.port);
    if (name.empty()) {
        std::fprintf(stderr, "tolsa_bench_serve_load: no variables from the server on port %d\n", fresh.port);
        return 1;
    }

    // Per round, the figures of each side's block, for the values judged after.
    std::vector<CrowdFigures> ofFresh, ofToday;
    const auto crowdSide = [&](const Server& server, std::vector<CrowdFigures>& kept) {
        return hb::Side{server.name + " GET p99 in the crowd", [&, server](uint64_t) {
                            kept.push_back(CrowdBlock(server, name, crowd, crowd, blockMs, interval));
                            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the crowd gone
                            return kept.back().p99 * 1e6;
                        }};
    };
    const std::string crowdText = std::to_string(crowd) + " streams and " + std::to_string(crowd) + " idle connections";
    harness.Compare({.target = "GET of one variable among " + crowdText + ": p99, new vs today's",
                     .a = crowdSide(fresh, ofFresh),
                     .b = crowdSide(today, ofToday),
                     .goal = hb::NoGoal(),
                     .unit = "ns",
                     .iterations = 1,
                     .rounds = harness.Quick() ? 0 : 7,
                     .note = "a GET that takes over 2 s counts as 2 s; a new connection for each idle one the server closes"});
    // Each round's figures, for the spread the single values below do not show.
    for (std::size_t i = 0; i < ofFresh.size(); ++i)
        std::printf("    round %zu: Beast p99 %.2f ms, %d streams, %.1f %% late, spread %.0f ms, %ld KiB per stream,"
                    " CPU %.0f %%; httplib p99 %.0f ms, %d streams\n",
                    i + 1, ofFresh[i].p99, ofFresh[i].streams, ofFresh[i].lateShare * 100, ofFresh[i].worstSpread,
                    ofFresh[i].kibPerStream, ofFresh[i].cpuShare * 100, i < ofToday.size() ? ofToday[i].p99 : -1.0,
                    i < ofToday.size() ? ofToday[i].streams : -1);
    // NaN when no round measured it (e.g. no stream was served).
    const auto worst = [](const std::vector<CrowdFigures>& all, auto field) {
        double value = std::nan("");
        for (const auto& figures : all) {
            const auto v = static_cast<double>(figures.*field);
            if (v >= 0 && !(v <= value)) value = v;
        }
        return value;
    };
    // Today's figures have no goal: one it could not give is said, not failed.
    const auto peerValue = [&](const std::string& target, const std::string& side, double value, const char* unit) {
        if (std::isfinite(value))
            harness.Value({.target = target, .name = side, .value = value, .unit = unit});
        else
            std::printf("%-52s not measured\n", target.c_str());
    };
    const auto fewest = [](const std::vector<CrowdFigures>& all) {
        int value = all.empty() ? 0 : all.front().streams;
        for (const auto& figures : all) value = std::min(value, figures.streams);
        return static_cast<double>(value);
    };
    harness.Value({.target = "GET p99 among " + crowdText + " <= 50 ms", .name = "Beast, worst round",
                   .value = worst(ofFresh, &CrowdFigures::p99), .unit = "ms", .goal = hb::AtMost(50)});
    peerValue("GET p99 among the crowd, today's (no goal)", "httplib, worst round", worst(ofToday, &CrowdFigures::p99), "ms");
    harness.Value({.target = "streams served of " + std::to_string(crowd), .name = "Beast, fewest in a round",
                   .value = fewest(ofFresh), .unit = "streams", .goal = hb::AtLeast(crowd)});
    peerValue("streams served, today's (no goal)", "httplib, fewest in a round", fewest(ofToday), "streams");
    harness.Value({.target = "passes a stream got over one interval late, or not at all", .name = "Beast, worst round",
                   .value = worst(ofFresh, &CrowdFigures::lateShare) * 100, .unit = "%", .goal = hb::AtMost(0)});
    harness.Value({.target = "spread of a pass over the streams (no goal)", .name = "Beast, worst round",
                   .value = worst(ofFresh, &CrowdFigures::worstSpread), .unit = "ms"});
    harness.Value({.target = "server memory per open stream <= 64 KiB", .name = "Beast, worst round (resident set)",
                   .value = worst(ofFresh, &CrowdFigures::kibPerStream), .unit = "KiB", .goal = hb::AtMost(64)});
    peerValue("server memory per open stream, today's (no goal)", "httplib, worst round",
              worst(ofToday, &CrowdFigures::kibPerStream), "KiB");

    const auto variablesSide = [&](const Server& server) {
        return hb::Side{server.name + " /api/variables", [&, server](uint64_t) {
                            const double perRequest = VariablesBlock(server, 100, blockMs);
                            return perRequest < 0 ? -1 : perRequest * 1e6;
                        }};
    };
    harness.Compare({.target = "/api/variables, 1000 variables, 100 connections: time per request <= 0.5x today's",
                     .a = variablesSide(fresh),
                     .b = variablesSide(today),
                     .goal = hb::AtMost(0.5),
                     .unit = "ns",
                     .iterations = 1,
                     .rounds = harness.Quick() ? 0 : 9,
                     .note = "wall time of the block over the answers completed; keep-alive, reconnecting when told to close"});
    return harness.Finish();
}
