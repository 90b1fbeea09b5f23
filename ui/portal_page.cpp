/*
 * Draws the account pages of the menu state and acts on their clicks in the same GUI pass. Portal
 * centres a 1600-unit column and picks the page from the account client's Page; the pages move on
 * by writing that value, so a change shows in the next pass. The form and profile texts being
 * edited are RaceHUD members and survive between passes, while requests, the busy flag, messages
 * and ranking rows belong to the account client. Login and profile code looks the client up again
 * and falls back to Menu when it is absent.
 */
#include <optional>
#include <string>

#include "engine/gui/gui.h"
#include "engine/io/format.h"
#include "engine/io/utf8.h"
#include "race/race_setup.h"
#include "services/account_client.h"
#include "services/game_identity.h"
#include "track/track_catalog.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;
using engine::TextAnchor;

namespace {

// Blank text gives an empty string, and that early return also keeps last from being npos below.
// Only the account ID goes through this; the password is sent exactly as typed.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Counts with Utf8::Length rather than size(), so the dots follow characters and not the bytes of
// their encoding.
std::string Masked(const std::string& value) {
    std::string dots;
    for (std::size_t i = 0, n = engine::Utf8::Length(value); i < n; ++i) dots += "\u25CF";
    return dots;
}

// A button that does not react while `disabled`; the enabled flag is put back.
bool ButtonUnless(RaceHUD& hud, bool disabled, const std::string& text, float x, float y, float w, float h,
                  bool primary, int size) {
    // Restoring the saved flag, rather than setting true, keeps a group that the caller had
    // already disabled disabled after this button.
    const bool was = Gui::Enabled();
    if (disabled) Gui::SetEnabled(false);
    const bool clicked = hud.Button(text, x, y, w, h, primary, size);
    Gui::SetEnabled(was);
    return clicked && !disabled;
}

}  // namespace

void RaceHUD::Portal() {
    AccountClient* accounts = GetComponent<AccountClient>();
    if (accounts == nullptr) {
        Menu();
        return;
    }
    // W is wider than 1600 when the area is wider than 16:9. With W = 2000 the column starts at
    // 200, and the pages can go on using positions from 0 to 1600.
    portalOffset = (W - 1600.0f) / 2.0f;
    // Painted before the group opens, so the background also covers the margins beside the column.
    Rect(0.0f, 0.0f, W, H, ink);
    Gui::BeginGroup({portalOffset, 0.0f, 1600.0f, H});
    T("ORVANTE", 55, 23, 900, 30, 19, orange);
    T(GameIdentity::Name, 50, 65, 1050, 66, 47, white);
    switch (accounts->Page) {
        case PortalPage::Profile:
            ProfilePage();
            break;
        case PortalPage::Settings:
            Settings();
            break;
        case PortalPage::Controls:
            ControlsPage();
            break;
        case PortalPage::Online:
            OnlinePortal();
            break;
        case PortalPage::Entry:
        case PortalPage::Login:
        case PortalPage::Register:
            T("单人赛与竞技 · 八支车队 · 个人成绩", 57, 142, 1450, 35, 25, muted);
            if (accounts->Page == PortalPage::Entry) {
                T("选择进入方式", 455, 257, 690, 50, 34, white);
                if (Button("游客游玩", 455, 337, 690, 68, true, 28)) accounts->Guest();
                // The message and password are cleared so that neither carries over between the
                // two forms. The account ID is kept, and its box becomes the active one.
                const auto open = [&](PortalPage page) {
                    accounts->Page = page;
                    accounts->Message.clear();
                    password.clear();
                    authActive = "account";
                };
                if (Button("注册", 455, 433, 326, 62, false, 27)) open(PortalPage::Register);
                if (Button("登录", 804, 433, 341, 62, false, 27)) open(PortalPage::Login);
                T("游客无需账号；本场成绩不合并到后续账号", 455, 594, 850, 42, 22, muted);
            } else {
                AndroidAuthPage(accounts->Page == PortalPage::Register);
            }
            T(accounts->Message, 110, 745, 1380, 85, 24, orange, TextAnchor::MiddleCenter);
            T("账号与成绩保存在网站服务器；密码经过服务端安全哈希", 100, 850, 1400, 30, 19, muted,
              TextAnchor::MiddleCenter);
            break;
    }
    // Closes the group opened above. The cases break instead of returning, because a return would
    // leave the group open for whatever is drawn next.
    Gui::EndGroup();
}

// Login and registration share this form; the flag changes the labels, the width of the back
// button and the last argument of Authenticate. The two boxes are really buttons: a click only
// selects the active field in authActive and edits nothing.
void RaceHUD::AndroidAuthPage(bool registering) {
    AccountClient* accounts = GetComponent<AccountClient>();
    if (accounts == nullptr) {
        Menu();
        return;
    }
    T(registering ? "注册赛车账号" : "登录赛车账号", 55, 202, 620, 52, 34, white);

    T("唯一 ID（3–24位字母、数字或下划线）", 55, 266, 650, 33, 21, muted);
    if (AuthInputBox(accountId, 55, 302, 620, 58, authActive == "account")) authActive = "account";

    T("密码（8–128个字符）", 55, 378, 560, 33, 21, muted);
    // Masking affects only the text handed to the box, so toggling visibility leaves the stored
    // password unchanged.
    if (AuthInputBox(passwordVisible ? password : Masked(password), 55, 414, 520, 58, authActive == "password"))
        authActive = "password";
    if (Button(passwordVisible ? "隐藏" : "显示", 585, 414, 90, 58, false, 18)) passwordVisible = !passwordVisible;

    LoginKeyboard();

    // Disabled while a request is running, so a second click cannot submit the form again.
    if (ButtonUnless(*this, accounts->Busy, registering ? "注册并登录" : "登录", 55, 510, 620, 60, true, 27)) {
        accounts->Authenticate(Trimmed(accountId), password, registering);
        // Cleared after the call has used it, whatever the outcome, so another attempt needs the
        // password typed again.
        password.clear();
    }
    if (Button("返回", 55, 592, registering ? 620.0f : 295.0f, 52, false, 22)) accounts->Page = PortalPage::Entry;
}

// Returns true on a click. The active frame is a larger rectangle drawn first, leaving 3 units of
// orange visible on each side once the box covers its middle.
bool RaceHUD::AuthInputBox(const std::string& value, float x, float y, float w, float h, bool active) {
    if (active) Rect(x - 3, y - 3, w + 6, h + 6, orange);
    // Dark text on a light box of its own; the shared field style is left as the other pages use it.
    Rect(x, y, w, h, AuthBoxColour);
    engine::GuiStyle box = *field;
    box.fontSize = 24;
    box.alignment = TextAnchor::MiddleLeft;
    // The four states get the same look, so hovering or pressing changes nothing, and the null
    // background lets the rectangle drawn above show through.
    for (engine::GuiStyleState* state : {&box.normal, &box.hover, &box.active, &box.focused}) {
        state->background = nullptr;
        state->textColor = AuthTextColour;
    }
    labelContent.text = value;
    return Gui::Button({x, y, w, h}, labelContent, box);
}

void RaceHUD::ProfilePage() {
    AccountClient* accounts = GetComponent<AccountClient>();
    if (accounts == nullptr) {
        Menu();
        return;
    }
    // Without a login the page only redirects to the entry and draws nothing in this pass. The
    // check must stay ahead of the dereference of User below.
    if (!accounts->LoggedIn()) {
        accounts->Page = PortalPage::Entry;
        return;
    }
    const AccountUser& user = *accounts->User;
    // The edit copies are loaded only when the user ID changes. Loading them in each pass would
    // overwrite a team name or skin that has not been saved yet.
    if (profileId != user.id) {
        profileId = user.id;
        teamName = user.team;
        profileSkin = user.skin;
        filterInput = std::to_string(accounts->FilterLaps);
    }
    const bool busy = accounts->Busy;
    T("个人主页 · ID " + user.id, 55, 132, 1200, 43, 28, white);

    T("车队名称", 55, 192, 170, 43, 23, muted);
    // The returned text is ignored because Field gives back its input unchanged; edits arrive
    // later through the keyboard under this key.
    Field("team", "自定义车队名称", teamName, 220, 192, 845, 47, 24, false);
    if (ButtonUnless(*this, busy, "保存车队资料", 1100, 192, 444, 48, true, 22))
        accounts->SaveProfile(teamName, profileSkin);

    // A click changes only the local choice, which reaches the account with the save button above.
    // Buttons are 177 wide at steps of 188, leaving gaps of 11.
    for (int i = 0; i < RaceSetup::TeamCount; ++i)
        if (Button(RaceSetup::Labels[i], 55.0f + 188.0f * static_cast<float>(i), 262, 177, 43, profileSkin == i, 16))
            profileSkin = i;
    T("车队名称不改变登录ID；历史记录保留当时名称。", 55, 316, 1470, 31, 20, muted);

    const auto& circuits = TrackCatalog::All();
    // Shares one row evenly among the circuits: four would give slots of 372.25 and, less the gap
    // of 8, buttons 364.25 wide.
    const float slot = 1489.0f / static_cast<float>(circuits.size());
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        const TrackDefinition& circuit = circuits[i];
        if (ButtonUnless(*this, busy, circuit.DisplayName, 55.0f + static_cast<float>(i) * slot, 357, slot - 8.0f, 42,
                         accounts->FilterTrack == circuit.Id, 20)) {
            // The filter is set before LoadBoards, which takes no arguments. Clicking the circuit
            // already selected simply loads the boards again.
            accounts->FilterTrack = circuit.Id;
            accounts->LoadBoards();
        }
    }

    const std::string& label = TrackCatalog::Label(accounts->FilterTrack);
    T("单人赛总成绩排名 · 5圈 · " + label, 55, 409, 780, 39, 28, orange);
    T("竞技历史前三 · " + label, 882, 409, 650, 39, 27, blue);

    T("比赛圈数", 882, 454, 150, 36, 20, muted);
    Field("filter", "竞技榜比赛圈数筛选", filterInput, 1034, 453, 145, 40, 4, false);
    if (ButtonUnless(*this, busy, "筛选 / 刷新", 1200, 453, 344, 41, false, 20)) {
        const std::optional<int> laps = engine::Format::ParseInt(filterInput);
        // Unreadable text is tested first, so the value is dereferenced only when there is one. A
        // rejected entry such as 0 sets the message and leaves the filter and the boards as they
        // were.
        if (!laps || *laps < 1 || *laps > RaceSetup::MaxHistoryLaps) {
            accounts->Message = "筛选圈数必须为1–9999的正整数";
        } else {
            accounts->FilterLaps = *laps;
            accounts->LoadBoards();
        }
    }

    T("排名  总用时          日期(UTC)       当时车队", 55, 462, 790, 33, 20, muted);
    T("名次   完赛时间       圈数 / 日期(UTC) / 当时车队", 882, 501, 680, 33, 18, muted);

    if (accounts->Trials.empty()) T("暂无有效完整五圈总成绩", 55, 512, 780, 40, 23, muted);
    for (std::size_t i = 0; i < accounts->Trials.size(); ++i) {
        const ScoreRow& row = accounts->Trials[i];
        // Rows are 29 apart from 501, so a tenth would start at 762 and end at 791, just above the
        // message line at 802.
        const float y = 501.0f + 29.0f * static_cast<float>(i);
        // The place here is the row's position in the list, so the rows must arrive sorted; the
        // race list below shows the stored rank instead.
        T(std::to_string(i + 1), 55, y, 60, 29, 21, white);
        T(TimeText(row.seconds), 116, y, 178, 29, 21, white);
        T(DateText(row.date), 304, y, 222, 29, 18, muted);
        T(row.team, 535, y, 310, 29, 20, white);
    }

    if (accounts->Races.empty()) T("该圈数暂无正常完赛记录", 882, 552, 650, 40, 22, muted);
    for (std::size_t i = 0; i < accounts->Races.size(); ++i) {
        const ScoreRow& row = accounts->Races[i];
        // Each entry takes two lines within 86 units. The third starts at 714 and its second line
        // ends at 780, still above the message.
        const float y = 542.0f + 86.0f * static_cast<float>(i);
        T("第 " + std::to_string(row.rank) + " 名   " + TimeText(row.seconds) + "   ·   " + std::to_string(row.laps) +
              "圈",
          882, y, 670, 34, 23, white);
        T(DateText(row.date) + "  ·  " + row.team, 882, y + 34, 670, 32, 20, muted);
    }

    T(accounts->Message, 55, 802, 1490, 37, 21, orange);
    if (Button("返回比赛设置", 55, 850, 540, 45, true, 23)) accounts->Page = PortalPage::Settings;
    // The role is tested first, so for other users the button is neither drawn nor clickable.
    if (accounts->Designer() && Button("设计者后台", 1210, 851, 334, 40, false, 20)) accounts->OpenDesigner();
    T("五圈总成绩与五圈幽灵自动同步到云端", 645, 851, 540, 35, 20, muted);
}

}  // namespace KagiroRacing
