#include "services/offline_circuit_settings.h"

#include <algorithm>
#include <charconv>

#include "engine/core/app.h"
#include "engine/io/format.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "track/circuit.h"

namespace KagiroRacing {

std::filesystem::path OfflineCircuitSettings::ConfigPath() {
    return engine::App::PersistentDataPath().parent_path() / FileName;
}

bool OfflineCircuitSettings::Refresh(const ServiceSession* game, bool force) {
    (void)game;
    (void)force;
    return false;
}

float OfflineCircuitSettings::StoredBest(std::string_view circuitId) {
    const std::string text = engine::KeyValueStore::Shared().Get(std::string(KeyPrefix) + std::string(circuitId));
    const auto value = engine::Format::ParseFloat(text);
    return value ? *value : 0.0f;
}

void OfflineCircuitSettings::Update() {
    if (game == nullptr || game->LoadedTrack() == nullptr) return;
    const RaceState state = game->State();
    if (state != RaceState::Racing && state != RaceState::Finishing && state != RaceState::Finished) return;
    const std::string circuitId = game->LoadedTrack()->Definition().Id;
    const std::vector<RaceCar*> cars = game->CarList();
    const size_t players = std::min(cars.size(), static_cast<size_t>(std::max(game->PlayerCount(), 0)));
    float stored = StoredBest(circuitId);
    bool changed = false;
    for (size_t c = 0; c < players; ++c) {
        const LapProgress& progress = cars[c]->progress;
        const size_t laps = std::min({static_cast<size_t>(std::max(progress.laps, 0)), progress.lapDurations.size(),
                                      progress.validLaps.size()});
        for (size_t i = 0; i < laps; ++i) {
            const float lap = static_cast<float>(progress.lapDurations[i]);
            if (!progress.validLaps[i] || !(lap >= ShortestLap)) continue;
            if (stored != 0.0f && !(lap < stored)) continue;
            stored = lap;
            changed = true;
        }
    }
    if (!changed) return;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, stored).ptr;
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    store.Set(std::string(KeyPrefix) + circuitId, std::string_view(text, static_cast<size_t>(end - text)));
    store.Save();
}

}  // namespace KagiroRacing
