/*
 * Turns the serve command's arguments into ServeOptions and reads the bearer token file. Argument
 * parsing gathers every --allow-write pattern, splits --listen into host and port, and bounds
 * --interval. Last, it refuses a host that is not loopback unless a token file is given, with
 * IsLoopback deciding that. RunServe later reads the named file through ReadToken.
 */
#include "ServeOptions.h"

#include <algorithm>
#include <fstream>

#include "Options.h"

namespace tolsa::serve {

namespace {

// "ADDR:PORT", "[IPv6]:PORT".
std::string ParseListen(const std::string& text, ServeOptions& options) {
    // The last colon splits host from port, so an IPv6 address keeps its own colons: [::1]:8420
    // gives host ::1 once the brackets are dropped, and port 8420.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return "--listen needs ADDR:PORT, not '" + text + "'";
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto value = base::WholeNumber(port, 0, 65535);
    if (!value) return base::NumberProblem("--listen", "a port", "0", "65535", port);
    if (host.empty()) return "--listen needs an address before the port";
    options.host = host;
    options.port = static_cast<int>(*value);
    return {};
}

}  // namespace

std::string ParseServeArguments(const std::vector<std::string>& arguments, ServeOptions& options) {
    const base::ParsedOptions parsed = base::ParseOptions(
        arguments, {{"--listen", true}, {"--allow-write", true}, {"--token-file", true}, {"--interval", true}});
    if (!parsed.error.empty()) return parsed.error;
    if (!parsed.operands.empty()) return "serve takes no operands ('" + parsed.operands.front() + "')";
    // Walks all parsed options rather than asking for one value, so a repeated --allow-write keeps
    // each of its patterns.
    for (const auto& [name, value] : parsed.options) {
        if (name == "--allow-write") {
            if (value.empty()) return "--allow-write needs a pattern";
            options.writable.push_back(value);
        }
    }
    if (const auto listen = parsed.Value("--listen")) {
        if (auto problem = ParseListen(*listen, options); !problem.empty()) return problem;
    }
    if (auto problem = base::TakeNumber(parsed, "--interval", "milliseconds", 10, 60000, options.intervalMs);
        !problem.empty())
        return problem;
    if (const auto file = parsed.Value("--token-file")) {
        if (file->empty()) return "--token-file needs a file";
        options.tokenFile = *file;
    }
    // Checked after --listen is applied, so it judges the host actually used; without --listen
    // that is the host ServeOptions starts with.
    if (options.tokenFile.empty() && !IsLoopback(options.host))
        return "listening on " + options.host +
               " lets other machines in: give --token-file FILE, whose token every request must bear";
    return {};
}

bool IsLoopback(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.a.b.c, each part a number up to 255.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    std::size_t at = 0;
    while (at <= host.size()) {
        const auto dot = std::min(host.find('.', at), host.size());
        if (!base::WholeNumber(host.substr(at, dot - at), 0, 255)) return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

std::string ReadToken(const std::string& file, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        why = "cannot read the token file " + file;
        return {};
    }
    // Blanks, tabs and a CR from CRLF line ends are trimmed from both ends before the token is
    // checked.
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (line.empty()) {
        why = "the token file " + file + " holds no token on its first line";
        return {};
    }
    for (const unsigned char c : line) {
        // A space or control byte still inside the token refuses it whole; bytes above 0x7f pass.
        if (c < 0x21 || c == 0x7f) {
            why = "the token in " + file + " holds a blank or control character";
            return {};
        }
    }
    return line;
}

}  // namespace tolsa::serve
