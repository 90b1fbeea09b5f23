/*
 * Runs single steps of the review captures without their frame loop: picking a corner, collecting
 * carrier parts, driving two laps for pace, checking a circuit settings file and launching each
 * catalog circuit. The pace and launch tests use a real RaceSession. The settings tests use a
 * small ServiceSession with open fields: SettingsFixture::Run hands VerifySettings a set of
 * callbacks, and these change and read that session, so its final state can be inspected. The
 * fixture sets the persistent data folder before any refresh, because the real refresh finds its
 * file there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <cmath>
#include <cstdio>

#include "ai/ai_config.h"
#include "ai/ai_field.h"
#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_rules.h"
#include "race/race_session.h"
#include "race/race_setup.h"
#include "review/revision185_capture.h"
#include "review/six_circuit_capture.h"
#include "engine/io/json.h"
#include "services/offline_circuit_settings.h"
#include "services/service_session.h"
#include "services/tyre_tuning.h"
#include "tests/common/temp_dir.h"
#include "track/circuit.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

TEST(Revision185Corner, TheSharpestSampleIsTheFirstOfTheLargestCurvature) {
    struct Case {
        std::vector<float> curvatures;
        int sample;
    };
    // An empty list gives -1, so a caller has to rule that out before using the result as an
    // index. Equal maxima go to the earlier one: 0.1, 0.3, 0.3 gives 1.
    const Case cases[] = {
        {{}, -1}, {{0.5f}, 0}, {{0.1f, 0.3f, 0.3f}, 1}, {{0.2f, 0.1f, 0.0f}, 0}, {{0.0f, 0.0f, 0.01f}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Revision185Scenes::SharpestSample(c.curvatures), c.sample);
}

TEST(Revision185Carriers, EveryPartOfBothCarriersInactiveOnesIncludedAndNothingElse) {
    engine::Scene scene;
    engine::SceneObject* game = scene.CreateObject("Kagiro Game");
    engine::SceneObject* crews = scene.CreateObject("Articulated pit crews / 8 teams", game);
    engine::SceneObject* front = scene.CreateObject("Medical carrier front", crews);
    engine::SceneObject* arm = scene.CreateObject("Arm", front);
    // Inactive in itself and also under an inactive parent, yet still expected: the walk must not
    // depend on the active flag at any depth.
    scene.CreateObject("Hand", arm)->SetActive(false);
    front->SetActive(false);
    scene.CreateObject("Medical carrier rear", crews);
    scene.CreateObject("Crew member", crews);
    // Has a matching name but hangs under another root, so a search of the whole scene would
    // wrongly add a fifth part.
    scene.CreateObject("Medical carrier front", scene.CreateObject("Another object"));
    const std::vector<engine::SceneObject*> parts = Revision185R2Capture::CarrierParts(*game);
    std::vector<std::string> names;
    for (const engine::SceneObject* part : parts) names.push_back(part->Name());
    // The order is part of the check: a parent comes before its children, and the whole front
    // carrier before the rear one.
    EXPECT_EQ(names, (std::vector<std::string>{"Medical carrier front", "Arm", "Hand", "Medical carrier rear"}));
}

TEST(Revision185Pace, TwoLapsOfMonzaAtTheMiddleOfTheProfessionalWindow) {
    engine::Log::SetQuiet(true);
    // Declared before the session that is built from it, so it is destroyed after it.
    AIField drivers;
    RaceSession session(drivers);
    ASSERT_TRUE(session.LoadTrack("monza"));
    // Set before BuildGrid, so that the grid is built for this mode.
    session.setup.mode = RaceMode::TimeTrial;
    session.BuildGrid();
    RaceCar& car = *session.Player();
    const Circuit& track = *session.track;
    // Standing just behind the line, as the capture places it.
    car.position = track.Point(-0.01f, 0.0f) + engine::Vector3(0.0f, 0.1f, 0.0f);
    // The position was assigned directly, so index, distance and lateral still describe the old
    // grid place. Projecting the new position brings them into line before the first step.
    const TrackProjection at = track.Project(car.position, -1, 60);
    car.index = at.index;
    car.distance = at.distance;
    car.lateral = at.lateral;
    const engine::Vector3 d = track.Direction(-0.01f);
    // Radians to degrees, measured from the +z axis: direction (0, 0, 1) gives 0 and (1, 0, 0)
    // gives 90.
    car.yaw = std::atan2(d.x, d.z) * 57.29578f;
    car.ClearMotion();
    car.SetVelocity(engine::Vector3::Zero());
    car.automatic = false;

    const AIRules& rules = session.context->rules.ai;
    const float low = AIConfig::MinFor(rules, "monza", AITier::Professional);
    const float high = AIConfig::MaxFor(rules, "monza", AITier::Professional);
    const float target = Revision185R2Capture::PaceSetUp(car, rules);
    EXPECT_FLOAT_EQ(target, (low + high) / 2.0f);
    // Curvature samples lie one Step apart, so sample index x Step is the corner's distance along
    // the track.
    const float corner = track.Step() * static_cast<float>(Revision185Scenes::SharpestSample(track.Curvatures()));
    Revision185R2Capture::PaceCount count;
    int shots = 0;
    int shotLap = -1;
    int number = 1;
    // The cap ends the loop for a car that never finishes; the assertion after it then reports the
    // failure instead of the test hanging.
    for (; number <= 29999 && !car.Done(); ++number)
        if (Revision185R2Capture::PaceStep(car, session.CarList(), number, corner, count)) {
            // PaceStep returns true when a picture is due. That must happen once, with one lap
            // completed, and within 4 units of the corner. Delta is signed, so its absolute value
            // is compared.
            ++shots;
            shotLap = car.progress.laps;
            EXPECT_LE(std::fabs(track.Delta(corner, car.distance)), 4.0f);
        }
    ASSERT_TRUE(car.progress.finished) << "after " << number << " steps";
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(shotLap, 1);
    // Index 1 is the second lap; the first begins from a standstill and would be too slow to
    // compare with the target.
    const double second = car.progress.lapDurations[1];
    std::printf("pace: target %.3f s, second lap %.3f s, grass %d, edge %d of %d, hits %d\n", target, second,
                count.grass, count.edge, count.sampled, car.wallHits);
    // A flying lap of the AI at its target stays inside the tier's window, on the road, off the walls.
    EXPECT_GE(second, low);
    EXPECT_LE(second, high);
    // Without the sampled count checked below, zero grass could also mean that nothing was ever
    // sampled.
    EXPECT_EQ(count.grass, 0);
    EXPECT_EQ(car.wallHits, 0);
    EXPECT_GT(count.sampled, 0);
}

// A settings file in catalog order with its own layout, which the check must leave byte for byte.
constexpr const char* SettingsText = R"({
  "mechanicalGrip": 17,
  "trackSettings": [
    { "id": "kagiro",      "values": { "mechanicalGrip": 17 } },
    { "id": "silverstone", "values": { "mechanicalGrip": 17.5 } },
    { "id": "monaco",      "values": { "mechanicalGrip": 16, "offRoadDrag": 3 } },
    { "id": "monza",       "values": { "mechanicalGrip": 18, "offRoadDrag": 2 } },
    { "id": "spa",         "values": { "mechanicalGrip": 18.5 } },
    { "id": "interlagos",  "values": { "mechanicalGrip": 17 } }
  ]
}
)";

// What the circuit-settings refresh sees of a game: state, set-up circuit and the loaded race's rules.
class SettingsSession : public ServiceSession {
public:
    RaceState State() const override { return state; }
    std::string TrackId() const override { return setup.trackId; }
    // There is no car in this session, so a refresh can show its effect only in the rules.
    RaceCar* Player() const override { return nullptr; }
    const RaceSetup& Setup() const override { return setup; }
    void ChooseOwnTeam(int team) override { setup.ChooseTeam(0, team); }
    void UseSetup(const RaceSetup& next) override { setup = next; }
    RaceRules* Rules() const override { return &rules; }

    RaceState state = RaceState::Menu;
    RaceSetup setup;
    // mutable because Rules() is const but hands out a pointer through which the refresh writes.
    mutable RaceRules rules;
};

// Members are initialised in the order written, so data must stay ahead of file, which is built
// from its path. The default refresh captures this: a copy of the fixture would go on refreshing
// the session of the original.
struct SettingsFixture {
    engine::testing::TempDir data{"six-circuit"};
    std::filesystem::path file = data.Path() / "six-circuit-tuning.json";
    SettingsSession session;
    // What the check calls a refresh; the real one unless a case replaces it.
    std::function<void()> refresh = [this] { OfflineCircuitSettings::Refresh(&session, true); };

    SettingsFixture() {
        engine::App::SetPersistentDataPath(data.Path());
        EXPECT_TRUE(engine::Files::WriteText(file, SettingsText));
    }

    std::string Run() {
        SixCircuitCapture::SettingsGame game;
        game.setState = [this](RaceState state) { session.state = state; };
        game.selectTrack = [this](const std::string& id) { session.setup.trackId = id; };
        // Looks up the member refresh at the time of the call, so a case may replace it at any
        // moment before Run.
        game.refresh = [this] { refresh(); };
        // Reads the rules afresh on each call, so the check sees what the latest refresh did, not
        // a value from the start.
        game.grip = [this] { return session.rules.vehicle.MechanicalGrip; };
        return SixCircuitCapture::VerifySettings(file, game);
    }
};

TEST(SixCircuitSettings, TheFileIsRestoredByteForByteWhateverTheRefreshDoes) {
    EXPECT_EQ(OfflineCircuitSettings::ConfigPath().filename(), "six-circuit-tuning.json");
    struct Case {
        const char* name;
        // Replaces the real refresh; null keeps it.
        std::function<void(SettingsFixture&)> refresh;
        // Empty means the check is expected to pass.
        std::string failure;
    };
    // Both live outside the table because the "cached" case captures them by reference and must
    // remember its first read across several refreshes.
    TyreTuning cache;
    bool cached = false;
    const Case cases[] = {
        {"real", nullptr, ""},
        {"no-op", [](SettingsFixture&) {}, "Monza override not applied"},
        // Applies everything even while a race runs.
        {"unfrozen",
         [](SettingsFixture& f) {
             // Never looks at the session's state, so a change of the file reaches the rules
             // during a race, when they should stay as they were.
             TyreTuning doc = engine::Json::FromJson<TyreTuning>(*engine::Files::ReadText(f.file));
             doc.ApplyFor(f.session.setup.trackId, f.session.rules);
         },
         "Mid-race settings changed"},
        // Reads the file once and keeps it.
        {"cached",
         [&](SettingsFixture& f) {
             // Respects the state, unlike the case above, but parses the file only on its first
             // call, so an edit made for the next race is missed.
             if (!cached) cache = engine::Json::FromJson<TyreTuning>(*engine::Files::ReadText(f.file));
             cached = true;
             if (f.session.state == RaceState::Menu) cache.ApplyFor(f.session.setup.trackId, f.session.rules);
         },
         "Next race did not reload"},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        // Both references outlive the call: f and c last until the end of this loop pass, and Run
        // finishes within it.
        if (c.refresh) f.refresh = [&f, &c] { c.refresh(f); };
        EXPECT_EQ(f.Run(), c.failure) << c.name;
        // ReadText gives an optional, so a missing file also fails here. The comparison runs for
        // the failing cases too: an early exit from the check must still restore the file.
        EXPECT_EQ(engine::Files::ReadText(f.file), std::string(SettingsText)) << c.name;
        EXPECT_FALSE(engine::Files::Exists(SixCircuitCapture::SavedCopy(f.file))) << c.name;
        EXPECT_EQ(f.session.state, RaceState::Menu) << c.name;
        EXPECT_EQ(f.session.setup.trackId, "monza") << c.name;
    }
}

TEST(SixCircuitSettings, TheRealRefreshAppliesTheRestoredMonzaValuesLast) {
    SettingsFixture f;
    ASSERT_EQ(f.Run(), "");
    // The circuit's own 18 wins over the general 17 at the top of the file.
    EXPECT_EQ(f.session.rules.vehicle.MechanicalGrip, 18.0f);
    EXPECT_EQ(f.session.rules.vehicle.OffRoadDrag, 2.0f);
    // Without force, or during an online race, nothing is read.
    f.session.setup.trackId = "monaco";
    EXPECT_FALSE(OfflineCircuitSettings::Refresh(&f.session, false));
    // The circuit is now monaco, but the rules keep Monza's 18 until the forced refresh below
    // brings in 16.
    EXPECT_EQ(f.session.rules.vehicle.MechanicalGrip, 18.0f);
    EXPECT_TRUE(OfflineCircuitSettings::Refresh(&f.session, true));
    EXPECT_EQ(f.session.rules.vehicle.MechanicalGrip, 16.0f);
}

TEST(SixCircuitSettings, AnUnreadableOrIncompleteFileStopsTheCheckBeforeAnyChange) {
    struct Case {
        const char* text;  // null: no file
        std::string failure;
    };
    // The last text is valid JSON with a monza entry but no spa, so parsing alone is not enough to
    // go on.
    const Case cases[] = {
        {nullptr, "Cannot read the circuit settings "},
        {"{not json", "Cannot parse the circuit settings "},
        {R"({"trackSettings":[{"id":"kagiro","values":{}},{"id":"monza","values":{}}]})",
         "Circuit settings lack the monza and spa overrides"},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        int refreshes = 0;
        // Counts instead of refreshing; staying at 0 shows that the check gave up before it
        // touched the rules.
        f.refresh = [&refreshes] { ++refreshes; };
        if (c.text == nullptr)
            engine::Files::Delete(f.file);
        else
            engine::Files::WriteText(f.file, c.text);
        // rfind with position 0 matches only at the start, so this compares the beginning of the
        // message and leaves its remainder open.
        EXPECT_EQ(f.Run().rfind(c.failure, 0), 0u) << c.failure;
        EXPECT_EQ(refreshes, 0);
        // With no file to begin with, none may exist afterwards: the check must not create one.
        EXPECT_EQ(engine::Files::ReadText(f.file), c.text ? std::optional<std::string>(c.text) : std::nullopt);
        EXPECT_FALSE(engine::Files::Exists(SixCircuitCapture::SavedCopy(f.file)));
    }
}

TEST(SixCircuitSettings, ACopyLeftByAnInterruptedRunIsPutBack) {
    SettingsFixture f;
    // Without a saved copy there is nothing to recover; the result is false and the file stays as
    // it is.
    EXPECT_FALSE(SixCircuitCapture::RecoverSettings(f.file));
    EXPECT_EQ(engine::Files::ReadText(f.file), std::string(SettingsText));
    // Builds what an interrupted check leaves on disk: the original text in the copy and altered
    // text in the settings file.
    ASSERT_TRUE(engine::Files::WriteText(SixCircuitCapture::SavedCopy(f.file), SettingsText));
    ASSERT_TRUE(engine::Files::WriteText(f.file, R"({"trackSettings":[]})"));
    EXPECT_TRUE(SixCircuitCapture::RecoverSettings(f.file));
    EXPECT_EQ(engine::Files::ReadText(f.file), std::string(SettingsText));
    // The copy has to go after the recovery; otherwise the next start would put it back over
    // settings edited since.
    EXPECT_FALSE(engine::Files::Exists(SixCircuitCapture::SavedCopy(f.file)));
}

TEST(SixCircuitLaunch, EveryCatalogCircuitStandsWithEightCarsInOrder) {
    engine::Log::SetQuiet(true);
    AIField drivers;
    RaceSession session(drivers);
    ASSERT_TRUE(session.LoadTrack("kagiro"));
    // The session already holds a built race before the first Launch, so every launch in the loop
    // replaces an earlier one.
    session.BuildGrid();
    std::vector<std::string> lines;
    for (const TrackDefinition& circuit : TrackCatalog::All()) {
        // An empty string means success. Laps, mode and countdown are checked afterwards because
        // Launch has to set them itself; this test leaves them alone.
        ASSERT_EQ(SixCircuitCapture::Launch(session, circuit.Id), "") << circuit.Id;
        EXPECT_EQ(session.RaceLaps(), 3);
        EXPECT_EQ(session.setup.mode, RaceMode::Competitive);
        EXPECT_EQ(session.state, RaceState::Countdown);
        lines.push_back(SixCircuitCapture::Launched(circuit.Id));
    }
    // Comparing the whole list checks the order and number of the catalog's circuits as well as
    // the text of each line.
    EXPECT_EQ(lines, (std::vector<std::string>{"PASS launched kagiro 8 cars", "PASS launched silverstone 8 cars",
                                               "PASS launched monaco 8 cars", "PASS launched monza 8 cars",
                                               "PASS launched spa 8 cars", "PASS launched interlagos 8 cars"}));
    // An id the catalog does not hold loads its first circuit, which is not the one asked for.
    EXPECT_EQ(SixCircuitCapture::Launch(session, "nowhere"), "Circuit launch mismatch nowhere");
}

}  // namespace
}  // namespace KagiroRacing
