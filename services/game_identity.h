#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "race/race_setup.h"

namespace KagiroRacing {

// The game's displayed identity: its title, the eight team names with their labels and the circuit
// names. Replaced whole by a valid tuning document.
class GameIdentity {
public:
    static inline const std::string DefaultName = "Veltaro";
    static inline const std::array<std::string, RaceSetup::TeamCount> OriginalTeams = {
        "McLaren", "Ferrari", "Red Bull", "Mercedes", "Aston Martin", "Alpine", "Williams", "Haas"};
    static inline const std::array<std::string, RaceSetup::TeamCount> OriginalLabels = {
        "迈凯伦 McLaren", "法拉利 Ferrari", "红牛 Red Bull",     "梅赛德斯 Mercedes",
        "阿斯顿马丁",     "Alpine",         "威廉姆斯 Williams", "哈斯 Haas"};
    static inline const std::vector<std::string> OriginalTracks = {"卡吉罗", "银石", "摩纳哥",
                                                                   "蒙扎",   "斯帕", "因特拉戈斯"};
    static constexpr size_t MaxNameLength = 64;
    static constexpr size_t MaxEntryLength = 48;

    // The title drawn by the front end.
    static inline std::string Name = DefaultName;

    // A shown text: not empty or all white space, at most max UTF-16 units, no control character,
    // no "<" or ">".
    static bool Valid(std::string_view text, size_t max);
    // The title (64), eight team names and one name per catalog circuit (48 each).
    static bool Valid(const std::string& name, const std::vector<std::string>& teams,
                      const std::vector<std::string>& tracks);
    // Writes the title, the team names and labels and the circuit names when valid.
    static bool Apply(const std::string& name, const std::vector<std::string>& teams,
                      const std::vector<std::string>& tracks);

    // Length in UTF-16 units.
    static size_t Utf16Length(std::string_view text);
};

}  // namespace KagiroRacing
