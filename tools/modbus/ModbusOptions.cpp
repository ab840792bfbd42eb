/*
 * Parses tolsa-modbus's command line into ModbusOptions. base::ParseOptions does the generic
 * parsing, and this code then settles one of two modes. --print-map takes only patterns. Serving
 * requires --map and fills ServerSettings from --listen, --unit, --idle-timeout and --max-clients.
 * Each check returns the first problem as text, and an empty string means the line is good.
 */
#include "ModbusOptions.h"

#include <charconv>
#include <tuple>

#include "Exit.h"
#include "Options.h"

namespace tolsa::modbus {

const char* const kHelp =
    "usage: tolsa-modbus --map FILE [--listen HOST:PORT] [--unit N] [--idle-timeout S]\n"
    "                    [--max-clients N] [--verbose] [--check]\n"
    "       tolsa-modbus --print-map [PATTERN...]\n\n"
    "Serves the variables of the shared area to Modbus TCP clients (PLCs, panels,\n"
    "loggers) as the register map FILE lays them out. It attaches to the area\n"
    "other processes hold and never creates one. Writes go through the library's\n"
    "copy rules, and only to rows the map marks writable.\n\n"
    "  --map FILE          the register map: CSV with the header\n"
    "                      name,table,address,encoding,order,writable\n"
    "  --print-map         print a default map of the area (or of the names\n"
    "                      matching a PATTERN: '*', '?', '[a-z]') and exit\n"
    "  --check             check the map against the area and exit\n"
    "  --listen HOST:PORT  where to listen (127.0.0.1:502; port 0: any free port).\n"
    "                      Modbus has no authentication: any other address is\n"
    "                      reachable from other machines, and a warning says so.\n"
    "  --unit N            the unit id served (1; 1 to 255). Requests to another\n"
    "                      unit id are answered with exception 11.\n"
    "  --idle-timeout S    close a client that sends no whole request for S\n"
    "                      seconds (60; 1 to 86400)\n"
    "  --max-clients N     clients served at once (100; 1 to 1000); further\n"
    "                      connections are closed at once\n"
    "  --verbose           log each refused request with its reason\n\n"
    "Function codes 1, 2, 3, 4, 5, 6, 15, 16 and 23. Exceptions: 1 another\n"
    "function, 2 an address no row maps or a row that is not writable, 3 a write\n"
    "of part of a value or of a value that does not fit its variable (nothing is\n"
    "written), 4 no area, 11 another unit id.\n"
    "A bad map is exit status 2, each error printed as FILE:LINE:COLUMN; a map\n"
    "that cannot be read 4, an address that cannot be listened on 5.\n";

namespace {

// "HOST:PORT" or "[IPv6]:PORT".
std::string ParseHostPort(const std::string& text, ServerSettings& server) {
    // Splitting at the last colon keeps the colons inside an IPv6 address. "[::1]:502" gives host
    // "[::1]", which becomes "::1", and port "502".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return "--listen takes HOST:PORT, not '" + text + "'";
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return "--listen needs a host before the port, as in 127.0.0.1:" + port;
    int value = -1;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars takes no leading '+' or spaces, and the end check rejects trailing text such as
    // "502x". Port 0 is accepted; the help says it means any free port.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535)
        return "--listen: '" + port + "' is not a port from 0 to 65535";
    // Host and port are stored only after both have parsed, so a refused --listen leaves the
    // settings' defaults in place.
    server.host = host;
    server.port = value;
    return {};
}

}  // namespace

std::string ParseModbusArguments(const std::vector<std::string>& arguments, ModbusOptions& options) {
    const base::ParsedOptions parsed = base::ParseOptions(
        arguments, {{"--map", true}, {"--print-map", false}, {"--check", false}, {"--listen", true},
                    {"--unit", true}, {"--idle-timeout", true}, {"--max-clients", true}, {"--verbose", false}});
    options.help = parsed.help;
    // Help is returned before parsed.error is looked at, so asking for help wins even on a line
    // with other errors.
    if (options.help) return {};
    if (!parsed.error.empty()) return parsed.error;
    options.printMap = parsed.Has("--print-map");
    if (options.printMap) {
        // --print-map must be the only option that parsed.options holds, and every operand becomes
        // a name pattern.
        if (parsed.options.size() != 1) return "--print-map takes only patterns";
        options.patterns = parsed.operands;
        return {};
    }
    // In serving mode no operands are allowed.
    if (!parsed.operands.empty()) return "unexpected operand '" + parsed.operands.front() + "'";
    const auto map = parsed.Value("--map");
    // A missing --map and an empty one give the same message.
    if (!map || map->empty()) return "give --map FILE (a register map; --print-map writes one to start from)";
    options.mapFile = *map;
    options.checkOnly = parsed.Has("--check");
    options.server.verbose = parsed.Has("--verbose");
    if (const auto listen = parsed.Value("--listen")) {
        // listenGiven records that --listen was given explicitly, even when its value equals the
        // default.
        options.listenGiven = true;
        if (std::string problem = ParseHostPort(*listen, options.server); !problem.empty()) return problem;
    }
    // base::TakeNumber parses each numeric option against its inclusive range, straight into its
    // settings field. The first option that fails ends the parse with its problem.
    for (const auto& [name, what, low, high, into] :
         {std::tuple<const char*, const char*, long long, long long, int*>{"--unit", "a unit id", 1, 255, &options.server.unit},
          {"--idle-timeout", "seconds", 1, 86400, &options.server.idleSeconds},
          {"--max-clients", "a count", 1, 1000, &options.server.maxClients}})
        if (std::string problem = base::TakeNumber(parsed, name, what, low, high, *into); !problem.empty()) return problem;
    return {};
}

}  // namespace tolsa::modbus
