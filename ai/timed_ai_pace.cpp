/*
 * Answers how fast an AI car should drive to hit a given lap time on a circuit, from a table per
 * circuit or from the catalog's pace ratio when there is none. Minimum, Pace and Performance all
 * go through Table, which fills the shared cache on first use. Tables pass Usable before they
 * enter the cache, whether they come from Parse or Store, and the lookups rely on that: they index
 * and divide without checking again.
 */
#include "ai/timed_ai_pace.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

// A pace table lives at the asset root or in its "ai" folder.
std::shared_ptr<const std::string> ReadTextAsset(const std::string& name) {
    // The root wins when both places hold the asset.
    if (!engine::Assets::Resolve(name, {".json"}) && engine::Assets::Resolve("ai/" + name, {".json"}))
        return engine::Assets::Text("ai/" + name);
    return engine::Assets::Text(name);
}

// Reciprocal interpolation weight of s between two lap times.
float ReciprocalT(float s, float a, float b) {
    // Average speed goes with 1 / lap time, so the blend is even in speed, not in seconds: 90 s
    // between 80 s and 100 s gives 0.56, not 0.5.
    float ia = 1.0f / a;
    float ib = 1.0f / b;
    if (ia == ib) return 0.0f;
    return std::clamp((1.0f / s - ia) / (ib - ia), 0.0f, 1.0f);
}

// The largest dynamics scale a table may give.
constexpr float MaxPerformance = 2.0f;

// The first index from 1 whose lap time is at least s (ascending seconds), or seconds.size() when
// none is (also for a NaN s).
size_t FirstNotBelow(const std::vector<float>& seconds, float s) {
    // Needs at least one entry. A NaN makes lower_bound stop at index 1, and the s <= *it test
    // then turns that into "none".
    const auto it = std::lower_bound(seconds.begin() + 1, seconds.end(), s);
    return it != seconds.end() && s <= *it ? static_cast<size_t>(it - seconds.begin()) : seconds.size();
}

}  // namespace

std::map<std::string, std::optional<TimePaceTable>, std::less<>>& TimedAIPace::Cache() {
    static std::map<std::string, std::optional<TimePaceTable>, std::less<>> cache;
    return cache;
}

bool TimedAIPace::Usable(const TimePaceTable& table, std::string* reason) {
    auto fail = [&](const char* text) {
        if (reason) *reason = text;
        return false;
    };
    // Comes first because the lookups read seconds[0] unconditionally.
    if (table.seconds.empty()) return fail("no lap times");
    if (table.pace.size() != table.seconds.size()) return fail("pace and seconds differ in length");
    for (float s : table.seconds) {
        if (!std::isfinite(s) || s <= 0.0f) return fail("a lap time is not a positive number");
    }
    // Equal neighbours pass, so ascending here allows duplicates.
    if (!std::is_sorted(table.seconds.begin(), table.seconds.end()))
        return fail("the lap times are not in ascending order");
    for (float p : table.pace) {
        if (!std::isfinite(p)) return fail("a pace value is not a number");
        if (p <= 0.0f) return fail("a pace value is not positive");
    }
    // Read only when as long as seconds.
    if (table.performance.size() == table.seconds.size()) {
        for (float p : table.performance) {
            // Written as a negated range so that NaN, which fails both comparisons, is rejected
            // too.
            if (!(p > 0.0f && p <= MaxPerformance)) return fail("a performance value is not in (0, 2]");
        }
    }
    return true;
}

std::optional<TimePaceTable> TimedAIPace::Parse(std::string_view assetName, std::string_view text) {
    TimePaceTable table;
    if (!engine::Json::TryFromJson(text, table)) {
        engine::Log::Warning("TimedAIPace: \"" + std::string(assetName) +
                             "\" is not a pace table; using the fallback");
        return std::nullopt;
    }
    std::string reason;
    if (!Usable(table, &reason)) {
        engine::Log::Warning("TimedAIPace: \"" + std::string(assetName) + "\" is unusable (" + reason +
                             "); using the fallback");
        return std::nullopt;
    }
    return table;
}

// The pointer leads into the cache and stays good until Store or Forget touches the same id, so
// callers should not hold on to it across those.
const TimePaceTable* TimedAIPace::Table(std::string_view circuitId) {
    auto& cache = Cache();
    auto it = cache.find(circuitId);
    if (it == cache.end()) {
        std::string name = "ai_time_" + std::string(circuitId);
        std::optional<TimePaceTable> table;
        // An absent asset becomes a cached miss without a warning from here; Parse logs the ones
        // that exist but cannot be used.
        if (auto text = ReadTextAsset(name)) table = Parse(name, *text);
        it = cache.emplace(std::string(circuitId), std::move(table)).first;
    }
    return it->second ? &*it->second : nullptr;
}

float TimedAIPace::Minimum(std::string_view circuitId) {
    if (const TimePaceTable* t = Table(circuitId)) return t->seconds[0];
    return TrackCatalog::Get(circuitId).PaceRatio() * 95.0f;
}

float TimedAIPace::Pace(std::string_view circuitId, float s) {
    const TimePaceTable* t = Table(circuitId);
    if (!t) {
        float r = TrackCatalog::Get(circuitId).PaceRatio();
        // The floor of 1 s keeps zero or negative times out of the division. At the fallback
        // Minimum of 95 * r this gives 90 / 95 = 0.947.
        return std::clamp(r * 90.0f / std::max(s, 1.0f), 0.15f, 1.0f);
    }
    const auto& sec = t->seconds;
    const auto& pace = t->pace;
    // Times faster than the table are not extrapolated; they get the fastest entry's pace.
    if (s <= sec[0]) return pace[0];
    if (const size_t j = FirstNotBelow(sec, s); j < sec.size()) {
        return pace[j - 1] + ReciprocalT(s, sec[j - 1], sec[j]) * (pace[j] - pace[j - 1]);
    }
    // Past the slowest entry, pace times lap time stays constant: 0.6 at 120 s becomes 0.45 at 160
    // s. This joins the table without a step, and 0.08 is the floor.
    size_t k = pace.size() - 1;
    return std::max(pace[k] * sec[k] / s, 0.08f);
}

// Blends like Pace, but 1 is the neutral answer: it applies without a matching performance list
// and also for times slower than the last entry.
float TimedAIPace::Performance(std::string_view circuitId, float s) {
    const TimePaceTable* t = Table(circuitId);
    if (!t || t->performance.size() != t->seconds.size()) return 1.0f;
    const auto& sec = t->seconds;
    const auto& perf = t->performance;
    if (s <= sec[0]) return perf[0];
    if (sec.size() == 1) return 1.0f;
    if (const size_t j = FirstNotBelow(sec, s); j < sec.size()) {
        return perf[j - 1] + ReciprocalT(s, sec[j - 1], sec[j]) * (perf[j] - perf[j - 1]);
    }
    return 1.0f;
}

// An unusable table is stored as a miss, so later lookups take the fallback and do not read the
// asset.
void TimedAIPace::Store(std::string_view circuitId, std::optional<TimePaceTable> table) {
    std::string reason;
    if (table && !Usable(*table, &reason)) {
        engine::Log::Warning("TimedAIPace: the table for \"" + std::string(circuitId) + "\" is unusable (" +
                             reason + "); using the fallback");
        table.reset();
    }
    Cache().insert_or_assign(std::string(circuitId), std::move(table));
}

void TimedAIPace::Forget(std::string_view circuitId) {
    auto& cache = Cache();
    // Looked up first because erasing by key would need a std::string, while find accepts the
    // view.
    auto it = cache.find(circuitId);
    if (it != cache.end()) cache.erase(it);
}

}  // namespace KagiroRacing
