/*
 * Holds the service's rules for accounts, sessions, races, five-lap totals, boards and ghosts,
 * over a store kept in SQLite. The endpoint methods run their rules inside Reading or Changing,
 * which hand them the store and turn its failure into a 500 reply. A rule that needs a login first
 * finds the account through the token's digest, then checks the input and writes last. Slow work
 * such as password hashing is done outside the changes. When a state file is set, Load must have
 * succeeded before any endpoint is called, because the constructor opens a store only when there
 * is no file.
 */
#include "server/service_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/utf8.h"
#include "server/ghost_text.h"
#include "server/sqlite_store.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Service {
namespace {

using engine::JsonValue;

// Sent when no token came at all; SessionExpired is for a token that matches no session.
constexpr std::string_view NotLoggedIn = "请先登录";
constexpr std::string_view SessionExpired = "登录已失效，请重新登录";
// One text for an unknown account and a wrong password, so the reply does not tell which it was.
constexpr std::string_view BadCredentials = "账号或密码错误";
constexpr std::string_view UnknownTrack = "未知赛道";
constexpr std::string_view SaveFailed = "服务暂时无法保存，请稍后重试";

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through untouched.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The Unicode space characters, the wide space 0x3000 of Chinese text among them. ValidTeamName
// uses this to find names that are nothing but blanks; a space within a name is allowed.
bool WhiteSpace(char32_t c) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Covers both control ranges, 0x00 to 0x1F and 0x80 to 0x9F, with the delete character 0x7F.
bool Control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Decides whether Races may use an id sent by the client: 1 to 64 ASCII letters, digits or
// hyphens. Any other id is replaced by a fresh one and not refused.
bool WellFormedRaceId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

JsonValue OkBody() {
    JsonValue body = JsonValue::object();
    body["ok"] = true;
    return body;
}

template <typename T>
JsonValue ToTree(const T& value) {
    JsonValue tree;
    engine::json_detail::Write(tree, value);
    return tree;
}

JsonValue Rows(const std::vector<ScoreRow>& rows) {
    return ToTree(rows);
}

bool Finite(double value) {
    return std::isfinite(value);
}

// Finds the account behind a token, or fills failure with the 401 to send; on success failure is
// left untouched. Rules call it with the same view of the store that they go on to use, so the
// session check and the work see one state.
std::optional<StoredAccount> Authenticated(StoreReads& reads, const ServiceState::Token& token,
                                          ServiceResult& failure) {
    if (!token) {
        failure = ServiceResult::Error(401, NotLoggedIn);
        return std::nullopt;
    }
    // An empty token stands for a malformed header and is not looked up. Sessions are found by
    // digest, so the token itself is never handed to the store.
    std::optional<StoredAccount> account =
        token->empty() ? std::nullopt : reads.AccountOfSession(ServiceCrypto::TokenDigest(*token));
    if (!account) failure = ServiceResult::Error(401, SessionExpired);
    return account;
}

}  // namespace

// Leaves the text member empty, which makes the router dump the tree.
ServiceResult ServiceResult::Ok(JsonValue body) {
    return ServiceResult{200, std::move(body)};
}

ServiceResult ServiceResult::Error(int status, std::string_view text) {
    JsonValue body = JsonValue::object();
    body["ok"] = false;
    body["error"] = std::string(text);
    return ServiceResult{status, std::move(body)};
}

ServiceState::ServiceState(Settings settingsIn) : settings(std::move(settingsIn)) {
    unknownPassword = ServiceCrypto::HashPassword("unknown account", settings.passwordIterations);
    // Without a state file the temporary store is there from the start.
    if (settings.stateFile.empty()) {
        std::string error;
        store = SqliteStore::Open({}, error);
        // A constructor has no return value to report through, so the failure is thrown; Load
        // reports its own failures through error.
        if (!store) throw StoreError(error);
    }
}

ServiceState::~ServiceState() = default;

// Opens the store for the state file, and is true once it is open. A missing file, an empty one
// and a database are opened directly. Anything else is read as the JSON form and converted: built
// under another name, closed, swapped in and opened again. Until the final rename the JSON file
// stays in place, so after a failure before it the next Load can start over.
bool ServiceState::Load(std::string& error) {
    const std::filesystem::path& file = settings.stateFile;
    if (file.empty()) return true;
    engine::Files::RemoveStaleTemporaries(file);
    // The calls that take this error code report through it and do not throw. It is tested last in
    // the condition below, after file_size has had its chance to set it.
    std::error_code sizeError;
    // An empty file (one made ahead for the service, say) holds no state yet: a new database.
    const bool empty = std::filesystem::is_regular_file(file, sizeError) && std::filesystem::file_size(file, sizeError) == 0 && !sizeError;
    if (!std::filesystem::exists(file) || empty || SqliteStore::IsDatabase(file)) {
        store = SqliteStore::Open(file, error);
        return store != nullptr;
    }
    // A state of the earlier JSON form: imported into a new database beside it, which then takes
    // its place; the JSON text is kept as FILE.imported.
    std::optional<std::string> text = engine::Files::ReadText(file);
    if (!text) {
        error = "the state file " + file.string() + " cannot be read";
        return false;
    }
    StateFile loaded;
    // Only format 1 is accepted; another number is refused even when the rest of the JSON can be
    // read.
    if (!engine::Json::TryFromJson(*text, loaded) || loaded.format != 1) {
        error = "the state file " + file.string() + " is not a state of this service";
        return false;
    }
    // The records are all in loaded now, so the raw text is freed before the database is built.
    text.reset();
    std::filesystem::path building = file;
    building += ".import";
    std::error_code ignored;
    // Clears what an interrupted import may have left: the empty suffix is the half-built database
    // itself, the others its SQLite side files. Otherwise the accounts would be added to a
    // database that already holds some of them.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path stale = building;
        stale += suffix;
        std::filesystem::remove(stale, ignored);
    }
    store = SqliteStore::Open(building, error);
    if (!store) return false;
    if (!Import(loaded, error)) {
        // Closes the half-built database, so no store is left open after a failed import. The JSON
        // file has not been touched at this point.
        store.reset();
        return false;
    }
    store.reset();  // closed: everything is in the one file

    std::filesystem::path kept = file;
    kept += ".imported";
    // Looks for a free name so that text kept by an earlier import is not overwritten: first
    // FILE.imported, then FILE.imported-2, FILE.imported-3 and so on.
    for (int n = 2; std::filesystem::exists(kept); ++n) {
        kept = file;
        kept += ".imported-" + std::to_string(n);
    }
    std::error_code failure;
    // A hard link gives the JSON text a second name without copying it, and the file keeps its
    // first name until the rename. Where linking fails, a copy is made instead, and its success
    // clears the error.
    std::filesystem::create_hard_link(file, kept, failure);
    if (failure) std::filesystem::copy_file(file, kept, failure);
    // A log left beside the JSON file by an earlier database of that name would be read into the
    // new one.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        // Stops at the first error, because the next remove would overwrite it and the rename
        // would then go ahead.
        if (failure) break;
        std::filesystem::path stale = file;
        stale += suffix;
        std::filesystem::remove(stale, failure);
    }
    // Happens last, once the JSON text has its second name and the old logs are gone. The rename
    // puts the database in the place of the JSON file, whose text lives on under the kept name.
    if (!failure) std::filesystem::rename(building, file, failure);
    if (failure) {
        error = "the state file " + file.string() + " cannot be replaced by its database: " + failure.message();
        return false;
    }
    engine::Log::Info("imported the state file " + file.string() + " (the JSON text is kept as " +
                      kept.string() + ")");
    // Opened again under the final name, since the store used for the import was opened on the
    // .import file.
    store = SqliteStore::Open(file, error);
    return store != nullptr;
}

// Copies a whole JSON state into the new, still empty database within one Change. Each account
// goes in before the sessions and totals that refer to its id, and all accounts before the races
// and ghosts.
bool ServiceState::Import(const StateFile& file, std::string& error) {
    return store->Change(
        [&](StoreChange& change) {
            for (const StoredAccount& account : file.accounts) {
                change.AddAccount(account);
                // These are digests already, so they are added as they are; digesting them again
                // would end the sessions.
                for (const std::string& digest : account.tokens)
                    change.AddSession(account.id, digest, MaxTokensPerAccount);
                // An account's rows mix circuits, but SetTotals takes one circuit at a time. Rows
                // for tracks A, B, A give the list A, B, and both rows of A are then set together.
                std::vector<std::string> tracks;
                for (const ScoreRow& row : account.singles)
                    if (std::find(tracks.begin(), tracks.end(), row.track) == tracks.end()) tracks.push_back(row.track);
                for (const std::string& track : tracks) {
                    std::vector<ScoreRow> rows;
                    for (const ScoreRow& row : account.singles)
                        if (row.track == track) rows.push_back(row);
                    // Fastest first, the order AddTotal keeps as well; rows with equal times stay
                    // in the file's order.
                    std::stable_sort(rows.begin(), rows.end(),
                                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
                    change.SetTotals(account.id, track, rows);
                }
            }
            // Everything the file holds is kept, past the caps too.
            for (const StoredRace& race : file.races) {
                change.AddRace(race, std::numeric_limits<int>::max());
                // The track bests are rebuilt from the lap reports, under the same condition Lap
                // applies to a new report: valid, and no shorter than MinRecordLapSeconds.
                for (const LapReport& report : race.reports)
                    if (report.valid && report.seconds >= MinRecordLapSeconds)
                        change.OfferTrackBest(race.track, report.seconds);
            }
            for (const StoredGhost& ghost : file.ghosts)
                change.PutGhost(ghost.account, ghost.ghost, std::numeric_limits<std::size_t>::max());
        },
        error);
}

// Runs a rule that only reads and returns the reply it made. An exception, from the store or the
// rule, is logged with its detail, while the client gets a general 500.
template <typename Rule>
ServiceResult ServiceState::Reading(Rule rule) {
    ServiceResult result;
    try {
        store->Read([&](StoreReads& reads) { result = rule(reads); });
    } catch (const std::exception& failure) {
        engine::Log::Error(std::string("state could not be read: ") + failure.what());
        return ServiceResult::Error(500, "服务内部错误");
    }
    return result;
}

// Runs a rule that may write. The store is not told when the rule returns an error reply, so a
// refusal does not undo anything by itself: a rule has to finish its checks before its first
// write.
template <typename Rule>
ServiceResult ServiceState::Changing(Rule rule) {
    ServiceResult result;
    std::string error;
    // The rule's reply is sent only when the change went through, so no client gets a session
    // token or a "saved" for something that was not stored.
    if (!store->Change([&](StoreChange& change) { result = rule(change); }, error)) {
        engine::Log::Error("state could not be saved: " + error);
        return ServiceResult::Error(500, SaveFailed);
    }
    return result;
}

std::string ServiceState::UtcNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so requests on several threads do not share a
    // buffer. The text takes 20 characters and its end mark, within the 32 given.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// An exact comparison, case included, against the catalog's ids. Since it is checked before a
// track is used, rows are not created for invented names.
bool ServiceState::IsCatalogTrack(std::string_view track) {
    for (const TrackDefinition& definition : TrackCatalog::All())
        if (definition.Id == track) return true;
    return false;
}

// 3 to 32 ASCII characters. As no other bytes are allowed, the byte count is the character count.
bool ServiceState::ValidAccountId(std::string_view id) {
    if (id.size() < 3 || id.size() > 32) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               c == '.' || c == '-';
    });
}

bool ServiceState::ValidTeamName(std::string_view name) {
    // No more than 48 units take more than three bytes each: a longer text is not decoded at all.
    if (name.empty() || name.size() > 48 * 3 || !engine::Utf8::IsValid(name)) return false;
    // Length is counted in UTF-16 units: a character above 0xFFFF takes two. 24 such characters
    // make 48 and pass, 25 make 50 and fail, while 48 Chinese characters of three bytes each fill
    // the limit exactly.
    std::size_t units = 0;
    bool blank = true;
    for (char32_t c : engine::Utf8::Decode(name)) {
        // One control character or angle bracket refuses the whole name; nothing is stripped from
        // it.
        if (Control(c) || c == U'<' || c == U'>') return false;
        if (!WhiteSpace(c)) blank = false;
        units += c > 0xFFFF ? 2 : 1;
    }
    return !blank && units <= 48;
}

// Checks a ghost on its own, without the store: the right version, owner and track, a positive
// duration, and poses that run from 0 to the duration in rising time. Owner and track must match
// exactly, so a ghost cannot be filed under another account or circuit.
bool ServiceState::ValidGhost(const GhostLap& ghost, std::string_view owner, std::string_view track) {
    if (ghost.version != 2 || ghost.owner != owner || ghost.track != track) return false;
    if (!std::isfinite(ghost.duration) || !(ghost.duration > 0)) return false;
    if (ghost.poses.size() < 2 || ghost.poses.size() > static_cast<std::size_t>(MaxPoses)) return false;
    if (ghost.poses.front().t != 0) return false;
    // The last pose must lie within 0.01 of the duration. Written as a negated <= so that a NaN
    // fails too, since the poses are tested for finite values only in the loop that follows.
    if (!(std::fabs(ghost.poses.back().t - ghost.duration) <= 0.01f)) return false;
    for (std::size_t i = 0; i < ghost.poses.size(); ++i) {
        const GhostPose& pose = ghost.poses[i];
        if (!std::isfinite(pose.t) || !std::isfinite(pose.yaw) || !std::isfinite(pose.position.x) ||
            !std::isfinite(pose.position.y) || !std::isfinite(pose.position.z))
            return false;
        // Times must strictly rise, so two poses at the same time refuse the ghost. With the first
        // at 0, this rules out negative times as well.
        if (i > 0 && !(pose.t > ghost.poses[i - 1].t)) return false;
    }
    return true;
}

// Compared without regard to ASCII case. The answer comes from the settings each time and is not
// stored with the account, so it follows a changed list.
bool ServiceState::Designer(std::string_view id) const {
    const std::string lower = Lower(id);
    return std::any_of(settings.designers.begin(), settings.designers.end(),
                       [&](const std::string& designer) { return Lower(designer) == lower; });
}


AccountUser ServiceState::UserOf(const StoredAccount& account) const {
    // Filled by position, so the order here has to follow the members of AccountUser.
    return AccountUser{account.id,   account.team,     account.controls,
                       account.skin, account.has_team, Designer(account.id)};
}

namespace {

// One of the hashing turns, held for a scope.
class HashingTurn {
public:
    // Waits until a turn is free. The destructor gives it back, also when the hashing throws; a
    // copy would give the same turn back twice, hence the deleted copies.
    explicit HashingTurn(std::counting_semaphore<>& turns) : turns(turns) { turns.acquire(); }
    ~HashingTurn() { turns.release(); }
    HashingTurn(const HashingTurn&) = delete;
    HashingTurn& operator=(const HashingTurn&) = delete;

private:
    std::counting_semaphore<>& turns;
};

}  // namespace

// The caller chooses the turns: Register passes signUpHashing while Verify uses hashing, so a
// crowd of sign-ups does not use up the turns that logins wait for.
PasswordRecord ServiceState::Hash(std::string_view password, std::counting_semaphore<>& turns) {
    HashingTurn turn(turns);
    return ServiceCrypto::HashPassword(password, settings.passwordIterations);
}

bool ServiceState::Verify(std::string_view password, const PasswordRecord& record) {
    HashingTurn turn(hashing);
    return ServiceCrypto::VerifyPassword(password, record);
}

// The account of a session token, for callers that need no reply text. An empty token, an unknown
// session and a failed read all give nullopt; only the last is logged.
std::optional<AccountUser> ServiceState::AccountForToken(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::optional<AccountUser> user;
    const std::string digest = ServiceCrypto::TokenDigest(token);
    try {
        store->Read([&](StoreReads& reads) {
            if (std::optional<StoredAccount> account = reads.AccountOfSession(digest)) user = UserOf(*account);
        });
    } catch (const std::exception& failure) {
        engine::Log::Error(std::string("state could not be read: ") + failure.what());
    }
    return user;
}

// The id as the store holds it. A failed read also gives nullopt, so a missing result does not
// prove that the id is free; Register therefore asks again inside its change.
std::optional<std::string> ServiceState::AccountId(std::string_view id) {
    std::optional<std::string> stored;
    try {
        store->Read([&](StoreReads& reads) {
            if (std::optional<StoredAccount> account = reads.Account(id)) stored = account->id;
        });
    } catch (const std::exception& failure) {
        engine::Log::Error(std::string("state could not be read: ") + failure.what());
    }
    return stored;
}

// --- Accounts ---

ServiceResult ServiceState::Session(const Token& token) {
    if (!token) return ServiceResult::Ok(OkBody());  // no session: not logged in
    return Reading([&](StoreReads& reads) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(reads, token, failure);
        if (!account) return failure;
        JsonValue body = OkBody();
        body["user"] = ToTree(UserOf(*account));
        return ServiceResult::Ok(std::move(body));
    });
}

// Goes from cheap to costly: form of the id and password, sign-up limit, look-up, hash, and the
// change last. A request refused early costs no hashing turn.
ServiceResult ServiceState::Register(const AuthRequest& request, std::string_view address) {
    if (!ValidAccountId(request.id))
        return ServiceResult::Error(400, "账号需为 3 到 32 位字母、数字、下划线、点或连字符");
    // The game keeps a guest's ghosts and totals under the owner "guest".
    if (Lower(request.id) == "guest") return ServiceResult::Error(409, "该账号名称不可注册");
    // The length is taken in bytes, as everywhere MaxPasswordBytes is used.
    if (request.password.size() < 6 || request.password.size() > MaxPasswordBytes)
        return ServiceResult::Error(400, "密码需为 6 到 128 个字符");
    if (!loginLimits.AllowSignUp(address)) return ServiceResult::Error(429, "注册过于频繁，请稍后再试");
    // Spares the hash when the id is already taken. It is not the deciding check, since another
    // sign-up can come in while this one is hashing.
    if (AccountId(request.id)) return ServiceResult::Error(409, "该账号已被注册");
    // Hashed before the change: it is slow and may wait for a turn, and the store's writer should
    // not be held for that long.
    PasswordRecord password = Hash(request.password, signUpHashing);
    const std::string token = ServiceCrypto::NewToken();

    return Changing([&](StoreChange& change) {
        // The deciding check. Of two sign-ups for one id that both passed the look-up above, the
        // one whose change runs second ends here with 409.
        if (change.Account(request.id)) return ServiceResult::Error(409, "该账号已被注册");
        StoredAccount account;
        account.id = request.id;
        account.password = password;
        account.created = UtcNow();
        change.AddAccount(account);
        // The store receives the digest and the reply the token itself, so the token cannot be
        // read back from the store later.
        change.AddSession(account.id, ServiceCrypto::TokenDigest(token), MaxTokensPerAccount);
        JsonValue body = OkBody();
        body["sessionToken"] = token;
        body["user"] = ToTree(UserOf(account));
        return ServiceResult::Ok(std::move(body));
    });
}

// Checks a password and opens a session. The look-up and the slow check run outside the change,
// which then only adds the session.
ServiceResult ServiceState::Login(const AuthRequest& request, std::string_view address) {
    // No account has such an id or password: refused before any limit or hash.
    if (!ValidAccountId(request.id) || request.password.size() > MaxPasswordBytes)
        return ServiceResult::Error(401, BadCredentials);
    // Limited before any look-up, so a known and an unknown id are limited alike.
    if (!loginLimits.Allow(request.id, address))
        return ServiceResult::Error(429, "登录尝试过于频繁，请稍后再试");
    std::optional<StoredAccount> account;
    try {
        store->Read([&](StoreReads& reads) { account = reads.Account(request.id); });
    } catch (const std::exception& failure) {
        engine::Log::Error(std::string("state could not be read: ") + failure.what());
        return ServiceResult::Error(500, "服务内部错误");
    }
    // An unknown id is checked against a made-up record: the answer takes as long as a known one's.
    const bool matches = Verify(request.password, account ? account->password : unknownPassword);
    // Tested only after Verify has run in either case. Returning earlier for an unknown id would
    // give it away by a quicker answer.
    if (!account || !matches) return ServiceResult::Error(401, BadCredentials);
    // Reported to the limiter only after the password has matched.
    loginLimits.Succeeded(request.id, address);

    const std::string token = ServiceCrypto::NewToken();
    return Changing([&](StoreChange& change) {
        // Read again because the password check took a while; the reply then shows the account as
        // it is now, and one that is gone gets no session.
        std::optional<StoredAccount> current = change.Account(account->id);
        if (!current) return ServiceResult::Error(401, BadCredentials);
        change.AddSession(current->id, ServiceCrypto::TokenDigest(token), MaxTokensPerAccount);
        JsonValue body = OkBody();
        body["sessionToken"] = token;
        body["user"] = ToTree(UserOf(*current));
        return ServiceResult::Ok(std::move(body));
    });
}

ServiceResult ServiceState::Logout(const Token& token) {
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        // A missing token fails here, which is what makes the *token on the next line valid.
        if (!Authenticated(change, token, failure)) return failure;
        // Removes the session of this token only; other sessions of the account are not named here
        // and stay.
        change.RemoveSession(ServiceCrypto::TokenDigest(*token));
        return ServiceResult::Ok(OkBody());
    });
}

// Sets team name and livery number together. An account needs this once before Races will start a
// race for it.
ServiceResult ServiceState::Profile(const Token& token, const ProfileRequest& request) {
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account) return failure;
        if (!ValidTeamName(request.team)) return ServiceResult::Error(400, "车队名称无效");
        // Eight values are allowed, 0 to 7.
        if (request.skin < 0 || request.skin > 7) return ServiceResult::Error(400, "配色无效");
        change.SetProfile(account->id, request.team, request.skin);
        // The copy in hand is given the same values that were just stored, so the reply shows them
        // without a second read. A new field in SetProfile needs its line here too.
        account->team = request.team;
        account->skin = request.skin;
        account->has_team = true;
        JsonValue body = OkBody();
        body["user"] = ToTree(UserOf(*account));
        return ServiceResult::Ok(std::move(body));
    });
}

ServiceResult ServiceState::Controls(const Token& token, const ControlRequest& request) {
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account) return failure;
        // The layout is taken as opaque text: only its size and its encoding are checked, the
        // latter because it goes back to clients inside JSON.
        if (request.controls.size() > MaxControlsBytes || !engine::Utf8::IsValid(request.controls))
            return ServiceResult::Error(400, "按键布局无效");
        change.SetControls(account->id, request.controls);
        account->controls = request.controls;
        JsonValue body = OkBody();
        body["user"] = ToTree(UserOf(*account));
        return ServiceResult::Ok(std::move(body));
    });
}

// --- Totals, boards and ghosts ---

void ServiceState::AddTotal(StoreChange& change, const StoredAccount& account, std::string_view track,
                            double seconds, std::string_view team, const std::string& date) {
    // A total shorter than five of the shortest laps is no five-lap run.
    if (!Finite(seconds) || !(seconds >= MinTotalSeconds)) return;
    std::vector<ScoreRow> rows = change.Totals(account.id, track);
    // BestRun and Finish can both report the same run, so a time less than 0.001 from a stored one
    // is dropped: 75.1234 beside 75.1230 differs by 0.0004 and adds no row.
    for (const ScoreRow& row : rows)
        if (std::fabs(row.seconds - seconds) < 0.001) return;
    rows.push_back(ScoreRow{std::string(team), std::string(track), date, 0, TotalLaps, 0, seconds});
    // Sorted before the cut, so the rows that fall off the end are the slowest, and the new one
    // may be among them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
    if (rows.size() > static_cast<std::size_t>(TotalsPerCircuit)) rows.resize(TotalsPerCircuit);
    change.SetTotals(account.id, track, rows);
}

ServiceResult ServiceState::Boards(const Token& token, std::string_view track, int laps) {
    return Reading([&](StoreReads& reads) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(reads, token, failure);
        if (!account) return failure;
        if (!IsCatalogTrack(track)) return ServiceResult::Error(400, UnknownTrack);
        // The router only makes sure that laps is a number; the range is kept here.
        if (laps < 1 || laps > MaxLaps) return ServiceResult::Error(400, "圈数无效");
        JsonValue body = OkBody();
        // The races are those of the given lap count, up to BoardRows; the totals on the next line
        // do not depend on laps.
        body["races"] = Rows(reads.Board(account->id, track, laps, BoardRows));
        body["singles"] = Rows(reads.Totals(account->id, track));
        return ServiceResult::Ok(std::move(body));
    });
}

// The same "singles" list that Boards sends, without the races and so without a lap count.
ServiceResult ServiceState::SingleRaces(const Token& token, std::string_view track) {
    return Reading([&](StoreReads& reads) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(reads, token, failure);
        if (!account) return failure;
        if (!IsCatalogTrack(track)) return ServiceResult::Error(400, UnknownTrack);
        JsonValue body = OkBody();
        body["singles"] = Rows(reads.Totals(account->id, track));
        return ServiceResult::Ok(std::move(body));
    });
}

ServiceResult ServiceState::Ghost(const Token& token, std::string_view track) {
    return Reading([&](StoreReads& reads) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(reads, token, failure);
        if (!account) return failure;
        if (!IsCatalogTrack(track)) return ServiceResult::Error(400, UnknownTrack);
        std::optional<GhostLap> ghost = reads.Ghost(account->id, track);
        // Having no ghost yet is no error: the reply is a plain "ok" without "ghost".
        if (!ghost) return ServiceResult::Ok(OkBody());
        // Written straight to text: a ghost's tree would take many times its size.
        ServiceResult result;
        // Room is set aside from the number of poses, so the text need not be moved again and
        // again as they are appended.
        result.text.reserve(GhostJsonBound(ghost->poses.size()) + 16);
        result.text = "{\"ghost\":";
        AppendGhostJson(result.text, *ghost);
        // Closes the object opened by hand above. The router sends this text as it is, so the
        // pieces together must form valid JSON.
        result.text += ",\"ok\":true}";
        return result;
    });
}

// Takes a finished run in three steps: the checks in a read, a short change that keeps the shorter
// ghost and adds the total, then the reply with the ghost that now stands. A run slower than the
// stored ghost can still enter the totals.
ServiceResult ServiceState::BestRun(const Token& token, const GhostUpload& upload) {
    // The checks that walk the poses run before the change, outside the writer.
    ServiceResult checked = Reading([&](StoreReads& reads) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(reads, token, failure);
        if (!account) return failure;
        if (!IsCatalogTrack(upload.track)) return ServiceResult::Error(400, UnknownTrack);
        const GhostLap& ghost = upload.ghost;
        if (!ValidGhost(ghost, account->id, upload.track)) return ServiceResult::Error(400, "幽灵数据无效");
        // An empty name is allowed, as the change then uses the account's team name.
        if (!ghost.liveryName.empty() && !ValidTeamName(ghost.liveryName))
            return ServiceResult::Error(400, "车队名称无效");
        // Colour texts are held to a team name's bounds.
        for (const std::string* colour : {&ghost.bodyColor, &ghost.accentColor})
            if (!colour->empty() && !ValidTeamName(*colour)) return ServiceResult::Error(400, "幽灵数据无效");
        // The record time is the same finish as the duration, at full precision.
        if (!Finite(ghost.recordSeconds) || ghost.recordSeconds < 0 ||
            (ghost.recordSeconds > 0 && !(std::fabs(ghost.recordSeconds - ghost.duration) <= RecordSecondsTolerance)))
            return ServiceResult::Error(400, "幽灵数据无效");
        return ServiceResult::Ok(OkBody());
    });
    // The body of a passed check is not used; only its status matters.
    if (checked.status != 200) return checked;

    // Filled only when the older ghost stays, and declared out here because the reply is written
    // after the change has ended.
    std::optional<GhostLap> kept;
    ServiceResult result = Changing([&](StoreChange& change) {
        ServiceResult failure;
        // The session may have ended between the read and this change, so the token is checked
        // again. The next line makes sure that it still leads to the owner for whom the ghost was
        // checked.
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account || account->id != upload.ghost.owner) return account ? ServiceResult::Error(400, "幽灵数据无效") : failure;
        std::optional<float> duration = change.GhostDuration(account->id, upload.track);
        // Only a strictly shorter duration replaces the stored ghost: against 80.5, an upload of
        // 80.5 leaves the older one and 80.4 takes its place. A first ghost is always stored.
        const bool replaced = !duration || upload.ghost.duration < *duration;
        if (replaced) change.PutGhost(account->id, upload.ghost, MaxGhostPosesPerAccount);
        else kept = change.Ghost(account->id, upload.track);
        // A recordSeconds of 0 means that none was given, and the less precise duration is used.
        // The checks above have held the two close together.
        const double total = upload.ghost.recordSeconds > 0 ? upload.ghost.recordSeconds : upload.ghost.duration;
        const std::string team = upload.ghost.liveryName.empty() ? account->team : upload.ghost.liveryName;
        // Called whether or not the ghost was replaced, because the totals keep several runs for a
        // circuit.
        AddTotal(change, *account, upload.track, total, team, UtcNow());
        JsonValue body = JsonValue::object();
        body["ok"] = true;
        body["saved"] = replaced;
        return ServiceResult::Ok(std::move(body));
    });
    if (result.status != 200) return result;
    // The reply's ghost is written out after the commit, off the writer, straight to text.
    const GhostLap& replied = kept ? *kept : upload.ghost;
    // Built by hand like the reply of Ghost. The change's small tree serves only to carry "saved"
    // out to here.
    ServiceResult reply;
    reply.text.reserve(GhostJsonBound(replied.poses.size()) + 32);
    reply.text = "{\"ghost\":";
    AppendGhostJson(reply.text, replied);
    reply.text += result.body.value("saved", false) ? ",\"ok\":true,\"saved\":true}" : ",\"ok\":true,\"saved\":false}";
    return reply;
}

// --- Races and their reports ---

namespace {

// Loads a race for Lap, Finish and Abandon and checks whose it is: 404 when there is none, 403
// when it is another account's. The result is a copy, so edits reach the store only through a call
// on the change.
std::optional<StoredRace> OwnRace(StoreReads& reads, const StoredAccount& account, std::string_view raceId,
                                  ServiceResult& failure) {
    std::optional<StoredRace> race = raceId.empty() ? std::nullopt : reads.Race(raceId);
    if (!race) {
        failure = ServiceResult::Error(404, "未知的比赛");
        return std::nullopt;
    }
    if (race->owner != account.id) {
        failure = ServiceResult::Error(403, "这场比赛不属于当前账号");
        return std::nullopt;
    }
    return race;
}

}  // namespace

// Starts a race, or recognises a start that was sent before. The client may propose an id; the
// reply's race_id is the one that counts, since it can differ from the proposal.
ServiceResult ServiceState::Races(const Token& token, const RaceRequest& request) {
    // Made before the change to keep it short, and left unused when the client's own id can be
    // taken.
    const std::string fresh = ServiceCrypto::NewGuid();
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account) return failure;
        if (!account->has_team) return ServiceResult::Error(409, "请先设置车队名称和配色。");
        if (request.mode != "competitive" && request.mode != "time_trial")
            return ServiceResult::Error(400, "比赛模式无效");
        if (!IsCatalogTrack(request.track)) return ServiceResult::Error(400, UnknownTrack);
        if (request.laps < 1 || request.laps > MaxLaps) return ServiceResult::Error(400, "圈数无效");

        std::string id = request.race_id;
        if (WellFormedRaceId(id)) {
            if (std::optional<StoredRace> race = change.Race(id)) {
                // An open race with the same settings is taken as the same request sent again, and
                // no second race is added. If anything differs, say 3 laps stored and 5 asked for,
                // or the race is already over, the stored race stays and a new one gets the fresh
                // id.
                if (race->owner == account->id && race->mode == request.mode && race->track == request.track &&
                    race->laps == request.laps && race->state == "open") {
                    JsonValue body = OkBody();
                    body["duplicate"] = true;
                    body["race_id"] = id;
                    return ServiceResult::Ok(std::move(body));
                }
                id = fresh;
            }
        } else {
            id = fresh;
        }
        StoredRace race;
        race.race_id = id;
        race.owner = account->id;
        race.mode = request.mode;
        race.track = request.track;
        race.laps = request.laps;
        // The team name is copied at the start, so a later change of profile does not rename the
        // race or the total made from it.
        race.team = account->team;
        race.state = "open";
        race.created = UtcNow();
        change.AddRace(race, MaxRacesPerAccount);
        JsonValue body = OkBody();
        body["race_id"] = id;
        return ServiceResult::Ok(std::move(body));
    });
}

ServiceResult ServiceState::Lap(const Token& token, const LapRequest& request) {
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account) return failure;
        std::optional<StoredRace> race = OwnRace(change, *account, request.race_id, failure);
        if (!race) return failure;
        // The lap must lie within the race's own count: lap 4 of a 3-lap race is refused. A lap
        // time of 0 is refused too, while an elapsed time of 0 is allowed.
        if (request.lap < 1 || request.lap > race->laps || !Finite(request.seconds) || !(request.seconds > 0) ||
            !Finite(request.elapsed) || request.elapsed < 0)
            return ServiceResult::Error(400, "圈成绩无效");
        JsonValue body = OkBody();
        // A report sent again after its reply was lost: already kept.
        bool seen = std::any_of(race->reports.begin(), race->reports.end(),
                                [&](const LapReport& report) { return report.lap == request.lap; });
        // The first report for a lap stands; a second is answered "ok" even when its time differs,
        // and its values are dropped.
        if (seen) {
            body["duplicate"] = true;
            return ServiceResult::Ok(std::move(body));
        }
        // Invalid laps are stored as well, with their flag. Only valid ones of a credible length
        // go on to the track best.
        change.AddLap(race->race_id, LapReport{request.lap, request.seconds, request.elapsed, request.valid});
        if (request.valid && request.seconds >= MinRecordLapSeconds) change.OfferTrackBest(race->track, request.seconds);
        body["saved"] = true;
        return ServiceResult::Ok(std::move(body));
    });
}

// Closes a competitive race with its result. Time trials are refused, as they have no finishing
// place.
ServiceResult ServiceState::Finish(const Token& token, const FinishRequest& request) {
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account) return failure;
        std::optional<StoredRace> race = OwnRace(change, *account, request.race_id, failure);
        if (!race) return failure;
        if (race->mode != "competitive") return ServiceResult::Error(409, "计时赛没有完赛成绩");
        JsonValue body = OkBody();
        // Comes before the rank and time are checked, so a repeated finish is answered "ok"
        // whatever it carries, and the first result stands.
        if (race->state == "finished") {
            body["duplicate"] = true;
            return ServiceResult::Ok(std::move(body));
        }
        if (race->state == "abandoned") return ServiceResult::Error(409, "这场比赛已放弃");
        // Ranks run from 1 to 99. The comparison with 0 comes after the test for finite values, so
        // infinities and NaN are refused.
        if (request.rank < 1 || request.rank > 99 || !Finite(request.seconds) || !(request.seconds > 0))
            return ServiceResult::Error(400, "完赛成绩无效");
        // race is a local copy: it is filled in completely first, and EndRace then writes it in
        // one go.
        race->state = "finished";
        race->rank = request.rank;
        race->seconds = request.seconds;
        race->normal = request.normal;
        race->finished = UtcNow();
        change.EndRace(*race);
        // Only a normal finish over exactly TotalLaps laps counts as a total; other lengths stay
        // with the race alone.
        if (race->normal && race->laps == TotalLaps)
            AddTotal(change, *account, race->track, race->seconds, race->team, race->finished);
        body["saved"] = true;
        return ServiceResult::Ok(std::move(body));
    });
}

// Gives up an open race. Of the request only race_id is used.
ServiceResult ServiceState::Abandon(const Token& token, const RaceRequest& request) {
    return Changing([&](StoreChange& change) {
        ServiceResult failure;
        std::optional<StoredAccount> account = Authenticated(change, token, failure);
        if (!account) return failure;
        std::optional<StoredRace> race = OwnRace(change, *account, request.race_id, failure);
        if (!race) return failure;
        JsonValue body = OkBody();
        // Covers both ends: a race already abandoned, and a finished one, which keeps its result.
        if (race->state != "open") {
            body["duplicate"] = true;
            return ServiceResult::Ok(std::move(body));
        }
        race->state = "abandoned";
        race->finished = UtcNow();
        change.EndRace(*race);
        body["saved"] = true;
        return ServiceResult::Ok(std::move(body));
    });
}

// Needs no token, so the list can be read without a login. It has one row for each track of the
// catalog, in the catalog's order.
ServiceResult ServiceState::TrackBests() {
    return Reading([&](StoreReads& reads) {
        JsonValue records = JsonValue::array();
        for (const TrackDefinition& definition : TrackCatalog::All()) {
            JsonValue row = JsonValue::object();
            row["track"] = definition.Id;
            row["seconds"] = reads.TrackBest(definition.Id);
            records.push_back(std::move(row));
        }
        JsonValue body = OkBody();
        body["records"] = std::move(records);
        return ServiceResult::Ok(std::move(body));
    });
}

}  // namespace KagiroRacing::Service
