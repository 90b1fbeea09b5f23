#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/task/atomic_slot.h"
#include "engine/task/cancellation.h"
#include "engine/task/concurrent_map.h"
#include "engine/task/concurrent_queue.h"
#include "engine/task/thread_pool.h"
#include "online/online_socket.h"

namespace KagiroRacing {

// The one WebSocket to the online service. Two background tasks per connection (connect and
// receive; send) meet the main thread only through queues, a latest-value map, three latest-only
// slots and a generation number that silences stale tasks. Everything public is main-thread only.
class OnlineTransport {
public:
    static constexpr std::size_t MaxMessageBytes = 65536;
    static constexpr std::size_t CompressAbove = 256;
    static constexpr std::size_t OutgoingLimit = 100;
    static constexpr std::size_t DeliveryPerFrame = 200;
    static constexpr int ConnectLimitMs = 12000;
    static constexpr int IdleWaitMs = 5;

    using SocketFactory = std::function<std::shared_ptr<OnlineSocket>()>;

    // Without a factory the engine's WebSocket client is used. With runSendLoop false nothing sends
    // until StepSendLoop is called (tests step it by hand).
    explicit OnlineTransport(SocketFactory factory = {}, bool runSendLoop = true);
    ~OnlineTransport();
    OnlineTransport(const OnlineTransport&) = delete;
    OnlineTransport& operator=(const OnlineTransport&) = delete;

    std::function<void(const std::string&)> Receive;
    std::function<void()> Opened;
    std::function<void()> Closed;

    bool Connected() const { return connected; }
    std::string LastFault() const;

    // Drops any connection and opens a new one to url + "&gzip=1", with the bearer token when given.
    void Connect(const std::string& url, const std::string& token);
    // Drops the connection and everything queued; Closed is not called.
    void Close();
    // Queues one message. Past the outgoing limit the connection closes and Closed follows at the next
    // delivery (never from inside Send).
    void Send(const std::string& json);
    // Once per frame: up to 200 ordered messages, then the coalesced ones.
    void Deliver();

    // One turn of the send loop of the current connection; true when something was sent.
    bool StepSendLoop();

    // Bridge entries for a socket run outside the transport.
    void OnOnlineMessage(const std::string& text);
    void OnOnlineOpen(const std::string& ignored);
    void OnOnlineClosed(const std::string& ignored);

    std::size_t OutgoingCount() const { return outgoing.Size(); }

private:
    struct Item {
        int generation = 0;
        std::string text;
    };

    void Run(std::shared_ptr<OnlineSocket> socket, engine::CancellationToken cancel, std::string address,
             OnlineSocket::Headers headers, int g);
    void SendLoop(std::shared_ptr<OnlineSocket> socket, engine::CancellationToken cancel, int g);
    bool SendTurn(OnlineSocket& socket, int g);
    void QueueIncoming(std::string text, int g);
    void SetFault(std::string fault);
    bool Current(int g) const { return generation.load(std::memory_order_seq_cst) == g; }

    SocketFactory factory;
    bool runSendLoop = true;
    bool connected = false;
    bool closedPending = false;
    mutable std::mutex faultMutex;
    std::string lastFault;
    engine::ConcurrentQueue<Item> incoming;
    engine::ConcurrentMap<std::string, Item> incomingState;
    std::atomic<int> generation{0};
    std::shared_ptr<OnlineSocket> socket;
    std::optional<engine::CancellationSource> cancel;
    engine::ConcurrentQueue<std::string> outgoing;
    engine::AtomicSlot<std::string> pendingInput;
    engine::AtomicSlot<std::string> pendingSnapshot;
    engine::AtomicSlot<std::string> pendingCrew;
    engine::ThreadPool pool{4};
};

}  // namespace KagiroRacing
