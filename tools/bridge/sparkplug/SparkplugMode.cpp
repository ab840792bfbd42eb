/*
 * Runs the bridge as a Sparkplug B edge node on top of EdgeNode, which keeps bdSeq and seq. Open
 * derives the published and writable flags from the option patterns. NextWill moves bdSeq on
 * before each connection attempt, so the Will holds that attempt's death certificate. With a
 * primary host, Connected makes the session wait, and the host's STATE messages then decide when
 * to birth and when to restart; without one the birth comes first. Incoming routes STATE to
 * OnState and NCMD to OnCommand, which writes through the session.
 */
#include "SparkplugMode.h"

#include "Glob.h"
#include "HostState.h"
#include "IsoTime.h"
#include "NodeId.h"
#include "ValueFormat.h"

namespace tolsa::bridge {
namespace {

// Integer division truncates: 1 999 999 microseconds give 1999 milliseconds.
uint64_t Milliseconds(int64_t microseconds) { return static_cast<uint64_t>(microseconds / 1000); }

uint64_t NowMs() { return Milliseconds(base::NowMicroseconds()); }

std::vector<bool> MatchingFlags(const base::RecordSource& area, const std::vector<std::string>& patterns,
                           bool emptyMeansAll) {
    // One flag per record index, the order EdgeNode looks flags up by.
    std::vector<bool> matching(static_cast<std::size_t>(area.Count()));
    for (int32_t i = 0; i < area.Count(); ++i)
        matching[static_cast<std::size_t>(i)] = codec::MatchesAny(patterns, area.Read(i).name, emptyMeansAll);
    return matching;
}

// The range constructor copies every byte, zeros included, into the string payload.
std::string Bytes(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

SparkplugMode::SparkplugMode(const BridgeSettings& settings)
    : settings_(settings),
      topics_([&] {
          std::string group, node, error;
          sparkplug::ParseNodeId(settings.sparkplug, group, node, error);  // checked with the options
          return sparkplug::TopicsOf(group, node);
      }()),
      stateTopic_(settings.primaryHost.empty() ? std::string() : sparkplug::StateTopic(settings.primaryHost)),
      node_({}, {}) {}

void SparkplugMode::Open(const base::RecordSource& area) {
    node_.SetRecords(MatchingFlags(area, settings_.publish, true), MatchingFlags(area, settings_.writable, false));
}

Message SparkplugMode::NextWill() {
    node_.Connect();
    return Death();
}

Message SparkplugMode::Death() const {
    // Built anew at each call with the current time and the node's current bdSeq; not retained.
    return Message{topics_.death, Bytes(node_.Death(NowMs())), false};
}

std::vector<std::string> SparkplugMode::Subscriptions() const {
    std::vector<std::string> filters{topics_.command};
    if (!stateTopic_.empty()) filters.push_back(stateTopic_);
    return filters;
}

Mode::Start SparkplugMode::Connected() {
    // A new session: with a primary host, its retained STATE decides.
    hostOnline_ = false;
    // kWait: nothing is born until OnState sees the host online.
    return stateTopic_.empty() ? Start::kBirthFirst : Start::kWait;
}

std::vector<Message> SparkplugMode::Birth(const std::vector<codec::Record>& records, int64_t nowMicroseconds) {
    return {Message{topics_.birth, Bytes(node_.Birth(records, Milliseconds(nowMicroseconds))), false}};
}

std::vector<Message> SparkplugMode::Changes(const std::vector<codec::Record>& changed, int64_t nowMicroseconds) {
    // No message at all when nothing changed, matching EdgeNode::Data's empty result.
    if (changed.empty()) return {};
    return {Message{topics_.data, Bytes(node_.Data(changed, Milliseconds(nowMicroseconds))), false}};
}

void SparkplugMode::Incoming(const Message& message, Session& session) {
    // A message on neither topic is dropped without a log line.
    if (!stateTopic_.empty() && message.topic == stateTopic_) OnState(message.payload, session);
    else if (message.topic == topics_.command) OnCommand(message.payload, session);
}

void SparkplugMode::OnState(const std::string& payload, Session& session) {
    const auto state = sparkplug::ParseHostState(payload);
    if (!state) {
        session.Log("ignored a STATE message that is not {\"online\":...,\"timestamp\":...}: " + codec::Printable(payload));
        return;
    }
    // Only strictly older timestamps are ignored, so a repeat with the same timestamp is applied
    // again; Connected does not reset stateTime_, so the order holds across reconnects.
    if (state->timestamp < stateTime_) {
        session.Log("ignored a STATE message older than the last one");
        return;
    }
    stateTime_ = state->timestamp;
    hostOnline_ = state->online;
    session.Log("primary host " + settings_.primaryHost + (hostOnline_ ? " online" : " offline"));
    // Acts only on a change: an online host births an unborn node, and an offline host restarts a
    // born one.
    if (hostOnline_ && !session.Born()) {
        session.Birth();  // not yet while there is no area
        if (session.Born()) session.Log("NBIRTH with bdSeq " + std::to_string(node_.BdSeq()));
    } else if (!hostOnline_ && session.Born()) {
        // No host to serve: die, and come back unborn until it is online again.
        session.Restart();
    }
}

void SparkplugMode::OnCommand(const std::string& payload, Session& session) {
    // Commands are logged and dropped until a birth has announced the aliases they would use.
    if (!session.Born()) {
        session.Log("ignored an NCMD before the birth");
        return;
    }
    // Read fresh, so the names and indexes match the area as it is now.
    const std::vector<codec::Record> records = session.Area().ReadAll();
    const sparkplug::Command command = node_.ReadCommand(
        std::span(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()), records);
    for (const std::string& why : command.refused) session.Refused("NCMD refused " + codec::Printable(why), false);
    // A write the library rejects is reported and the remaining writes still go ahead.
    for (const auto& write : command.writes)
        if (!session.Write(write.index, write.bytes.data(), false))
            session.Refused("NCMD: the library refused to write " +
                                codec::Printable(records[static_cast<std::size_t>(write.index)].name),
                            false);
    if (command.rebirth) {
        // Writes of the same command are applied before the rebirth.
        session.Birth();
        session.Log("NBIRTH with bdSeq " + std::to_string(node_.BdSeq()));
    }
}

}  // namespace tolsa::bridge
