#pragma once

#include <array>
#include <string>

namespace KagiroRacing {

// The eight teams of the game, indexed by team index 0..7 everywhere (the race set-up's tables).
class RaceSetup {
public:
    static constexpr int TeamCount = 8;

    static inline std::array<std::string, TeamCount> Teams = {
        "McLaren", "Ferrari", "Red Bull", "Mercedes", "Aston Martin", "Alpine", "Williams", "Haas"};
    static inline std::array<std::string, TeamCount> Labels = {
        "迈凯伦 McLaren", "法拉利 Ferrari", "红牛 Red Bull",     "梅赛德斯 Mercedes",
        "阿斯顿马丁",     "Alpine",         "威廉姆斯 Williams", "哈斯 Haas"};
    static inline const std::array<std::string, TeamCount> Colours = {
        "#FF8000", "#C91525", "#17264B", "#B4BDC0", "#006F62", "#2274DD", "#0843BC", "#EEEEEE"};
    static inline const std::array<std::string, TeamCount> Accents = {
        "#49C1E3", "#FFDE18", "#E92733", "#18D8BB", "#CEEB30", "#F090C2", "#39CDEA", "#D12630"};
};

}  // namespace KagiroRacing
