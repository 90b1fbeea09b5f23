#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class WebSocketEventType { Opened, Message, Closed };

// What a WebSocket connection reports, in order: Opened once, then Messages, then Closed once
// (a failed connect reports Closed alone).
struct WebSocketEvent {
    WebSocketEventType type = WebSocketEventType::Message;

    // Message: one whole received message.
    bool binary = false;
    std::vector<std::uint8_t> data;

    // Closed: the close status the peer sent (0 when none), its reason, and what failed
    // (empty for an orderly close by either side).
    int closeStatus = 0;
    std::string closeReason;
    std::string error;

    std::string Text() const { return std::string(data.begin(), data.end()); }
};

}  // namespace engine
