/*
 * Turns race totals into short sorted lists kept as JSON text in the shared key-value store. Save
 * is the one writer: Merge feeds it the service's rows and ImportGhost a stored ghost's time, so
 * both pass the same time check, duplicate check and cut to ten. Save reads the list back through
 * Load, which filters it, and writes the whole list again. Nothing is held in memory between
 * calls, so Label shows what was stored last.
 */
#include "services/single_race_scores.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/io/format.h"
#include "engine/store/key_value_store.h"
#include "race/race_setup.h"
#include "services/personal_ghost.h"

namespace KagiroRacing {

// Stored histories are found by this exact form; changing the order or the dots would leave them
// unread.
std::string SingleRaceScores::Key(std::string_view owner, std::string_view circuitId, int laps) {
    return std::string(KeyPrefix) + std::string(owner) + "." + std::string(circuitId) + "." + std::to_string(laps);
}

std::vector<ScoreRow> SingleRaceScores::Load(std::string_view owner, std::string_view circuitId, int laps) {
    const std::string text = engine::KeyValueStore::Shared().Get(Key(owner, circuitId, laps), "{}");
    SingleRaceHistory history;
    if (!engine::Json::TryFromJson(text, history)) return {};
    std::vector<ScoreRow> rows;
    for (const ScoreRow& row : history.rows) {
        // Rows whose own laps or track disagree with the key are passed over. As Save rewrites
        // what Load returns, they leave the store at the next write.
        if (!std::isfinite(row.seconds) || !(row.seconds > 0.0) || row.laps != laps || row.track != circuitId)
            continue;
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
    return rows;
}

std::string SingleRaceScores::UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void SingleRaceScores::Save(std::string_view owner, std::string_view circuitId, int laps, double seconds,
                            const std::string& team, const std::optional<std::string>& date) {
    if (!std::isfinite(seconds) || !(seconds > 0.0)) return;
    SingleRaceHistory history;
    history.rows = Load(owner, circuitId, laps);
    // The same total can arrive again and again from the service or the ghost. With 300.0 stored,
    // 300.0004 is dropped and the stored row keeps its team and date.
    for (const ScoreRow& row : history.rows)
        if (std::fabs(row.seconds - seconds) < 0.001) return;
    ScoreRow row;
    row.laps = laps;
    row.team = team;
    row.track = std::string(circuitId);
    row.seconds = seconds;
    row.date = date ? *date : UtcNow();
    history.rows.push_back(std::move(row));
    std::stable_sort(history.rows.begin(), history.rows.end(),
                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
    // Cut after sorting, so the slowest goes: an eleventh total slower than the other ten is
    // itself the one dropped.
    if (history.rows.size() > MaxRows) history.rows.resize(MaxRows);
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    store.Set(Key(owner, circuitId, laps), engine::Json::ToJson(history));
    store.Save();
}

void SingleRaceScores::Merge(std::string_view owner, std::string_view circuitId, const std::vector<ScoreRow>& rows) {
    for (const ScoreRow& row : rows)
        if (row.track == circuitId && row.laps == 5) Save(owner, circuitId, 5, row.seconds, row.team, row.date);
}

void SingleRaceScores::ImportGhost(std::string_view owner, std::string_view circuitId) {
    const auto ghost = PersonalGhost::Load(PersonalGhost::Key(owner, circuitId), owner, circuitId);
    if (!ghost) return;
    const int team = std::clamp(ghost->team, 0, RaceSetup::TeamCount - 1);
    Save(owner, circuitId, 5, ghost->duration, RaceSetup::Teams[team]);
}

std::string SingleRaceScores::Label(std::string_view owner, std::string_view circuitId) {
    const auto rows = Load(owner, circuitId, 5);
    if (rows.empty()) return "五圈总成绩 · 暂无记录";
    const double s = rows.front().seconds;
    const long long minutes = static_cast<long long>(s / 60.0);
    std::string rest = engine::Format::Fixed(std::fmod(s, 60.0), 3);
    // Pads the seconds to two digits before the point: 425.5 s gives 7 minutes and "5.500", shown
    // as 7:05.500.
    if (rest.size() < 6) rest.insert(0, 6 - rest.size(), '0');
    return "总成绩 " + std::to_string(minutes) + ":" + rest;
}

}  // namespace KagiroRacing
