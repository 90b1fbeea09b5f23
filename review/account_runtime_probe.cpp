/*
 * Runs an end-to-end check of accounts inside the running game, as a coroutine. Script registers a
 * fresh account, saves a profile, drives a time trial and a competitive race, and compares what
 * the account client then lists with what happened on track. Update runs beside it, keeping the
 * player's car on automatic and enforcing the time limit. The device's earlier login is remembered
 * before the first sign-in and written back at the end, on a failed check or on timeout. Each
 * account request is followed by a wait for the client to go idle, since the next step depends on
 * its result.
 */
#include "review/account_runtime_probe.h"

#include <cmath>
#include <filesystem>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/json.h"
#include "engine/random/guid.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "services/account_client.h"

namespace KagiroRacing {

// What test-account.json holds: the id only, never the password.
struct TestAccountRecord {
    std::string id;
};
KAGIRO_JSON_RECORD(TestAccountRecord, id)

namespace {

std::string HexDigits(const engine::Guid& guid) {
    std::string text;
    for (char c : guid.ToString())
        if (c != '-') text += c;
    return text;
}

// Reading and restoring the login both go through here, so the token returns to the store it came
// from.
engine::KeyValueStore& StoreOf(const AccountClient& accounts) {
    return accounts.store != nullptr ? *accounts.store : engine::KeyValueStore::Shared();
}

}  // namespace

bool AccountRuntimeProbe::Active = false;

bool AccountRuntimeProbe::Requested() { return engine::App::HasArgument("-verify-account"); }

AccountRuntimeProbe::Credentials AccountRuntimeProbe::MakeCredentials() {
    Credentials credentials;
    // The prefix marks test accounts, and PreviousLogin recognises them by it. The 14 hex digits
    // from a new GUID keep runs from sharing an id.
    credentials.id = "qa_" + HexDigits(engine::Guid::NewGuid()).substr(0, 14);
    credentials.password = HexDigits(engine::Guid::NewGuid()) + "!";
    return credentials;
}

std::string AccountRuntimeProbe::PreviousLogin(const std::string& currentUserId, const std::string& storedToken) {
    // A login left behind by an earlier run is not worth keeping, so an empty token is restored in
    // its place. rfind from position 0 is a prefix test.
    if (!currentUserId.empty() && currentUserId.rfind("qa_", 0) == 0) return {};
    return storedToken;
}

std::string AccountRuntimeProbe::AccountFile(const std::string& id) {
    return engine::Json::ToJson(TestAccountRecord{id});
}

void AccountRuntimeProbe::Start() {
    StartRoutine(Script());
}

void AccountRuntimeProbe::Update() {
    if (game == nullptr) return;
    RaceSession& session = game->Session();
    // Repeated each frame, so a player car that appears with a later race also drives itself.
    if (RaceCar* car = session.Player()) car->automatic = true;
    // A started value of 0 means the script has not begun. Testing Failed first keeps the timeout
    // from being added to a run that has already failed.
    if (!report.Failed() && started > 0.0 && engine::Time::RealtimeSinceStartup() - started > TimeLimit) {
        const AccountClient* accounts = game->Accounts();
        report.Check(false, "Account runtime acceptance timed out: " + (accounts ? accounts->Message : "") + " / " +
                                (accounts ? accounts->SaveStatus : ""));
        RestoreLogin();
    }
}

void AccountRuntimeProbe::RestoreLogin() {
    AccountClient* accounts = game != nullptr ? game->Accounts() : nullptr;
    // Before the token has been read, previousLogin is still empty, and writing it would wipe the
    // stored login.
    if (!remembered || accounts == nullptr) return;
    engine::KeyValueStore& store = StoreOf(*accounts);
    store.Set(AccountClient::TokenKey, previousLogin);
    store.Save();
}

engine::Routine AccountRuntimeProbe::Script() {
    if (game == nullptr) co_return;
    Active = true;
    started = engine::Time::RealtimeSinceStartup();
    directory = (engine::App::PersistentDataPath() / "account-acceptance").string();
    report.path = (std::filesystem::path(directory) / "account-runtime.txt").string();
    std::error_code error;
    // The error code keeps this from throwing; a directory that cannot be used shows up when
    // test-account.json is written.
    std::filesystem::create_directories(directory, error);
    AccountClient* accounts = game->Accounts();
    if (accounts == nullptr) {
        report.Check(false, "No account client");
        co_return;
    }
    RaceSession& session = game->Session();
    auto busy = [accounts] { return accounts->Busy; };
    // A failed check gives the device its login back before the process ends.
    auto check = [this](bool ok, const std::string& text) {
        if (report.Check(ok, text)) return true;
        RestoreLogin();
        return false;
    };

    while (!accounts->Ready || accounts->Busy) co_await engine::NextFrame{};
    // Read once the client is ready and idle, and before Authenticate below can replace the stored
    // token.
    previousLogin = PreviousLogin(accounts->User ? accounts->User->id : std::string(),
                                  StoreOf(*accounts).Get(AccountClient::TokenKey));
    remembered = true;

    const Credentials credentials = MakeCredentials();
    // Written before registration, so the id is on disk even if a later check ends the run.
    if (!HarnessText::WriteFile((std::filesystem::path(directory) / "test-account.json").string(),
                                AccountFile(credentials.id))) {
        check(false, "test-account.json cannot be written in " + directory);
        co_return;
    }
    // The flag is true here to register the account; the later sign-in to the same account passes
    // false.
    accounts->Authenticate(credentials.id, credentials.password, true);
    while (busy()) co_await engine::NextFrame{};
    if (!check(accounts->LoggedIn(), "Native registers against the real HTTPS API")) co_return;

    // The lap below is driven under this name, which the check after the renaming looks for.
    accounts->SaveProfile("验证原名", 4);
    while (busy()) co_await engine::NextFrame{};
    if (!check(accounts->User && accounts->User->team == "验证原名" && accounts->User->skin == 4,
               "Custom Chinese team name and livery saved"))
        co_return;

    accounts->Page = PortalPage::Settings;
    session.SetMode(RaceMode::TimeTrial);
    // Two laps allow the race to be left after the first, which shows that a valid lap counts
    // without a finish.
    session.ChooseLaps(2);
    session.BeginRace();
    while (busy()) co_await engine::NextFrame{};
    if (!check(session.cars.size() == 1, "Native time trial creates exactly one car")) co_return;

    // The player may not exist yet. Done also ends the wait, so a car that stops short of a lap
    // fails the next check instead of holding the script until the timeout.
    while (session.Player() == nullptr ||
           (session.Player()->progress.laps < 1 && !session.Player()->Done()))
        co_await engine::NextFrame{};
    {
        // The block keeps this reference from being used once the session has returned to the
        // menu.
        const LapProgress& progress = session.Player()->progress;
        if (!check(progress.laps == 1 && !progress.validLaps.empty() && progress.validLaps[0],
                   "Vehicle completes a valid ordered checkpoint lap"))
            co_return;
    }
    session.ReturnToMenu();

    while (accounts->HasPending()) co_await engine::NextFrame{};
    // Pending work is drained first, so the lists fetched here can already include the lap.
    accounts->OpenProfile();
    while (busy()) co_await engine::NextFrame{};
    // The account is new, so exactly one trial is expected.
    if (!check(accounts->Trials.size() == 1, "Valid lap survives abandoning the unfinished two-lap race")) co_return;

    // Renames after the lap was saved; the trial entry must still show the first name.
    accounts->SaveProfile("验证新名", 6);
    while (busy()) co_await engine::NextFrame{};
    accounts->LoadBoards();
    while (busy()) co_await engine::NextFrame{};
    if (!check(!accounts->Trials.empty() && accounts->Trials.front().team == "验证原名",
               "Historical team snapshot survives renaming"))
        co_return;

    accounts->Page = PortalPage::Settings;
    session.SetMode(RaceMode::Competitive);
    session.ChooseLaps(1);
    session.BeginRace();
    while (busy()) co_await engine::NextFrame{};
    if (!check(session.cars.size() == 8, "Native competition creates exactly eight cars")) co_return;

    while (session.Player() == nullptr || !session.Player()->Done()) co_await engine::NextFrame{};
    if (!check(session.Player()->progress.finished && !session.Player()->retired,
               "Player normally completes competitive race"))
        co_return;

    while (accounts->HasPending()) co_await engine::NextFrame{};
    // Rank and time are copied while the race is still up, for comparison with the saved record
    // after the return to the menu.
    const int rank = session.Player()->finalRank;
    const double seconds = session.Player()->finishSeconds;
    session.ReturnToMenu();
    accounts->FilterLaps = 1;
    accounts->OpenProfile();
    // Set again so that the boards below load for one lap whatever opening the profile does to the
    // filter.
    accounts->FilterLaps = 1;
    while (busy()) co_await engine::NextFrame{};
    accounts->LoadBoards();
    while (busy()) co_await engine::NextFrame{};
    // The rank must match exactly, while the time may differ by rounding from being stored and
    // read back.
    if (!check(accounts->Races.size() == 1 && accounts->Races.front().rank == rank &&
                   std::fabs(accounts->Races.front().seconds - seconds) < 1e-6,
               "Competitive total time and final rank saved"))
        co_return;

    accounts->Logout();
    while (busy()) co_await engine::NextFrame{};
    if (!check(!accounts->LoggedIn(), "Logout invalidates native session")) co_return;

    accounts->Authenticate(credentials.id, credentials.password, false);
    while (busy()) co_await engine::NextFrame{};
    // LoggedIn is tested first because User is dereferenced after it. The second name is expected,
    // as the profile was last saved with it.
    if (!check(accounts->LoggedIn() && accounts->User->team == "验证新名", "Relogin restores custom team"))
        co_return;

    accounts->Logout();
    while (busy()) co_await engine::NextFrame{};

    // Comes after the last logout has finished, so that logout cannot disturb the token being put
    // back.
    RestoreLogin();
    report.Note("TEST_ACCOUNT=" + credentials.id);
    // Update can record a timeout while the script is waiting, so reaching this point does not by
    // itself mean a pass.
    if (report.Failed()) co_return;
    engine::Log::Info("ACCOUNT_RUNTIME_PASS " + directory);
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
