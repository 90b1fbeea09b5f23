/*
 * Runs the ghost sync and the totals sync against requests answered by hand and a clock moved by
 * hand. A ghost sync downloads the service's ghost for one circuit, compares it with the stored
 * one, keeps the faster and uploads the local one if it wins. Answers are taken in on later
 * frames, so a test replies, steps, and then reads the store and the status line. Setting next and
 * trackIndex to zero makes a sync of the race's circuit due again.
 */
#include "services/ghost_cloud.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "services/account_client.h"
#include "services/personal_ghost.h"
#include "services/single_race_cloud.h"
#include "services/single_race_scores.h"
#include "tests/services/fake_plain_transport.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

using Testing::MakeGhost;

// Members are built in the order written: the scene before its object, the object before its
// components. Destruction runs the other way, so the store folder outlives the components that use
// it.
class CloudTest : public ::testing::Test {
protected:
    Testing::StoreFolder folder;
    Testing::FakePlainTransport web;
    Testing::FakeSession session{"monza"};
    engine::Scene scene;
    engine::SceneObject* object = scene.CreateObject("Kagiro Game");
    AccountClient* accounts = object->AddComponent<AccountClient>();
    GhostCloud* cloud = object->AddComponent<GhostCloud>();
    // Starts above zero so that a next of 0 already lies in the past and a sync is due.
    float now = 50.0f;

    void SetUp() override {
        accounts->game = &session;
        accounts->transport = &web;
        cloud->game = &session;
        cloud->clock = [this] { return now; };
        // The start-up session check finds nobody; the test logs in by hand.
        Frame();
        // Failing the requests left open by the first frame lets the client settle before the user
        // is set by hand; a late reply could otherwise change that user again.
        for (auto& r : web.requests)
            if (!r->done) r->Answer(false, "");
        Frame();
        accounts->User = AccountUser{"pumo", "Team", "", 2, true, false};
    }
    // The clock and the scene move separately: Frame() steps once without passing time, and
    // Frame(14.0f) passes 14 s in a single step.
    void Frame(float seconds = 0.0f) {
        now += seconds;
        scene.Step(1.0f / 60.0f);
    }
    // The next request to a path, waiting a few frames for it.
    Testing::FakeFetch* Next(const std::string& path, size_t after) {
        // Looks before it steps, and skips requests older than `after`, so an earlier sync can't
        // match. Ten frames without a match give nullptr, which tests also use to show that
        // nothing was sent. The raw pointer stays valid because the transport keeps its own
        // reference.
        for (int i = 0; i < 10; ++i) {
            for (size_t k = after; k < web.requests.size(); ++k)
                if (web.requests[k]->url.find(path) != std::string::npos) return web.requests[k].get();
            Frame();
        }
        return nullptr;
    }
    // Without a ghost the key is left out, giving {"ok":true}, which is how the service says it
    // has none.
    static std::string GhostReply(const std::optional<GhostLap>& ghost, bool ok = true) {
        std::string text = std::string(R"({"ok":)") + (ok ? "true" : "false");
        if (ghost) text += ",\"ghost\":" + engine::Json::ToJson(*ghost);
        return text + "}";
    }
    std::string Key() const { return PersonalGhost::Key("pumo", "monza"); }
    std::optional<GhostLap> Local() { return PersonalGhost::Load(Key(), "pumo", "monza"); }
};

TEST_F(CloudTest, TheFasterGhostWinsOnEitherSide) {
    struct Case {
        const char* name;
        std::optional<float> local;
        std::optional<float> server;
        bool upload;
        std::optional<float> after;
    } cases[] = {
        {"local faster", 412.3f, 415.0f, true, 412.3f},
        {"server faster", 415.0f, 412.3f, false, 412.3f},
        {"equal", 415.0f, 415.0f, false, 415.0f},
        {"no server ghost", 412.3f, std::nullopt, true, 412.3f},
        {"no ghost at all", std::nullopt, std::nullopt, false, std::nullopt},
        {"server only", std::nullopt, 420.0f, false, 420.0f},
    };
    for (const Case& c : cases) {
        // Clears what the case before stored, which matters most for the two cases that start
        // without a local ghost.
        folder.Store().Delete(Key());
        if (c.local) PersonalGhost::Save(Key(), MakeGhost("pumo", "monza", *c.local));
        // A marker: a sync that ends without an upload must leave the status line as it was.
        cloud->Status = "before";
        cloud->next = 0.0f;
        cloud->trackIndex = 0;
        const size_t sent = web.Count();
        Testing::FakeFetch* download = Next("/ghost5?track=monza", sent);
        ASSERT_NE(download, nullptr) << c.name;
        EXPECT_EQ(download->method, "GET");
        EXPECT_EQ(download->maxReplyBytes, AccountClient::GhostReplyBytes);
        download->Reply(200, GhostReply(c.server ? std::optional(MakeGhost("pumo", "monza", *c.server)) : std::nullopt));
        // When no upload is due this steps ten frames before giving up, which also gives a
        // downloaded ghost time to be stored before Local() is read.
        Testing::FakeFetch* upload = Next("/best-run", sent);
        EXPECT_EQ(upload != nullptr, c.upload) << c.name;
        if (upload != nullptr) {
            GhostUpload body;
            ASSERT_TRUE(engine::Json::TryFromJson(upload->body, body)) << c.name;
            EXPECT_EQ(body.track, "monza");
            EXPECT_FLOAT_EQ(body.ghost.duration, *c.local);
            // The service answers an upload with the ghost it now holds, here the one just sent.
            upload->Reply(200, GhostReply(body.ghost));
            Frame();
            Frame();
            EXPECT_EQ(cloud->Status, "最佳总成绩与幽灵已一并同步 · 蒙扎") << c.name;
        } else {
            EXPECT_EQ(cloud->Status, "before") << c.name;
        }
        const auto local = Local();
        EXPECT_EQ(local.has_value(), c.after.has_value()) << c.name;
        if (local && c.after) EXPECT_FLOAT_EQ(local->duration, *c.after) << c.name;
        // A sync that left busy set would block the next one.
        EXPECT_FALSE(cloud->busy) << c.name;
    }
}

// A service ghost as fast as the local one, downloaded or answered to an upload, leaves the local ghost as
// it was (the two differ only in their livery).
TEST_F(CloudTest, AGhostOfEqualTimeKeepsTheLocalOne) {
    GhostLap other = MakeGhost("pumo", "monza", 412.3f);
    other.liveryName = "Ferrari";
    struct Case {
        const char* name;
        std::optional<GhostLap> download;  // the service's ghost; none: it has none, the local one goes up
        bool upload;
    } cases[] = {
        {"downloaded", other, false},
        {"answered to the upload", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonalGhost::Save(Key(), MakeGhost("pumo", "monza", 412.3f));
        cloud->next = 0.0f;
        cloud->trackIndex = 0;
        const size_t sent = web.Count();
        Testing::FakeFetch* download = Next("/ghost5?track=monza", sent);
        ASSERT_NE(download, nullptr);
        download->Reply(200, GhostReply(c.download));
        Testing::FakeFetch* upload = Next("/best-run", sent);
        ASSERT_EQ(upload != nullptr, c.upload);
        if (upload != nullptr) {
            upload->Reply(200, GhostReply(other));
            Frame();
            Frame();
            EXPECT_EQ(cloud->Status, "最佳总成绩与幽灵已一并同步 · 蒙扎");
        }
        ASSERT_TRUE(Local().has_value());
        // The livery from MakeGhost; "Ferrari" here would mean that a ghost of equal time had been
        // written over it.
        EXPECT_EQ(Local()->liveryName, "Mercedes");
        EXPECT_FALSE(cloud->busy);
    }
}

// Three things go wrong in turn over the same stored ghost of 412.3 s, which has to come through
// each of them. The first two are reported with the promise of a retry; the change of account also
// has to suppress the upload.
TEST_F(CloudTest, FailuresAndForeignRepliesKeepTheLocalGhost) {
    PersonalGhost::Save(Key(), MakeGhost("pumo", "monza", 412.3f));
    // A failed download.
    Next("/ghost5", 0)->Reply(500, R"({"ok":false,"error":"维护中"})");
    Frame();
    Frame();
    // The service's error text is placed inside the status line.
    EXPECT_EQ(cloud->Status, "幽灵云同步失败：维护中；将重试");
    // A server ghost that fails validation (another owner) is not stored; the local one goes up.
    cloud->next = 0.0f;
    cloud->trackIndex = 0;
    size_t sent = web.Count();
    GhostLap foreign = MakeGhost("someone", "monza", 500.0f);
    Next("/ghost5", sent)->Reply(200, GhostReply(foreign));
    Testing::FakeFetch* upload = Next("/best-run", sent);
    ASSERT_NE(upload, nullptr);
    // Status 200 doesn't make the upload a success: a body that can't be read is reported with the
    // same text as an unreachable service.
    upload->Reply(200, "not json");
    Frame();
    Frame();
    EXPECT_EQ(cloud->Status, "幽灵上传失败：无法连接账号服务，请检查网络后重试；游客仍可游玩。；将重试");
    EXPECT_FLOAT_EQ(Local()->duration, 412.3f);
    // Another account logs in during the download: the reply is dropped.
    cloud->next = 0.0f;
    cloud->trackIndex = 0;
    sent = web.Count();
    Testing::FakeFetch* download = Next("/ghost5", sent);
    ASSERT_NE(download, nullptr);
    // The account changes after the request has gone out and before its answer, so the reply
    // belongs to a user who is no longer signed in.
    accounts->User = AccountUser{"kelvirath", "Other", "", 1, true, false};
    // 300.0 would beat 412.3, so the stored time would change if this reply were accepted.
    download->Reply(200, GhostReply(MakeGhost("pumo", "monza", 300.0f)));
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(Local()->duration, 412.3f);
    EXPECT_EQ(Next("/best-run", sent), nullptr);
}

TEST_F(CloudTest, SyncsCycleThroughTheCircuitsAndWaitForTheMenu) {
    EXPECT_EQ(GhostCloud::CircuitAt(0, "monza"), "monza");
    std::vector<std::string> cycle;
    for (int i = 0; i < 14; ++i) cycle.push_back(GhostCloud::CircuitAt(i, "monza"));
    // Even steps return the race's own circuit, and odd steps walk a list of six. Step 7 is the
    // fourth odd one and gives spa; step 13 is the seventh and wraps round to silverstone.
    EXPECT_EQ(cycle, (std::vector<std::string>{"monza", "silverstone", "monza", "monaco", "monza", "monza", "monza",
                                               "spa", "monza", "interlagos", "monza", "kagiro", "monza",
                                               "silverstone"}));
    // The first sync, then nothing for 15 s; nothing while racing; at once after a new record.
    size_t sent = web.Count();
    Next("/ghost5?track=monza", sent)->Reply(200, GhostReply(std::nullopt));
    Frame();
    sent = web.Count();
    // 14 s is just short of the 15 s pause, and the frames inside Next() add no time.
    Frame(14.0f);
    EXPECT_EQ(Next("/ghost5", sent), nullptr);
    session.state = RaceState::Racing;
    // Now 19 s have passed, so the sync is overdue and racing is what holds it back. It goes out
    // below as soon as the state changes, with no further time passing.
    Frame(5.0f);
    EXPECT_EQ(Next("/ghost5", sent), nullptr);
    session.state = RaceState::Finished;
    Testing::FakeFetch* second = Next("/ghost5?track=silverstone", sent);
    ASSERT_NE(second, nullptr);
    second->Reply(200, GhostReply(std::nullopt));
    Frame();
    // The clock hasn't moved since the last sync, so the request that follows comes from this call
    // and not from the pause running out.
    cloud->RecordReady();
    EXPECT_EQ(cloud->Status, "幽灵已存本机，等待上传");
    EXPECT_NE(Next("/ghost5?track=monza", web.Count()), nullptr);
    // Signed out: no sync.
    accounts->User.reset();
    cloud->next = 0.0f;
    sent = web.Count();
    Frame(20.0f);
    EXPECT_EQ(Next("/ghost5", sent + 1), nullptr);
}

// The totals for a circuit are built from two sources: five-lap rows from the service and the time
// of the stored ghost. Both end up in the local history and in the account's visible list.
TEST_F(CloudTest, TotalsMergeTheServicesFiveLapRowsAndTheStoredGhost) {
    engine::SceneObject* records = scene.CreateObject(SingleRaceCloud::ObjectName);
    auto* totals = records->AddComponent<SingleRaceCloud>();
    totals->clock = [this] { return now; };
    // With the ghost sync off, the ghost's time can reach the totals just through the code under
    // test.
    cloud->SetEnabled(false);
    PersonalGhost::Save(Key(), MakeGhost("pumo", "monza", 430.0f));
    accounts->Page = PortalPage::Profile;
    accounts->FilterTrack = "monza";
    const size_t sent = web.Count();
    Frame();  // finds the game
    Testing::FakeFetch* fetch = Next("/single-races?track=monza", sent);
    ASSERT_NE(fetch, nullptr);
    // A is the row that fits; B has three laps and C is on another circuit.
    fetch->Reply(200, R"({"ok":true,"singles":[)"
                      R"({"team":"A","track":"monza","date":"2026-01-01T00:00:00Z","laps":5,"seconds":420.5},)"
                      R"({"team":"B","track":"monza","laps":3,"seconds":200},)"
                      R"({"team":"C","track":"spa","laps":5,"seconds":400}]})");
    Frame();
    Frame();
    const auto rows = SingleRaceScores::Load("pumo", "monza", 5);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].seconds, 420.5);
    EXPECT_EQ(rows[0].team, "A");
    EXPECT_DOUBLE_EQ(rows[1].seconds, 430.0);  // from the stored ghost
    EXPECT_EQ(accounts->Trials.size(), 2u);
    // C is dropped, not filed under its own circuit.
    EXPECT_TRUE(SingleRaceScores::Load("pumo", "spa", 5).empty());
    // No time has passed since the reply, so the next fetch is due at 50 + 15 = 65.
    EXPECT_EQ(totals->next, now + 15.0f);
}

}  // namespace
}  // namespace KagiroRacing
