/*
 * Drives a WebSocket client against loopback servers over TLS and plain TCP and checks the events,
 * state and error text it reports. A test starts a server, connects, and takes events from the
 * client with PollFor. What the server recorded is set on the server's own threads, so tests wait
 * for it with Eventually unless an event already shows it happened. The fixture sets the
 * process-wide CA file that the wss connections are checked against. Servers are declared before
 * the sockets that use them, so on leaving a test the client is destroyed first.
 */
#include "engine/net/web_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/io/gzip.h"
#include "engine/net/tls_trust.h"
#include "tests/engine/net/test_certificates.h"
#include "tests/engine/net/test_data_dir.h"
#include "tests/engine/net/test_servers.h"

namespace engine {
namespace {

using test::ServerTls;
using test::TestWebSocketServer;

// The bound only keeps a broken build from hanging the run.
bool Eventually(const std::function<bool()>& condition, double boundSeconds = 15) {
    // steady_clock never jumps, so a change of the system time can neither cut the wait short nor
    // stretch it.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(boundSeconds);
    // The condition is tested before the clock, so it runs at least once and gets a last look
    // after the sleep that crosses the deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls until an event of `type` arrives; the events before it are appended to `seen`.
std::optional<WebSocketEvent> PollFor(WebSocket& socket, WebSocketEventType type,
                                      std::vector<WebSocketEvent>* seen = nullptr) {
    std::optional<WebSocketEvent> found;
    std::vector<WebSocketEvent> pending;
    // The result can be ignored: after a timeout `found` is still empty, and that is what the
    // caller tests.
    Eventually([&] {
        for (WebSocketEvent& event : socket.Poll(1)) {
            if (!found && event.type == type) {
                found = std::move(event);
            } else {
                // Events behind the match in the same batch land here too, so without `seen` they
                // are gone for later calls.
                pending.push_back(std::move(event));
            }
        }
        return found.has_value();
    });
    // This replaces what the caller's list held. It is filled after a timeout as well, so a failed
    // wait can still be looked into.
    if (seen) *seen = std::move(pending);
    return found;
}

class WebSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseTestDataDir();
        // The trust setting is static and read by later connects, so it has to be in place before
        // a test opens a wss URL.
        TlsTrust::SetExtraCaFile(test::Certificates().caFile.string());
    }
    // Also undoes the path that UnusableConnectIsRefusedAtOnce sets, which would otherwise reach
    // the next test.
    void TearDown() override { TlsTrust::SetExtraCaFile({}); }
};

TEST_F(WebSocketTest, TextAndGzipBinaryRoundTripOverWss) {
    TestWebSocketServer server;
    WebSocket socket;
    WebSocketOptions options;
    options.headers = {{"Authorization", "Bearer session-token"}};
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/online/ws?protocol=8&gzip=1", options));
    // Connect returns true once the attempt has begun; the handshake result comes later as an
    // event.
    EXPECT_EQ(socket.State(), WebSocketState::Connecting);
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    EXPECT_TRUE(socket.IsOpen());
    // The server keeps header names in lower case, so the lookup does not use the spelling sent.
    EXPECT_EQ(server.HandshakeHeaders()["authorization"], "Bearer session-token");
    EXPECT_EQ(server.HandshakeTarget(), "/online/ws?protocol=8&gzip=1");

    // The non-ASCII characters take several bytes each in UTF-8, so an equal echo also shows that
    // the text's bytes were left alone.
    const std::string text = R"({"type":"chat","text":"验证原名"})";
    std::string large = R"({"type":"room","pad":")" + std::string(600, 'a') + "\"}";
    std::vector<std::uint8_t> packed =
        Gzip::Compress(std::span(reinterpret_cast<const std::uint8_t*>(large.data()), large.size()));
    ASSERT_TRUE(socket.SendText(text));
    ASSERT_TRUE(socket.SendBinary(packed));

    // The server echoes in the order it reads, so the text message comes back ahead of the binary
    // one.
    auto first = PollFor(socket, WebSocketEventType::Message);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->binary);
    EXPECT_EQ(first->Text(), text);
    auto second = PollFor(socket, WebSocketEventType::Message);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->binary);
    std::vector<std::uint8_t> unpacked;
    // The original is 22 + 600 + 2 = 624 bytes, far under the 65536 passed here.
    ASSERT_TRUE(Gzip::Decompress(second->data, 65536, unpacked));
    EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), large);
}

TEST_F(WebSocketTest, PlainWsAndMessagesQueuedBeforeOpen) {
    TestWebSocketServer server(ServerTls::None);
    WebSocket socket;
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws"));
    // Sent while still connecting: they go out, in order, once the connection opens.
    ASSERT_TRUE(socket.SendText("one"));
    ASSERT_TRUE(socket.SendText("two"));
    std::vector<std::string> received;
    // The two echoes may come in separate polls, so they are gathered across calls. The Opened
    // event passes through the same loop and is skipped.
    ASSERT_TRUE(Eventually([&] {
        for (const WebSocketEvent& event : socket.Poll())
            if (event.type == WebSocketEventType::Message) received.push_back(event.Text());
        return received.size() == 2;
    }));
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
    // No options were given to Connect, so the client must not add this header by itself.
    EXPECT_TRUE(server.HandshakeHeaders().count("authorization") == 0);
}

TEST_F(WebSocketTest, ServerCloseGivesClosedEventWithStatusAndReconnectWorks) {
    TestWebSocketServer server;
    WebSocket socket;
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws"));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    // The test server treats this text as a command and starts the close itself. 4001 lies in the
    // 4000 to 4999 range that the protocol leaves to applications.
    socket.SendText("close 4001 room closed");
    auto closed = PollFor(socket, WebSocketEventType::Closed);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->closeStatus, 4001);
    EXPECT_EQ(closed->closeReason, "room closed");
    EXPECT_EQ(closed->error, "");
    EXPECT_EQ(socket.State(), WebSocketState::Closed);
    // A closed socket refuses the message at once instead of queuing it for a later connection.
    EXPECT_FALSE(socket.SendText("after close"));

    // The same object connects again; its closed state must not leak into the new connection.
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws"));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    socket.SendText("again");
    auto echo = PollFor(socket, WebSocketEventType::Message);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Text(), "again");
    // The server's count is cumulative: the first connection and the reconnect make 2.
    EXPECT_EQ(server.Connections(), 2);
}

TEST_F(WebSocketTest, ClientCloseSendsItsStatus) {
    TestWebSocketServer server;
    WebSocket socket;
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws"));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    socket.SendText("last words");
    // Close shuts the queue to new messages immediately, but the one sent just before must still
    // go out.
    socket.Close(4000, "bye");
    EXPECT_FALSE(socket.SendText("too late"));
    // Closing is not finished when Close returns, so the test keeps polling until the event
    // arrives.
    auto closed = PollFor(socket, WebSocketEventType::Closed);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->error, "");
    EXPECT_EQ(closed->closeStatus, 4000);  // the server echoes the status
    EXPECT_TRUE(Eventually([&] { return server.ClientCloseStatus() == 4000; }));
    EXPECT_EQ(server.LastMessage(), "last words");  // queued messages go out before the close
}

TEST_F(WebSocketTest, ReceivedMessageSizeIsBounded) {
    TestWebSocketServer server;
    WebSocket socket;
    WebSocketOptions options;
    // The limit is inclusive: 65536 bytes are delivered, and 65537 end the connection.
    options.maxMessageBytes = 65536;
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws", options));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    socket.SendText("send 65536");
    auto exact = PollFor(socket, WebSocketEventType::Message);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->data.size(), 65536u);

    socket.SendText("send 65537");
    std::vector<WebSocketEvent> before;
    auto closed = PollFor(socket, WebSocketEventType::Closed, &before);
    ASSERT_TRUE(closed);
    // The oversized message is not handed over, not even in part.
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(closed->error, "message larger than 65536 bytes");
    EXPECT_EQ(socket.LastError(), closed->error);
    EXPECT_FALSE(socket.IsOpen());
    // The failure must also release the connection on the server's side, which its own thread
    // notices a little later.
    EXPECT_TRUE(Eventually([&] { return server.OpenConnections() == 0; }));
}

TEST_F(WebSocketTest, OutboxIsBoundedWhileThePeerStalls) {
    // Recording makes the server answer nothing, and the small receive buffer soon stops the
    // sender once reading is held.
    TestWebSocketServer server(ServerTls::None, {.record = true, .receiveBufferBytes = 4096});
    // Held before the client connects, so no message can slip through first.
    server.HoldReads(true);
    WebSocket socket;
    WebSocketOptions options;
    // 256 KiB / 32 KiB = 8, so eight whole messages fill the queue.
    options.maxQueuedBytes = 256 * 1024;
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws", options));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    const std::vector<std::uint8_t> message(32 * 1024, 0x5A);
    int accepted = 0;
    // The cap of 2000 messages, 62.5 MiB, ends the loop if the bound does not work.
    while (accepted < 2000 && socket.SendBinary(message)) {
        ++accepted;
        // The pause lets the connection move messages into the system's buffers, so the refusal
        // comes from a stalled peer and not from a fast loop.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // What the loopback buffers took went out; the rest waits, up to the bound, then sends are refused.
    ASSERT_LT(accepted, 2000);
    EXPECT_EQ(socket.LastError(), "send queue full");
    EXPECT_LE(socket.QueuedMessages(), 8u);
    // Seven is accepted as well, in case one more message left the queue after the refusal.
    EXPECT_GE(socket.QueuedMessages(), 7u);
    // A refused send is not a connection failure: the socket stays open and no event is raised.
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_TRUE(socket.Poll().empty());

    server.HoldReads(false);
    // Once the peer reads again the backlog must drain, which makes room for the next send.
    EXPECT_TRUE(Eventually([&] { return socket.QueuedMessages() == 0; }));
    EXPECT_TRUE(socket.SendText("after"));
    // Exactly the accepted messages plus "after": none that was accepted is lost, and none that
    // was refused arrives.
    EXPECT_TRUE(Eventually([&] { return server.Messages().size() == static_cast<size_t>(accepted) + 1; }));
    EXPECT_EQ(server.Messages().back(), "after");
}

// With an unsent limit a stalled link holds back the client's messages (in its own queue, where the
// caller can see them) after far fewer bytes than the kernel would otherwise gather to flush later.
TEST_F(WebSocketTest, AnUnsentLimitHoldsMessagesBackWhileThePeerStalls) {
    // Each run gets its own server and socket, so bytes buffered in one cannot affect the other.
    // The result is how many 100-byte messages left the client's queue before one got stuck.
    const auto writtenBeforeAWait = [](std::size_t limit) {
        TestWebSocketServer server(ServerTls::None, {.record = true, .receiveBufferBytes = 4096});
        server.HoldReads(true);
        WebSocket socket;
        WebSocketOptions options;
        options.unsentLimitBytes = limit;
        // ASSERT macros cannot be used in a lambda that returns a value. A failed setup returns 0
        // instead, which one of the comparisons below rejects.
        if (!socket.Connect(server.Url(true) + "/ws", options) || !PollFor(socket, WebSocketEventType::Opened)) return 0;
        const std::vector<std::uint8_t> input(100, 0x41);
        int written = 0;
        // A message still queued a while after its send is one the connection holds back.
        while (written < 5000 && socket.SendBinary(input)) {
            // Each message must leave before the next is sent, so at most one is queued; 0.2 s
            // without progress counts as held back.
            if (!Eventually([&] { return socket.QueuedMessages() == 0; }, 0.2)) break;
            ++written;
        }
        server.HoldReads(false);
        return written;
    };
    const int limited = writtenBeforeAWait(4096);
    // A limit of 0 stands for no limit here, so this run shows how much the system takes by
    // itself.
    const int unlimited = writtenBeforeAWait(0);
    EXPECT_GT(limited, 0);
    EXPECT_LT(limited, unlimited);
    // The peer's small buffer, the limit and one message's worth of slack, in 100-byte messages.
    EXPECT_LT(limited, 400) << "unlimited " << unlimited;
}

TEST_F(WebSocketTest, ConnectFailuresGiveClosedWithErrorText) {
    TestWebSocketServer untrusted(ServerTls::Untrusted);
    TestWebSocketServer wrongHost(ServerTls::WrongHost);
    TestWebSocketServer stalled(ServerTls::Trusted, {.stallHandshake = true});
    TestWebSocketServer guarded(ServerTls::Trusted, {.requireAuthorization = true});
    // The time limit is in seconds, and `expected` is only the start of the error text, since the
    // rest may vary.
    struct Case {
        const char* name;
        std::string url;
        double timeLimit;
        const char* expected;
    };
    // The rows stop at different stages: the TCP connect, the certificate check, a handshake that
    // never gets an answer, and an HTTP refusal of the upgrade.
    const Case cases[] = {
        {"refused", "wss://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/ws", 10,
         "connect: Connection refused"},
        {"untrusted", untrusted.Url(true) + "/ws", 10,
         "TLS: certificate refused: unable to get local issuer"},
        {"wrong host", wrongHost.Url(true) + "/ws", 10, "TLS: certificate refused: IP address mismatch"},
        {"time limit", stalled.Url(true) + "/ws", 0.3, "connect timed out after 300 ms"},
        {"declined", guarded.Url(true) + "/ws", 10, "handshake declined: HTTP 401"},
    };
    for (const Case& c : cases) {
        WebSocket socket;
        WebSocketOptions options;
        // Only the stalled server needs a short limit: 0.3 s is reported as 300 ms. The others
        // must fail well before their 10 s.
        options.connectTimeoutSeconds = c.timeLimit;
        // Connect still returns true for these, because the URL and options are usable and the
        // failure is found only later.
        ASSERT_TRUE(socket.Connect(c.url, options)) << c.name;
        std::vector<WebSocketEvent> before;
        auto closed = PollFor(socket, WebSocketEventType::Closed, &before);
        ASSERT_TRUE(closed) << c.name;
        EXPECT_TRUE(before.empty()) << c.name;  // no Opened
        EXPECT_TRUE(closed->error.starts_with(c.expected)) << c.name << ": " << closed->error;
        EXPECT_EQ(socket.State(), WebSocketState::Closed) << c.name;
    }
}

TEST_F(WebSocketTest, KeepAlivePingsReachTheServer) {
    TestWebSocketServer server;
    WebSocket socket;
    WebSocketOptions options;
    options.keepAliveSeconds = 0.25;
    // Three ping intervals fit in the limit, 0.75 / 0.25, so a single late pong does not end the
    // connection.
    options.silenceLimitSeconds = 0.75;
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws", options));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    // Eight pings span twice the silence limit; the server's pongs count as heard, so the
    // connection stays open.
    EXPECT_TRUE(Eventually([&] { return server.PingCount() >= 8; }));
    // Pings and pongs are handled inside the client and do not surface as events.
    EXPECT_TRUE(socket.Poll().empty());
    socket.SendText("still here");
    auto echo = PollFor(socket, WebSocketEventType::Message);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->Text(), "still here");
}

TEST_F(WebSocketTest, APeerSilentPastTheLimitFailsTheConnection) {
    // A recording server sends no echoes, so after the handshake only pongs could count as heard.
    TestWebSocketServer server(ServerTls::None, {.record = true});
    WebSocket socket;
    WebSocketOptions options;
    // Several pings go out within the 0.5 s limit; sending them must not count as hearing from the
    // peer.
    options.keepAliveSeconds = 0.1;
    options.silenceLimitSeconds = 0.5;
    // Nothing can have been received before the connect: the close comes at least the limit after it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(socket.Connect(server.Url(true) + "/ws", options));
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened));
    // The server takes this message, then reads nothing more, so no ping is answered.
    server.HoldReadsAfter(1);
    ASSERT_TRUE(socket.SendText("last"));
    // Once the message is recorded the hold is in force, and the server's silence begins.
    ASSERT_TRUE(Eventually([&] { return server.Messages().size() == 1; }));
    std::vector<WebSocketEvent> before;
    auto closed = PollFor(socket, WebSocketEventType::Closed, &before);
    ASSERT_TRUE(closed);
    // Only the lower bound is checked, as a loaded machine may close later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(closed->error, "receive: nothing received for 0.5 s");
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(WebSocketTest, UnusableConnectIsRefusedAtOnce) {
    WebSocket socket;
    // In turn: a wrong scheme, no host, user info in the address, a port above 65535, and a space
    // in the path. Connect's false result and LastError are the whole report, so no Closed event
    // follows.
    for (const char* url : {"http://127.0.0.1:1/ws", "ws://", "ws://user@127.0.0.1/ws",
                            "ws://127.0.0.1:99999/", "ws://127.0.0.1/a b"}) {
        EXPECT_FALSE(socket.Connect(url)) << url;
        EXPECT_FALSE(socket.LastError().empty()) << url;
        EXPECT_EQ(socket.State(), WebSocketState::Closed) << url;
        EXPECT_TRUE(socket.Poll().empty()) << url;
    }
    TlsTrust::SetExtraCaFile("/nonexistent/ca.pem");
    // The error names the CA file and not the connection, so the file is read before the network
    // is tried.
    EXPECT_FALSE(socket.Connect("wss://127.0.0.1:1/ws"));
    EXPECT_EQ(socket.LastError(), "cannot read the CA file /nonexistent/ca.pem");
    WebSocketOptions options;
    // A line break inside a value would start a second header in the handshake request, so the
    // value is refused. The error names the header but does not repeat its value.
    options.headers = {{"Authorization", "Bearer x\r\nX-Evil: 1"}};
    EXPECT_FALSE(socket.Connect("ws://127.0.0.1:1/ws", options));
    EXPECT_EQ(socket.LastError(), "invalid header Authorization");
}

TEST_F(WebSocketTest, DestroyingTheClientWhileIoIsInFlightIsSafe) {
    TestWebSocketServer stalled(ServerTls::Trusted, {.stallHandshake = true});
    TestWebSocketServer echo;
    // The waits grow each round, 0 to 20 ms here and 0 to 12 ms below, so that the destructor
    // meets the connection at different stages.
    for (int i = 0; i < 5; ++i) {
        // Mid-connect: the server took the TCP connection and never answers.
        auto connecting = std::make_unique<WebSocket>();
        ASSERT_TRUE(connecting->Connect(stalled.Url(true) + "/ws"));
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 5));
        connecting.reset();

        // Mid-transfer: messages in both directions.
        auto busy = std::make_unique<WebSocket>();
        ASSERT_TRUE(busy->Connect(echo.Url(true) + "/ws"));
        ASSERT_TRUE(PollFor(*busy, WebSocketEventType::Opened));
        std::vector<std::uint8_t> blob(60000, 7);
        // 20 messages of 60000 bytes are 1.2 MB each way, enough for sends and echoes to still be
        // under way at the reset.
        for (int k = 0; k < 20; ++k) busy->SendBinary(blob);
        busy->SendText("send 60000");
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 3));
        busy.reset();
    }
    // Connecting again on the same client drops the old attempt without a Closed event for it.
    WebSocket socket;
    ASSERT_TRUE(socket.Connect(stalled.Url(true) + "/ws"));
    ASSERT_TRUE(socket.Connect(echo.Url(true) + "/ws"));
    std::vector<WebSocketEvent> before;
    ASSERT_TRUE(PollFor(socket, WebSocketEventType::Opened, &before));
    EXPECT_TRUE(before.empty());
    // Exactly 1 also shows that the five destroyed clients have let go of their connections.
    EXPECT_TRUE(Eventually([&] { return echo.OpenConnections() == 1; }));
}

}  // namespace
}  // namespace engine
