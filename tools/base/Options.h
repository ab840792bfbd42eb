#pragma once
// The command lines of every program: --flag, --name VALUE and --name=VALUE,
// every other argument kept in order as an operand, -h or --help anywhere
// before "--" a request for help; and numbers within bounds, refused in one
// message style: "--interval takes milliseconds from 1 to 3600000, not '0'".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolsa::base {

using Arguments = std::vector<std::string>;

struct OptionRule {
    std::string name;  // "--count"
    bool takesValue;
};

struct ParsedOptions {
    std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)
    std::vector<std::string> operands;
    std::string error;  // the first problem, empty when none
    bool help = false;  // -h or --help was given
    bool Has(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;  // the last one given
};

// Arguments beginning with "--" must be one of `rules`; "--" ends options.
// A lone "-" and negative numbers ("-5") are operands.
ParsedOptions ParseOptions(const Arguments& arguments, const std::vector<OptionRule>& rules);

// -h or --help before any "--": what every program answers with its help,
// wherever it stands among the operands.
bool WantsHelp(const Arguments& arguments);

// A whole decimal number from `low` to `high`, nothing around it.
std::optional<long long> WholeNumber(std::string_view text, long long low, long long high);
// A decimal number (1.5, 2e3) from `low` to `high`.
std::optional<double> RealNumber(std::string_view text, double low, double high);

// "OPTION takes WHAT from LOW to HIGH, not 'TEXT'".
std::string NumberProblem(std::string_view option, std::string_view what, std::string_view low, std::string_view high,
                          std::string_view text);

// The value of `option` (when given) as a whole number within bounds, into
// `out`; the problem, in the one style, when it is not one.
std::string TakeNumber(const ParsedOptions& parsed, const std::string& option, std::string_view what, long long low,
                       long long high, long long& out);
template <typename Int>
std::string TakeNumber(const ParsedOptions& parsed, const std::string& option, std::string_view what, long long low,
                       long long high, Int& out) {
    long long value = static_cast<long long>(out);
    std::string problem = TakeNumber(parsed, option, what, low, high, value);
    if (problem.empty()) out = static_cast<Int>(value);
    return problem;
}

}  // namespace tolsa::base
