#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/task/cancellation.h"

namespace KagiroRacing {

// One WebSocket connection as the transport's two tasks use it: the receiving task connects and
// receives, the sending task sends, the main thread may abort it at any time. Shared by all three.
class OnlineSocket {
public:
    enum class Event { Message, Closed, Failed, Nothing };

    struct Received {
        Event event = Event::Nothing;
        bool binary = false;
        std::vector<std::uint8_t> data;
        int closeStatus = 0;
        std::string error;
    };

    using Headers = std::vector<std::pair<std::string, std::string>>;

    virtual ~OnlineSocket() = default;
    // Opens the connection within the time limit; false with the reason otherwise.
    virtual bool Connect(const std::string& url, const Headers& headers, std::chrono::milliseconds limit,
                         const engine::CancellationToken& cancel, std::string& error) = 0;
    // The next whole message or the end of the connection; Nothing when the wait passed first.
    virtual Received Receive(std::chrono::milliseconds wait) = 0;
    // Hands one whole message to the connection; false with the reason when it cannot go.
    virtual bool Send(bool binary, std::vector<std::uint8_t> bytes, std::string& error) = 0;
    virtual bool IsOpen() const = 0;
    // Drops the connection at once.
    virtual void Abort() = 0;
};

// The game's socket: the engine's WebSocket client (keep-alive 10 s, 65,536-byte messages).
std::shared_ptr<OnlineSocket> MakeOnlineWebSocket();

}  // namespace KagiroRacing
