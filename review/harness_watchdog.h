#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"

namespace KagiroRacing {

// The overall time limit of a harness run: a run still open after its limit of real time has failed
// somewhere; it is ended with its own exit code so an unattended run never stays open.
class HarnessWatchdog : public engine::Component {
public:
    static constexpr int TimeoutExitCode = 3;
    static constexpr double DefaultLimit = 1800.0;

    // True when the arguments start any harness.
    static bool HarnessRequested(const std::vector<std::string>& arguments);
    // "-harness-timeout S" (seconds of real time), else the default.
    static double Limit(const std::vector<std::string>& arguments);

    double limit = DefaultLimit;

    void Update() override;
    // The check itself, at a real time since start-up; true when it ended the run.
    bool Expired(double realtime);

private:
    bool fired = false;
};

}  // namespace KagiroRacing
