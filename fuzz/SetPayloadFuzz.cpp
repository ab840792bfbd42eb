// A message on ROOT/set/<name> or a mirrored value, as the plain bridge
// takes it: the first byte picks the variable (one of every letter) and the
// retain flag, the rest is the payload. Whatever arrives, a write happens
// only for a writable variable, never for a retained command, and leaves a
// string NUL-terminated inside its field; every refusal is reported.

#include <cstdint>
#include <cstring>
#include <string>

#include "FakeSession.h"
#include "FuzzCheck.h"
#include "PlainMode.h"

using namespace tolsa;
using namespace tolsa::bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const struct {
        const char* name;
        char type;
        int32_t size;
    } kVariables[] = {{"W_Text", '$', 63}, {"W_Byte", 'B', 1},  {"W_Half", 'H', 1}, {"W_Octet", 'O', 1},
                      {"W_Mode", 'M', 2},  {"W_Word", 'W', 2},  {"W_Long", 'L', 4}, {"W_Real", 'D', 8},
                      {"W_Other", 'X', 0}, {"R_Long", 'L', 4},  {"W_a/b", 'B', 1}};
    constexpr std::size_t kCount = sizeof kVariables / sizeof kVariables[0];
    FakeSession session;
    for (std::size_t i = 0; i < kCount; ++i)
        session.area.records.push_back(
            MakeRecord(static_cast<int32_t>(i), kVariables[i].name, kVariables[i].type, kVariables[i].size));
    PlainMode plain("r", {"m"}, {"W_*"}, data[0] & 0x40);
    const std::size_t pick = (data[0] & 0x0F) % kCount;
    const bool retain = data[0] & 0x10, mirror = data[0] & 0x20;
    const std::string topic = std::string(mirror ? "m/value/" : "r/set/") + kVariables[pick].name;
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);

    plain.Incoming({topic, payload, retain}, session);

    FUZZ_CHECK(session.writes.size() + session.refused.size() == 1);
    FUZZ_CHECK(session.published.size() == session.refused.size());  // each refusal on r/error
    if (session.writes.empty()) return 0;
    FUZZ_CHECK(mirror || (!retain && kVariables[pick].name[0] == 'W'));
    const codec::Record& written = session.area.records[pick];
    if (written.type == '$') {
        FUZZ_CHECK(std::memchr(written.value.data(), 0, written.value.size()) != nullptr);
        FUZZ_CHECK(payload.size() < written.value.size() && payload.find('\0') == std::string::npos);
        FUZZ_CHECK(std::memcmp(written.value.data(), payload.data(), payload.size()) == 0);
    }
    for (std::size_t i = static_cast<std::size_t>(written.type == '$' ? 64 : written.size); i < 64; ++i)
        FUZZ_CHECK(written.value[i] == 0);  // nothing past the value's size
    return 0;
}
