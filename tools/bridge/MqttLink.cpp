/*
 * Wraps one libmosquitto client without the library's background thread. Service both starts
 * connection attempts and runs mosquitto_loop. The library's callbacks, called from inside that
 * loop, move the link through Idle, Connecting, Subscribing and Ready. After a connect the link
 * subscribes to every filter, and only when all acknowledgements are in is it Ready with a birth
 * marked due, which the caller collects with TakeBirthDue. A failure returns the link to Idle with
 * a backoff delay. Arriving messages queue until TakeIncoming, and publishing happens only while
 * Ready.
 */
#include "MqttLink.h"

#include "Console.h"
#include "Exit.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace tolsa::bridge {

namespace {
constexpr int kKeepAliveSeconds = 30;

std::string Describe(int rc) { return mosquitto_strerror(rc); }
}  // namespace

MqttLink::MqttLink(const BridgeSettings& settings, Message will, std::vector<std::string> subscriptions)
    : settings_(settings), will_(std::move(will)), subscriptions_(std::move(subscriptions)) {
    // Clean session is on. this becomes the userdata each static callback receives as self, and a
    // null id lets the library choose one. If creation fails, client_ stays null and Setup reports
    // it.
    client_ = mosquitto_new(settings_.clientId.empty() ? nullptr : settings_.clientId.c_str(), true, this);
}

MqttLink::~MqttLink() {
    if (client_ != nullptr) mosquitto_destroy(client_);
}

// On failure this sets status and returns the reason; on success it returns an empty string and
// leaves status unchanged.
std::string MqttLink::Setup(int& status) {
    const auto fail = [&](int exit, std::string why) {
        status = exit;
        return why;
    };
    if (client_ == nullptr) return fail(base::kExitNetwork, "cannot create an MQTT client (out of memory)");
    mosquitto_connect_callback_set(client_, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttLink::OnDisconnect);
    mosquitto_subscribe_callback_set(client_, &MqttLink::OnSubscribe);
    mosquitto_message_callback_set(client_, &MqttLink::OnMessage);
    mosquitto_publish_callback_set(client_, &MqttLink::OnPublish);
    // The library's own errors (a TLS handshake that failed, and why) go to
    // stderr; the rest of its log only with --verbose.
    mosquitto_log_callback_set(client_, &MqttLink::OnLog);
    // Without it a small message waits for the previous one's ACK (Nagle).
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Setting the first will here checks its topic, so a bad topic is a usage error at start; the
    // wills set later in Service are not checked.
    int rc = mosquitto_will_set(client_, will_.topic.c_str(), static_cast<int>(will_.payload.size()),
                                will_.payload.data(), settings_.qos, will_.retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(base::kExitUsage, "cannot use the topic '" + will_.topic + "': " + Describe(rc));
    if (!settings_.username.empty()) {
        rc = mosquitto_username_pw_set(client_, settings_.username.c_str(),
                                       settings_.password ? settings_.password->c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return fail(base::kExitUsage, "cannot use the user name: " + Describe(rc));
    }
    if (settings_.broker.tls) {
        const char* noTls = "this build of tolsa-bridge has no TLS support: mqtts:// cannot be used";
        if (settings_.cafile.empty()) {
            // With no CA file the operating system's trust store is used; MOSQ_ERR_NOT_SUPPORTED
            // means the library was built without TLS.
            rc = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc == MOSQ_ERR_NOT_SUPPORTED) return fail(base::kExitNotBuilt, noTls);
        }
        rc = mosquitto_tls_set(client_, settings_.cafile.empty() ? nullptr : settings_.cafile.c_str(), nullptr,
                               settings_.certfile.empty() ? nullptr : settings_.certfile.c_str(),
                               settings_.keyfile.empty() ? nullptr : settings_.keyfile.c_str(), nullptr);
        if (rc == MOSQ_ERR_NOT_SUPPORTED) return fail(base::kExitNotBuilt, noTls);
        if (rc != MOSQ_ERR_SUCCESS) return fail(base::kExitFile, "cannot use the TLS files: " + Describe(rc));
    }
    return {};
}

void MqttLink::Log(const std::string& line, bool always) const {
    if (always || settings_.verbose) base::Complain(line);
}

void MqttLink::Service(std::chrono::milliseconds timeout) {
    if (state_ == State::Idle) {
        const auto now = Clock::now();
        // Before the retry time, Service only sleeps for at most the timeout, so the caller's loop
        // keeps running.
        if (now < nextAttempt_) {
            std::this_thread::sleep_for(std::min<Clock::duration>(timeout, nextAttempt_ - now));
            return;
        }
        if (willSource_) {
            will_ = willSource_();
            mosquitto_will_set(client_, will_.topic.c_str(), static_cast<int>(will_.payload.size()), will_.payload.data(),
                               settings_.qos, will_.retain);
        }
        Log("connecting to " + settings_.broker.host + ":" + std::to_string(settings_.broker.port), false);
        // The state becomes Connecting before the call, so Lost, which ignores an Idle link, still
        // handles a failed connect.
        state_ = State::Connecting;
        const int rc = mosquitto_connect(client_, settings_.broker.host.c_str(), settings_.broker.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            Lost("cannot connect to " + settings_.broker.host + ":" + std::to_string(settings_.broker.port) + ": " +
                 (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : Describe(rc)));
            return;
        }
    }
    // Processes the network for up to timeout milliseconds; the callbacks above run from inside
    // this call.
    const int rc = mosquitto_loop(client_, static_cast<int>(timeout.count()), 1);
    if (rc != MOSQ_ERR_SUCCESS)
        Lost("connection lost: " + (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : Describe(rc)));
}

void MqttLink::Lost(const std::string& why) {
    // An Idle link is already scheduled for a retry, so a disconnect callback after a failure does
    // not double the backoff. While stopping, no reconnection is scheduled.
    if (state_ == State::Idle || stopping_) return;
    state_ = State::Idle;
    const auto delay = backoff_.Next();
    nextAttempt_ = Clock::now() + delay;
    Log(why + "; retrying in " + std::to_string(delay.count()) + " ms", true);
}

// Read and cleared in one step, so each ready connection reports its birth once.
bool MqttLink::TakeBirthDue() { return std::exchange(birthDue_, false); }

void MqttLink::Publish(const Message& message) {
    // While not Ready, a message is dropped; only invalid arguments and malformed topics are
    // logged.
    if (state_ != State::Ready) return;
    const int rc = mosquitto_publish(client_, nullptr, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                     message.payload.data(), settings_.qos, message.retain);
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_MALFORMED_UTF8)
        Log("cannot publish to '" + message.topic + "': " + Describe(rc), false);
}

std::vector<Message> MqttLink::TakeIncoming() { return std::exchange(incoming_, {}); }

void MqttLink::Stop(const Message& last, std::chrono::milliseconds limit) {
    // The deadline is taken first, so one limit covers both the death's delivery and the
    // disconnect.
    const auto deadline = Clock::now() + limit;
    // Only Subscribing and Ready have a live session that could carry the death.
    if (state_ != State::Ready && state_ != State::Subscribing) return;
    stopping_ = true;
    int mid = 0;
    if (mosquitto_publish(client_, &mid, last.topic.c_str(), static_cast<int>(last.payload.size()), last.payload.data(),
                          settings_.qos, last.retain) == MOSQ_ERR_SUCCESS) {
        awaitedMid_ = mid;
        awaitedDone_ = false;
        // QoS 0 is done once written; 1 and 2 once the broker acknowledged it.
        while (!awaitedDone_ && Clock::now() < deadline) {
            if (mosquitto_loop(client_, 10, 1) != MOSQ_ERR_SUCCESS) break;
            // QoS 0 gets no acknowledgement; once nothing is left to write, the packet has gone
            // out.
            if (settings_.qos == 0 && !mosquitto_want_write(client_)) break;
        }
    }
    disconnected_ = false;
    if (mosquitto_disconnect(client_) == MOSQ_ERR_SUCCESS)
        while (!disconnected_ && Clock::now() < deadline)
            if (mosquitto_loop(client_, 10, 1) != MOSQ_ERR_SUCCESS) break;
    // stopping_ stays set, so Lost stays inert until Restart clears it.
    state_ = State::Idle;
    Log("disconnected", false);
}

void MqttLink::Restart(const Message& last, std::chrono::milliseconds limit) {
    Stop(last, limit);
    stopping_ = false;
    // The next Service call connects at once instead of waiting for a backoff delay.
    nextAttempt_ = Clock::now();
}

void MqttLink::OnConnect(mosquitto*, void* self, int rc) {
    auto& link = *static_cast<MqttLink*>(self);
    if (rc != 0) {
        // Lost makes the link Idle first, so the disconnect callback that follows is ignored.
        link.Lost(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        mosquitto_disconnect(link.client_);
        return;
    }
    link.Log("connected to " + link.settings_.broker.host + ":" + std::to_string(link.settings_.broker.port), false);
    link.backoff_.Reset();
    link.Subscribe();
}

void MqttLink::Subscribe() {
    state_ = State::Subscribing;
    // If no subscription was accepted, or there are none, the link becomes Ready at once below.
    pendingSubscriptions_ = 0;
    for (const auto& filter : subscriptions_) {
        const int rc = mosquitto_subscribe(client_, nullptr, filter.c_str(), settings_.qos);
        if (rc == MOSQ_ERR_SUCCESS) ++pendingSubscriptions_;
        else Log("cannot subscribe to '" + filter + "': " + Describe(rc), true);
    }
    if (pendingSubscriptions_ == 0) {
        state_ = State::Ready;
        birthDue_ = true;
    }
}

void MqttLink::Resubscribe() {
    // Outside Ready there is either a subscription round already running or a connect that will
    // subscribe anyway.
    if (state_ == State::Ready) Subscribe();
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc) {
    auto& link = *static_cast<MqttLink*>(self);
    // Lets Stop's disconnect wait end.
    link.disconnected_ = true;
    link.Lost(rc == 0 ? "disconnected by the broker" : "connection lost: " + Describe(rc));
}

void MqttLink::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto& link = *static_cast<MqttLink*>(self);
    // Each acknowledgement counts down; with three filters the third makes the link Ready.
    // Acknowledgements outside Subscribing are ignored.
    if (link.state_ != State::Subscribing || --link.pendingSubscriptions_ > 0) return;
    link.state_ = State::Ready;
    link.birthDue_ = true;
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& link = *static_cast<MqttLink*>(self);
    // The payload is copied with its length, so bytes such as NULs survive; the retain flag is
    // kept for the mode.
    link.incoming_.push_back({message->topic,
                              std::string(static_cast<const char*>(message->payload),
                                          static_cast<std::size_t>(message->payloadlen)),
                              message->retain});
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
    const auto& link = *static_cast<const MqttLink*>(self);
    // Library errors always go to stderr; other levels appear only with --verbose, and debug never
    // does.
    if (level == MOSQ_LOG_ERR || (link.settings_.verbose && level != MOSQ_LOG_DEBUG)) link.Log(text, true);
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid) {
    auto& link = *static_cast<MqttLink*>(self);
    // Only the death awaited by Stop counts.
    if (mid == link.awaitedMid_) link.awaitedDone_ = true;
}

}  // namespace tolsa::bridge
