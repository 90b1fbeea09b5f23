/*
 * Binds the protocol records to JSON, builds outgoing text and checks received values. The car,
 * crew and weather field lists are macros that feed both the writer and the reader, so the two
 * stay in step. Outgoing packets go through Serialize, which picks a compact record by type;
 * incoming text goes through Parse into one OnlinePacket. Parse does not call the checks in
 * OnlineValidation, so its caller has to run them before relying on ranges.
 */
#include "online/online_records.h"

#include <algorithm>
#include <cmath>

#include "race/tyre_kind.h"

namespace KagiroRacing {

using engine::JsonValue;

// Car state: 71 fields in wire order.
#define KAGIRO_ONLINE_CAR_FIELDS                                                                               \
    crewPenalty, lastCrewPenalty, contactPending, contactRemaining, crewStrikes, crewTime, driftX, driftZ,      \
        impulseX, impulseZ, crushFront, crushRear, crushLeft, crushRight, id, gap, x, y, z, yaw, speed,         \
        distance, raceDistance, lateral, steer, throttle, brake, index, surface, damageFactor, warningSince,    \
        retiredAt, pitRemaining, pitDuration, stationary, impactKph, finish, lapStarted, tyreDistance, tyreWear, \
        brakeLoss, damageLoss, inputAck, laps, nextGate, tyre, installation, damage, damageRevision, lossWheels, \
        rank, pitPhase, pitService, pitSelected, impactCount, finishOrder, retireOrder, started, finished,      \
        retired, invalid, inPit, durations, valid, ersEnabled, ersStarted, ersNext, ersClock,                   \
        ersCooldownStarted, ersMultiplier, ersCycle

// medics is not listed because it may be absent; the crew writer and reader handle it by hand.
#define KAGIRO_ONLINE_CREW_FIELDS                                                                             \
    state, helper, patient, x, y, z, yaw, vx, vy, vz, age, ground, clock, blend, crouch, along, ax, ay, az, \
        anchorYaw, walk, progress, route, tyreJob

#define KAGIRO_ONLINE_WEATHER_FIELDS                                                                         \
    hasRain, heavy, startProgress, endProgress, startedAt, endedAt, clock, progress, wetness, dryingSeconds, \
        rainGrip, dryingRatio, wettingRate, wetnessAtEnd

// Assigning an empty object first discards whatever out held. A new field of the state has to join
// the list above to be both sent and read.
void KagiroJsonWrite(JsonValue& out, const OnlineCarState& value) {
    out = JsonValue::object();
    KAGIRO_JSON_FE(KAGIRO_JSON_WRITE_FIELD_, OnlineCarState, KAGIRO_ONLINE_CAR_FIELDS)
}

bool KagiroJsonRead(const JsonValue& in, OnlineCarState& value) {
    // A state without a finish time is not finished.
    value.finish = -1.0;
    KAGIRO_JSON_FE(KAGIRO_JSON_READ_FIELD_, OnlineCarState, KAGIRO_ONLINE_CAR_FIELDS)
    return true;
}

void KagiroJsonWrite(JsonValue& out, const OnlineCrewState& value) {
    out = JsonValue::object();
    KAGIRO_JSON_FE(KAGIRO_JSON_WRITE_FIELD_, OnlineCrewState, KAGIRO_ONLINE_CREW_FIELDS)
    // The stretcher pair only while there is one.
    if (value.medics) engine::json_detail::WriteField(out, "medics", *value.medics);
}

bool KagiroJsonRead(const JsonValue& in, OnlineCrewState& value) {
    KAGIRO_JSON_FE(KAGIRO_JSON_READ_FIELD_, OnlineCrewState, KAGIRO_ONLINE_CREW_FIELDS)
    auto medics = in.find("medics");
    // A missing or null key is accepted and leaves value.medics as it was, while a value that
    // cannot be read as floats fails the whole record.
    if (medics != in.end() && !medics->is_null()) {
        std::vector<float> values;
        if (!engine::json_detail::Read(*medics, values)) return false;
        value.medics = std::move(values);
    }
    return true;
}

void KagiroJsonWrite(JsonValue& out, const OnlineWeatherState& value) {
    out = JsonValue::object();
    KAGIRO_JSON_FE(KAGIRO_JSON_WRITE_FIELD_, OnlineWeatherState, KAGIRO_ONLINE_WEATHER_FIELDS)
}

bool KagiroJsonRead(const JsonValue& in, OnlineWeatherState& value) {
    KAGIRO_JSON_FE(KAGIRO_JSON_READ_FIELD_, OnlineWeatherState, KAGIRO_ONLINE_WEATHER_FIELDS)
    return true;
}

// The document is written without a wrapper object of its own, and its keys are not interpreted
// here.
void KagiroJsonWrite(JsonValue& out, const OnlineTuning& value) {
    out = value.document;
}

bool KagiroJsonRead(const JsonValue& in, OnlineTuning& value) {
    value.document = in;
    return true;
}

namespace {

template <typename T>
void WriteOptional(JsonValue& out, const std::optional<T>& value) {
    if (value)
        KagiroJsonWrite(out, *value);
    else
        out = nullptr;
}

// Reads into a local item first, so a failed read leaves value unchanged.
template <typename T>
bool ReadOptional(const JsonValue& in, std::optional<T>& value) {
    T item{};
    if (!KagiroJsonRead(in, item)) return false;
    value = std::move(item);
    return true;
}

}  // namespace

void KagiroJsonWrite(JsonValue& out, const std::optional<OnlineTuning>& value) {
    WriteOptional(out, value);
}
bool KagiroJsonRead(const JsonValue& in, std::optional<OnlineTuning>& value) {
    return ReadOptional(in, value);
}
void KagiroJsonWrite(JsonValue& out, const std::optional<OnlineRoom>& value) {
    WriteOptional(out, value);
}
bool KagiroJsonRead(const JsonValue& in, std::optional<OnlineRoom>& value) {
    return ReadOptional(in, value);
}
void KagiroJsonWrite(JsonValue& out, const std::optional<OnlineWeatherState>& value) {
    WriteOptional(out, value);
}
bool KagiroJsonRead(const JsonValue& in, std::optional<OnlineWeatherState>& value) {
    return ReadOptional(in, value);
}

// The finite test is needed because the clamp would let NaN through. An analog 1.4 becomes 1, NaN
// becomes 0, and without the analog flag the key gives 0 or 1.
float OnlinePacket::InputThrottle() const {
    if (analogInput) return std::isfinite(throttle) ? std::clamp(throttle, 0.0f, 1.0f) : 0.0f;
    return up ? 1.0f : 0.0f;
}

// The brake has its own flag, so an analog throttle can go with a brake key.
float OnlinePacket::InputBrake() const {
    if (analogBrake) return std::isfinite(brake) ? std::clamp(brake, 0.0f, 1.0f) : 0.0f;
    return down ? 1.0f : 0.0f;
}

namespace OnlineWire {

std::string Serialize(const OnlinePacket& p) {
    if (p.type == "input") {
        Input input;
        input.race = p.race;
        input.seq = p.seq;
        // Key input is resolved to a number here, because Input declares itself analog by default:
        // up held with analogInput false is sent as throttle 1.
        input.throttle = p.InputThrottle();
        input.brake = p.InputBrake();
        input.turn = p.turn;
        return engine::Json::ToJson(input);
    }
    if (p.type == "snapshot") {
        Snapshot snapshot;
        snapshot.race = p.race;
        snapshot.seq = p.seq;
        snapshot.time = p.time;
        snapshot.cars = p.cars;
        // Without weather the snapshot still carries a default weather record, since its field is
        // not optional.
        if (p.weather) snapshot.weather = *p.weather;
        return engine::Json::ToJson(snapshot);
    }
    if (p.type == "crew") {
        Crew crew;
        crew.race = p.race;
        // The compact form has no crewTime, so that packet field is not sent; time is.
        crew.time = p.time;
        crew.crew = p.crew;
        crew.crewStrikes = p.crewStrikes;
        return engine::Json::ToJson(crew);
    }
    if (p.type == "ping") {
        Ping ping;
        ping.echo = p.echo;
        return engine::Json::ToJson(ping);
    }
    if (p.type == "retire") {
        Retire retire;
        retire.race = p.race;
        return engine::Json::ToJson(retire);
    }
    // Types without a branch above go out as the whole packet, so a new frequent message needs its
    // own record and branch to stay small.
    return engine::Json::ToJson(p);
}

bool Parse(std::string_view text, OnlinePacket& packet) {
    std::optional<JsonValue> tree = engine::Json::Parse(text);
    if (!tree || !tree->is_object()) return false;
    // A fresh packet keeps values of an earlier message out, and the caller's packet stays
    // untouched until the read succeeds.
    OnlinePacket read;
    if (!KagiroJsonRead(*tree, read)) return false;
    packet = std::move(read);
    return true;
}

}  // namespace OnlineWire

namespace OnlineValidation {

// The chain stops at the first failure, and reason is written only then. The list tests build on
// each other: at most 10 durations, as many valid flags, and no more durations than laps. With
// laps = 3, 4 durations fail; with laps = 12, 10 durations pass.
bool CarState(const OnlineCarState& s, std::string& reason) {
    if (!IsTyreKind(s.tyre)) reason = "tyre " + std::to_string(s.tyre);
    else if (!IsTyreKind(s.pitSelected)) reason = "pitSelected " + std::to_string(s.pitSelected);
    else if (s.damage < 0 || s.damage > 3) reason = "damage " + std::to_string(s.damage);
    else if (s.pitPhase < 0 || s.pitPhase > 2) reason = "pitPhase " + std::to_string(s.pitPhase);
    else if (s.pitService < 0 || s.pitService > 2) reason = "pitService " + std::to_string(s.pitService);
    else if (s.nextGate < 0 || s.nextGate >= 40) reason = "nextGate " + std::to_string(s.nextGate);
    else if (s.laps < 0 || s.laps > 50) reason = "laps " + std::to_string(s.laps);
    else if (s.durations.size() > 10 || s.valid.size() != s.durations.size())
        reason = "lap arrays " + std::to_string(s.durations.size()) + "/" + std::to_string(s.valid.size());
    else if (static_cast<int>(s.durations.size()) > s.laps)
        reason = "more lap times than laps";
    else if (s.id.empty())
        reason = "no id";
    else
        return true;
    return false;
}

// Skin and grid both run from 0 to 7, so 8 is refused.
bool Racer(const OnlinePerson& p, std::string& reason) {
    if (p.id.empty()) reason = "no id";
    else if (p.skin < 0 || p.skin > 7) reason = "skin " + std::to_string(p.skin);
    else if (p.grid < 0 || p.grid > 7) reason = "grid " + std::to_string(p.grid);
    else if (!IsTyreKind(p.tyre)) reason = "tyre " + std::to_string(p.tyre);
    else
        return true;
    return false;
}

bool Input(const OnlinePacket& p, std::string& reason) {
    // Tests the raw values even when keys are in use: a NaN throttle is refused here although
    // InputThrottle would read it as 0.
    if (!std::isfinite(p.turn) || !std::isfinite(p.throttle) || !std::isfinite(p.brake)) {
        reason = "non-finite input";
        return false;
    }
    return true;
}

}  // namespace OnlineValidation

}  // namespace KagiroRacing
