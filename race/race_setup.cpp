/*
 * Repairs the race configuration, then derives from it the teams on the grid and a shuffled order
 * of slots. ChooseTeam and GridTeams run Normalize themselves, so they work on clamped fields;
 * DrawGridSlots only reads the mode.
 */
#include "race/race_setup.h"

#include <algorithm>
#include <numeric>

#include "engine/random/random.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

void RaceSetup::Normalize() {
    if (mode == RaceMode::LocalDuel) mode = RaceMode::Competitive;
    trackId = TrackCatalog::Get(trackId).Id;
    players = 1;
    if (mode == RaceMode::Competitive) {
        laps = std::clamp(laps, 1, MaxLaps);
    } else {
        championship = false;
        laps = mode == RaceMode::TimeTrial ? 5 : std::clamp(laps, 1, MaxLaps);
    }
    teams[0] = std::clamp(teams[0], 0, TeamCount - 1);
    teams[1] = std::clamp(teams[1], 0, TeamCount - 1);
    // The two teams must differ, so a clash moves the second to the next index with wrap-around: 3
    // and 3 become 3 and 4, 7 and 7 become 7 and 0.
    if (teams[1] == teams[0]) teams[1] = teams[0] == TeamCount - 1 ? 0 : teams[0] + 1;
}

bool RaceSetup::ChooseTeam(int player, int team) {
    if (player != 0 || team < 0 || team >= TeamCount) return false;
    teams[0] = team;
    Normalize();
    return true;
}

std::vector<int> RaceSetup::GridTeams() {
    Normalize();
    std::vector<int> grid{teams[0]};
    if (mode == RaceMode::TimeTrial) return grid;
    for (int t = 0; t < TeamCount; ++t)
        if (t != teams[0]) grid.push_back(t);
    return grid;
}

std::vector<int> RaceSetup::DrawGridSlots(const std::function<int(int)>& next) const {
    std::vector<int> a(TeamCount);
    std::iota(a.begin(), a.end(), 0);
    for (int i = TeamCount - 1; i >= 1; --i) {
        int j = std::clamp(next(i + 1), 0, i);
        std::swap(a[i], a[j]);
    }
    // Cutting after the full shuffle makes a time trial use as many draws as a race.
    if (mode == RaceMode::TimeTrial) a.resize(1);
    return a;
}

std::vector<int> RaceSetup::DrawGridSlots(engine::Random& random) const {
    return DrawGridSlots([&random](int n) { return random.Next(n); });
}

}  // namespace KagiroRacing
