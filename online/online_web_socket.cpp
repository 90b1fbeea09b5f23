/*
 * Adapts the engine's event-driven WebSocket client to the blocking calls the transport's tasks
 * make. Connect, Receive and Send each poll in a loop, taking the mutex for one look at the client
 * and releasing it before a 1 ms sleep, so the other task or an Abort can get in between. An abort
 * is final: the flag is never cleared, and each loop ends with a failure once it sees it. One
 * object therefore serves one connection.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/net/web_socket.h"
#include "online/online_socket.h"

namespace KagiroRacing {

namespace {

constexpr std::size_t UnsentLimitBytes = 4096;

// The engine's client runs its I/O on its own thread; the tasks here take its events in turn.
class EngineSocket final : public OnlineSocket {
public:
    bool Connect(const std::string& url, const Headers& headers, std::chrono::milliseconds limit,
                 const engine::CancellationToken& cancel, std::string& error) override {
        engine::WebSocketOptions options;
        for (const auto& [name, value] : headers) options.headers.push_back({name, value});
        // Milliseconds to seconds: a limit of 12000 becomes 12.0.
        options.connectTimeoutSeconds = static_cast<double>(limit.count()) / 1000.0;
        options.keepAliveSeconds = 10.0;
        options.maxMessageBytes = 65536;
        // After a stall the send task's latest-only slots hold the newest input, not the kernel.
        options.unsentLimitBytes = UnsentLimitBytes;
        {
            std::lock_guard lock(mutex);
            // Abort may have come before the pool got round to this task; checking under the lock
            // keeps a dropped socket from being opened after all.
            if (aborted) {
                error = "aborted";
                return false;
            }
            if (!socket.Connect(url, options)) {
                error = socket.LastError();
                return false;
            }
        }
        // Counted from here, after the client has accepted the request, and apart from the
        // client's own time limit set above.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (aborted) {
                    error = "aborted";
                    return false;
                }
                // Events are looked at before the token and the deadline, so a connection that
                // opens at the last moment still counts as opened.
                for (engine::WebSocketEvent& event : socket.Poll(1)) {
                    if (event.type == engine::WebSocketEventType::Opened) {
                        open = true;
                        return true;
                    }
                    if (event.type == engine::WebSocketEventType::Closed) {
                        error = event.error.empty() ? "closed" : event.error;
                        return false;
                    }
                }
            }
            if (cancel.IsCancelled()) {
                error = "cancelled";
                // Called outside the locked block, because Abort takes the same non-recursive
                // mutex and would deadlock inside it.
                Abort();
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                error = "connect timed out after " + std::to_string(limit.count()) + " ms";
                Abort();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Received Receive(std::chrono::milliseconds wait) override {
        // The deadline is tested only after a poll, so even a wait of zero looks for an event
        // once.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (aborted) return Failed("aborted");
                for (engine::WebSocketEvent& event : socket.Poll(1)) {
                    Received received;
                    if (event.type == engine::WebSocketEventType::Message) {
                        received.event = Event::Message;
                        received.binary = event.binary;
                        received.data = std::move(event.data);
                        return received;
                    }
                    if (event.type == engine::WebSocketEventType::Closed) {
                        open = false;
                        // An end with an error text is reported as Failed, one without as Closed
                        // with its status; the transport words its fault differently for the two.
                        // Either way open is already false, so IsOpen turns false for the send
                        // task too.
                        if (!event.error.empty()) return Failed(event.error);
                        received.event = Event::Closed;
                        received.closeStatus = event.closeStatus;
                        return received;
                    }
                }
            }
            // The default Received has the event Nothing, which tells the caller to check its own
            // conditions and call again.
            if (std::chrono::steady_clock::now() >= deadline) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Returns once the message is written out to the connection (or the connection has ended), so a
    // peer that reads slowly holds the send task back instead of filling a queue.
    bool Send(bool binary, std::vector<std::uint8_t> bytes, std::string& error) override {
        {
            std::lock_guard lock(mutex);
            // The text view covers the bytes by length, so they need no terminating zero.
            const bool sent =
                !aborted && (binary ? socket.SendBinary(bytes)
                                    : socket.SendText(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                       bytes.size())));
            if (!sent) {
                error = aborted ? "aborted" : socket.LastError().empty() ? "connection not open" : socket.LastError();
                return false;
            }
        }
        // The wait has no time limit of its own: an empty queue or an abort ends it. The lock is
        // free during each sleep, so receiving goes on while a slow peer holds this message up.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (aborted) {
                    error = "aborted";
                    return false;
                }
                if (socket.QueuedMessages() == 0) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Takes no lock, so callers are not held up by a poll in progress; that is why both flags are
    // atomic although they are written under the mutex.
    bool IsOpen() const override { return open && !aborted; }

    void Abort() override {
        std::lock_guard lock(mutex);
        // Set together with the engine's abort under one lock, so a loop that next gets the mutex
        // sees the flag before it touches the client.
        aborted = true;
        open = false;
        socket.Abort();
    }

private:
    static Received Failed(std::string error) {
        Received received;
        received.event = Event::Failed;
        received.error = std::move(error);
        return received;
    }

    mutable std::mutex mutex;
    engine::WebSocket socket;
    std::atomic<bool> open{false};
    std::atomic<bool> aborted{false};
};

}  // namespace

// Serves as the transport's default factory. Each connection needs a new object, since an aborted
// one cannot connect again.
std::shared_ptr<OnlineSocket> MakeOnlineWebSocket() {
    return std::make_shared<EngineSocket>();
}

}  // namespace KagiroRacing
