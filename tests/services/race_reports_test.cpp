/*
 * Drives the account client through race registration, lap and finish reports, and the outbox that
 * keeps reports until the service takes them. A scripted web stands in for the service and a car
 * is moved by hand, so a test chooses when replies fail. A race has to be registered before its
 * laps count, and reports of the same account still waiting hold back the next start. Tests read
 * the outbox from the settings file and the requests from the web's record, which shows both what
 * was kept and what was sent.
 */
#include <algorithm>
#include <regex>

#include "tests/services/account_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// A scripted service that registers races and takes reports while `up`.
class Reports : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // The responder reads the fixture's fields at each request, so a test changes the
        // service's behaviour just by setting `up`, `refusedPath` or `refusedStatus`.
        web.responder = [this](const FakeWeb::Sent& s) -> std::optional<FakeWeb::Reply> {
            const std::string path = s.Path();
            // The session request is answered before `up` is looked at, so an account can still
            // log in after a restart while the other requests fail.
            if (path == "/session") return FakeWeb::Ok(account.empty() ? "{\"ok\":true}" : UserReply(account, true, 1, "验证原名"));
            if (!up) return FakeWeb::Down();
            // The whole path is compared, query included, so refusing a ghost fetch means naming
            // its track as well.
            if (path == refusedPath) return FakeWeb::Reply{refusedStatus, R"({"ok":false,"error":"unknown race"})"};
            if (path == "/races") return FakeWeb::Ok(R"({"ok":true,"race_id":"race-1"})");
            return FakeWeb::Ok();
        };
        // The responder has to be in place before this, as the client may send its first requests
        // once started.
        Start();
        LogIn(account);
        session.player = car.car.get();
    }
    // Registers a race through the start gate; true when it launched.
    bool Register(RaceMode mode) {
        session.setup.mode = mode;
        session.setup.Normalize();
        session.setup.mode = mode;  // a local duel is kept as asked
        // The count starts again at zero, so the result speaks only for this start. A start that
        // is refused, or still busy after 4000 steps, leaves it at 0 and gives false.
        launches = 0;
        client->PrepareRace([this] { ++launches; });
        StepUntil([&] { return !client->Busy; }, 4000);
        return launches == 1;
    }
    // Opens the settings file afresh instead of asking the client, so it shows what would survive
    // a restart. An empty name lists the reports of all accounts, in stored order.
    std::vector<std::string> Outbox(const std::string& who = "") const {
        std::vector<std::string> paths;
        for (const PendingScore& item : ReportOutbox::Read(engine::KeyValueStore(folder.Path() / "settings.json")).items)
            if (who.empty() || item.account == who) paths.push_back(item.path);
        return paths;
    }
    std::vector<FakeWeb::Sent> SentTo(const std::string& path) const {
        std::vector<FakeWeb::Sent> found;
        for (const FakeWeb::Sent& s : web.sent)
            if (s.Path() == path) found.push_back(s);
        return found;
    }
    // Sets only the finish flag and time; laps have to be completed separately, and the time need
    // not equal their sum.
    void Finish(double seconds) {
        car.car->progress.finished = true;
        car.car->finishSeconds = seconds;
    }

    std::string account = "ann";
    bool up = true;
    std::string refusedPath;
    long refusedStatus = 400;
    int launches = 0;
    ReportCar car;
};

TEST_F(Reports, RegistrationAsksForTotalsAndGhostThenRegisters) {
    struct Case {
        RaceMode mode;
        bool championship;
        std::string cupTrack;
        std::vector<std::string> paths;
        std::string mapped;
        std::string track;
    };
    // A time trial skips the totals request. A championship replaces the chosen monza with the cup
    // track, or with kagiro when the cup track is empty.
    const std::vector<Case> cases = {
        {RaceMode::Competitive, false, "", {"/single-races?track=monza", "/ghost5?track=monza", "/races"}, "competitive",
         "monza"},
        {RaceMode::TimeTrial, false, "", {"/ghost5?track=monza", "/races"}, "time_trial", "monza"},
        {RaceMode::Competitive, true, "", {"/single-races?track=kagiro", "/ghost5?track=kagiro", "/races"},
         "competitive", "kagiro"},
        {RaceMode::Competitive, true, "spa", {"/single-races?track=spa", "/ghost5?track=spa", "/races"}, "competitive",
         "spa"},
    };
    for (const Case& c : cases) {
        // The setup is written again for each case because registering changes it: a championship
        // start leaves its own track in `trackId`.
        session.setup.trackId = "monza";
        session.setup.laps = 3;
        session.setup.teams[0] = 1;
        session.setup.championship = c.championship;
        session.cupTrack = c.cupTrack;
        web.sent.clear();
        ASSERT_TRUE(Register(c.mode));
        EXPECT_EQ(web.Paths(), c.paths);
        RaceRequest sent;
        ASSERT_TRUE(engine::Json::TryFromJson(web.sent.back().body, sent));
        // The client sends an id of its own in UUID form, yet the active race takes the id from
        // the reply, "race-1".
        EXPECT_TRUE(std::regex_match(sent.race_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
            << sent.race_id;
        EXPECT_EQ(sent.mode, c.mapped);
        EXPECT_EQ(sent.track, c.track);
        // A time trial is registered with 5 laps although the setup asked for 3.
        EXPECT_EQ(sent.laps, c.mode == RaceMode::TimeTrial ? 5 : 3);
        EXPECT_EQ(client->ActiveRaceId, "race-1");
        EXPECT_EQ(client->SaveStatus, "成绩自动保存");
        EXPECT_EQ(client->Message, "");
        EXPECT_EQ(session.setup.trackId, c.track);
        EXPECT_EQ(session.setup.teams[0], 1);
        // Abandoning queues a report, and a waiting report would hold the next case's start, so
        // the loop waits until it has gone.
        client->Abandon();
        ASSERT_TRUE(StepUntil([&] { return !client->HasPending(); }));
    }
}

TEST_F(Reports, GuestsAndLocalDuelsLaunchAtOnce) {
    client->Guest();
    // The old text shows that a guest's start clears the status instead of leaving it.
    client->SaveStatus = "old";
    web.sent.clear();
    EXPECT_TRUE(Register(RaceMode::Competitive));
    EXPECT_FALSE(client->ActiveRaceId);
    EXPECT_EQ(client->SaveStatus, "");
    EXPECT_TRUE(web.sent.empty());

    LogIn("ann");
    web.sent.clear();
    EXPECT_TRUE(Register(RaceMode::LocalDuel));
    EXPECT_TRUE(web.sent.empty());
}

TEST_F(Reports, ARefusedRegistrationShowsTheErrorAndDoesNotStart) {
    refusedPath = "/races";
    EXPECT_FALSE(Register(RaceMode::Competitive));
    EXPECT_EQ(client->Message, "unknown race");
    EXPECT_FALSE(client->ActiveRaceId);
    EXPECT_FALSE(client->Busy);

    // Failed totals and ghost fetches do not stop the start.
    refusedPath = "/ghost5?track=kagiro";
    // The track in the refused path is the one this setup registers, so the refusal does hit the
    // ghost fetch.
    EXPECT_TRUE(Register(RaceMode::Competitive));
}

TEST_F(Reports, NoTeamGoesToTheProfileFirst) {
    client->User->has_team = false;
    EXPECT_FALSE(Register(RaceMode::Competitive));
    EXPECT_EQ(client->Page, PortalPage::Profile);
    EXPECT_EQ(client->Message, "请先设置车队名称和配色。");
}

TEST_F(Reports, LeavingTheAccountDuringTheGhostFetchStartsNothing) {
    // The earlier responder is captured by value because the assignment replaces it. Returning no
    // reply leaves the ghost request open until the test answers it by hand.
    web.responder = [prev = web.responder](const FakeWeb::Sent& s) -> std::optional<FakeWeb::Reply> {
        if (s.Path().rfind("/ghost5", 0) == 0) return std::nullopt;  // stays open
        return prev(s);
    };
    session.setup.mode = RaceMode::TimeTrial;
    client->PrepareRace([this] { ++launches; });
    Frames(5);
    ASSERT_TRUE(client->Busy);
    client->Guest();
    // The reply comes after the account was left. The start has to end there, neither launching
    // nor registering a race.
    web.Answer(web.sent.size() - 1, FakeWeb::Ok());
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_EQ(launches, 0);
    EXPECT_TRUE(SentTo("/races").empty());
}

TEST_F(Reports, CompetitiveLapsThenFinishWithTheExactTime) {
    ASSERT_TRUE(Register(RaceMode::Competitive));
    session.setup.laps = 3;
    car.car->progress.Reset(0.0f, 3);
    // These times are exact in binary, so doubles can be compared with EXPECT_EQ. The elapsed
    // values run 81.125, 161.1875, 240.6875.
    const double laps[] = {81.125, 80.0625, 79.5};
    for (double lap : laps) {
        car.CompleteLap(lap, true);
        client->Lap(*car.car);
    }
    // Slightly more than the laps' sum of 240.6875, so the check below tells the car's own finish
    // time from an added-up one.
    Finish(240.68754321098765);
    client->Finished(2);
    // The race stops being active as soon as the finish is queued, before the reports are
    // delivered.
    EXPECT_FALSE(client->ActiveRaceId);
    ASSERT_TRUE(StepUntil([&] { return client->SaveStatus == "成绩已保存"; }));
    const auto sentLaps = SentTo("/lap");
    ASSERT_EQ(sentLaps.size(), 3u);
    double elapsed = 0.0;
    for (int i = 0; i < 3; ++i) {
        LapRequest report;
        ASSERT_TRUE(engine::Json::TryFromJson(sentLaps[i].body, report));
        elapsed += laps[i];
        EXPECT_EQ(report.race_id, "race-1");
        EXPECT_EQ(report.lap, i + 1);
        EXPECT_EQ(report.checkpoints, 40);
        EXPECT_EQ(report.seconds, laps[i]);
        EXPECT_EQ(report.elapsed, elapsed);
        EXPECT_TRUE(report.valid);
    }
    const auto finish = SentTo("/finish");
    ASSERT_EQ(finish.size(), 1u);
    FinishRequest finished;
    ASSERT_TRUE(engine::Json::TryFromJson(finish[0].body, finished));
    EXPECT_EQ(finished.race_id, "race-1");
    EXPECT_EQ(finished.rank, 2);
    EXPECT_EQ(finished.seconds, 240.68754321098765) << "full double precision";
    EXPECT_TRUE(finished.normal);
    EXPECT_TRUE(SentTo("/abandon").empty());
    EXPECT_TRUE(Outbox().empty());
}

// The invalid second lap is still reported, but an abandon takes the place of the finish. No frame
// runs after registration, so all three reports are still in the outbox, in order.
TEST_F(Reports, AnInvalidLapAbandonsTheCompetitiveRace) {
    ASSERT_TRUE(Register(RaceMode::Competitive));
    car.car->progress.Reset(0.0f, 2);
    car.CompleteLap(80.0, true);
    client->Lap(*car.car);
    car.CompleteLap(70.0, false);
    client->Lap(*car.car);
    Finish(150.0);
    client->Finished(1);
    EXPECT_EQ(client->SaveStatus, "包含无效圈，本场竞技成绩不入榜");
    EXPECT_EQ(Outbox(), (std::vector<std::string>{"/lap", "/lap", "/abandon"}));
    // The abandon uses the same shape as a registration, with the race id and track filled in, the
    // mode empty and the laps 0.
    EXPECT_EQ(ReportOutbox::Read(*store).items.back().json, R"({"race_id":"race-1","mode":"","track":"kagiro","laps":0})");
    EXPECT_FALSE(client->ActiveRaceId);
}

TEST_F(Reports, ARetiredCarReportsNoFinish) {
    ASSERT_TRUE(Register(RaceMode::Competitive));
    car.car->progress.Reset(0.0f, 1);
    // The lap is not passed to the client, so the outbox could only hold something that Finished
    // put there.
    car.CompleteLap(80.0, true);
    Finish(80.0);
    car.car->retired = true;
    client->Finished(8);
    EXPECT_TRUE(Outbox().empty());
    EXPECT_EQ(client->ActiveRaceId, "race-1");
}

TEST_F(Reports, TimeTrialsSaveTheTotalLocallyAndAbandon) {
    struct Case {
        bool logged;
        bool valid;
        double seconds;
        std::string status;
        bool saved;
    };
    const Case cases[] = {
        {true, true, 401.25, "总成绩已存本机，成绩与幽灵等待成对同步", true},
        {true, false, 401.25, "包含无效圈或未完赛，本场总成绩不入榜", false},
        {false, true, 402.5, "单人赛总成绩已保存到本机", true},
    };
    // The cases share one store, so the order matters: the total saved by the first is still in
    // ann's history when the second must add nothing.
    for (const Case& c : cases) {
        if (c.logged)
            LogIn("ann");
        else
            client->Guest();
        const std::string owner = c.logged ? "ann" : "guest";
        const std::string track = session.setup.trackId;
        const size_t before = SingleRaceScores::Load(owner, track, 5).size();
        web.sent.clear();
        ASSERT_TRUE(Register(RaceMode::TimeTrial));
        car.car->progress.Reset(0.0f, 5);
        for (int i = 0; i < 5; ++i) {
            // In the invalid case only the third lap is bad, and that one lap keeps the whole
            // total out.
            car.CompleteLap(80.25, c.valid || i != 2);
            client->Lap(*car.car);
        }
        // The guest's 402.5 differs from five laps of 80.25, which make 401.25, so the saved total
        // must be the car's finish time.
        Finish(c.seconds);
        client->Finished(1);
        EXPECT_EQ(client->SaveStatus, c.status);
        // The total is in the owner's local five-lap history.
        const std::vector<ScoreRow> rows = SingleRaceScores::Load(owner, track, 5);
        ASSERT_EQ(rows.size(), before + (c.saved ? 1u : 0u));
        if (c.saved) {
            // The row is found by its exact time, so its position in the history does not matter.
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const ScoreRow& r) { return r.seconds == c.seconds; });
            ASSERT_NE(row, rows.end());
            EXPECT_EQ(row->team, car.car->team);
        }
        // Even a valid time trial ends with an abandon for a logged-in account; a guest has no
        // registered race and queues nothing.
        EXPECT_EQ(Outbox(), c.logged ? std::vector<std::string>{"/abandon"} : std::vector<std::string>{});
        Frames(10);
        EXPECT_TRUE(SentTo("/lap").empty());
    }
}

TEST_F(Reports, TheOutboxSurvivesARestartAndTheServiceBeingDown) {
    ASSERT_TRUE(Register(RaceMode::Competitive));
    // Another account's report waits in the same outbox.
    ScoreOutbox stored = ReportOutbox::Read(*store);
    // This report belongs to bea, so it must neither hold ann's start nor be sent while ann is
    // logged in.
    stored.items.push_back({"bea", "/lap", R"({"race_id":"b"})"});
    store->Set(ReportOutbox::StoreKey, engine::Json::ToJson(stored));
    store->Save();
    Restart();
    ASSERT_TRUE(client->LoggedIn());
    // The client takes laps only from the player's car, so the player is set again before laps are
    // reported.
    session.player = car.car.get();
    ASSERT_TRUE(Register(RaceMode::Competitive));

    up = false;
    car.car->progress.Reset(0.0f, 2);
    car.CompleteLap(80.0, true);
    client->Lap(*car.car);
    car.CompleteLap(79.0, true);
    client->Lap(*car.car);
    Finish(159.0);
    client->Finished(3);
    Frames(5);
    EXPECT_EQ(client->SaveStatus, "成绩尚未保存：" + std::string(AccountClient::Unreachable));
    EXPECT_EQ(Outbox("ann"), (std::vector<std::string>{"/lap", "/lap", "/finish"}));

    // Killed and started again: every report is still there.
    Restart();
    ASSERT_TRUE(client->LoggedIn());
    EXPECT_TRUE(client->HasPending());
    // Bea's one report plus ann's two laps and finish.
    EXPECT_EQ(client->Outbox().items.size(), 4u);
    Frames(3);  // the first try fails at once
    const size_t tries = SentTo("/lap").size();
    ASSERT_GE(tries, 1u);
    up = true;
    // The clock is read after the failed try, so the wait before the next one can be measured from
    // here.
    const double failedAt = engine::Time::UnscaledTime();
    std::vector<std::pair<std::string, double>> delivered;
    // Starting past the requests already sent keeps the failed tries out of `delivered`.
    size_t seen = web.sent.size();
    for (int i = 0; i < 40 && client->HasPending(); ++i) {
        // Steps of one second give each delivery a time that is exact to about a second, hence the
        // `- 1.0` in the check on the retry wait.
        Step(1.0f);
        for (; seen < web.sent.size(); ++seen)
            delivered.emplace_back(web.sent[seen].Path(), engine::Time::UnscaledTime());
    }
    EXPECT_FALSE(client->HasPending());
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].first, "/lap");
    EXPECT_EQ(delivered[1].first, "/lap");
    EXPECT_EQ(delivered[2].first, "/finish");
    EXPECT_GE(delivered[0].second - failedAt, AccountClient::RetrySeconds - 1.0);
    EXPECT_EQ(client->SaveStatus, "成绩已保存");
    EXPECT_EQ(Outbox(), (std::vector<std::string>{"/lap"})) << "the other account's report stays";
    EXPECT_EQ(Outbox("bea").size(), 1u);
}

TEST_F(Reports, PendingReportsHoldTheStartUntilTheyLeave) {
    ASSERT_TRUE(Register(RaceMode::Competitive));
    up = false;
    client->Abandon();
    Frames(3);
    ASSERT_TRUE(client->HasPending());

    // Still pending after 25 s: refused.
    launches = 0;
    session.setup.mode = RaceMode::Competitive;
    client->PrepareRace([this] { ++launches; });
    EXPECT_EQ(client->Message, "正在同步上一场成绩，同步后自动开赛…");
    EXPECT_TRUE(client->Busy);
    // Up to 100 steps of one second, well beyond the 25 s after which the start gives up.
    StepUntil([&] { return !client->Busy; }, 100, 1.0f);
    EXPECT_EQ(client->Message, "成绩仍在等待同步，请检查网络后再试。");
    EXPECT_EQ(launches, 0);

    // The service is back: the start registers as soon as the report is gone.
    up = true;
    web.sent.clear();
    client->PrepareRace([this] { ++launches; });
    StepUntil([&] { return !client->Busy; }, 200);
    EXPECT_EQ(launches, 1);
    ASSERT_FALSE(web.sent.empty());
    // The order is the point: the waiting abandon goes out first and the new race is registered
    // last.
    EXPECT_EQ(web.sent.front().Path(), "/abandon");
    EXPECT_EQ(web.sent.back().Path(), "/races");
}

TEST_F(Reports, AReportTheServiceKeepsRefusingIsGivenUp) {
    ASSERT_TRUE(Register(RaceMode::Competitive));
    refusedPath = "/abandon";
    launches = 0;
    client->Abandon();
    // Two presses of start: the refused report goes on its third refusal and the race starts.
    for (int press = 0; press < 2 && launches == 0; ++press) {
        client->PrepareRace([this] { ++launches; });
        // One-second steps let the waits between retries pass within the 100 steps.
        StepUntil([&] { return !client->Busy; }, 100, 1.0f);
    }
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(SentTo("/abandon").size(), static_cast<size_t>(ReportOutbox::MaxRefusals));
    EXPECT_TRUE(Outbox().empty());

    // A stale login (401) is kept and retried, however often.
    refusedStatus = 401;
    // The start above registered a new race, so there is again one to abandon.
    client->Abandon();
    for (int i = 0; i < 80; ++i) Step(1.0f);
    // More tries than the limit, with margin, show that a 401 does not count towards giving up.
    EXPECT_GT(SentTo("/abandon").size(), static_cast<size_t>(ReportOutbox::MaxRefusals) + 3);
    EXPECT_EQ(Outbox(), (std::vector<std::string>{"/abandon"}));
}

// Three laps are each dropped for a different reason: no race, another car, another account. The
// outbox is read once at the end, so a single queued report fails the test.
TEST_F(Reports, ReportsWithoutARegisteredRaceOfThisAccountAreDropped) {
    car.car->progress.Reset(0.0f, 3);
    car.CompleteLap(80.0, true);
    session.setup.mode = RaceMode::Competitive;
    client->Lap(*car.car);  // no race registered
    ASSERT_TRUE(Register(RaceMode::Competitive));
    RaceCar other(*car.context, 1, 3);
    other.progress.Reset(0.0f, 3);
    // The other car has a completed lap too, so only its not being the player's can be the reason
    // for dropping it.
    other.progress.laps = 1;
    client->Lap(other);  // not the player's car
    // The race was registered under ann; changing the id now makes the active race belong to
    // another account.
    client->User->id = "someone-else";
    client->Lap(*car.car);  // not the account that registered
    EXPECT_TRUE(Outbox().empty());
}

TEST_F(Reports, AnUnreadableStoredOutboxIsEmpty) {
    // Covers text that is not JSON, a null list, a number where the account name belongs, an array
    // instead of an object, and empty text.
    const char* texts[] = {"not json", R"({"items":null})", R"({"items":[{"account":1}]})", "[]", ""};
    for (const char* text : texts) {
        store->Set(ReportOutbox::StoreKey, text);
        EXPECT_TRUE(ReportOutbox::Read(*store).items.empty()) << text;
    }
    // A well-formed list is read back, so the empty results above come from the bad texts and not
    // from a reader that finds nothing.
    store->Set(ReportOutbox::StoreKey, R"({"items":[{"account":"a","path":"/lap","json":"{}"}]})");
    EXPECT_EQ(ReportOutbox::Read(*store).items.size(), 1u);
}

}  // namespace
}  // namespace KagiroRacing::Testing
