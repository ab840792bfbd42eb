/*
 * Parses command lines against option rules into options, operands and the first error, and checks
 * number text against bounds. ParseOptions walks the arguments once. Has and Value search the
 * recorded options in order. TakeNumber joins Value, WholeNumber and NumberProblem, leaving `out`
 * unchanged when the option is absent or its value is refused.
 */
#include "Options.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace tolsa::base {

bool ParsedOptions::Has(const std::string& name) const {
    for (const auto& option : options)
        if (option.first == name) return true;
    return false;
}

std::optional<std::string> ParsedOptions::Value(const std::string& name) const {
    std::optional<std::string> value;
    for (const auto& option : options)
        if (option.first == name) value = option.second;
    return value;
}

bool WantsHelp(const Arguments& arguments) {
    for (const auto& argument : arguments) {
        // A --help after "--" is an operand and does not ask for help.
        if (argument == "--") return false;
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

ParsedOptions ParseOptions(const Arguments& arguments, const std::vector<OptionRule>& rules) {
    ParsedOptions parsed;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!operandsOnly && (argument == "-h" || argument == "--help")) {
            parsed.help = true;
            continue;
        }
        // rfind at 0 tests for a "--" prefix. "-x", "-5" and a lone "-" all become operands.
        if (operandsOnly || argument.rfind("--", 0) != 0) {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            operandsOnly = true;
            continue;
        }
        // The name runs up to the first '=' or is the whole argument: "--count=3" gives "--count"
        // with the value "3".
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionRule* rule = nullptr;
        // Should two rules share a name, the last one wins.
        for (const auto& candidate : rules)
            if (candidate.name == name) rule = &candidate;
        if (rule == nullptr) {
            // Only the first problem is kept. Parsing goes on, so a later -h still sets help.
            if (parsed.error.empty()) parsed.error = "unknown option '" + name + "'";
            continue;
        }
        if (!rule->takesValue) {
            if (equals != std::string::npos && parsed.error.empty()) parsed.error = name + " takes no value";
            // A flag given with "=value" is still recorded, without its value, after the error is
            // noted.
            parsed.options.emplace_back(name, "");
        } else if (equals != std::string::npos) {
            parsed.options.emplace_back(name, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like: "--out --help" gives
            // --out the value "--help".
            parsed.options.emplace_back(name, arguments[++i]);
        } else if (parsed.error.empty()) {
            parsed.error = name + " needs a value";
        }
    }
    return parsed;
}

std::optional<long long> WholeNumber(std::string_view text, long long low, long long high) {
    long long value = 0;
    // from_chars takes a leading minus but no plus sign or whitespace. A number too large for long
    // long gives an error, not a wrapped value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> RealNumber(std::string_view text, double low, double high) {
    // A stream in the classic locale: from_chars for doubles is missing from
    // some of the C++ libraries this builds with.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double value = 0;
    // !eof refuses trailing characters such as "1.5x", and isfinite keeps infinities out.
    if (text.empty() || !(in >> value) || !in.eof() || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string NumberProblem(std::string_view option, std::string_view what, std::string_view low, std::string_view high,
                          std::string_view text) {
    return std::string(option) + " takes " + std::string(what) + " from " + std::string(low) + " to " +
           std::string(high) + ", not '" + std::string(text) + "'";
}

std::string TakeNumber(const ParsedOptions& parsed, const std::string& option, std::string_view what, long long low,
                       long long high, long long& out) {
    const auto text = parsed.Value(option);
    // An absent option is no problem; `out` keeps its default.
    if (!text) return {};
    const auto value = WholeNumber(*text, low, high);
    if (!value) return NumberProblem(option, what, std::to_string(low), std::to_string(high), *text);
    out = *value;
    return {};
}

}  // namespace tolsa::base
