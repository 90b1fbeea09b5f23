/*
 * Draws one player's in-race display, plus the weather, pause and online overlays, afresh from the
 * session on each call. PlayerHUD is the main path: it paints from the header down, gives way to
 * PitPanel or to the notices according to the car's pit phase, then adds speed, ERS, map and view
 * controls. A Button call both draws the button and reports a press, so session actions run in the
 * middle of drawing. State that must outlast a call sits in members: the per-player pit choices,
 * and hudOrder, which PlayerHUD only reads and needs filled beforehand.
 */
#include <algorithm>
#include <cmath>

#include "engine/gui/gui.h"
#include "engine/io/format.h"
#include "engine/render/texture2d.h"
#include "presentation/engine_telemetry.h"
#include "race/car_pilot.h"
#include "race/damage_warning.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "race/start_signal.h"
#include "race/tyre_config.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "ui/mobile_drive.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;
using engine::TextAnchor;

namespace {

// Packs what the gap column needs to compare two cars. The runner points at the car's own timeline
// and does not copy it, so it must not outlive the car.
RaceTimeline::Runner RunnerOf(const RaceCar& car) {
    RaceTimeline::Runner runner;
    runner.timeline = &car.timeline;
    runner.classificationDistance = car.ClassificationDistance();
    // A negative finishSeconds means the car has not finished; zero or more is its finishing time.
    runner.finished = car.finishSeconds >= 0.0;
    runner.finishSeconds = car.finishSeconds;
    runner.retired = car.retired;
    runner.networkGap = car.networkGap;
    return runner;
}

bool StartsWith(const std::string& value, std::string_view prefix) {
    return value.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Fits the notice box between the neighbouring panels. Alone, it starts at 356, right of the tyre
// panel that ends at 339. Its right edge is width - 276, short of the lap panel at width - 257; on
// touch it is width - 447, short of the minimap at width - 435, unless the 120 minimum width takes
// over. With two players it spans the pane and ends at 246, above the panels that start at 255.
engine::Rect RaceHUD::NoticeArea(bool twoPlayers, float width, bool touch) {
    if (twoPlayers) return {18.0f, 123.0f, width - 36.0f, 123.0f};
    return {356.0f, 123.0f, touch ? std::max(120.0f, width - 803.0f) : width - 632.0f, 174.0f};
}

void RaceHUD::PlayerHUD(int player, float width) {
    RaceSession& session = game->Session();
    // A player index beyond the cars in the session draws nothing, so the lookup below stays in
    // range.
    if (player >= static_cast<int>(session.cars.size())) return;
    RaceCar& car = *session.cars[player];
    const engine::Color colour = PlayerColour(player);
    const bool two = session.RacePlayers() == 2;
    const bool touch = MobileDrive::Enabled();
    const bool trial = session.setup.mode == RaceMode::TimeTrial;
    const bool online = session.OnlineActive();

    // Header.
    Rect(17, 18, width - 34, 96, ink);
    Rect(17, 18, 5, 96, colour);
    std::string title = "P" + std::to_string(player + 1) + " · " + car.team + " · " +
                        (session.track ? session.track->Definition().DisplayName : std::string());
    if (session.championship.Active) title += " / 第" + std::to_string(session.championship.Round + 1) + "站";
    T(title, 35, 25, width - 335, 38, 27, colour);
    if (trial) {
        T("单人赛模式", 35, 69, 245, 30, 22, white);
    } else {
        // finalRank below 1 means no final place has been given yet. The live place is then the
        // car's index in hudOrder plus one, so the front car shows 1.
        int position = car.finalRank;
        if (position < 1) {
            const auto at = std::find(hudOrder.begin(), hudOrder.end(), &car);
            position = static_cast<int>(at - hudOrder.begin()) + 1;
        }
        T(std::string(online ? "联机 · " : "") + "位置 " + std::to_string(position) + " / " +
              std::to_string(session.cars.size()),
          35, 69, 245, 30, 22, white);
    }
    if (trial && game->HistoricBest() > 0.0)
        T("历史最佳总成绩 " + TimeText(game->HistoricBest()), 300, 102, width - 610, 25, 16, white);
    if (game->HasGhost()) T(game->GhostLabel(), 300, 69, width - 610, 30, 17, {0.35f, 0.9f, 1.0f, 1.0f});
    // progress.laps counts completed laps, so one is added to show the lap being driven, capped at
    // the race length. In a 5-lap race, 0 completed shows 1 / 5, and 5 completed shows 5 / 5
    // instead of 6 / 5.
    std::string laps;
    if (car.retired)
        laps = "DNF · 退赛";
    else
        laps = std::string(car.progress.finished ? "完成 " : "圈数 ") +
               std::to_string(std::min(car.progress.laps + 1, session.RaceLaps())) + " / " +
               std::to_string(session.RaceLaps());
    T(laps, width - 290, 24, 253, 38, 29, white, TextAnchor::MiddleRight);
    // The clock stops for this car while the session's time may run on. Retirement is tested
    // first, so a retired car shows when it stopped; after that a finishing time wins over the
    // running race time.
    const double clock = car.retired              ? car.retiredAt
                         : car.finishSeconds >= 0 ? car.finishSeconds
                                                  : static_cast<double>(session.raceTime);
    T(TimeText(clock), width - 290, 66, 253, 35, 25, white, TextAnchor::MiddleRight);

    // Tyre and lap panels.
    const bool driving = car.pit.Phase == PitPhase::Driving;
    if (driving) {
        const float y = two ? 255.0f : 125.0f;
        const float a = two ? 285.0f : 322.0f;
        const engine::Color tyreColour = TyreConfig::Colour(car.tyres.Kind);
        Rect(17, y, a, 117, ink);
        Rect(17, y, 4, 117, tyreColour);
        T("当前轮胎  " + TyreConfig::Label(car.tyres.Kind), 31, y + 7, a - 24, 29, 21, tyreColour);
        T("速度指数  " + engine::Format::Fixed(shownIndex[player], 3) + "×", 31, y + 40, a - 24, 32, 24, white);
        // Off the road, this row shows the speed and grip multipliers as percentages in place of
        // the tyre wear, so a multiplier of 0.6 reads 60%.
        if (car.OffRoad()) {
            const VehiclePhysics& vehicle = car.race->rules.vehicle;
            T("路外极速 " + engine::Format::Number("0.#", vehicle.OffRoadMultiplier * 100.0) + "% · 抓地 " +
                  engine::Format::Number("0.#", vehicle.OffRoadGripMultiplier * 100.0) + "%",
              31, y + 79, a - 24, 29, 19, muted);
        } else {
            T("本套轮胎  " + engine::Format::Fixed(car.tyres.EquivalentLaps(), 2) + " 圈", 31, y + 79, a - 24, 29,
              19, muted);
        }
        Rect(width - 257, y, 240, 92, ink);
        std::string lap;
        if (car.retired) {
            lap = "退赛 · 本圈未完成";
        } else {
            // A running lap is race time less the moment the lap began. Once the car has finished,
            // that difference would keep growing, so the stored duration of the last lap replaces
            // it: after 5 laps that is entry 4. The bounds check keeps the running value if no
            // such entry exists.
            double current = session.raceTime - car.progress.lapStart;
            if (car.progress.finished && car.progress.laps > 0 &&
                car.progress.laps <= static_cast<int>(car.progress.lapDurations.size()))
                current = car.progress.lapDurations[car.progress.laps - 1];
            lap = "本圈 " + TimeText(current);
        }
        T(lap, width - 244, y + 11, 218, 32, 20, white);
        T("最佳 " + TimeText(RaceSession::BestLap(car)), width - 244, y + 49, 218, 28, 18, colour);
    }

    // Race order.
    if (!trial) {
        // The panel is 269 high, with a 28 heading and 29 per row. Eight cars end at 28 + 8 * 29 =
        // 260, so a larger field needs a taller panel.
        const float y = two ? 384.0f : 336.0f;
        const float b = two ? 302.0f : 350.0f;
        Rect(17, y, b, 269, ink);
        T("排名 / 车队", 29, y + 2, b - 128, 27, 16, muted);
        T("距第一", b - 73, y + 2, 80, 27, 16, muted, TextAnchor::MiddleRight);
        if (!hudOrder.empty()) {
            // Gaps are measured against the first car in hudOrder, not the car ahead. Its runner
            // is built once, before the loop, and reused for each row.
            const RaceTimeline::Runner leader = RunnerOf(*hudOrder.front());
            for (size_t i = 0; i < hudOrder.size(); ++i) {
                const RaceCar& other = *hudOrder[i];
                const float rowY = y + 28.0f + 29.0f * static_cast<float>(i);
                const engine::Color rowColour = &other == &car ? colour : white;
                T(std::to_string(i + 1), 29, rowY, 25, 28, 17, rowColour);
                std::string name = other.team;
                // A car may have no pilot object, so the pointer is tested before asking whether a
                // pit route is planned.
                if (other.pilot && other.pilot->RoutePlanned()) name += " · 进站";
                T(name, 57, rowY, b - 141, 28, 17, rowColour);
                T(RaceTimeline::Label(RunnerOf(other), leader, session.raceTime), b - 88, rowY, 95, 28, 17,
                  rowColour, TextAnchor::MiddleRight);
            }
        }
    }

    // The button comes last in the condition, so it is drawn and can be pressed only while online,
    // once a champion exists and while this car is still racing. OnlineActive is also checked
    // before Online() is used.
    if (online && session.Online()->HasChampion() && !car.Done() &&
        Button("退赛并返回房间大厅", width - 320, 244, 300, 40, false, 20))
        session.Online()->Retire();

    // Three cases follow. A driving car gets notices, and its pit form is marked for a fresh
    // start. A car in a pit phase gets PitPanel instead of notices, as both use the same area. A
    // car locked after hitting the crew gets notices and, at the end, the penalty banner, but no
    // pit panel.
    bool skipToSpeed = false;
    if (driving) {
        pitEditing[player] = false;
    } else if (!car.CrewControlsLocked()) {
        PitPanel(player, width);
        skipToSpeed = true;
    }

    if (!skipToSpeed) {
        // Notices.
        engine::Rect area = NoticeArea(two, width, touch);
        // Save status concerns the account, so it is passed only for player 0 and does not repeat
        // in the second pane.
        std::vector<std::string> lines =
            session.notices[player].Collect(car, player == 0 ? game->SaveStatus() : std::string(), touch);
        // This shrinks area when the lights are showing, so it must run before the row height is
        // worked out from area.height.
        DrawStartLights(area);
        StartSignal* signal = game->Signal();
        // Loading is tested before the plain countdown because the session is in the Countdown
        // state for both. Each message goes in at the front, so it becomes the top row.
        if (session.state == RaceState::Countdown && online && session.Online()->RoomLoading()) {
            lines.insert(lines.begin(), "等待所有玩家加载赛道…");
        } else if (session.state == RaceState::Countdown) {
            // Rounding up keeps the count above zero until time is up: 2.3 seconds left shows 3,
            // and 0.2 shows 1.
            lines.insert(lines.begin(),
                         "发车倒计时 " + std::to_string(static_cast<int>(std::ceil(session.countdown))) + " · 灯灭起步");
        } else if (signal != nullptr && signal->ShowLights()) {
            lines.insert(lines.begin(), "灯灭，起步！");
        }
        // Index of the help line, taken after the insertions above so that it stays correct. With
        // help hidden it equals the number of lines and matches no row.
        size_t helpLine = lines.size();
        if (game->Help()) {
            if (touch)
                lines.emplace_back("双指可同时转向和加速 · 刹车键停车后倒车");
            else if (player == 1)
                lines.emplace_back("W/S/A/D驾驶 · V视角 · T复位 · H隐藏操作说明");
            else
                lines.emplace_back("方向键驾驶 · C视角 · R复位 · H隐藏操作说明");
        }
        const size_t n = lines.size();
        // Rows are 28 high until they no longer fit, then share the height equally. In a 174-high
        // area, 6 lines keep 28, while 8 lines get 21.75 and the font drops from 20 to 18. The
        // floor of one line avoids dividing by zero.
        const float h = std::min(28.0f, area.height / static_cast<float>(std::max<size_t>(1, n)));
        const int font = static_cast<int>(std::min(20.0f, h - 3.0f));
        const bool flash = DamageWarning::Flash(car.damage, session.raceTime);
        for (size_t i = 0; i < n; ++i) {
            const float top = area.y + static_cast<float>(i) * h;
            engine::Color bar{0.022f, 0.033f, 0.047f, 0.90f};
            // Text colour for this row; inside the loop it hides the panel colour of the same
            // name.
            engine::Color ink = orange;
            // The flash finds its row by the opening words of the message, so this text must stay
            // the same as the start of the damage notice, or nothing turns red.
            if (flash && StartsWith(lines[i], "中度损坏")) {
                bar = {0.75f, 0.14f, 0.025f, 0.96f};
                ink = white;
            }
            if (i == helpLine) ink = white;
            Rect(area.x, top, area.width, h - 2.0f, bar);
            T(lines[i], area.x + 9.0f, top, area.width - 18.0f, h - 2.0f, font, ink, TextAnchor::MiddleCenter);
        }

        // Pit button.
        const TyreConfig& tyres = car.race->rules.tyres;
        // Service can be opened only by a car still racing, inside its own team's box, slow enough
        // to count as stopped, and held there for StopHoldSeconds. The cheap tests come first and
        // the hold time last.
        if (!car.Done() && car.inPitLane && car.track->Pit().InBox(car.teamId, car.distance, car.lateral) &&
            tyres.WithinStopSpeed(car.speed) && car.pit.StationarySeconds >= tyres.StopHoldSeconds) {
            if (Button("打开进站服务", width / 2 - 135, two ? 380.0f : 260.0f, 270, 42, false, 20))
                session.OpenPit(player);
        }
    }

    // Speed panel.
    const float sy = touch ? 225.0f : H - 229.0f;
    const float s = touch ? 184.0f : 231.0f;
    Rect(width - s - 17, sy, s, touch ? 104.0f : 138.0f, ink);
    // The factor 3.6 turns metres per second into km/h. The result is cut, not rounded, and padded
    // to three digits: 50.2 m/s is 180.72 and shows 180, while 9 shows 009.
    T(engine::Format::Number("000", std::trunc(car.GroundSpeed() * 3.6f)), width - s - 5, sy + 5, s - 65, 56,
      touch ? 43 : 57, white);
    // A car may have no telemetry; the panel then falls back to gear 1 and 0 RPM. Gear 0 stands
    // for reverse and is shown as R.
    const EngineTelemetry* telemetry = game->Engine(car);
    const int gear = telemetry ? telemetry->Gear() : 1;
    T(gear == 0 ? std::string("R") : std::to_string(gear), width - 68, sy + 7, 40, 52, touch ? 32 : 42, colour);
    T("KM/H · " + std::to_string(static_cast<int>(telemetry ? telemetry->Rpm() : 0.0f)) + " RPM", width - s - 4,
      sy + 70, s - 14, 24, touch ? 14 : 17, muted);
    // Takes the speed panel's top and width, because the ERS box is placed relative to that panel.
    ERSStatus(player, width, sy, s);

    // Minimap.
    if (!(touch && two)) {
        const float x = touch ? width - 435.0f : 17.0f;
        const float y = touch ? 125.0f : H - 218.0f;
        const float w = touch ? 174.0f : 227.0f;
        const float h = touch ? 98.0f : 127.0f;
        Rect(x, y, w, h, ink);
        if (engine::Texture* map = game->Minimap()) Gui::DrawTexture({x + 7, y + 7, w - 14, h - 21}, map);
        for (const auto& other : session.cars) {
            // Map gives a position as fractions of the track image. The sums below place them on a
            // 512 by 256 grid with a 10-unit margin, so a fraction of 0.5 gives 256 / 512, the
            // middle. The vertical axis is flipped because screen y grows downwards, and the final
            // 3 centres the 6-wide dot. The margins must match the ones in the map picture, or
            // dots drift off the line.
            const engine::Vector2 uv = game->Map(other->position);
            const float dx = x + 7 + (w - 14) * (uv.x * 492 + 10) / 512 - 3;
            const float dy = y + 7 + (h - 21) * (1 - (uv.y * 236 + 10) / 256) - 3;
            Rect(dx, dy, 6, 6, other.get() == &car ? colour : other->color);
        }
    }

    // View buttons.
    const float vy = touch && two ? 570.0f : (touch ? H - 58.0f : H - 71.0f);
    const float vb = two ? 144.0f : 210.0f;
    const bool cockpit = game->ViewMode(player) == 1;
    if (Button(std::string("车外 ") + (player == 0 ? "1" : "4"), width / 2 - vb - 8, vy, vb, 44, !cockpit, 19))
        game->SetView(0, player);
    if (Button(std::string("车内 ") + (player == 0 ? "2" : "5"), width / 2 + 8, vy, vb, 44, cockpit, 19))
        game->SetView(1, player);

    MobileControls(player, width);

    // Painted last so that the banner lies over whatever else was drawn in the pane.
    if (car.CrewControlsLocked()) {
        Rect(width / 2 - 240, 174, 480, 78, lockedRed);
        T("撞到维修人员 · 罚时 " + engine::Format::Fixed(car.LastCrewPenalty, 0) + " 秒", width / 2 - 226, 179, 452,
          30, 23, white, TextAnchor::MiddleCenter);
        T("驾驶暂锁 · 剩余 " + engine::Format::Fixed(car.crewPenaltyRemaining, 1) + " 秒", width / 2 - 226, 213,
          452, 30, 22, orange, TextAnchor::MiddleCenter);
    }
}

// Draws five lamps and takes the space they use from the caller's area: 40 for the strip and 3 for
// a gap. With no signal or no lights to show, area is left as it was, so notices keep the full
// height.
void RaceHUD::DrawStartLights(engine::Rect& area) {
    StartSignal* signal = game->Signal();
    if (signal == nullptr || !signal->ShowLights()) return;
    engine::Texture2D* lens = StartLens();
    const float a = area.x + area.width / 2 - 103;
    Rect(a - 9, area.y, 224, 40, ink);
    for (int i = 0; i < 5; ++i) {
        Gui::SetColor(i < signal->LitCount() ? engine::Color(1.0f, 0.035f, 0.015f, 1.0f)
                                             : engine::Color(0.22f, 0.055f, 0.055f, 1.0f));
        Gui::DrawTexture({a + 44.0f * static_cast<float>(i), area.y + 4, 32, 32}, lens);
    }
    // The tint set for the lamps stays in force for later drawing, so it has to go back to white
    // here.
    Gui::SetColor(engine::Color::White());
    area.y += 43.0f;
    area.height -= 43.0f;
}

// Shows crew progress once work is under way, and the order form while the car is in the Selecting
// phase. PlayerHUD calls it only when the car is not driving, so the first branch does not have to
// handle that phase.
void RaceHUD::PitPanel(int player, float width) {
    RaceSession& session = game->Session();
    RaceCar& car = *session.cars[player];
    const float p = std::min(width - 50.0f, 660.0f);
    const float x = (width - p) / 2.0f;
    Rect(x, 123, p, 265, {0.025f, 0.04f, 0.055f, 0.97f});
    Rect(x, 123, p, 4, PlayerColour(player));
    const float tx = x + 14;
    const float tw = p - 28;
    if (car.pit.Phase != PitPhase::Selecting) {
        pitEditing[player] = false;
        const char* service = car.pit.Service == PitService::Both     ? "换胎 + 维修"
                              : car.pit.Service == PitService::Repair ? "维修"
                                                                      : "换胎";
        T(std::string("车队作业 · ") + service, tx, 146, tw, 40, 27, orange, TextAnchor::MiddleCenter);
        T(engine::Format::Fixed(car.pit.Remaining, 1) + " 秒", tx, 198, tw, 54, 36, white, TextAnchor::MiddleCenter);
        T(car.pit.ChangesTyres() ? "本次安装：" + TyreConfig::Label(car.pit.Selected) : std::string("保留当前轮胎"), tx,
          264, tw, 32, 21, white, TextAnchor::MiddleCenter);
        T("人员撤离后恢复驾驶 · 比赛继续计时", tx, 323, tw, 34, 19, muted, TextAnchor::MiddleCenter);
        return;
    }
    // Runs on the first draw of a new selection only: it clears the last stop's choices and sets
    // the flag so that later draws keep what the player picks. A tyre choice of -1 means the
    // current set stays on.
    if (!pitEditing[player]) {
        pitChoice[player] = -1;
        pitRepair[player] = false;
        pitEditing[player] = true;
    }
    T("进站项目 · 选好后统一确认", tx, 132, tw, 32, 25, white);
    T("轮胎（可不更换） · 雨胎每站常备", tx, 167, tw, 26, 18, muted);
    const TyreConfig& tyres = car.race->rules.tyres;
    // Four buttons, three gaps of 10 and a margin of 14 at each side fill the panel: with p at
    // 660, each button is 150.5 wide.
    const float c = (p - 58.0f) / 4.0f;
    for (int k = 0; k < 4; ++k) {
        // The loop index serves as tyre kind, as index into NewIndex and as stored choice, so the
        // three must keep the same order. Pressing the chosen tyre again clears it to -1.
        const TyreKind kind = static_cast<TyreKind>(k);
        if (Button(TyreConfig::Label(kind) + " " + engine::Format::Fixed(tyres.NewIndex[k], 2),
                   x + 14 + (c + 10) * static_cast<float>(k), 201, c, 43, pitChoice[player] == k, 19))
            pitChoice[player] = pitChoice[player] == k ? -1 : k;
    }
    const bool repairable = car.damage.Repairable();
    // The earlier enabled state is saved and combined with each local condition, then restored, so
    // a form disabled by the caller stays disabled.
    const bool enabled = Gui::Enabled();
    Gui::SetEnabled(enabled && repairable);
    const std::string repairText = pitRepair[player] ? "✓ 维修车身" : repairable ? "选择维修车身" : "车身完好 · 无需维修";
    if (Button(repairText, x + 14, 258, (p - 38) / 2, 43, pitRepair[player], 19)) pitRepair[player] = !pitRepair[player];
    Gui::SetEnabled(enabled);
    // Jobs run side by side, so the longer one sets the estimate: tyres at 1 second with a
    // 3-second repair give 3, not 4. Nothing chosen gives 0, which also disables the confirm
    // button.
    const float estimate = std::max(pitChoice[player] >= 0 ? 1.0f : 0.0f,
                                    pitRepair[player] ? car.race->rules.crash.RepairSeconds(car.damage.Grade) : 0.0f);
    T("并行作业 · 预计 " + engine::Format::Fixed(estimate, 1) + " 秒", x + p / 2 + 5, 258, p / 2 - 20, 43, 19, white,
      TextAnchor::MiddleCenter);
    Gui::SetEnabled(enabled && estimate > 0.0f);
    // With no tyre picked, -1 is raised to 0 to make a valid kind; the flag after it tells the
    // session whether a tyre change was ordered at all.
    if (Button("确认并开始作业", x + 14, 321, (p - 38) * 0.62f, 48, true, 22))
        session.ConfirmPitService(player, static_cast<TyreKind>(std::max(pitChoice[player], 0)), pitChoice[player] >= 0,
                                  pitRepair[player]);
    Gui::SetEnabled(enabled);
    if (Button("取消并驶离", x + 24 + (p - 38) * 0.62f, 321, (p - 38) * 0.38f, 48, false, 20)) session.CancelPit(player);
}

// Draws nothing until ERS is ready. On touch the box sits under the speed panel, which is 104
// high, starting at 113. Otherwise it sits to the left: it ends at width - s - 32, which leaves 15
// before the speed panel.
void RaceHUD::ERSStatus(int player, float width, float y, float s) {
    if (!game->ERSReady(player)) return;
    if (MobileDrive::Enabled()) {
        const float x = width - s - 17;
        const float top = y + 113;
        Rect(x, top, s, 62, {0.018f, 0.07f, 0.105f, 0.98f});
        Rect(x, top, 4, 62, electric);
        T("ERS 已就绪", x + 10, top + 5, s - 20, 27, 23, electric, TextAnchor::MiddleCenter);
        T("点击油门左侧按钮", x + 10, top + 33, s - 20, 24, 16, white, TextAnchor::MiddleCenter);
        return;
    }
    const float x = width - s - 274;
    Rect(x, y, 242, 138, {0.018f, 0.055f, 0.08f, 0.98f});
    Rect(x, y, 5, 138, electric);
    T("ERS", x + 16, y + 9, 78, 32, 29, electric);
    T("已就绪", x + 96, y + 6, 131, 38, 29, electric, TextAnchor::MiddleRight);
    Rect(x + 16, y + 51, 210, 43, electric);
    T(player == 0 ? "空格键  ·  释放" : "左 Shift  ·  释放", x + 21, y + 54, 200, 36, 24, {0.01f, 0.04f, 0.06f, 1.0f},
      TextAnchor::MiddleCenter);
    T("3 秒增强  /  3 秒恢复", x + 16, y + 100, 210, 25, 18, white, TextAnchor::MiddleCenter);
    Rect(x + 7, y + 133, 228, 4, electric);
}

void RaceHUD::WeatherOverlay() {
    RaceSession& session = game->Session();
    if (!session.context || session.cars.empty()) return;
    const WeatherSystem& weather = session.context->weather;
    // The overlay stays after the rain stops, until the track has all but dried, since wetness
    // still affects grip.
    if (!weather.Raining && weather.Wetness <= 0.001f) return;
    // The grip figure is worked out from the first car's tyres, so with two players it describes
    // player 0 only.
    const RaceCar& car = *session.cars[0];
    // Moves clear of what is below the header: the pit panel ends at 388, so the strip drops to
    // 400 while the first car is in a pit phase.
    const float y =
        car.pit.Phase != PitPhase::Driving ? 400.0f : (session.RacePlayers() == 2 ? 210.0f : 244.0f);
    Rect(W / 2 - 180, y, 360, 32, ink);
    T(weather.Status() + " · 抓地力 " + engine::Format::Fixed(car.tyres.Grip(weather.GripMultiplier) * 100.0, 0) + "%",
      W / 2 - 172, y + 1, 344, 30, 18, white, TextAnchor::MiddleCenter);
}

void RaceHUD::Pause() {
    RaceSession& session = game->Session();
    Rect(0, 0, W, H, {0.0f, 0.0f, 0.0f, 0.72f});
    const float px = W / 2 - 330;
    const float py = H / 2 - 165;
    Rect(px, py, 660, 330, ink);
    T("比赛已暂停", px + 30, py + 20, 600, 56, 38, white);
    if (Button("继续比赛 ESC", px + 30, py + 95, 600, 56, true, 22)) session.Pause();
    if (Button("重新开始", px + 30, py + 175, 280, 52, false, 22)) session.Restart();
    if (Button("退出本场 / 返回设置", px + 326, py + 175, 304, 52, false, 22)) session.ReturnToMenu();
    T("已保存的有效单人赛成绩不会丢失", px + 30, py + 245, 600, 36, 20, muted);
}

// Online counterpart of Pause: it dims the screen without stopping the race. It uses
// session.Online() directly, so call it only during an online session.
void RaceHUD::OnlineRaceMenu() {
    RaceSession& session = game->Session();
    Rect(0, 0, W, H, {0.0f, 0.0f, 0.0f, 0.64f});
    const float px = W / 2 - 300;
    Rect(px, H / 2 - 130, 600, 260, ink);
    T("联机比赛继续运行", px + 20, H / 2 - 111, 560, 48, 32, white, TextAnchor::MiddleCenter);
    if (Button("继续驾驶 ESC", px + 30, H / 2 - 34, 540, 56, true, 22)) session.Online()->ToggleOverlay();
    if (Button("离开房间 / 本场退赛", px + 30, H / 2 + 48, 540, 56, false, 22)) session.Online()->Leave();
}

}  // namespace KagiroRacing
