// The online pages against the real relay in-process: "ann" clicks through the pages of the game, "bob"
// is a second online client driven by hand, and each side sees what the other's commands did.
#include <memory>
#include <string>

#include "tests/online/online_rig.h"
#include "tests/ui/online_pages_fixture.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Testing {
namespace {

class OnlinePagesOverRelay : public OnlinePagesTest {
protected:
    void SetUp() override {
        OnlinePagesTest::SetUp();
        clock = world.net.now.load();
        ASSERT_TRUE(Until([this] { return client->Connected() && bob.client.Connected(); }));
    }
    std::shared_ptr<OnlineSocket> NewSocket() override {
        annSocket = std::make_shared<MemorySocket>(world.net, "ann");
        return annSocket;
    }
    // One frame on both sides: ann's messages go out, the relay and bob run, and what reached ann is
    // delivered in the game's next frame.
    void Tick() {
        while (client->transport.StepSendLoop()) {
        }
        world.Step();
        clock = world.net.now.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (annSocket && !annSocket->Quiet() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        Step();
    }
    template <typename F>
    bool Until(F condition, int frames = 600) {
        for (int i = 0; i < frames && !condition(); ++i) Tick();
        return condition();
    }
    static bool Has(const std::deque<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    World world;
    Player& bob = world.Add("bob", false);
    std::shared_ptr<MemorySocket> annSocket;
};

TEST_F(OnlinePagesOverRelay, FriendsInviteChooseChatAndJoin) {
    // A friend request typed on the key grid, accepted on the other side.
    for (const char* key : {"b", "o", "b"}) Click(key);
    Click("申请好友");
    ASSERT_TRUE(Until([this] { return !bob.client.Incoming.empty(); }));
    EXPECT_EQ(bob.client.Incoming[0].id, "ann");
    EXPECT_TRUE(Until([this] { return Shown("待对方同意：1"); }));
    bob.client.Command("accept_friend", "ann", "");
    ASSERT_TRUE(Until([this] { return Shown("bob · 在线"); }));

    // A direct chat both ways.
    Click("聊天");
    for (const char* key : {"h", "i"}) Click(key);
    Press(399, 797, 122, 43);
    ASSERT_TRUE(Until([this] { return Has(bob.client.DirectChats["ann"], "ann：hi"); }));
    EXPECT_TRUE(Until([this] { return Shown("我：hi"); }));
    bob.client.Command("dm", "ann", "你好");
    EXPECT_TRUE(Until([this] { return Shown("bob：你好"); }));

    // The invitation opens a lobby; bob accepts it.
    Press(412, 322, 108, 35);
    ASSERT_TRUE(Until([this] { return !bob.client.Invites.empty() && client->Room.has_value(); }));
    EXPECT_TRUE(Shown("赛前大厅"));
    EXPECT_TRUE(Shown("等待好友进入后开始选择"));
    OnlinePacket accept;
    accept.type = "accept_invite";
    accept.inviteToken = bob.client.Invites.back().inviteToken;
    bob.client.Send(accept);
    ASSERT_TRUE(Until([this] { return client->Room && client->Room->members.size() == 2; }));

    // First-come circuit and laps, a starting tyre and a room chat line.
    Click(TrackCatalog::Label("monza"));
    ASSERT_TRUE(Until([this] { return bob.client.Room && bob.client.Room->track == "monza"; }));
    EXPECT_EQ(bob.client.Room->track_owner, "ann");
    EXPECT_TRUE(Until([this] { return Text("剩余 5 秒 · ann 先选") != nullptr; }));
    Click("硬胎");
    ASSERT_TRUE(Until([this] {
        return bob.client.Room && bob.client.Room->members[0].tyre == 2 && bob.client.Room->members[0].tyre_chosen;
    }));
    EXPECT_TRUE(Shown("ann [房主] · 硬胎"));
    hud->netRoomText = "准备好了";
    Press(1333, 799, 174, 43);
    ASSERT_TRUE(Until([this] { return Has(bob.client.RoomChat, "ann：准备好了"); }));
    EXPECT_TRUE(Until([this] { return Shown("ann：准备好了"); }));

    // Once every choice has locked the host may start; here ann leaves instead, and bob, now hosting,
    // invites ann back in.
    EXPECT_TRUE(Until([this] { return Shown("开始比赛"); }));
    Click("离开大厅");
    ASSERT_TRUE(Until([this] { return bob.client.Room && bob.client.Room->members.size() == 1; }));
    bob.client.Command("invite", "ann", "");
    ASSERT_TRUE(Until([this] { return Shown("bob 邀请你比赛"); }));
    Click("接受邀请");
    ASSERT_TRUE(Until([this] { return client->Room && client->Room->members.size() == 2; }));
    EXPECT_EQ(client->Room->code, bob.client.Room->code);
    EXPECT_TRUE(Shown("等待房主开始"));
}

}  // namespace
}  // namespace KagiroRacing::Testing
