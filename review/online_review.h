#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace KagiroRacing {

class AccountClient;
class HarnessGame;
class OnlineClient;

// The review edition's login: logs in one of the two review accounts and opens the online portal, so a
// reviewer lands in it directly. Start-up never adds it; it works when a scene places it beside the
// game with `game` set. The password comes from the environment of the review build's launcher
// ("KAGIRO_REVIEW_PASSWORD"), never from the program or the stored settings; without one the login is
// skipped.
class OnlineReview : public engine::Component {
public:
    static constexpr bool Enabled = false;
    static constexpr std::string_view PasswordVariable = "KAGIRO_REVIEW_PASSWORD";

    // Start-up's hook: nothing to do in this edition.
    static void Attach(HarnessGame&) {}
    // "review_two" with "-review-two", else "review_one".
    static std::string AccountId(const std::vector<std::string>& arguments);
    // The configured review password, or empty.
    static std::string Password();

    HarnessGame* game = nullptr;

    void Start() override;

private:
    engine::Routine Login(AccountClient& accounts, OnlineClient& online, std::string password);
};

// The review edition's control switch.
class ControlReview {
public:
    static constexpr bool Enabled = false;
    // Start-up's hook: nothing to do in this edition.
    static void Initialize(HarnessGame&) {}
};

}  // namespace KagiroRacing
