/*
 * Checks that the signed-in account's team name reaches the grid, the race log and the
 * championship. The fixture builds a RacingGame whose web calls go to FakeWeb, and steps the scene
 * until the account client is ready. Tests then start a race through the session, force its finish
 * without driving it, and read the results from the session or from captured log lines.
 */
#include <string>
#include <vector>

#include "app/racing_game.h"
#include "tests/services/account_fixture.h"
#include "tests/common/session_state.h"

namespace KagiroRacing::Testing {
namespace {

// The whole game in a headless scene, signed in through a scripted service as "ann" of team
// "验证原名" in livery 3.
class AccountGame : public ::testing::Test {
protected:
    void SetUp() override {
        engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", folder.Path().string()});
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        engine::KeyValueStore::CloseShared();
        // Stored before the game exists, so the start-up session check finds a token and signs in
        // without a login.
        engine::KeyValueStore::Shared().Set(AccountClient::TokenKey, "tok-ann");
        // The responder reads hasTeam when it is called, so changing the field affects later
        // "/session" replies.
        web.responder = [this](const FakeWeb::Sent& s) -> std::optional<FakeWeb::Reply> {
            if (s.Path() == "/session") return FakeWeb::Ok(UserReply("ann", hasTeam, 3, "验证原名"));
            if (s.Path() == "/races") return FakeWeb::Ok(R"({"ok":true,"race_id":"r-1"})");
            return FakeWeb::Ok();
        };
        // Set before the game is created so that its account client uses the fake from its first
        // call.
        WebTransport::SetOverride(&web);
        scene = std::make_unique<engine::Scene>();
        game = scene->CreateObject("Session")->AddComponent<RacingGame>();
        // The accounts pointer can still be null in the first frames, so it is tested before
        // Ready.
        for (int i = 0; i < 10 && (game->accounts == nullptr || !game->accounts->Ready); ++i) Step();
        ASSERT_TRUE(game->accounts->Ready);
    }
    void TearDown() override {
        // The scene goes first, while the fake transport and the store are still in place for
        // anything its objects do as they are destroyed.
        scene.reset();
        WebTransport::SetOverride(nullptr);
        engine::KeyValueStore::CloseShared();
        engine::App::CancelQuit();
        engine::Log::SetQuiet(false);
    }
    void Step() { scene->Step(1.0f / 60.0f); }
    // Asks for a race and runs frames until its countdown.
    void StartRace() {
        game->session.BeginRace();
        for (int i = 0; i < 60 && game->session.state == RaceState::Menu; ++i) Step();
        ASSERT_EQ(game->session.state, RaceState::Countdown);
    }
    // Finishes every car in grid order and lets the race step classify them.
    void FinishAll() {
        // Skips the countdown. Car i then finishes at 80 + i seconds, so car 0 has 80 and car 7
        // has 87, and the classification must follow grid order.
        PutState(game->session, RaceState::Racing);
        for (size_t i = 0; i < game->session.cars.size(); ++i)
            SessionFinish(*game->session.cars[i], 80.0 + static_cast<double>(i));
        for (int i = 0; i < 3 && game->session.state != RaceState::Finished; ++i) game->session.Step(1.0f / 60.0f);
        ASSERT_EQ(game->session.state, RaceState::Finished);
    }
    static void SessionFinish(RaceCar& car, double seconds) {
        car.progress.finished = true;
        car.finishTime = static_cast<float>(seconds);
        car.finishSeconds = seconds;
    }

    engine::testing::TempDir folder{"account-game"};
    FakeWeb web;
    bool hasTeam = true;
    std::unique_ptr<engine::Scene> scene;
    RacingGame* game = nullptr;
};

// Collects the log lines written during its lifetime, so it must be created before the action
// whose lines are wanted. The listener captures this, hence its removal in the destructor.
class LogLines {
public:
    LogLines() {
        id = engine::Log::AddListener([this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    }
    ~LogLines() { engine::Log::RemoveListener(id); }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string Starting(const std::string& prefix) const {
        // Searching backwards from position 0 can match only at the start of the line. The first
        // such line wins; no match gives an empty string.
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return l;
        return {};
    }
    std::vector<std::string> lines;

private:
    int id = 0;
};

TEST_F(AccountGame, TheAccountTeamNameRacesOnCarZero) {
    ASSERT_TRUE(game->accounts->LoggedIn());
    EXPECT_EQ(game->accounts->Page, PortalPage::Settings);
    EXPECT_EQ(game->session.setup.teams[0], 3);
    ASSERT_FALSE(game->session.cars.empty());
    EXPECT_EQ(game->session.cars[0]->teamId, 3);
    EXPECT_EQ(game->session.cars[0]->team, "验证原名");
    EXPECT_EQ(game->session.cars[1]->team, RaceSetup::Teams[game->session.cars[1]->teamId]);

    LogLines log;
    StartRace();
    EXPECT_EQ(game->accounts->ActiveRaceId, "r-1");
    // The prefix is 27 characters long, so the teams field must begin at position 27, right after
    // the lap count, with the account's name first. A missing field gives npos and fails too.
    EXPECT_EQ(log.Starting("RACE_START ").find(" teams=验证原名,"), std::string("RACE_START players=1 laps=5").size())
        << log.Starting("RACE_START ");
    FinishAll();
    EXPECT_EQ(log.Starting("PODIUM_READY "), "PODIUM_READY 验证原名,McLaren,Ferrari,Red Bull,Aston Martin,Alpine,Williams,Haas");
}

TEST_F(AccountGame, TheChampionshipRecordsTheAccountTeamName) {
    game->session.SetChampionship(true);
    StartRace();
    ASSERT_TRUE(game->session.championship.Active);
    FinishAll();
    // Without this flag the test would pass when no entry has team 3.
    bool found = false;
    for (const ChampionshipTeam& team : game->session.championship.Teams)
        if (team.TeamId == 3) {
            EXPECT_EQ(team.Name, "验证原名");
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(AccountGame, WithoutATeamOrAsAGuestTheSetUpNameStays) {
    game->accounts->Guest();
    // SetUp has already put the account's name on car 0, so the grid is refreshed to take the
    // names again as a guest.
    game->session.RefreshGrid();
    EXPECT_EQ(game->session.cars[0]->team, RaceSetup::Teams[game->session.cars[0]->teamId]);
}

}  // namespace
}  // namespace KagiroRacing::Testing
