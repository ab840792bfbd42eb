// The command lines of every program: options, operands, help, numbers.

#include <gtest/gtest.h>

#include "Options.h"

namespace {

using tolsa::base::ParseOptions;

TEST(Options, SeparatesOptionsFromOperands) {
    // A value is taken as the next argument or after '='; "-5" is kept as an operand rather than
    // refused as an unknown option, and everything after "--" is an operand, even "--count".
    const auto parsed = ParseOptions({"IORSH_*", "--count", "3", "--interval=50", "-5", "--", "--count"},
                                     {{"--count", true}, {"--interval", true}, {"--json", false}});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.Value("--count"), "3");
    EXPECT_EQ(parsed.Value("--interval"), "50");
    EXPECT_FALSE(parsed.Has("--json"));
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.operands, (std::vector<std::string>{"IORSH_*", "-5", "--count"}));
}

TEST(Options, ReportsTheFirstProblem) {
    const std::vector<tolsa::base::OptionRule> rules = {{"--count", true}, {"--json", false}};
    // Parsing stops at the first problem: the unknown --yaml is reported, not the missing value of
    // the --count after it.
    EXPECT_EQ(ParseOptions({"--yaml", "--count"}, rules).error, "unknown option '--yaml'");
    EXPECT_EQ(ParseOptions({"--count"}, rules).error, "--count needs a value");
    // A rule marked false takes no value, so giving one with '=' is an error.
    EXPECT_EQ(ParseOptions({"--json=1"}, rules).error, "--json takes no value");
}

TEST(Options, HelpAnywhereBeforeTheEndOfOptions) {
    using tolsa::base::WantsHelp;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"IORSH_*", "-h"}, {"--count", "3", "--help", "x"}, {"--yaml", "-h"}}) {
        EXPECT_TRUE(WantsHelp(arguments)) << arguments.back();
        EXPECT_TRUE(ParseOptions(arguments, {{"--count", true}}).help) << arguments.back();
    }
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"--", "-h"}, {"-help"}, {"--helpful"}, {"-H"}})
        EXPECT_FALSE(WantsHelp(arguments)) << (arguments.empty() ? "" : arguments.back());
    // After "--" it is an operand like any other.
    EXPECT_EQ(ParseOptions({"--", "-h"}, {}).operands, (std::vector<std::string>{"-h"}));
}

TEST(Options, NumbersWithinTheirBoundsInOneMessageStyle) {
    using tolsa::base::RealNumber;
    using tolsa::base::WholeNumber;
    EXPECT_EQ(WholeNumber("1", 1, 10), 1);
    EXPECT_EQ(WholeNumber("10", 1, 10), 10);
    EXPECT_EQ(WholeNumber("-3", -5, 0), -3);
    // Bounds are inclusive; a number is refused when out of range, empty, followed or preceded by
    // other characters, in hex, signed with '+', or too large to hold.
    for (const char* bad : {"0", "11", "-1", "", "1x", " 1", "0x5", "+1", "99999999999999999999"})
        EXPECT_FALSE(WholeNumber(bad, 1, 10)) << bad;
    EXPECT_EQ(RealNumber("2.5", 0.001, 1000000), 2.5);
    EXPECT_EQ(RealNumber("1e3", 0.001, 1000000), 1000);
    // Exponent notation is accepted, but nan and inf are refused, and so is 2e9, which lies above
    // the upper bound of 1000000.
    for (const char* bad : {"0", "nan", "inf", "1.5x", "", "2e9"}) EXPECT_FALSE(RealNumber(bad, 0.001, 1000000)) << bad;

    const auto parsed = ParseOptions({"--interval", "0", "--qos=1"}, {{"--interval", true}, {"--qos", true}});
    long interval = 100;
    int qos = 0, absent = 7;
    // TakeNumber returns a message naming the option, the unit text, the bounds and the given
    // text; it returns empty when the option is absent or valid, and writes the target only on
    // success.
    EXPECT_EQ(TakeNumber(parsed, "--interval", "milliseconds", 1, 3600000, interval),
              "--interval takes milliseconds from 1 to 3600000, not '0'");
    EXPECT_EQ(interval, 100);  // untouched when refused
    EXPECT_EQ(TakeNumber(parsed, "--qos", "a quality of service", 0, 2, qos), "");
    EXPECT_EQ(qos, 1);
    EXPECT_EQ(TakeNumber(parsed, "--count", "a number", 1, 5, absent), "");
    EXPECT_EQ(absent, 7);  // not given: the default stays
}

}  // namespace
