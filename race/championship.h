#pragma once

#include <array>
#include <string>
#include <vector>

#include "race/championship_team.h"

namespace KagiroRacing {

class RaceCar;

// The three-round cup of the eight teams on the first three catalog circuits.
class Championship {
public:
    static constexpr std::array<int, 8> Awards{25, 18, 15, 12, 10, 8, 6, 4};

    std::vector<ChampionshipTeam> Teams;
    bool Active = false;
    bool Recorded = false;
    int Round = 0;
    int Laps = 5;

    // The circuit id of the current round (rounds above 2 stay on the third circuit).
    const std::string& CurrentTrack() const;
    bool Complete() const { return Active && Round == 2 && Recorded; }

    void Start(int laps);
    void Clear();
    // Scores the current round from the race order. Throws std::logic_error for an order that is not
    // eight cars of distinct teams; nothing is written then.
    void Record(const std::vector<RaceCar*>& order);
    std::vector<ChampionshipTeam> Standings() const;
};

}  // namespace KagiroRacing
