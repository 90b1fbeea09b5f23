#pragma once

#include <array>
#include <string>

namespace KagiroRacing {

// One team's standing in the championship.
class ChampionshipTeam {
public:
    int TeamId = 0;
    int Points = 0;
    std::string Name;
    double TotalTime = 0.0;          // sum of its finish times in the rounds where it was classified
    std::array<int, 8> Positions{};  // how often it was classified 1st .. 8th
    std::array<int, 3> RoundPoints{};
    std::array<int, 3> RoundRanks{};  // 1-based; 0 = not classified
};

}  // namespace KagiroRacing
