/*
 * Tells from the command line whether a harness is to run and how long it may take, and ends a run
 * that takes longer. Update hands the real time since start-up to Expired, which logs the timeout
 * and quits with its own exit code.
 */
#include "review/harness_watchdog.h"

#include <algorithm>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/format.h"

namespace KagiroRacing {

bool HarnessWatchdog::HarnessRequested(const std::vector<std::string>& arguments) {
    static const char* const switches[] = {
        "-verify-run",     "-verify-account", "-verify-feedback", "-verify-start-signal", "-review-ui",
        "-verify-online",  "-review-motion",  "-review-weather",  "-corner-profile"};
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The menu review without its folder does nothing, so nothing is timed.
        if (arguments[i] == "-review-ui" && i + 1 == arguments.size()) continue;
        for (const char* name : switches)
            if (arguments[i] == name) return true;
    }
    return false;
}

double HarnessWatchdog::Limit(const std::vector<std::string>& arguments) {
    // The loop stops one short of the end, as a last switch has no value. A bad value does not end
    // the search: "-harness-timeout 0 -harness-timeout 90" gives 90.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != "-harness-timeout") continue;
        const auto value = engine::Format::ParseDouble(arguments[i + 1]);
        if (value && *value > 0.0) return *value;
    }
    return DefaultLimit;
}

void HarnessWatchdog::Update() {
    Expired(engine::Time::RealtimeSinceStartup());
}

bool HarnessWatchdog::Expired(double realtime) {
    // Once fired, later frames neither log nor quit again.
    if (fired || realtime <= limit) return false;
    fired = true;
    engine::Log::Error("HARNESS_TIMEOUT the harness run did not end within " + engine::Format::Fixed(limit, 0) +
                       " s of real time");
    engine::App::Quit(TimeoutExitCode);
    return true;
}

}  // namespace KagiroRacing
