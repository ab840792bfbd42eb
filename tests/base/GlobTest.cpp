// The name patterns behind every front end's PATTERN options, from the table
// of cases that the page's and Python's ports are tested against too.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Glob.h"

namespace {

struct GlobCase {
    std::string pattern, name;
    bool match;
    int line;
};

std::vector<GlobCase> ReadCases() {
    std::ifstream in(TOLSA_GLOB_CASES_FILE, std::ios::binary);
    std::vector<GlobCase> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        EXPECT_EQ(fields.size(), 3u) << TOLSA_GLOB_CASES_FILE << ":" << number;
        if (fields.size() != 3) continue;
        cases.push_back({fields[0], fields[1], fields[2] == "1", number});
    }
    return cases;
}

TEST(Glob, MatchesEveryCaseOfTheSharedTable) {
    const auto cases = ReadCases();
    ASSERT_GE(cases.size(), 30u);
    for (const auto& c : cases)
        EXPECT_EQ(tolsa::codec::GlobMatch(c.pattern, c.name), c.match)
            << "line " << c.line << ": '" << c.pattern << "' ~ '" << c.name << "'";
}

TEST(Glob, MatchesAnyOfSeveralPatterns) {
    using tolsa::codec::MatchesAny;
    const std::vector<std::string> patterns = {"IORSH_*", "MEMSH_Mode"};
    EXPECT_TRUE(MatchesAny(patterns, "IORSH_Speed", false));
    EXPECT_TRUE(MatchesAny(patterns, "MEMSH_Mode", false));
    EXPECT_FALSE(MatchesAny(patterns, "MEMSH_Mode2", true));
    // No patterns: everything for what is shown or published, nothing for what may be written.
    EXPECT_TRUE(MatchesAny({}, "IORSH_Speed", true));
    EXPECT_FALSE(MatchesAny({}, "IORSH_Speed", false));
}

}  // namespace
