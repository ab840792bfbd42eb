// The register map: parsing, the checks against the area, the default map.

#include <gtest/gtest.h>

#include <map>

#include "DefaultMap.h"
#include "RegisterMap.h"

namespace tolsa::modbus {
namespace {

const std::string kHeader = std::string(kMapHeader) + "\n";

// An area of a few variables, as the map sees it.
FindVariable FakeArea() {
    static const std::map<std::string, VariableInfo, std::less<>> kArea = {
        {"IORSH_Counter", {0, 'L'}}, {"IORSH_Level", {1, 'D'}}, {"IORSH_Status", {2, '$'}},
        {"MEMSH_Mode", {3, 'W'}},    {"MEMSH_Enabled", {4, 'B'}}};
    return [](std::string_view name) -> std::optional<VariableInfo> {
        const auto found = kArea.find(name);
        if (found == kArea.end()) return std::nullopt;
        return found->second;
    };
}

std::vector<std::string> Errors(const std::string& text) {
    std::vector<std::string> errors;
    RegisterMap map = ParseMap(text, "plant.csv", errors);
    CheckMap(map, "plant.csv", FakeArea(), errors);
    return errors;
}

TEST(RegisterMap, AGoodMapParsesWithCommentsQuotesAndCrLf) {
    const std::string text = "\xEF\xBB\xBF# a comment\r\n" + std::string(kMapHeader) +
                             "\r\n\r\n"
                             "IORSH_Counter,holding,0,int32,CDAB,yes\r\n"
                             "\"IORSH_Level\",input,10,float64,DCBA,no\r\n"
                             "IORSH_Status,holding,2,string:8,,no\r\n"
                             "MEMSH_Enabled,coil,65535,bool,,yes\r\n";
    std::vector<std::string> errors;
    RegisterMap map = ParseMap(text, "plant.csv", errors);
    CheckMap(map, "plant.csv", FakeArea(), errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(map.rows.size(), 4u);
    EXPECT_EQ(map.rows[0].line, 4);
    EXPECT_EQ(map.rows[0].format.order, Order::kCDAB);
    EXPECT_TRUE(map.rows[0].writable);
    EXPECT_EQ(map.rows[1].table, Table::kInput);
    EXPECT_EQ(map.rows[1].format.registers, 4);
    EXPECT_EQ(map.rows[2].format.registers, 8);
    EXPECT_EQ(map.rows[3].index, 4);
    EXPECT_EQ(map.rows[3].type, 'B');
}

// Each error names the file, the line and the column of the field at fault.
TEST(RegisterMap, EachErrorNamesFileLineAndColumn) {
    struct Case {
        std::string rows;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"IORSH_Nope,holding,0,int32,ABCD,no\n", "plant.csv:2:1: no variable named 'IORSH_Nope' in the area"},
        {"IORSH_Counter,register,0,int32,ABCD,no\n", "plant.csv:2:15: unknown table 'register'"},
        {"IORSH_Counter,holding,70000,int32,ABCD,no\n", "plant.csv:2:23: address '70000' is not a number from 0 to 65535"},
        {"IORSH_Counter,holding,65535,int32,ABCD,no\n", "plant.csv:2:23: address 65535 with 2 registers runs past 65535"},
        {"IORSH_Counter,holding,0,int64,ABCD,no\n", "plant.csv:2:25: unknown encoding 'int64'"},
        {"IORSH_Counter,holding,0,int16,,no\n", "plant.csv:2:25: IORSH_Counter: int16 cannot hold every type L value"},
        {"IORSH_Level,holding,0,int32,ABCD,no\n", "plant.csv:2:23: IORSH_Level: int32 cannot hold the fractions"},
        {"MEMSH_Mode,holding,0,int16,,no\n", "plant.csv:2:22: MEMSH_Mode: int16 cannot hold every type W value (0 to 65535)"},
        {"IORSH_Counter,holding,0,int32,ADCB,no\n", "plant.csv:2:31: word order 'ADCB' is not ABCD, CDAB, BADC or DCBA"},
        {"MEMSH_Mode,holding,0,uint16,CDAB,no\n", "plant.csv:2:29: word order CDAB applies only to values wider"},
        {"IORSH_Counter,input,0,int32,ABCD,yes\n", "plant.csv:2:34: an input row cannot be writable"},
        {"MEMSH_Enabled,discrete,0,bool,,yes\n", "plant.csv:2:32: a discrete row cannot be writable"},
        {"IORSH_Counter,holding,0,int32,ABCD,maybe\n", "plant.csv:2:36: writable is 'yes' or 'no', not 'maybe'"},
        {"MEMSH_Enabled,coil,0,uint16,,no\n", "plant.csv:2:22: a coil row takes the encoding bool"},
        {"MEMSH_Enabled,holding,0,bool,,no\n", "plant.csv:2:25: bool is for coil and discrete rows, not holding"},
        {"IORSH_Counter,holding,0,int32,ABCD\n", "plant.csv:2:35: a row has 6 fields"},
        {"\"IORSH_Counter,holding,0,int32,ABCD,no\n", "plant.csv:2:1: a quoted field is not closed"},
        {"IORSH_Counter,holding,0,int32,ABCD,no\nIORSH_Level,holding,1,float64,ABCD,no\n",
         "plant.csv:3:21: holding address 1 of IORSH_Level overlaps IORSH_Counter (line 2, addresses 0 to 1)"},
    };
    for (const auto& c : cases) {
        const auto errors = Errors(kHeader + c.rows);
        ASSERT_EQ(errors.size(), 1u) << c.rows << (errors.empty() ? "" : errors[1]);
        EXPECT_EQ(errors[0].substr(0, c.error.size()), c.error) << errors[0];
    }
    EXPECT_EQ(Errors("name,table\n")[0], "plant.csv:1:1: the header must be " + std::string(kMapHeader));
    EXPECT_EQ(Errors("# only a comment\n")[0].substr(0, 27), "plant.csv:1:1: no header li");
}

TEST(RegisterMap, EveryErrorIsReportedInLineOrder) {
    const auto errors = Errors(kHeader +
                               "IORSH_Counter,holding,10,int32,ABCD,no\n"
                               "Nobody,holding,30,uint16,,no\n"
                               "IORSH_Status,holding,0,string:12,,no\n"  // 0 to 11
                               "MEMSH_Mode,coil,0,bool,,no\n"            // another table
                               "MEMSH_Enabled,holding,12,float32,ABCD,yes\n");
    ASSERT_EQ(errors.size(), 2u);
    // In address order Counter comes after Status, so Counter's row is named.
    EXPECT_EQ(errors[0], "plant.csv:2:23: holding address 10 of IORSH_Counter overlaps IORSH_Status (line 4, addresses 0 to 11)");
    EXPECT_EQ(errors[1], "plant.csv:3:1: no variable named 'Nobody' in the area");
}

TEST(RegisterMap, TheDefaultMapLaysVariablesOutByWidthAndParsesBack) {
    std::vector<codec::Record> records(5);
    const char types[] = {'L', 'D', '$', 'W', 'X'};
    const char* names[] = {"IORSH_Counter", "IORSH_Level", "IORSH_Status", "MEMSH_Mode", "MEMSH_Odd,\"x\""};
    for (int i = 0; i < 5; ++i) {
        records[static_cast<std::size_t>(i)].name = names[i];
        records[static_cast<std::size_t>(i)].type = types[i];
    }
    const std::string text = DefaultMapText(records);
    EXPECT_NE(text.find("0-based"), std::string::npos);
    std::vector<std::string> errors;
    RegisterMap map = ParseMap(text, "default.csv", errors);
    CheckMap(map, "default.csv", FakeArea(), errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(map.rows.size(), 4u);  // no encoding for the letter X
    const int addresses[] = {0, 2, 6, 38};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.rows[i].address, addresses[i]);
        EXPECT_EQ(map.rows[i].table, Table::kHolding);
        EXPECT_FALSE(map.rows[i].writable);
    }
    EXPECT_EQ(EncodingName(map.rows[2].format), "string:32");
}

}  // namespace
}  // namespace tolsa::modbus
