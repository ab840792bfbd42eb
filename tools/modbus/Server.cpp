/*
 * Serves Modbus TCP to many clients from one thread. Listen makes the libmodbus context, the full
 * mapping and the listening socket. Run waits on all sockets, accepts new clients, and hands
 * readable ones to ReadFrom, which cuts each client's buffered bytes into frames with FrameLength
 * and answers each through Answer and libmodbus. One context and one mapping are shared by every
 * client: modbus_set_socket points the context at the client being answered just before each
 * reply. Clients idle past the limit are closed each round, and `tick` runs between rounds.
 */
#include "Server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <modbus/modbus-tcp.h>

#include "Console.h"
#include "Signals.h"
#include "Socket.h"

namespace tolsa::modbus {

using Clock = std::chrono::steady_clock;

struct Server::Client {
    int socket = -1;
    int id = 0;  // for the log
    // There is room for four frames. What stays between reads is less than one frame, so a receive
    // always has space.
    uint8_t buffer[4 * kMaxAduBytes];
    // These are bytes buffered but not yet answered; a partial frame is kept at the front.
    int have = 0;
    Clock::time_point lastRequest;
};

Server::Server(ServerSettings settings) : settings_(std::move(settings)) {}

Server::~Server() {
    for (const auto& client : clients_) net::Close(client->socket);
    if (listener_ >= 0) net::Close(listener_);
    if (mapping_ != nullptr) modbus_mapping_free(mapping_);
    if (context_ != nullptr) modbus_free(context_);
}

int Server::Listen(std::string& why) {
    const std::string service = std::to_string(settings_.port);
    context_ = modbus_new_tcp_pi(settings_.host.c_str(), service.c_str());
    // The mapping covers every address of every table, so Answer can put values where the request
    // asked.
    mapping_ = NewFullMapping();
    if (context_ == nullptr || mapping_ == nullptr) {
        why = "out of memory for the server";
        return -1;
    }
    listener_ = modbus_tcp_pi_listen(context_, 64);
    if (listener_ < 0) {
        why = "cannot listen on " + settings_.host + ":" + service + ": " + modbus_strerror(errno);
        return -1;
    }
    // With port 0 the system chooses the port, and this reports it.
    return net::BoundPort(listener_);
}

bool Server::Loopback() const { return net::BoundToLoopback(listener_); }

void Server::Log(const Client& client, const std::string& what) const {
    base::Complain("client " + std::to_string(client.id) + ": " + what);
}

void Server::Accept() {
    // The counter is shared by all servers in the process; ids start at 1.
    static int nextId = 0;
    int listener = listener_;
    const int socket = modbus_tcp_pi_accept(context_, &listener);
    if (socket < 0) return;
    // Over the cap the connection is still accepted, then closed at once, so the peer is not left
    // waiting.
    if (static_cast<int>(clients_.size()) >= settings_.maxClients) {
        if (settings_.verbose)
            base::Complain("a connection refused: " + std::to_string(settings_.maxClients) + " clients already (--max-clients)");
        net::Close(socket);
        return;
    }
    net::PrepareClient(socket);
    auto client = std::make_unique<Client>();
    client->socket = socket;
    client->id = ++nextId;
    client->lastRequest = Clock::now();
    clients_.push_back(std::move(client));
}

bool Server::ReadFrom(Client& client, const std::function<Served()>& serve) {
    const long got = net::Receive(client.socket, client.buffer + client.have, sizeof client.buffer - static_cast<std::size_t>(client.have));
    if (got <= 0) return false;
    client.have += static_cast<int>(got);
    int at = 0;
    // Six bytes of header are needed before the frame's length is known.
    while (client.have - at >= 6) {
        const int frame = FrameLength(client.buffer + at);
        // A bad header cannot be skipped over, because the frame's end is unknown, so the client
        // is closed.
        if (frame == 0) {
            if (settings_.verbose) Log(client, "closed: what it sent is no Modbus TCP request");
            return false;
        }
        if (client.have - at < frame) break;
        const uint8_t* request = client.buffer + at;
        // serve() is called for each request, so each one is answered from the area as it is at
        // that moment.
        const Outcome outcome = Answer(request, frame, serve(), mapping_);
        modbus_set_socket(context_, client.socket);
        int sent;
        if (outcome.exception == 0) {
            sent = modbus_reply(context_, request, frame, mapping_);
        } else {
            if (settings_.verbose)
                Log(client, "function " + std::to_string(request[7]) + " refused with exception " +
                                std::to_string(outcome.exception) + ": " + outcome.why);
            sent = modbus_reply_exception(context_, request, outcome.exception);
        }
        if (sent < 0) return false;
        // Only a whole answered request counts, so a client that sends half a frame and stops is
        // closed as idle.
        client.lastRequest = Clock::now();
        at += frame;
    }
    client.have -= at;
    // The unanswered tail moves to the front for the next receive.
    std::memmove(client.buffer, client.buffer + at, static_cast<std::size_t>(client.have));
    return true;
}

void Server::Run(const std::function<Served()>& serve, const std::function<void()>& tick) {
    std::vector<int> sockets, ready;
    auto lastTick = Clock::now();
    while (!base::StopRequested()) {
        // The socket list is rebuilt every round, since clients come and go.
        sockets.assign(1, listener_);
        for (const auto& client : clients_) sockets.push_back(client->socket);
        if (!net::WaitReadable(sockets, 100, ready)) {
            base::Complain(std::string("waiting for requests failed: ") + std::strerror(errno));
            return;
        }
        for (int socket : ready) {
            if (socket == listener_) {
                Accept();
                continue;
            }
            const auto found = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c->socket == socket; });
            // A client closed earlier in this round is no longer listed.
            if (found == clients_.end()) continue;
            if (!ReadFrom(**found, serve)) {
                net::Close((*found)->socket);
                clients_.erase(found);
            }
        }
        const auto now = Clock::now();
        const auto idle = std::chrono::seconds(settings_.idleSeconds);
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [&](const auto& client) {
                                          if (now - client->lastRequest < idle) return false;
                                          if (settings_.verbose) Log(*client, "closed: idle");
                                          net::Close(client->socket);
                                          return true;
                                      }),
                       clients_.end());
        // The wait lasts at most 100 ms, so tick runs about that often even with no traffic.
        if (now - lastTick >= std::chrono::milliseconds(100)) {
            tick();
            lastTick = now;
        }
    }
}

}  // namespace tolsa::modbus
