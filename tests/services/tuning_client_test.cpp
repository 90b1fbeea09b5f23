#include "services/tuning_client.h"

#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "services/account_client.h"
#include "tests/services/fake_plain_transport.h"
#include "tests/common/offline_web.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

class TuningClientTest : public ::testing::Test {
protected:
    Testing::StoreFolder folder;
    Testing::OfflineWeb web;
    Testing::FakeSession session{"monza"};
    Testing::FakePlainTransport transport;
    engine::Scene scene;
    engine::SceneObject* object = scene.CreateObject("Kagiro Game");
    AccountClient* accounts = object->AddComponent<AccountClient>();
    TuningClient* tuning = nullptr;
    float now = 10.0f;

    void SetUp() override { accounts->game = &session; }
    void TearDown() override {
        RaceRules rules;
        TyreTuning{}.Apply(rules);
    }
    // Adds the client (its start runs at the first frame).
    void Create() {
        tuning = object->AddComponent<TuningClient>();
        tuning->game = &session;
        tuning->transport = &transport;
        tuning->clock = [this] { return now; };
    }
    void Frame(float seconds = 0.0f) {
        now += seconds;
        scene.Step(1.0f / 60.0f);
    }
    // The next poll, answered.
    void Poll(const std::string& reply, bool success = true) {
        const size_t before = transport.Count();
        for (int i = 0; i < 400 && transport.Count() == before; ++i) Frame(0.05f);
        ASSERT_GT(transport.Count(), before);
        transport.Last().Answer(success, reply);
        Frame();
        Frame();
    }
    std::string Cache() { return folder.Store().Get("FormulaPublicConfig"); }
    const RaceRules& Rules() const { return session.context.rules; }
};

TEST_F(TuningClientTest, AGoodDocumentInTheMenuIsAppliedKeptAndCached) {
    Create();
    Frame();
    ASSERT_EQ(transport.Count(), 1u);
    EXPECT_NE(transport.Last().url.find("/games/kagiro-racing/api/online/tuning"), std::string::npos);
    EXPECT_TRUE(transport.Last().headers.empty());
    EXPECT_EQ(transport.Last().timeout, 5.0);
    EXPECT_EQ(transport.Last().maxReplyBytes, TuningClient::MaxReplyBytes);
    transport.Last().Answer(true, R"({"wetGrip":1.5,"gameName":"Nova","offRoadDrag":4})");
    Frame();
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 1.5f);
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadDrag, 4.0f);
    EXPECT_EQ(GameIdentity::Name, "Nova");
    EXPECT_FLOAT_EQ(tuning->Latest.wetGrip, 1.5f);
    EXPECT_EQ(Cache(), engine::Json::ToJson(tuning->Latest));
    // Polled every 3 s from the start of the fetch.
    Frame(2.9f);
    EXPECT_EQ(transport.Count(), 1u);
    Frame(0.2f);
    EXPECT_EQ(transport.Count(), 2u);
}

TEST_F(TuningClientTest, BadRepliesChangeNothing) {
    Create();
    Poll(R"({"wetGrip":1.25})");
    const std::string cache = Cache();
    const std::vector<std::pair<std::string, bool>> replies = {
        {R"({"wetGrip":1.5})", false},                  // transfer failed
        {"<html>busy</html>", true},                    // not JSON
        {R"({"wetGrip":"1.5"})", true},                 // wrong type
        {R"({"lobbyDefaultTyre":0.5})", true},          // not an integer
        {R"({"wetGrip":2.5,"offRoadDrag":6})", true},   // out of range in the menu
        {R"({"teamNames":["a","b"]})", true},           // seven names short
        {"null", true},
        {"[]", true},
        {"{\"gameName\":\"" + std::string(8 << 20, 'x') + "\"}", true},  // a huge body
    };
    for (const auto& [reply, success] : replies) {
        Poll(reply, success);
        EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 1.25f) << reply.substr(0, 40);
        EXPECT_FLOAT_EQ(tuning->Latest.wetGrip, 1.25f);
        EXPECT_EQ(Cache(), cache);
        EXPECT_EQ(GameIdentity::Name, "Veltaro");
    }
}

TEST_F(TuningClientTest, DuringAnOfflineRaceOnlyTheOffRoadValuesChange) {
    Create();
    Frame();
    transport.Last().Answer(false, "");
    session.state = RaceState::Racing;
    session.car->surfaceMultiplier = 0.5f;
    // Invalid as a whole (wet grip), valid on the road.
    Poll(R"({"wetGrip":2.5,"offRoadSpeedMultiplier":0.7,"offRoadDrag":6})");
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadMultiplier, 0.7f);
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadDrag, 6.0f);
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 0.98f);
    EXPECT_FLOAT_EQ(session.car->surfaceMultiplier, session.car->OffRoad() ? 0.7f : 1.0f);
    EXPECT_FLOAT_EQ(tuning->Latest.wetGrip, 2.5f);
    EXPECT_NE(Cache().find("\"wetGrip\":2.5"), std::string::npos);
    // At the next race start the whole document fails and the other rules stay.
    EXPECT_FALSE(tuning->ApplyFor("monza"));
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 0.98f);

    // In an online race nothing is polled.
    session.online = true;
    const size_t sent = transport.Count();
    Frame(10.0f);
    Frame(10.0f);
    EXPECT_EQ(transport.Count(), sent);
}

// A race on another circuit gets fresh rules: the last document that applied whole, with the off-road
// values taken during the race before.
TEST_F(TuningClientTest, ARaceOnAnotherCircuitStartsFromTheLastWholeDocument) {
    Create();
    Poll(R"({"wetGrip":1.5,"offRoadDrag":2})");
    session.state = RaceState::Racing;
    Poll(R"({"wetGrip":2.5,"offRoadSpeedMultiplier":0.7,"offRoadDrag":6})");
    ASSERT_FLOAT_EQ(Rules().vehicle.OffRoadDrag, 6.0f);
    session.state = RaceState::Menu;
    session.context.rules = RaceRules{};
    EXPECT_FALSE(tuning->ApplyFor("spa"));
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 1.5f);
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadDrag, 6.0f);
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadMultiplier, 0.7f);
    // A whole document in the menu replaces both.
    Poll(R"({"wetGrip":1.25})");
    session.context.rules = RaceRules{};
    EXPECT_TRUE(tuning->ApplyFor("monaco"));
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 1.25f);
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadDrag, RaceRules::Defaults().vehicle.OffRoadDrag);
}

// A document handed over directly (a live edit) takes the same road as a fetched one, is kept as the
// latest and leaves the cache alone; one that is bad on the road changes nothing.
TEST_F(TuningClientTest, AnAcceptedEditDuringARaceChangesTheRoadValuesWithoutCaching) {
    Create();
    Frame();
    transport.Last().Answer(false, "");
    session.state = RaceState::Racing;
    session.car->surfaceMultiplier = 0.5f;
    TyreTuning edit = tuning->Latest;
    edit.offRoadSpeedMultiplier = 0.47f;
    ASSERT_TRUE(tuning->Accept(edit));
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadMultiplier, 0.47f);
    EXPECT_FLOAT_EQ(session.car->surfaceMultiplier, session.car->OffRoad() ? 0.47f : 1.0f);
    EXPECT_FLOAT_EQ(tuning->Latest.offRoadSpeedMultiplier, 0.47f);
    EXPECT_EQ(Cache(), "");
    edit.offRoadSpeedMultiplier = 1.5f;
    EXPECT_FALSE(tuning->Accept(edit));
    EXPECT_FLOAT_EQ(Rules().vehicle.OffRoadMultiplier, 0.47f);
    EXPECT_FLOAT_EQ(tuning->Latest.offRoadSpeedMultiplier, 0.47f);
}

TEST_F(TuningClientTest, StartUpAppliesAValidCacheOnly) {
    folder.Store().Set("FormulaPublicConfig", R"({"wetGrip":2.5})");
    Create();
    Frame();
    EXPECT_FLOAT_EQ(tuning->Latest.wetGrip, 0.98f);
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 0.98f);
    scene.Destroy(tuning);
    Frame();

    folder.Store().Set("FormulaPublicConfig", R"({"wetGrip":1.75,"trackSettings":[{"id":"monza","values":{}}]})");
    Create();
    Frame();
    EXPECT_FLOAT_EQ(tuning->Latest.wetGrip, 1.75f);
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 1.75f);  // the top level, not the monza override
    ASSERT_TRUE(tuning->ApplyFor("monza"));
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 0.98f);
}

TEST_F(TuningClientTest, TheRaceStartWaitsForAFreshFetch) {
    Create();
    Frame();
    ASSERT_EQ(transport.Count(), 1u);  // a poll in flight
    int launches = 0;
    tuning->BeforeRace([&] { ++launches; });
    tuning->BeforeRace([&] { ++launches; });  // pressed again meanwhile: nothing
    Frame();
    EXPECT_EQ(transport.Count(), 1u);
    transport.Last().Answer(true, R"({"wetGrip":1.1})");
    Frame();
    Frame();
    ASSERT_EQ(transport.Count(), 2u);
    EXPECT_EQ(launches, 0);
    transport.Last().Answer(false, "");  // a failed fetch still starts, with the last good document
    Frame();
    Frame();
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(tuning->launchPending);
    EXPECT_FLOAT_EQ(Rules().tyres.WetGrip, 1.1f);

    // Leaving the menu before the fetch ends drops the start.
    tuning->BeforeRace([&] { ++launches; });
    Frame();
    Frame();
    session.state = RaceState::Countdown;
    transport.Last().Answer(true, "{}");
    Frame();
    Frame();
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(tuning->launchPending);
}

}  // namespace
}  // namespace KagiroRacing
