/*
 * Logs one review account in and opens the online portal, all in one routine. Start launches it
 * once both clients and a non-empty password are at hand; Login then waits in turn for the account
 * client, its answer and the connection.
 */
#include "review/online_review.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "online/online_client.h"
#include "review/harness_game.h"
#include "services/account_client.h"

namespace KagiroRacing {

std::string OnlineReview::AccountId(const std::vector<std::string>& arguments) {
    const bool second = std::find(arguments.begin(), arguments.end(), "-review-two") != arguments.end();
    return second ? "review_two" : "review_one";
}

std::string OnlineReview::Password() {
    // getenv gives null for an unset variable, which a std::string must not be built from.
    const char* value = std::getenv(std::string(PasswordVariable).c_str());
    return value != nullptr ? std::string(value) : std::string();
}

void OnlineReview::Start() {
    AccountClient* accounts = game != nullptr ? game->Accounts() : nullptr;
    OnlineClient* online = GetComponent<OnlineClient>();
    if (accounts == nullptr || online == nullptr) return;
    std::string password = Password();
    if (password.empty()) {
        engine::Log::Warning("Review login skipped: " + std::string(PasswordVariable) + " is not set");
        return;
    }
    StartRoutine(Login(*accounts, *online, std::move(password)));
}

// The password is taken by value because the routine outlives Start's local; both clients are
// references and must outlive the routine.
engine::Routine OnlineReview::Login(AccountClient& accounts, OnlineClient& online, std::string password) {
    co_await engine::WaitUntil{[&accounts] { return accounts.Ready && !accounts.Busy; }};
    accounts.Authenticate(AccountId(engine::App::Arguments()), password, false);
    co_await engine::WaitUntil{[&accounts] { return !accounts.Busy; }};
    if (!accounts.LoggedIn()) co_return;
    co_await engine::WaitUntil{[&online] { return online.Connected(); }};
    online.Open();
}

}  // namespace KagiroRacing
