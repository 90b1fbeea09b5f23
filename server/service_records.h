#pragma once

#include <string>
#include <vector>

#include "engine/io/json.h"
#include "services/api_records.h"

// The records the service exchanges with the game and the records of its own state file.
namespace KagiroRacing::Service {

// --- On the wire ---

// The game's own records (services/api_records.h): the service reads and writes the very types the game
// sends and reads, so the two sides cannot drift apart.
using KagiroRacing::AccountUser;
using KagiroRacing::AuthRequest;
using KagiroRacing::ControlRequest;
using KagiroRacing::FinishRequest;
using KagiroRacing::GhostLap;
using KagiroRacing::GhostPose;
using KagiroRacing::GhostPosition;
using KagiroRacing::GhostUpload;
using KagiroRacing::LapRequest;
using KagiroRacing::ProfileRequest;
using KagiroRacing::RaceRequest;
using KagiroRacing::ScoreRow;

// --- The state file ---

// The service's own records, on purpose: what it keeps between runs (hashed passwords, session token
// hashes, race reports) never travels to the game.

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
KAGIRO_JSON_RECORD(StoredRace, race_id, owner, mode, track, laps, team, state, created, reports, rank,
                   seconds, normal, finished)

struct StateFile {
    int format = 1;
    std::vector<StoredAccount> accounts;
    std::vector<StoredRace> races;
    std::vector<StoredGhost> ghosts;  // last: written from their cached texts
};
KAGIRO_JSON_RECORD(StateFile, format, accounts, races, ghosts)

}  // namespace KagiroRacing::Service
