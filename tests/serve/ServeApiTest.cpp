// The routes of `tolsa serve` through cpp-httplib's client, against an area an
// agent holds (tests/e2e/agent.cpp): natively, and tolsa.exe under wine with
// the Windows agent. The agent also reads the raw records back, which shows
// that a refused write changed no byte.

#include <arpa/inet.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "../e2e/AgentProcess.h"
#include "../tool/ToolProcess.h"

namespace tolsa::servetest {
namespace {

using e2e::Agent;
using nlohmann::json;
using tooltest::RunTool;
using tooltest::ToolProcess;

// The server may close a connection while a body is still being sent to it.
[[maybe_unused]] const bool kPipeIgnored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

constexpr int kRecords = 6;
const char* const kIorsh = "Counter=L\nLevel=D\nStatus=$\n";
const char* const kMemsh = "Setpoint=D\nMode=W\nLabel=$\n";

// A running `tolsa serve` on a free loopback port, and what it printed first.
struct Server {
    std::unique_ptr<ToolProcess> process;
    int port = -1;
    std::string banner;

    explicit Server(std::vector<std::string> options) {
        options.insert(options.begin(), {"serve", "--listen", "127.0.0.1:0", "--interval", "50"});
        process = std::make_unique<ToolProcess>(options);
        banner = process->ReadLine();
        std::smatch match;
        if (std::regex_search(banner, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) port = std::stoi(match[1]);
    }
    std::unique_ptr<httplib::Client> Client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_connection_timeout(5);
        client->set_read_timeout(10);
        return client;
    }
};

std::string Csrf(httplib::Client& client) {
    const auto page = client.Get("/");
    std::smatch match;
    if (!page || !std::regex_search(page->body, match, std::regex(R"re(name="tolsa-csrf" content="([0-9a-f]{32})")re")))
        return {};
    return match[1];
}

// Sends `text` on a plain socket and returns the status line of the answer.
std::string RawRequest(int port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// Reads the event stream until `done` says so or `seconds` pass; returns what came.
std::string ReadEvents(httplib::Client& client, const std::function<bool(const std::string&)>& done, int seconds) {
    std::string events;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    client.Get("/api/events", [&](const char* data, std::size_t size) {
        events.append(data, size);
        return !done(events) && std::chrono::steady_clock::now() < until;
    });
    return events;
}

class ServeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!e2e::Isolation().empty()) return;
        e2e::ClearKestor();
        e2e::WriteKestorFile("iorsh.mem", kIorsh);
        e2e::WriteKestorFile("memsh.mem", kMemsh);
        agent_ = new Agent();
        server_ = new Server({"--allow-write", "MEMSH_Set*", "--allow-write", "MEMSH_Mode"});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete agent_;
        server_ = nullptr;
        agent_ = nullptr;
        e2e::ClearKestor();
    }
    void SetUp() override {
        if (agent_ == nullptr) GTEST_SKIP() << e2e::Isolation();
        ASSERT_GT(server_->port, 0) << server_->banner;
        client_ = server_->Client();
        ASSERT_EQ(agent_->Call("TolsaWriteInt32", {"IORSH_Counter", "7"}), "0");
        ASSERT_EQ(agent_->Call("TolsaWriteDouble", {"MEMSH_Setpoint", "1.5"}), "0");
        ASSERT_EQ(agent_->Call("TolsaWriteVarName", {"MEMSH_Mode", std::string("\x10\x00", 2)}), "0");
    }
    // The first `size` value bytes of a record, in hex: after the name (256
    // bytes), the type with 3 reserved bytes, and the size (4).
    static std::string ValueHex(int index, std::size_t size) {
        return agent_->Send("raw " + std::to_string(index)).substr(264 * 2, size * 2);
    }
    static std::vector<std::string> RawRecords() {
        std::vector<std::string> records;
        for (int i = 0; i < kRecords; ++i) records.push_back(agent_->Send("raw " + std::to_string(i)));
        return records;
    }

    static Agent* agent_;
    static Server* server_;
    std::unique_ptr<httplib::Client> client_;
};

Agent* ServeTest::agent_ = nullptr;
Server* ServeTest::server_ = nullptr;

TEST_F(ServeTest, PageAndItsFilesAreBuiltIn) {
    const auto page = client_->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_NE(Csrf(*client_), "");
    for (const char* path : {"/app.js", "/table.js", "/trend.js", "/glob.js", "/style.css", "/uPlot.esm.js"}) {
        const auto file = client_->Get(path);
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->status, 200) << path;
        EXPECT_GT(file->body.size(), 500u) << path;
    }
    // The chart is uPlot from npm, not code of our own.
    EXPECT_NE(client_->Get("/uPlot.esm.js")->body.find("uPlot"), std::string::npos);
}

TEST_F(ServeTest, VariablesAreWhatDumpJsonGives) {
    const auto all = client_->Get("/api/variables");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->status, 200);
    const auto dump = RunTool({"dump", "--json"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(json::parse(all->body), json::parse(dump.out));
    ASSERT_EQ(json::parse(all->body).size(), static_cast<std::size_t>(kRecords));

    const auto one = client_->Get("/api/variables/MEMSH_Mode");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 200);
    EXPECT_EQ(json::parse(one->body), json::parse(dump.out)[4]);
    EXPECT_EQ(json::parse(one->body)["value"], 16);
}

TEST_F(ServeTest, UnknownNamesAndPathsAre404WithAJsonError) {
    // Raw requests, so that the paths reach the server exactly as written.
    for (const std::string path :
         {"/api/variables/NOPE", "/nope", "/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
          "/api/variables/..%2f..%2fetc%2fpasswd", "/api/..%2fvariables", "/uPlot.esm.js/../../etc/passwd",
          "/style.css%00.html", "/index.html"}) {
        EXPECT_EQ(RawRequest(server_->port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
                  "HTTP/1.1 404 Not Found")
            << path;
    }
    const auto missing = client_->Get("/api/variables/IORSH_Nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(json::parse(missing->body)["error"], "no variable named IORSH_Nope");
    const auto post = client_->Post("/api/variables", "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

// The events in a stream so far: (name, data) of each complete one.
std::vector<std::pair<std::string, json>> ParseEvents(const std::string& stream) {
    std::vector<std::pair<std::string, json>> events;
    std::size_t at = 0;
    for (std::size_t end; (end = stream.find("\n\n", at)) != std::string::npos; at = end + 2) {
        const std::string block = stream.substr(at, end - at);
        const auto name = block.find("event: ");
        const auto data = block.find("\ndata: ");
        if (name == std::string::npos || data == std::string::npos) continue;  // retry, keep-alive
        events.emplace_back(block.substr(name + 7, data - name - 7), json::parse(block.substr(data + 7)));
    }
    return events;
}

TEST_F(ServeTest, EventsStartWithASnapshotThenCarryOnlyTheChanges) {
    // The view's state as the stream builds it: a snapshot, then the changes.
    std::map<int, json> values;
    std::size_t seen = 0, wroteAt = 0;
    std::vector<json> changesAfterWrite;
    bool snapshotFirst = false;
    const std::string stream = ReadEvents(
        *client_,
        [&](const std::string& so_far) {
            const auto events = ParseEvents(so_far);
            for (; seen < events.size(); ++seen) {
                const auto& [name, data] = events[seen];
                if (seen == 0) snapshotFirst = name == "snapshot";
                if (name == "snapshot") {
                    EXPECT_EQ(data["records"].size(), static_cast<std::size_t>(kRecords));
                    EXPECT_EQ(data["records"][0].size(), 5u);  // [index, name, type, size, value]
                    EXPECT_EQ(data["records"][4][1], "MEMSH_Mode");
                    EXPECT_EQ(data["writable"], json::parse("[3,4]"));
                    for (const auto& record : data["records"]) values[record[0].get<int>()] = record[4];
                } else if (name == "change") {
                    for (const auto& change : data["values"]) values[change[0].get<int>()] = change[1];
                    if (wroteAt) changesAfterWrite.push_back(data["values"]);
                }
            }
            // Once the view shows what SetUp wrote, one more write.
            if (!wroteAt && values[0] == 7 && values[3] == 1.5 && values[4] == 16) {
                wroteAt = seen;
                agent_->Call("TolsaWriteInt32", {"IORSH_Counter", "123456"});
            }
            return values[0] == 123456;
        },
        10);
    EXPECT_TRUE(snapshotFirst) << stream;
    ASSERT_NE(wroteAt, 0u) << stream;
    EXPECT_EQ(values[0], 123456) << stream;
    // Only the counter changed after the write: one pass, one value.
    ASSERT_EQ(changesAfterWrite.size(), 1u) << stream;
    EXPECT_EQ(changesAfterWrite[0], json::parse("[[0, 123456]]"));
}

TEST_F(ServeTest, AnAllowedWriteReachesTheArea) {
    const std::string csrf = Csrf(*client_);
    const auto set = client_->Post("/api/set", {{"X-Tolsa-Csrf", csrf}}, R"({"name":"MEMSH_Setpoint","value":"-2.75"})",
                                   "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200) << set->body;
    EXPECT_EQ(agent_->Call("TolsaReadDouble", {"MEMSH_Setpoint"}), "-2.75");
    const auto number = client_->Post("/api/set", {{"X-Tolsa-Csrf", csrf}}, R"({"name":"MEMSH_Mode","value":0x1F})",
                                      "application/json");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->status, 400);  // not JSON
    const auto hex = client_->Post("/api/set", {{"X-Tolsa-Csrf", csrf}}, R"({"name":"MEMSH_Mode","value":"0x1F"})",
                                   "application/json");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->status, 200) << hex->body;
    EXPECT_EQ(ValueHex(4, 2), "1f00");
}

TEST_F(ServeTest, RefusedWritesChangeNoByte) {
    const std::string csrf = Csrf(*client_);
    struct Case {
        std::string body;
        std::string csrf;
        int status;
        std::string error;  // a part of the message
    };
    const std::string big(70 * 1024, ' ');
    const std::vector<Case> cases = {
        {R"({"name":"MEMSH_Mode","value":"70000"})", csrf, 400, "out of range"},
        {R"({"name":"MEMSH_Mode","value":"seven"})", csrf, 400, "cannot set MEMSH_Mode (type W)"},
        {R"({"name":"MEMSH_Setpoint","value":"1.5.5"})", csrf, 400, "cannot set MEMSH_Setpoint"},
        {R"({"name":"MEMSH_Mode"})", csrf, 400, "must be JSON"},
        {R"(not json)", csrf, 400, "must be JSON"},
        {R"({"name":"MEMSH_Mode","value":[1]})", csrf, 400, "text or a number"},
        {R"({"name":"IORSH_Counter","value":"1"})", csrf, 403, "not writable"},
        {R"({"name":"MEMSH_Label","value":"x"})", csrf, 403, "not writable"},
        {R"({"name":"MEMSH_Nope","value":"1"})", csrf, 404, "no variable named MEMSH_Nope"},
        {R"({"name":"MEMSH_Mode","value":"9"})", "", 403, "X-Tolsa-Csrf"},
        {R"({"name":"MEMSH_Mode","value":"9"})", std::string(32, '0'), 403, "X-Tolsa-Csrf"},
        {R"({"name":"MEMSH_Mode","value":"9"})", csrf + "0", 403, "X-Tolsa-Csrf"},
        {R"({"name":"MEMSH_Mode","value":"9","pad":")" + big + "\"}", csrf, 413, "64 KiB"},
    };
    const auto before = RawRecords();
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (!c.csrf.empty()) headers.emplace("X-Tolsa-Csrf", c.csrf);
        const auto answer = client_->Post("/api/set", headers, c.body, "application/json");
        ASSERT_TRUE(answer) << c.body.substr(0, 60);
        EXPECT_EQ(answer->status, c.status) << c.body.substr(0, 60);
        EXPECT_NE(answer->body.find(c.error), std::string::npos) << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    }
    // A body of unknown length, sent in chunks, is cut off at the limit too.
    const auto chunked = client_->Post(
        "/api/set", {{"X-Tolsa-Csrf", csrf}},
        [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= big.size() * 2) {
                sink.done();
                return true;
            }
            return sink.write(big.data(), big.size());
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413);
    EXPECT_EQ(RawRecords(), before);
}

TEST_F(ServeTest, ASlowClientBlocksNoOther) {
    // Connections that send half a request and then nothing; more of them
    // than a small pool of workers would hold.
    std::vector<int> slow;
    for (int i = 0; i < 24; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server_->port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string half = "POST /api/set HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"na";
        ASSERT_EQ(write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
        slow.push_back(fd);
    }
    // An open event stream holds a worker too.
    httplib::Client streamClient("127.0.0.1", server_->port);
    std::thread stream([&] { ReadEvents(streamClient, [](const std::string&) { return false; }, 3); });
    auto client = server_->Client();
    client->set_read_timeout(2);
    for (int i = 0; i < 5; ++i) {
        const auto answer = client->Get("/api/variables/IORSH_Counter");
        ASSERT_TRUE(answer) << "request " << i << " got no answer while slow clients were connected";
        EXPECT_EQ(answer->status, 200);
    }
    stream.join();
    for (const int fd : slow) close(fd);
}

TEST_F(ServeTest, SigtermStopsItCleanly) {
    const std::string program = tooltest::ToolProgram();
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
        GTEST_SKIP() << "a POSIX signal reaches the wine loader, not the Windows program";
    Server server({});
    ASSERT_GT(server.port, 0) << server.banner;
    // With an event stream open, which must not keep it from stopping.
    httplib::Client streamClient("127.0.0.1", server.port);
    std::thread stream([&] { ReadEvents(streamClient, [](const std::string&) { return false; }, 10); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.process->Signal(SIGTERM);
    const auto result = server.process->Finish();
    stream.join();
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ServeCommandLine, ListeningBeyondLoopbackNeedsATokenFile) {
    for (const char* listen : {"0.0.0.0:0", "192.168.1.1:8420", "[::]:0", "example.com:80"}) {
        const auto result = RunTool({"serve", "--listen", listen});
        EXPECT_EQ(result.status, 2) << listen;
        EXPECT_NE(result.err.find("--token-file"), std::string::npos) << result.err;
    }
    const auto bad = RunTool({"serve", "--interval", "0"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--interval"), std::string::npos) << bad.err;
    const auto noFile = RunTool({"serve", "--token-file", "/nonexistent/token"});
    EXPECT_EQ(noFile.status, 4);
    EXPECT_NE(noFile.err.find("cannot read the token file"), std::string::npos) << noFile.err;
}

class BearerTest : public ServeTest {};

TEST_F(BearerTest, EveryRouteNeedsTheBearerToken) {
    const std::string file = "/kestor/serve-token.txt";  // private tmpfs
    {
        std::ofstream out(file);
        out << "s3cret-token-for-the-test\n";
    }
    Server guarded({"--token-file", file, "--allow-write", "MEMSH_*"});
    ASSERT_GT(guarded.port, 0) << guarded.banner;
    auto client = guarded.Client();
    const auto before = RawRequest(guarded.port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(before, "HTTP/1.1 401 Unauthorized");
    for (const std::string path : {"/", "/api/variables", "/api/variables/MEMSH_Mode", "/api/events", "/nope"}) {
        for (const std::string auth : {"", "Bearer wrong", "Bearer s3cret-token-for-the-tes", "s3cret-token-for-the-test",
                                       "Bearer s3cret-token-for-the-test2"}) {
            httplib::Headers headers;
            if (!auth.empty()) headers.emplace("Authorization", auth);
            const auto answer = client->Get(path, headers);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 401) << path << " with '" << auth << "'";
        }
    }
    const httplib::Headers good = {{"Authorization", "Bearer s3cret-token-for-the-test"}};
    const auto page = client->Get("/", good);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page->body, match, std::regex(R"re(name="tolsa-csrf" content="([0-9a-f]{32})")re")));
    const auto rawBefore = RawRecords();
    const auto refused = client->Post("/api/set", {{"X-Tolsa-Csrf", match[1]}}, R"({"name":"MEMSH_Mode","value":"9"})",
                                      "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(RawRecords(), rawBefore);
    httplib::Headers both = good;
    both.emplace("X-Tolsa-Csrf", match[1]);
    const auto allowed = client->Post("/api/set", both, R"({"name":"MEMSH_Mode","value":"9"})", "application/json");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200) << allowed->body;
    EXPECT_EQ(ValueHex(4, 2), "0900");
    const auto variables = client->Get("/api/variables/MEMSH_Mode", good);
    ASSERT_TRUE(variables);
    EXPECT_EQ(variables->status, 200);
}

// Without an agent: serve alone holds nothing, so there is no area until an
// agent makes one, and none again once it has gone.
class NoAreaTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = e2e::Isolation();
        if (!why.empty()) GTEST_SKIP() << why;
        e2e::ClearKestor();
        e2e::WriteKestorFile("iorsh.mem", kIorsh);
        e2e::WriteKestorFile("memsh.mem", kMemsh);
    }
    void TearDown() override { e2e::ClearKestor(); }
};

TEST_F(NoAreaTest, TheStreamSaysSoAndRecoversWhenAnAreaAppears) {
    Server server({});
    ASSERT_GT(server.port, 0) << server.banner;
    auto client = server.Client();
    const auto none = client->Get("/api/variables");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 503);
    EXPECT_NE(json::parse(none->body)["error"].get<std::string>().find("no area"), std::string::npos);

    std::unique_ptr<Agent> agent;
    const std::string events = ReadEvents(
        *client,
        [&](const std::string& so_far) {
            if (!agent && so_far.find("event: noarea") != std::string::npos) agent = std::make_unique<Agent>();
            return so_far.find("event: snapshot") != std::string::npos;
        },
        20);
    ASSERT_NE(events.find("event: noarea"), std::string::npos) << events;
    ASSERT_NE(events.find("event: snapshot", events.find("event: noarea")), std::string::npos) << events;
    const auto some = client->Get("/api/variables");
    ASSERT_TRUE(some);
    EXPECT_EQ(some->status, 200);

    agent.reset();  // the last holder goes: the view lets go too
    const std::string after =
        ReadEvents(*client, [](const std::string& so_far) { return so_far.find("event: noarea") != std::string::npos; }, 20);
    EXPECT_NE(after.find("event: noarea"), std::string::npos) << after;
}

// Observers (three web views here) keep the area from being reset, never
// alive for each other: once the producer has gone every one says so, and
// every one takes the area up again when a producer comes back.
TEST_F(NoAreaTest, ObserversDoNotKeepTheAreaForEachOther) {
    std::vector<std::unique_ptr<Server>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<Server>(std::vector<std::string>{}));
        ASSERT_GT(servers.back()->port, 0) << servers.back()->banner;
    }
    // Every server answers /api/variables with `status` within 20 s.
    const auto allAnswer = [&](int status) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<int> seen(servers.size(), 0);
        for (bool all = false; !all && std::chrono::steady_clock::now() < until;) {
            all = true;
            for (std::size_t i = 0; i < servers.size(); ++i) {
                if (seen[i] != status) {
                    const auto answer = servers[i]->Client()->Get("/api/variables");
                    seen[i] = answer ? answer->status : -1;
                }
                all = all && seen[i] == status;
            }
            if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    };
    const std::vector<int> held(3, 200), gone(3, 503);

    auto agent = std::make_unique<Agent>();
    EXPECT_EQ(allAnswer(200), held);
    agent.reset();  // the only producer goes; the three views remain
    EXPECT_EQ(allAnswer(503), gone) << "a view still holds the area for the others";
    agent = std::make_unique<Agent>();
    EXPECT_EQ(allAnswer(200), held);
}

}  // namespace
}  // namespace tolsa::servetest
