#include "server/service_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/utf8.h"
#include "track/track_catalog.h"

namespace KagiroRacing::Service {
namespace {

using engine::JsonValue;

constexpr std::string_view NotLoggedIn = "请先登录";
constexpr std::string_view SessionExpired = "登录已失效，请重新登录";
constexpr std::string_view BadCredentials = "账号或密码错误";
constexpr std::string_view UnknownTrack = "未知赛道";

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool WhiteSpace(char32_t c) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool Control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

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

}  // namespace

ServiceResult ServiceResult::Ok(JsonValue body) {
    return ServiceResult{200, std::move(body)};
}

ServiceResult ServiceResult::Error(int status, std::string_view text) {
    JsonValue body = JsonValue::object();
    body["ok"] = false;
    body["error"] = std::string(text);
    return ServiceResult{status, std::move(body)};
}

ServiceState::ServiceState(Settings settingsIn) : settings(std::move(settingsIn)) {}

bool ServiceState::Load(std::string& error) {
    if (settings.stateFile.empty()) return true;
    engine::Files::RemoveStaleTemporaries(settings.stateFile);
    if (!engine::Files::Exists(settings.stateFile)) return true;
    std::optional<std::string> text = engine::Files::ReadText(settings.stateFile);
    if (!text) {
        error = "the state file " + settings.stateFile.string() + " cannot be read";
        return false;
    }
    StateFile loaded;
    if (!engine::Json::TryFromJson(*text, loaded) || loaded.format != 1) {
        error = "the state file " + settings.stateFile.string() + " is not a state of this service";
        return false;
    }
    std::lock_guard lock(mutex);
    state = std::move(loaded);
    Reindex();
    return true;
}

void ServiceState::Reindex() {
    accountsById.clear();
    accountsByToken.clear();
    racesById.clear();
    for (std::size_t i = 0; i < state.accounts.size(); ++i) {
        accountsById.emplace(Lower(state.accounts[i].id), i);
        for (const std::string& digest : state.accounts[i].tokens) accountsByToken.emplace(digest, i);
    }
    for (std::size_t i = 0; i < state.races.size(); ++i) racesById.emplace(state.races[i].race_id, i);
    ghostsByKey.clear();
    ghostTexts.clear();
    for (std::size_t i = 0; i < state.ghosts.size(); ++i) {
        ghostsByKey.emplace(Lower(state.ghosts[i].account) + "\n" + state.ghosts[i].ghost.track, i);
        ghostTexts.push_back(engine::Json::ToJson(state.ghosts[i]));
    }
}

std::string ServiceState::StateText() const {
    JsonValue head = JsonValue::object();
    head["format"] = state.format;
    head["accounts"] = ToTree(state.accounts);
    head["races"] = ToTree(state.races);
    std::string text = engine::Json::Dump(head);
    text.pop_back();
    text += ",\"ghosts\":[";
    for (std::size_t i = 0; i < ghostTexts.size(); ++i) {
        if (i > 0) text += ',';
        text += ghostTexts[i];
    }
    text += "]}";
    return text;
}

const GhostLap* ServiceState::KeptGhost(const StoredAccount& account, std::string_view track) const {
    auto it = ghostsByKey.find(Lower(account.id) + "\n" + std::string(track));
    return it == ghostsByKey.end() ? nullptr : &state.ghosts[it->second].ghost;
}

ServiceResult ServiceState::Commit(ServiceResult result) {
    if (!dirty) return result;
    if (settings.stateFile.empty()) {
        dirty = false;
        return result;
    }
    if (engine::Files::WriteAtomic(settings.stateFile, StateText(), 0600)) {
        dirty = false;
        return result;
    }
    engine::Log::Error("state could not be saved to " + settings.stateFile.string());
    return ServiceResult::Error(500, "服务暂时无法保存，请稍后重试");
}

std::string ServiceState::UtcNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool ServiceState::IsCatalogTrack(std::string_view track) {
    for (const TrackDefinition& definition : TrackCatalog::All())
        if (definition.Id == track) return true;
    return false;
}

bool ServiceState::ValidAccountId(std::string_view id) {
    if (id.size() < 3 || id.size() > 32) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               c == '.' || c == '-';
    });
}

bool ServiceState::ValidTeamName(std::string_view name) {
    if (name.empty() || !engine::Utf8::IsValid(name)) return false;
    std::size_t units = 0;
    bool blank = true;
    for (char32_t c : engine::Utf8::Decode(name)) {
        if (Control(c) || c == U'<' || c == U'>') return false;
        if (!WhiteSpace(c)) blank = false;
        units += c > 0xFFFF ? 2 : 1;
    }
    return !blank && units <= 48;
}

bool ServiceState::ValidGhost(const GhostLap& ghost, std::string_view owner, std::string_view track) {
    if (ghost.version != 2 || ghost.owner != owner || ghost.track != track) return false;
    if (!std::isfinite(ghost.duration) || !(ghost.duration > 0)) return false;
    if (ghost.poses.size() < 2 || ghost.poses.size() > static_cast<std::size_t>(MaxPoses)) return false;
    if (ghost.poses.front().t != 0) return false;
    if (!(std::fabs(ghost.poses.back().t - ghost.duration) <= 0.01f)) return false;
    for (std::size_t i = 0; i < ghost.poses.size(); ++i) {
        const GhostPose& pose = ghost.poses[i];
        if (!std::isfinite(pose.t) || !std::isfinite(pose.yaw) || !std::isfinite(pose.position.x) ||
            !std::isfinite(pose.position.y) || !std::isfinite(pose.position.z))
            return false;
        if (i > 0 && !(pose.t > ghost.poses[i - 1].t)) return false;
    }
    return true;
}

bool ServiceState::Designer(std::string_view id) const {
    const std::string lower = Lower(id);
    return std::any_of(settings.designers.begin(), settings.designers.end(),
                       [&](const std::string& designer) { return Lower(designer) == lower; });
}

AccountUser ServiceState::UserOf(const StoredAccount& account) const {
    return AccountUser{account.id,   account.team,     account.controls,
                       account.skin, account.has_team, Designer(account.id)};
}

StoredAccount* ServiceState::Authenticated(const Token& token, ServiceResult& failure) {
    if (!token) {
        failure = ServiceResult::Error(401, NotLoggedIn);
        return nullptr;
    }
    auto it =
        token->empty() ? accountsByToken.end() : accountsByToken.find(ServiceCrypto::TokenDigest(*token));
    if (it == accountsByToken.end()) {
        failure = ServiceResult::Error(401, SessionExpired);
        return nullptr;
    }
    return &state.accounts[it->second];
}

std::string ServiceState::IssueToken(StoredAccount& account) {
    std::string token = ServiceCrypto::NewToken();
    const std::size_t index = accountsById.at(Lower(account.id));
    account.tokens.push_back(ServiceCrypto::TokenDigest(token));
    while (account.tokens.size() > static_cast<std::size_t>(MaxTokensPerAccount)) {
        accountsByToken.erase(account.tokens.front());
        account.tokens.erase(account.tokens.begin());
    }
    accountsByToken[account.tokens.back()] = index;
    dirty = true;
    return token;
}

std::optional<AccountUser> ServiceState::AccountForToken(std::string_view token) const {
    if (token.empty()) return std::nullopt;
    std::lock_guard lock(mutex);
    auto it = accountsByToken.find(ServiceCrypto::TokenDigest(token));
    if (it == accountsByToken.end()) return std::nullopt;
    return UserOf(state.accounts[it->second]);
}

std::optional<std::string> ServiceState::AccountId(std::string_view id) const {
    std::lock_guard lock(mutex);
    auto it = accountsById.find(Lower(id));
    if (it == accountsById.end()) return std::nullopt;
    return state.accounts[it->second].id;
}

// --- Accounts ---

ServiceResult ServiceState::Session(const Token& token) {
    std::lock_guard lock(mutex);
    if (!token) return ServiceResult::Ok(OkBody());  // no session: not logged in
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    JsonValue body = OkBody();
    body["user"] = ToTree(UserOf(*account));
    return ServiceResult::Ok(std::move(body));
}

ServiceResult ServiceState::Register(const AuthRequest& request) {
    if (!ValidAccountId(request.id))
        return ServiceResult::Error(400, "账号需为 3 到 32 位字母、数字、下划线、点或连字符");
    // The game keeps a guest's ghosts and totals under the owner "guest".
    if (Lower(request.id) == "guest") return ServiceResult::Error(409, "该账号名称不可注册");
    if (request.password.size() < 6 || request.password.size() > 128)
        return ServiceResult::Error(400, "密码需为 6 到 128 个字符");
    {
        std::lock_guard lock(mutex);
        if (accountsById.count(Lower(request.id))) return ServiceResult::Error(409, "该账号已被注册");
    }
    PasswordRecord password = ServiceCrypto::HashPassword(request.password, settings.passwordIterations);

    std::lock_guard lock(mutex);
    if (accountsById.count(Lower(request.id))) return ServiceResult::Error(409, "该账号已被注册");
    StoredAccount account;
    account.id = request.id;
    account.password = std::move(password);
    account.created = UtcNow();
    state.accounts.push_back(std::move(account));
    accountsById.emplace(Lower(request.id), state.accounts.size() - 1);
    StoredAccount& stored = state.accounts.back();
    dirty = true;
    JsonValue body = OkBody();
    body["sessionToken"] = IssueToken(stored);
    body["user"] = ToTree(UserOf(stored));
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::Login(const AuthRequest& request) {
    PasswordRecord password;
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex);
        auto it = accountsById.find(Lower(request.id));
        if (request.id.empty() || it == accountsById.end()) return ServiceResult::Error(401, BadCredentials);
        index = it->second;
        password = state.accounts[index].password;
    }
    if (request.password.size() > 128 || !ServiceCrypto::VerifyPassword(request.password, password))
        return ServiceResult::Error(401, BadCredentials);

    std::lock_guard lock(mutex);
    StoredAccount& account = state.accounts[index];
    JsonValue body = OkBody();
    body["sessionToken"] = IssueToken(account);
    body["user"] = ToTree(UserOf(account));
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::Logout(const Token& token) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    const std::string digest = ServiceCrypto::TokenDigest(*token);
    std::erase(account->tokens, digest);
    accountsByToken.erase(digest);
    dirty = true;
    return Commit(ServiceResult::Ok(OkBody()));
}

ServiceResult ServiceState::Profile(const Token& token, const ProfileRequest& request) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (!ValidTeamName(request.team)) return ServiceResult::Error(400, "车队名称无效");
    if (request.skin < 0 || request.skin > 7) return ServiceResult::Error(400, "配色无效");
    account->team = request.team;
    account->skin = request.skin;
    account->has_team = true;
    dirty = true;
    JsonValue body = OkBody();
    body["user"] = ToTree(UserOf(*account));
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::Controls(const Token& token, const ControlRequest& request) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (request.controls.size() > MaxControlsBytes || !engine::Utf8::IsValid(request.controls))
        return ServiceResult::Error(400, "按键布局无效");
    account->controls = request.controls;
    dirty = true;
    JsonValue body = OkBody();
    body["user"] = ToTree(UserOf(*account));
    return Commit(ServiceResult::Ok(std::move(body)));
}

// --- Totals, boards and ghosts ---

std::vector<ScoreRow> ServiceState::Totals(const StoredAccount& account, std::string_view track) const {
    std::vector<ScoreRow> rows;
    for (const ScoreRow& row : account.singles)
        if (row.track == track) rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
    return rows;
}

void ServiceState::AddTotal(StoredAccount& account, std::string_view track, double seconds,
                            std::string_view team, const std::string& date) {
    if (!Finite(seconds) || !(seconds > 0)) return;
    std::vector<ScoreRow> rows = Totals(account, track);
    for (const ScoreRow& row : rows)
        if (std::fabs(row.seconds - seconds) < 0.001) return;
    rows.push_back(ScoreRow{std::string(team), std::string(track), date, 0, TotalLaps, 0, seconds});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
    if (rows.size() > static_cast<std::size_t>(TotalsPerCircuit)) rows.resize(TotalsPerCircuit);
    std::erase_if(account.singles, [&](const ScoreRow& row) { return row.track == track; });
    account.singles.insert(account.singles.end(), rows.begin(), rows.end());
    dirty = true;
}

ServiceResult ServiceState::Boards(const Token& token, std::string_view track, int laps) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (!IsCatalogTrack(track)) return ServiceResult::Error(400, UnknownTrack);
    if (laps < 1 || laps > MaxLaps) return ServiceResult::Error(400, "圈数无效");
    std::vector<ScoreRow> races;
    for (const StoredRace& race : state.races) {
        if (race.owner != account->id || race.track != track || race.laps != laps) continue;
        if (race.state != "finished" || !race.normal) continue;
        races.push_back(
            ScoreRow{race.team, race.track, race.finished, race.rank, race.laps, 0, race.seconds});
    }
    std::stable_sort(races.begin(), races.end(),
                     [](const ScoreRow& a, const ScoreRow& b) { return a.seconds < b.seconds; });
    if (races.size() > static_cast<std::size_t>(BoardRows)) races.resize(BoardRows);
    JsonValue body = OkBody();
    body["races"] = Rows(races);
    body["singles"] = Rows(Totals(*account, track));
    return ServiceResult::Ok(std::move(body));
}

ServiceResult ServiceState::SingleRaces(const Token& token, std::string_view track) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (!IsCatalogTrack(track)) return ServiceResult::Error(400, UnknownTrack);
    JsonValue body = OkBody();
    body["singles"] = Rows(Totals(*account, track));
    return ServiceResult::Ok(std::move(body));
}

ServiceResult ServiceState::Ghost(const Token& token, std::string_view track) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (!IsCatalogTrack(track)) return ServiceResult::Error(400, UnknownTrack);
    JsonValue body = JsonValue::object();
    if (const GhostLap* ghost = KeptGhost(*account, track)) body["ghost"] = ToTree(*ghost);
    body["ok"] = true;
    return ServiceResult::Ok(std::move(body));
}

ServiceResult ServiceState::BestRun(const Token& token, const GhostUpload& upload) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (!IsCatalogTrack(upload.track)) return ServiceResult::Error(400, UnknownTrack);
    if (!ValidGhost(upload.ghost, account->id, upload.track))
        return ServiceResult::Error(400, "幽灵数据无效");

    const std::string key = Lower(account->id) + "\n" + upload.track;
    auto found = ghostsByKey.find(key);
    bool replaced = false;
    if (found == ghostsByKey.end()) {
        state.ghosts.push_back(StoredGhost{account->id, upload.ghost});
        ghostTexts.push_back(engine::Json::ToJson(state.ghosts.back()));
        found = ghostsByKey.emplace(key, state.ghosts.size() - 1).first;
        replaced = true;
    } else if (upload.ghost.duration < state.ghosts[found->second].ghost.duration) {
        state.ghosts[found->second].ghost = upload.ghost;
        ghostTexts[found->second] = engine::Json::ToJson(state.ghosts[found->second]);
        replaced = true;
    }
    const GhostLap& kept = state.ghosts[found->second].ghost;
    if (replaced) dirty = true;
    const double total = upload.ghost.recordSeconds > 0 ? upload.ghost.recordSeconds : upload.ghost.duration;
    const std::string team = upload.ghost.liveryName.empty() ? account->team : upload.ghost.liveryName;
    AddTotal(*account, upload.track, total, team, UtcNow());

    JsonValue body = JsonValue::object();
    body["ghost"] = ToTree(kept);
    body["ok"] = true;
    body["saved"] = replaced;
    return Commit(ServiceResult::Ok(std::move(body)));
}

// --- Races and their reports ---

StoredRace* ServiceState::OwnRace(const StoredAccount& account, std::string_view raceId,
                                  ServiceResult& failure) {
    auto it = racesById.find(std::string(raceId));
    if (raceId.empty() || it == racesById.end()) {
        failure = ServiceResult::Error(404, "未知的比赛");
        return nullptr;
    }
    StoredRace& race = state.races[it->second];
    if (race.owner != account.id) {
        failure = ServiceResult::Error(403, "这场比赛不属于当前账号");
        return nullptr;
    }
    return &race;
}

ServiceResult ServiceState::Races(const Token& token, const RaceRequest& request) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    if (!account->has_team) return ServiceResult::Error(409, "请先设置车队名称和配色。");
    if (request.mode != "competitive" && request.mode != "time_trial")
        return ServiceResult::Error(400, "比赛模式无效");
    if (!IsCatalogTrack(request.track)) return ServiceResult::Error(400, UnknownTrack);
    if (request.laps < 1 || request.laps > MaxLaps) return ServiceResult::Error(400, "圈数无效");

    std::string id = request.race_id;
    if (WellFormedRaceId(id)) {
        auto it = racesById.find(id);
        if (it != racesById.end()) {
            const StoredRace& race = state.races[it->second];
            if (race.owner == account->id && race.mode == request.mode && race.track == request.track &&
                race.laps == request.laps && race.state == "open") {
                JsonValue body = OkBody();
                body["duplicate"] = true;
                body["race_id"] = id;
                return Commit(ServiceResult::Ok(std::move(body)));  // saves what an earlier failure left
            }
            id = ServiceCrypto::NewGuid();
        }
    } else {
        id = ServiceCrypto::NewGuid();
    }
    StoredRace race;
    race.race_id = id;
    race.owner = account->id;
    race.mode = request.mode;
    race.track = request.track;
    race.laps = request.laps;
    race.team = account->team;
    race.state = "open";
    race.created = UtcNow();
    state.races.push_back(std::move(race));
    racesById.emplace(id, state.races.size() - 1);
    dirty = true;
    JsonValue body = OkBody();
    body["race_id"] = id;
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::Lap(const Token& token, const LapRequest& request) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    StoredRace* race = OwnRace(*account, request.race_id, failure);
    if (!race) return failure;
    if (request.lap < 1 || request.lap > race->laps || !Finite(request.seconds) || !(request.seconds > 0) ||
        !Finite(request.elapsed) || request.elapsed < 0)
        return ServiceResult::Error(400, "圈成绩无效");
    JsonValue body = OkBody();
    // A report sent again after its reply was lost: already kept.
    bool seen = std::any_of(race->reports.begin(), race->reports.end(),
                            [&](const LapReport& report) { return report.lap == request.lap; });
    if (seen) {
        body["duplicate"] = true;
        return Commit(ServiceResult::Ok(std::move(body)));  // saves what an earlier failure left
    }
    race->reports.push_back(LapReport{request.lap, request.seconds, request.elapsed, request.valid});
    dirty = true;
    body["saved"] = true;
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::Finish(const Token& token, const FinishRequest& request) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    StoredRace* race = OwnRace(*account, request.race_id, failure);
    if (!race) return failure;
    if (race->mode != "competitive") return ServiceResult::Error(409, "计时赛没有完赛成绩");
    JsonValue body = OkBody();
    if (race->state == "finished") {
        body["duplicate"] = true;
        return Commit(ServiceResult::Ok(std::move(body)));  // saves what an earlier failure left
    }
    if (race->state == "abandoned") return ServiceResult::Error(409, "这场比赛已放弃");
    if (request.rank < 1 || request.rank > 99 || !Finite(request.seconds) || !(request.seconds > 0))
        return ServiceResult::Error(400, "完赛成绩无效");
    race->state = "finished";
    race->rank = request.rank;
    race->seconds = request.seconds;
    race->normal = request.normal;
    race->finished = UtcNow();
    dirty = true;
    if (race->normal && race->laps == TotalLaps)
        AddTotal(*account, race->track, race->seconds, race->team, race->finished);
    body["saved"] = true;
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::Abandon(const Token& token, const RaceRequest& request) {
    std::lock_guard lock(mutex);
    ServiceResult failure;
    StoredAccount* account = Authenticated(token, failure);
    if (!account) return failure;
    StoredRace* race = OwnRace(*account, request.race_id, failure);
    if (!race) return failure;
    JsonValue body = OkBody();
    if (race->state != "open") {
        body["duplicate"] = true;
        return Commit(ServiceResult::Ok(std::move(body)));  // saves what an earlier failure left
    }
    race->state = "abandoned";
    race->finished = UtcNow();
    dirty = true;
    body["saved"] = true;
    return Commit(ServiceResult::Ok(std::move(body)));
}

ServiceResult ServiceState::TrackBests() const {
    std::lock_guard lock(mutex);
    JsonValue records = JsonValue::array();
    for (const TrackDefinition& definition : TrackCatalog::All()) {
        double best = 0;
        for (const StoredRace& race : state.races) {
            if (race.track != definition.Id) continue;
            for (const LapReport& report : race.reports)
                if (report.valid && report.seconds >= MinRecordLapSeconds &&
                    (best == 0 || report.seconds < best))
                    best = report.seconds;
        }
        JsonValue row = JsonValue::object();
        row["track"] = definition.Id;
        row["seconds"] = best;
        records.push_back(std::move(row));
    }
    JsonValue body = OkBody();
    body["records"] = std::move(records);
    return ServiceResult::Ok(std::move(body));
}

}  // namespace KagiroRacing::Service
