#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/net/http.h"
#include "tests/common/local_service.h"
#include "tests/common/offline_web.h"
#include "tests/services/account_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// The account client against the real local service on 127.0.0.1, over HTTPS with its certificate.
class AgainstService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start()) << service.Output();
        engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", folder.Path().string(),
                                                   "-service-url", service.Url(), "-service-ca-file",
                                                   service.CertFile().string()});
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        session.player = car.car.get();
    }
    void TearDown() override {
        scene.reset();
        engine::App::CancelQuit();
        engine::Log::SetQuiet(false);
    }
    // A new client on the store as its file holds it now.
    AccountClient& StartClient() {
        scene.reset();
        store = std::make_unique<engine::KeyValueStore>(folder.Path() / "settings.json");
        scene = std::make_unique<engine::Scene>();
        client = scene->CreateObject("Accounts")->AddComponent<AccountClient>();
        client->game = &session;
        client->store = store.get();
        EXPECT_TRUE(Until([&] { return client->Ready; }));
        return *client;
    }
    // Frames, with the unscaled clock moving `dt` a frame, until the condition holds or `seconds` of
    // wall time have passed (limits that hold with the machine loaded at three times its cores). dt 0
    // moves the clock by the real time gone by (at most 0.1 s a frame, as the game does), for waits the
    // game measures on its clock while a reply comes over the network.
    bool Until(const std::function<bool()>& condition, double seconds = 30.0, float dt = 1.0f / 60.0f) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        auto last = std::chrono::steady_clock::now();
        while (!condition()) {
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline) return false;
            const float gone = std::min(std::chrono::duration<float>(now - last).count(), 0.1f);
            last = now;
            scene->Step(dt > 0.0f ? dt : gone);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool Idle() { return Until([&] { return !client->Busy; }); }
    void Register(const std::string& id, const std::string& team = "验证原名", int skin = 3) {
        client->Authenticate(id, "password1", true);
        ASSERT_TRUE(Idle());
        ASSERT_TRUE(client->LoggedIn()) << client->Message;
        client->SaveProfile(team, skin);
        ASSERT_TRUE(Idle());
        ASSERT_TRUE(client->User->has_team) << client->Message;
    }
    bool StartRace(RaceMode mode, const std::string& track, int laps) {
        session.setup.mode = mode;
        session.setup.trackId = track;
        session.setup.laps = laps;
        session.setup.Normalize();
        int launched = 0;
        client->PrepareRace([&] { ++launched; });
        EXPECT_TRUE(Idle());
        return launched == 1;
    }
    // Queues the laps and the finish of a competitive race.
    void Race(const std::vector<double>& laps, int rank) {
        car.car->progress.Reset(0.0f, static_cast<int>(laps.size()));
        double total = 0.0;
        for (double lap : laps) {
            car.CompleteLap(lap, true);
            client->Lap(*car.car);
            total += lap;
        }
        car.car->progress.finished = true;
        car.car->finishSeconds = total + 0.000123456789;
        client->Finished(rank);
    }
    std::vector<ScoreRow> Board(const std::string& track, int laps) {
        client->FilterTrack = track;
        client->FilterLaps = laps;
        client->LoadBoards();
        EXPECT_TRUE(Idle());
        return client->Races;
    }
    bool Drained(double seconds = 10.0, float dt = 1.0f / 60.0f) {
        return Until([&] { return !client->HasPending(); }, seconds, dt);
    }

    LocalService service;
    engine::testing::TempDir folder{"against-service"};
    std::unique_ptr<engine::KeyValueStore> store;
    FakeSession session;
    ReportCar car;
    std::unique_ptr<engine::Scene> scene;
    AccountClient* client = nullptr;
};

TEST_F(AgainstService, RegisterProfileControlsLogoutAndLogin) {
    StartClient();
    EXPECT_EQ(client->Page, PortalPage::Entry);
    client->Authenticate("ann", "password1", true);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(client->LoggedIn()) << client->Message;
    EXPECT_EQ(client->Page, PortalPage::Profile);
    EXPECT_FALSE(client->SessionToken().empty());

    client->SaveProfile("验证原名", 3);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(client->Message, "车队资料已保存；历史记录保留原参赛名称。");
    EXPECT_TRUE(client->User->has_team);
    EXPECT_EQ(client->User->team, "验证原名");
    EXPECT_EQ(session.setup.teams[0], 3);

    client->SaveControls("steer=joystick;pedal=fixed");
    ASSERT_TRUE(Idle());
    EXPECT_EQ(client->Message, "按键位置已保存到账号。");
    EXPECT_EQ(client->User->controls, "steer=joystick;pedal=fixed");

    // A restart signs in again with the stored token.
    StartClient();
    ASSERT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->Page, PortalPage::Settings);
    EXPECT_EQ(client->User->controls, "steer=joystick;pedal=fixed");

    client->Logout();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(client->Message, "已退出登录");
    EXPECT_EQ(engine::KeyValueStore(folder.Path() / "settings.json").Get(AccountClient::TokenKey, "x"), "");

    client->Authenticate("ann", "wrong-password", false);
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->Message.empty());
    EXPECT_NE(client->Message, std::string(AccountClient::Unreachable));

    client->Authenticate("ann", "password1", false);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->Page, PortalPage::Settings);
    EXPECT_EQ(client->Message, "登录成功");
}

TEST_F(AgainstService, ACompetitiveRaceReachesTheBoardAndATimeTrialIsAbandoned) {
    StartClient();
    Register("bea");
    ASSERT_TRUE(StartRace(RaceMode::Competitive, "monza", 3));
    ASSERT_TRUE(client->ActiveRaceId);
    Race({81.25, 80.5, 79.875}, 2);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(client->SaveStatus, "成绩已保存");
    const std::vector<ScoreRow> board = Board("monza", 3);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].team, "验证原名");
    EXPECT_EQ(board[0].rank, 2);
    EXPECT_NEAR(board[0].seconds, car.car->finishSeconds, 1e-6);

    ASSERT_TRUE(StartRace(RaceMode::TimeTrial, "monza", 5));
    car.car->progress.Reset(0.0f, 5);
    for (int i = 0; i < 5; ++i) car.CompleteLap(80.0, true);
    car.car->progress.finished = true;
    car.car->finishSeconds = 400.0;
    client->Finished(1);
    EXPECT_EQ(client->SaveStatus, "总成绩已存本机，成绩与幽灵等待成对同步");
    ASSERT_EQ(SingleRaceScores::Load("bea", "monza", 5).size(), 1u);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(client->SaveStatus, "成绩已保存");
    EXPECT_EQ(Board("monza", 5).size(), 0u) << "an abandoned time trial is no competitive result";
}

TEST_F(AgainstService, ReportsWaitForTheServiceAndArriveOnce) {
    StartClient();
    Register("cai");
    ASSERT_TRUE(StartRace(RaceMode::Competitive, "spa", 2));
    service.Kill();
    Race({100.5, 99.25}, 1);
    ASSERT_TRUE(Until([&] { return client->SaveStatus.rfind("成绩尚未保存：", 0) == 0; }));
    const ScoreOutbox queued = client->Outbox();
    ASSERT_EQ(queued.items.size(), 3u);

    ASSERT_TRUE(service.Start()) << service.Output();
    // The next try comes after the 15 s pause (the unscaled clock runs a second a frame here).
    ASSERT_TRUE(Drained(20.0, 1.0f));
    EXPECT_EQ(client->SaveStatus, "成绩已保存");
    ASSERT_EQ(Board("spa", 2).size(), 1u);

    // The replies were lost: after a restart the same reports go again, the service answers ok and
    // keeps each once.
    store->Set(ReportOutbox::StoreKey, engine::Json::ToJson(queued));
    ASSERT_TRUE(store->Save());
    StartClient();
    ASSERT_TRUE(client->HasPending());
    ASSERT_TRUE(Drained());
    EXPECT_EQ(client->SaveStatus, "成绩已保存");
    EXPECT_EQ(Board("spa", 2).size(), 1u);
}

TEST_F(AgainstService, TheOutboxSurvivesAKillOfTheGame) {
    int link[2];
    ASSERT_EQ(::pipe(link), 0);
    const pid_t game = ::fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
        // The game: registers a race, then its network goes dead and its reports stay queued.
        ::close(link[0]);
        char result = 'F';
        [&] {
            StartClient();
            Register("dan");
            if (!StartRace(RaceMode::Competitive, "kagiro", 2)) return;
            OfflineWeb offline;
            client->transport = &offline;
            Race({90.5, 91.25}, 3);
            if (!Until([&] { return client->SaveStatus.rfind("成绩尚未保存：", 0) == 0; })) return;
            if (client->Outbox().items.size() != 3) return;
            result = 'Q';
            (void)!::write(link[1], &result, 1);
            for (;;) ::pause();
        }();
        (void)!::write(link[1], &result, 1);
        ::_exit(1);
    }
    ::close(link[1]);
    pollfd ready{link[0], POLLIN, 0};
    char result = 0;
    if (::poll(&ready, 1, 20000) == 1) (void)!::read(link[0], &result, 1);
    ::kill(game, SIGKILL);
    ::waitpid(game, nullptr, 0);
    ::close(link[0]);
    ASSERT_EQ(result, 'Q') << "the game did not queue its reports";

    // Started again: signed in by the stored token, it sends what was queued.
    StartClient();
    ASSERT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->User->id, "dan");
    ASSERT_EQ(client->Outbox().items.size(), 3u);
    ASSERT_TRUE(Drained());
    const std::vector<ScoreRow> board = Board("kagiro", 2);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].rank, 3);
    EXPECT_NEAR(board[0].seconds, 90.5 + 91.25 + 0.000123456789, 1e-6);
}

TEST_F(AgainstService, AReportTheServiceRefusesDoesNotBlockLaterRaces) {
    StartClient();
    Register("eve");
    ASSERT_TRUE(StartRace(RaceMode::Competitive, "kagiro", 2));
    const std::string raceId = *client->ActiveRaceId;
    client->Abandon();
    ASSERT_TRUE(Drained());
    // A finish for the abandoned race: the service refuses it (409) every time.
    ScoreOutbox stale;
    stale.items.push_back({"eve", "/finish", engine::Json::ToJson(FinishRequest{raceId, 1, 180.0})});
    store->Set(ReportOutbox::StoreKey, engine::Json::ToJson(stale));
    ASSERT_TRUE(store->Save());
    StartClient();
    ASSERT_TRUE(client->HasPending());

    // The wait for the queued report runs on the game's clock, which here follows the real one: a slow
    // reply from a busy service must not run it out.
    int launched = 0;
    for (int press = 0; press < 2 && launched == 0; ++press) {
        client->PrepareRace([&] { ++launched; });
        ASSERT_TRUE(Until([&] { return !client->Busy; }, 60.0, 0.0f));
    }
    EXPECT_EQ(launched, 1);
    EXPECT_FALSE(client->HasPending());
    EXPECT_TRUE(client->ActiveRaceId);
}

TEST_F(AgainstService, ARequestGivesUpAfterItsTimeLimit) {
    // A port that accepts connections and never answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    engine::App::Init(std::vector<std::string>{"kagiro", "-headless", "-data-dir", folder.Path().string(),
                                               "-service-url",
                                               "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port))});
    scene = std::make_unique<engine::Scene>();
    store = std::make_unique<engine::KeyValueStore>(folder.Path() / "settings.json");
    client = scene->CreateObject("Accounts")->AddComponent<AccountClient>();
    client->game = &session;
    client->store = store.get();
    client->requestSeconds = 1.0;
    const auto started = std::chrono::steady_clock::now();
    int frames = 0;
    int framesInFlight = 0;
    ASSERT_TRUE(Until([&] {
        ++frames;
        if (engine::Http::ActiveCount() > 0) ++framesInFlight;
        return client->Ready;
    }));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 15.0);
    // The frames went on while the call waited: a call that held its frame until it gave up would
    // start and end within one step, so no later frame would find it in flight.
    EXPECT_GE(frames, 2);
    EXPECT_GE(framesInFlight, 1);
    EXPECT_EQ(client->Message, AccountClient::Unreachable);
    ::close(listener);
}

}  // namespace
}  // namespace KagiroRacing::Testing
