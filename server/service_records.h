#pragma once

#include <string>
#include <vector>

#include "engine/io/json.h"

// The records the service exchanges with the game (fields in their wire order) and the records of
// its own state file.
namespace KagiroRacing::Service {

// --- On the wire ---

struct AccountUser {
    std::string id;
    std::string team;
    std::string controls;
    int skin = 0;
    bool has_team = false;
    bool designer = false;
};
KAGIRO_JSON_RECORD(AccountUser, id, team, controls, skin, has_team, designer)

struct ScoreRow {
    std::string team;
    std::string track;
    std::string date;
    int rank = 0;
    int laps = 0;
    int lap = 0;
    double seconds = 0;
};
KAGIRO_JSON_RECORD(ScoreRow, team, track, date, rank, laps, lap, seconds)

struct GhostPosition {
    float x = 0;
    float y = 0;
    float z = 0;
};
KAGIRO_JSON_RECORD(GhostPosition, x, y, z)

struct GhostPose {
    float t = 0;
    float yaw = 0;
    GhostPosition position;
};
KAGIRO_JSON_RECORD(GhostPose, t, yaw, position)

struct GhostLap {
    int version = 2;
    int team = 0;
    std::string track;
    std::string owner;
    float duration = 0;
    double recordSeconds = 0;
    std::string liveryName;
    std::string bodyColor;
    std::string accentColor;
    std::vector<GhostPose> poses;
};
KAGIRO_JSON_RECORD(GhostLap, version, team, track, owner, duration, recordSeconds, liveryName, bodyColor,
                   accentColor, poses)

struct AuthRequest {
    std::string id;
    std::string password;
    bool native = false;
};
KAGIRO_JSON_RECORD(AuthRequest, id, password, native)

struct ProfileRequest {
    std::string team;
    int skin = 0;
};
KAGIRO_JSON_RECORD(ProfileRequest, team, skin)

struct ControlRequest {
    std::string controls;
};
KAGIRO_JSON_RECORD(ControlRequest, controls)

struct RaceRequest {
    std::string race_id;
    std::string mode;
    std::string track = "kagiro";
    int laps = 0;
};
KAGIRO_JSON_RECORD(RaceRequest, race_id, mode, track, laps)

struct LapRequest {
    std::string race_id;
    int lap = 0;
    int checkpoints = 40;
    double seconds = 0;
    double elapsed = 0;
    bool valid = false;
};
KAGIRO_JSON_RECORD(LapRequest, race_id, lap, checkpoints, seconds, elapsed, valid)

struct FinishRequest {
    std::string race_id;
    int rank = 0;
    double seconds = 0;
    bool normal = true;
};
KAGIRO_JSON_RECORD(FinishRequest, race_id, rank, seconds, normal)

struct GhostUpload {
    std::string track;
    GhostLap ghost;
};
KAGIRO_JSON_RECORD(GhostUpload, track, ghost)

// --- The state file ---

struct PasswordRecord {
    std::string salt;  // hex
    std::string hash;  // hex, PBKDF2-HMAC-SHA256
    int iterations = 0;
};
KAGIRO_JSON_RECORD(PasswordRecord, salt, hash, iterations)

struct StoredAccount {
    std::string id;
    std::string team;
    std::string controls;
    int skin = 0;
    bool has_team = false;
    PasswordRecord password;
    std::vector<std::string> tokens;  // SHA-256 hex of each live session token, oldest first
    std::vector<ScoreRow> singles;    // five-lap totals, up to ten per circuit
    std::string created;
};
KAGIRO_JSON_RECORD(StoredAccount, id, team, controls, skin, has_team, password, tokens, singles, created)

// The fastest ghost of an account on a circuit.
struct StoredGhost {
    std::string account;
    GhostLap ghost;
};
KAGIRO_JSON_RECORD(StoredGhost, account, ghost)

struct LapReport {
    int lap = 0;
    double seconds = 0;
    double elapsed = 0;
    bool valid = false;
};
KAGIRO_JSON_RECORD(LapReport, lap, seconds, elapsed, valid)

struct StoredRace {
    std::string race_id;
    std::string owner;
    std::string mode;
    std::string track;
    int laps = 0;
    std::string team;   // the owner's team name when the race was registered
    std::string state;  // "open", "finished" or "abandoned"
    std::string created;
    std::vector<LapReport> reports;
    int rank = 0;
    double seconds = 0;
    bool normal = false;
    std::string finished;
};
KAGIRO_JSON_RECORD(StoredRace, race_id, owner, mode, track, laps, team, state, created, reports, rank, seconds,
                   normal, finished)

struct StateFile {
    int format = 1;
    std::vector<StoredAccount> accounts;
    std::vector<StoredRace> races;
    std::vector<StoredGhost> ghosts;  // last: written from their cached texts
};
KAGIRO_JSON_RECORD(StateFile, format, accounts, races, ghosts)

}  // namespace KagiroRacing::Service
