#pragma once
// The body of POST /api/set, read apart from the server so that it can be
// tested and fuzzed without one: {"name": TEXT, "value": TEXT or number}.

#include <optional>
#include <string>
#include <string_view>

namespace tolsa::serve {

struct SetBody {
    std::string name;
    std::string text;  // the value as `tolsa set` takes it
};

// Nothing, with `why` (the reply's error), when the body is not that.
std::optional<SetBody> ParseSetBody(std::string_view body, std::string& why);

}  // namespace tolsa::serve
