/*
 * Exercises the online pages by feeding hand-made server packets to the client and clicking, then
 * checks the drawn text, the HUD's fields and the packets sent back. Sent and SentOne drain what
 * has gone out since the last read, so each check starts from an empty list and an unread packet
 * would spill into the next one. The manual clock moves just where a test adds to it, which keeps
 * the countdown texts exact. ConnectAndGreet has to come before room or friend packets are useful,
 * because the pages draw little more than a reconnect prompt while offline.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/input/touch_screen_keyboard.h"
#include "engine/render/camera.h"
#include "presentation/car_presenter.h"
#include "presentation/formula_model.h"
#include "tests/ui/online_pages_fixture.h"
#include "track/track_catalog.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing::Testing {
namespace {

using OnlinePortal = OnlinePagesTest;

TEST_F(OnlinePortal, APlayerWhoIsNotLoggedInIsSentToTheLogin) {
    game->accounts->User.reset();
    game->accounts->Page = PortalPage::Online;
    Repaint();
    EXPECT_EQ(game->accounts->Page, PortalPage::Login);
    EXPECT_EQ(game->accounts->Message, "登录后可添加好友并联机");
}

TEST_F(OnlinePortal, OfflineShowsTheMessageAndReconnects) {
    ConnectAndGreet();
    client->Disconnect();
    client->Message = "无法连接联机服务，请重新登录或点击重连。";
    ASSERT_FALSE(client->Connected());
    EXPECT_TRUE(Shown("互联网联机 · 我的玩家 ID：ann"));
    EXPECT_TRUE(Shown("无法连接联机服务，请重新登录或点击重连。"));
    EXPECT_FALSE(Shown("申请好友")) << "nothing else is drawn while offline";
    EXPECT_FALSE(Shown("输入键盘"));
    // Holding the old socket keeps it alive, so the new one cannot be allocated at the same
    // address and the comparison below is a true test of a new connection.
    const auto before = socket;
    Click("重新连接");
    EXPECT_EQ(client->Message, "正在连接互联网联机服务…");
    EXPECT_NE(socket, before) << "a new connection is opened";
    Click("返回单机设置");
    EXPECT_EQ(game->accounts->Page, PortalPage::Settings);
}

TEST_F(OnlinePortal, TheSetUpPageOpensTheOnlinePortal) {
    game->accounts->Page = PortalPage::Settings;
    Click("互联网联机 · 2–4 人");
    EXPECT_EQ(game->accounts->Page, PortalPage::Online);
    ConnectAndGreet();
    EXPECT_TRUE(Shown("先输入朋友的账号 ID 发送申请"));
    EXPECT_TRUE(Shown("在线好友点击邀请，即可进入赛前大厅"));
}

TEST_F(OnlinePortal, AFriendIdIsTypedOnTheKeyGridAndRequested) {
    ConnectAndGreet();
    ASSERT_EQ(hud->netActive, "netfriend");
    // Seven keys are clicked but five characters arrive: @ and ! are dropped, leaving ann_7.
    for (const char* key : {"a", "@", "n", "!", "n", "_", "7"}) Click(key);
    EXPECT_EQ(hud->netFriend, "ann_7") << "the id grid refuses symbols other than _";
    Click("大写");
    Click("B");
    EXPECT_EQ(hud->netFriend, "ann_7B");
    Click("删除");
    Click("空格");
    EXPECT_EQ(hud->netFriend, "ann_7") << "an id takes no blank";
    EXPECT_TRUE(Shown("ann_7")) << "the field and the keyboard show the typed id";
    // The blanks around the name are there to be trimmed: the request must carry bob_2 alone.
    // Sending also empties the field, so the 30 letters typed below start from nothing and stop at
    // the limit of 24.
    hud->netFriend = "  bob_2 ";
    Click("申请好友");
    const OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "request_friend");
    EXPECT_EQ(sent.id, "bob_2");
    EXPECT_EQ(hud->netFriend, "");
    for (int i = 0; i < 30; ++i) hud->NetKey("x");
    EXPECT_EQ(hud->netFriend.size(), 24u);
}

TEST_F(OnlinePortal, TheSystemKeyboardTypesChatButNeverIds) {
    ConnectAndGreet();
    // The id field is active at this point, so the click has to move the input to the direct chat
    // field before the system keyboard is asked for.
    Click("系统键盘 / 中文输入");
    EXPECT_EQ(hud->netActive, "netdirect");
    EXPECT_EQ(hud->pendingMobileField, "netdirect");
    EXPECT_EQ(hud->pendingMobileLabel, "中文聊天输入");
    EXPECT_EQ(hud->pendingMobileMax, 240);
    EXPECT_FALSE(hud->pendingMobileSecret);
    // The request is pending first and the keyboard appears some frames later, so the test steps
    // until it exists, for at most 120 frames. The typed text likewise reaches the field on the
    // Step after TypeText.
    for (int i = 0; i < 120 && hud->mobileKeyboard == nullptr; ++i) Step();
    ASSERT_NE(hud->mobileKeyboard, nullptr);
    script->TypeText("你好 bob");
    Step();
    EXPECT_EQ(hud->netDirect, "你好 bob");
    Click("清空");
    EXPECT_EQ(hud->netDirect, "");
}

TEST_F(OnlinePortal, ChatTargetsTakeAnyCharacterUpToTheirLimit) {
    ConnectAndGreet();
    Click("好友聊天");
    for (const char* key : {"h", "@", "!", "?"}) Click(key);
    EXPECT_EQ(hud->netDirect, "h@!?");
    EXPECT_EQ(hud->netFriend, "");
    // Four characters are already in the field, so the limit of 240 covers the whole text and not
    // just the new keys. All of them are single-byte, which makes size() equal to the character
    // count here.
    for (int i = 0; i < 300; ++i) hud->NetKey("z");
    EXPECT_EQ(hud->netDirect.size(), 240u);
    EXPECT_FALSE(Shown("大厅聊天")) << "the room target is offered in a room only";
}

TEST_F(OnlinePortal, NineFriendsArePagedFourARowAndTheLastPageHoldsOne) {
    ConnectAndGreet();
    std::vector<OnlinePerson> friends;
    // Odd numbers are online and even ones offline, so both label colours can be checked on the
    // first page.
    for (int i = 1; i <= 9; ++i) friends.push_back(Person("f" + std::to_string(i), i % 2 == 1));
    Social(friends, {}, {Person("carl", false), Person("dora", false)});
    EXPECT_TRUE(Shown("好友 9"));
    EXPECT_TRUE(Shown("申请 0"));
    EXPECT_TRUE(Shown("待对方同意：2"));
    const engine::RecordedText* first = Text("f1 · 在线");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->color, hud->white);
    const engine::RecordedText* second = Text("f2 · 离线");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->color, hud->muted);
    EXPECT_FALSE(Shown("f5 · 在线"));
    // Nine friends fill pages 0 and 1 with four rows each and leave f9 alone on page 2. A third
    // click goes past the end, and the page number is brought back when the list is next drawn.
    Click("下一页");
    Click("下一页");
    EXPECT_TRUE(Shown("f9 · 在线"));
    EXPECT_FALSE(Shown("f8 · 离线"));
    Click("下一页");
    Repaint();
    EXPECT_EQ(hud->friendPage, 2) << "the next pass clamps the page";
    EXPECT_TRUE(Shown("f9 · 在线"));
    Click("上一页");
    EXPECT_TRUE(Shown("f5 · 在线"));
    Click("好友 9");
    EXPECT_EQ(hud->friendPage, 0);
}

TEST_F(OnlinePortal, RequestsAreAcceptedOrDeclined) {
    ConnectAndGreet();
    Social({}, {Person("eve", true), Person("finn", false)});
    Click("申请 2");
    EXPECT_TRUE(hud->requestTab);
    EXPECT_TRUE(Shown("eve"));
    EXPECT_TRUE(Shown("finn"));
    // Rows are 43 units apart, at y 322 and 365, and each has its buttons at x 294 and 412.
    // Pressing by position picks the row, which a label repeated on every row could not do.
    Press(294, 322, 108, 35);  // the first row's "同意"
    OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "accept_friend");
    EXPECT_EQ(sent.id, "eve");
    Press(412, 365, 108, 35);  // the second row's "拒绝"
    sent = SentOne();
    EXPECT_EQ(sent.type, "reject_friend");
    EXPECT_EQ(sent.id, "finn");
    // A social packet replaces the lists as a whole, so an empty one removes both requests.
    Social({}, {});
    EXPECT_TRUE(Shown("暂无待处理申请"));
}

// The invite button of the first friend row, after the given room update.
TEST_F(OnlinePortal, InvitesGoToOnlineFriendsWhileTheRoomHasSpace) {
    ConnectAndGreet();
    Social({Person("bob", true), Person("cid", false)});
    // Cid is in the second row, at y 365. Neither the invite button nor the chat button beside it
    // may act for a friend who is offline.
    Press(412, 365, 108, 35);  // an offline friend
    EXPECT_TRUE(Sent().empty());
    Press(294, 365, 108, 35);
    EXPECT_EQ(hud->netPeer, "") << "no chat with an offline friend";
    Press(412, 322, 108, 35);
    OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "invite");
    EXPECT_EQ(sent.id, "bob");

    // An invitation needs a room in the lobby state with fewer than four members. Three in the
    // lobby pass and four do not, while two in a loading or finished room are refused for the
    // state alone.
    const struct {
        const char* state;
        int members;
        bool invites;
    } cases[] = {{"lobby", 3, true}, {"lobby", 4, false}, {"loading", 2, false}, {"results", 2, false}};
    for (const auto& c : cases) {
        OnlineRoom room = Lobby({"ann", "dan", "eli", "fay"});
        // Cuts the four-name lobby down to the wanted count from the end, so ann stays in it and
        // bob, the friend being invited, is never a member.
        room.members.resize(static_cast<std::size_t>(c.members));
        room.state = c.state;
        RoomUpdate(room);
        Press(412, 322, 108, 35);
        EXPECT_EQ(Sent().size(), c.invites ? 1u : 0u) << c.state << " " << c.members;
    }
}

TEST_F(OnlinePortal, ADirectChatOpensSendsAndScrollsToItsLastLine) {
    ConnectAndGreet();
    Social({Person("bob", true)});
    EXPECT_TRUE(Shown("好友聊天 · 选择在线好友"));
    Click("聊天");
    EXPECT_EQ(hud->netPeer, "bob");
    EXPECT_EQ(hud->netActive, "netdirect");
    EXPECT_TRUE(Shown("与 bob 聊天"));
    Press(399, 797, 122, 43);
    EXPECT_TRUE(Sent().empty()) << "a blank text is not sent";
    for (int i = 0; i < 12; ++i) {
        OnlinePacket dm;
        dm.type = "dm";
        dm.id = "bob";
        dm.to = "ann";
        dm.text = "line " + std::to_string(i);
        Server(dm);
    }
    EXPECT_TRUE(Shown("bob：line 0"));
    // Puts the box back at its top so that the scroll checked below can only come from sending the
    // message.
    hud->directScroll = {0.0f, 0.0f};
    for (const char* key : {"h", "i"}) Click(key);
    Press(399, 797, 122, 43);
    const OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "dm");
    EXPECT_EQ(sent.id, "bob");
    EXPECT_EQ(sent.text, "hi");
    EXPECT_EQ(hud->netDirect, "");
    // The sent "hi" is not among the lines yet, since no server packet has brought it back. The
    // twelve received lines give 466 units of content, so the last one is in view at a scroll of
    // 272.
    Repaint();
    // Twelve lines of 30 + 8 units and the top margin, in a 194-unit box.
    EXPECT_FLOAT_EQ(hud->directScroll.y, 10.0f + 12 * 38.0f - 194.0f);
    EXPECT_TRUE(Shown("仅本次会话显示，双方离线后清空"));
}

TEST_F(OnlinePortal, TheNewestTwoInvitationsAreOfferedAndOneIsAccepted) {
    ConnectAndGreet();
    for (const char* id : {"bob", "cid", "dan"}) {
        OnlinePacket invite;
        invite.type = "invite";
        invite.id = id;
        invite.code = std::string("room-") + id;
        invite.inviteToken = std::string("token-") + id;
        Server(invite);
    }
    // One repaint serves all three lookups, so the two rectangles belong to the same frame and
    // their heights can be compared.
    Repaint();
    const engine::RecordedText* newest = recorder.FindText("dan 邀请你比赛");
    const engine::RecordedText* next = recorder.FindText("cid 邀请你比赛");
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_LT(newest->rect.y, next->rect.y);
    EXPECT_EQ(recorder.FindText("bob 邀请你比赛"), nullptr);
    // Both offers carry this label and the click lands on the upper one, dan's. The accepted
    // invitation leaves the list without waiting for a server reply, which moves bob up into the
    // two that are shown.
    Click("接受邀请");
    const OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "accept_invite");
    EXPECT_EQ(sent.inviteToken, "token-dan");
    ASSERT_EQ(client->Invites.size(), 2u);
    EXPECT_EQ(client->Invites.back().id, "cid");
    EXPECT_TRUE(Shown("bob 邀请你比赛"));
}

TEST_F(OnlinePortal, TheOnlineClientClearsTheTypedTexts) {
    ConnectAndGreet();
    hud->netPeer = "bob";
    hud->netDirect = "half a line";
    OnlinePacket end;
    end.type = "chat_end";
    end.id = "cid";
    Server(end);
    EXPECT_EQ(hud->netDirect, "half a line") << "another peer's chat ended";
    end.id = "bob";
    Server(end);
    EXPECT_EQ(hud->netDirect, "");

    RoomUpdate(Lobby({"ann", "bob"}));
    Repaint();
    EXPECT_EQ(hud->shownRoom, "R7K2");
    hud->netRoomText = "see you";
    // There is no repaint between this packet and the checks, so the client's handling of
    // room_left must itself clear the room code and the draft. Disconnect is held to the same rule
    // below.
    OnlinePacket left;
    left.type = "room_left";
    Server(left);
    EXPECT_EQ(hud->shownRoom, "");
    EXPECT_EQ(hud->netRoomText, "");

    hud->netFriend = "zed";
    hud->netDirect = "x";
    client->Disconnect();
    EXPECT_EQ(hud->netFriend, "");
    EXPECT_EQ(hud->netPeer, "");
    EXPECT_EQ(hud->netDirect, "");
}

using OnlineLobby = OnlinePagesTest;

TEST_F(OnlineLobby, OneMemberWaitsForFriends) {
    ConnectAndGreet();
    RoomUpdate(Lobby({"ann"}));
    EXPECT_TRUE(Shown("赛前大厅"));
    EXPECT_TRUE(Shown("等待好友进入后开始选择"));
    EXPECT_TRUE(Shown("ann [房主] · 中胎（默认）"));
    EXPECT_TRUE(Shown("双方均可选择"));
    // The three attempts share one check: Sent would return a packet from any of them.
    Click("开始比赛");
    Click(TrackCatalog::Label("silverstone"));
    Press(745 + 260 - 50, 350, 50, 42);  // the laps "+"
    EXPECT_TRUE(Sent().empty()) << "nothing can be chosen or started alone";
}

TEST_F(OnlineLobby, ChoicesOpenAndLockOnTheServerClock) {
    ConnectAndGreet();
    OnlineRoom room = Lobby({"ann", "bob"});
    room.track_owner = "bob";
    // The remaining time is rounded up to whole seconds: 7.2 shows as 8, 3.5 as 4 and 9.1 as 10.
    room.track_deadline = ServerNow() + 7.2;
    room.laps_deadline = ServerNow() + 3.5;
    room.laps_owner = "ann";
    room.members[0].tyre_deadline = ServerNow() + 9.1;
    room.members[1].tyre_deadline = ServerNow() + 9.1;
    room.members[1].tyre = 2;
    room.members[1].tyre_chosen = true;
    RoomUpdate(room);
    EXPECT_TRUE(Shown("剩余 8 秒 · bob 先选"));
    EXPECT_TRUE(Shown("剩余 4 秒 · ann 先选"));
    EXPECT_TRUE(Shown("bob · 硬胎"));
    EXPECT_TRUE(Shown("选胎剩余 10 秒 · 不选择默认中胎"));
    EXPECT_TRUE(Shown("等待选择结束"));

    // Bob is named as the first to choose the circuit, yet ann's click is still sent. Until the
    // deadline the page leaves it to the server to settle who came first.
    Click(TrackCatalog::Label("monaco"));
    OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "settings");
    EXPECT_EQ(sent.choice, "track");
    EXPECT_EQ(sent.track, "monaco");
    Press(745 + 260 - 50, 350, 50, 42);
    sent = SentOne();
    EXPECT_EQ(sent.choice, "laps");
    EXPECT_EQ(sent.laps, 6);
    Click("软胎");
    sent = SentOne();
    EXPECT_EQ(sent.type, "tyre");
    EXPECT_EQ(sent.tyre, 0);
    Click("等待选择结束");
    EXPECT_TRUE(Sent().empty());

    // The laps choice had 3.5 seconds and is now closed, while the circuit has 2.2 left and the
    // tyres 4.1.
    clock += 5.0;  // the laps choice locks, the others stay open
    EXPECT_TRUE(Shown("已锁定 · ann 先选"));
    Press(745 + 260 - 50, 350, 50, 42);
    EXPECT_TRUE(Sent().empty());
    Click(TrackCatalog::Label("spa"));
    EXPECT_EQ(SentOne().track, "spa");

    // Ten seconds have gone by in all, past the 7.2 of the circuit and the 9.1 of the tyres, so
    // the waiting button has become the start button.
    clock += 5.0;  // every deadline has passed
    EXPECT_TRUE(Shown("轮胎已锁定 · 赛道和圈数分别以先选者为准"));
    Click("硬胎");
    EXPECT_TRUE(Sent().empty()) << "the tyre is locked";
    Click("开始比赛");
    EXPECT_EQ(SentOne().type, "start");
}

TEST_F(OnlineLobby, GuestsWaitForTheHostAndTheRoomDocumentNamesTheDefaultTyre) {
    ConnectAndGreet();
    OnlineRoom room = Lobby({"bob", "ann"});
    room.host = "bob";
    room.members[1].tyre_deadline = ServerNow() + 2.0;
    // The room's document changes the default named in the hint to tyre 0, the soft one. Bob's row
    // still reads medium because it shows the tyre 1 stored for him as a member.
    room.tuning = OnlineTuning{engine::JsonValue::parse(R"({"lobbyDefaultTyre":0})")};
    RoomUpdate(room);
    EXPECT_TRUE(Shown("bob [房主] · 中胎（默认）"));
    EXPECT_TRUE(Shown("选胎剩余 2 秒 · 不选择默认软胎"));
    Click("等待房主开始");
    EXPECT_TRUE(Sent().empty());
    // The room is dropped as soon as the leave packet goes out, with no answer from the server,
    // and the page falls back to the keyboard.
    Click("离开大厅");
    EXPECT_EQ(SentOne().type, "leave");
    EXPECT_FALSE(client->Room.has_value());
    EXPECT_TRUE(Shown("输入键盘"));
}

TEST_F(OnlineLobby, RoomChatSendsFromTheLobbyAndFromTheKeyboard) {
    ConnectAndGreet();
    RoomUpdate(Lobby({"ann", "bob"}));
    // Ten lines need 390 units in a box of 184, so there is something to scroll: the last line is
    // in view at 206.
    for (int i = 0; i < 10; ++i) RoomChatLine("bob", "go " + std::to_string(i));
    EXPECT_TRUE(Shown("bob：go 0"));
    Press(1333, 799, 174, 43);
    EXPECT_TRUE(Sent().empty()) << "a blank text is not sent";
    hud->netRoomText = "ready";
    Press(1333, 799, 174, 43);
    OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "room_chat");
    EXPECT_EQ(sent.id, "");
    EXPECT_EQ(sent.text, "ready");
    EXPECT_EQ(hud->netRoomText, "");
    Repaint();
    EXPECT_FLOAT_EQ(hud->roomScroll.y, 10.0f + 10 * 38.0f - 184.0f) << "the box shows its last line";

    // An offset of 40 is neither the top nor the end, so a jump either way after the keyboard's
    // send would show.
    hud->roomScroll = {0.0f, 40.0f};
    Click("打开键盘");
    EXPECT_TRUE(hud->netKeyboard);
    EXPECT_EQ(hud->netActive, "netroom");
    EXPECT_TRUE(Shown("大厅消息"));
    for (const char* key : {"g", "o", "!"}) Click(key);
    Press(1310, 767, 194, 43);
    sent = SentOne();
    EXPECT_EQ(sent.text, "go!");
    EXPECT_FLOAT_EQ(hud->roomScroll.y, 40.0f) << "a send from the keyboard keeps the scroll";
    Click("返回大厅");
    EXPECT_FALSE(hud->netKeyboard);
    EXPECT_TRUE(Shown("全员加载完成后统一发车"));

    // A field click in a room brings the keyboard back.
    Press(69, 210, 319, 43);
    EXPECT_EQ(hud->netActive, "netfriend");
    EXPECT_TRUE(hud->netKeyboard);

    // The draft belongs to the first room. When the page is drawn with a different room code it
    // discards the text, so a line meant for one room cannot be sent to another.
    hud->netRoomText = "draft";
    OnlineRoom other = Lobby({"ann", "bob"});
    other.code = "Q9";
    RoomUpdate(other);
    Repaint();
    Click("返回大厅");
    EXPECT_EQ(hud->netRoomText, "") << "another room starts with an empty chat input";
    EXPECT_EQ(hud->shownRoom, "Q9");
    EXPECT_FLOAT_EQ(hud->roomScroll.y, 0.0f);
}

// A race that has ended for this player: the client watches, with results in the room.
class SpectatorRoom : public OnlinePagesTest {
protected:
    // Puts ann in a room as a finisher in second place, with the state and joined names the test
    // asks for. The time of 312.25 seconds reads 05:12.250 on the page, and the join deadline of
    // 6.4 seconds rounds up to 7.
    void Watch(const std::string& state, bool completed, std::vector<std::string> joined = {}) {
        ConnectAndGreet();
        OnlineRoom room = Lobby({"ann", "bob"});
        room.state = state;
        room.laps = 7;
        room.join_deadline = ServerNow() + 6.4;
        room.joined = std::move(joined);
        OnlineResult mine;
        mine.id = "ann";
        mine.rank = 2;
        mine.finished = true;
        mine.finish = 312.25;
        room.results.push_back(mine);
        RoomUpdate(room);
        // No load packet is sent here, so the two client flags are written directly. Completed is
        // false for a race still running and true once the results are in.
        client->loaded = true;
        client->completed = completed;
        ASSERT_TRUE(client->Spectating());
    }
};

TEST_F(SpectatorRoom, TheHostSetsTheRematchLapsAndJoins) {
    Watch("results", true);
    EXPECT_TRUE(Shown("房间 R7K2 · 最终结算"));
    EXPECT_TRUE(Shown("你已完赛 · 第 2 名 · 05:12.250"));
    EXPECT_TRUE(Shown("最终排名"));
    EXPECT_TRUE(Shown("7 圈")) << "the stepper starts at the room's laps";
    EXPECT_TRUE(Shown("1–50圈 · 自动同步"));
    EXPECT_TRUE(Shown("首位点击后，全房间有8秒决定是否加入"));
    // The plus button is the last 47 units of a stepper 319 wide. One press takes the room's 7
    // laps to 8, and the page goes on showing 8 although the room it holds still says 7.
    Press(1236 + 319 - 47, 509, 47, 39);
    const OnlinePacket laps = SentOne();
    EXPECT_EQ(laps.type, "settings");
    EXPECT_EQ(laps.choice, "laps");
    EXPECT_EQ(laps.laps, 8);
    EXPECT_TRUE(Shown("8 圈")) << "the host's value stands until the room changes race";
    Click("再比一局");
    EXPECT_EQ(SentOne().type, "rematch");
    Click("退出房间");
    EXPECT_EQ(SentOne().type, "leave");
    EXPECT_FALSE(client->Room.has_value());
}

TEST_F(SpectatorRoom, JoiningCountsDownAndLocksTheLaps) {
    Watch("joining", true, {"ann", "bob"});
    EXPECT_TRUE(Shown("7圈 · 已锁定"));
    EXPECT_TRUE(Shown("加入下一局倒计时 7 秒"));
    EXPECT_TRUE(Shown("已加入：ann、bob"));
    EXPECT_TRUE(Shown("未加入者将返回联机主界面"));
    Click("已加入下一局");
    EXPECT_TRUE(Sent().empty()) << "already joined";
    // The deadline is now 3.6 seconds in the past, and the countdown has to stop at 0 instead of
    // going negative.
    clock += 10.0;
    EXPECT_TRUE(Shown("加入下一局倒计时 0 秒"));
}

TEST_F(SpectatorRoom, ARunningRaceIsWatchedWithRoomChat) {
    Watch("racing", false);
    EXPECT_TRUE(Shown("房间 R7K2 · 比赛实况 / 观赛大厅"));
    EXPECT_TRUE(Shown("其余选手仍在比赛；全部完赛或退赛后可再来一局"));
    EXPECT_TRUE(Shown("实时名次 / 剩余选手圈数"));
    EXPECT_TRUE(Shown("房主 ann · " + TrackCatalog::Label("kagiro") + " · 本场 " +
                      std::to_string(session().RaceLaps()) + " 圈"));
    EXPECT_EQ(recorder.FindTextContaining("比赛中 · 0 / ") != nullptr, true);
    // The starting index is remembered and not assumed: the test asks just that the button moves
    // to another car.
    const int watched = client->SpectatedIndex;
    Click("切换观赛车辆");
    EXPECT_NE(client->SpectatedIndex, watched);
    for (int i = 0; i < 6; ++i) RoomChatLine("bob", "lap " + std::to_string(i));
    Click("点击输入房间聊天消息");
    EXPECT_EQ(hud->pendingMobileField, "netroom");
    EXPECT_EQ(hud->pendingMobileMax, 240);
    // The text comes in as JSON naming its field, so no keys need to be clicked. After the send,
    // six lines make 238 units in a box of 76, which puts the end at 162.
    hud->SetPortalField(R"({"key":"netroom","value":"nice pass"})");
    hud->roomScroll = {0.0f, 0.0f};
    Press(839, 820, 182, 44);
    const OnlinePacket sent = SentOne();
    EXPECT_EQ(sent.type, "room_chat");
    EXPECT_EQ(sent.text, "nice pass");
    Repaint();
    EXPECT_FLOAT_EQ(hud->roomScroll.y, 10.0f + 6 * 38.0f - 76.0f);
}

TEST_F(SpectatorRoom, TheMasksLeaveTheCameraWindowOpen) {
    Watch("racing", false);
    const engine::Rect view = RaceHUD::SpectatorViewport();
    // The window spans 38 to 1022 across and 178 to 678 down in the 1600 by 900 band. The viewport
    // is a fraction of the screen measured from the bottom, hence 1 - 678 / 900 for y.
    EXPECT_FLOAT_EQ(view.x, 38.0f / 1600.0f);
    EXPECT_FLOAT_EQ(view.y, 1.0f - 678.0f / 900.0f);
    EXPECT_FLOAT_EQ(view.width, 984.0f / 1600.0f);
    EXPECT_FLOAT_EQ(view.height, 500.0f / 900.0f);
    if (game->raceCamera != nullptr) {
        Step();
        EXPECT_EQ(game->raceCamera->ViewportRect(), view) << "the camera draws in the window";
    }
    // On a wider screen the band is centred: the window moves with it.
    engine::Gui::SetScreenSize({2400.0f, 900.0f});
    // The 800 extra units are split evenly, so the window starts at 400 + 38 = 438 of 2400.
    EXPECT_FLOAT_EQ(RaceHUD::SpectatorViewport().x, (400.0f + 38.0f) / 2400.0f);
    Repaint();
    EXPECT_FLOAT_EQ(hud->portalOffset, 400.0f);
    // Counts the quads in the exact ink colour, so another one drawn in that colour would break
    // the check as surely as a missing mask.
    int masks = 0;
    for (const engine::RecordedQuad& quad : recorder.Quads())
        if (quad.color == hud->ink) ++masks;
    EXPECT_EQ(masks, 4);
}

// The race view of a room, from its loading to the lobby after it.
class OnlineRaceView : public OnlinePagesTest {
protected:
    OnlineRoom Loading() const {
        OnlineRoom room = Lobby({"ann", "bob"});
        room.state = "loading";
        room.race_laps = 3;
        // The roster is copied before bob's slot, grid place and skin are set, so those values
        // exist in the roster and not in the lobby's member list.
        room.roster = room.members;
        room.roster[1].slot = 1;
        room.roster[1].grid = 1;
        room.roster[1].skin = 2;
        return room;
    }
    // Sends a load packet, where RoomUpdate sends a room one. This is what makes the client active
    // and gives the session its cars.
    void Load(const OnlineRoom& room) {
        OnlinePacket p;
        p.type = "load";
        p.room = room;
        Server(p);
    }
    // Reading drains the whole queue: packets of other types are discarded and cannot be asked for
    // afterwards.
    std::vector<OnlinePacket> SentOfType(const std::string& type) {
        std::vector<OnlinePacket> of;
        for (const OnlinePacket& p : Sent())
            if (p.type == type) of.push_back(p);
        return of;
    }
};

TEST_F(OnlineRaceView, LoadingWaitsForThePlayersThenTheOwnCarMayRetire) {
    ConnectAndGreet();
    game->accounts->SaveStatus = "成绩已保存";  // the last offline race's
    OnlineRoom room = Loading();
    Load(room);
    ASSERT_TRUE(client->Active());
    ASSERT_EQ(session().cars.size(), 2u);
    EXPECT_EQ(game->accounts->SaveStatus, "联机比赛 · 本场结果同步给房间成员");

    // Only the own car (car 0) has the cockpit layer.
    for (int i = 0; i < 2; ++i) {
        CarPresenter* presenter = game->FindPresenter(*session().cars[i]);
        ASSERT_NE(presenter, nullptr);
        ASSERT_NE(presenter->model, nullptr);
        // Parts the model does not have are skipped, so the check is for at least one cockpit part
        // on car 0 and none on car 1.
        int cockpitParts = 0;
        for (const char* name : {"HaloPillar", "Driver helmet", "Mirrors"})
            if (const engine::SceneObject* part = FormulaModel::Child(*presenter->model, name))
                cockpitParts += part->Layer() == FormulaModel::CockpitLayerBase ? 1 : 0;
        if (i == 0)
            EXPECT_GT(cockpitParts, 0);
        else
            EXPECT_EQ(cockpitParts, 0);
    }

    Step();
    EXPECT_EQ(session().state, RaceState::Countdown);
    EXPECT_TRUE(Shown("等待所有玩家加载赛道…"));
    EXPECT_EQ(recorder.FindTextContaining("发车倒计时"), nullptr);
    EXPECT_EQ(recorder.FindText("退赛并返回房间大厅"), nullptr);

    // Racing, nobody has won yet: no retire button.
    room.state = "racing";
    // A start time one second in the past lets the next Step go straight from the countdown to
    // racing.
    room.start_at = ServerNow() - 1.0;
    RoomUpdate(room);
    Step();
    EXPECT_EQ(session().state, RaceState::Racing);
    EXPECT_FALSE(Shown("退赛并返回房间大厅"));
    EXPECT_EQ(recorder.FindText("等待所有玩家加载赛道…"), nullptr);

    // Someone has won: the button gives up the own car, at most once every 2 s.
    room.champion = "bob";
    RoomUpdate(room);
    // Throws away what loading and starting have sent, so the later read begins at the retire
    // clicks.
    Sent();
    const engine::RecordedText* retire = Text("退赛并返回房间大厅");
    ASSERT_NE(retire, nullptr);
    // The button is 300 by 40 with its corner at 1280, 244. Centres are compared, which gives 1430
    // and 264.
    EXPECT_FLOAT_EQ(retire->rect.x + retire->rect.width / 2, 1600.0f - 320.0f + 150.0f);
    EXPECT_FLOAT_EQ(retire->rect.y + retire->rect.height / 2, 244.0f + 20.0f);
    Click("退赛并返回房间大厅");
    Click("退赛并返回房间大厅");
    const std::vector<OnlinePacket> sent = SentOfType("retire");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].race, "race-1");

    // Back in the lobby the online status goes.
    room.state = "lobby";
    // The text saved before the race does not come back: leaving the online race empties the
    // status.
    RoomUpdate(room);
    EXPECT_FALSE(client->Active());
    EXPECT_EQ(game->accounts->SaveStatus, "");
}

}  // namespace
}  // namespace KagiroRacing::Testing
