#pragma once

#include <map>
#include <memory>
#include <string>

#include "server/relay/online_relay.h"
#include "server/web_socket_upgrade.h"

namespace boost::asio {
class io_context;
}

namespace KagiroRacing::Service {

// The online relay behind the service's WebSocket endpoint: accepts each upgrade of a logged-in
// account on the protocol's address, reads and writes its messages (gzip binary above 256 bytes,
// at most 65,535 bytes). Each room's messages run on that room's own strand, the rest (opening and
// closing, messages from outside a room, the deadlines) on the lobby's; a connection's next message
// is read once the last one has been handled. `accounts` tells which accounts exist. At most
// `connectionsPerAddress` connections are open from one client address; more are refused (429).
class RelayWebSockets {
public:
    static constexpr int ConnectionsPerAddress = 128;

    explicit RelayWebSockets(boost::asio::io_context& context, OnlineRelay::Settings settings = {},
                             OnlineRelay::Accounts accounts = {}, int connectionsPerAddress = ConnectionsPerAddress);
    ~RelayWebSockets();
    RelayWebSockets(const RelayWebSockets&) = delete;
    RelayWebSockets& operator=(const RelayWebSockets&) = delete;

    // The handler for HttpsServer::SetWebSocketHandler.
    WebSocketHandler Handler();
    // For tests: the accounts whose profile is held, each with its open connections.
    std::map<std::string, int> HeldProfiles() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

}  // namespace KagiroRacing::Service
