#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KagiroRacing {

class RaceCar;

// One local player's in-race notice lines: timed posts by key, edge-triggered posts and the
// condition lines worked out afresh from the car. Lifetimes run on the unscaled real-time clock.
class RaceNotices {
public:
    struct Item {
        std::string key;
        std::string text;
        float until = 0.0f;
    };

    std::vector<Item> temporary;
    std::set<std::string> active;
    std::vector<std::string> collected;

    RaceNotices() { collected.reserve(12); }

    // Replaces every live post with the same key.
    void Post(std::string_view key, std::string text, float seconds);
    // Posts for 4 s when the key turns on; nothing while it stays on.
    void Edge(std::string_view key, bool on, std::string_view text);
    void Clear();
    // The lines to show this frame. saveStatus is the account client's status (shown for car 0);
    // touchControls tells whether the touch controls are on.
    const std::vector<std::string>& Collect(const RaceCar& car, std::string_view saveStatus = {},
                                            bool touchControls = false);

    // The unscaled real-time clock, seconds.
    static float Now();
};

}  // namespace KagiroRacing
