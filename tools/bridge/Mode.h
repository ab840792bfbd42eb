#pragma once
// What the bridge publishes and how it reads what arrives, behind one
// interface, so that the one driver (Driver.h: the connection, the passes
// over the area, the shadow, stopping) never knows how values look on the
// wire. PlainMode is the ROOT/value/<name> topics; SparkplugMode
// (sparkplug/) a Sparkplug B edge node.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Record.h"
#include "RecordSource.h"

namespace tolsa::bridge {

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// What a mode may do while it handles a message: the driver's side.
class Session {
public:
    virtual ~Session() = default;
    // Whether an area is open: while none is, Area() must not be called.
    virtual bool HasArea() const = 0;
    virtual const base::RecordSource& Area() const = 0;
    // Writes a value (64 bytes, strings NUL-terminated); false when the
    // source refused it. `remote`: the value is another bridge's, so it is
    // not published back as a change of ours.
    virtual bool Write(int32_t index, const unsigned char* bytes, bool remote) = 0;
    virtual void Publish(const Message& message) = 0;
    // A refused message or part of one: counted, and logged always, or
    // only with --verbose when the mode reported it on the broker too.
    virtual void Refused(const std::string& line, bool reported) = 0;
    // Logged with --verbose.
    virtual void Log(const std::string& line) = 0;
    // Whether the birth of this connection went out.
    virtual bool Born() const = 0;
    // Publishes the birth now.
    virtual void Birth() = 0;
    // Ends the session with Death() and connects again, unborn.
    virtual void Restart() = 0;
};

class Mode {
public:
    virtual ~Mode() = default;
    // Called whenever an area is opened, before anything of it is published.
    virtual void Open(const base::RecordSource& area) = 0;
    // The Will of the next connection attempt; called before each one.
    virtual Message NextWill() = 0;
    // The last message of a session ended on purpose: a clean stop, a restart.
    virtual Message Death() const = 0;
    // What a connection says while no producer holds an area, there at
    // the start or when the last producer left: nothing means the mode
    // ends the session (its Death()) and is unborn until an area is back.
    virtual std::optional<Message> NoArea() const { return std::nullopt; }
    // Topic filters to subscribe to after each connect.
    virtual std::vector<std::string> Subscriptions() const = 0;

    // A connection is ready: when its birth goes out.
    enum class Start {
        kBirthFirst,          // at once
        kBirthAfterRetained,  // after the messages that came with the subscriptions
        kWait,                // when the mode asks for it (Session::Birth)
    };
    virtual Start Connected() = 0;
    // Everything a birth publishes: every published record.
    virtual std::vector<Message> Birth(const std::vector<codec::Record>& records, int64_t nowMicroseconds) = 0;
    // The values whose bytes changed since the last pass.
    virtual std::vector<Message> Changes(const std::vector<codec::Record>& changed, int64_t nowMicroseconds) = 0;
    // A message from a subscription.
    virtual void Incoming(const Message& message, Session& session) = 0;
};

}  // namespace tolsa::bridge
