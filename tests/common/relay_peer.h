#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/net/web_socket.h"
#include "online/online_records.h"
#include "tests/common/local_service.h"

namespace KagiroRacing::Testing {

// Registers an account on a running LocalService over HTTPS and gives its session token (empty on
// failure). The service's certificate must be trusted (engine::TlsTrust) beforehand.
std::string RegisterRelayAccount(const LocalService& service, const std::string& id);

// One connection of a logged-in account to the service's relay, read on the calling thread:
// messages are unpacked (gzip binary included) and kept as packets in arrival order.
class RelayPeer {
public:
    RelayPeer(const LocalService& service, const std::string& token) : RelayPeer(service.Port(), token) {}
    // A service on 127.0.0.1:port.
    RelayPeer(int port, const std::string& token);

    // Waits (up to `seconds`) for the relay's "hello".
    bool Greeted(double seconds);
    bool Send(const std::string& text);
    bool Send(const OnlinePacket& packet) { return Send(OnlineWire::Serialize(packet)); }
    // Takes what arrived so far.
    void Poll();
    // The first packet of the type after `from` (an index into Received()), waiting up to `seconds`.
    std::optional<OnlinePacket> WaitFor(const std::string& type, double seconds, std::size_t from = 0);
    // Waits (up to `seconds`) for the connection to end.
    bool WaitClosed(double seconds);

    const std::vector<OnlinePacket>& Received() const { return received; }
    bool Closed() const { return closed; }
    // Why the connection ended ("" for an orderly close).
    const std::string& CloseError() const { return closeError; }
    int CloseStatus() const { return closeStatus; }

private:
    engine::WebSocket socket;
    std::vector<OnlinePacket> received;
    bool closed = false;
    int closeStatus = 0;
    std::string closeError;
};

}  // namespace KagiroRacing::Testing
