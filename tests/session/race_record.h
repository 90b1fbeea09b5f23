/*
 * Turns a finished race into text that can be compared character by character. Text writes a
 * header line with the clocks, then a line for each car in the order Ranked returns, and ends that
 * line with the hash FinalState builds by feeding the car's fields through StateHash. Exact and
 * Hex give doubles and hashes one fixed spelling. The hash depends on the order of its input, so
 * adding, removing or moving a field in FinalState changes the recorded states and makes earlier
 * records useless for comparison.
 */
#pragma once

// The recorded form of a finished race: its clocks, and per car in race order its classification, lap
// times (exact) and a hash of its final state.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "race/race_car.h"
#include "race/race_session.h"

namespace KagiroRacing::Testing {
namespace RaceRecord {

// FNV-1a over the bit patterns of a car's final state.
class StateHash {
public:
    // Takes the eight bytes lowest first by shifting, so the result does not depend on the byte
    // order of the machine. The product wraps modulo 2^64, which is well defined for unsigned
    // values.
    void Add(uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            value ^= (bits >> (8 * i)) & 0xff;
            value *= 1099511628211ull;
        }
    }
    // The 32 bits are widened, so a float also feeds eight bytes, the upper four zero. Bits are
    // hashed, not values: 0.0f and -0.0f compare equal but hash differently.
    void Add(float v) { Add(static_cast<uint64_t>(std::bit_cast<uint32_t>(v))); }
    void Add(double v) { Add(std::bit_cast<uint64_t>(v)); }
    void Add(int v) { Add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void Add(bool v) { Add(static_cast<uint64_t>(v)); }
    void Add(const engine::Vector3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    uint64_t value = 1469598103934665603ull;
};

inline std::string Hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

// Hexadecimal floating point spells out the bits without decimal rounding, so two different finite
// values cannot print alike; 0.5 typically prints as 0x1p-1. Floats passed here widen to double
// without loss.
inline std::string Exact(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

inline uint64_t FinalState(const RaceCar& car) {
    StateHash h;
    h.Add(car.position);
    h.Add(car.yaw);
    h.Add(car.speed);
    h.Add(car.steer);
    h.Add(car.throttle);
    h.Add(car.brake);
    h.Add(car.distance);
    h.Add(car.lateral);
    h.Add(car.driftVelocity);
    h.Add(car.finishTime);
    h.Add(car.finishSeconds);
    h.Add(car.finalRank);
    h.Add(car.GridSlot);
    h.Add(car.progress.laps);
    h.Add(car.progress.nextGate);
    h.Add(car.progress.completedDistance);
    h.Add(car.progress.finished);
    for (double d : car.progress.lapDurations) h.Add(d);
    for (float t : car.progress.lapTimes) h.Add(t);
    for (bool v : car.progress.validLaps) h.Add(v);
    h.Add(car.tyres.DistanceMeters);
    h.Add(car.tyres.WearLoss);
    h.Add(car.tyres.BrakeLoss);
    h.Add(car.tyres.Installation);
    h.Add(static_cast<int>(car.tyres.Kind));
    h.Add(static_cast<int>(car.damage.Grade));
    h.Add(car.damage.Factor);
    h.Add(car.damage.ProgressiveLoss);
    h.Add(car.damage.Hits);
    h.Add(car.crush.Front);
    h.Add(car.crush.Rear);
    h.Add(car.crush.Left);
    h.Add(car.crush.Right);
    h.Add(static_cast<int>(car.pit.Phase));
    h.Add(car.pit.Completed);
    h.Add(car.pit.TyreChanges);
    h.Add(car.pit.Repairs);
    h.Add(car.aiPace);
    h.Add(car.aiPerformance);
    h.Add(car.aiLane);
    h.Add(car.MaxObservedSpeed);
    h.Add(car.wallHits);
    h.Add(car.resets);
    h.Add(car.stuck);
    h.Add(car.retired);
    h.Add(car.retiredAt);
    h.Add(car.lostWheels);
    h.Add(car.ImpactHeight);
    h.Add(car.VerticalSpeed);
    h.Add(car.inPitLane);
    return h.value;
}

inline std::string Text(const std::string& track, const RaceSession& session) {
    std::ostringstream out;
    out << "track=" << track << " raceTime=" << Exact(session.raceTime) << " precise=" << Exact(session.preciseTime)
        << "\n";
    for (RaceCar* car : session.Ranked()) {
        out << "car=" << car->id << " team=" << car->team << " slot=" << car->GridSlot
            << " laps=" << car->progress.laps << " finish=" << Exact(car->finishSeconds)
            << " retired=" << car->retired << " rank=" << car->finalRank << " lapTimes=";
        for (float t : car->progress.lapTimes) out << Exact(t) << ",";
        out << " state=" << Hex(FinalState(*car)) << "\n";
    }
    return out.str();
}

}  // namespace RaceRecord
}  // namespace KagiroRacing::Testing
