/*
 * Draws the set-up screens shown before a race: circuit, mode and laps on the first page, car and
 * tyres on the second. Menu centres a 1600-wide group and draws either the layout editor or
 * Settings, which hands over to VehicleAndTyrePage when setupPage is 1. Choices go straight to the
 * session as buttons are pressed, and the next draw reads them back, so the pages keep little
 * state of their own. The exceptions are two caches, for preview textures and for the pace
 * summary, which spare repeated lookups while drawing.
 */
#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/gui/gui.h"
#include "engine/io/format.h"
#include "engine/render/texture2d.h"
#include "online/online_client.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "race/tyre_config.h"
#include "track/track_catalog.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;
using engine::TextAnchor;

namespace {

// Characters that are not hexadecimal digits count as 0, so a malformed colour gives a darker
// shade instead of an error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// "#RRGGBB" as a colour.
engine::Color HexColour(const std::string& value) {
    // Text too short to hold six digits after the first character becomes white, which also keeps
    // the reads below in range.
    if (value.size() < 7) return engine::Color::White();
    auto channel = [&](int at) {
        return static_cast<float>(HexDigit(value[at]) * 16 + HexDigit(value[at + 1])) / 255.0f;
    };
    // Each channel is read from two digits, skipping the leading mark: "#FF8000" gives 255 / 255 =
    // 1, 128 / 255 = about 0.5, and 0.
    return {channel(1), channel(3), channel(5), 1.0f};
}

// Before a race context exists, the menu takes its tyre figures from the default rules.
const RaceRules& Rules(const RaceSession& session) {
    return session.context ? session.context->rules : RaceRules::Defaults();
}

}  // namespace

void RaceHUD::Menu() {
    // Without an account client the set-up page and the layout editor stand alone.
    portalOffset = (W - 1600.0f) / 2.0f;
    // The background is filled before the group begins, so it also covers the margins beside the
    // 1600-wide page. At a screen width of 1920 those are 160 on each side.
    Rect(0.0f, 0.0f, W, H, ink);
    Gui::BeginGroup({portalOffset, 0.0f, 1600.0f, H});
    if (game->Page() == PortalPage::Controls)
        ControlsPage();
    else
        Settings();
    Gui::EndGroup();
}

void RaceHUD::Settings() {
    RaceSession& session = game->Session();
    const bool loggedIn = game->LoggedIn();
    if (loggedIn) {
        const std::string team = game->UserTeam();
        T("账号 " + game->UserId() + "  ·  " + (team.empty() ? "尚未设置车队" : team), 57, 142, 1475, 36, 22,
          readableMuted);
        if (Button("按键布局", 988, 63, 180, 50, false, 22)) game->OpenControls();
        if (Button("个人主页", 1180, 63, 180, 50, false, 22)) game->OpenProfile();
        if (Button("退出登录", 1372, 63, 172, 50, false, 22)) {
            // Signing out goes back to the first page, so the next visit does not open halfway
            // through set-up.
            setupPage = 0;
            game->Logout();
        }
    } else if (Button("账号入口", 1340, 63, 202, 50, false, 22)) {
        setupPage = 0;
        game->OpenEntry();
    }
    // The account row above is shared by both pages. The second page draws its own start button
    // and update line, so this returns before the first page's are drawn.
    if (setupPage == 1) {
        VehicleAndTyrePage();
        return;
    }
    const RaceMode mode = session.setup.mode;
    const bool trial = mode == RaceMode::TimeTrial;
    const bool cup = session.setup.championship;
    if (Button("单人赛 · 五圈总成绩", 55, 192, 356, 58, trial, 23)) session.SetMode(RaceMode::TimeTrial);
    // Single races and the championship share the Competitive mode; only the championship flag
    // tells them apart, so both are needed to decide which button is lit.
    if (Button("竞技 · 1 人 + 7 AI", 433, 192, 356, 58, mode == RaceMode::Competitive && !cup, 23)) {
        session.SetMode(RaceMode::Competitive);
        session.SetChampionship(false);
    }
    // The three-round championship runs its own circuits, from the first.
    if (Button("三站积分赛 · 1 人 + 7 AI", 811, 192, 356, 58, mode == RaceMode::Competitive && cup, 23)) {
        session.SetMode(RaceMode::Competitive);
        session.SetChampionship(true);
    }
    if (Button("互联网联机 · 2–4 人", 1189, 192, 356, 58, false, 23)) {
        // Online() can be null, in which case the press has no effect.
        if (OnlineClient* online = Online()) online->Open();
    }
    T("01   选择赛站", 55, 272, 820, 34, 26, white);
    T("02   赛车与轮胎", 1215, 272, 330, 34, 21, readableMuted, TextAnchor::MiddleRight);
    // Cards fill three columns, row by row: index 4 goes to column 1 of row 1, at x 560 and y 525.
    // Two rows end at 719, above the lap controls at 737.
    for (int i = 0; i < TrackCatalog::Count; ++i)
        EventCard(i, 55.0f + 505.0f * static_cast<float>(i % 3), 318.0f + 207.0f * static_cast<float>(i / 3),
                  480, 194);
    T("比赛圈数", 55, 737, 165, 43, 24, white);
    if (!trial)
        session.ChooseLaps(LapStepper(session.setup.laps, 235, 737, 270, 43));
    else
        T("5 圈 · 固定", 235, 737, 270, 43, 24, orange);
    T(mode == RaceMode::Competitive ? PersonalPaceSummary() : "单人赛按五圈总用时排名 · 包含起步和进站时间", 555,
      737, 985, 43, 21, readableMuted);
    T(game->AccountMessage(), 55, 783, 1489, 27, 18, orange);
    if (Button("下一步：赛车与轮胎  →", 455, StartRow(), 690, 58, true, 27)) setupPage = 1;
    UpdateLink();
}

// The whole card is one button, with picture and text drawn over it. Selection is read before the
// press is handled, so the highlight moves on the next draw.
void RaceHUD::EventCard(int index, float x, float y, float w, float h) {
    RaceSession& session = game->Session();
    const TrackDefinition& track = TrackCatalog::All()[index];
    const bool selected = session.setup.trackId == track.Id;
    if (PreviewCard(x, y, w, h, selected)) SelectEvent(index);
    PreviewImage("track-" + track.Id, x + 8, y + 8, 278, 178);
    Rect(x + 295, y + 12, 1, h - 24, cardBorder);
    const float tx = x + 310;
    T(track.DisplayName, tx, y + 28, 160, 37, 23, selected ? orange : white);
    T(track.Country, tx, y + 72, 158, 24, 12, readableMuted);
    T(engine::Format::Fixed(track.Length / 1000.0, 3) + " km", tx, y + 102, 158, 28, 18, white);
    std::string record;
    // Race modes show the record for the circuit, with a placeholder if there is none. A time
    // trial shows the score of the signed-in user, or of the guest.
    if (session.setup.mode != RaceMode::TimeTrial) {
        record = game->RecordLabel(track.Id);
        if (record.empty()) record = "最佳圈速 · 暂无记录";
    } else {
        record = game->ScoreLabel(game->LoggedIn() ? game->UserId() : "guest", track.Id);
    }
    T(record, tx, y + 146, 160, 28, 12, readableMuted);
}

// Picking a circuit by hand leaves the championship, which runs its own. Tuning comes last because
// it reads the track id back from the session, so it must follow SelectTrack.
void RaceHUD::SelectEvent(int index) {
    RaceSession& session = game->Session();
    session.SetChampionship(false);
    session.SelectTrack(TrackCatalog::All()[index].Id);
    game->ApplyTuning(session.setup.trackId);
}

// Returns the new count without storing it; the caller does that. The value is first clamped to
// 1..MaxLaps, and each button is disabled at its own end, so a press cannot leave the range.
int RaceHUD::LapStepper(int value, float x, float y, float w, float h) {
    int v = std::clamp(value, 1, RaceSetup::MaxLaps);
    const bool e = Gui::Enabled();
    // Buttons are 8 wider than they are high. At 270 by 43 each is 51 wide, which leaves 270 - 102
    // - 12 = 156 for the number.
    const float b = h + 8.0f;
    Gui::SetEnabled(e && v > 1);
    if (Button("\u2212", x, y, b, h, false, 27)) v -= 1;
    Gui::SetEnabled(e);
    T(std::to_string(v) + " 圈", x + b + 6, y, w - 2 * b - 12, h, 24, white, TextAnchor::MiddleCenter);
    Gui::SetEnabled(e && v < RaceSetup::MaxLaps);
    if (Button("+", x + w - b, y, b, h, false, 27)) v += 1;
    Gui::SetEnabled(e);
    return v;
}

// Builds the line of AI target times from the player's own record. It is called on each draw, so
// the text is reused for two seconds unless the user or circuit changes; a new record can
// therefore take that long to show.
std::string RaceHUD::PersonalPaceSummary() {
    RaceSession& session = game->Session();
    const std::string owner = game->LoggedIn() ? game->UserId() : "guest";
    const std::string& circuit = session.setup.trackId;
    const double now = engine::Time::RealtimeSinceStartup();
    if (owner == paceOwner && circuit == paceTrack && now < nextPaceRead) return paceSummary;
    const std::vector<double> totals = game->FiveLapTotals(owner, circuit);
    nextPaceRead = now + 2.0;
    paceOwner = owner;
    paceTrack = circuit;
    // The first total is used as the record and spread over five laps: 450 seconds gives 90 a lap.
    // With no totals the average is 0, which selects the default wording and is passed to
    // TargetLap as it is.
    const float average = totals.empty() ? 0.0f : static_cast<float>(totals.front() / 5.0);
    paceSummary = std::string(average > 0.0f ? "个人纪录" : "本站默认") + " · AI 五圈目标   快 " +
                  TimeText(5.0 * game->TargetLap(circuit, 0, average)) + "   中 " +
                  TimeText(5.0 * game->TargetLap(circuit, 1, average)) + "   慢 " +
                  TimeText(5.0 * game->TargetLap(circuit, 2, average));
    return paceSummary;
}

// An index outside the team table gives an empty name instead of reading past it.
std::string RaceHUD::SelectionTeamName(int team) {
    if (team < 0 || team >= RaceSetup::TeamCount) return {};
    return RaceSetup::Teams[team];
}

void RaceHUD::VehicleAndTyrePage() {
    RaceSession& session = game->Session();
    const RaceSetup& setup = session.setup;
    const TyreConfig& tyres = Rules(session).tyres;
    T("02   赛车与轮胎", 55, 197, 700, 44, 30, white);
    // This page sets up player 0 only, and the index is reset on each draw, so the choices below
    // go to that player.
    setupPlayer = 0;
    T("选择赛车", 55, 253, 820, 30, 22, readableMuted);
    T("选择轮胎", 1083, 253, 460, 30, 22, readableMuted);
    for (int j = 0; j < RaceSetup::TeamCount; ++j) {
        // Cars stand in rows of four: team 5 goes to column 1 of row 1, at x 305 and y 480.
        const float x = 55.0f + 250.0f * static_cast<float>(j % 4);
        const float y = 294.0f + 186.0f * static_cast<float>(j / 4);
        // With two players, the other one's team is greyed out and cannot be chosen, so both
        // cannot drive for the same team.
        const bool taken = setup.players == 2 && setup.teams[1 - setupPlayer] == j;
        const bool selected = setup.teams[setupPlayer] == j;
        const bool enabled = Gui::Enabled();
        if (taken) Gui::SetEnabled(false);
        if (PreviewCard(x, y, 235, 171, selected)) session.ChooseTeam(setupPlayer, j);
        Gui::SetEnabled(enabled);
        PreviewImage("car-" + std::to_string(j), x + 3, y + 7, 229, 120);
        Rect(x + 2, y + 129, 231, 40, {0.035f, 0.055f, 0.08f, 1.0f});
        Rect(x + 14, y + 144, 5, 15, HexColour(RaceSetup::Colours[j]));
        T(SelectionTeamName(j), x + 28, y + 132, 193, 34, 20, selected ? orange : white);
        if (taken) T("另一位玩家已选", x + 8, y + 17, 219, 28, 17, orange, TextAnchor::MiddleCenter);
    }
    // Notes for the first three tyre kinds, in the order of TyreKind. PitPanel offers a fourth
    // kind that cannot be picked as a starting set here.
    static const char* const notes[3] = {"更快 · 磨损最快", "速度与耐久平衡", "耐久 · 磨损最慢"};
    for (int k = 0; k < 3; ++k) {
        const float y = 294.0f + 123.0f * static_cast<float>(k);
        const TyreKind kind = static_cast<TyreKind>(k);
        if (PreviewCard(1083, y, 462, 112, setup.tyres[setupPlayer] == kind))
            session.ChooseTyre(setupPlayer, kind);
        PreviewImage("tyre-" + std::to_string(k), 1088, y + 5, 130, 101);
        T(TyreConfig::Label(kind), 1227, y + 12, 160, 32, 25, TyreConfig::Colour(kind));
        T(engine::Format::Fixed(tyres.NewIndex[k], 2) + "×", 1383, y + 12, 144, 32, 25, white,
          TextAnchor::MiddleRight);
        T(notes[k], 1227, y + 49, 303, 26, 19, white);
        T("每圈衰减 " + engine::Format::Fixed(tyres.WearPerLap[k], 3), 1227, y + 79, 303, 23, 17, readableMuted);
    }
    Rect(55, 673, 1490, 106, {0.055f, 0.08f, 0.11f, 1.0f});
    Rect(55, 673, 4, 106, orange);
    T("驾驶须知", 74, 682, 153, 32, 24, orange);
    T("轻度 / 中度损伤：指数降低，可进站维修；严重损伤：退赛。", 243, 683, 1260, 30, 22, white);
    T("软胎速度与耐久各有取舍；雨天抓地力下降。轮胎、天气与 ERS 以当前赛道参数为准。", 243, 726, 1260, 29, 21,
      readableMuted);
    T(game->AccountMessage(), 55, UpdateAvailable() ? 760.0f : 782.0f, 1490, 27, 18, orange);
    const float row = StartRow();
    if (Button("←  返回赛站", 55, row, 328, 58, false, 24)) setupPage = 0;
    const bool busy = game->AccountBusy();
    const bool enabled = Gui::Enabled();
    // While an account request is running, only a signed-in player has to wait; a guest can still
    // start, though the button's text changes for both.
    if (busy && game->LoggedIn()) Gui::SetEnabled(false);
    if (Button(busy ? "连接中…" : "开始比赛  →", 455, row, 690, 58, true, 27)) session.BeginRace();
    Gui::SetEnabled(enabled);
    T(TrackCatalog::Label(setup.trackId) + "  ·  " + std::to_string(setup.laps) + " 圈", 1185, row, 360, 58, 22,
      white, TextAnchor::MiddleRight);
    UpdateLink();
}

// Looks each texture up once and keeps the answer under its id. A null answer is kept too, so the
// map is checked by presence and not by value.
engine::Texture* RaceHUD::MenuPreview(const std::string& id) {
    const auto found = menuPreviews.find(id);
    if (found != menuPreviews.end()) return found->second;
    engine::Texture* texture = engine::Texture2D::Find("MenuPreviews/" + id);
    menuPreviews.emplace(id, texture);
    return texture;
}

void RaceHUD::PreviewImage(const std::string& id, float x, float y, float w, float h) {
    engine::Texture* texture = MenuPreview(id);
    if (texture == nullptr) {
        T("预览加载中", x, y, w, h, 18, readableMuted, TextAnchor::MiddleCenter);
        return;
    }
    // The picture is scaled to fit, so it keeps its proportions and may leave part of the box
    // empty.
    Gui::DrawTexture({x, y, w, h}, texture, engine::ScaleMode::ScaleToFit, true, 0.0f, engine::Color::White());
}

// Also false when no game is attached, so callers can ask without checking for one.
bool RaceHUD::UpdateAvailable() const { return game != nullptr && !game->NewVersion().empty(); }

// Draws nothing without a newer version. The strip is only a label: it is made of a rectangle and
// text and does not react to a press.
void RaceHUD::UpdateLink() {
    if (!UpdateAvailable()) return;
    Rect(55, 858, 1490, 36, PlainButton);
    T("发现新版 " + game->NewVersion(), 55, 858, 1490, 36, 20, white, TextAnchor::MiddleCenter);
}

}  // namespace KagiroRacing
