#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json.h"
#include "race/online_car_state.h"
#include "crew/online_crew_state.h"
#include "race/online_weather_state.h"

// The records of the online protocol (version 8). Field order is the key order on the wire.

namespace KagiroRacing {

constexpr int OnlineProtocolVersion = 8;

// A friend, a friend request, a room member or a racer.
struct OnlinePerson {
    std::string id;
    std::string team;
    int skin = 0;
    int tyre = 0;
    int slot = 0;
    int grid = 0;
    bool online = false;
    bool ready = false;
    bool connected = false;
    bool tyre_chosen = false;
    double tyre_deadline = 0.0;
};

struct OnlineTrack {
    std::string id;
    std::string name;
};

// One result row of a room.
struct OnlineResult {
    std::string id;
    std::string team;
    int rank = 0;
    int laps = 0;
    int finishOrder = 0;
    int retireOrder = 0;
    double finish = 0.0;
    bool finished = false;
    bool retired = false;
};

// The room's tuning document, carried as it came.
struct OnlineTuning {
    engine::JsonValue document;
};

struct OnlineRoom {
    std::string code;
    std::string host;
    std::string track;
    std::string state;
    std::string race;
    std::string champion;
    std::string track_owner;
    std::string laps_owner;
    int laps = 0;
    int race_laps = 0;
    double start_at = 0.0;
    double join_deadline = 0.0;
    double track_deadline = 0.0;
    double laps_deadline = 0.0;
    std::vector<OnlinePerson> members;
    std::vector<OnlinePerson> roster;
    std::vector<std::string> joined;
    std::vector<OnlineResult> results;
    std::optional<OnlineTuning> tuning;
};

// Every message is read into this record; messages without a compact form are written as it.
struct OnlinePacket {
    std::string type;
    std::string id;
    std::string to;
    std::string text;
    std::string message;
    std::string code;
    std::string track;
    std::string race;
    std::string action;
    std::string room_code;
    std::string inviteToken;
    std::string choice;
    int laps = 0;
    int tyre = 0;
    int seq = 0;
    int protocol = 0;
    bool changeTyres = false;
    bool repair = false;
    bool up = false;
    bool down = false;
    bool complete = false;
    bool ersSupported = false;
    bool weatherSupported = false;
    bool analogInput = false;
    bool analogBrake = false;
    float turn = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    double server_time = 0.0;
    double echo = 0.0;
    double time = 0.0;
    double sent_at = 0.0;
    std::vector<OnlineCrewState> crew;
    int crewStrikes = 0;
    double crewTime = 0.0;
    std::optional<OnlineRoom> room;
    std::vector<OnlineTrack> tracks;
    std::vector<OnlinePerson> friends;
    std::vector<OnlinePerson> incoming;
    std::vector<OnlinePerson> outgoing;
    std::vector<OnlineCarState> cars;
    std::optional<OnlineWeatherState> weather;

    // A relayed input resolved: the analog value clamped to 0..1, or the on/off key.
    float InputThrottle() const;
    float InputBrake() const;
};

// The compact writers of the high-rate messages.
namespace OnlineWire {

struct Input {
    std::string type = "input";
    std::string race;
    int seq = 0;
    bool analogInput = true;
    bool analogBrake = true;
    float throttle = 0.0f;
    float brake = 0.0f;
    float turn = 0.0f;
};

struct Snapshot {
    std::string type = "snapshot";
    std::string race;
    int seq = 0;
    double time = 0.0;
    std::vector<OnlineCarState> cars;
    OnlineWeatherState weather;
};

struct Crew {
    std::string type = "crew";
    std::string race;
    double time = 0.0;
    std::vector<OnlineCrewState> crew;
    int crewStrikes = 0;
};

struct Ping {
    std::string type = "ping";
    double echo = 0.0;
};

struct Retire {
    std::string type = "retire";
    std::string race;
};

// The text of one outgoing message: the compact record for "input", "snapshot", "crew", "ping" and
// "retire", else the whole packet. Compact output, keys in declaration order.
std::string Serialize(const OnlinePacket& packet);

// Reads one received message. False for text that is not a packet (nothing is read then).
bool Parse(std::string_view text, OnlinePacket& packet);

}  // namespace OnlineWire

// Checks of received values the game would index or compute with. Each returns false with the reason.
namespace OnlineValidation {

// Enums, lap arrays and counts of a car state.
bool CarState(const OnlineCarState& state, std::string& reason);
// Skin, grid slot and tyre of a racer.
bool Racer(const OnlinePerson& person, std::string& reason);
// A relayed driver input: finite values.
bool Input(const OnlinePacket& packet, std::string& reason);

}  // namespace OnlineValidation

// JSON bindings (found by argument-dependent lookup).
void KagiroJsonWrite(engine::JsonValue& out, const OnlineCarState& value);
bool KagiroJsonRead(const engine::JsonValue& in, OnlineCarState& value);
void KagiroJsonWrite(engine::JsonValue& out, const OnlineCrewState& value);
bool KagiroJsonRead(const engine::JsonValue& in, OnlineCrewState& value);
void KagiroJsonWrite(engine::JsonValue& out, const OnlineWeatherState& value);
bool KagiroJsonRead(const engine::JsonValue& in, OnlineWeatherState& value);
void KagiroJsonWrite(engine::JsonValue& out, const OnlineTuning& value);
bool KagiroJsonRead(const engine::JsonValue& in, OnlineTuning& value);
void KagiroJsonWrite(engine::JsonValue& out, const std::optional<OnlineTuning>& value);
bool KagiroJsonRead(const engine::JsonValue& in, std::optional<OnlineTuning>& value);
void KagiroJsonWrite(engine::JsonValue& out, const std::optional<OnlineRoom>& value);
bool KagiroJsonRead(const engine::JsonValue& in, std::optional<OnlineRoom>& value);
void KagiroJsonWrite(engine::JsonValue& out, const std::optional<OnlineWeatherState>& value);
bool KagiroJsonRead(const engine::JsonValue& in, std::optional<OnlineWeatherState>& value);

KAGIRO_JSON_RECORD(OnlinePerson, id, team, skin, tyre, slot, grid, online, ready, connected, tyre_chosen,
                   tyre_deadline)
KAGIRO_JSON_RECORD(OnlineTrack, id, name)
KAGIRO_JSON_RECORD(OnlineResult, id, team, rank, laps, finishOrder, retireOrder, finish, finished, retired)
KAGIRO_JSON_RECORD(OnlineRoom, code, host, track, state, race, champion, track_owner, laps_owner, laps,
                   race_laps, start_at, join_deadline, track_deadline, laps_deadline, members, roster, joined,
                   results, tuning)
KAGIRO_JSON_RECORD(OnlinePacket, type, id, to, text, message, code, track, race, action, room_code, inviteToken,
                   choice, laps, tyre, seq, protocol, changeTyres, repair, up, down, complete, ersSupported,
                   weatherSupported, analogInput, analogBrake, turn, throttle, brake, server_time, echo, time,
                   sent_at, crew, crewStrikes, crewTime, room, tracks, friends, incoming, outgoing, cars, weather)

namespace OnlineWire {
KAGIRO_JSON_RECORD(Input, type, race, seq, analogInput, analogBrake, throttle, brake, turn)
KAGIRO_JSON_RECORD(Snapshot, type, race, seq, time, cars, weather)
KAGIRO_JSON_RECORD(Crew, type, race, time, crew, crewStrikes)
KAGIRO_JSON_RECORD(Ping, type, echo)
KAGIRO_JSON_RECORD(Retire, type, race)
}  // namespace OnlineWire

}  // namespace KagiroRacing
