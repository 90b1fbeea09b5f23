/*
 * Draws the friends page: requests, friends and direct chat on the left, and on the right either a
 * key grid or the room lobby. The page first needs an account login, then an online client, then a
 * connection, and stops at the first one lacking. Typing goes to the field named by netActive,
 * which NetValue reads and SetOnlineField writes, so tapping a field and typing on the grid are
 * linked through that one member. ChatBox and ButtonIf also serve the lobby and spectator pages.
 */
#include <algorithm>
#include <string>

#include "engine/gui/event.h"
#include "engine/gui/gui.h"
#include "online/online_client.h"
#include "services/account_client.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;

namespace {

// This limit and ChatLimit repeat the values used by SetPortalField and must change together with
// them.
constexpr int FriendLimit = 24;
constexpr int ChatLimit = 240;
constexpr int FriendRows = 4;
constexpr engine::Color OnlinePanel{0.065f, 0.09f, 0.12f, 1.0f};

// Inner spaces stay: " a b " gives first = 1, last = 3 and so the three characters "a b". Text of
// blanks alone returns early, because npos is no valid start for substr.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool Blank(const std::string& text) { return Trimmed(text).empty(); }

std::string Upper(const std::string& key) {
    std::string out = key;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

// May be null, which the drawing methods test before they use the client.
OnlineClient* RaceHUD::Online() const { return GetComponent<OnlineClient>(); }

// Draws a button that can be switched off without disturbing its surroundings. The condition can
// narrow the current enabled state but not widen it, and a click reported while enabled is false
// is discarded.
bool RaceHUD::ButtonIf(bool enabled, const std::string& value, float x, float y, float w, float h, bool primary,
                       int size) {
    const bool was = Gui::Enabled();
    Gui::SetEnabled(was && enabled);
    const bool clicked = Button(value, x, y, w, h, primary, size);
    Gui::SetEnabled(was);
    return clicked && enabled;
}

void RaceHUD::OnlinePortal() {
    AccountClient* accounts = GetComponent<AccountClient>();
    OnlineClient* online = Online();
    if (accounts == nullptr) return;
    if (!accounts->LoggedIn()) {
        // Redirects by setting the page on the account client, then draws nothing more in this
        // call.
        accounts->Page = PortalPage::Login;
        accounts->Message = "登录后可添加好友并联机";
        return;
    }
    if (online == nullptr) {
        accounts->Page = PortalPage::Settings;
        return;
    }
    T("互联网联机 · 我的玩家 ID：" + accounts->User->id, 55, 132, 1110, 44, 27, white);
    if (Button("返回单机设置", 1264, 63, 278, 50, false, 22)) accounts->Page = PortalPage::Settings;
    if (!online->Connected()) {
        T(online->Message, 55, 225, 1450, 66, 29, orange);
        if (Button("重新连接", 55, 320, 450, 58, true, 22)) online->Connect();
        return;
    }
    Rect(55, 194, 480, 684, OnlinePanel);
    Rect(560, 194, 984, 684, OnlinePanel);

    OnlineField("netfriend", "好友账号或玩家 ID", netFriend, 69, 210, 319, 43);
    if (Button("申请好友", 399, 210, 122, 43, false, 20)) {
        // The id is trimmed because surrounding blanks are not part of it; the field empties at
        // once, without waiting for an answer.
        online->Command("request_friend", Trimmed(netFriend), "");
        netFriend.clear();
    }

    if (Button("好友 " + std::to_string(online->Friends.size()), 69, 266, 218, 40, !requestTab, 21)) {
        requestTab = false;
        // The other list has its own length, so paging starts over.
        friendPage = 0;
    }
    if (Button("申请 " + std::to_string(online->Incoming.size()), 301, 266, 220, 40, requestTab, 21)) {
        requestTab = true;
        friendPage = 0;
    }

    // Copies: a click below may change the client's lists.
    const std::vector<OnlinePerson> people = requestTab ? online->Incoming : online->Friends;
    const int count = static_cast<int>(people.size());
    // Keeps the page valid when the list shrinks or the next button steps past the end. Nine
    // people give (9 - 1) / 4 = 2, so pages 0 to 2; an empty list gives page 0.
    friendPage = std::clamp(friendPage, 0, std::max(0, (count - 1) / FriendRows));
    // Inviting is possible without a room, or from a lobby with fewer than four members.
    const bool roomOpen = !online->Room || (online->Room->state == "lobby" && online->Room->members.size() < 4);
    for (int r = 0; r < FriendRows; ++r) {
        const int index = FriendRows * friendPage + r;
        if (index >= count) break;
        const OnlinePerson& person = people[static_cast<std::size_t>(index)];
        const float y = 322.0f + 43.0f * static_cast<float>(r);
        const std::string shown = requestTab ? person.id : person.id + (person.online ? " · 在线" : " · 离线");
        T(shown, 70, y, 220, 38, 19, person.online ? white : muted);
        if (requestTab) {
            if (Button("同意", 294, y, 108, 35, true, 18)) online->Command("accept_friend", person.id, "");
            if (Button("拒绝", 412, y, 108, 35, false, 18)) online->Command("reject_friend", person.id, "");
        } else {
            if (ButtonIf(person.online, "聊天", 294, y, 108, 35, false, 18)) {
                netPeer = person.id;
                // There is one draft for all direct chats, so it is emptied lest text meant for
                // one friend be sent to another.
                netDirect.clear();
                directScroll = {0.0f, 100000.0f};
                netActive = "netdirect";
            }
            if (ButtonIf(person.online && roomOpen, "邀请", 412, y, 108, 35, false, 18))
                online->Command("invite", person.id, "");
        }
    }
    if (count == 0)
        T(requestTab ? "暂无待处理申请" : "先输入朋友的账号 ID 发送申请", 72, 332, 444, 42, 20, muted);

    if (Button("上一页", 70, 505, 112, 31, false, 17)) friendPage = std::max(0, friendPage - 1);
    // Not limited here; the clamp in the next draw brings an excessive page back.
    if (Button("下一页", 197, 505, 112, 31, false, 17)) friendPage += 1;
    T("待对方同意：" + std::to_string(online->Outgoing.size()), 320, 505, 200, 31, 17, muted);

    T(netPeer.empty() ? "好友聊天 · 选择在线好友" : "与 " + netPeer + " 聊天", 69, 550, 439, 35, 22, white);
    // Gives ChatBox something to refer to when no friend is selected or no messages exist yet;
    // being static, it avoids building a deque on every draw.
    static const std::deque<std::string> none;
    const auto chat = netPeer.empty() ? online->DirectChats.end() : online->DirectChats.find(netPeer);
    ChatBox(chat == online->DirectChats.end() ? none : chat->second, 69, 591, 452, 194, directScroll);
    OnlineField("netdirect", "好友聊天消息", netDirect, 69, 797, 318, 43);
    if (ButtonIf(!netPeer.empty() && !Blank(netDirect), "发送", 399, 797, 122, 43, true, 21)) {
        online->Command("dm", netPeer, netDirect);
        directScroll.y = 100000.0f;
        netDirect.clear();
    }
    T("仅本次会话显示，双方离线后清空", 69, 846, 452, 25, 16, muted);

    // Without a room the grid is always shown, whatever netKeyboard says. Inside a room that flag
    // chooses between grid and lobby, and the extra button leads back.
    if (!online->Room) {
        OnlineKeyboard();
    } else if (netKeyboard) {
        OnlineKeyboard();
        if (Button("返回大厅", 1270, 210, 230, 42, false, 22)) netKeyboard = false;
    } else {
        OnlineLobby();
    }
    T(online->Message, 55, 882, 1488, 18, 16, orange);
}

// Returns the value unchanged; edits arrive through NetKey or the system keyboard.
std::string RaceHUD::OnlineField(const std::string& key, const std::string& label, const std::string& value, float x,
                                 float y, float w, float h) {
    const engine::Event& event = engine::Event::Current();
    // Claims the field on mouse down, ahead of the button's click, so the highlight below already
    // reflects it.
    if (event.Type() == engine::EventType::MouseDown && engine::Rect(x, y, w, h).Contains(event.MousePosition()))
        netActive = key;
    if (Button(value.empty() ? label : value, x, y, w, h, netActive == key, 21)) {
        netActive = key;
        OnlineClient* online = Online();
        // In a room the lobby may occupy the grid's place, so a tap has to bring the grid up.
        if (online != nullptr && online->Room) netKeyboard = true;
    }
    return value;
}

// Returns a reference to the member itself, so it follows later edits. Names other than the two
// tested fall back to the direct message.
const std::string& RaceHUD::NetValue() const {
    if (netActive == "netfriend") return netFriend;
    if (netActive == "netroom") return netRoomText;
    return netDirect;
}

// Friend ids take 24 letters, digits or underscores, chat takes 240 characters of any kind. The
// space key therefore adds to a chat message but leaves an id as it was.
void RaceHUD::NetKey(const std::string& key) {
    const bool id = netActive == "netfriend";
    SetOnlineField(netActive, AuthAppend(NetValue(), key, id ? FriendLimit : ChatLimit, id));
}

// PollMobileKeyboard cuts typed text to length but does not apply NetKey's character rule, which
// is why the friend id gives way to the direct message here.
void RaceHUD::OpenChatInput() {
    // Ids are typed on the key grid only.
    if (netActive == "netfriend") netActive = "netdirect";
    if (!MobileBusy()) QueueMobile(netActive, "中文聊天输入", NetValue(), ChatLimit, false);
}

void RaceHUD::OnlineKeyboard() {
    OnlineClient* online = Online();
    if (online == nullptr) return;
    const bool inRoom = online->Room.has_value();
    T("输入键盘", 584, 210, 640, 42, 29, white);
    if (Button("好友 ID", 584, 265, 220, 42, netActive == "netfriend", 22)) netActive = "netfriend";
    if (Button("好友聊天", 821, 265, 220, 42, netActive == "netdirect", 22)) netActive = "netdirect";
    // Outside a room the condition stops before Button, so this tab is not drawn at all.
    if (inRoom && Button("大厅聊天", 1058, 265, 220, 42, netActive == "netroom", 22)) netActive = "netroom";
    const std::string& value = NetValue();
    T(value.empty() ? "点击下方按键输入，也可使用电脑键盘" : value, 584, 315, 915, 44, 23, white);

    const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    for (int i = 0; i < 4; ++i) {
        const std::string keys = rows[i];
        const float n = static_cast<float>(keys.size());
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const std::string key = netUpper ? Upper(keys.substr(j, 1)) : keys.substr(j, 1);
            // Centres the rows: ten keys start at 584, nine at 628 and seven at 716, each missing
            // key shifting the start by 44, about half the 92 between keys.
            if (Button(key, 584.0f + 440.0f - 44.0f * n + 92.0f * static_cast<float>(j),
                       370.0f + 55.0f * static_cast<float>(i), 83, 46, false, 23))
                NetKey(key);
        }
    }
    const char* symbols[] = {"_", "-", ".", "@", "!", "?"};
    for (int i = 0; i < 6; ++i)
        if (Button(symbols[i], 584.0f + 92.0f * static_cast<float>(i), 595, 83, 42, false, 22)) NetKey(symbols[i]);

    if (Button(netUpper ? "小写" : "大写", 1146, 595, 164, 42, false, 21)) netUpper = !netUpper;
    if (Button("删除", 1325, 595, 177, 42, false, 21)) SetOnlineField(netActive, AuthDelete(NetValue()));
    if (Button("空格", 584, 647, 272, 42, false, 21)) NetKey(" ");
    if (Button("清空", 871, 647, 160, 42, false, 21)) SetOnlineField(netActive, "");
    if (Button("系统键盘 / 中文输入", 1046, 647, 456, 42, false, 21)) OpenChatInput();

    if (inRoom) {
        T("大厅消息", 584, 718, 800, 33, 21, white);
        OnlineField("netroom", "大厅聊天消息", netRoomText, 584, 767, 710, 43);
        // Button comes first in the condition so that it is drawn even when the message is blank.
        if (Button("发送", 1310, 767, 194, 43, true, 22) && !Blank(netRoomText)) {
            online->Command("room_chat", "", netRoomText);
            netRoomText.clear();
        }
        return;
    }
    T("在线好友点击邀请，即可进入赛前大厅", 584, 700, 921, 34, 22, muted);
    int row = 0;
    // Walks from the back of the list and shows at most two invitations, the last entry on top.
    for (auto it = online->Invites.rbegin(); it != online->Invites.rend() && row < 2; ++it, ++row) {
        const float y = 747.0f + 56.0f * static_cast<float>(row);
        T(it->id + " 邀请你比赛", 584, y, 605, 43, 22, white);
        if (Button("接受邀请", 1215, y, 290, 43, true, 22)) {
            OnlinePacket accept;
            accept.type = "accept_invite";
            accept.inviteToken = it->inviteToken;
            // A reverse iterator's base() lies one element further on, so next(it).base() is the
            // element it refers to. The token is copied before this, and the loop must end
            // afterwards because erasing can invalidate its iterators.
            online->Invites.erase(std::next(it).base());
            online->Send(accept);
            break;
        }
    }
}

// Works in two passes: the first measures every line to size the scroll area, the second draws
// those in view. The caller owns the scroll position, which is updated in place.
void RaceHUD::ChatBox(const std::deque<std::string>& lines, float x, float y, float w, float h,
                      engine::Vector2& scroll) {
    Rect(x, y, w, h, {0.035f, 0.05f, 0.065f, 1.0f});
    // A copy, so the changes below do not reach the shared text style.
    engine::GuiStyle line(*text);
    line.wordWrap = true;
    line.fontSize = 19;
    line.alignment = engine::TextAnchor::UpperLeft;
    line.normal.textColor = white;
    const float width = w - 38.0f;
    std::vector<float> heights;
    heights.reserve(lines.size());
    // Two single lines of height 30 give 10 + 2 * 38 = 86, while the second one ends at 76,
    // leaving a small margin below.
    float content = 10.0f;
    for (const std::string& value : lines) {
        labelContent.text = value;
        heights.push_back(std::max(30.0f, line.CalcHeight(labelContent, width)));
        content += heights.back() + 8.0f;
    }
    // The content is at least as tall as the box, so a short chat has nothing to scroll.
    scroll = Gui::BeginScrollView({x, y, w, h}, scroll, {0.0f, 0.0f, w - 20.0f, std::max(h, content)});
    float c = 8.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines scrolled out of the box are not laid out.
        if (c + heights[i] >= scroll.y && c <= scroll.y + h) {
            labelContent.text = lines[i];
            Gui::Label({10.0f, c, width, heights[i]}, labelContent, line);
        }
        // Skipped lines advance the position as well, otherwise the visible ones would slide up.
        c += heights[i] + 8.0f;
    }
    Gui::EndScrollView();
}

// Emptying shownRoom along with the drafts makes the next lobby draw treat its room as newly
// entered.
void RaceHUD::ClearOnlineFields() {
    netPeer.clear();
    shownRoom.clear();
    netDirect.clear();
    netRoomText.clear();
    netFriend.clear();
}

void RaceHUD::ClearRoomField() {
    shownRoom.clear();
    netRoomText.clear();
}

// Leaves the draft alone when the open chat is with somebody else.
void RaceHUD::ClearDirectField(const std::string& peer) {
    if (netPeer == peer) netDirect.clear();
}

}  // namespace KagiroRacing
