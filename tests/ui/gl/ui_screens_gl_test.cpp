// Every interface page and the race HUD drawn by GL with the interface font, on a desktop screen of
// 1600 x 900 and on a phone-like 2400 x 1080 screen with a safe-area inset and the touch controls.
// With the real font's metrics each text must fit its box, stay inside the usable area and not run
// into another text. KAGIRO_UI_SHOTS=DIR also writes each picture there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/core/frame_hooks.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_geometry.h"
#include "engine/gui/gui_pass.h"
#include "engine/gui/recording_gui_renderer.h"
#include "engine/gui/sprite_batch_gui_renderer.h"
#include "engine/platform/screen.h"
#include "engine/render/font.h"
#include "online/online_client.h"
#include "engine/render/render_system.h"
#include "engine/render/screen_capture.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "services/account_client.h"
#include "tests/common/offline_web.h"
#include "tests/online/fake_socket.h"
#include "track/circuit.h"
#include "ui/mobile_drive.h"
#include "ui/race_hud.h"
#include "tests/common/session_state.h"

namespace KagiroRacing {
namespace {

using engine::Rect;
using engine::Vector2;

// Draws through the sprite batch and records the same draws.
class TeeRenderer : public engine::GuiRenderer {
public:
    // Each call goes to both renderers in the same order, so Audit can judge the recorded texts as
    // those of the picture. All four overrides must stay paired: a call passed to one side only
    // would leave picture and record apart.
    void BeginFrame(Vector2 size) override {
        engine::SpriteBatchGuiRenderer::Shared().BeginFrame(size);
        recorder.BeginFrame(size);
    }
    void DrawQuad(const engine::GuiQuad& quad) override {
        engine::SpriteBatchGuiRenderer::Shared().DrawQuad(quad);
        recorder.DrawQuad(quad);
    }
    void DrawText(const engine::GuiText& text) override {
        engine::SpriteBatchGuiRenderer::Shared().DrawText(text);
        recorder.DrawText(text);
    }
    void EndFrame() override {
        engine::SpriteBatchGuiRenderer::Shared().EndFrame();
        recorder.EndFrame();
    }
    engine::RecordingGuiRenderer recorder;
};

// A logged-in player, for the layout editor.
class ShotGame : public RacingGame {
public:
    // Each answer hangs on loggedIn, so a test can log the player in between two shots without an
    // account service.
    bool LoggedIn() const override { return loggedIn; }
    std::string UserId() const override { return loggedIn ? "driver_07" : std::string(); }
    std::string UserTeam() const override { return loggedIn ? "Kagiro Works" : std::string(); }
    bool loggedIn = false;
};

// One parameter set of the tests. Within this namespace the plain name Screen means this struct;
// the engine's class is written engine::Screen.
struct Screen {
    const char* name;
    int width;
    int height;
    Rect safe;  // bottom-left origin; empty = the whole screen
    bool touch;
};

// Each test runs once per Screen. SetUp starts the engine with a hidden window and makes the tee
// the GUI's renderer; the tests then put the game into a state and call Shoot. Much of what SetUp
// changes is static and outlives the fixture, so TearDown has to take it back for the next test.
class UIScreens : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // TearDown still runs after this return, which is why readHook starts at -1 and scene may
        // be null there.
        if (!display || !*display) GTEST_SKIP() << "no X display";
        const Screen& s = GetParam();
        const auto data = std::filesystem::temp_directory_path() / "kagiro-ui-screens";
        // The baseline look: the pages and the HUD are under test, not the scene behind them.
        engine::App::Init(std::vector<std::string>{"kagiro", "-data-dir", data.string(), "-realism-baseline"});
        engine::Log::SetQuiet(true);
        engine::RenderSystem::Options options;
        options.width = s.width;
        options.height = s.height;
        options.hidden = true;
        if (!engine::RenderSystem::Start(options)) GTEST_SKIP() << "no GL window";
        // The fit checks measure this font's widths; with another font they would say nothing
        // about the real pages.
        if (!engine::Font::ByName("UIChinese")) GTEST_SKIP() << "no CJK interface font installed";
        engine::Screen::SetSafeArea(s.safe);
        MobileDrive::ReviewEnabled = s.touch;
        // The layout is static, so a change made by an earlier test must not reach this one.
        MobileDrive::ResetLayout();
        engine::Gui::Reset();
        engine::GuiPass::Reset();
        engine::Gui::SetRenderer(&tee);
        engine::GuiPass::Install();
        // Runs inside each Step, in the Present phase, and overwrites frame each time. The back
        // buffer has to be read before the swap, since its contents are undefined afterwards. The
        // lambda holds this, so the hook must be removed before the fixture goes.
        readHook = engine::FrameHooks::Add(engine::FramePhase::Present, 50, [this](engine::Scene&) {
            frame = engine::ScreenCapture::ReadBackBuffer();
        });
        scene = std::make_unique<engine::Scene>();
        game = scene->CreateObject("Kagiro Game")->AddComponent<ShotGame>();
        Step();
        Step();
        // Offline, as a guest: the pages start from the race set-up.
        for (int i = 0; i < 10 && !game->accounts->Ready; ++i) Step();
        game->accounts->Guest();
    }
    void TearDown() override {
        if (readHook >= 0) engine::FrameHooks::Remove(readHook);
        // The scene is dropped while the renderer still runs, because releasing GL objects needs a
        // live context; RenderSystem::Stop comes after it.
        scene.reset();
        engine::GuiPass::Uninstall();
        // The GUI was given the address of tee, a member that dies with the fixture.
        engine::Gui::Reset();
        engine::GuiPass::Reset();
        engine::Screen::SetSafeArea(Rect());
        MobileDrive::ReviewEnabled = false;
        engine::RenderSystem::Stop();
        engine::Log::SetQuiet(false);
    }
    // A fixed time step, so the loops that count steps also bound the simulated time: 60 steps are
    // one second.
    void Step() { scene->Step(1.0f / 60.0f); }
    RaceSession& session() { return game->session; }
    // The countdown cut short: every frame here is drawn in full.
    void StartRace() {
        session().BeginRace();
        // min can only shorten the countdown. 0.05 s are three steps of 1/60 s, far within the 60
        // allowed below.
        session().SetCountdown(std::min(session().countdown, 0.05f));
        for (int i = 0; i < 60 && session().state != RaceState::Racing; ++i) Step();
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(session().state, RaceState::Racing);
    }
    // Every car finished in grid order, the player second.
    void FinishAll() {
        const int laps = session().RaceLaps();
        // For cars in id order the times are 301.5 for the player, 299.0 for car 1, then 303.5,
        // 304.5 and so on, because t still grows for car 1. The player is thus behind car 1 alone.
        double t = 300.0;
        for (const auto& car : session().cars) {
            LapProgress& p = car->progress;
            p.laps = laps;
            p.finished = true;
            for (int k = 0; k < laps; ++k) {
                p.validLaps[k] = true;
                p.lapDurations[k] = 58.0 + 0.37 * k + 0.1 * car->id;
            }
            t += car->id == 0 ? 1.5 : 1.0;
            car->finishSeconds = car->id == 1 ? 299.0 : t;
            car->finishTime = static_cast<float>(car->finishSeconds);
        }
        // Asked only once every car has its finish, as the order depends on all of them. finalRank
        // counts from 1.
        const std::vector<RaceCar*> order = session().Ranked();
        for (size_t i = 0; i < order.size(); ++i) order[i]->finalRank = static_cast<int>(i) + 1;
    }

    // Draws the current page twice (the first fills the glyph atlas), keeps the picture and checks the
    // texts of the last pass.
    void Shoot(const std::string& page, bool overlay = false) {
        // The hook stores each step's picture, so frame ends up with the second one.
        Step();
        Step();
        const Screen& s = GetParam();
        if (const char* dir = std::getenv("KAGIRO_UI_SHOTS")) {
            std::filesystem::create_directories(dir);
            EXPECT_TRUE(engine::ScreenCapture::WritePng(
                (std::filesystem::path(dir) / (std::string(s.name) + "-" + page + ".png")).string(), frame));
        }
        EXPECT_FALSE(frame.Empty()) << page;
        Audit(page, overlay);
    }
    void Audit(const std::string& page, bool overlay) {
        const Screen& s = GetParam();
        const Rect safe = s.safe.width > 0 ? s.safe : Rect(0, 0, static_cast<float>(s.width), static_cast<float>(s.height));
        // Turns the bottom-left origin of the safe area into the GUI's top-left one. On the phone
        // screen y is 1080 - (36 + 1044) = 0, so the usable area is 96, 0, 2208, 1044 and the 36
        // pixels lost lie at the bottom.
        const Rect usable(safe.x, static_cast<float>(s.height) - (safe.y + safe.height), safe.width, safe.height);
        struct Ink {
            // Points into the recorder's list, so nothing may be drawn while the audit runs.
            const engine::RecordedText* text;
            Rect box;
        };
        std::vector<Ink> inks;
        for (const engine::RecordedText& t : tee.recorder.Texts()) {
            for (size_t i = 0; i < t.lines.size(); ++i) {
                if (t.lineWidths[i] <= 0.0f) continue;
                // Width and box are both in the text's own units here, before its matrix is
                // applied; one unit of excess is let through.
                EXPECT_LE(t.lineWidths[i], t.rect.width + 1.0f)
                    << page << ": \"" << t.lines[i] << "\" is cut: " << t.lineWidths[i] << " wide in " << t.rect.width;
                // The box has to pass through the text's matrix first, because the usable area is
                // in screen pixels.
                const Rect local(t.lineOrigins[i].x, t.lineOrigins[i].y, t.lineWidths[i], t.lineHeight);
                const Rect box = engine::GuiGeometry::TransformRect(t.matrix, local);
                EXPECT_TRUE(box.x >= usable.x - 1 && box.y >= usable.y - 1 && box.XMax() <= usable.XMax() + 1 &&
                            box.YMax() <= usable.YMax() + 1)
                    << page << ": \"" << t.lines[i] << "\" lies outside the usable area";
                inks.push_back({&t, box});
            }
            // Height is checked once per text, not per line: a font of size 20 passes in a box 16
            // or more high.
            EXPECT_LE(static_cast<float>(t.fontSize), t.rect.height + 4.0f)
                << page << ": \"" << t.text << "\" is taller than its box";
        }
        // An overlay page draws its texts over those beneath, so crossings are expected; the fit
        // and area checks above have already run.
        if (overlay) return;
        // Glyph boxes include the line's leading: only a real crossing of the inked middles counts.
        for (size_t i = 0; i < inks.size(); ++i)
            for (size_t j = i + 1; j < inks.size(); ++j) {
                Rect a = inks[i].box;
                Rect b = inks[j].box;
                // A fifth comes off the top and the bottom: of a box 30 high the middle 18 stays.
                const float ta = a.height * 0.2f;
                const float tb = b.height * 0.2f;
                a = Rect(a.x, a.y + ta, a.width, a.height - 2 * ta);
                b = Rect(b.x, b.y + tb, b.width, b.height - 2 * tb);
                // This also passes over the lines of one multi-line text, which all point to the
                // same text.
                if (inks[i].text->text == inks[j].text->text) continue;  // a label over its own shadow
                // Both sides of the overlap must exceed 2 pixels, so boxes that merely touch along
                // an edge pass.
                const Rect o = engine::GuiGeometry::Intersect(a, b);
                EXPECT_FALSE(o.width > 2.0f && o.height > 2.0f)
                    << page << ": \"" << inks[i].text->text << "\" runs into \"" << inks[j].text->text << "\"";
            }
    }

    // The game's online client on a scripted socket, logged in and greeted by the server.
    OnlineClient& GoOnline() {
        // The game's own client is replaced, as the socket factory and the clocks are handed over
        // on creation.
        scene->Destroy(game->online);
        OnlineClocks clocks = OnlineClocks::Engine();
        // No test moves onlineClock, so this clock stands still however long the drawing takes.
        clocks.realtime = [this] { return onlineClock; };
        // The factory makes a new socket each time it is called and keeps the latest in socket, so
        // a reconnect does not reuse the closed one.
        OnlineClient* client = game->Object().AddComponent<OnlineClient>(
            [this] {
                socket = std::make_shared<Testing::FakeSocket>();
                return socket;
            },
            clocks, false);
        client->game = game;
        game->online = client;
        session().AttachOnline(client);
        game->accounts->User.emplace();
        game->accounts->User->id = "driver_07";
        game->accounts->Page = PortalPage::Online;
        Greet(*client);
        return *client;
    }
    // Frames until the transport is open, then the server's greeting.
    void Greet(OnlineClient& client) {
        // Stops as soon as the transport is open; 3000 steps, 50 simulated seconds, are only the
        // upper bound.
        for (int i = 0; i < 3000 && !client.transport.Connected(); ++i) Step();
        EXPECT_TRUE(client.transport.Connected());
        OnlinePacket hello;
        hello.type = "hello";
        hello.id = "driver_07";
        // Taken from the constant so the greeting keeps matching when the version changes.
        hello.protocol = OnlineProtocolVersion;
        hello.weatherSupported = true;
        hello.server_time = 5000.0;
        Receive(client, hello);
    }
    static void Receive(OnlineClient& client, const OnlinePacket& packet) {
        // The packet is serialized first, so it goes through the client's own parsing just as a
        // server message would.
        client.Receive(OnlineWire::Serialize(packet));
    }
    static OnlinePerson Person(const std::string& id, bool online, int tyre = 1, bool chosen = false) {
        OnlinePerson p;
        p.id = id;
        p.online = online;
        p.tyre = tyre;
        p.tyre_chosen = chosen;
        return p;
    }

    double onlineClock = 100.0;
    std::shared_ptr<Testing::FakeSocket> socket;
    TeeRenderer tee;
    engine::ScreenCapture::Image frame;
    Testing::OfflineWeb web;
    int readHook = -1;
    std::unique_ptr<engine::Scene> scene;
    // Owned by the scene: it dangles once the scene is reset.
    ShotGame* game = nullptr;
};

// The shots build on one another: mode, championship and control choices stay set until changed.
TEST_P(UIScreens, SetUpPagesAndEditor) {
    Shoot("setup-race");
    session().SetMode(RaceMode::TimeTrial);
    Shoot("setup-trial");
    session().SetMode(RaceMode::Competitive);
    session().SetChampionship(true);
    Shoot("setup-cup");
    game->hud->ReviewSetupPage(1);
    Shoot("setup-vehicle");
    // Back to the first page, or the next shot would show the vehicle page again.
    game->hud->ReviewSetupPage(0);
    game->loggedIn = true;
    Shoot("setup-logged-in");
    game->accounts->Page = PortalPage::Controls;
    Shoot("controls-editor");
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Combined);
    Shoot("controls-editor-joystick");
    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Adjustable);
    Shoot("controls-editor-slider");
}

TEST_P(UIScreens, PortalPages) {
    game->accounts->Page = PortalPage::Entry;
    Shoot("entry");
    game->accounts->Page = PortalPage::Login;
    game->hud->accountId = "driver_07";
    game->hud->password = "secret-pw";
    Shoot("login");
    game->accounts->Page = PortalPage::Register;
    game->hud->authActive = "password";
    Shoot("register");
    game->accounts->User.emplace();
    game->accounts->User->id = "driver_07";
    game->accounts->User->team = "Kagiro Works";
    game->accounts->Trials = {{"Kagiro Works", "kagiro", "2026-05-02T08:00:00Z", 0, 5, 0, 401.5}};
    game->accounts->Page = PortalPage::Profile;
    Shoot("profile");
    game->accounts->User.reset();
}

TEST_P(UIScreens, RaceHUD) {
    // StartRace is not used here, as it would run past the countdown that the first shot needs.
    session().BeginRace();
    Step();
    Shoot("hud-countdown");
    session().SetCountdown(std::min(session().countdown, 0.05f));
    for (int i = 0; i < 60 && session().state != RaceState::Racing; ++i) Step();
    ASSERT_EQ(session().state, RaceState::Racing);
    for (ERSController& ers : session().ers) {
        ers.Enabled = true;
        ers.Available = true;
        ers.started = -1.0f;
    }
    session().context->weather.Raining = true;
    session().context->weather.Wetness = 0.6f;
    Shoot("hud-racing");
    RaceCar& car = *session().cars[0];
    const PitLane& pit = car.track->Pit();
    float box = pit.BoxDistance(car.teamId);
    // A negative distance is wrapped by one lap: with a length of 5000, -40 becomes 4960.
    if (box < 0.0f) box += car.track->Definition().Length;
    car.position = car.track->Point(box, pit.BoxLateral());
    // The position was just set by hand, so the values derived from it have to be brought up to
    // date.
    car.RefreshProjection();
    car.inPitLane = true;
    car.speed = 0.0f;
    car.pit.Phase = PitPhase::Selecting;
    Shoot("hud-pit-select");
    session().ConfirmPitService(0, TyreKind::Soft, true, false);
    Shoot("hud-pit-service");
    car.pit.Phase = PitPhase::Driving;
    car.pit.consumed = true;
    session().Pause();
    Shoot("hud-pause", true);
    session().Pause();
    // Two local players never race with the touch controls (there is one local player); the layout
    // puts player 0's pause button on the two-player tyre panel there.
    session().SetRacePlayers(2);
    // The crossing check is skipped on the phone screen alone; the desktop one still runs it.
    Shoot("hud-two-players", GetParam().touch);
    session().SetRacePlayers(1);
}

TEST_P(UIScreens, ResultsAndStandings) {
    StartRace();
    FinishAll();
    Testing::PutState(session(), RaceState::Finished);
    Shoot("results-race");
    session().ReturnToMenu();
    session().SetMode(RaceMode::TimeTrial);
    StartRace();
    FinishAll();
    Testing::PutState(session(), RaceState::Finished);
    Shoot("results-trial");
    session().ReturnToMenu();
    session().SetMode(RaceMode::Competitive);
    session().SetChampionship(true);
    StartRace();
    FinishAll();
    // Unlike the two shots before, the state is not forced: this step lets the session notice that
    // all cars are home and record the round, which the assertion confirms.
    Step();
    ASSERT_TRUE(session().championship.Recorded);
    Shoot("standings");
}

TEST_P(UIScreens, OnlinePages) {
    // Before the greeting: the message and the reconnect button.
    OnlineClient& online = GoOnline();
    // GoOnline has already connected and greeted, so the offline page needs a disconnect first.
    online.Disconnect();
    online.Message = "无法连接联机服务，请重新登录或点击重连。";
    Shoot("online-offline");
    online.Connect();
    // Connecting again means a new socket, which needs its own greeting.
    Greet(online);
    ASSERT_TRUE(online.Connected());

    OnlinePacket social;
    social.type = "social";
    social.friends = {Person("marco_rossi", true), Person("lena_w", false), Person("kenji_22", true),
                      Person("aiko", true), Person("pit_wall", false)};
    social.incoming = {Person("night_racer", true)};
    social.outgoing = {Person("slowpoke", false)};
    Receive(online, social);
    for (const char* line : {"周末一起跑银石？", "好，晚上八点见", "记得换软胎"}) {
        OnlinePacket dm;
        dm.type = "dm";
        dm.id = "marco_rossi";
        dm.to = "driver_07";
        dm.text = line;
        Receive(online, dm);
    }
    for (const char* id : {"kenji_22", "aiko"}) {
        OnlinePacket invite;
        invite.type = "invite";
        invite.id = id;
        invite.code = std::string("room-") + id;
        invite.inviteToken = std::string("token-") + id;
        Receive(online, invite);
    }
    game->hud->netPeer = "marco_rossi";
    game->hud->netDirect = "马上到";
    game->hud->netFriend = "new_friend";
    Shoot("online-portal");
    game->hud->requestTab = true;
    Shoot("online-requests");
    game->hud->requestTab = false;

    OnlineRoom room;
    room.code = "R7K2";
    room.host = "driver_07";
    room.track = "monza";
    room.state = "lobby";
    room.race = "race-1";
    room.laps = 8;
    room.race_laps = 8;
    room.track_owner = "marco_rossi";
    room.laps_owner = "driver_07";
    const double now = online.ServerNow();
    // One deadline lies ahead and the next has passed, so the lobby is drawn with one choice still
    // open and the other closed. Both are relative to ServerNow(), not to the test's own clock.
    room.track_deadline = now + 12.0;
    room.laps_deadline = now - 1.0;
    room.members = {Person("driver_07", true, 0, true), Person("marco_rossi", true, 2, true),
                    Person("kenji_22", true), Person("aiko", true)};
    for (OnlinePerson& member : room.members) member.tyre_deadline = now + 14.0;
    OnlinePacket update;
    update.type = "room";
    update.room = room;
    Receive(online, update);
    for (const char* line : {"大家选好胎了吗", "蒙扎全油门，硬胎更稳", "开始吧！"}) {
        OnlinePacket chat;
        chat.type = "room_chat";
        chat.id = "marco_rossi";
        chat.room_code = "R7K2";
        chat.text = line;
        Receive(online, chat);
    }
    Shoot("online-lobby");
    game->hud->netKeyboard = true;
    game->hud->netActive = "netroom";
    game->hud->netRoomText = "准备好了";
    Shoot("online-room-keyboard");
    game->hud->netKeyboard = false;

    // The race has ended for this player: the spectator lobby around the camera view.
    // The room's four racers load and start, as the service orders it.
    room.state = "racing";
    room.start_at = online.ServerNow() - 30.0;
    const char* teams[] = {"Kagiro Works", "Rossi Corse", "Kenji Speed", "Aiko GP"};
    for (int i = 0; i < 4; ++i) {
        // A copy, so the team, skin, slot and grid go into the roster and the member list stays as
        // it was. The loop relies on the room having at least four members.
        OnlinePerson racer = room.members[static_cast<std::size_t>(i)];
        racer.team = teams[i];
        racer.skin = i;
        racer.slot = i;
        racer.grid = i;
        room.roster.push_back(racer);
    }
    OnlinePacket load;
    load.type = "load";
    load.room = room;
    Receive(online, load);
    // The spectator pages need a loaded race, so the test ends here without one.
    ASSERT_TRUE(online.Loaded());
    for (int i = 0; i < 3; ++i) Step();
    OnlineResult mine;
    mine.id = "driver_07";
    mine.rank = 1;
    mine.finished = true;
    mine.finish = 301.5;
    // Only this player has a result; the other three are still racing, which makes the player a
    // spectator.
    room.results = {mine};
    // update holds its own copy of the room, so each change to room has to be assigned again
    // before it is sent.
    update.room = room;
    Receive(online, update);
    ASSERT_TRUE(online.Spectating());
    Shoot("spectator-racing");
    online.completed = true;
    room.state = "joining";
    room.join_deadline = online.ServerNow() + 6.0;
    room.joined = {"marco_rossi", "kenji_22"};
    update.room = room;
    Receive(online, update);
    Shoot("spectator-results");
}

INSTANTIATE_TEST_SUITE_P(Screens, UIScreens,
                         ::testing::Values(Screen{"desktop-1600x900", 1600, 900, Rect(), false},
                                           Screen{"phone-2400x1080", 2400, 1080, Rect(96, 36, 2208, 1044), true}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             // Test names must be unique within the suite, so a second touch
                             // screen would need another name than Phone.
                             return std::string(info.param.touch ? "Phone" : "Desktop");
                         });

}  // namespace
}  // namespace KagiroRacing
