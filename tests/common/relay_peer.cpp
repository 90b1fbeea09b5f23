/*
 * Plays a relay client for tests: registers an account over HTTPS, then holds a web socket opened
 * with the session token. Nothing is read in the background: Poll drains the socket's events, and
 * the waiting methods call it in a loop until their deadline. Parsed packets pile up in received
 * and are not removed, so indexes into it stay valid.
 */
#include "tests/common/relay_peer.h"

#include <chrono>
#include <span>
#include <thread>

#include "engine/io/json.h"
#include "engine/net/http.h"
#include "online/online_compression.h"

namespace KagiroRacing::Testing {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
    // The cast turns fractional seconds into the clock's whole ticks, which a time_point needs.
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::string RegisterRelayAccount(const LocalService& service, const std::string& id) {
    const std::string body = "{\"id\":\"" + id + "\",\"password\":\"secret-pass\",\"native\":true}";
    auto request = engine::Http::Send("POST", service.ApiUrl() + "/register",
                                      {{"Content-Type", "application/json"}, {"X-Kagiro-Client", "1"}}, body, 20);
    const auto end = After(30);
    // The request is pumped on this thread until it is done or 30 seconds have passed; one that
    // has not succeeded by then gives an empty token.
    while (!request->Done() && Clock::now() < end) {
        engine::Http::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!request->Succeeded()) return {};
    std::optional<engine::JsonValue> reply = engine::Json::Parse(request->Text());
    if (!reply || !reply->is_object()) return {};
    return reply->value("sessionToken", std::string());
}

RelayPeer::RelayPeer(int port, const std::string& token) {
    engine::WebSocketOptions options;
    options.headers.push_back({"Authorization", "Bearer " + token});
    options.keepAliveSeconds = 0;
    const std::string url = "wss://127.0.0.1:" + std::to_string(port) +
                            "/games/kagiro-racing/api/online/ws?protocol=8&gzip=1";
    if (!socket.Connect(url, options)) closed = true;
}

bool RelayPeer::Send(const std::string& text) {
    // Takes in what has arrived first, so closed and received are up to date when a send fails.
    Poll();
    return socket.SendText(text);
}

void RelayPeer::Poll() {
    for (const engine::WebSocketEvent& event : socket.Poll()) {
        if (event.type == engine::WebSocketEventType::Closed) {
            closed = true;
            closeStatus = event.closeStatus;
            closeError = event.error;
            continue;
        }
        if (event.type != engine::WebSocketEventType::Message) continue;
        std::string text;
        if (event.binary) {
            std::vector<std::uint8_t> content;
            std::string error;
            // A binary message that does not decode is dropped, as is text that does not parse
            // below; neither ends the connection.
            if (!OnlineCompression::Decode(std::span<const std::uint8_t>(event.data), content, error)) continue;
            text.assign(content.begin(), content.end());
        } else {
            text = event.Text();
        }
        OnlinePacket packet;
        if (OnlineWire::Parse(text, packet)) received.push_back(std::move(packet));
    }
}

// Packets received before the call count too. To wait for a fresh reply, pass Received().size()
// taken before sending: with 3 packets held, from = 3 skips indexes 0 to 2.
std::optional<OnlinePacket> RelayPeer::WaitFor(const std::string& type, double seconds, std::size_t from) {
    const auto end = After(seconds);
    for (;;) {
        Poll();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].type == type) return received[i];
        // Tested after the scan, so a packet that came just before the close is still found, and a
        // wait of 0 seconds still polls once.
        if (closed || Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool RelayPeer::Greeted(double seconds) {
    return WaitFor("hello", seconds).has_value();
}

bool RelayPeer::WaitClosed(double seconds) {
    const auto end = After(seconds);
    while (!closed && Clock::now() < end) {
        Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return closed;
}

}  // namespace KagiroRacing::Testing
