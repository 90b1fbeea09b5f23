#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "race/race_mode.h"
#include "race/tyre_kind.h"

namespace engine {
class Random;
}

namespace KagiroRacing {

// The menu's race configuration and the tables of the eight teams (indexed by team index 0..7
// everywhere). Every change passes through Normalize.
class RaceSetup {
public:
    static constexpr int TeamCount = 8;
    static constexpr int MaxLaps = 50;
    static constexpr int MaxHistoryLaps = 9999;

    // The team names and labels shown; a tuning document's identity may rename them.
    static inline std::array<std::string, TeamCount> Teams = {
        "McLaren", "Ferrari", "Red Bull", "Mercedes", "Aston Martin", "Alpine", "Williams", "Haas"};
    static inline std::array<std::string, TeamCount> Labels = {
        "迈凯伦 McLaren", "法拉利 Ferrari", "红牛 Red Bull",     "梅赛德斯 Mercedes",
        "阿斯顿马丁",     "Alpine",         "威廉姆斯 Williams", "哈斯 Haas"};
    static inline const std::array<std::string, TeamCount> Colours = {
        "#FF8000", "#C91525", "#17264B", "#B4BDC0", "#006F62", "#2274DD", "#0843BC", "#EEEEEE"};
    static inline const std::array<std::string, TeamCount> Accents = {
        "#49C1E3", "#FFDE18", "#E92733", "#18D8BB", "#CEEB30", "#F090C2", "#39CDEA", "#D12630"};

    std::array<TyreKind, 2> tyres{TyreKind::Medium, TyreKind::Medium};
    RaceMode mode = RaceMode::Competitive;
    std::string trackId = "kagiro";
    bool championship = false;
    int players = 1;
    int laps = 5;
    std::array<int, 2> teams{0, 1};

    // A second local player is not allowed.
    static bool AllowsSplit() { return false; }

    void Normalize();
    // Player 0 only and a team 0..7; else false.
    bool ChooseTeam(int player, int team);
    // The team index of every grid place: one in a time trial, else eight with the player's first.
    std::vector<int> GridTeams();
    // The race's shuffled grid slots; next(n) returns an integer in [0, n). Draws exactly 7 times.
    std::vector<int> DrawGridSlots(const std::function<int(int)>& next) const;
    std::vector<int> DrawGridSlots(engine::Random& random) const;
};

}  // namespace KagiroRacing
