/*
 * Draws two room pages, the lobby before a race and the spectator and result page, anew on each
 * call from a copy of the client's room. Clicks leave as packets or commands, and the outcome
 * appears once the client's room has changed. Lap counts are the exception: netLaps changes
 * locally at once, and the two pages refresh it from the room by different rules. Both pages share
 * the chat draft netRoomText and the scroll position roomScroll. The spectator page paints around
 * an open rectangle whose place on screen SpectatorViewport computes, so their numbers must agree.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/gui/gui.h"
#include "engine/platform/screen.h"
#include "online/online_client.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "race/tyre_config.h"
#include "track/track_catalog.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;

namespace {

// True for empty text as well, since nothing is found there either. It guards the send buttons;
// the text itself is sent untrimmed.
bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Rounds up, so 2.1 shows as 3 and 0 does not appear while time is left.
std::string Seconds(double value) { return std::to_string(static_cast<long long>(std::ceil(value))); }

std::string TyreLabel(int tyre) { return TyreConfig::Label(static_cast<TyreKind>(tyre)); }

// The room document's default starting tyre; medium without a document or a usable value.
int DefaultTyre(const OnlineRoom& room) {
    if (!room.tuning || !room.tuning->document.is_object()) return static_cast<int>(TyreKind::Medium);
    const auto found = room.tuning->document.find("lobbyDefaultTyre");
    if (found == room.tuning->document.end() || !found->is_number_integer())
        return static_cast<int>(TyreKind::Medium);
    // Read as long long so that a large number is range-checked before it is narrowed to int.
    const auto kind = found->get<long long>();
    return kind >= 0 && kind <= 2 ? static_cast<int>(kind) : static_cast<int>(TyreKind::Medium);
}

// The choice field tells which setting the packet changes; the track buttons send the same packet
// type with "track".
void SendLaps(OnlineClient& online, int laps) {
    OnlinePacket settings;
    settings.type = "settings";
    settings.choice = "laps";
    settings.laps = laps;
    online.Send(settings);
}

}  // namespace

// Whether a setting can be changed now, whoever owns the first choice. A deadline of 0 means no
// countdown is running, so the choice is open once the lobby has two members; otherwise it closes
// at the deadline itself, so 100 is still open at 99.9 and shut at 100.
bool RaceHUD::ChoiceOpen(const std::string& owner, double deadline) const {
    (void)owner;
    const OnlineClient* online = Online();
    if (online == nullptr || !online->Room) return false;
    const OnlineRoom& room = *online->Room;
    return room.state == "lobby" && room.members.size() >= 2 && (deadline == 0.0 || online->ServerNow() < deadline);
}

std::string RaceHUD::ChoiceLabel(const std::string& owner, double deadline) const {
    if (deadline == 0.0) return "双方均可选择";
    const OnlineClient* online = Online();
    const double now = online != nullptr ? online->ServerNow() : 0.0;
    // With a deadline of 130 and a server time of 122.4, the 7.6 left is shown as 8.
    const std::string state = now < deadline ? "剩余 " + Seconds(deadline - now) + " 秒" : "已锁定";
    return state + " · " + owner + " 先选";
}

// Storing the new count before sending keeps the stepper on it in the next draw and stops the same
// step from being sent twice.
void RaceHUD::RoomLapStepper(float x, float y, float w, float h) {
    OnlineClient* online = Online();
    const int laps = LapStepper(netLaps, x, y, w, h);
    if (laps == netLaps) return;
    netLaps = laps;
    if (online != nullptr) SendLaps(*online, laps);
}

void RaceHUD::OnlineLobby() {
    OnlineClient* online = Online();
    if (online == nullptr || !online->Room) return;
    // A copy: a click below may change the client's room.
    const OnlineRoom room = *online->Room;
    // Entering another room drops the old draft and scroll position. ClearRoomField empties
    // shownRoom to force the same reset.
    if (room.code != shownRoom) {
        shownRoom = room.code;
        netRoomText.clear();
        roomScroll = {0.0f, 0.0f};
    }
    // Taken from the room on every draw, so a step made below lasts until the next draw unless the
    // room has picked it up by then.
    netLaps = room.laps;
    const double now = online->ServerNow();

    T("赛前大厅", 584, 208, 689, 42, 27, white);
    if (Button("离开大厅", 1281, 208, 226, 42, false, 21)) {
        online->Leave();
        // Stops here so that the rest of the page is not drawn, or clicked, for a room just left.
        return;
    }

    // The earlier enabled state is kept and put back after each restricted group, so a page
    // disabled by its caller stays disabled throughout.
    const bool was = Gui::Enabled();
    Gui::SetEnabled(was && ChoiceOpen(room.track_owner, room.track_deadline));
    const auto& circuits = TrackCatalog::All();
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        if (Button(circuits[i].DisplayName, 584.0f + 154.0f * static_cast<float>(i), 266, 144, 42,
                   room.track == circuits[i].Id, 18) &&
            Gui::Enabled()) {
            OnlinePacket settings;
            settings.type = "settings";
            settings.choice = "track";
            settings.track = circuits[i].Id;
            online->Send(settings);
        }
    }
    Gui::SetEnabled(was);
    T(ChoiceLabel(room.track_owner, room.track_deadline), 584, 310, 919, 29, 18, muted);

    T("比赛圈数", 584, 350, 150, 42, 23, white);
    // Evaluated once, so the stepper's enabled state and the send below rest on the same answer
    // even if the deadline passes in between.
    const bool lapsOpen = ChoiceOpen(room.laps_owner, room.laps_deadline);
    Gui::SetEnabled(was && lapsOpen);
    const int laps = LapStepper(netLaps, 745, 350, 260, 42);
    Gui::SetEnabled(was);
    if (laps != netLaps && lapsOpen) {
        netLaps = laps;
        SendLaps(*online, laps);
    }
    T(ChoiceLabel(room.laps_owner, room.laps_deadline), 1025, 350, 477, 42, 18, muted);

    // Points into the local copy of the room, so it stays valid while clicks change the client's
    // own data.
    const OnlinePerson* me = nullptr;
    // Stays true while the track, the laps or one member's tyre still has a deadline ahead, and
    // holds back the start button.
    bool choosing = room.track_deadline > now || room.laps_deadline > now;
    for (std::size_t i = 0; i < room.members.size(); ++i) {
        const OnlinePerson& member = room.members[i];
        if (member.id == online->MyId) me = &member;
        if (member.tyre_deadline > now) choosing = true;
        std::string shown = member.id;
        if (member.id == room.host) shown += " [房主]";
        shown += " · " + TyreLabel(member.tyre);
        if (!member.tyre_chosen) shown += "（默认）";
        // Fills two columns row by row: member 3 lands in the right column at y = 438.
        T(shown, i % 2 == 0 ? 584.0f : 1046.0f, 405.0f + 33.0f * static_cast<float>(i / 2), 457, 30, 20, white);
    }

    // Zero also when this player is not in the member list, which closes the tyre buttons.
    const double remaining = me != nullptr ? std::max(0.0, me->tyre_deadline - now) : 0.0;
    T("我的开局轮胎", 584, 491, 168, 40, 22, muted);
    const bool tyreOpen = me != nullptr && remaining > 0.0 && room.state == "lobby";
    for (int k = 0; k < 3; ++k) {
        if (ButtonIf(tyreOpen, TyreLabel(k), 754.0f + 145.0f * static_cast<float>(k), 491, 132, 40,
                     me != nullptr && me->tyre == k, 21)) {
            OnlinePacket tyre;
            tyre.type = "tyre";
            tyre.tyre = k;
            online->Send(tyre);
        }
    }

    const bool host = online->IsHost();
    // Guests are told to wait for the host even while choices are running; the host sees the wait
    // for choices first.
    const char* start = !host ? "等待房主开始" : choosing ? "等待选择结束" : "开始比赛";
    if (ButtonIf(host && room.state == "lobby" && room.members.size() >= 2 && !choosing, start, 1213, 491,
                 294, 40, true, 23))
        online->Command("start", "", "");

    std::string status;
    if (room.members.size() <= 1)
        status = "等待好友进入后开始选择";
    else if (remaining > 0.0)
        status = "选胎剩余 " + Seconds(remaining) + " 秒 · 不选择默认" + TyreLabel(DefaultTyre(room));
    else
        status = "轮胎已锁定 · 赛道和圈数分别以先选者为准";
    T(status, 584, 535, 923, 27, 19, muted);

    T("大厅聊天", 584, 565, 690, 29, 21, white);
    if (Button("打开键盘", 1300, 562, 207, 34, false, 19)) {
        // OnlinePortal then shows the key grid in place of this lobby, and netActive sends its
        // keys to the room message.
        netKeyboard = true;
        netActive = "netroom";
    }
    ChatBox(online->RoomChat, 584, 603, 923, 184, roomScroll);
    OnlineField("netroom", "大厅聊天消息", netRoomText, 584, 799, 733, 43);
    if (ButtonIf(!Blank(netRoomText), "发送", 1333, 799, 174, 43, true, 22)) {
        online->Command("room_chat", "", netRoomText);
        netRoomText.clear();
        // Far beyond the usual height of the chat, so the next ChatBox asks for its end, where the
        // latest lines are.
        roomScroll.y = 100000.0f;
    }
    T("全员加载完成后统一发车", 584, 849, 924, 26, 17, muted);
}

// The spectator page's opening as fractions of the screen, with y measured from the bottom edge.
// At 1920 by 1080 and a scale of 1.2 the page is 1600 by 900, giving x = 38/1600 = 0.024, y = 1 -
// 678/900 = 0.247, width 0.615 and height 0.556.
engine::Rect RaceHUD::SpectatorViewport() {
    const engine::Vector2 screen = Gui::ScreenSize();
    const float s = UIScale();
    // Written as a negated comparison so that NaN is caught too. Without a usable size the full
    // screen is returned, which avoids dividing by zero.
    if (!(s > 0.0f) || screen.x <= 0.0f || screen.y <= 0.0f) return {0.0f, 0.0f, 1.0f, 1.0f};
    const float ws = screen.x / s;
    const float hs = screen.y / s;
    return {((ws - 1600.0f) / 2.0f + 38.0f) / ws, 1.0f - 678.0f / hs, 984.0f / ws, 500.0f / hs};
}

void RaceHUD::OnlineSpectatorLobby() {
    OnlineClient* online = Online();
    if (online == nullptr || !online->Room) return;
    const OnlineRoom room = *online->Room;
    const bool completed = online->Completed();
    RaceSession& session = game->Session();

    const float a = (W - 1600.0f) / 2.0f;
    // Four bars cover everything but the opening from 38 to 1022 across, relative to the centred
    // page, and 177 to 678 down. Moving an edge means changing SpectatorViewport as well.
    Rect(0, 0, W, 177, ink);
    Rect(0, 678, W, H - 678, ink);
    Rect(0, 177, a + 38, 501, ink);
    Rect(a + 1022, 177, W - a - 1022, 501, ink);
    portalOffset = a;
    // From here x is relative to the centred page: with W = 2000, a is 200 and x = 38 is drawn at
    // 238.
    Gui::BeginGroup({a, 0.0f, 1600.0f, H});

    T("房间 " + room.code + " · " + (completed ? "最终结算" : "比赛实况 / 观赛大厅"), 38, 25, 1160, 53, 36, white);
    if (Button("退出房间", 1325, 29, 235, 49, false, 23)) {
        online->Leave();
        // The group must be closed on this early exit too, as each BeginGroup needs its EndGroup.
        Gui::EndGroup();
        return;
    }

    std::string mine = "观赛中";
    if (const OnlineResult* result = online->MyResult()) {
        mine = result->finished ? "你已完赛 · 第 " + std::to_string(result->rank) + " 名 · " + TimeText(result->finish)
                                : "你已退赛 · 当前第 " + std::to_string(result->rank) + " 名";
    }
    T(mine, 40, 88, 1170, 36, 25, orange);
    T("房主 " + room.host + " · " + TrackCatalog::Label(room.track) + " · 本场 " +
          std::to_string(session.RaceLaps()) + " 圈",
      40, 135, 1170, 31, 20, muted);

    Rect(48, 190, 570, 39, {0.015f, 0.025f, 0.04f, 0.85f});
    const RaceCar* watched = online->WatchedCar();
    T(watched != nullptr ? "实时观赛 · " + watched->team : "等待画面", 60, 192, 550, 35, 23, white);
    if (Button("切换观赛车辆", 763, 190, 242, 39, false, 20)) online->CycleSpectator();

    T(completed ? "最终排名" : "实时名次 / 剩余选手圈数", 1061, 177, 494, 43, 27, white);
    session.FillRanked(hudOrder);
    for (std::size_t i = 0; i < hudOrder.size(); ++i) {
        const RaceCar& car = *hudOrder[i];
        // Each car takes 62 units. The fourth ends at 475, above the panel that starts at 508; a
        // fifth would run into it.
        const float y = 236.0f + 62.0f * static_cast<float>(i);
        // The test for an empty MyId keeps cars without a network id from being marked as the
        // player's own before the id is known.
        T(std::to_string(i + 1) + "  " + car.team, 1061, y, 494, 29, 22,
          !online->MyId.empty() && car.networkId == online->MyId ? orange : white);
        std::string state;
        if (car.progress.finished)
            state = "完赛 " + TimeText(car.finishSeconds);
        else if (car.retired)
            state = "退赛 · 第 " + std::to_string(car.networkRetireOrder) + " 位退赛";
        else
            state = "比赛中 · " + std::to_string(car.progress.laps) + " / " +
                    std::to_string(session.RaceLaps()) + " 圈";
        T(state, 1092, y + 28, 460, 25, 18, muted);
    }

    if (completed) {
        const bool host = online->IsHost();
        // The host's count is loaded once per race. If the room still says 5 after a step to 6,
        // the next draw keeps 6 instead of jumping back; other members follow the room on every
        // draw.
        if (room.race != resultRace || !host) {
            resultRace = room.race;
            netLaps = room.laps;
        }
        T("下一局圈数", 1061, 509, 171, 37, 22, white);
        if (host && room.state == "results") {
            RoomLapStepper(1236, 509, 319, 39);
            T("1–50圈 · 自动同步", 1236, 548, 319, 22, 16, muted);
        } else {
            T(std::to_string(room.laps) + "圈 · " + (room.state == "joining" ? "已锁定" : "等待房主设置"), 1236, 509,
              319, 39, 21, muted);
        }
        if (room.state == "joining") {
            const double left = std::max(0.0, std::ceil(room.join_deadline - online->ServerNow()));
            T("加入下一局倒计时 " + Seconds(left) + " 秒", 1061, 565, 494, 44, 27, orange);
            std::string joined;
            for (const std::string& id : room.joined) joined += (joined.empty() ? "" : "、") + id;
            T("已加入：" + joined, 1061, 713, 494, 61, 21, white);
            T("未加入者将返回联机主界面", 1061, 779, 494, 34, 19, muted);
        } else {
            T("首位点击后，全房间有8秒决定是否加入", 1061, 565, 494, 54, 22, muted);
        }
        const bool joinedNext = online->JoinedNext();
        // The same command serves the first click and those that join afterwards; JoinedNext()
        // then disables the button for this player.
        if (ButtonIf(!joinedNext, joinedNext ? "已加入下一局" : "再比一局", 1061, 636, 494, 58, true, 29))
            online->Command("rematch", "", "");
    } else {
        T("其余选手仍在比赛；全部完赛或退赛后可再来一局", 1061, 508, 494, 75, 22, muted);
    }

    T("房间聊天 · 仅当前会话显示", 40, 691, 981, 30, 22, white);
    ChatBox(online->RoomChat, 40, 730, 981, 76, roomScroll);
    // Uses Field rather than OnlineField because this page has no key grid, so a tap queues the
    // touch keyboard directly. The 240 has to match the ChatLimit constants.
    Field("netroom", "房间聊天消息", netRoomText, 40, 820, 783, 44, 240, false);
    if (ButtonIf(!Blank(netRoomText), "发送", 839, 820, 182, 44, true, 22)) {
        online->Command("room_chat", "", netRoomText);
        netRoomText.clear();
        roomScroll.y = 100000.0f;
    }
    T(online->Message, 40, 870, 1520, 27, 18, orange);
    Gui::EndGroup();
}

}  // namespace KagiroRacing
