#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/io/json.h"
#include "server/service_crypto.h"
#include "server/service_records.h"

namespace KagiroRacing::Service {

// One endpoint's answer: the HTTP status and the reply object (keys in the game's reply order).
struct ServiceResult {
    int status = 200;
    engine::JsonValue body;

    static ServiceResult Ok(engine::JsonValue body);
    static ServiceResult Error(int status, std::string_view text);
};

// The service's accounts, sessions, races, boards, ghosts and totals, with the rules of each
// endpoint. Thread-safe. With a state file every change is saved (atomically) before it is
// answered; a change that cannot be saved is answered 500 and saved again with the next change
// or repeated report, so an ok always means the change is on disk.
//
// A token argument is the request's bearer token: nullopt when it carried none, "" when its
// Authorization header was unusable.
class ServiceState {
public:
    using Token = std::optional<std::string>;

    struct Settings {
        std::filesystem::path stateFile;  // empty: kept in memory only
        std::vector<std::string> designers;
        int passwordIterations = ServiceCrypto::DefaultIterations;
    };

    static constexpr int MaxLaps = 100;
    static constexpr int TotalLaps = 5;                // the laps of a single-race total
    static constexpr int TotalsPerCircuit = 10;        // rows kept per account and circuit
    static constexpr int BoardRows = 50;               // rows of a competitive board
    static constexpr double MinRecordLapSeconds = 40;  // shorter laps are no circuit best
    static constexpr int MaxPoses = 180002;
    static constexpr int MaxTokensPerAccount = 32;
    static constexpr std::size_t MaxControlsBytes = 16 * 1024;

    explicit ServiceState(Settings settings);

    // Reads the state file when it exists. False, with `error`, when it exists but cannot be
    // read: the service must not start over it and lose what it holds.
    bool Load(std::string& error);

    ServiceResult Session(const Token& token);
    ServiceResult Register(const AuthRequest& request);
    ServiceResult Login(const AuthRequest& request);
    ServiceResult Logout(const Token& token);
    ServiceResult Profile(const Token& token, const ProfileRequest& request);
    ServiceResult Controls(const Token& token, const ControlRequest& request);
    ServiceResult Boards(const Token& token, std::string_view track, int laps);
    ServiceResult SingleRaces(const Token& token, std::string_view track);
    ServiceResult Ghost(const Token& token, std::string_view track);
    ServiceResult BestRun(const Token& token, const GhostUpload& upload);
    ServiceResult Races(const Token& token, const RaceRequest& request);
    ServiceResult Lap(const Token& token, const LapRequest& request);
    ServiceResult Finish(const Token& token, const FinishRequest& request);
    ServiceResult Abandon(const Token& token, const RaceRequest& request);
    // {"ok":true,"records":[{"track","seconds"}]}: one row per catalog circuit, in catalog order.
    ServiceResult TrackBests() const;

    // The account of a session token, as replies show it; none for an unknown token.
    std::optional<AccountUser> AccountForToken(std::string_view token) const;
    // An account's id as stored, for the id in any case; none when there is no such account.
    std::optional<std::string> AccountId(std::string_view id) const;

    static bool IsCatalogTrack(std::string_view track);
    // The checks the game makes on a ghost before it uses one.
    static bool ValidGhost(const GhostLap& ghost, std::string_view owner, std::string_view track);
    // A team name the game can show: not blank, at most 48 UTF-16 units, no control characters, "<" or ">".
    static bool ValidTeamName(std::string_view name);
    // 3 to 32 letters, digits, "_", "." or "-".
    static bool ValidAccountId(std::string_view id);
    static std::string UtcNow();

private:
    StoredAccount* Authenticated(const Token& token, ServiceResult& failure);
    AccountUser UserOf(const StoredAccount& account) const;
    bool Designer(std::string_view id) const;
    StoredRace* OwnRace(const StoredAccount& account, std::string_view raceId, ServiceResult& failure);
    void AddTotal(StoredAccount& account, std::string_view track, double seconds, std::string_view team,
                  const std::string& date);
    std::vector<ScoreRow> Totals(const StoredAccount& account, std::string_view track) const;
    std::string IssueToken(StoredAccount& account);
    const GhostLap* KeptGhost(const StoredAccount& account, std::string_view track) const;
    std::string StateText() const;
    void Reindex();
    // Saves pending changes; turns `result` into a 500 when that fails.
    ServiceResult Commit(ServiceResult result);

    Settings settings;
    mutable std::mutex mutex;
    StateFile state;
    std::unordered_map<std::string, std::size_t> accountsById;     // lower-case id
    std::unordered_map<std::string, std::size_t> accountsByToken;  // token digest
    std::unordered_map<std::string, std::size_t> racesById;
    std::unordered_map<std::string, std::size_t> ghostsByKey;  // lower-case id + "\n" + circuit
    // The compact JSON of each state.ghosts entry: ghosts are large and change seldom, so a save
    // does not write them out again.
    std::vector<std::string> ghostTexts;
    bool dirty = false;
};

}  // namespace KagiroRacing::Service
