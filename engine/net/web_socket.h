#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/http_header.h"
#include "engine/net/web_socket_event.h"

namespace engine {

namespace detail {
class WebSocketSession;
}

struct WebSocketOptions {
    HttpHeaders headers;                  // sent with the opening handshake
    double connectTimeoutSeconds = 12;    // resolve, connect, TLS and handshake together
    double keepAliveSeconds = 10;         // a ping after this long with nothing received; 0 for none
    double silenceLimitSeconds = 60;      // the connection fails after this long with nothing received
                                          // (no message, ping or pong); 0 for no limit
    std::size_t maxMessageBytes = 65536;  // a longer received message fails the connection
    std::size_t maxQueuedBytes = 1 << 20; // messages not yet written out; a send past it is refused
    std::size_t unsentLimitBytes = 0;     // a message is written out only while the kernel holds less
                                          // than this unsent (where the system allows); 0 for no limit
};

enum class WebSocketState { Closed, Connecting, Open };

// A WebSocket client for ws:// and wss:// (certificate and host name verified, with the same
// trust as Http). Its I/O runs on a background thread; every method here is for the main
// thread, which drains what arrived with Poll(). Destroying the client (or connecting again)
// while I/O is in flight is safe: the old connection is aborted and reports nothing more.
class WebSocket {
public:
    WebSocket();
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Drops any current connection and starts a new one. False (with LastError) when the URL
    // or a header is unusable; nothing is queued then.
    bool Connect(std::string_view url, WebSocketOptions options = {});

    // Queues one whole message; messages go out in order once the connection is open.
    // False when there is no connection (not connecting, not open, or closing), or when the
    // messages not yet written out would pass maxQueuedBytes (one message always fits an empty queue).
    bool SendText(std::string_view text);
    bool SendBinary(std::span<const std::uint8_t> bytes);

    // Messages handed to Send and not yet written out to the connection; 0 once it has ended.
    std::size_t QueuedMessages() const;

    // Starts the closing handshake with a status (after queued messages are sent); the Closed
    // event follows. While connecting, the attempt is dropped and Closed follows.
    void Close(int status = 1000, std::string reason = {});

    // Drops the connection at once; no further events are reported for it.
    void Abort();

    // Takes up to maxCount events in arrival order and updates State().
    std::vector<WebSocketEvent> Poll(std::size_t maxCount = SIZE_MAX);

    // The state as seen from the main thread: Open after Opened was polled, Closed after
    // Closed was polled (or Abort), Connecting between Connect and either of those.
    WebSocketState State() const { return state; }
    bool IsOpen() const { return state == WebSocketState::Open; }

    // Why the last Connect was refused, or the error of the last Closed event polled.
    const std::string& LastError() const { return lastError; }

private:
    bool Send(bool binary, std::vector<std::uint8_t> bytes);

    std::shared_ptr<detail::WebSocketSession> session;
    WebSocketState state = WebSocketState::Closed;
    bool closing = false;
    std::size_t maxQueuedBytes = 0;
    std::string lastError;
};

}  // namespace engine
