/*
 * Checks the release version and track best clients through whole scene frames, with a fake
 * transport, a fake session and a clock moved by hand in place of network and real time. A test
 * moves time with Frame, counts requests with Sent, answers the newest one through LastTo and
 * steps another frame before it looks at the outcome. The clients reach the clock, the online flag
 * and the session through lambdas and pointers bound in SetUp, so a changed fixture field counts
 * from the next frame on. Parsing, labels and refused replies are also tested by direct calls.
 */
#include <gtest/gtest.h>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/net/http_header.h"
#include "services/account_client.h"
#include "services/release_version_client.h"
#include "services/track_records_client.h"
#include "tests/services/fake_plain_transport.h"
#include "tests/common/offline_web.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

TEST(ReleaseVersion, ParsesAndComparesVersions) {
    using V = ReleaseVersionClient::Version;
    // Two to four parts are accepted and the absent ones count as 0, so "1.2" becomes {1, 2, 0,
    // 0}.
    EXPECT_EQ(ReleaseVersionClient::Parse("1.2"), (V{1, 2, 0, 0}));
    EXPECT_EQ(ReleaseVersionClient::Parse("2147483647.0.1.9"), (V{2147483647, 0, 1, 9}));
    // Each text breaks one rule: a letter, too few or too many parts, an empty text or part, a
    // value one above the 32-bit maximum, a sign, a space at either end, and a full-width digit,
    // which is not ASCII.
    for (const char* bad : {"1.2.x", "1", "1.2.3.4.5", "", "1..2", "2147483648.1", "-1.2", "+1.2", "1.2 ", " 1.2",
                            "１.2"})
        EXPECT_FALSE(ReleaseVersionClient::Parse(bad)) << bad;
    EXPECT_FALSE(ReleaseVersionClient::Parse(std::string(20, '1') + "." + std::string(20, '1')));
    // The second part is worth 0 and would fit an int, so here the length alone has to cause the
    // refusal.
    EXPECT_FALSE(ReleaseVersionClient::Parse("1." + std::string(39, '0')));  // 41 characters
    // Parts compare as numbers: 10 is above 9, although "1.10" sorts before "1.9.5" as text.
    EXPECT_TRUE(ReleaseVersionClient::IsNewer("1.10", "1.9.5"));
    EXPECT_FALSE(ReleaseVersionClient::IsNewer("1.2", "1.2.0.0"));
    EXPECT_FALSE(ReleaseVersionClient::IsNewer("1.2.0.0", "1.2"));
    // One unreadable side is enough for "not newer", so a bad version cannot raise a notice.
    EXPECT_FALSE(ReleaseVersionClient::IsNewer("1.3", "junk"));
}

class RecordsClients : public ::testing::Test {
protected:
    Testing::StoreFolder folder;
    Testing::OfflineWeb web;
    Testing::FakeSession session{"kagiro"};
    Testing::FakePlainTransport transport;
    // Declared after the session and the transport, so it is destroyed before them and the
    // components do not outlive what they point to.
    engine::Scene scene;
    engine::SceneObject* object = scene.CreateObject("Kagiro Game");
    AccountClient* accounts = object->AddComponent<AccountClient>();
    ReleaseVersionClient* version = object->AddComponent<ReleaseVersionClient>();
    TrackRecordsClient* records = object->AddComponent<TrackRecordsClient>();
    float now = 100.0f;
    bool online = true;

    void SetUp() override {
        accounts->game = &session;
        version->game = records->game = &session;
        version->transport = records->transport = &transport;
        // The lambdas capture the fixture, not a value, so a test can move `now` or switch
        // `online` in the middle of a poll.
        version->clock = records->clock = [this] { return now; };
        version->reachable = records->reachable = [this] { return online; };
        // Parse refuses a suffix such as "-beta", yet the notice test expects 1.10 to be an update
        // of this and 1.9.5 not to be.
        version->installed = "1.9.5-beta";
    }

    void Frame(float seconds = 0.0f) {
        // The clock moves before the step, so the components already see the new time. The step
        // itself stays at 1/60 s however far the clock jumps, and Frame() without an argument
        // handles a reply while the timers stand still.
        now += seconds;
        scene.Step(1.0f / 60.0f);
    }
    // The open GETs to a path.
    size_t Sent(const std::string& path) const {
        size_t n = 0;
        // Compares the end of the URL, so host and prefix do not matter. Answered requests still
        // count, which is why the tests expect totals that grow from 1 to 2 to 3.
        for (const auto& r : transport.requests)
            if (r->url.size() >= path.size() && r->url.compare(r->url.size() - path.size(), path.size(), path) == 0) ++n;
        return n;
    }
    // Searches from the newest request back and throws when there is none, which fails the test
    // instead of returning a dangling reference.
    Testing::FakeFetch& LastTo(const std::string& path) {
        for (auto it = transport.requests.rbegin(); it != transport.requests.rend(); ++it)
            if ((*it)->url.find(path) != std::string::npos) return **it;
        throw std::runtime_error("no request to " + path);
    }
};

TEST_F(RecordsClients, TheVersionNoticeFollowsItsReplies) {
    Frame();
    ASSERT_EQ(Sent("/online/version"), 1u);
    Testing::FakeFetch& first = LastTo("/online/version");
    EXPECT_EQ(engine::FindHeader(first.headers, "Cache-Control"), "no-cache");
    EXPECT_EQ(first.timeout, 5.0);
    EXPECT_EQ(first.url.find("/games/kagiro-racing/api/online/version") != std::string::npos, true) << first.url;
    first.Answer(true, R"({"version":"1.10"})");
    Frame();
    EXPECT_TRUE(version->HasUpdate);
    EXPECT_EQ(version->LatestVersion, "1.10");
    // Refused replies keep the notice as it was.
    for (const char* bad : {R"({"version":"1.2.x"})", "not json", R"({"version":12})", ""}) {
        EXPECT_FALSE(version->ApplyResponse(bad)) << bad;
        EXPECT_TRUE(version->HasUpdate);
        EXPECT_EQ(version->LatestVersion, "1.10");
    }
    // A good reply can also take the notice down: 1.9.5 is no newer than the installed version.
    EXPECT_TRUE(version->ApplyResponse(R"({"version":"1.9.5"})"));
    EXPECT_FALSE(version->HasUpdate);
}

TEST_F(RecordsClients, TheVersionPollKeepsItsTimers) {
    Frame();
    LastTo("/online/version").Answer(true, R"({"version":"2.0"})");
    Frame();
    // A good reply sets the next try 300 s ahead: nothing goes out at 299 s, and 1.5 s later, at
    // 300.5 s, the second request does.
    Frame(299.0f);
    EXPECT_EQ(Sent("/online/version"), 1u);
    Frame(1.5f);
    ASSERT_EQ(Sent("/online/version"), 2u);
    LastTo("/online/version").Answer(false, "");
    Frame();
    // After a failure the pause is 30 s, checked the same way at 29 s and 30.5 s.
    Frame(29.0f);
    EXPECT_EQ(Sent("/online/version"), 2u);
    Frame(1.5f);
    ASSERT_EQ(Sent("/online/version"), 3u);
    LastTo("/online/version").Answer(true, "{}");  // unreadable version: retried 30 s later
    Frame();
    // Offline: 5 s between tries and no request; back online: at once.
    online = false;
    // 31 s is past the 30 s retry, so only being offline holds the request back.
    Frame(31.0f);
    EXPECT_EQ(Sent("/online/version"), 3u);
    online = true;
    Frame(0.5f);
    EXPECT_EQ(Sent("/online/version"), 4u);
    LastTo("/online/version").Answer(true, R"({"version":"2.0"})");
    Frame();
    // Focus brings the next try forward; outside the menu and in verification mode nothing is sent.
    version->OnFocus(true);
    session.state = RaceState::Racing;
    Frame();
    EXPECT_EQ(Sent("/online/version"), 4u);
    session.state = RaceState::Menu;
    session.verification = true;
    Frame();
    EXPECT_EQ(Sent("/online/version"), 4u);
    // The try brought forward by the focus is held, not lost: the clock has not moved since, and
    // the first frame without either block sends it.
    session.verification = false;
    Frame();
    EXPECT_EQ(Sent("/online/version"), 5u);
}

std::string Bests(const std::vector<std::pair<std::string, double>>& rows, bool ok = true) {
    std::string text = std::string(R"({"ok":)") + (ok ? "true" : "false") + R"(,"records":[)";
    for (size_t i = 0; i < rows.size(); ++i)
        text += (i ? "," : "") + std::string(R"({"track":")") + rows[i].first + R"(","seconds":)" +
                std::to_string(rows[i].second) + "}";
    return text + "]}";
}

// One row for each of the six circuits. The 0 for monaco is a valid value and reads as "no record
// yet", as the label checks below show.
const std::vector<std::pair<std::string, double>> SixBests = {
    {"kagiro", 83.5}, {"silverstone", 90}, {"monaco", 0}, {"monza", 80}, {"spa", 105.25}, {"interlagos", 71}};

TEST_F(RecordsClients, BestTimesAreTakenWholeOrNotAtAll) {
    ASSERT_TRUE(records->Apply(Bests(SixBests)));
    // 83.5 s is one minute and 23.500 s.
    EXPECT_EQ(records->Label("kagiro"), "赛道纪录  01:23.500");
    EXPECT_EQ(records->Label("monaco"), "赛道纪录  ·  暂无记录");
    EXPECT_EQ(records->Label("nowhere"), "赛道纪录  ·  暂无记录");
    const std::vector<std::string> before = records->labels;
    // Takes the rows by value, so each refused reply starts from intact data and carries just its
    // own change.
    auto with = [](std::vector<std::pair<std::string, double>> rows, auto change) {
        change(rows);
        return rows;
    };
    // The doubled circuit replaces the last row, so there are still six rows and a count alone
    // would not catch it. A time of 39.9 s is refused as too short although 0 is accepted.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"five circuits", Bests(with(SixBests, [](auto& r) { r.pop_back(); }))},
        {"a circuit twice", Bests(with(SixBests, [](auto& r) { r.back().first = "kagiro"; }))},
        {"39.9 s", Bests(with(SixBests, [](auto& r) { r[2].second = 39.9; }))},
        {"negative", Bests(with(SixBests, [](auto& r) { r[2].second = -1; }))},
        {"ok false", Bests(SixBests, false)},
        {"no records", R"({"ok":true})"},
        {"a null row", R"({"ok":true,"records":[null]})"},
        {"seconds as text", R"({"ok":true,"records":[{"track":"kagiro","seconds":"83"}]})"},
        {"not json", "<html>"},
        {"huge exponent", Bests(with(SixBests, [](auto& r) { r[0].second = 1e300; })) + "x"},
    };
    for (const auto& [name, text] : refused) {
        EXPECT_FALSE(records->Apply(text)) << name;
        EXPECT_EQ(records->labels, before) << name;
    }
    // Rows of unknown circuits are ignored.
    EXPECT_TRUE(records->Apply(Bests(with(SixBests, [](auto& r) { r.push_back({"imola", 100}); }))));
}

TEST_F(RecordsClients, BestTimesPollOnEachMenuEntry) {
    Frame();
    ASSERT_EQ(Sent("/track-bests"), 1u);
    EXPECT_TRUE(LastTo("/track-bests").headers.empty());
    // A failure before any good reply marks every circuit unconnected.
    LastTo("/track-bests").Answer(false, "");
    Frame();
    EXPECT_EQ(records->Label("spa"), "赛道纪录  ·  暂未连接");
    Frame(29.0f);
    EXPECT_EQ(Sent("/track-bests"), 1u);
    Frame(1.5f);
    ASSERT_EQ(Sent("/track-bests"), 2u);
    LastTo("/track-bests").Answer(true, Bests(SixBests));
    Frame();
    EXPECT_EQ(records->Label("spa"), "赛道纪录  01:45.250");
    // After a good reply a failure keeps the labels.
    Frame(301.0f);
    ASSERT_EQ(Sent("/track-bests"), 3u);
    // The transfer succeeds but the body says ok false, and that counts as a failure too.
    LastTo("/track-bests").Answer(true, Bests(SixBests, false));
    Frame();
    EXPECT_EQ(records->Label("spa"), "赛道纪录  01:45.250");
    // Racing stops the poll; the next menu entry fetches at once, also in verification mode.
    session.state = RaceState::Racing;
    // The failed reply made a retry due after 30 s, so after 100 s only the race keeps it from
    // going out.
    Frame(100.0f);
    EXPECT_EQ(Sent("/track-bests"), 3u);
    session.state = RaceState::Menu;
    session.verification = true;
    Frame();
    EXPECT_EQ(Sent("/track-bests"), 4u);
    LastTo("/track-bests").Answer(true, Bests(SixBests));
    Frame();
    // Offline: 10 s between checks, nothing sent.
    online = false;
    // Makes the check due at once, without moving the clock through the rest of the interval.
    records->next = 0.0f;
    Frame();
    EXPECT_EQ(records->next, now + 10.0f);
    EXPECT_EQ(Sent("/track-bests"), 4u);
}

}  // namespace
}  // namespace KagiroRacing
