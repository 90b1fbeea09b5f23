#pragma once

#include <string>

#include "engine/core/component.h"
#include "review/check_report.h"

namespace KagiroRacing {

class AccountClient;
class HarnessGame;

// "-verify-account": registers a fresh test account on the web service, saves a team and livery, drives
// a time trial and a competitive race on autopilot, checks what the service keeps, logs out and in and
// gives the device its previous login back. Eleven checks in account-acceptance/account-runtime.txt.
class AccountRuntimeProbe : public engine::Component {
public:
    static constexpr double TimeLimit = 180.0;

    struct Credentials {
        std::string id;
        std::string password;
    };

    // Set when the harness starts, never cleared: the race clock runs 12 steps per slice.
    static bool Active;
    static bool Requested();

    // "qa_" + 14 hex digits of a new GUID; the password is another GUID's 32 digits + "!".
    static Credentials MakeCredentials();
    // The login to give back at the end: none after a "qa_" user, else the stored token.
    static std::string PreviousLogin(const std::string& currentUserId, const std::string& storedToken);
    // The text of test-account.json.
    static std::string AccountFile(const std::string& id);

    HarnessGame* game = nullptr;
    CheckReport report;
    std::string directory;
    double started = 0.0;

    void Start() override;
    void Update() override;

private:
    engine::Routine Script();
    // Writes the previous login back to the stored session token.
    void RestoreLogin();
    std::string previousLogin;
    bool remembered = false;
};

}  // namespace KagiroRacing
