// The primary host's STATE message: any bytes are read or refused, never a
// crash; what is read, written out again as a STATE message, reads back the
// same.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "HostState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using tolsa::sparkplug::ParseHostState;
    const auto state = ParseHostState(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!state) return 0;
    const std::string again = std::string("{\"online\":") + (state->online ? "true" : "false") +
                              ",\"timestamp\":" + std::to_string(state->timestamp) + "}";
    const auto back = ParseHostState(again);
    FUZZ_CHECK(back && back->online == state->online && back->timestamp == state->timestamp);
    return 0;
}
