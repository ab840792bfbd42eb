/*
 * Parses a primary host's STATE payload, a JSON object with a required boolean "online" and an
 * optional unsigned "timestamp", and gives no result for anything else.
 */
#include "HostState.h"

#include <nlohmann/json.hpp>

namespace tolsa::sparkplug {

std::optional<HostState> ParseHostState(std::string_view json) {
    // Nesting is bounded: a deeper document is refused, not followed.
    bool tooDeep = false;
    // Once any object or array opens deeper than level 64, tooDeep stays set and the callback
    // discards every further value; the check after parsing refuses the document.
    const nlohmann::json::parser_callback_t bound = [&](int level, nlohmann::json::parse_event_t event,
                                                        nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
            tooDeep = tooDeep || level > 64;
        return !tooDeep;
    };
    // false turns off exceptions, so malformed text gives a discarded value instead of throwing.
    const auto document = nlohmann::json::parse(json, bound, false);
    if (tooDeep || document.is_discarded() || !document.is_object()) return std::nullopt;
    const auto online = document.find("online");
    if (online == document.end() || !online->is_boolean()) return std::nullopt;
    HostState state;
    state.online = online->get<bool>();
    if (const auto timestamp = document.find("timestamp"); timestamp != document.end()) {
        // A negative or fractional timestamp refuses the whole message rather than being ignored.
        if (!timestamp->is_number_unsigned()) return std::nullopt;
        state.timestamp = timestamp->get<uint64_t>();
    }
    return state;
}

}  // namespace tolsa::sparkplug
