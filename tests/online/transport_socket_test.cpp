// The transport over the engine's real WebSocket, against a loopback server whose reader stalls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/online_compression.h"
#include "online/online_transport.h"
#include "tests/engine/net/test_servers.h"

namespace KagiroRacing {
namespace {

using engine::test::ServerTls;
using engine::test::TestWebSocketServer;

bool WaitFor(const std::function<bool()>& condition, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The engine's socket, counting the sends handed to it and those that have returned.
class CountingSocket final : public OnlineSocket {
public:
    CountingSocket(std::atomic<int>& started, std::atomic<int>& returned)
        : inner(MakeOnlineWebSocket()), started(started), returned(returned) {}
    bool Connect(const std::string& url, const Headers& headers, std::chrono::milliseconds limit,
                 const engine::CancellationToken& cancel, std::string& error) override {
        return inner->Connect(url, headers, limit, cancel, error);
    }
    Received Receive(std::chrono::milliseconds wait) override { return inner->Receive(wait); }
    bool Send(bool binary, std::vector<std::uint8_t> bytes, std::string& error) override {
        ++started;
        const bool sent = inner->Send(binary, std::move(bytes), error);
        ++returned;
        return sent;
    }
    bool IsOpen() const override { return inner->IsOpen(); }
    void Abort() override { inner->Abort(); }

private:
    std::shared_ptr<OnlineSocket> inner;
    std::atomic<int>& started;
    std::atomic<int>& returned;
};

// Messages of about 23 kB once compressed, so a few of them fill the loopback buffers.
std::string Message(const std::string& type, int seq) {
    static const std::string pad = [] {
        std::mt19937 random(3);
        std::string text(30000, ' ');
        for (char& c : text) c = static_cast<char>('A' + random() % 58);
        return text;
    }();
    return "{\"type\":\"" + type + "\",\"seq\":" + std::to_string(seq) + ",\"pad\":\"" + pad + "\"}";
}

int Seq(const std::string& received) {
    std::vector<std::uint8_t> content(received.begin(), received.end());
    std::string error;
    if (received.size() > 2 && static_cast<unsigned char>(received[0]) == 0x1F) {
        std::vector<std::uint8_t> packed = content;
        if (!OnlineCompression::Decode(packed, content, error)) return -1;
    }
    const std::string text(content.begin(), content.end());
    const size_t at = text.find("\"seq\":");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 6));
}

struct StalledPeer {
    TestWebSocketServer server{ServerTls::None, {.record = true, .receiveBufferBytes = 4096}};
    std::atomic<int> sends{0};
    std::atomic<int> returned{0};
    OnlineTransport transport{[this] { return std::make_shared<CountingSocket>(sends, returned); }};
    int closed = 0;

    StalledPeer() { transport.Closed = [this] { ++closed; }; }
    bool Open() {
        server.HoldReads(true);
        transport.Connect(server.Url(true) + "/online/ws?protocol=8", "");
        return WaitFor([&] {
            transport.Deliver();
            return transport.Connected();
        });
    }
};

// The peer reads nothing: once the loopback buffers are full, the send being written waits, and the inputs
// made meanwhile replace each other; when the peer reads again only the newest one follows.
TEST(OnlineTransportSocketTest, InputsStayLatestOnlyWhileThePeerStalls) {
    StalledPeer peer;
    ASSERT_TRUE(peer.Open());
    int seq = 0;
    // Until a send is held back by the stalled reader (the buffers take a few megabytes first).
    ASSERT_TRUE(WaitFor([&] {
        peer.transport.Send(Message("input", ++seq));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return peer.sends - peer.returned == 1 && seq > 50 &&
               WaitFor([&] { return peer.sends - peer.returned != 1; }, 0.2) == false;
    }));
    const int sentInStall = peer.sends;
    // 300 more inputs while it stalls: none of them reaches the socket.
    for (int i = 0; i < 300; ++i) {
        peer.transport.Send(Message("input", ++seq));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(peer.sends, sentInStall);

    peer.server.HoldReads(false);
    ASSERT_TRUE(WaitFor([&] {
        const auto messages = peer.server.Messages();
        return !messages.empty() && Seq(messages.back()) == seq;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After the held send, only the newest input went out: one stale input at most after the stall.
    EXPECT_EQ(peer.sends, sentInStall + 1);
    std::vector<int> seqs;
    for (const std::string& message : peer.server.Messages()) seqs.push_back(Seq(message));
    ASSERT_EQ(static_cast<int>(seqs.size()), sentInStall + 1);
    for (size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]);
    EXPECT_LE(seqs[seqs.size() - 2], seq - 300);  // the held one was made before the 300
    EXPECT_TRUE(peer.transport.Connected());
}

TEST(OnlineTransportSocketTest, OrderedMessagesTripTheLimitWhileThePeerStalls) {
    StalledPeer peer;
    ASSERT_TRUE(peer.Open());
    int accepted = 0;
    for (int seq = 1; seq <= 1000 && peer.transport.Connected(); ++seq) {
        peer.transport.Send(Message("dm", seq));
        if (peer.transport.Connected()) ++accepted;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(peer.transport.Connected());
    EXPECT_EQ(peer.transport.LastFault(), "outgoing queue limit");
    // What the loopback buffers took went out; 101 stayed queued when the limit tripped. The writer works on
    // its own thread: when it was not held yet, the one message it was compressing then may reach the socket
    // just before or just after the close (one either way).
    EXPECT_GT(accepted, 101);
    WaitFor([&] { return peer.sends + 101 >= accepted; }, 5);
    EXPECT_NEAR(accepted, peer.sends + 101, 1);
    EXPECT_LT(accepted, 1000);
    EXPECT_EQ(peer.transport.OutgoingCount(), 0u);
    peer.transport.Deliver();
    EXPECT_EQ(peer.closed, 1);
    peer.server.HoldReads(false);
}

}  // namespace
}  // namespace KagiroRacing
