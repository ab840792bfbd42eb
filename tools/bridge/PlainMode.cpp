/*
 * Maps the local variables to plain MQTT topics under one root and turns messages from the set and
 * mirror subscriptions into writes. Birth publishes the retained online status and then every
 * record through Changes, which gives each record a retained value topic whose payload Payload
 * builds. Incoming runs each message through Decode, then checks in a fixed order: retain flag,
 * length, area, writable patterns, known name, parseable value. Only then does it call
 * Session::Write. A failed check sends a JSON report to the error topic through Refuse, except a
 * mirrored value arriving without an area, which is dropped silently.
 */
#include "PlainMode.h"

#include <utility>

#include "Glob.h"
#include "IsoTime.h"
#include "Json.h"
#include "ValueFormat.h"
#include "ValueParse.h"

namespace tolsa::bridge {

namespace {

// Checks the length first, so a topic shorter than the prefix never matches; "r/s" against
// "r/set/" is false.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// What a refusal repeats of a payload: enough to recognise it, so that a
// flood of huge payloads is not echoed back at the same size.
constexpr std::size_t kEchoedBytes = 256;

}  // namespace

PlainMode::PlainMode(std::string root, std::vector<std::string> mirrors, std::vector<std::string> writable, bool json)
    : root_(std::move(root)), mirrors_(std::move(mirrors)), writable_(std::move(writable)), json_(json) {}

Message PlainMode::Death() const { return {root_ + "/status", "offline", true}; }

std::vector<std::string> PlainMode::Subscriptions() const {
    // '#': the rest of the topic is the name, which may hold '/'.
    std::vector<std::string> filters{root_ + "/set/#"};
    // Each mirrored root adds its whole value tree, so the retained values of every mirror arrive
    // with each subscribe; with no mirrors only the set filter remains.
    for (const auto& mirror : mirrors_) filters.push_back(mirror + "/value/#");
    return filters;
}

std::string PlainMode::Payload(const codec::Record& record, int64_t nowMicroseconds) const {
    // Without JSON the payload is the bare value text; with it, the record's object carries the
    // caller's time, so every record of one Changes call shares the same stamp.
    if (!json_) return codec::DecodeValue(record);
    return codec::JsonWriter().RecordObject(record, base::FormatIsoTime(nowMicroseconds, 3)).Take();
}

std::vector<Message> PlainMode::Birth(const std::vector<codec::Record>& records, int64_t nowMicroseconds) {
    // The online status comes before any value, and every message here is retained.
    std::vector<Message> messages{{root_ + "/status", "online", true}};
    auto values = Changes(records, nowMicroseconds);
    messages.insert(messages.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    return messages;
}

std::vector<Message> PlainMode::Changes(const std::vector<codec::Record>& changed, int64_t nowMicroseconds) {
    std::vector<Message> messages;
    messages.reserve(changed.size());
    for (const auto& record : changed)
        messages.push_back({root_ + "/value/" + record.name, Payload(record, nowMicroseconds), true});
    return messages;
}

bool PlainMode::Decode(std::string_view topic, std::string_view payload, Request& request,
                       std::string& why) const {
    // The name is whatever follows the prefix: with root "r", the topic "r/set/a/b" gives the name
    // "a/b".
    const std::string set = root_ + "/set/";
    if (StartsWith(topic, set)) {
        request = {Request::Kind::Set, std::string(topic.substr(set.size())), std::string(payload)};
        return true;
    }
    // The set prefix is tried before any mirror, and mirrors are tried in order, so the first
    // prefix that matches decides the kind.
    for (const auto& mirror : mirrors_) {
        const std::string value = mirror + "/value/";
        if (StartsWith(topic, value)) {
            request = {Request::Kind::Mirror, std::string(topic.substr(value.size())), std::string(payload)};
            return true;
        }
    }
    // Reached only for a topic outside every prefix, which the broker delivers only if the
    // subscriptions differ from Subscriptions().
    why = "no subscription of this bridge matches the topic";
    return false;
}

Message PlainMode::Refusal(std::string_view topic, std::string_view payload, std::string_view why) const {
    codec::JsonWriter json;
    // substr clamps to the payload's size: a 10-byte payload is echoed whole, a 10 000-byte one as
    // its first 256 bytes.
    const std::string_view echoed = payload.substr(0, kEchoedBytes);
    json.Object().Key("topic").String(topic).Key("payload").String(echoed).Key("error").String(why).End();
    // Not retained, so a subscriber connecting later is not handed old refusals.
    return {root_ + "/error", json.Take(), false};
}

void PlainMode::Refuse(const Message& message, const std::string& why, Session& session) const {
    session.Refused("refused " + codec::Printable(message.topic) + ": " + why, true);
    session.Publish(Refusal(message.topic, message.payload, why));
}

void PlainMode::Incoming(const Message& message, Session& session) {
    Request request;
    std::string why;
    if (!Decode(message.topic, message.payload, request, why)) return Refuse(message, why, session);
    const bool set = request.kind == Request::Kind::Set;
    // A retained command would be applied again at every connect, over
    // whatever was written since; only a mirror's values are meant to stay.
    if (set && message.retain)
        return Refuse(message, "retained command ignored: " + codec::Printable(message.topic), session);
    // Refused before parsing: a 2000-byte payload gives "the payload is 2000 bytes; no value is
    // written as more than 1024".
    if (request.text.size() > kLongestValueText)
        return Refuse(message,
                      "the payload is " + std::to_string(request.text.size()) +
                          " bytes; no value is written as more than " + std::to_string(kLongestValueText),
                      session);
    if (!session.HasArea()) {
        // A mirror's values come again with the birth's subscriptions.
        if (set) Refuse(message, "no area: no producer has the variables mapped", session);
        return;
    }
    // Only sets face the writable patterns, with false for emptyMeansAll, so an empty list allows
    // no set at all; mirrored values may write any variable.
    if (set && !codec::MatchesAny(writable_, request.name, false))
        return Refuse(message, codec::Printable(request.name) + " is not writable", session);
    const base::RecordSource& area = session.Area();
    // A negative index means no variable has that name.
    const int32_t index = area.Find(request.name);
    if (index < 0) return Refuse(message, "no variable named " + codec::Printable(request.name), session);
    const codec::Record record = area.Read(index);
    // The current record supplies the type and size that the text must parse into.
    const codec::ParsedValue value = codec::ParseValue(record.type, record.size, request.text);
    if (!value.ok)
        return Refuse(message, "cannot set " + codec::Printable(record.name) + " (type " +
                                   codec::Printable(std::string(1, record.type)) + "): " + value.error,
                      session);
    // A mirrored value is the remote's, not a change of ours; a set is
    // published as the variable's new value.
    if (!session.Write(index, value.bytes.data(), !set))
        Refuse(message, "the library refused to write " + codec::Printable(record.name), session);
}

}  // namespace tolsa::bridge
