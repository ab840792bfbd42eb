#pragma once
// The Modbus TCP server: one thread, one select loop over the listening
// socket and every client. Requests are framed here from what each client
// has sent so far, so a client that sends half a request holds up no one;
// libmodbus frames the replies (modbus_reply, modbus_reply_exception).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Requests.h"

namespace tolsa::modbus {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 502;
    int unit = 1;
    int idleSeconds = 60;   // a client that sends no whole request for this long is closed
    int maxClients = 100;   // further connections are closed at once
    bool verbose = false;   // log each refused request with its reason
};

class Server {
public:
    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; the port (useful for port 0), or -1 with `why`.
    int Listen(std::string& why);
    bool Loopback() const;
    // Serves until a stop is requested (base/Signals.h). `serve` gives,
    // before each request, what to answer it from; `tick` runs about every 100 ms.
    void Run(const std::function<Served()>& serve, const std::function<void()>& tick);

private:
    struct Client;
    void Accept();
    // False when the client is to be closed.
    bool ReadFrom(Client& client, const std::function<Served()>& serve);
    void Log(const Client& client, const std::string& what) const;

    ServerSettings settings_;
    modbus_t* context_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int listener_ = -1;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace tolsa::modbus
