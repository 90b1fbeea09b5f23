#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/vector3.h"
#include "race/car_input.h"

namespace KagiroRacing {

class OnlineClient;
class RaceCar;
class RacingGame;

// A scripted online player for end-to-end runs ("-online-script"): signs up or logs in, the host
// invites the listed players and starts a one-lap race ("-online-track" picks the circuit), the others accept; everybody drives on its
// own; the host may leave mid-race ("-online-leave-at" race seconds). When the race is complete the
// classification is written ("-online-result FILE") and the game quits with 0; after the time limit
// ("-online-timeout" seconds, default 240) it quits with 1, as it does when the session gives up
// reconnecting. Every change of the session's status line and retry count is logged. With
// "-online-pit-lap N" the host drives into its box during lap N and asks for hard tyres; the others
// log what they mirror of the host's crew and car.
class OnlineScript : public engine::Component {
public:
    RacingGame* game = nullptr;

    void Start() override;
    void Update() override;

private:
    void WriteResult();
    // The network's measures of the race: inputs a second each racer's frames brought to the host,
    // and the largest correction of the own car's prediction.
    void LogMetrics();
    // The session's status line, retry count and wait, logged when they change.
    void LogSession(const OnlineClient& online);
    // The host's pit stop, once in the race.
    CarInput PitInput(RaceCar& car);
    void WatchPit(RaceCar& car);
    // What the others mirror of the host's pit stop.
    void WatchMirror();
    // How close the car's team crew comes to the car (at `position`) while it is serviced; logged
    // with the marker when the service ends.
    void WatchService(const RaceCar& car, const engine::Vector3& position, const std::string& marker);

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
    bool racing = false;
    std::string lastMessage;
    int lastFailures = 0;
    // The host's pit stop: during this lap (1 = the first), 0 for none.
    int pitLap = 0;
    bool pitConfirmed = false;
    // When the service choice opened; the tyres are asked for a player's moment later.
    float selectingSince = -1.0f;
    bool pitDone = false;
    // What a guest has seen of the host's crew and car.
    int crewFrames = 0;
    bool sawTyreJob = false;
    bool sawService = false;
    // The closest a member of the host's team came to the host's car during its service, metres.
    float closest = 1e9f;
    int hostInstallation = -1;
    // Relayed inputs the host's frames took, by sender: count, first and last arrival.
    struct Arrivals {
        int count = 0;
        float first = 0.0f;
        float last = 0.0f;
    };
    std::map<std::string, Arrivals> arrivals;
    float largestCorrection = 0.0f;
};

}  // namespace KagiroRacing
