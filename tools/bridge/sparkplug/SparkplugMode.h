#pragma once
// tolsa-bridge --sparkplug: the bridge as a Sparkplug B edge node. The
// EdgeNode makes and reads the payloads; this mode gives the driver its
// topics, its death certificates with their bdSeq, and the primary host's
// STATE that gates the births.

#include <cstdint>
#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "EdgeNode.h"
#include "Mode.h"

namespace tolsa::bridge {

class SparkplugMode : public Mode {
public:
    explicit SparkplugMode(const BridgeSettings& settings);

    void Open(const base::RecordSource& area) override;
    // Every connection attempt carries the next bdSeq in its Will.
    Message NextWill() override;
    Message Death() const override;
    std::vector<std::string> Subscriptions() const override;
    Start Connected() override;
    std::vector<Message> Birth(const std::vector<codec::Record>& records, int64_t nowMicroseconds) override;
    std::vector<Message> Changes(const std::vector<codec::Record>& changed, int64_t nowMicroseconds) override;
    void Incoming(const Message& message, Session& session) override;

private:
    void OnState(const std::string& payload, Session& session);
    void OnCommand(const std::string& payload, Session& session);

    const BridgeSettings& settings_;
    sparkplug::Topics topics_;
    std::string stateTopic_;  // empty without --primary-host
    sparkplug::EdgeNode node_;  // its records set again whenever an area is opened
    bool hostOnline_ = false;  // the primary host's last STATE
    uint64_t stateTime_ = 0;   // its timestamp: older STATE messages are stale
};

}  // namespace tolsa::bridge
