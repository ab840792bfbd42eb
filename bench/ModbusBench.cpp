// tolsa_bench_modbus: tolsa-modbus against libmodbus's own server loop (a
// select loop of modbus_receive and modbus_reply over a static register
// block), both on 127.0.0.1, driven by the same libmodbus clients in the same
// run: reading 100 holding registers, and writing one, with 1 client and 16.
// Figures per request; the goal is at least 0.8x the floor's request rate,
// that is at most 1.25x its time per request. Latency p50/p99 of both are
// reported beside them.
//
// The process holds the area itself: it writes its definition files to
// /kestor and runs itself again, so that the library's start-up (at load)
// finds them. Run it inside scripts/isolated.sh; tolsa-modbus is taken from
// the directory of this program.

#include <modbus/modbus.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/Harness.h"
#include "tolsa.h"

namespace hb = tolsa::bench;

namespace {

constexpr int kDoubles = 20;  // 80 registers
constexpr int kLongs = 10;    // 20 registers
constexpr int kRead = 100;
constexpr int kWriteAddress = 100;
constexpr const char* kRerun = "TOLSA_BENCH_MODBUS_AREA";

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// libmodbus's own multi-client server loop, answering from a static block.
[[noreturn]] void RunFloorServer(int port) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* mapping = modbus_mapping_new(0, 0, kWriteAddress + 1, 0);
    const int listener = modbus_tcp_listen(ctx, 32);
    if (listener < 0) _exit(1);
    fd_set all;
    FD_ZERO(&all);
    FD_SET(listener, &all);
    int highest = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = all;
        if (select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) _exit(1);
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == listener) {
                const int client = accept(listener, nullptr, nullptr);
                if (client < 0) continue;
                FD_SET(client, &all);
                highest = std::max(highest, client);
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                modbus_reply(ctx, query, rc, mapping);
            } else if (rc == -1) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}

bool WaitForPort(int port) {
    for (int i = 0; i < 500; ++i) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        const bool up = modbus_connect(ctx) == 0;
        modbus_free(ctx);
        if (up) return true;
        usleep(10000);
    }
    return false;
}

// The CPU time a (single-threaded) process has run, in nanoseconds, from
// the scheduler's own accounting: far steadier than wall time on a busy
// machine, since waiting for a CPU does not count.
uint64_t ProcessCpuNanoseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

// One server under test and its open client connections.
struct Target {
    pid_t pid = 0;
    std::vector<modbus_t*> clients;
    std::vector<uint64_t> latencies;  // of the last block, ns per request
    std::mutex latencyLock;
};

bool Connect(Target& target, int port, int count) {
    for (int i = 0; i < count; ++i) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 5, 0);
        modbus_set_slave(ctx, 1);  // a client sends 0xFF by default; tolsa-modbus serves --unit 1
        if (modbus_connect(ctx) != 0) return false;
        target.clients.push_back(ctx);
    }
    return true;
}

// A block: `iterations` requests shared among the clients, each on its own
// thread; the wall time of all of them (or with `serverCpu` the CPU time the
// server spent on them), or -1 when a request failed.
hb::Block Requests(const std::shared_ptr<Target>& target, int clients, bool write, bool serverCpu = false) {
    return [target, clients, write, serverCpu](uint64_t iterations) -> double {
        const uint64_t cpuBefore = serverCpu ? ProcessCpuNanoseconds(target->pid) : 0;
        std::vector<std::thread> threads;
        std::vector<std::vector<uint64_t>> latencies(static_cast<std::size_t>(clients));
        bool failed = false;
        std::mutex failLock;
        const uint64_t start = hb::WallNanoseconds();
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                modbus_t* ctx = target->clients[static_cast<std::size_t>(c)];
                uint16_t registers[kRead];
                auto& mine = latencies[static_cast<std::size_t>(c)];
                const uint64_t share = iterations / static_cast<uint64_t>(clients) + (static_cast<uint64_t>(c) < iterations % static_cast<uint64_t>(clients) ? 1 : 0);
                for (uint64_t i = 0; i < share; ++i) {
                    const uint64_t sent = hb::WallNanoseconds();
                    const int rc = write ? modbus_write_register(ctx, kWriteAddress, static_cast<uint16_t>(i))
                                         : modbus_read_registers(ctx, 0, kRead, registers);
                    mine.push_back(hb::WallNanoseconds() - sent);
                    if (rc < 0) {
                        std::lock_guard<std::mutex> lock(failLock);
                        failed = true;
                        return;
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        const double elapsed = serverCpu ? static_cast<double>(ProcessCpuNanoseconds(target->pid) - cpuBefore)
                                         : static_cast<double>(hb::WallNanoseconds() - start);
        std::lock_guard<std::mutex> lock(target->latencyLock);
        for (const auto& l : latencies) target->latencies.insert(target->latencies.end(), l.begin(), l.end());
        return failed ? -1 : elapsed;
    };
}

void WriteDefinitions() {
    std::ofstream iorsh("/kestor/iorsh.mem");
    for (int i = 0; i < kDoubles; ++i) iorsh << "D" << i << "=D\n";
    for (int i = 0; i < kLongs; ++i) iorsh << "L" << i << "=L\n";
    std::ofstream memsh("/kestor/memsh.mem");
    memsh << "Setpoint=W\n";
}

std::string WriteMap() {
    const std::string file = "/kestor/bench-map.csv";
    std::ofstream map(file);
    map << "name,table,address,encoding,order,writable\n";
    for (int i = 0; i < kDoubles; ++i) map << "IORSH_D" << i << ",holding," << 4 * i << ",float64,ABCD,no\n";
    for (int i = 0; i < kLongs; ++i) map << "IORSH_L" << i << ",holding," << 4 * kDoubles + 2 * i << ",int32,CDAB,no\n";
    map << "MEMSH_Setpoint,holding," << kWriteAddress << ",uint16,,yes\n";
    return file;
}

std::string LatencyText(std::vector<uint64_t> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    const auto at = [&](double f) { return values[static_cast<std::size_t>(f * static_cast<double>(values.size() - 1))] / 1000.0; };
    char text[64];
    std::snprintf(text, sizeof text, "%.1f/%.1f", at(0.5), at(0.99));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(kRerun) == nullptr) {
        // The definitions first, then this program again: the library reads them as it loads.
        WriteDefinitions();
        setenv(kRerun, "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("tolsa_bench_modbus: execv");
        return 1;
    }
    hb::Harness harness("tolsa_bench_modbus", argc, argv);
    if (harness.Done()) return harness.ExitCode();
    if (TolsaGetPointer() == nullptr) {
        std::fprintf(stderr, "tolsa_bench_modbus: no area (see /kestor/tolsa_log.txt)\n");
        return 1;
    }
    for (int i = 0; i < kDoubles; ++i) TolsaWriteDouble(("IORSH_D" + std::to_string(i)).c_str(), 1.5 * i);
    for (int i = 0; i < kLongs; ++i) TolsaWriteInt32(("IORSH_L" + std::to_string(i)).c_str(), -1000 * i);

    const std::string self = argv[0];
    const std::string server = self.substr(0, self.rfind('/') + 1) + "tolsa-modbus";
    const int tolsaPort = FreePort();
    const std::string map = WriteMap();
    const std::string listen = "127.0.0.1:" + std::to_string(tolsaPort);
    const pid_t tolsa = fork();
    if (tolsa == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(server.c_str(), server.c_str(), "--map", map.c_str(), "--listen", listen.c_str(), "--idle-timeout", "86400",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const int floorPort = FreePort();
    const pid_t floor = fork();
    if (floor == 0) RunFloorServer(floorPort);
    const auto stopServers = [&] {
        kill(tolsa, SIGTERM);
        kill(floor, SIGKILL);
        waitpid(tolsa, nullptr, 0);
        waitpid(floor, nullptr, 0);
    };
    auto a = std::make_shared<Target>(), b = std::make_shared<Target>();
    a->pid = tolsa;
    b->pid = floor;
    if (!WaitForPort(tolsaPort) || !WaitForPort(floorPort) || !Connect(*a, tolsaPort, 16) || !Connect(*b, floorPort, 16)) {
        std::fprintf(stderr, "tolsa_bench_modbus: a server did not come up (%s)\n", server.c_str());
        stopServers();
        return 1;
    }

    struct Case {
        const char* what;
        bool write;
        int clients;
    };
    std::vector<std::string> latencies;
    for (const Case& c : {Case{"read 100 holding registers", false, 1}, Case{"read 100 holding registers", false, 16},
                          Case{"write one register", true, 1}, Case{"write one register", true, 16}}) {
        const std::string clients = std::to_string(c.clients) + (c.clients == 1 ? " client" : " clients");
        const std::string name = std::string(c.write ? "Write1" : "Read100") + "/" + std::to_string(c.clients);
        a->latencies.clear();
        b->latencies.clear();
        const auto iterations = static_cast<uint64_t>(harness.Quick() ? 200 : c.clients == 1 ? 2000 : 4000);
        harness.Compare({
            .target = std::string("tolsa-modbus ") + c.what + ", " + clients + " >= 0.8x libmodbus's server rate",
            .a = {"TolsaModbus" + name, Requests(a, c.clients, c.write)},
            .b = {"FloorLibmodbusLoop" + name, Requests(b, c.clients, c.write)},
            .goal = hb::AtMost(1.25),
            .unit = "ns/request",
            .iterations = iterations,
            .note = "wall time per request; both servers on 127.0.0.1 in processes of their own, libmodbus clients each on a thread",
        });
        harness.Compare({
            .target = std::string("tolsa-modbus server CPU, ") + c.what + ", " + clients + " <= 1.25x libmodbus's loop",
            .a = {"TolsaModbusCpu" + name, Requests(a, c.clients, c.write, true)},
            .b = {"FloorLibmodbusLoopCpu" + name, Requests(b, c.clients, c.write, true)},
            .goal = hb::AtMost(1.25),
            .unit = "ns/request",
            .iterations = iterations,
            .note = "the server process's CPU time per request (/proc/PID/schedstat), steady under load",
        });
        latencies.push_back(std::string(c.what) + ", " + clients + ": tolsa-modbus " + LatencyText(a->latencies) +
                            " us, libmodbus loop " + LatencyText(b->latencies) + " us (p50/p99)");
    }
    for (const auto& target : {a, b})
        for (modbus_t* client : target->clients) {
            modbus_close(client);
            modbus_free(client);
        }
    stopServers();
    const int status = harness.Finish();
    for (const auto& line : latencies) std::printf("latency %s\n", line.c_str());
    return status;
}
