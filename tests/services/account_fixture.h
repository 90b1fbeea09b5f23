#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/io/json.h"
#include "engine/store/key_value_store.h"
#include "services/single_race_scores.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_setup.h"
#include "services/account_client.h"
#include "services/web_transport.h"
#include "tests/common/temp_dir.h"
#include "track/circuit.h"

namespace KagiroRacing::Testing {

// A scripted web service: every transfer is recorded, and answered by the responder, by the test
// (Answer) or never. A reply may arrive after a delay on the unscaled clock.
class FakeWeb : public WebTransport {
public:
    struct Reply {
        long status = 200;
        std::string body;
        // false: the service was not reached (connection failure, time-out).
        bool reached = true;
        double delaySeconds = 0.0;
    };
    struct Sent {
        std::string method;
        std::string url;
        engine::HttpHeaders headers;
        std::string body;
        double timeout = 0.0;
        std::size_t maxReplyBytes = 0;
        std::string Path() const {
            const std::string base = AccountClient::ApiUrl();
            return url.rfind(base, 0) == 0 ? url.substr(base.size()) : url;
        }
        std::optional<std::string> Header(const std::string& name) const { return engine::FindHeader(headers, name); }
    };

    // Null: the call stays open until answered.
    std::function<std::optional<Reply>(const Sent&)> responder;
    std::vector<Sent> sent;

    std::shared_ptr<WebCall> Send(std::string_view method, std::string_view url, const engine::HttpHeaders& headers,
                                  std::string_view body, double timeoutSeconds, std::size_t maxReplyBytes) override {
        Sent record{std::string(method), std::string(url), headers, std::string(body), timeoutSeconds, maxReplyBytes};
        auto call = std::make_shared<Call>();
        sent.push_back(record);
        calls.push_back(call);
        if (responder)
            if (std::optional<Reply> reply = responder(record)) call->Set(*reply);
        return call;
    }
    // Answers the open call number `index` (in send order).
    void Answer(size_t index, const Reply& reply) { calls.at(index)->Set(reply); }
    bool Open(size_t index) const { return !calls.at(index)->answered; }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const Sent& s : sent) paths.push_back(s.Path());
        return paths;
    }

    static Reply Ok(std::string body = R"({"ok":true})") { return {200, std::move(body)}; }
    static Reply Down() { return {0, "", false}; }

private:
    struct Call : WebCall {
        bool answered = false;
        Reply reply;
        double at = 0.0;
        void Set(const Reply& r) {
            answered = true;
            reply = r;
            at = engine::Time::UnscaledTime() + r.delaySeconds;
        }
        bool Done() const override { return answered && engine::Time::UnscaledTime() >= at; }
        bool Succeeded() const override { return Done() && reply.reached && reply.status / 100 == 2; }
        long Status() const override { return reply.reached ? reply.status : 0; }
        std::string Text() const override { return Done() ? reply.body : std::string(); }
        std::string Error() const override {
            if (!reply.reached) return "could not connect";
            return Succeeded() ? std::string() : "HTTP status " + std::to_string(reply.status);
        }
        void Cancel() override {}
    };
    std::vector<std::shared_ptr<Call>> calls;
};

// The session as the account flows see it, with a record of what they asked of it.
class FakeSession : public ServiceSession {
public:
    RaceState state = RaceState::Menu;
    RaceSetup setup;
    RaceCar* player = nullptr;
    bool verification = false;
    std::string cupTrack;

    std::vector<std::pair<std::string, std::string>> layouts;
    int gridRefreshes = 0;

    RaceState State() const override { return state; }
    std::string TrackId() const override { return setup.trackId; }
    RaceCar* Player() const override { return player; }
    const RaceSetup& Setup() const override { return setup; }
    void ChooseOwnTeam(int team) override { setup.ChooseTeam(0, team); }
    void UseSetup(const RaceSetup& next) override { setup = next; }
    bool VerificationMode() const override { return verification; }
    std::string ChampionshipTrack() const override { return cupTrack; }
    void RefreshGrid() override { ++gridRefreshes; }
    void LoadTouchLayout(const std::string& owner, const std::string& layout) override {
        layouts.emplace_back(owner, layout);
    }
};

// A successful reply carrying a user and a session token.
inline std::string UserReply(const std::string& id, bool hasTeam, int skin, const std::string& team,
                             const std::string& token = "") {
    ApiReply reply;
    reply.ok = true;
    reply.sessionToken = token;
    reply.user.id = id;
    reply.user.team = team;
    reply.user.skin = skin;
    reply.user.has_team = hasTeam;
    return engine::Json::ToJson(reply);
}

// An account client on its own scene object, with the fake service and session and a store in a
// fresh folder.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        Init({});
        // Unless a test says otherwise the service answers, with no session held.
        web.responder = [](const FakeWeb::Sent&) { return FakeWeb::Ok(); };
    }
    void TearDown() override {
        scene.reset();
        engine::App::CancelQuit();
        engine::Log::SetQuiet(false);
    }
    // Starts over with extra command-line arguments.
    void Init(std::vector<std::string> extra) {
        scene.reset();
        std::vector<std::string> arguments{"kagiro", "-headless", "-data-dir", folder.Path().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        engine::App::Init(arguments);
        engine::Log::SetQuiet(true);
        engine::Time::Reset();
        std::filesystem::remove(folder.Path() / "settings.json");
        store = std::make_unique<engine::KeyValueStore>(folder.Path() / "settings.json");
        scene = std::make_unique<engine::Scene>();
    }
    // A client that has run its start-up.
    AccountClient& Start() {
        client = scene->CreateObject("Accounts")->AddComponent<AccountClient>();
        client->game = &session;
        client->transport = &web;
        client->store = store.get();
        // The start-up session check ends within a few frames when the service answers at once.
        for (int i = 0; i < 10 && !client->Ready; ++i) Step();
        return *client;
    }
    // Destroys the client and makes a new one on a store read again from its file.
    AccountClient& Restart() {
        scene = std::make_unique<engine::Scene>();
        store = std::make_unique<engine::KeyValueStore>(folder.Path() / "settings.json");
        return Start();
    }
    void Step(float seconds = 1.0f / 60.0f) { scene->Step(seconds); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Step();
    }
    // Runs frames until the condition holds (at most `limit` frames).
    bool StepUntil(const std::function<bool()>& condition, int limit = 200, float seconds = 1.0f / 60.0f) {
        for (int i = 0; i < limit && !condition(); ++i) Step(seconds);
        return condition();
    }
    // Logs in `id` through the fake service.
    void LogIn(const std::string& id = "ann", bool hasTeam = true, int skin = 2, const std::string& team = "验证原名") {
        auto previous = web.responder;
        web.responder = [=](const FakeWeb::Sent& s) -> std::optional<FakeWeb::Reply> {
            if (s.Path() != "/login") return previous ? previous(s) : std::nullopt;
            return FakeWeb::Ok(UserReply(id, hasTeam, skin, team, "tok-" + id));
        };
        client->Authenticate(id, "password1", false);
        ASSERT_TRUE(StepUntil([&] { return !client->Busy; }));
        ASSERT_TRUE(client->LoggedIn());
        web.responder = previous;
    }

    engine::testing::TempDir folder{"services"};
    std::unique_ptr<engine::KeyValueStore> store;
    FakeWeb web;
    FakeSession session;
    std::unique_ptr<engine::Scene> scene;
    AccountClient* client = nullptr;
};

// A car on a round circuit, for the race reports.
class ReportCar {
public:
    ReportCar() {
        std::vector<engine::Vector3> points;
        for (int i = 0; i < 600; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / 600.0f;
            points.push_back({500.0f * std::cos(a), 0.0f, 500.0f * std::sin(a)});
        }
        circuit = Circuit::FromPoints("kagiro", points);
        context = std::make_unique<RaceContext>(*circuit);
        car = std::make_unique<RaceCar>(*context, 0, 0);
    }
    // Completes the next lap with a duration and validity.
    void CompleteLap(double seconds, bool valid) {
        LapProgress& p = car->progress;
        p.lapDurations[p.laps] = seconds;
        p.validLaps[p.laps] = valid;
        p.lapStartedAt += seconds;
        p.laps += 1;
    }
    std::unique_ptr<Circuit> circuit;
    std::unique_ptr<RaceContext> context;
    std::unique_ptr<RaceCar> car;
};

}  // namespace KagiroRacing::Testing
