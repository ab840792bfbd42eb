// An NCMD payload as the Sparkplug edge node reads it, against records of
// every letter of which some are writable: whatever the bytes, a write names
// a writable record by its own index, and a string stays NUL-terminated.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "EdgeNode.h"
#include "FuzzCheck.h"

using namespace tolsa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const struct {
        const char* name;
        char type;
        int32_t size;
    } kRecords[] = {{"Text", '$', 63}, {"Byte", 'B', 1}, {"Half", 'H', 1}, {"Octet", 'O', 1}, {"Mode", 'M', 2},
                    {"Word", 'W', 2},  {"Long", 'L', 4}, {"Real", 'D', 8}, {"Other", 'X', 0}, {"Locked", 'L', 4}};
    std::vector<codec::Record> records;
    std::vector<bool> published, writable;
    for (const auto& r : kRecords) {
        codec::Record record;
        record.index = static_cast<int32_t>(records.size());
        record.name = r.name;
        record.type = r.type;
        record.size = r.size;
        records.push_back(record);
        published.push_back(true);
        writable.push_back(std::strcmp(r.name, "Locked") != 0);
    }
    sparkplug::EdgeNode node(published, writable);
    const sparkplug::Command command = node.ReadCommand(std::span<const unsigned char>(data, size), records);
    for (const auto& write : command.writes) {
        FUZZ_CHECK(write.index >= 0 && static_cast<std::size_t>(write.index) < records.size());
        FUZZ_CHECK(writable[static_cast<std::size_t>(write.index)]);
        if (records[static_cast<std::size_t>(write.index)].type == '$')
            FUZZ_CHECK(std::memchr(write.bytes.data(), 0, write.bytes.size()) != nullptr);
    }
    return 0;
}
