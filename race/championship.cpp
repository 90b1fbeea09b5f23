/*
 * Keeps the points table of a cup. Start clears it and enters the teams, Record adds one round's
 * result to it, and Standings sorts a copy, leaving the table in team order. The Recorded flag
 * makes a second Record call for the same round do nothing.
 */
#include "race/championship.h"

#include <algorithm>
#include <stdexcept>

#include "race/race_car.h"
#include "race/race_setup.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

const std::string& Championship::CurrentTrack() const {
    return TrackCatalog::All()[std::clamp(Round, 0, 2)].Id;
}

void Championship::Start(int laps) {
    Clear();
    Active = true;
    Laps = std::clamp(laps, 1, 50);
    for (int i = 0; i < RaceSetup::TeamCount; ++i) {
        ChampionshipTeam team;
        team.TeamId = i;
        team.Name = RaceSetup::Teams[i];
        Teams.push_back(team);
    }
}

void Championship::Clear() {
    Active = false;
    Recorded = false;
    Round = 0;
    Teams.clear();
}

void Championship::Record(const std::vector<RaceCar*>& order) {
    if (!Active || Recorded) return;
    if (order.size() != 8) throw std::logic_error("Championship requires eight teams");
    // The whole order is checked before any team is touched, so a bad order records nothing.
    std::array<bool, 8> seen{};
    for (const RaceCar* car : order) {
        // The range tests must come before the lookup in seen, which teamId indexes.
        if (car == nullptr || car->teamId < 0 || car->teamId >= 8 || seen[car->teamId])
            throw std::logic_error("Duplicate championship team");
        seen[car->teamId] = true;
    }
    const int round = std::clamp(Round, 0, 2);
    for (size_t p = 0; p < order.size(); ++p) {
        const RaceCar& car = *order[p];
        auto it = std::find_if(Teams.begin(), Teams.end(),
                               [&](const ChampionshipTeam& t) { return t.TeamId == car.teamId; });
        if (it == Teams.end()) throw std::logic_error("Championship requires eight teams");
        ChampionshipTeam& team = *it;
        // The first round replaces the preset name with the one the car raced under.
        if (round == 0) team.Name = car.team;
        // An unclassified car scores nothing but still occupies its place: the car third in the
        // order gets 15 points and rank 3 even if the one ahead is unclassified.
        const bool classified = car.progress.finished && !car.retired && car.progress.AllValid();
        int points = 0;
        if (classified) {
            points = Awards[p];
            team.RoundRanks[round] = static_cast<int>(p) + 1;
            team.Positions[p] += 1;
            team.TotalTime += car.finishSeconds;
        } else {
            team.RoundRanks[round] = 0;
        }
        team.Points += points;
        team.RoundPoints[round] = points;
    }
    Recorded = true;
}

std::vector<ChampionshipTeam> Championship::Standings() const {
    std::vector<ChampionshipTeam> list = Teams;
    // Equal points are split by the number of wins, then second places and so on, then by lower
    // total time. Results of 25 + 8 and 18 + 15 both make 33, and the team with the win goes
    // first. The team id settles what remains.
    std::stable_sort(list.begin(), list.end(), [](const ChampionshipTeam& a, const ChampionshipTeam& b) {
        if (a.Points != b.Points) return a.Points > b.Points;
        for (int place = 0; place < 8; ++place)
            if (a.Positions[place] != b.Positions[place]) return a.Positions[place] > b.Positions[place];
        if (a.TotalTime != b.TotalTime) return a.TotalTime < b.TotalTime;
        return a.TeamId < b.TeamId;
    });
    return list;
}

}  // namespace KagiroRacing
