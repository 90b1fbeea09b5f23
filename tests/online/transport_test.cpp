/*
 * Checks the gzip helper and the WebSocket transport against fake sockets that play back scripted
 * messages. A transport test builds a Rig, connects it and drives both directions by hand:
 * StepSendLoop moves queued text out to the fake socket, while Deliver hands arrived text, opens
 * and closes to the callbacks. Socket input reaches the transport asynchronously, so the tests
 * poll with Eventually or call Settle before they check exact counts. A reconnect adds a socket to
 * the rig's list, and the newest one is the one that the helpers use.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "online/online_compression.h"
#include "online/online_transport.h"
#include "tests/online/fake_socket.h"

namespace KagiroRacing {
namespace {

using Testing::Eventually;
using Testing::FakeSocket;

// Copies the characters one by one, without a terminating zero, so the result has exactly the
// string's length.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A transport over fake sockets, its send loop stepped by hand, with what it delivered.
struct Rig {
    // Shared ownership keeps a replaced socket alive, so a test can still inspect it after a
    // reconnect. This list and the refuse flag stand before the transport because its factory uses
    // them; members are destroyed in reverse order, so both outlive it.
    std::vector<std::shared_ptr<FakeSocket>> sockets;
    bool refuse = false;
    // The factory runs when a connection needs a socket and reads refuse at that moment, so a test
    // must set the flag before Connect. It captures this, as do the callbacks, so a Rig must stay
    // at one address.
    OnlineTransport transport{[this] {
                                  auto s = std::make_shared<FakeSocket>();
                                  s->connectResult = !refuse;
                                  sockets.push_back(s);
                                  return s;
                              },
                              false};
    std::vector<std::string> received;
    int opened = 0;
    int closed = 0;

    Rig() {
        transport.Receive = [this](const std::string& text) { received.push_back(text); };
        transport.Opened = [this] { ++opened; };
        transport.Closed = [this] { ++closed; };
    }
    // Gives the newest socket, so the result changes after a reconnect. It needs an earlier
    // Connect, since back() on an empty vector is undefined.
    FakeSocket& Socket() { return *sockets.back(); }
    // Connects and delivers the "@open".
    void Open() {
        transport.Connect("ws://127.0.0.1:1/online/ws?protocol=8", "token");
        // Deliver is part of the polled condition because Connected turns true only once the open
        // has been delivered. A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(Eventually([&] {
            transport.Deliver();
            return transport.Connected();
        }));
    }
    // Delivers until the socket's script is used up and delivery went quiet.
    void Settle() {
        // Drained tells that the script has been read, not that the transport has stored the last
        // message, hence the short sleep after it. Nothing here calls Deliver, so the caller can
        // count exactly what one pass hands over.
        Eventually([&] { return Socket().Drained(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

TEST(OnlineCompressionTest, RoundTripAndLimits) {
    // The fixed seed makes every run use the same bytes. Random data hardly shrinks, so the round
    // trip also covers input that gains nothing from compression.
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(10000);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> packed = OnlineCompression::Encode(data);
    // Must be fatal, because the next checks index the first two bytes, the gzip signature.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x1F);
    EXPECT_EQ(packed[1], 0x8B);
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(OnlineCompression::Decode(packed, out, error));
    EXPECT_EQ(out, data);

    // The limit applies to the unpacked size. 65,537 equal letters pack into a tiny stream, so the
    // refusal below can't come from the packed length.
    const std::vector<std::uint8_t> exact(65536, 'a');
    EXPECT_TRUE(OnlineCompression::Decode(OnlineCompression::Encode(exact), out, error));
    EXPECT_EQ(out.size(), 65536u);
    const std::vector<std::uint8_t> over(65537, 'a');
    EXPECT_FALSE(OnlineCompression::Decode(OnlineCompression::Encode(over), out, error));
    EXPECT_EQ(error, "Oversized network state");
    EXPECT_FALSE(OnlineCompression::Decode(Bytes("plainly not gzip"), out, error));
    // Half a stream still begins with a valid gzip header, so this failure comes from the missing
    // end and not from the signature.
    std::vector<std::uint8_t> cut = OnlineCompression::Encode(data);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(OnlineCompression::Decode(cut, out, error));
}

// Up to 256 bytes a message goes out as plain text, and from 257 as a gzip binary frame. The third
// case proves that bytes count, not characters: 100 characters of 3 UTF-8 bytes each make 300
// bytes.
TEST(OnlineTransportTest, OutgoingFramingByLength) {
    struct Case {
        std::string text;
        bool binary;
    };
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "中";
    const std::vector<Case> cases = {{std::string(256, 'x'), false}, {std::string(257, 'x'), true}, {chinese, true}};
    Rig rig;
    rig.Open();
    for (const Case& c : cases) rig.transport.Send(c.text);
    // StepSendLoop returns true as long as it had something to do, so this empties the queue on
    // the test's own thread.
    while (rig.transport.StepSendLoop()) {
    }
    const auto sent = rig.Socket().SentMessages();
    ASSERT_EQ(sent.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sent[i].binary, cases[i].binary) << i;
        // Starts as the raw frame and is replaced by the unpacked bytes for a binary one, so a
        // single comparison serves both kinds.
        std::vector<std::uint8_t> content = sent[i].bytes;
        if (sent[i].binary) {
            EXPECT_EQ(sent[i].bytes[0], 0x1F);
            EXPECT_EQ(sent[i].bytes[1], 0x8B);
            std::string error;
            ASSERT_TRUE(OnlineCompression::Decode(sent[i].bytes, content, error));
        }
        EXPECT_EQ(std::string(content.begin(), content.end()), cases[i].text);
    }
    // Connect adds the gzip parameter to the caller's address itself.
    EXPECT_EQ(rig.Socket().url, "ws://127.0.0.1:1/online/ws?protocol=8&gzip=1");
    ASSERT_EQ(rig.Socket().headers.size(), 1u);
    EXPECT_EQ(rig.Socket().headers[0].second, "Bearer token");
}

TEST(OnlineTransportTest, NoAuthorizationWithoutToken) {
    Rig rig;
    // An empty token must lead to no header at all, not to a "Bearer" header with nothing behind
    // it.
    rig.transport.Connect("ws://127.0.0.1:1/x?protocol=8", "");
    ASSERT_TRUE(Eventually([&] {
        rig.transport.Deliver();
        return rig.transport.Connected();
    }));
    EXPECT_TRUE(rig.Socket().headers.empty());
}

TEST(OnlineTransportTest, SendRules) {
    Rig rig;
    rig.transport.Send("{\"type\":\"dm\"}");  // not connected: dropped, no fault
    EXPECT_EQ(rig.transport.OutgoingCount(), 0u);
    EXPECT_EQ(rig.transport.LastFault(), "");
    rig.Open();

    // Only the newest high-rate message of each kind goes; the ordered queue drains first.
    for (int i = 1; i <= 3; ++i) rig.transport.Send("{\"type\":\"input\",\"seq\":" + std::to_string(i) + "}");
    rig.transport.Send("{\"type\":\"crew\",\"n\":1}");
    rig.transport.Send("{\"type\":\"snapshot\",\"n\":1}");
    rig.transport.Send("{\"type\":\"dm\",\"n\":1}");
    rig.transport.Send("{\"type\":\"room_chat\",\"n\":2}");
    while (rig.transport.StepSendLoop()) {
    }
    std::vector<std::string> order;
    // Seven sends give five messages, since input 3 has replaced inputs 1 and 2. The high-rate
    // ones leave as input, snapshot, crew although crew was sent before snapshot, so their order
    // doesn't follow the order of sending.
    for (const auto& s : rig.Socket().SentMessages()) order.emplace_back(s.bytes.begin(), s.bytes.end());
    EXPECT_EQ(order, (std::vector<std::string>{"{\"type\":\"dm\",\"n\":1}", "{\"type\":\"room_chat\",\"n\":2}",
                                               "{\"type\":\"input\",\"seq\":3}", "{\"type\":\"snapshot\",\"n\":1}",
                                               "{\"type\":\"crew\",\"n\":1}"}));

    // 100 queued is fine; with 101 the next send of any kind closes the transport.
    for (int i = 0; i < 100; ++i) rig.transport.Send("{\"type\":\"dm\"}");
    rig.transport.Send("{\"type\":\"input\"}");
    EXPECT_TRUE(rig.transport.Connected());
    // The limit is tested before a message is added: this send finds 100 queued and makes it 101,
    // and the next one finds 101 and closes. The waiting input isn't part of the count, or it
    // would be 102 here.
    rig.transport.Send("{\"type\":\"dm\"}");
    EXPECT_EQ(rig.transport.OutgoingCount(), 101u);
    rig.transport.Send("{\"type\":\"input\"}");
    EXPECT_FALSE(rig.transport.Connected());
    EXPECT_EQ(rig.transport.LastFault(), "outgoing queue limit");
    EXPECT_EQ(rig.transport.OutgoingCount(), 0u);
    EXPECT_EQ(rig.closed, 0);  // not from inside Send
    // The close callback runs from Deliver, so a caller of Send is never re-entered, and a second
    // Deliver doesn't report it again.
    rig.transport.Deliver();
    EXPECT_EQ(rig.closed, 1);
    rig.transport.Deliver();
    EXPECT_EQ(rig.closed, 1);
}

TEST(OnlineTransportTest, ReceiveCoalescingAndDeliveryLimit) {
    Rig rig;
    rig.Open();
    // The scripted messages split into 252 ordered ones (250 chats, the snapshot with two blanks,
    // the input without a sender) and four latest-only slots: snapshot, input of a, input of b,
    // and crew.
    FakeSocket& socket = rig.Socket();
    for (int i = 0; i < 250; ++i) socket.PushText("{\"type\":\"room_chat\",\"n\":" + std::to_string(i) + "}");
    socket.PushText("{\"type\": \"snapshot\",\"seq\":1}");
    socket.PushText("{\"type\":\"snapshot\",\"seq\":2}");
    socket.PushText("{\"type\":  \"snapshot\",\"seq\":3}");  // two blanks: ordered
    socket.PushText("{\"type\":\"input\",\"id\":\"a\",\"seq\":1}");
    socket.PushText("{\"type\":\"input\",\"id\":\"b\",\"seq\":1}");
    socket.PushText("{\"type\":\"input\",\"id\":\"a\",\"seq\":2}");
    socket.PushText("{\"type\":\"input\",\"seq\":9}");  // no sender: ordered
    // The frame has to be unpacked before its kind is known; it then lands in the crew slot like a
    // text message would.
    socket.PushBinary(OnlineCompression::Encode(Bytes("{\"type\":\"crew\",\"time\":1}")));
    rig.Settle();
    rig.transport.Deliver();
    // One pass delivers at most 200 ordered messages and then the four slots, which makes 204. The
    // remaining 52 ordered ones wait for the next Deliver.
    ASSERT_EQ(rig.received.size(), 204u);
    EXPECT_EQ(rig.received[199], "{\"type\":\"room_chat\",\"n\":199}");
    std::vector<std::string> coalesced(rig.received.begin() + 200, rig.received.end());
    // Sorted because the order among the slots isn't part of what is checked here.
    std::sort(coalesced.begin(), coalesced.end());
    EXPECT_EQ(coalesced, (std::vector<std::string>{"{\"type\":\"crew\",\"time\":1}",
                                                   "{\"type\":\"input\",\"id\":\"a\",\"seq\":2}",
                                                   "{\"type\":\"input\",\"id\":\"b\",\"seq\":1}",
                                                   "{\"type\":\"snapshot\",\"seq\":2}"}));
    rig.received.clear();
    rig.transport.Deliver();
    ASSERT_EQ(rig.received.size(), 52u);
    EXPECT_EQ(rig.received[49], "{\"type\":\"room_chat\",\"n\":249}");
    EXPECT_EQ(rig.received[50], "{\"type\":  \"snapshot\",\"seq\":3}");
    EXPECT_EQ(rig.received[51], "{\"type\":\"input\",\"seq\":9}");
}

TEST(OnlineTransportTest, CoalescedMessageStoredDuringDeliveryIsNotLost) {
    Rig rig;
    rig.Open();
    // Calling the handler directly skips the socket, so both messages are stored at once and no
    // polling is needed.
    rig.transport.OnOnlineMessage("{\"type\":\"input\",\"id\":\"a\",\"seq\":1}");
    rig.transport.OnOnlineMessage("{\"type\":\"snapshot\",\"seq\":1}");
    // While the input is handled, a newer snapshot arrives: that one is delivered, not the older.
    rig.transport.Receive = [&](const std::string& text) {
        rig.received.push_back(text);
        if (text.find("\"input\"") != std::string::npos)
            rig.transport.OnOnlineMessage("{\"type\":\"snapshot\",\"seq\":2}");
    };
    rig.transport.Deliver();
    EXPECT_EQ(rig.received, (std::vector<std::string>{"{\"type\":\"input\",\"id\":\"a\",\"seq\":1}",
                                                      "{\"type\":\"snapshot\",\"seq\":2}"}));
    rig.received.clear();
    // Delivery has emptied the slots: neither the replaced snapshot 1 nor a second copy of
    // snapshot 2 turns up.
    rig.transport.Deliver();
    EXPECT_TRUE(rig.received.empty());
}

TEST(OnlineTransportTest, MessageSizeLimits) {
    struct Case {
        const char* name;
        bool binary;
        size_t size;
        bool accepted;
    };
    {
        Rig rig;
        rig.Open();
        // A binary frame that can't be unpacked ends the connection and leaves a fault; it isn't
        // skipped as a single bad message.
        rig.Socket().PushBinary(Bytes("garbage, not a gzip stream"));
        ASSERT_TRUE(Eventually([&] {
            rig.transport.Deliver();
            return rig.closed == 1;
        }));
        EXPECT_NE(rig.transport.LastFault().find("InvalidData"), std::string::npos) << rig.transport.LastFault();
        EXPECT_TRUE(rig.received.empty());
    }
    const Case cases[] = {{"text 65536", false, 65536, true},
                          {"text 65537", false, 65537, false},
                          {"gzip of 65536", true, 65536, true},
                          {"gzip of 65537", true, 65537, false}};
    for (const Case& c : cases) {
        Rig rig;
        rig.Open();
        std::string text = "{\"type\":\"notice\",\"message\":\"";
        // Pads the JSON to exactly c.size bytes. The opening part has 28 and the ending 2, so
        // 65536 needs 65506 letters.
        text += std::string(c.size - text.size() - 2, 'a') + "\"}";
        if (c.binary)
            rig.Socket().PushBinary(OnlineCompression::Encode(Bytes(text)));
        else
            rig.Socket().PushText(text);
        rig.Settle();
        rig.transport.Deliver();
        if (c.accepted) {
            ASSERT_EQ(rig.received.size(), 1u) << c.name;
            EXPECT_EQ(rig.received[0].size(), c.size) << c.name;
            EXPECT_TRUE(rig.transport.Connected()) << c.name;
        } else {
            EXPECT_TRUE(rig.received.empty()) << c.name;
            // The close may come later than the quiet period in Settle, so it is polled for.
            ASSERT_TRUE(Eventually([&] {
                rig.transport.Deliver();
                return rig.closed == 1;
            })) << c.name;
            EXPECT_FALSE(rig.transport.Connected());
            if (c.binary) {
                EXPECT_NE(rig.transport.LastFault().find("Oversized network state"), std::string::npos);
            }
        }
    }
}

TEST(OnlineTransportTest, ReconnectAndRemoteClose) {
    Rig rig;
    rig.Open();
    rig.Socket().PushText("{\"type\":\"notice\"}");  // may or may not arrive before the reconnect
    rig.transport.Connect("ws://127.0.0.1:1/x?protocol=8", "t");
    // Checked without polling: the old socket must already be aborted when Connect returns.
    EXPECT_TRUE(rig.sockets.front()->Aborted());
    ASSERT_TRUE(Eventually([&] {
        rig.transport.Deliver();
        return rig.transport.Connected();
    }));
    EXPECT_EQ(rig.closed, 0);  // nothing from the old socket
    // One open from rig.Open and one from the reconnect.
    EXPECT_EQ(rig.opened, 2);

    rig.Socket().PushClose(4001);
    ASSERT_TRUE(Eventually([&] {
        rig.transport.Deliver();
        return rig.closed == 1;
    }));
    EXPECT_EQ(rig.transport.LastFault(), "remote close 4001");
    EXPECT_FALSE(rig.transport.Connected());

    // A refused connection reports its close too.
    Rig refused;
    // Has to be set before Connect, because the factory copies it into the socket that it makes.
    refused.refuse = true;
    refused.transport.Connect("ws://127.0.0.1:1/x", "");
    ASSERT_TRUE(Eventually([&] {
        refused.transport.Deliver();
        return refused.closed == 1;
    }));
    EXPECT_EQ(refused.opened, 0);
    EXPECT_EQ(refused.transport.LastFault(), "WebSocket refused");
}

}  // namespace
}  // namespace KagiroRacing
