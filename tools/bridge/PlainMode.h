#pragma once
// ROOT/status (retained online/offline, or "no area" while no producer
// holds one), ROOT/value/<name> (retained, the value as `tolsa get` prints
// it, or its JSON object with the time), ROOT/set/<name> in (not retained),
// REMOTE_ROOT/value/<name> in for every mirrored root, ROOT/error out
// (refused messages). Names may hold '/'.

#include <string>
#include <string_view>
#include <vector>

#include "Mode.h"

namespace tolsa::bridge {

// No value's text is longer (a string's 63 bytes, the hex of 64 bytes, a
// double in any sane spelling); anything longer is refused unparsed.
inline constexpr std::size_t kLongestValueText = 1024;

// What an incoming message asks of the local variables.
struct Request {
    enum class Kind { Set, Mirror } kind = Kind::Set;
    std::string name;  // full variable name
    std::string text;  // the value as `tolsa set` takes it
};

class PlainMode : public Mode {
public:
    PlainMode(std::string root, std::vector<std::string> mirrors, std::vector<std::string> writable, bool json);

    void Open(const base::RecordSource&) override {}
    Message NextWill() override { return Death(); }
    Message Death() const override;
    std::optional<Message> NoArea() const override { return Message{root_ + "/status", "no area", true}; }
    std::vector<std::string> Subscriptions() const override;
    Start Connected() override { return Start::kBirthAfterRetained; }
    std::vector<Message> Birth(const std::vector<codec::Record>& records, int64_t nowMicroseconds) override;
    std::vector<Message> Changes(const std::vector<codec::Record>& changed, int64_t nowMicroseconds) override;
    void Incoming(const Message& message, Session& session) override;

    // The payload of one value.
    std::string Payload(const codec::Record& record, int64_t nowMicroseconds) const;
    // What a message from a subscription asks; false, with `why`, for a
    // topic no subscription of this bridge matches.
    bool Decode(std::string_view topic, std::string_view payload, Request& request, std::string& why) const;
    // The report of a refused message.
    Message Refusal(std::string_view topic, std::string_view payload, std::string_view why) const;

private:
    void Refuse(const Message& message, const std::string& why, Session& session) const;

    std::string root_;
    std::vector<std::string> mirrors_;
    std::vector<std::string> writable_;
    bool json_;
};

}  // namespace tolsa::bridge
