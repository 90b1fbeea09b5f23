#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "online/online_records.h"
#include "server/relay/online_relay.h"

namespace KagiroRacing {
namespace {

// A reader of the service's files that takes its time: it holds until let go (5 s at most).
class SlowReads {
public:
    void Enter() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
        left = true;
    }
    bool WaitEntered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The read has ended (let go or given up).
    bool Left() {
        std::lock_guard lock(mutex);
        return left;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool left = false;
};

// The tuning document and the account a friend request names are read before the relay's lock:
// while one of them takes its time, other connections are answered.
TEST(RelayDiskReadsTest, SlowReadsHoldUpNoOtherConnection) {
    engine::Log::SetQuiet(true);
    for (const std::string kind : {"create", "request_friend"}) {
        SlowReads slow;
        OnlineRelay::Settings settings;
        settings.seed = 5;
        settings.tuning = [&] {
            if (kind == "create") slow.Enter();
            return std::string("{}");
        };
        OnlineRelay relay(settings, {}, {}, [&](const std::string& id) -> std::optional<std::string> {
            if (kind == "request_friend") slow.Enter();
            return id;
        });
        std::mutex inboxMutex;
        bool ponged = false;
        bool pongBeforeRelease = false;
        const int busy = relay.Open("busy_one", [](const std::string&) {});
        const int other = relay.Open("other_one", [&](const std::string& text) {
            if (text.find("\"pong\"") == std::string::npos) return;
            std::lock_guard lock(inboxMutex);
            ponged = true;
            pongBeforeRelease = !slow.Left();
        });
        OnlinePacket request;
        request.type = kind;
        request.id = "other_one";
        request.track = "kagiro";
        request.laps = 3;
        std::thread sender([&] { relay.Receive(busy, OnlineWire::Serialize(request)); });
        ASSERT_TRUE(slow.WaitEntered()) << kind;
        OnlinePacket ping;
        ping.type = "ping";
        ping.echo = 7;
        relay.Receive(other, OnlineWire::Serialize(ping));
        slow.Release();
        sender.join();
        std::lock_guard lock(inboxMutex);
        EXPECT_TRUE(ponged) << kind;
        EXPECT_TRUE(pongBeforeRelease) << kind;
    }
    engine::Log::SetQuiet(false);
}

}  // namespace
}  // namespace KagiroRacing
