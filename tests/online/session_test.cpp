/*
 * Drives an online client through a simulated world with its own clock, network and sockets, and
 * checks what the client holds afterwards. Some tests hand JSON text straight to the message
 * handler, or fire the transport's close callback, so no connection is needed. The others step the
 * world until a socket opens, drops or is refused. In the tests that feed messages by hand, an
 * accepted greeting comes before the room, chat and race messages, and the checks build on the
 * state left by earlier messages in the same test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "online/online_client.h"
#include "tests/online/online_rig.h"

namespace KagiroRacing {
namespace {

using Testing::Player;
using Testing::World;

// The arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes. The default host is the id used by the greetings in these tests.
std::string Room(const std::string& code, const std::string& state, const std::string& host = "me") {
    return "{\"type\":\"room\",\"room\":{\"code\":\"" + code + "\",\"state\":\"" + state + "\",\"host\":\"" + host +
           "\"}}";
}

class OnlineSessionTest : public ::testing::Test {
protected:
    // Must stay the first member: the two references below are bound in declaration order and
    // point at what the world hands out.
    World world;
    Player& me = world.Add("me", false);
    OnlineClient& client = me.client;
};

TEST_F(OnlineSessionTest, ServerClockFromHelloAndPong) {
    me.clock = 50.0;
    client.Receive("{\"type\":\"hello\",\"id\":\"me\",\"protocol\":8,\"weatherSupported\":true,\"server_time\":1000.0}");
    EXPECT_EQ(client.MyId, "me");
    EXPECT_TRUE(client.Ready);
    // Server time 1000 minus local time 50 gives 950; the greeting sets the offset in one step,
    // unlike the pongs below.
    EXPECT_DOUBLE_EQ(client.clockOffset, 950.0);
    EXPECT_EQ(client.Message, "已连接 · 聊天仅在本次在线会话显示");
    EXPECT_EQ(client.Tracks.size(), 6u);
    EXPECT_EQ(client.Tracks[0].name, "卡吉罗赛道");

    struct Case {
        double error;
        double moved;
    };
    // The offset moves by a tenth of the error, at most 0.02 per pong in either direction: 0.05
    // gives 0.005, while 1.3 would give 0.13 and is held to 0.02.
    const Case cases[] = {{1.3, 0.02}, {0.05, 0.005}, {-1.0, -0.02}};
    for (const Case& c : cases) {
        const double before = client.clockOffset;
        // Sent at 50 with a round trip of 0.2 s: the error is rtt / 2 + server_time - now - offset.
        const double serverTime = c.error - 0.1 + me.clock + 0.2 + before;
        // The clock moves only after serverTime was computed, which is why that formula adds the
        // 0.2 itself. First case: server time is 1.3 - 0.1 + 50 + 0.2 + 950 = 1001.4, and on
        // arrival at 50.2 the error is 0.1 + 1001.4 - 50.2 - 950 = 1.3.
        me.clock += 0.2;
        // The echo is the local send time, so the ping is now minus echo, 200 ms. std::to_string
        // keeps six decimals, hence the 1e-6 tolerance on the offset.
        client.Receive("{\"type\":\"pong\",\"echo\":" + std::to_string(me.clock - 0.2) +
                       ",\"server_time\":" + std::to_string(serverTime) + "}");
        EXPECT_NEAR(client.clockOffset - before, c.moved, 1e-6) << c.error;
        EXPECT_NEAR(client.PingMilliseconds, 200.0f, 0.01f);
    }
    // A greeting with another protocol number takes readiness away even after an earlier one was
    // accepted.
    client.Receive("{\"type\":\"hello\",\"id\":\"me\",\"protocol\":7,\"weatherSupported\":true}");
    EXPECT_FALSE(client.Ready);
    EXPECT_EQ(client.Message, "客户端版本不匹配，请更新游戏");
}

TEST_F(OnlineSessionTest, RetryWaitsThenStops) {
    me.clock = 10.0;
    // Each loss in a row adds 2 s to the wait. The clock stays at 10, so the retry times are 12,
    // 14, 16, 18 and 20.
    const float waits[] = {2, 4, 6, 8, 10};
    for (float wait : waits) {
        client.transport.Closed();
        EXPECT_FLOAT_EQ(client.retryConnectAt, 10.0f + wait);
        EXPECT_EQ(client.Message, "连接中断，正在重连；原房间会话已结束。");
    }
    client.transport.Closed();
    // The sixth loss sets the retry time to infinity, which the clock never reaches, so no further
    // attempt is due.
    EXPECT_TRUE(std::isinf(client.retryConnectAt));
    EXPECT_EQ(client.Message, "无法连接联机服务，请重新登录或点击重连。");

    // An accepted greeting starts the count again; a refused one does not.
    client.failures = 3;
    client.Receive("{\"type\":\"hello\",\"protocol\":7,\"weatherSupported\":true}");
    EXPECT_EQ(client.failures, 3);
    client.Receive("{\"type\":\"hello\",\"protocol\":8,\"weatherSupported\":true}");
    EXPECT_EQ(client.failures, 0);
    client.transport.Closed();
    // With the count back at 0, this loss is the first again: 10 + 2 = 12.
    EXPECT_FLOAT_EQ(client.retryConnectAt, 12.0f);
}

TEST_F(OnlineSessionTest, ConnectsAsTheAccountAndReconnectsAfterDisconnect) {
    world.Step();
    ASSERT_TRUE(world.Until([&] { return client.Connected(); }, 60));
    EXPECT_EQ(client.MyId, "me");
    // Stops the test here if no socket was made, since back() on an empty vector is undefined.
    ASSERT_FALSE(me.sockets.empty());
    EXPECT_EQ(me.sockets.back()->url, "wss://127.0.0.1:8443/games/kagiro-racing/api/online/ws?protocol=8&gzip=1");
    ASSERT_EQ(me.sockets.back()->headers.size(), 1u);
    // The session token travels in the request header and stays out of the URL.
    EXPECT_EQ(me.sockets.back()->headers[0].second, "Bearer session-token");
    // The first ping goes out right after the socket opened; the pong follows.
    ASSERT_TRUE(world.Until([&] { return client.PingMilliseconds >= 0.0f && client.clockOffset != 0.0; }, 10));

    const size_t before = me.sockets.size();
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    // A single step is enough: a deliberate disconnect is followed by a new socket at once,
    // without the back-off wait.
    world.Step();
    EXPECT_EQ(me.sockets.size(), before + 1);
    ASSERT_TRUE(world.Until([&] { return client.Connected(); }, 60));

    // Logging out closes the connection on the next step and clears the id.
    me.account.loggedIn = false;
    world.Step();
    EXPECT_FALSE(client.transport.Connected());
    EXPECT_TRUE(client.MyId.empty());
}

TEST_F(OnlineSessionTest, ServiceGoneRetriesWithBackoff) {
    ASSERT_TRUE(world.Until([&] { return client.Connected(); }, 60));
    // The network goes down before the close, so that the retry due 2 s later is refused.
    world.net.down = true;
    me.sockets.back()->RemoteClose(1001);
    ASSERT_TRUE(world.Until([&] { return client.failures == 1; }, 10));
    EXPECT_EQ(client.transport.LastFault(), "remote close 1001");
    // The tolerance leaves room for the clock to move on between scheduling the retry and this
    // check.
    EXPECT_NEAR(client.retryConnectAt - static_cast<float>(me.clock), 2.0f, 0.02f);
    // Refused attempts count as losses: 2 s, then 4 s, ...
    ASSERT_TRUE(world.Until([&] { return client.failures == 2; }, 200));
    EXPECT_NEAR(client.retryConnectAt - static_cast<float>(me.clock), 4.0f, 0.02f);
    world.net.down = false;
    ASSERT_TRUE(world.Until([&] { return client.Connected(); }, 400));
    // The greeting accepted on reconnecting clears the two losses.
    EXPECT_EQ(client.failures, 0);
}

TEST_F(OnlineSessionTest, ListsChatsAndRoomUpdates) {
    client.Receive("{\"type\":\"hello\",\"id\":\"me\",\"protocol\":8,\"weatherSupported\":true}");
    // Invitations: the same code keeps the newer; more than 8 drops the oldest.
    client.Receive("{\"type\":\"invite\",\"id\":\"a\",\"code\":\"R1\",\"inviteToken\":\"t1\"}");
    client.Receive("{\"type\":\"invite\",\"id\":\"a\",\"code\":\"R1\",\"inviteToken\":\"t2\"}");
    ASSERT_EQ(client.Invites.size(), 1u);
    EXPECT_EQ(client.Invites[0].inviteToken, "t2");
    EXPECT_EQ(client.Message, "a 邀请你进入赛前大厅");
    // R2 to R9 on top of R1 make nine invitations, so R1 is dropped and R2 becomes the front.
    for (int i = 2; i <= 9; ++i)
        client.Receive("{\"type\":\"invite\",\"id\":\"a\",\"code\":\"R" + std::to_string(i) + "\"}");
    ASSERT_EQ(client.Invites.size(), 8u);
    EXPECT_EQ(client.Invites.front().code, "R2");

    // Direct chats: the own echo is filed under the receiver.
    client.Receive("{\"type\":\"dm\",\"id\":\"me\",\"to\":\"bob\",\"text\":\"hi\"}");
    client.Receive("{\"type\":\"dm\",\"id\":\"bob\",\"to\":\"me\",\"text\":\"yo\"}");
    // Both directions land under the other person's id: the first by its receiver, the second by
    // its sender.
    ASSERT_EQ(client.DirectChats["bob"].size(), 2u);
    EXPECT_EQ(client.DirectChats["bob"][0], "我：hi");
    EXPECT_EQ(client.DirectChats["bob"][1], "bob：yo");
    client.Receive("{\"type\":\"chat_end\",\"id\":\"bob\"}");
    // Uses count() because operator[] would insert an empty chat and hide whether the entry was
    // removed.
    EXPECT_EQ(client.DirectChats.count("bob"), 0u);

    // Room chat: 60 lines; a new code starts a new chat, the same code keeps it.
    client.Receive(Room("AB", "lobby"));
    for (int i = 0; i < 61; ++i)
        client.Receive("{\"type\":\"room_chat\",\"room_code\":\"AB\",\"id\":\"x\",\"text\":\"" + std::to_string(i) + "\"}");
    ASSERT_EQ(client.RoomChat.size(), 60u);
    EXPECT_EQ(client.RoomChat.front(), "x：1");
    // A line for a room other than the current one is ignored. The list is already full, so its
    // size alone would not show an added line.
    client.Receive("{\"type\":\"room_chat\",\"room_code\":\"ZZ\",\"id\":\"x\",\"text\":\"other room\"}");
    EXPECT_EQ(client.RoomChat.size(), 60u);
    client.Receive(Room("AB", "lobby"));
    EXPECT_EQ(client.RoomChat.size(), 60u);
    client.Receive(Room("CD", "lobby"));
    EXPECT_TRUE(client.RoomChat.empty());

    client.Receive("{\"type\":\"room_left\",\"message\":\"bye\"}");
    EXPECT_FALSE(client.Room.has_value());
    EXPECT_EQ(client.Message, "bye");
    // Unreadable messages change nothing.
    client.Receive("{\"type\":\"room\",\"room\":5}");
    client.Receive("garbage");
    // The room was emptied by room_left above, and neither a room that is not an object nor text
    // that is not JSON brings one back.
    EXPECT_FALSE(client.Room.has_value());
}

TEST_F(OnlineSessionTest, LobbyRoomEndsTheRaceViewAndWatchedCarSkipsDoneCars) {
    client.Receive("{\"type\":\"hello\",\"id\":\"me\",\"protocol\":8,\"weatherSupported\":true}");
    client.Receive("{\"type\":\"load\",\"room\":{\"code\":\"AB\",\"state\":\"loading\",\"host\":\"me\",\"race\":\"r1\","
                   "\"track\":\"kagiro\",\"race_laps\":1,\"roster\":[{\"id\":\"me\",\"skin\":1,\"grid\":0,\"slot\":0},"
                   "{\"id\":\"b\",\"skin\":2,\"grid\":1,\"slot\":1},{\"id\":\"c\",\"skin\":3,\"grid\":2,\"slot\":2}]}}");
    ASSERT_TRUE(client.Loaded());
    ASSERT_EQ(me.race.cars.size(), 3u);
    EXPECT_EQ(me.race.cars[0]->networkId, "me");
    EXPECT_EQ(me.race.state, RaceState::Countdown);

    // Index 7 is past the three cars and is held to the last one, index 2; wrapping it would have
    // given 7 % 3 = 1.
    client.SpectatedIndex = 7;
    EXPECT_EQ(client.WatchedCar(), me.race.cars[2].get());
    me.race.cars[2]->retired = true;
    // With the last car retired the search goes on past the end and starts again at index 0.
    EXPECT_EQ(client.WatchedCar(), me.race.cars[0].get());

    // The room code is unchanged, so it is the lobby state that closes the race view and returns
    // the race to the menu.
    client.Receive(Room("AB", "lobby"));
    EXPECT_FALSE(client.Loaded());
    EXPECT_EQ(me.race.state, RaceState::Menu);
    EXPECT_TRUE(me.race.OnlineRaceId().empty());
}

TEST_F(OnlineSessionTest, RosterValuesOutsideTheTablesAreSkipped) {
    client.Receive("{\"type\":\"hello\",\"id\":\"me\",\"protocol\":8,\"weatherSupported\":true}");
    client.Receive("{\"type\":\"load\",\"room\":{\"code\":\"AB\",\"state\":\"loading\",\"host\":\"me\",\"race\":\"r1\","
                   "\"track\":\"nowhere\",\"race_laps\":2,\"roster\":[{\"id\":\"me\",\"skin\":9,\"grid\":0},"
                   "{\"id\":\"b\",\"skin\":2,\"grid\":11},{\"id\":\"c\",\"skin\":3,\"grid\":2,\"tyre\":7},"
                   "{\"id\":\"d\",\"skin\":4,\"grid\":3}]}}");
    ASSERT_TRUE(client.Loaded());
    // Skin 9, grid 11 and tyre 7 each rule out their own entry, which leaves d. The race still
    // loads although the local player's car is among those skipped.
    ASSERT_EQ(me.race.cars.size(), 1u);
    EXPECT_EQ(me.race.cars[0]->networkId, "d");
    EXPECT_EQ(me.race.track->Definition().Id, "kagiro");  // an unknown circuit falls back to the first

    // A roster with nobody left builds no race view.
    client.Receive("{\"type\":\"load\",\"room\":{\"code\":\"AB\",\"state\":\"loading\",\"host\":\"me\",\"race\":\"r2\","
                   "\"roster\":[{\"id\":\"me\",\"skin\":-1}]}}");
    // Race r1 was loaded until now, so this also shows that the old view is not kept when the new
    // roster comes out empty.
    EXPECT_FALSE(client.Loaded());
}

}  // namespace
}  // namespace KagiroRacing
