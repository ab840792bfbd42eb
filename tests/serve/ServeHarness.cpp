/*
 * Starts one tolsa serve and one agent for the whole suite, and gives tests loopback sockets, the
 * page's CSRF token and a parser for the event stream. SetUpTestSuite writes the two area files,
 * then starts the agent, then the server. The server listens on port 0, and the Server constructor
 * takes the real port from the first line the server prints. Each SetUp writes three known values
 * through the agent, so every test starts from the same state. RawRecords and ValueHex read
 * records back through the agent's raw command, and TearDownTestSuite deletes the server before
 * the agent.
 */
#include "ServeHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace tolsa::servetest {

using e2e::Agent;
using nlohmann::json;
using tooltest::ToolProcess;

// The server may close a connection while a body is still being sent to it.
[[maybe_unused]] static const bool kPipeIgnored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

Server::Server(std::vector<std::string> options) {
    // Port 0 lets the system choose a free port, and --interval 50 sets the pass interval in ms;
    // the caller's options come after these.
    options.insert(options.begin(), {"serve", "--listen", "127.0.0.1:0", "--interval", "50"});
    process = std::make_unique<ToolProcess>(options);
    // ReadLine blocks until the first line; port stays -1 when no URL is found, which SetUp
    // asserts against.
    banner = process->ReadLine();
    std::smatch match;
    if (std::regex_search(banner, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) port = std::stoi(match[1]);
}

std::unique_ptr<httplib::Client> Server::Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_connection_timeout(5);
    client->set_read_timeout(10);
    return client;
}

std::string Csrf(httplib::Client& client) {
    const auto page = client.Get("/");
    std::smatch match;
    // The token is the 32 hex digits in the page's tolsa-csrf meta tag; the result is empty when
    // the page or the tag is missing.
    if (!page || !std::regex_search(page->body, match, std::regex(R"re(name="tolsa-csrf" content="([0-9a-f]{32})")re")))
        return {};
    return match[1];
}

int Connect(int port, int seconds) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both timeouts are set before connect, so every later send and read on the socket gives up
    // after seconds.
    timeval timeout{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string RawRequest(int port, const std::string& text) {
    const int fd = Connect(port);
    std::string answer;
    if (fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        char buffer[512];
        // A single read of up to 512 bytes, enough for the status line, which is all that is
        // returned.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) close(fd);
    // With no answer the result is empty; otherwise it is the text up to the first CRLF.
    return answer.substr(0, answer.find("\r\n"));
}

std::string ReadEvents(httplib::Client& client, const std::function<bool(const std::string&)>& done, int seconds) {
    std::string events;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Returning false from the receiver ends the GET once done holds or the deadline has passed;
    // the check runs only when data arrives.
    client.Get("/api/events", [&](const char* data, std::size_t size) {
        events.append(data, size);
        return !done(events) && std::chrono::steady_clock::now() < until;
    });
    return events;
}

std::vector<std::pair<std::string, json>> ParseEvents(const std::string& stream) {
    std::vector<std::pair<std::string, json>> events;
    std::size_t at = 0;
    // An event is a block ending in a blank line; a trailing block without one is left for a later
    // call.
    for (std::size_t end; (end = stream.find("\n\n", at)) != std::string::npos; at = end + 2) {
        const std::string block = stream.substr(at, end - at);
        const auto name = block.find("event: ");
        const auto data = block.find("\ndata: ");
        if (name == std::string::npos || data == std::string::npos) continue;  // retry, keep-alive
        // The name runs from after "event: " to the newline before "data: "; the rest of the block
        // is parsed as JSON.
        events.emplace_back(block.substr(name + 7, data - name - 7), json::parse(block.substr(data + 7)));
    }
    return events;
}

long RaiseFileLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is raised to the hard one; the second getrlimit reports what took effect,
    // even if setrlimit failed.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<long>(limit.rlim_cur);
}

Agent* ServeTest::agent_ = nullptr;
Server* ServeTest::server_ = nullptr;

void ServeTest::SetUpTestSuite() {
    // When Isolation gives a reason, nothing is started; agent_ stays null and each SetUp skips
    // with that reason.
    if (!e2e::Isolation().empty()) return;
    e2e::ClearKestor();
    e2e::WriteKestorFile("iorsh.mem", kIorsh);
    e2e::WriteKestorFile("memsh.mem", kMemsh);
    agent_ = new Agent();
    // Only MEMSH_Set* and MEMSH_Mode may be written through the server.
    server_ = new Server({"--allow-write", "MEMSH_Set*", "--allow-write", "MEMSH_Mode"});
}

void ServeTest::TearDownTestSuite() {
    delete server_;
    delete agent_;
    server_ = nullptr;
    agent_ = nullptr;
    e2e::ClearKestor();
}

void ServeTest::SetUp() {
    if (agent_ == nullptr) GTEST_SKIP() << e2e::Isolation();
    ASSERT_GT(server_->port, 0) << server_->banner;
    client_ = server_->Client();
    ASSERT_EQ(agent_->Call("TolsaWriteInt32", {"IORSH_Counter", "7"}), "0");
    ASSERT_EQ(agent_->Call("TolsaWriteDouble", {"MEMSH_Setpoint", "1.5"}), "0");
    // MEMSH_Mode is a 'W' field in kMemsh, so it takes a two-byte value.
    ASSERT_EQ(agent_->Call("TolsaWriteVarName", {"MEMSH_Mode", std::string("\x10\x00", 2)}), "0");
}

// After the name (256 bytes), the type with 3 reserved bytes, and the size (4).
std::string ServeTest::ValueHex(int index, std::size_t size) {
    // In hex every offset doubles: the value starts 528 characters in and takes size * 2
    // characters.
    return agent_->Send("raw " + std::to_string(index)).substr(264 * 2, size * 2);
}

std::vector<std::string> ServeTest::RawRecords() {
    std::vector<std::string> records;
    // kRecords is 6, the three variables in each of the two files.
    for (int i = 0; i < kRecords; ++i) records.push_back(agent_->Send("raw " + std::to_string(i)));
    return records;
}

}  // namespace tolsa::servetest
