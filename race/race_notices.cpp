/*
 * Builds the lines of text a local player sees during a race. Collect starts its list afresh on
 * each call: first the conditions read from the car, then the timed posts that have not expired,
 * then the save status. Post and Edge feed the timed posts, and Edge also keeps the set of keys
 * that are on, so a lasting condition is announced once.
 */
#include "race/race_notices.h"

#include <algorithm>

#include "engine/core/time.h"
#include "engine/io/format.h"
#include "track/circuit.h"
#include "race/crash_rules.h"
#include "track/pit_lane.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_setup.h"
#include "race/vehicle_physics.h"

namespace KagiroRacing {

float RaceNotices::Now() {
    return static_cast<float>(engine::Time::UnscaledTime());
}

void RaceNotices::Post(std::string_view key, std::string text, float seconds) {
    // A repeated key gets its new text and time, and moves to the end of the list.
    std::erase_if(temporary, [&](const Item& item) { return item.key == key; });
    temporary.push_back(Item{std::string(key), std::move(text), Now() + seconds});
}

void RaceNotices::Edge(std::string_view key, bool on, std::string_view text) {
    const std::string k(key);
    if (!on) {
        active.erase(k);
        return;
    }
    // The key stays active after its post expires. If it turns on at 10 s the text shows until 14
    // s, and comes back when the key has been off and on again.
    if (active.insert(k).second) Post(key, std::string(text), 4.0f);
}

void RaceNotices::Clear() {
    temporary.clear();
    active.clear();
}

const std::vector<std::string>& RaceNotices::Collect(const RaceCar& car, std::string_view saveStatus,
                                                     bool touchControls) {
    // The returned reference is to this list, so the next call overwrites what the caller holds.
    collected.clear();
    if (car.retired) {
        collected.emplace_back(car.lostWheels > 0 ? "撞击起火 · 已退赛，等待比赛结束"
                                                  : "已退赛 · 等待其他玩家完成比赛");
    } else if (car.progress.finished) {
        collected.emplace_back("已完赛 · 正在结算比赛");
    } else {
        if (car.progress.MissedCheckpoint(car.distance)) {
            collected.emplace_back(touchControls
                                       ? "漏过检查点 · 点击复位，本圈不计最佳"
                                       : std::string("漏过检查点 · 按 ") + "R" + " 复位，本圈不计最佳");
        }
        if (car.progress.CurrentInvalid) collected.emplace_back("本圈已无效 · 完成当前圈后重新计有效圈");
        if (car.damage.Repairable()) {
            if (car.damage.Grade == DamageGrade::Light)
                collected.emplace_back("轻度损伤");
            else
                collected.push_back(CrashRules::Label(car.damage.Grade) + " · 性能持续衰减，尽快进站维修");
        }
        if (car.tyres.Index() < 0.85f) collected.emplace_back("轮胎性能下降，建议进站换胎");
        if (car.track != nullptr) {
            // For unit vectors, -0.2 means more than about 101 degrees off the track direction, so
            // a car merely sideways is not warned. Slow cars are left out as well.
            if (engine::Vector3::Dot(car.Forward(), car.track->Direction(car.distance)) < -0.2f &&
                std::fabs(car.speed) > 3.0f)
                collected.emplace_back("逆向行驶 · 请沿赛道方向行驶");
        }
        if (car.track->Pit().IsPaved(car.distance, car.lateral) && car.lateral > car.track->HalfWidth()) {
            // Clamped because the team number indexes the Teams table.
            const int team = std::clamp(car.teamId, 0, RaceSetup::TeamCount - 1);
            collected.push_back("维修区 · 前往 " + RaceSetup::Teams[team] + " 配色停车位");
        }
        if (car.track != nullptr && car.speed > car.track->TargetSpeed(car.distance) + 4.4444447f)
            collected.emplace_back("前方转弯 · 请减速");
        if (car.OffRoad()) {
            collected.push_back(
                "路外减速 · 极速 " + engine::Format::Optional1(car.race->rules.vehicle.OffRoadMultiplier * 100.0) +
                "% · 抓地 " + engine::Format::Optional1(car.race->rules.vehicle.OffRoadGripMultiplier * 100.0) + "%");
        }
        const float signedDistance = car.track->Pit().Signed(car.distance);
        Edge("pit-entry", signedDistance > -850.0f && signedDistance < car.track->Pit().Entry(),
             "前方维修区入口 → 靠右驶入");
    }
    const float now = Now();
    // Goes backwards so that erasing an entry does not shift those still to be checked.
    for (size_t i = temporary.size(); i-- > 0;)
        if (now >= temporary[i].until) temporary.erase(temporary.begin() + static_cast<long>(i));
    for (const Item& item : temporary) collected.push_back(item.text);
    if (car.id == 0 && !saveStatus.empty() && saveStatus != "成绩已保存" && saveStatus != "成绩自动保存")
        collected.emplace_back(saveStatus);
    return collected;
}

}  // namespace KagiroRacing
