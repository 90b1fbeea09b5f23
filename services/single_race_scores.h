#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json.h"
#include "services/api_records.h"

namespace KagiroRacing {

// The stored history of one owner, circuit and lap count: at most ten rows, fastest first.
struct SingleRaceHistory {
    std::vector<ScoreRow> rows;
};
KAGIRO_JSON_RECORD(SingleRaceHistory, rows)

// A totals upload; the service derives totals itself, so none is ever built.
struct SingleRaceUpload {
    std::string track;
    std::vector<ScoreRow> rows;
};
KAGIRO_JSON_RECORD(SingleRaceUpload, track, rows)

// The local history of race totals per owner (account id or "guest"), circuit and lap count.
class SingleRaceScores {
public:
    static constexpr std::string_view KeyPrefix = "SingleRace.Total.v1.";
    static constexpr size_t MaxRows = 10;

    static std::string Key(std::string_view owner, std::string_view circuitId, int laps);
    // Valid rows of that history, fastest first; empty when none or unreadable.
    static std::vector<ScoreRow> Load(std::string_view owner, std::string_view circuitId, int laps);
    // Adds a total unless it is not a positive finite time or lies within 1 ms of a stored one.
    static void Save(std::string_view owner, std::string_view circuitId, int laps, double seconds,
                     const std::string& team, const std::optional<std::string>& date = std::nullopt);
    // The service's five-lap rows of this circuit.
    static void Merge(std::string_view owner, std::string_view circuitId, const std::vector<ScoreRow>& rows);
    // The stored ghost's time as a five-lap total.
    static void ImportGhost(std::string_view owner, std::string_view circuitId);
    // The set-up card's best-total line.
    static std::string Label(std::string_view owner, std::string_view circuitId);

    // Now in UTC as "yyyy-MM-ddTHH:mm:ssZ".
    static std::string UtcNow();
};

}  // namespace KagiroRacing
