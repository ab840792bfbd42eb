// The body of the web view's POST /api/set: read or refused with a reason,
// never a crash; what is read came from a JSON object of the two members.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "SetBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto request = tolsa::serve::ParseSetBody(body, why);
    FUZZ_CHECK(request.has_value() == why.empty());
    if (request) FUZZ_CHECK(body.find("name") != std::string_view::npos && body.find('{') != std::string_view::npos);
    return 0;
}
