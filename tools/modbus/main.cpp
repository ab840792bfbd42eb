// tolsa-modbus: the shared variables as Modbus TCP registers.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "AreaLink.h"
#include "AttachedArea.h"
#include "Console.h"
#include "DefaultMap.h"
#include "Exit.h"
#include "ModbusOptions.h"
#include "Options.h"
#include "Signals.h"

#if defined(_WIN32)
// Patterns reach the program as typed; the C runtime must not expand them.
int _dowildcard = 0;
#endif

namespace tolsa::modbus {
namespace {

// Prints the message and returns the status, so a caller can end with a single return of this
// call.
int Complain(const std::string& message, int status) {
    base::Complain(message);
    return status;
}

// Returns null when the area cannot be opened, after printing why.
std::unique_ptr<base::RecordSource> Attach() {
    std::string why;
    auto source = attach::OpenAttached(&why);
    if (source == nullptr) base::Complain(why);
    return source;
}

int PrintMap(const std::vector<std::string>& patterns) {
    const auto source = Attach();
    if (source == nullptr) return base::kExitNoArea;
    std::vector<codec::Record> chosen;
    for (auto& record : base::Matching(*source, patterns))
        // A name declared twice is served as a lookup finds it: one record.
        if (source->Find(record.name) == record.index) chosen.push_back(record);
    // The default map text for the chosen records is written to stdout unchanged.
    const std::string text = DefaultMapText(chosen);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return base::kExitOk;
}

int Serve(const ModbusOptions& options) {
    std::ifstream in(options.mapFile, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) return Complain("cannot read the map " + options.mapFile, base::kExitFile);
    std::vector<std::string> errors;
    // Parse errors and the check's errors go into one list, so every problem in the map is
    // reported in one run.
    RegisterMap map = ParseMap(text.str(), options.mapFile, errors);
    auto source = Attach();
    // The area must be open before CheckMap runs, because CheckMap looks each name up in it.
    if (source == nullptr) return base::kExitNoArea;
    CheckMap(map, options.mapFile, FindIn(*source), errors);
    // Nothing is served while any error remains.
    if (!errors.empty()) {
        for (const auto& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        return Complain(std::to_string(errors.size()) + (errors.size() == 1 ? " error" : " errors") + " in the map; nothing served",
                        base::kExitUsage);
    }
    int writable = 0;
    // The writable count feeds the messages below and decides whether the warning mentions writes.
    for (const auto& row : map.rows) writable += row.writable ? 1 : 0;
    if (options.checkOnly) {
        std::printf("%s: %zu rows, %d writable: the map fits the area\n", options.mapFile.c_str(), map.rows.size(), writable);
        return base::kExitOk;
    }
    Server server(options.server);
    std::string why;
    // Listen runs only after the map checks out, so a bad map never opens a port.
    const int port = server.Listen(why);
    if (port < 0) return Complain(why, base::kExitNetwork);
    if (!server.Loopback())
        base::Complain("warning: " + options.server.host +
                       " is reachable from other machines, and Modbus has no authentication: anyone who reaches it "
                       "reads every mapped variable" + (writable > 0 ? " and writes the writable ones" : ""));
    std::printf("tolsa-modbus: %zu rows (%d writable) on %s port %d, unit %d\n", map.rows.size(), writable,
                options.server.host.c_str(), port, options.server.unit);
    // Output is flushed at once, so a program reading the pipe sees the port before any request
    // arrives.
    std::fflush(stdout);

    // The link takes the map and the area, along with the opener it uses to attach again later.
    AreaLink link(std::move(map), options.mapFile, std::move(source), attach::OpenAttached);
    // Stop signals are caught only now, right before Run, which checks for them each round.
    base::CatchStopSignals();
    const int unit = options.server.unit;
    server.Run([&] { return link.Serve(unit); }, [&] { link.Tick(); });
    return base::kExitOk;
}

}  // namespace
}  // namespace tolsa::modbus

int main(int argc, char** argv) {
    using namespace tolsa;
    base::SetProgramName("tolsa-modbus");
    modbus::ModbusOptions options;
    const std::string problem = modbus::ParseModbusArguments(base::Arguments(argv + 1, argv + argc), options);
    // Help is checked before the problem, so help is printed even beside a bad argument.
    if (options.help) {
        std::fputs(modbus::kHelp, stdout);
        std::fputs(base::kExitStatusHelp, stdout);
        return base::kExitOk;
    }
    if (!problem.empty()) return base::UsageError(modbus::kHelp, problem);
    return options.printMap ? modbus::PrintMap(options.patterns) : modbus::Serve(options);
}
