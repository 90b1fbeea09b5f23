#pragma once

#include <string>
#include <vector>

namespace KagiroRacing {

// The local history of five-lap race totals per owner, circuit and lap count.
class SingleRaceScores {
public:
    struct Row {
        double seconds = 0.0;
    };
    // Best rows first; empty until the history lands.
    static std::vector<Row> Load(const std::string& owner, const std::string& trackId, int laps) {
        (void)owner;
        (void)trackId;
        (void)laps;
        return {};
    }
};

}  // namespace KagiroRacing
