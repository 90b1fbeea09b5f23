#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"

namespace KagiroRacing {

class RacingGame;

// A scripted online player for end-to-end runs ("-online-script"): signs up or logs in, the host
// invites the listed players and starts a one-lap race ("-online-track" picks the circuit), the others accept; everybody drives on its
// own; the host may leave mid-race ("-online-leave-at" race seconds). When the race is complete the
// classification is written ("-online-result FILE") and the game quits with 0; after the time limit
// ("-online-timeout" seconds, default 240) it quits with 1.
class OnlineScript : public engine::Component {
public:
    RacingGame* game = nullptr;

    void Start() override;
    void Update() override;

private:
    void WriteResult();

    std::string account;
    std::string password;
    std::vector<std::string> invitees;
    std::string resultPath;
    std::string track;
    int laps = 1;
    float leaveAt = -1.0f;
    float timeout = 240.0f;
    float nextInvite = 0.0f;
    float startedAt = 0.0f;
    bool loginAsked = false;
    bool registered = false;
    bool started = false;
    bool left = false;
    bool done = false;
};

}  // namespace KagiroRacing
