/*
 * Drives the account client through sign-in, sign-out, start-up, profile and score-board calls,
 * with a fake web giving the replies. An action sets the client busy and sends one request; the
 * reply takes effect over later frames, so the tests step until Busy or Ready changes before they
 * look. Results are read from the client's page and message, the race session's team and layouts,
 * the settings file and the recorded requests. The responder has to be in place before Start(),
 * which sends the session check; a null responder leaves that request open until the test answers
 * it.
 */
#include "services/tuning_client.h"
#include "tests/services/account_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using Session = AccountTest;

// The token as a fresh reader of the store's file finds it.
std::string StoredToken(const engine::testing::TempDir& folder) {
    return engine::KeyValueStore(folder.Path() / "settings.json").Get(AccountClient::TokenKey, "<none>");
}

// Login and registration share one path through Authenticate and differ in the address, so one
// table covers both. Each case builds the fixture anew, because a token or livery left by the case
// before would hide a missing write.
TEST_F(Session, LoginAndRegisterOutcomes) {
    struct Case {
        const char* name;
        bool registering;
        std::string reply;
        PortalPage page;
        std::string message;
        bool loggedIn;
        // Expected team of the first car after the reply. It starts at 1, so 4 means the livery
        // came from the account. The first case also carries 4 in its reply, but its flag says no
        // team has been chosen, so the car stays at 1.
        int team;
    };
    const Case cases[] = {
        {"no team yet", false, UserReply("ann", false, 4, "", "t1"), PortalPage::Profile, "请设置自己的车队名称和配色。",
         true, 1},
        {"team set", false, UserReply("ann", true, 4, "验证原名", "t1"), PortalPage::Settings, "登录成功", true, 4},
        {"registered", true, UserReply("bob", false, 0, "", "t1"), PortalPage::Profile, "请设置自己的车队名称和配色。",
         true, 1},
        {"refused", false, R"({"ok":false,"error":"E"})", PortalPage::Entry, "E", false, 1},
    };
    for (const Case& c : cases) {
        Init({});
        session = FakeSession{};
        session.setup.teams[0] = 1;
        web = FakeWeb{};
        // A bare ok names no user, so the start-up check leaves the client signed out and ready
        // for the login below.
        web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Ok(); };
        Start();
        // The tuning client beside it, idle (no session of its own): a login asks it for a fetch now.
        TuningClient* tuning = client->Object().AddComponent<TuningClient>();
        // A marker value far from zero: a successful login sets it to 0, which makes the tuning
        // fetch due at once, while a refused one leaves 99.
        tuning->next = 99.0f;
        // Swapped after Start(), or the session check would receive the login reply. The lambda
        // holds c by reference, which is fine while the request ends within this turn of the loop.
        web.responder = [&](const FakeWeb::Sent&) { return FakeWeb::Reply{200, c.reply}; };
        // Drops the start-up request so that index 0 below is the login itself.
        web.sent.clear();
        client->Authenticate("  ann", "password1", c.registering);
        EXPECT_TRUE(client->Busy) << c.name;
        EXPECT_EQ(client->Message, "正在验证…") << c.name;
        client->Authenticate("ann", "again", c.registering);  // ignored while busy
        ASSERT_TRUE(StepUntil([&] { return !client->Busy; })) << c.name;

        ASSERT_EQ(web.sent.size(), 1u) << c.name;
        EXPECT_EQ(web.sent[0].Path(), c.registering ? "/register" : "/login") << c.name;
        // The id goes out with its leading blanks, just as typed. The password shows that the
        // first call was the one sent and that "again" was dropped.
        EXPECT_EQ(web.sent[0].body, R"({"id":"  ann","password":"password1","native":true})") << c.name;
        EXPECT_EQ(client->Page, c.page) << c.name;
        EXPECT_EQ(client->Message, c.message) << c.name;
        EXPECT_EQ(client->LoggedIn(), c.loggedIn) << c.name;
        EXPECT_EQ(session.setup.teams[0], c.team) << c.name;
        // A refusal leaves the key unwritten, so the file yields the fallback, while
        // SessionToken() reports a missing token as empty text.
        EXPECT_EQ(StoredToken(folder), c.loggedIn ? "t1" : "<none>") << c.name;
        EXPECT_EQ(client->SessionToken(), c.loggedIn ? "t1" : "") << c.name;
        const bool withTeam = c.team == 4;
        // The grid is redrawn just when the livery changes hands, which in this table is the one
        // case that ends on team 4.
        EXPECT_EQ(session.gridRefreshes, withTeam ? 1 : 0) << c.name;
        EXPECT_EQ(tuning->next, c.loggedIn ? 0.0f : 99.0f) << c.name;
        if (c.loggedIn) {
            ASSERT_FALSE(session.layouts.empty());
            EXPECT_EQ(session.layouts.back().first, client->User->id) << c.name;
        }
    }
}

// A sign-out takes effect once the service has confirmed it. The first half answers 500 and
// expects user and token to survive; the second half answers ok and expects both to be gone,
// together with the race id and the loaded trials.
TEST_F(Session, SignOutKeepsTheLoginUnlessTheServiceAgrees) {
    Start();
    LogIn("ann");
    // The race id and the trial row are put in by hand so that the accepted sign-out has something
    // to clear.
    client->ActiveRaceId = "r1";
    client->Trials.push_back({});
    web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Reply{500, R"({"ok":false,"error":"down"})"}; };
    client->Logout();
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->Message, "down");
    EXPECT_EQ(StoredToken(folder), "tok-ann");

    web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Ok(); };
    // Emptied so that the count of one further down belongs to the accepted sign-out alone.
    session.layouts.clear();
    client->Logout();
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_EQ(client->Page, PortalPage::Entry);
    EXPECT_EQ(client->Message, "已退出登录");
    EXPECT_EQ(StoredToken(folder), "");
    EXPECT_EQ(client->SessionToken(), "");
    EXPECT_FALSE(client->ActiveRaceId);
    EXPECT_TRUE(client->Trials.empty());
    ASSERT_EQ(session.layouts.size(), 1u);
    // An empty id with an empty layout is how the session is told to go back to the default
    // controls.
    EXPECT_EQ(session.layouts[0], std::make_pair(std::string(), std::string()));
}

// The stored token is sent as a bearer header, and the reply decides between the settings page and
// the entry page. Each case ends with Ready set, even when the service can't be reached, so a dead
// network doesn't hold up the game.
TEST_F(Session, StartUpChecksTheStoredSession) {
    struct Case {
        const char* name;
        FakeWeb::Reply reply;
        PortalPage page;
        std::string message;
        bool loggedIn;
    };
    // A user with an empty id counts as signed out, the same as a reply with no user at all. Both
    // pass without a message, while a failed connection shows the client's Unreachable text.
    const Case cases[] = {
        {"signed in", FakeWeb::Ok(UserReply("ann", true, 3, "T")), PortalPage::Settings, "", true},
        {"no session", FakeWeb::Ok(R"({"ok":true,"user":{"id":""}})"), PortalPage::Entry, "", false},
        {"no user at all", FakeWeb::Ok(), PortalPage::Entry, "", false},
        {"unreachable", FakeWeb::Down(), PortalPage::Entry, std::string(AccountClient::Unreachable), false},
    };
    for (const Case& c : cases) {
        Init({});
        // The token has to be stored before Start(), since the check sent there already carries
        // it.
        store->Set(AccountClient::TokenKey, "stored");
        store->Save();
        web = FakeWeb{};
        // With no responder the request stays open, which is the one moment when Busy, not Ready
        // and the connecting message can be seen together.
        web.responder = nullptr;
        Start();
        EXPECT_TRUE(client->Busy) << c.name;
        EXPECT_FALSE(client->Ready) << c.name;
        EXPECT_EQ(client->Message, "正在连接账号服务…") << c.name;
        web.Answer(0, c.reply);
        ASSERT_TRUE(StepUntil([&] { return client->Ready; })) << c.name;
        ASSERT_EQ(web.sent.size(), 1u) << c.name;
        EXPECT_EQ(web.sent[0].Path(), "/session") << c.name;
        EXPECT_EQ(web.sent[0].Header("Authorization"), "Bearer stored") << c.name;
        EXPECT_FALSE(client->Busy) << c.name;
        EXPECT_EQ(client->Page, c.page) << c.name;
        EXPECT_EQ(client->Message, c.message) << c.name;
        EXPECT_EQ(client->LoggedIn(), c.loggedIn) << c.name;
    }
}

// Guest() may be pressed while the session check is under way. The page changes at once, but Ready
// waits for the reply, and that reply may then neither sign the player in nor move the page.
TEST_F(Session, AGuestChoiceWinsOverALateSessionReply) {
    web.responder = nullptr;  // the session check stays open
    Start();
    client->Guest();
    EXPECT_EQ(client->Page, PortalPage::Settings);
    EXPECT_EQ(client->Message, "");
    EXPECT_FALSE(client->Ready);
    // The same kind of reply signs the player in during a normal start-up, so it is the guest
    // choice that makes it count for nothing here.
    web.Answer(0, FakeWeb::Ok(UserReply("ann", true, 3, "T")));
    ASSERT_TRUE(StepUntil([&] { return client->Ready; }));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_EQ(client->Page, PortalPage::Settings);
    EXPECT_EQ(client->Message, "");
    EXPECT_FALSE(client->Busy);
}

// With this switch the session lives in memory: the stored token is not sent at start-up, a new
// one is usable but not saved, and a sign-out doesn't blank the old one. "stored" therefore has to
// survive the whole test.
TEST_F(Session, VerifyOnlineNeitherReadsNorWritesTheToken) {
    Init({"-verify-online"});
    store->Set(AccountClient::TokenKey, "stored");
    store->Save();
    web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Ok(); };
    Start();
    EXPECT_TRUE(client->EphemeralSession());
    ASSERT_TRUE(StepUntil([&] { return client->Ready; }));
    // The file does hold a token at this point, so the missing header shows that it was not used.
    EXPECT_FALSE(web.sent[0].Header("Authorization"));
    LogIn("ann");
    EXPECT_EQ(client->SessionToken(), "tok-ann");
    EXPECT_EQ(StoredToken(folder), "stored");
    client->Logout();
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_EQ(StoredToken(folder), "stored");
}

// The flag has to be set before Start(). The client becomes ready on the settings page by itself,
// and the five frames give a stray request time to show up in web.sent.
TEST_F(Session, VerificationModeMakesNoRequest) {
    session.verification = true;
    Start();
    Frames(5);
    EXPECT_TRUE(client->Ready);
    EXPECT_EQ(client->Page, PortalPage::Settings);
    EXPECT_EQ(client->Message, "");
    EXPECT_TRUE(web.sent.empty());
}

// Both saves return a whole user, but they apply different parts of it: saving controls passes on
// the layout, saving the profile also changes the livery and redraws the grid. A refused save
// changes neither the user nor the car.
TEST_F(Session, ProfileAndControlsUpdateTheUser) {
    Start();
    LogIn("ann", true, 2);
    ASSERT_EQ(session.setup.teams[0], 2);
    // The login may have redrawn the grid already, so later counts are compared with this one.
    const int refreshes = session.gridRefreshes;

    web.responder = [](const FakeWeb::Sent& s) {
        ApiReply reply;
        reply.ok = true;
        // Team 6 is returned for both paths on purpose: after SaveControls the car must still show
        // 2, and after SaveProfile it must show 6.
        reply.user = {"ann", "新车队", s.Path() == "/controls" ? "layout-2" : "", 6, true, false};
        return FakeWeb::Ok(engine::Json::ToJson(reply));
    };
    client->SaveControls("layout-2");
    EXPECT_EQ(client->Message, "正在保存按键位置…");
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_EQ(web.sent.back().body, R"({"controls":"layout-2"})");
    EXPECT_EQ(client->Message, "按键位置已保存到账号。");
    EXPECT_EQ(session.layouts.back(), std::make_pair(std::string("ann"), std::string("layout-2")));
    EXPECT_EQ(session.setup.teams[0], 2) << "saving the layout leaves the livery alone";
    EXPECT_EQ(session.gridRefreshes, refreshes);

    client->SaveProfile("新车队", 6);
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_EQ(web.sent.back().body, R"({"team":"新车队","skin":6})");
    EXPECT_EQ(client->Message, "车队资料已保存；历史记录保留原参赛名称。");
    EXPECT_EQ(client->User->team, "新车队");
    EXPECT_EQ(session.setup.teams[0], 6);
    EXPECT_EQ(session.gridRefreshes, refreshes + 1);

    web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Reply{400, R"({"ok":false,"error":"名称无效"})"}; };
    client->SaveProfile("<b>", 1);
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    // The service's own error text is what the player sees.
    EXPECT_EQ(client->Message, "名称无效");
    EXPECT_EQ(client->User->team, "新车队");
    EXPECT_EQ(session.setup.teams[0], 6);
}

// Two conditions must hold together: the flag from the service and an id on the client's list.
// "PUMO" passes, so case is ignored; "other" fails despite the flag, and "pumo" fails without it.
TEST_F(Session, DesignerRightsNeedTheFlagAndAConfiguredId) {
    struct Case {
        bool flag;
        const char* id;
        bool designer;
    };
    const Case cases[] = {{true, "PUMO", true}, {true, "kelvirath", true}, {true, "other", false},
                          {false, "pumo", false}};
    Start();
    for (const Case& c : cases) {
        client->User = AccountUser{c.id, "T", "", 0, true, c.flag};
        EXPECT_EQ(client->Designer(), c.designer) << c.id << " " << c.flag;
    }
    // With nobody signed in the answer is no, without reading an id.
    client->User.reset();
    EXPECT_FALSE(client->Designer());
}

// Service rows are filtered by the client itself: a row has to be on the filtered circuit and over
// five laps to join the local totals. The lap filter goes into the query and applies to the races,
// not to those totals.
TEST_F(Session, BoardsMergeOnlyFiveLapRowsOfTheCircuit) {
    Start();
    LogIn("ann");
    session.setup.trackId = "monza";
    session.setup.laps = 3;
    // The local history: a five-lap and a three-lap total on monza.
    SingleRaceScores::Save("ann", "monza", 5, 401.5, "T", "d");
    SingleRaceScores::Save("ann", "monza", 3, 240.0, "T", "d");
    web.responder = [](const FakeWeb::Sent& s) {
        ApiReply reply;
        // Ok is true just for paths that begin with /boards, so a request to another address would
        // come back as refused.
        reply.ok = s.Path().rfind("/boards", 0) == 0;
        // One row per rule: A fits, B is on another circuit, C is on the right circuit but over
        // three laps. The same rows come back whatever the query asks.
        reply.singles = {{"A", "monza", "2024-05-01T12:30:00Z", 0, 5, 0, 400.0},
                         {"B", "spa", "2024-05-01T12:30:00Z", 0, 5, 0, 390.0},
                         {"C", "monza", "2024-05-01T12:30:00Z", 0, 3, 0, 240.0}};
        reply.races = {{"验证原名", "monza", "2024-05-01T12:30:00Z", 2, 3, 0, 250.125}};
        return FakeWeb::Ok(engine::Json::ToJson(reply));
    };
    web.sent.clear();
    client->OpenProfile();
    EXPECT_EQ(client->Page, PortalPage::Profile);
    EXPECT_EQ(client->Message, "正在读取成绩…");
    // The filters start from the race setup, here monza over three laps.
    EXPECT_EQ(client->FilterTrack, "monza");
    EXPECT_EQ(client->FilterLaps, 3);
    client->LoadBoards();  // busy: nothing more is sent
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    ASSERT_EQ(web.sent.size(), 1u);
    EXPECT_EQ(web.sent[0].Path(), "/boards?track=monza&laps=3");
    // The service's five-lap monza row joins the local five-lap total, fastest first.
    ASSERT_EQ(client->Trials.size(), 2u);
    // 400.0 from the service comes before the local 401.5.
    EXPECT_EQ(client->Trials[0].team, "A");
    EXPECT_EQ(client->Trials[0].seconds, 400.0);
    EXPECT_EQ(client->Trials[1].team, "T");
    for (const ScoreRow& row : client->Trials) EXPECT_EQ(row.laps, 5) << "the totals stay five-lap whatever the filter";
    EXPECT_EQ(SingleRaceScores::Load("ann", "monza", 3).size(), 1u) << "no three-lap row is merged";
    ASSERT_EQ(client->Races.size(), 1u);
    EXPECT_EQ(client->Races[0].seconds, 250.125);
    EXPECT_EQ(client->Message, "");

    // The circuit filter now differs from the race setup, and the merge follows the filter: B is
    // taken this time and A is left out.
    client->FilterTrack = "spa";
    client->LoadBoards();
    ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
    EXPECT_EQ(web.sent.back().Path(), "/boards?track=spa&laps=3");
    ASSERT_EQ(client->Trials.size(), 1u);
    EXPECT_EQ(client->Trials[0].team, "B");
    // Merged rows are written to the local history as well, not just shown.
    EXPECT_EQ(SingleRaceScores::Load("ann", "spa", 5).size(), 1u);
}

// Playing as a guest drops the user and the race id from memory but leaves the token in the file,
// unlike Logout(), so a later start can pick the login up again.
TEST_F(Session, GuestPlaysWithTheDefaultLayoutAndKeepsTheToken) {
    Start();
    LogIn("ann");
    client->ActiveRaceId = "r";
    client->Guest();
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->ActiveRaceId);
    EXPECT_EQ(session.layouts.back(), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(StoredToken(folder), "tok-ann");
}

}  // namespace
}  // namespace KagiroRacing::Testing
