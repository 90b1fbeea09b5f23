/*
 * Signs a player in and out, saves the profile and touch controls, and loads score boards, using
 * coroutines that post or fetch JSON. An action sets Busy, asks through Ask and Call, waits for
 * the shared Answer, then updates User, Page and Message and clears Busy. Authenticate, Logout,
 * the two saves and LoadBoards return at once while Busy is set, so their requests don't overlap;
 * Guest doesn't check it and can change User during a wait. Start comes first, since it restores
 * the session token that Call sends.
 */
#include "services/account_client.h"

#include "engine/core/app.h"
#include "engine/core/time.h"
#include "engine/net/service_endpoint.h"
#include "engine/store/key_value_store.h"
#include "race/race_setup.h"
#include "services/single_race_scores.h"
#include "services/tuning_client.h"
#include "services/web_transport.h"

namespace KagiroRacing {

namespace {

// A text shorter than the prefix is no match and no error, because substr cuts the count to what
// is there.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Folds A to Z only, so "Ab" equals "aB", while bytes outside that range, such as those of UTF-8
// text, must match exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string AccountClient::BaseUrl() {
    return engine::ServiceEndpoint::Url() + std::string(ApiPath);
}

double AccountClient::Now() { return engine::Time::UnscaledTime(); }

// An injected store takes precedence over the shared one, and the token is read and written
// through here so both sides use the same store.
engine::KeyValueStore& AccountClient::Store() const {
    return store != nullptr ? *store : engine::KeyValueStore::Shared();
}

// Needs both the designer flag from the server's user record and the account's id in the local
// designerIds list; either one alone gives false.
bool AccountClient::Designer() const {
    if (!LoggedIn() || !User->designer) return false;
    for (const std::string& id : designerIds)
        if (EqualIgnoringCase(id, User->id)) return true;
    return false;
}

void AccountClient::OpenDesigner() const {
    if (Designer()) engine::App::OpenUrl(ApiUrl() + "/online/designer");
}

// The request machinery.

std::size_t AccountClient::MaxReplyBytes(std::string_view path) {
    return StartsWith(path, "/ghost5") ? GhostReplyBytes : ReplyBytes;
}

// True while a reply to one of these paths must wait because a race is in countdown, running or
// finishing. Call polls this once a frame. Without a game nothing is held.
bool AccountClient::HoldsReply(std::string_view path) const {
    if (!StartsWith(path, "/best-run") && !StartsWith(path, "/ghost5") && !StartsWith(path, "/single-races"))
        return false;
    if (game == nullptr) return false;
    const RaceState state = game->State();
    return state == RaceState::Countdown || state == RaceState::Racing || state == RaceState::Finishing;
}

engine::Routine AccountClient::Request(std::string path, std::optional<std::string> json, ReplyHandler done) {
    return Call(std::move(path), std::move(json),
                [done = std::move(done)](const ApiReply& reply, const Outcome&) {
                    if (done) done(reply);
                });
}

engine::Routine AccountClient::Call(std::string path, std::optional<std::string> json, OutcomeHandler done) {
    engine::HttpHeaders headers;
    // The presence of a body, not its content, makes the request a POST with the JSON headers.
    // That is why LogoutRoutine passes "{}" while SessionCheck passes nullopt for a GET.
    if (json) {
        headers.push_back({"Content-Type", "application/json"});
        headers.push_back({"X-Kagiro-Client", "1"});
    }
    if (!nativeToken.empty()) headers.push_back({"Authorization", "Bearer " + nativeToken});
    WebTransport& web = transport != nullptr ? *transport : WebTransport::Shared();
    // The transfer is released with this routine, however it ends.
    const std::shared_ptr<WebCall> call =
        web.Send(json ? "POST" : "GET", ApiUrl() + path, headers, json ? std::string_view(*json) : std::string_view(),
                 requestSeconds, MaxReplyBytes(path));
    // The wait ends when the transfer does, and the held reply is parsed and delivered only
    // afterwards. A "/ghost5" reply that arrives in Racing reaches its handler in the first frame
    // checked after the state has left Countdown, Racing and Finishing.
    co_await engine::WaitFor(call);
    while (HoldsReply(path)) co_await engine::NextFrame{};

    ApiReply reply;
    Outcome outcome;
    outcome.status = call->Status();
    const std::string text = call->Text();
    outcome.readable = !text.empty() && engine::Json::TryFromJson(text, reply);
    if (!outcome.readable) {
        // Starts from a fresh reply, so nothing from a failed parse reaches the handler. The HTTP
        // status stays in the outcome, which lets a handler tell an unreadable answer from a
        // refusal.
        reply = ApiReply{};
        reply.ok = false;
        reply.error = std::string(Unreachable);
    }
    // A failed transfer overrides an "ok" in the body but keeps the server's error text. The
    // general message is used only when that text is empty, so a failed reply doesn't reach the
    // handler without a message.
    if (!call->Succeeded()) reply.ok = false;
    if (!reply.ok && reply.error.empty()) reply.error = std::string(SaveFailed);
    if (done) done(reply, outcome);
}

// The answer is shared by the caller and the handler, so it outlives whichever ends first. Callers
// read it only after waiting for the returned handle.
engine::RoutineHandle AccountClient::Ask(std::string path, std::optional<std::string> json,
                                         std::shared_ptr<Answer> answer) {
    return StartRoutine(Call(std::move(path), std::move(json), [answer](const ApiReply& reply, const Outcome& outcome) {
        answer->reply = reply;
        answer->outcome = outcome;
    }));
}

// Start-up and the session.

void AccountClient::Start() {
    // With this argument the token lives in memory only: none is read here, and StoreToken writes
    // none.
    ephemeral = engine::App::HasArgument("-verify-online");
    nativeToken = ephemeral ? std::string() : Store().Get(TokenKey);
    reports.Restore(Store());
    // Verification mode skips the session request and opens the settings page as ready.
    if (game != nullptr && game->VerificationMode()) {
        Ready = true;
        Page = PortalPage::Settings;
        Message.clear();
        return;
    }
    StartRoutine(SessionCheck());
}

void AccountClient::StoreToken() {
    if (ephemeral) return;
    engine::KeyValueStore& settings = Store();
    settings.Set(TokenKey, nativeToken);
    settings.Save();
}

// An empty id stands for nobody signed in, so a successful "/session" reply with no user leads
// SessionCheck to the entry page.
void AccountClient::SetUser(const AccountUser& user) {
    if (user.id.empty())
        User.reset();
    else
        User = user;
}

engine::Routine AccountClient::SessionCheck() {
    Busy = true;
    auto answer = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/session", std::nullopt, answer));
    // Guest may have been called during the wait; the reply is then dropped so it can't sign the
    // player back in or move the page. Ready is set even after a failure.
    if (!guestChosen) {
        if (answer->reply.ok) {
            SetUser(answer->reply.user);
            ApplyUser(true);
            Page = LoggedIn() ? PortalPage::Settings : PortalPage::Entry;
            Message.clear();
        } else {
            Message = answer->reply.error;
        }
    }
    Busy = false;
    Ready = true;
}

void AccountClient::Authenticate(const std::string& id, const std::string& password, bool registering) {
    if (Busy) return;
    StartRoutine(AuthenticateRoutine(id, password, registering));
}

engine::Routine AccountClient::AuthenticateRoutine(std::string id, std::string password, bool registering) {
    Busy = true;
    guestChosen = false;
    Message = "正在验证…";
    AuthRequest request;
    request.id = std::move(id);
    request.password = std::move(password);
    auto answer = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask(registering ? "/register" : "/login", engine::Json::ToJson(request), answer));
    const ApiReply& reply = answer->reply;
    if (reply.ok) {
        // The user and token are set before ApplyUser, which reads User and makes the tuning
        // client refresh at once.
        SetUser(reply.user);
        nativeToken = reply.sessionToken;
        StoreToken();
        ApplyUser(true);
        if (LoggedIn() && User->has_team) {
            Page = PortalPage::Settings;
            Message = "登录成功";
        } else {
            Page = PortalPage::Profile;
            Message = "请设置自己的车队名称和配色。";
        }
    } else {
        Message = reply.error;
    }
    Busy = false;
}

void AccountClient::Guest() {
    guestChosen = true;
    User.reset();
    if (game != nullptr) game->DefaultTouchLayout();
    ActiveRaceId.reset();
    Page = PortalPage::Settings;
    Message.clear();
}

void AccountClient::Logout() {
    if (Busy) return;
    StartRoutine(LogoutRoutine());
}

engine::Routine AccountClient::LogoutRoutine() {
    Busy = true;
    auto answer = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/logout", std::string("{}"), answer));
    // Local session data is cleared only once the server agrees; after a failure the player stays
    // signed in with the same token. Storing the emptied token overwrites the saved one, so the
    // next start doesn't reuse it.
    if (answer->reply.ok) {
        User.reset();
        if (game != nullptr) game->DefaultTouchLayout();
        nativeToken.clear();
        StoreToken();
        Trials.clear();
        Races.clear();
        Page = PortalPage::Entry;
        Message = "已退出登录";
        ActiveRaceId.reset();
    } else {
        Message = answer->reply.error;
    }
    Busy = false;
}

void AccountClient::SaveProfile(const std::string& team, int32_t skin) {
    if (Busy) return;
    StartRoutine(SaveProfileRoutine(team, skin));
}

engine::Routine AccountClient::SaveProfileRoutine(std::string team, int32_t skin) {
    Busy = true;
    ProfileRequest request;
    request.team = std::move(team);
    request.skin = skin;
    auto answer = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/profile", engine::Json::ToJson(request), answer));
    if (answer->reply.ok) {
        SetUser(answer->reply.user);
        ApplyUser(true);
        Message = "车队资料已保存；历史记录保留原参赛名称。";
    } else {
        Message = answer->reply.error;
    }
    Busy = false;
}

void AccountClient::SaveControls(const std::string& controls) {
    if (!LoggedIn() || Busy) return;
    StartRoutine(SaveControlsRoutine(controls));
}

engine::Routine AccountClient::SaveControlsRoutine(std::string controls) {
    Busy = true;
    Message = "正在保存按键位置…";
    ControlRequest request;
    request.controls = std::move(controls);
    auto answer = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/controls", engine::Json::ToJson(request), answer));
    if (answer->reply.ok) {
        SetUser(answer->reply.user);
        // Passing false reloads the touch layout but leaves the team chosen in the game alone,
        // which a change of controls shouldn't reset.
        ApplyUser(false);
        Message = "按键位置已保存到账号。";
    } else {
        Message = answer->reply.error;
    }
    Busy = false;
}

// Does nothing without a signed-in user and a game. The skin is applied only for an account that
// has a team, and the grid is refreshed after that choice.
void AccountClient::ApplyUser(bool restoreProfileSkin) {
    if (!LoggedIn() || game == nullptr) return;
    game->LoadTouchLayout(User->id, User->controls);
    if (restoreProfileSkin && User->has_team) {
        game->ChooseOwnTeam(User->skin);
        game->RefreshGrid();
    }
    // The tuning client beside this one fetches at once.
    if (TuningClient* tuning = GetComponent<TuningClient>()) tuning->RefreshNow();
}

void AccountClient::OpenProfile() {
    if (!LoggedIn()) return;
    Page = PortalPage::Profile;
    if (game != nullptr) {
        // The filters follow the current race setup before LoadBoards builds its query from them.
        // If another action is Busy, the page still opens but no load starts.
        FilterLaps = game->Setup().laps;
        FilterTrack = game->Setup().trackId;
    }
    LoadBoards();
}

void AccountClient::LoadBoards() {
    if (Busy || !LoggedIn()) return;
    StartRoutine(LoadBoardsRoutine());
}

engine::Routine AccountClient::LoadBoardsRoutine() {
    Busy = true;
    Message = "正在读取成绩…";
    // Copied before the wait, because Guest can reset User and OpenProfile can change FilterTrack
    // while the request runs. The reply is then matched against what was asked.
    const std::string owner = User->id;
    const std::string track = FilterTrack;
    auto answer = std::make_shared<Answer>();
    co_await engine::WaitFor(Ask("/boards?track=" + track + "&laps=" + std::to_string(FilterLaps), std::nullopt, answer));
    const ApiReply& reply = answer->reply;
    if (reply.ok) {
        // The rows belong to the account that asked; a sign-out meanwhile keeps them out of the history.
        if (IsOwner(owner) && game != nullptr) {
            std::vector<ScoreRow> singles;
            // Keeps only five-lap rows of the requested track, whatever FilterLaps is. They are
            // merged into the owner's local scores first, so the Load that follows includes them.
            for (const ScoreRow& row : reply.singles)
                if (row.track == track && row.laps == 5) singles.push_back(row);
            SingleRaceScores::Merge(owner, track, singles);
            Trials = SingleRaceScores::Load(owner, track, 5);
            Races = reply.races;
        }
        Message.clear();
    } else {
        Message = reply.error;
    }
    Busy = false;
}

}  // namespace KagiroRacing
