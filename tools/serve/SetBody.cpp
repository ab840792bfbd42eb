/*
 * Checks the POST /api/set body with nlohmann::json in its non-throwing mode, so malformed JSON
 * gives a discarded value and a message, never an exception. A numeric value is turned back into
 * text by dump, e.g. 2.5 becomes "2.5".
 */
#include "SetBody.h"

#include <nlohmann/json.hpp>

namespace tolsa::serve {

std::optional<SetBody> ParseSetBody(std::string_view body, std::string& why) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("name") || !json["name"].is_string() ||
        !json.contains("value")) {
        why = "the body must be JSON {\"name\": ..., \"value\": ...}";
        return std::nullopt;
    }
    const auto& value = json["value"];
    if (!value.is_string() && !value.is_number()) {
        why = "the value must be text or a number";
        return std::nullopt;
    }
    return SetBody{json["name"].get<std::string>(), value.is_string() ? value.get<std::string>() : value.dump()};
}

}  // namespace tolsa::serve
