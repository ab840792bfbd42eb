#pragma once
// What the tests of `tolsa serve` share: the server on a free loopback port,
// an agent holding the area (tests/e2e/agent.cpp), raw sockets for what a
// client library would not send, and the event stream parsed into events.

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../e2e/AgentProcess.h"
#include "../tool/ToolProcess.h"

namespace tolsa::servetest {

inline constexpr int kRecords = 6;
inline const char* const kIorsh = "Counter=L\nLevel=D\nStatus=$\n";
inline const char* const kMemsh = "Setpoint=D\nMode=W\nLabel=$\n";

// A running `tolsa serve` on a free loopback port, and what it printed first.
struct Server {
    std::unique_ptr<tooltest::ToolProcess> process;
    int port = -1;
    std::string banner;

    explicit Server(std::vector<std::string> options);
    std::unique_ptr<httplib::Client> Client() const;
};

std::string Csrf(httplib::Client& client);

// A blocking loopback connection to `port`, reads bounded by `seconds`; -1 when refused.
int Connect(int port, int seconds = 10);
// Sends `text` on a plain socket and returns the status line of the answer.
std::string RawRequest(int port, const std::string& text);
// Reads the event stream until `done` says so or `seconds` pass; returns what came.
std::string ReadEvents(httplib::Client& client, const std::function<bool(const std::string&)>& done, int seconds);
// The events in a stream so far: (name, data) of each complete one.
std::vector<std::pair<std::string, nlohmann::json>> ParseEvents(const std::string& stream);
// Raises this process's limit on open files as far as it goes; the limit now.
long RaiseFileLimit();

// An agent and a server for the suite, and the values SetUp() writes.
class ServeTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    // The first `size` value bytes of a record, in hex.
    static std::string ValueHex(int index, std::size_t size);
    static std::vector<std::string> RawRecords();

    static e2e::Agent* agent_;
    static Server* server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace tolsa::servetest
