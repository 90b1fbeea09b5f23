#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <semaphore>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/io/json.h"
#include "server/service_crypto.h"
#include "server/login_limits.h"
#include "server/service_records.h"
#include "server/service_store.h"

namespace KagiroRacing::Service {

// One endpoint's answer: the HTTP status and the reply object (keys in the game's reply order).
struct ServiceResult {
    int status = 200;
    engine::JsonValue body;
    std::string text;  // when not empty: the reply's JSON text as it stands, in place of body

    static ServiceResult Ok(engine::JsonValue body);
    static ServiceResult Error(int status, std::string_view text);
};

// The service's accounts, sessions, races, boards, ghosts and totals, with the rules of each
// endpoint, over a ServiceStore. Thread-safe; requests of different accounts never wait for each
// other's changes. Every change is committed to the store before it is answered; a change that
// cannot be saved is answered 500 and can be sent again.
//
// A token argument is the request's bearer token: nullopt when it carried none, "" when its
// Authorization header was unusable.
class ServiceState {
public:
    using Token = std::optional<std::string>;

    struct Settings {
        // The state database; empty: a temporary one, gone when the service stops. A file of the
        // earlier JSON form is imported once (Load).
        std::filesystem::path stateFile;
        std::vector<std::string> designers;
        int passwordIterations = ServiceCrypto::DefaultIterations;
    };

    static constexpr int MaxLaps = 100;
    static constexpr int TotalLaps = 5;                // the laps of a single-race total
    static constexpr int TotalsPerCircuit = 10;        // rows kept per account and circuit
    static constexpr int BoardRows = 50;               // rows of a competitive board
    static constexpr double MinRecordLapSeconds = 40;  // shorter laps are no circuit best
    // No five-lap total is shorter: five of the shortest laps.
    static constexpr double MinTotalSeconds = TotalLaps * MinRecordLapSeconds;
    static constexpr int MaxPoses = 180002;
    static constexpr int MaxTokensPerAccount = 32;
    static constexpr std::size_t MaxControlsBytes = 16 * 1024;
    // Races kept per account; the oldest go first.
    static constexpr int MaxRacesPerAccount = 1000;
    // Poses of all the ghosts kept for an account (three of the longest); the oldest ghosts go first.
    static constexpr std::size_t MaxGhostPosesPerAccount = 3 * static_cast<std::size_t>(MaxPoses);
    // A ghost's recordSeconds (when above 0) is its duration at full precision.
    static constexpr double RecordSecondsTolerance = 0.01;
    static constexpr std::size_t MaxPasswordBytes = 128;
    // Password hashes worked out at once, for logins and for sign-ups each; further ones wait
    // their turn, so sign-ups never hold up a login's hash.
    static constexpr std::ptrdiff_t HashingAtOnce = 2;

    explicit ServiceState(Settings settings);
    ~ServiceState();

    // Opens the state database. A state file of the earlier JSON form is first written into a new
    // database that then takes the file's place; the JSON text stays beside it as FILE.imported.
    // False, with `error`, when the file exists but cannot be read or used: the service must not
    // start over it and lose what it holds.
    bool Load(std::string& error);

    ServiceResult Session(const Token& token);
    // `address`: the client's, for the sign-up and attempt limits.
    ServiceResult Register(const AuthRequest& request, std::string_view address = {});
    ServiceResult Login(const AuthRequest& request, std::string_view address = {});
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
    ServiceResult TrackBests();

    // The account of a session token, as replies show it; none for an unknown token.
    std::optional<AccountUser> AccountForToken(std::string_view token);
    // An account's id as stored, for the id in any case; none when there is no such account.
    std::optional<std::string> AccountId(std::string_view id);

    static bool IsCatalogTrack(std::string_view track);
    // The checks the game makes on a ghost before it uses one.
    static bool ValidGhost(const GhostLap& ghost, std::string_view owner, std::string_view track);
    // A team name the game can show: not blank, at most 48 UTF-16 units, no control characters, "<" or ">".
    static bool ValidTeamName(std::string_view name);
    // 3 to 32 letters, digits, "_", "." or "-".
    static bool ValidAccountId(std::string_view id);
    static std::string UtcNow();

private:
    template <typename Rule>
    ServiceResult Reading(Rule rule);
    template <typename Rule>
    ServiceResult Changing(Rule rule);
    bool Import(const StateFile& file, std::string& error);
    AccountUser UserOf(const StoredAccount& account) const;
    bool Designer(std::string_view id) const;
    void AddTotal(StoreChange& change, const StoredAccount& account, std::string_view track, double seconds,
                  std::string_view team, const std::string& date);
    PasswordRecord Hash(std::string_view password, std::counting_semaphore<>& turns);
    bool Verify(std::string_view password, const PasswordRecord& record);

    Settings settings;
    std::unique_ptr<ServiceStore> store;
    LoginLimits loginLimits;
    // Checked against for an unknown id, so its answer takes as long as a known one's.
    PasswordRecord unknownPassword;
    std::counting_semaphore<> hashing{HashingAtOnce};
    std::counting_semaphore<> signUpHashing{HashingAtOnce};
};

}  // namespace KagiroRacing::Service
