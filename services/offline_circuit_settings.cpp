/*
 * Applies a local tuning file to an offline race and records the best lap per circuit. Refresh
 * runs on request and changes the rules that the game object hands out. Update scans the local
 * players' laps while a race runs or has finished, and writes to the store only when a lap beats
 * the stored value, which StoredBest reads back.
 */
#include "services/offline_circuit_settings.h"

#include <algorithm>
#include <charconv>

#include "engine/core/app.h"
#include "engine/io/files.h"
#include "engine/io/format.h"
#include "engine/io/json.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "race/race_rules.h"
#include "services/tyre_tuning.h"
#include "track/circuit.h"

namespace KagiroRacing {

std::filesystem::path OfflineCircuitSettings::ConfigPath() { return engine::App::PersistentDataPath() / FileName; }

bool OfflineCircuitSettings::Refresh(const ServiceSession* game, bool force) {
    // Online races are refused, so the local file does not alter their rules.
    if (!force || game == nullptr || game->Rules() == nullptr || game->OnlineActive()) return false;
    const std::optional<std::string> text = engine::Files::ReadText(ConfigPath());
    TyreTuning document;
    if (!text || !engine::Json::TryFromJson(*text, document)) return false;
    // A running race keeps its rules but the road values.
    if (game->State() == RaceState::Menu) return document.ApplyFor(game->TrackId(), *game->Rules());
    return document.ApplyRoadFor(game->TrackId(), game->Rules()->vehicle);
}

float OfflineCircuitSettings::StoredBest(std::string_view circuitId) {
    const std::string text = engine::KeyValueStore::Shared().Get(std::string(KeyPrefix) + std::string(circuitId));
    // A missing or unparsable text counts as no best lap, reported as 0.
    const auto value = engine::Format::ParseFloat(text);
    return value ? *value : 0.0f;
}

void OfflineCircuitSettings::Update() {
    if (game == nullptr || game->LoadedCircuit() == nullptr) return;
    const RaceState state = game->State();
    if (state != RaceState::Racing && state != RaceState::Finishing && state != RaceState::Finished) return;
    const std::string circuitId = game->LoadedCircuit()->Definition().Id;
    const std::vector<RaceCar*> cars = game->CarList();
    // The first PlayerCount entries of the car list are taken as the local players; a negative
    // count becomes 0 before the unsigned cast.
    const size_t players = std::min(cars.size(), static_cast<size_t>(std::max(game->PlayerCount(), 0)));
    float stored = StoredBest(circuitId);
    bool changed = false;
    for (size_t c = 0; c < players; ++c) {
        const LapProgress& progress = cars[c]->progress;
        // The smallest of the three sizes keeps the index inside both lap lists.
        const size_t laps = std::min({static_cast<size_t>(std::max(progress.laps, 0)), progress.lapDurations.size(),
                                      progress.validLaps.size()});
        for (size_t i = 0; i < laps; ++i) {
            const float lap = static_cast<float>(progress.lapDurations[i]);
            // The negated comparison rejects laps under 40 s and also NaN.
            if (!progress.validLaps[i] || !(lap >= ShortestLap)) continue;
            // With 95 stored, laps of 96, 94 and 94.5 leave 94; a stored 0 lets the first valid
            // lap in.
            if (stored != 0.0f && !(lap < stored)) continue;
            stored = lap;
            changed = true;
        }
    }
    if (!changed) return;
    char text[32];
    // The shortest text that still identifies the exact float is written, so the same lap does not
    // count as faster on the next Update.
    const auto end = std::to_chars(text, text + sizeof text, stored).ptr;
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    store.Set(std::string(KeyPrefix) + circuitId, std::string_view(text, static_cast<size_t>(end - text)));
    store.Save();
}

}  // namespace KagiroRacing
