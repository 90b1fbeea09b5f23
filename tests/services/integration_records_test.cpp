// The records clients against the real local service on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/net/service_endpoint.h"
#include "engine/net/tls_trust.h"
#include "services/account_client.h"
#include "services/ghost_cloud.h"
#include "services/personal_ghost.h"
#include "services/release_version_client.h"
#include "services/track_records_client.h"
#include "services/tuning_client.h"
#include "services/web_transport.h"
#include "tests/common/local_service.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

// One game's clients on one object, pointed at the service, with their own store.
class Client {
public:
    explicit Client(Testing::LocalService& service) {
        folder.Store().Set(engine::ServiceEndpoint::UrlSetting, service.Url());
        engine::TlsTrust::SetExtraCaFile(service.CertFile().string());
        accounts = object->AddComponent<AccountClient>();
        accounts->game = &session;
    }
    ~Client() { engine::TlsTrust::SetExtraCaFile(""); }

    template <class T>
    T* Add() {
        T* component = object->AddComponent<T>();
        component->game = &session;
        return component;
    }
    // Runs frames until the condition holds (at most 15 s).
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            scene.Step(1.0f / 60.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    Testing::StoreFolder folder;
    Testing::FakeSession session{"monza"};
    engine::Scene scene;
    engine::SceneObject* object = scene.CreateObject("Kagiro Game");
    AccountClient* accounts = nullptr;
};

class RecordsService : public ::testing::Test {
protected:
    void TearDown() override {
        RaceRules rules;
        TyreTuning{}.Apply(rules);
    }
    Testing::LocalService service;
};

TEST_F(RecordsService, TheTuningDocumentIsAppliedWholeOrNotAtAll) {
    const auto file = service.Folder() / "tuning.json";
    std::ofstream(file) << R"({"wetGrip":1.5,"gameName":"Nova"})";
    service.SetArguments({"-tuning", file.string()});
    ASSERT_TRUE(service.Start()) << service.Output();
    Client game(service);
    TuningClient* tuning = game.Add<TuningClient>();
    ASSERT_TRUE(game.Until([&] { return tuning->Latest.wetGrip == 1.5f; }));
    EXPECT_FLOAT_EQ(game.session.context.rules.tyres.WetGrip, 1.5f);
    EXPECT_EQ(GameIdentity::Name, "Nova");
    const std::string cache = game.folder.Store().Get("FormulaPublicConfig");
    EXPECT_NE(cache.find("\"wetGrip\":1.5"), std::string::npos);

    // An out-of-range document never replaces the last good one; a good one does.
    std::ofstream(file) << R"({"wetGrip":2.5,"gameName":"Bad"})";
    for (int poll = 0; poll < 2; ++poll) {
        ASSERT_TRUE(game.Until([&] { return !tuning->Busy; }));
        tuning->RefreshNow();  // a whole fetch from here
        ASSERT_TRUE(tuning->Busy);
        ASSERT_TRUE(game.Until([&] { return !tuning->Busy; }));
    }
    EXPECT_FLOAT_EQ(game.session.context.rules.tyres.WetGrip, 1.5f);
    EXPECT_FLOAT_EQ(tuning->Latest.wetGrip, 1.5f);
    EXPECT_EQ(GameIdentity::Name, "Nova");
    EXPECT_EQ(game.folder.Store().Get("FormulaPublicConfig"), cache);
    std::ofstream(file) << R"({"wetGrip":1.25})";
    tuning->RefreshNow();
    ASSERT_TRUE(game.Until([&] { return tuning->Latest.wetGrip == 1.25f; }));
    EXPECT_EQ(GameIdentity::Name, "Veltaro");
}

// A tuning reply longer than the document can need is refused unread, however well it reads; the
// same document at its usual size is applied.
TEST_F(RecordsService, AnOversizedTuningReplyIsRefused) {
    const auto file = service.Folder() / "tuning.json";
    const auto document = [](std::size_t padding) {
        return R"({"wetGrip":1.75,"gameName":"Nova","note":")" + std::string(padding, 'x') + "\"}";
    };
    std::ofstream(file) << document(2 * 1024 * 1024);
    service.SetArguments({"-tuning", file.string()});
    ASSERT_TRUE(service.Start()) << service.Output();
    Client game(service);
    TuningClient* tuning = game.Add<TuningClient>();
    for (int poll = 0; poll < 2; ++poll) {
        ASSERT_TRUE(game.Until([&] { return !tuning->Busy; }));
        tuning->RefreshNow();
        ASSERT_TRUE(tuning->Busy);
        ASSERT_TRUE(game.Until([&] { return !tuning->Busy; }));
    }
    EXPECT_NE(tuning->Latest.wetGrip, 1.75f);
    EXPECT_TRUE(game.folder.Store().Get("FormulaPublicConfig").empty());
    std::ofstream(file) << document(1024);
    tuning->RefreshNow();
    ASSERT_TRUE(game.Until([&] { return tuning->Latest.wetGrip == 1.75f; }));
}

TEST_F(RecordsService, VersionNoticeAndBestTimes) {
    service.SetArguments({"-version", "2.4.1"});
    ASSERT_TRUE(service.Start()) << service.Output();
    Client game(service);
    ReleaseVersionClient* version = game.Add<ReleaseVersionClient>();
    version->installed = "2.3.9-rc1";
    TrackRecordsClient* records = game.Add<TrackRecordsClient>();
    ASSERT_TRUE(game.Until([&] { return version->LatestVersion == "2.4.1" && records->loaded; }));
    EXPECT_TRUE(version->HasUpdate);
    for (const auto& track : TrackCatalog::All())
        EXPECT_EQ(records->Label(track.Id), "赛道纪录  ·  暂无记录") << track.Id;
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The version poll's offline timer runs from the last transfer: one that got no reply makes the
// network unreachable (a check every 5 s instead of the 30 s retry), and the next reply makes it
// reachable again, which fetches at once.
TEST_F(RecordsService, TheOfflineTimerFollowsTheLastTransfer) {
    service.SetArguments({"-version", "2.4.1"});
    ASSERT_TRUE(service.Start()) << service.Output();
    Client game(service);
    game.folder.Store().Set(engine::ServiceEndpoint::UrlSetting,
                            "https://127.0.0.1:" + std::to_string(ClosedPort()));
    float now = 100.0f;
    ReleaseVersionClient* version = game.Add<ReleaseVersionClient>();
    version->clock = [&] { return now; };
    ASSERT_TRUE(game.Until([&] { return !WebTransport::Reachable(); }));
    ASSERT_TRUE(game.Until([&] { return !version->busy; }));
    game.scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(version->reachability);
    EXPECT_FLOAT_EQ(version->next, now + ReleaseVersionClient::OfflineSeconds);

    game.folder.Store().Set(engine::ServiceEndpoint::UrlSetting, service.Url());
    const std::shared_ptr<WebCall> other =
        WebTransport::Shared().Send("GET", AccountClient::ApiUrl() + "/online/tuning", {}, "", 5.0, TuningClient::MaxReplyBytes);
    ASSERT_TRUE(game.Until([&] { return other->Done(); }));
    EXPECT_TRUE(WebTransport::Reachable());
    ASSERT_TRUE(game.Until([&] { return version->LatestVersion == "2.4.1"; }));
    EXPECT_FLOAT_EQ(now, 100.0f);  // fetched on the change, not on a timer
}

// The best-times poll against a closed port: the failed fetch says "暂未连接", makes the network
// unreachable and retries in 30 s; while unreachable it only checks again every 10 s; once another
// transfer reaches the service it fetches the local service's times.
TEST_F(RecordsService, TheBestTimesPollWaitsWhileTheNetworkIsUnreachable) {
    ASSERT_TRUE(service.Start()) << service.Output();
    Client game(service);
    const auto reach = [&](const std::string& url) {
        game.folder.Store().Set(engine::ServiceEndpoint::UrlSetting, url);
        const std::shared_ptr<WebCall> call =
            WebTransport::Shared().Send("GET", AccountClient::ApiUrl() + "/track-bests", {}, "", 5.0, 16 * 1024);
        return game.Until([&] { return call->Done(); });
    };
    // The account client's start-up check is over: no other transfer ends meanwhile.
    ASSERT_TRUE(game.Until([&] { return game.accounts->Ready; }));
    ASSERT_TRUE(reach(service.Url()));
    ASSERT_TRUE(WebTransport::Reachable());
    game.folder.Store().Set(engine::ServiceEndpoint::UrlSetting, "https://127.0.0.1:" + std::to_string(ClosedPort()));
    float now = 100.0f;
    TrackRecordsClient* records = game.Add<TrackRecordsClient>();
    records->clock = [&] { return now; };
    ASSERT_TRUE(game.Until([&] { return records->busy; }));
    ASSERT_TRUE(game.Until([&] { return !records->busy; }));
    EXPECT_FALSE(WebTransport::Reachable());
    EXPECT_FALSE(records->loaded);
    EXPECT_EQ(records->Label("monza"), "赛道纪录  ·  暂未连接");
    EXPECT_FLOAT_EQ(records->next, 100.0f + TrackRecordsClient::RetrySeconds);

    now = 131.0f;
    game.scene.Step(1.0f / 60.0f);
    EXPECT_FALSE(records->busy);
    EXPECT_FLOAT_EQ(records->next, 131.0f + TrackRecordsClient::OfflineSeconds);

    ASSERT_TRUE(reach(service.Url()));
    ASSERT_TRUE(WebTransport::Reachable());
    now = 142.0f;
    game.scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(records->busy);
    ASSERT_TRUE(game.Until([&] { return records->loaded; }));
    EXPECT_EQ(records->Label("monza"), "赛道纪录  ·  暂无记录");
}

TEST_F(RecordsService, TheFasterGhostReachesTheOtherDevice) {
    ASSERT_TRUE(service.Start()) << service.Output();
    const GhostLap fast = Testing::MakeGhost("driver1", "monza", 412.3f, 3000);
    {
        // The first device holds the faster ghost and uploads it.
        Client game(service);
        GhostCloud* cloud = game.Add<GhostCloud>();
        ASSERT_TRUE(game.Until([&] { return game.accounts->Ready; }));
        game.accounts->Authenticate("driver1", "secret-pass", true);
        ASSERT_TRUE(game.Until([&] { return game.accounts->LoggedIn(); })) << game.accounts->Message;
        PersonalGhost::Save(PersonalGhost::Key("driver1", "monza"), fast);
        cloud->RecordReady();
        ASSERT_TRUE(game.Until([&] { return cloud->Status.rfind("最佳总成绩与幽灵已一并同步", 0) == 0; }))
            << cloud->Status;
    }
    {
        // The second device has a slower one; the service's faster ghost replaces it.
        Client game(service);
        GhostCloud* cloud = game.Add<GhostCloud>();
        ASSERT_TRUE(game.Until([&] { return game.accounts->Ready; }));
        game.accounts->Authenticate("driver1", "secret-pass", false);
        ASSERT_TRUE(game.Until([&] { return game.accounts->LoggedIn(); })) << game.accounts->Message;
        const std::string key = PersonalGhost::Key("driver1", "monza");
        PersonalGhost::Save(key, Testing::MakeGhost("driver1", "monza", 415.0f));
        cloud->next = 0.0f;
        ASSERT_TRUE(game.Until([&] {
            const auto local = PersonalGhost::Load(key, "driver1", "monza");
            return local && local->duration == 412.3f;
        }));
        const auto local = PersonalGhost::Load(key, "driver1", "monza");
        EXPECT_EQ(local->poses.size(), fast.poses.size());
        EXPECT_EQ(engine::Json::ToJson(*local), engine::Json::ToJson(fast));
    }
}

}  // namespace
}  // namespace KagiroRacing
