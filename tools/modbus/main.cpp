// tolsa-modbus: the shared variables as Modbus TCP registers.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "AreaLink.h"
#include "DefaultMap.h"
#include "Glob.h"
#include "ModbusOptions.h"

#if defined(_WIN32)
// Patterns reach the program as typed; the C runtime must not expand them.
int _dowildcard = 0;
#endif

namespace tolsa::modbus {
namespace {

std::atomic<bool> stopRequested{false};
extern "C" void OnStopSignal(int) { stopRequested = true; }

int Complain(const std::string& message, int status) {
    std::fprintf(stderr, "tolsa-modbus: %s\n", message.c_str());
    return status;
}

std::unique_ptr<attach::AttachedArea> Attach() {
    std::string why;
    auto area = attach::AttachedArea::Open(&why);
    if (area == nullptr) Complain(why, kExitNoArea);
    return area;
}

bool Selected(const std::string& name, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const auto& pattern : patterns)
        if (codec::GlobMatch(pattern, name)) return true;
    return false;
}

int PrintMap(const std::vector<std::string>& patterns) {
    const auto area = Attach();
    if (area == nullptr) return kExitNoArea;
    std::vector<codec::Record> chosen;
    for (auto& record : area->ReadAll())
        // A name declared twice is served as a lookup finds it: the first record.
        if (Selected(record.name, patterns) && area->Find(record.name) == record.index) chosen.push_back(record);
    const std::string text = DefaultMapText(chosen);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
}

int Serve(const ModbusOptions& options) {
    std::ifstream in(options.mapFile, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf()))
        return Complain("cannot read the map " + options.mapFile, kExitFile);
    std::vector<std::string> errors;
    RegisterMap map = ParseMap(text.str(), options.mapFile, errors);
    auto area = Attach();
    if (area == nullptr) return kExitNoArea;
    CheckMap(map, options.mapFile, FindIn(*area), errors);
    if (!errors.empty()) {
        for (const auto& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        return Complain(std::to_string(errors.size()) + (errors.size() == 1 ? " error" : " errors") + " in the map; nothing served",
                        kExitUsage);
    }
    int writable = 0;
    for (const auto& row : map.rows) writable += row.writable ? 1 : 0;
    if (options.checkOnly) {
        std::printf("%s: %zu rows, %d writable: the map fits the area\n", options.mapFile.c_str(), map.rows.size(), writable);
        return kExitOk;
    }
    Server server(options.server);
    std::string why;
    const int port = server.Listen(why);
    if (port < 0) return Complain(why, kExitCannotListen);
    if (!server.Loopback())
        std::fprintf(stderr,
                     "tolsa-modbus: warning: %s is reachable from other machines, and Modbus has no authentication: "
                     "anyone who reaches it reads every mapped variable%s\n",
                     options.server.host.c_str(), writable > 0 ? " and writes the writable ones" : "");
    std::printf("tolsa-modbus: %zu rows (%d writable) on %s port %d, unit %d\n", map.rows.size(), writable,
                options.server.host.c_str(), port, options.server.unit);
    std::fflush(stdout);

    AreaLink link(std::move(map), options.mapFile, std::move(area));
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#if defined(SIGBREAK)
    std::signal(SIGBREAK, OnStopSignal);  // Ctrl-Break and a closed console on Windows
#endif
    const int unit = options.server.unit;
    server.Run(stopRequested, [&] { return link.Serve(unit); }, [&] { link.Tick(); });
    return kExitOk;
}

}  // namespace
}  // namespace tolsa::modbus

int main(int argc, char** argv) {
    using namespace tolsa::modbus;
    ModbusOptions options;
    const std::string problem = ParseModbusArguments(std::vector<std::string>(argv + 1, argv + argc), options);
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "tolsa-modbus: %s\n\n%s", problem.c_str(), kHelp);
        return kExitUsage;
    }
    return options.printMap ? PrintMap(options.patterns) : Serve(options);
}
