#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ai/time_pace_table.h"

namespace KagiroRacing {

// Per-circuit AI pace tables, loaded once per circuit id and cached (misses too).
class TimedAIPace {
public:
    // The circuit's table, or nullptr when it has none (or an unusable one).
    static const TimePaceTable* Table(std::string_view circuitId);
    // Fastest lap an AI may be given on the circuit.
    static float Minimum(std::string_view circuitId);
    // Envelope scale for a lap time.
    static float Pace(std::string_view circuitId, float seconds);
    // Dynamics scale for a lap time.
    static float Performance(std::string_view circuitId, float seconds);

    // A table is usable when seconds is non-empty and ascending, pace has one entry per second, every
    // lap time and pace value is a positive finite number and a performance as long as seconds lies
    // in (0, 2]. On failure the reason goes to reason.
    static bool Usable(const TimePaceTable& table, std::string* reason = nullptr);
    // Parses and validates asset text; nullopt (with a log line naming the asset) when unusable.
    static std::optional<TimePaceTable> Parse(std::string_view assetName, std::string_view text);
    // Puts a table (or a miss) into the cache for an id, replacing what was there (tools and tests).
    static void Store(std::string_view circuitId, std::optional<TimePaceTable> table);
    // Drops the cached entry of an id so the next lookup reads the asset again (tools and tests).
    static void Forget(std::string_view circuitId);

private:
    static std::map<std::string, std::optional<TimePaceTable>, std::less<>>& Cache();
};

}  // namespace KagiroRacing
