/*
 * Draws the results of a single race or time trial, and the standings of the three-round
 * championship. Finish picks the player to show, refreshes hudOrder from the session, and passes
 * that order to Podium and Classification before LapList pages through the player's laps.
 * CupResults is a separate screen that reads the championship and leads on to the next round. Both
 * lay out a 1600-wide group centred on the screen, so positions inside are relative to that group.
 * resultPlayer and resultPage persist between draws and are clamped before use.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "engine/gui/gui.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "track/circuit.h"
#include "track/track_catalog.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

using engine::Gui;
using engine::TextAnchor;

namespace {

constexpr engine::Color PodiumBlock{0.13f, 0.16f, 0.2f, 1.0f};
constexpr engine::Color GhostGap{0.35f, 0.9f, 1.0f, 1.0f};
constexpr engine::Color EvenRow{0.075f, 0.1f, 0.13f, 1.0f};
constexpr engine::Color OddRow{0.045f, 0.065f, 0.085f, 1.0f};

std::string Str(int value) {
    return std::to_string(value);
}

}  // namespace

// Zero-based index of the last page, at ten laps a page. 10 laps give 19 / 10 - 1 = 0, a single
// page, and 11 give 20 / 10 - 1 = 1. No laps would give -1, so the result is raised to 0 and an
// empty page remains.
int RaceHUD::LastResultPage(const RaceCar& car) {
    const int laps = std::max(0, car.progress.laps);
    return std::max(0, (laps + 9) / 10 - 1);
}

void RaceHUD::Finish() {
    RaceSession& session = game->Session();
    const float x0 = (W - 1600.0f) / 2.0f;
    Gui::BeginGroup({x0, 0.0f, 1600.0f, H});
    Rect(0, 0, 1600, H, ink);
    const bool racing = session.setup.mode != RaceMode::TimeTrial;
    // Keeps the stored player within the human players, two at most, and then within the cars that
    // exist. The session must hold at least one car, as the lookup below needs a valid index.
    resultPlayer = std::clamp(resultPlayer, 0, std::max(0, std::min(session.RacePlayers(), 2) - 1));
    resultPlayer = std::min(resultPlayer, static_cast<int>(session.cars.size()) - 1);
    const RaceCar& car = *session.cars[resultPlayer];

    T(racing ? "比赛结果 · 颁奖" : "单人赛完成 · 本场成绩", 50, 25, 1500, 64, 45, white,
      TextAnchor::MiddleCenter);
    std::string status;
    if (car.retired)
        status = "DNF 退赛";
    else if (racing)
        status = "第 " + Str(car.finalRank) + " 名  /  " + TimeText(car.finishSeconds);
    else
        status = "总成绩 " + TimeText(car.finishSeconds);
    T(car.team + "  ·  " + status, 80, 103, 1440, 44, 29, orange, TextAnchor::MiddleCenter);

    if (racing) {
        // Ranks the cars into the shared order; this must come before Podium and Classification,
        // which read it as given.
        session.FillRanked(hudOrder);
        Podium(hudOrder);
        Classification(hudOrder);
    } else if (game->HasGhost()) {
        T(game->GhostLabel(), 80, 151, 1440, 32, 22, GhostGap, TextAnchor::MiddleCenter);
    }

    // In a race the list starts at 634, below the classification, whose eight rows end at 381 + 8
    // * 29 = 613. A time trial has no table, so the list moves up to 195.
    LapList(car, racing ? 634.0f : 195.0f, racing);

    if (game->HasAccount()) {
        const std::string save = game->LoggedIn() ? game->SaveStatus() + " · " + game->CloudStatus()
                                                  : std::string("游客 / 休闲比赛：仅显示本场成绩");
        T(save, 80, 765, 1440, 35, 20, muted, TextAnchor::MiddleCenter);
    }

    const bool online = session.OnlineActive();
    const std::string again = !online                    ? "再跑一次"
                              : session.Online()->Host() ? "回到赛前大厅"
                                                         : "等待房主返回大厅";
    if (Button(again, 430, 822, 350, 55, true, 24)) {
        // Both ways out reset the page, so the next results open on the first ten laps.
        resultPage = 0;
        session.Restart();
    }
    if (Button(online ? "离开联机房间" : "返回设置 / 个人主页", 805, 822, 375, 55, false, 24)) {
        resultPage = 0;
        session.ReturnToMenu();
    }
    Gui::EndGroup();
}

void RaceHUD::Podium(const std::vector<RaceCar*>& order) {
    // Heights for one step. The blocks share a bottom edge at 360, so a smaller top means a taller
    // step: first place is 360 - 210 = 150 high, second 125 and third 100.
    struct Place {
        float top;
        const char* label;
        float labelY;
    };
    static constexpr Place Places[3] = {{210, "冠军", 225}, {235, "亚军", 250}, {260, "季军", 275}};
    static constexpr int Columns[3] = {1, 0, 2};  // places 2, 1, 3 from the left
    // Only cars that finished and did not retire can take a step. They keep their ranked order,
    // and with fewer than three the remaining steps are marked vacant.
    std::vector<const RaceCar*> finishers;
    for (const RaceCar* car : order)
        if (car->progress.finished && !car->retired) finishers.push_back(car);
    for (int i = 0; i < 3; ++i) {
        const int place = Columns[i];
        const Place& p = Places[place];
        const float x = 345.0f + 310.0f * static_cast<float>(i);
        const bool filled = place < static_cast<int>(finishers.size());
        Rect(x, p.top, 288, 360 - p.top, PodiumBlock);
        T(filled ? finishers[place]->team : std::string("—"), x, p.top - 42, 288, 40, 22, white,
          TextAnchor::MiddleCenter);
        T(filled ? p.label : "空缺", x, p.labelY, 288, 60, 36, place == 0 ? orange : muted,
          TextAnchor::MiddleCenter);
    }
}

void RaceHUD::Classification(const std::vector<RaceCar*>& order) {
    RaceSession& session = game->Session();
    for (size_t i = 0; i < order.size(); ++i) {
        const RaceCar& car = *order[i];
        const float y = 381.0f + 29.0f * static_cast<float>(i);
        T(car.retired ? std::string("DNF") : "P" + Str(static_cast<int>(i) + 1), 190, y, 70, 27, 19, muted);
        // AI teams are white, the human in car 0 orange and any other human blue.
        const engine::Color name = !session.IsHuman(car) ? white : car.id == 0 ? orange : blue;
        T(car.team, 280, y, 600, 27, 20, name);
        // Retirement is tested before finishing, so a retired car shows no time. A car still short
        // of the finish shows its completed laps.
        std::string time;
        if (car.retired)
            time = "退赛";
        else if (car.progress.finished)
            time = TimeText(car.finishSeconds);
        else
            time = "未完赛 · " + Str(car.progress.laps) + "圈";
        T(time, 1000, y, 400, 27, 20, muted, TextAnchor::MiddleRight);
    }
}

void RaceHUD::LapList(const RaceCar& car, float y0, bool racing) {
    const int last = LastResultPage(car);
    // The page is shared between players and sessions, so it may lie past the end for this car and
    // is pulled back first.
    resultPage = std::clamp(resultPage, 0, last);
    T(racing ? "有效单圈计入最佳 · 无效圈单独标记" : "五圈全部有效才入总成绩榜 · 单圈仅供参考", 90, y0, 720,
      36, 23, white);
    // The buttons come before the rows, so a press changes the rows in the same draw. Both ends
    // are capped, and a press there does nothing.
    if (Button("上一页", 1140, y0, 132, 36, false, 18)) resultPage = std::max(0, resultPage - 1);
    if (Button("下一页", 1286, y0, 132, 36, false, 18)) resultPage = std::min(last, resultPage + 1);
    const LapProgress& progress = car.progress;
    for (int i = 0; i < 10; ++i) {
        const int k = i + 10 * resultPage;
        if (k >= progress.laps) break;
        // The lap arrays may be shorter than the lap count. A missing duration reads as 0 and a
        // missing validity flag counts as invalid, so neither is read out of range.
        const double duration =
            k < static_cast<int>(progress.lapDurations.size()) ? progress.lapDurations[k] : 0.0;
        const bool valid = k < static_cast<int>(progress.validLaps.size()) && progress.validLaps[k];
        // Ten laps form two rows of five. Index 7 lands in column 2 of row 1, at x = 90 + 572 =
        // 662 and y0 + 89.
        T("圈" + Str(k + 1) + " " + TimeText(duration) + (valid ? "" : " 无效"),
          90.0f + 286.0f * static_cast<float>(i % 5), y0 + 46.0f + 43.0f * static_cast<float>(i / 5), 280, 37,
          20, valid ? white : muted);
    }
}

void RaceHUD::CupResults() {
    RaceSession& session = game->Session();
    const Championship& cup = session.championship;
    Rect(0, 0, W, H, ink);
    Gui::BeginGroup({(W - 1600.0f) / 2.0f, 0.0f, 1600.0f, H});
    const bool complete = cup.Complete();
    const auto& catalog = TrackCatalog::All();
    T(complete ? "三站联合积分赛 · 总冠军" : "三站联合积分赛 · 第 " + Str(cup.Round + 1) + " / 3 站", 55, 33,
      1490, 65, 42, white, TextAnchor::MiddleCenter);
    const std::string circuit = session.track ? session.track->Definition().DisplayName : std::string();
    T(circuit + " · 每站 " + Str(cup.Laps) + " 圈 · " +
          (cup.Recorded ? "本站积分已计入" : "等待其他车队完赛，正在加速剩余比赛…"),
      80, 113, 1440, 43, 25, orange, TextAnchor::MiddleCenter);

    T("排名 / 车队", 90, 209, 610, 45, 25, muted);
    // The first three catalogue entries head the columns, so column j must be the circuit of round
    // j.
    for (int j = 0; j < 3; ++j)
        T(catalog[j].DisplayName, 770.0f + 180.0f * static_cast<float>(j), 209, 165, 45, 25, muted);
    T("总积分", 1340, 209, 180, 45, 25, orange);

    const std::vector<ChampionshipTeam> standings = cup.Standings();
    // Car 0 is the local player's, and its team is picked out in orange.
    const int ownTeam = session.cars[0]->teamId;
    for (size_t r = 0; r < standings.size(); ++r) {
        const ChampionshipTeam& team = standings[r];
        const float y = 275.0f + 53.0f * static_cast<float>(r);
        Rect(72, y - 2, 1450, 49, r % 2 == 0 ? EvenRow : OddRow);
        const engine::Color colour = team.TeamId == ownTeam ? orange : white;
        T(Str(static_cast<int>(r) + 1) + "  " + team.Name, 91, y, 650, 43, 27, colour);
        for (int j = 0; j < 3; ++j) {
            std::string cell;
            // A round shows a dash until its points are in, including the current round while
            // other teams are still running. After that, rank 0 marks a team that scored no place.
            if (j > cup.Round || (j == cup.Round && !cup.Recorded))
                cell = "—";
            else if (team.RoundRanks[j] == 0)
                cell = "DNF · 0";
            else
                cell = Str(team.RoundPoints[j]) + " (P" + Str(team.RoundRanks[j]) + ")";
            T(cell, 770.0f + 180.0f * static_cast<float>(j), y, 165, 43, 23, colour);
        }
        T(Str(team.Points), 1350, y, 160, 43, 30, colour);
    }

    // The first entry of the standings is taken as the champion, so this relies on them being
    // sorted best first.
    if (complete && !standings.empty())
        T("总冠军：" + standings[0].Name + "  ·  " + Str(standings[0].Points) + " 分", 100, 721, 1400, 49, 32,
          orange, TextAnchor::MiddleCenter);
    else
        T("完赛按 25 / 18 / 15 / 12 / 10 / 8 / 6 / 4 计分；退赛、无效完赛不计分", 80, 721, 1440, 40, 21,
          muted, TextAnchor::MiddleCenter);

    const bool enabled = Gui::Enabled();
    // The next round cannot start before this one's points are recorded; leaving stays possible
    // because the state is restored before that button.
    Gui::SetEnabled(enabled && cup.Recorded);
    const std::string next = complete ? std::string("再跑一次三站赛")
                                      : "下一站 · " + catalog[std::min(cup.Round + 1, 2)].DisplayName;
    if (Button(next, 260, 811, 510, 58, true, 28)) session.AdvanceChampionship();
    Gui::SetEnabled(enabled);
    if (Button("结束积分赛 / 返回设置", 810, 811, 510, 58, false, 26)) session.ReturnToMenu();
    Gui::EndGroup();
}

}  // namespace KagiroRacing
