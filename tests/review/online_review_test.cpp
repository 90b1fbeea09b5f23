/*
 * Runs the whole game headless against a local service to check how OnlineReview logs a review
 * account in and when it opens the online portal. The fixture starts the service and registers
 * both accounts, using a separate ReviewGame for each; a test then sets the password in the
 * environment, builds its own game and adds the review component. Frames are stepped by hand while
 * the service answers in real time, so the waits go through StepUntil. The app, the shared store
 * and the environment belong to the process, so only one ReviewGame may live at a time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/store/key_value_store.h"
#include "online/online_client.h"
#include "review/online_review.h"
#include "services/account_client.h"
#include "tests/common/local_service.h"
#include "tests/common/temp_dir.h"
#include "tests/session/session_fixture.h"

namespace KagiroRacing {
namespace {

// Used both to register the accounts and as the configured password, so the two must stay the same
// for the login to succeed.
constexpr const char* ReviewPassword = "Rv7kQ2mZ9xLp4wT!";

TEST(OnlineReviewAccounts, SecondAccountWithItsSwitch) {
    EXPECT_FALSE(OnlineReview::Enabled);
    EXPECT_FALSE(ControlReview::Enabled);
    EXPECT_EQ(OnlineReview::AccountId({"kagiro"}), "review_one");
    // The switch counts wherever it stands among the arguments, but only as a whole word: the
    // longer -review-two-x still gives the first account.
    EXPECT_EQ(OnlineReview::AccountId({"kagiro", "-headless", "-review-two"}), "review_two");
    EXPECT_EQ(OnlineReview::AccountId({"kagiro", "-review-two-x"}), "review_one");
}

// One game against the local service, in its own data folder.
class ReviewGame {
public:
    ReviewGame(Testing::LocalService& service, std::vector<std::string> extra) {
        // The shared store is closed before the new data folder is set, so this game cannot go on
        // using the store of an earlier one.
        engine::KeyValueStore::CloseShared();
        std::vector<std::string> arguments{"kagiro",       "-headless",   "-data-dir", data.Path().string(),
                                           "-service-url", service.Url(), "-service-ca-file",
                                           service.CertFile().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The arguments must be in place before the scene and the game are created, since the
        // folder and service address reach the game through them.
        engine::App::Init(arguments);
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        scene = std::make_unique<engine::Scene>();
        game = scene->CreateObject("Game")->AddComponent<RacingGame>();
        Step(2);
    }
    ~ReviewGame() {
        // The game goes first, while the app and store it uses are still there. The store is
        // closed before the data folder, a member, is destroyed after this body.
        scene.reset();
        engine::App::CancelQuit();
        engine::KeyValueStore::CloseShared();
    }
    void Step(int frames) {
        for (int i = 0; i < frames; ++i) {
            scene->Step(1.0f / 60.0f);
            // A frame counts as 1/60 s for the game but takes little real time. The pause gives
            // the service time to answer between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Steps until the condition holds (checked after every frame) or the limit passes.
    bool StepUntil(const std::function<bool()>& condition, double seconds) {
        // The limit is real time on a clock that cannot be set back, not game time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            Step(1);
            if (condition()) return true;
        }
        return false;
    }
    OnlineReview* AddReview() {
        OnlineReview* review = game->Object().AddComponent<OnlineReview>();
        // Set before the next frame is stepped, so the component has its game by its first update.
        review->game = game;
        return review;
    }
    AccountClient& Accounts() { return *game->accounts; }
    OnlineClient& Online() { return *game->online; }

    engine::testing::TempDir data{"online-review"};
    std::unique_ptr<engine::Scene> scene;
    // Points to a component owned by the scene, so it is not valid after the scene is reset.
    RacingGame* game = nullptr;
};

// The game used here ends with the function, and its data folder with it, so a test's own game
// starts without this login.
void Register(Testing::LocalService& service, const std::string& id) {
    ReviewGame rig(service, {});
    AccountClient& accounts = rig.Accounts();
    ASSERT_TRUE(rig.StepUntil([&] { return accounts.Ready && !accounts.Busy; }, 60.0));
    accounts.Authenticate(id, ReviewPassword, true);
    ASSERT_TRUE(rig.StepUntil([&] { return !accounts.Busy; }, 60.0));
    ASSERT_TRUE(accounts.LoggedIn()) << accounts.Message;
}

class OnlineReviewLogin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        Register(service, "review_one");
        Register(service, "review_two");
    }
    void TearDown() override {
        // The environment outlives the test, so a password left here would reach the tests that
        // follow.
        unsetenv(std::string(OnlineReview::PasswordVariable).c_str());
        engine::Log::SetQuiet(false);
    }
    Testing::LocalService service;
};

// The review account logs in at once; the portal opens only when the online client has connected,
// however long that is held off.
TEST_F(OnlineReviewLogin, LogsInAndOpensThePortalOnceConnected) {
    struct Case {
        std::vector<std::string> extra;
        std::string account;
    };
    const Case cases[] = {{{}, "review_one"}, {{"-review-two"}, "review_two"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        setenv(std::string(OnlineReview::PasswordVariable).c_str(), ReviewPassword, 1);
        // Created before the game so that lines logged during start-up are recorded as well.
        Testing::LogRecorder log;
        ReviewGame rig(service, c.extra);
        AccountClient& accounts = rig.Accounts();
        OnlineClient& online = rig.Online();
        // No frame work of the game or the online client: no connection yet.
        rig.game->SetEnabled(false);
        online.SetEnabled(false);
        rig.AddReview();
        ASSERT_TRUE(rig.StepUntil([&] { return accounts.LoggedIn() && !accounts.Busy; }, 60.0)) << accounts.Message;
        EXPECT_EQ(accounts.User->id, c.account);
        // These 90 frames are 1.5 s of game time with the login already done: being logged in
        // alone must not open the portal.
        rig.Step(90);
        EXPECT_FALSE(online.Connected());
        EXPECT_NE(accounts.Page, PortalPage::Online);

        rig.game->SetEnabled(true);
        online.SetEnabled(true);
        bool connectedFirst = true;
        EXPECT_TRUE(rig.StepUntil(
            [&] {
                if (accounts.Page != PortalPage::Online) return false;
                // Read in the very frame in which the portal first shows as open, so a connection
                // made later cannot hide a portal that opened too early.
                connectedFirst = online.Connected();
                return true;
            },
            60.0))
            << online.Message;
        EXPECT_TRUE(connectedFirst);
        for (const std::string& line : log.lines) EXPECT_EQ(line.find(ReviewPassword), std::string::npos) << line;
    }
}

// Without a configured password nothing is asked of the service; a refused login ends silently.
TEST_F(OnlineReviewLogin, NoPasswordOrARefusedOneLeavesThePlayerWhereHeWas) {
    // The cast gives both entries one type; a bare nullptr beside a string literal would leave the
    // list's type undeducible.
    for (const char* password : {static_cast<const char*>(nullptr), "not-the-review-password"}) {
        SCOPED_TRACE(password != nullptr ? password : "no password");
        if (password != nullptr)
            setenv(std::string(OnlineReview::PasswordVariable).c_str(), password, 1);
        else
            unsetenv(std::string(OnlineReview::PasswordVariable).c_str());
        Testing::LogRecorder log;
        ReviewGame rig(service, {});
        AccountClient& accounts = rig.Accounts();
        // The client must be idle before its page and message are noted, or its own start-up could
        // change them and look like a login attempt.
        ASSERT_TRUE(rig.StepUntil([&] { return accounts.Ready && !accounts.Busy; }, 60.0));
        const PortalPage before = accounts.Page;
        const std::string message = accounts.Message;
        rig.AddReview();
        // A refused login leaves the service's answer; without a password nothing is asked.
        if (password != nullptr) {
            EXPECT_TRUE(rig.StepUntil([&] { return !accounts.Busy && accounts.Message != message; }, 60.0));
        }
        // Another 2 s of game time, so that a late request or page change would still show up in
        // the checks below.
        rig.Step(120);
        EXPECT_FALSE(accounts.Busy);
        EXPECT_FALSE(accounts.LoggedIn());
        EXPECT_EQ(accounts.Page, before);
        // The message must change exactly when a password was set: the refusal is reported there,
        // and without a password it stays as it was.
        EXPECT_EQ(accounts.Message != message, password != nullptr) << accounts.Message;
        EXPECT_FALSE(rig.Online().Connected());
        EXPECT_EQ(log.Has("Review login skipped: KAGIRO_REVIEW_PASSWORD is not set"), password == nullptr);
    }
}

}  // namespace
}  // namespace KagiroRacing
