/*
 * Keeps the time at which a car first crossed each evenly spaced split of the race, and turns
 * those times into gaps between cars. Record fills the splits from successive distance samples, At
 * reads a time back for a distance, and Gap asks the leader's timeline when it was where the
 * following car is now. NaN stands for an unknown time throughout.
 */
#include "race/race_timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "track/circuit.h"

namespace KagiroRacing {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The longest race (50 laps) with a lap to spare; keeps a wild distance from growing the list.
constexpr int MaxSplits = RaceTimeline::SplitsPerLap * 51;

}  // namespace

float RaceTimeline::Spacing() const {
    return track->Length / static_cast<float>(SplitsPerLap);
}

void RaceTimeline::Reset(float distance) {
    crossings.clear();
    previousDistance = distance;
    previousTime = 0.0;
    discontinuity = false;
}

// Interpolates linearly between two samples. With a spacing of 50, going from 95 at 2.0 s to 105
// at 2.2 s stores 2.1 s for split 2. A step backwards, over 35 or flagged as a discontinuity
// stores nothing but still becomes the new starting sample.
void RaceTimeline::Record(float distance, double time) {
    const float moved = distance - previousDistance;
    if (moved > 0.0f && moved <= 35.0f && !discontinuity && time >= previousTime) {
        const float s = Spacing();
        const double last = std::floor(static_cast<double>(distance) / s);
        double first = std::floor(static_cast<double>(previousDistance) / s) + 1.0;
        if (first < 0.0 || (previousDistance < 0.0f && distance >= 0.0f)) first = 0.0;
        for (double kd = first; kd <= last && kd < MaxSplits; kd += 1.0) {
            const int k = static_cast<int>(kd);
            if (static_cast<int>(crossings.size()) <= k) crossings.resize(k + 1, NaN);
            // The first crossing wins, so a car that rolls back and passes a split again keeps its
            // earlier time.
            if (std::isnan(crossings[k])) {
                crossings[k] = previousTime + (time - previousTime) *
                                                  (static_cast<double>(k) * s - previousDistance) /
                                                  static_cast<double>(moved);
            }
        }
    }
    previousDistance = distance;
    previousTime = time;
    discontinuity = false;
}

double RaceTimeline::At(float distance) const {
    if (!(distance >= 0.0f)) return NaN;
    const double s = Spacing();
    const double u = distance / s;
    const double kd = std::floor(u);
    if (kd >= static_cast<double>(crossings.size())) return NaN;
    const int k = static_cast<int>(kd);
    const double entry = crossings[k];
    if (std::isnan(entry)) return NaN;
    const double f = u - kd;
    if (f < 1e-5) return entry;
    if (k + 1 < static_cast<int>(crossings.size()) && !std::isnan(crossings[k + 1])) {
        return entry + (crossings[k + 1] - entry) * f;
    }
    const double splitDistance = kd * s;
    // Past the newest split there is no far end to interpolate to, so the latest sample serves as
    // one; a distance beyond that sample stays unknown.
    if (distance <= previousDistance && previousDistance > splitDistance) {
        return entry +
               (previousTime - entry) * (distance - splitDistance) / (previousDistance - splitDistance);
    }
    return NaN;
}

double RaceTimeline::Gap(const Runner& car, const Runner& leader, double time) {
    if (car.timeline == leader.timeline) return 0.0;
    // Two finished cars compare finish times, so their gap stops growing with the clock.
    if (car.finished && leader.finished) return std::max(0.0, car.finishSeconds - leader.finishSeconds);
    if (leader.timeline == nullptr) return NaN;
    const double t = leader.timeline->At(car.classificationDistance);
    if (std::isnan(t)) return NaN;
    return std::max(0.0, time - t);
}

// The order of the checks sets the priority: retirement hides any gap, and a supplied network gap
// replaces the computed one. A gap of 3.27 reads as 3.3.
std::string RaceTimeline::Label(const Runner& car, const Runner& leader, double time) {
    if (car.retired) return "DNF";
    if (!car.networkGap.empty()) return std::string(car.networkGap);
    if (car.timeline == leader.timeline) return "领跑";
    const double gap = Gap(car, leader, time);
    if (std::isnan(gap)) return "计时中";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), gap, std::chars_format::fixed, 1);
    if (ec != std::errc()) return "计时中";
    return "+" + std::string(buffer, end) + "秒";
}

}  // namespace KagiroRacing
