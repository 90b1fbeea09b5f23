#pragma once

// The plain JSON records exchanged with the web service and kept by the report outbox. Each record's
// fields are its JSON keys, written compactly in declaration order; an absent key keeps the initial
// value when read.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/json.h"

namespace KagiroRacing {

// The account as the service returns it; an empty id means no account.
struct AccountUser {
    std::string id;
    std::string team;
    // The touch layout text; empty for none.
    std::string controls;
    // Livery: the index of one of the eight set-up teams.
    int32_t skin = 0;
    bool has_team = false;
    bool designer = false;
};
KAGIRO_JSON_RECORD(AccountUser, id, team, controls, skin, has_team, designer)

// One row of a score board or of the local totals history.
struct ScoreRow {
    std::string team;
    std::string track;
    // UTC "yyyy-MM-ddTHH:mm:ssZ" in local rows.
    std::string date;
    int32_t rank = 0;
    int32_t laps = 0;
    int32_t lap = 0;
    double seconds = 0.0;
};
KAGIRO_JSON_RECORD(ScoreRow, team, track, date, rank, laps, lap, seconds)

struct GhostPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
KAGIRO_JSON_RECORD(GhostPosition, x, y, z)

// One recorded pose of a ghost run: race time, heading in degrees, world position.
struct GhostPose {
    float t = 0.0f;
    float yaw = 0.0f;
    GhostPosition position;
};
KAGIRO_JSON_RECORD(GhostPose, t, yaw, position)

// A five-lap ghost run as it travels to and from the service.
struct GhostLap {
    int32_t version = 2;
    int32_t team = 0;
    std::string track;
    std::string owner;
    float duration = 0.0f;
    double recordSeconds = 0.0;
    std::string liveryName;
    std::string bodyColor;
    std::string accentColor;
    std::vector<GhostPose> poses;
};
KAGIRO_JSON_RECORD(GhostLap, version, team, track, owner, duration, recordSeconds, liveryName, bodyColor,
                   accentColor, poses)

// The body of "/best-run".
struct GhostUpload {
    std::string track;
    GhostLap ghost;
};
KAGIRO_JSON_RECORD(GhostUpload, track, ghost)

// The reply of every call through AccountClient::Request.
struct ApiReply {
    GhostLap ghost;
    bool ok = false;
    bool saved = false;
    bool duplicate = false;
    std::string error;
    std::string race_id;
    std::string sessionToken;
    AccountUser user;
    std::vector<ScoreRow> trials;
    std::vector<ScoreRow> races;
    std::vector<ScoreRow> singles;
};
KAGIRO_JSON_RECORD(ApiReply, ghost, ok, saved, duplicate, error, race_id, sessionToken, user, trials, races,
                   singles)

// Request bodies.
struct AuthRequest {
    std::string id;
    std::string password;
    bool native = true;
};
KAGIRO_JSON_RECORD(AuthRequest, id, password, native)

struct ProfileRequest {
    std::string team;
    int32_t skin = 0;
};
KAGIRO_JSON_RECORD(ProfileRequest, team, skin)

struct ControlRequest {
    std::string controls;
};
KAGIRO_JSON_RECORD(ControlRequest, controls)

// A race registration; "/abandon" sends it with only the race id set.
struct RaceRequest {
    std::string race_id;
    // "competitive" or "time_trial".
    std::string mode;
    std::string track = "kagiro";
    int32_t laps = 0;
};
KAGIRO_JSON_RECORD(RaceRequest, race_id, mode, track, laps)

struct LapRequest {
    std::string race_id;
    int32_t lap = 0;
    // Gates per lap.
    int32_t checkpoints = 40;
    double seconds = 0.0;
    double elapsed = 0.0;
    bool valid = false;
};
KAGIRO_JSON_RECORD(LapRequest, race_id, lap, checkpoints, seconds, elapsed, valid)

struct FinishRequest {
    std::string race_id;
    int32_t rank = 0;
    double seconds = 0.0;
    bool normal = true;
};
KAGIRO_JSON_RECORD(FinishRequest, race_id, rank, seconds, normal)

// One unsent race report: the account that raced, the endpoint and the request body as sent.
struct PendingScore {
    std::string account;
    std::string path;
    std::string json;
};
KAGIRO_JSON_RECORD(PendingScore, account, path, json)

// The unsent reports of every account, oldest first.
struct ScoreOutbox {
    std::vector<PendingScore> items;
};
KAGIRO_JSON_RECORD(ScoreOutbox, items)

}  // namespace KagiroRacing
