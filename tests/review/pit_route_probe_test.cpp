#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "race/race_car.h"
#include "review/pit_route_probe.h"
#include "tests/session/session_fixture.h"
#include "track/pit_lane.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

TEST(PitRouteProbeLane, FollowsTheRightSideIntoTheBoxAndOut) {
    const PitLane pit(TrackCatalog::Get("kagiro"));
    const float box = pit.BoxDistance(0);
    ASSERT_FLOAT_EQ(pit.Entry(), -390.0f);
    struct Case {
        float s;
        bool serviced;
        float lateral;
    };
    const Case cases[] = {
        {-440.0f, false, 0.0f},
        {-415.0f, false, 2.75f},                      // halfway from the start point to the entry
        {-300.0f, false, pit.Center(-300.0f)},        // on the entry ramp
        {200.0f, true, pit.Center(200.0f)},           // on the exit ramp
        {pit.EntryEnd(), false, pit.LaneCenter()},    // the lane, before service
        {box - 22.0f, false, pit.BoxLateral()},
        {box, true, pit.BoxLateral()},                // after service
        {box + 35.0f, true, pit.LaneCenter()},
        {box + 17.5f, true, (pit.BoxLateral() + pit.LaneCenter()) * 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PitRouteProbe::Lane(pit, box, c.s, c.serviced), c.lateral, 1e-4f)
            << "s=" << c.s << " serviced=" << c.serviced;
    EXPECT_FLOAT_EQ(pit.LaneCenter(), 28.5f);
}

TEST(PitRouteProbeDrive, TargetSpeedAndPedals) {
    const float box = -180.0f;
    EXPECT_EQ(PitRouteProbe::TargetSpeed(box - 2.5f, box, false), 0.0f);
    EXPECT_NEAR(PitRouteProbe::TargetSpeed(box - 10.0f, box, false), std::sqrt(96.0f), 1e-4f);
    EXPECT_EQ(PitRouteProbe::TargetSpeed(box - 100.0f, box, false), 20.0f);
    EXPECT_EQ(PitRouteProbe::TargetSpeed(box - 2.5f, box, true), 20.0f);

    const PitRouteProbe::Controls braking = PitRouteProbe::Pedals(0.2f, 0.0f);
    EXPECT_EQ(braking.brake, 1.0f);
    EXPECT_TRUE(braking.reverseHeld);
    EXPECT_EQ(braking.throttle, 0.0f);
    const PitRouteProbe::Controls resting = PitRouteProbe::Pedals(0.1f, 0.0f);
    EXPECT_EQ(resting.brake, 0.0f);
    EXPECT_FALSE(resting.reverseHeld);
    EXPECT_EQ(resting.throttle, 0.0f);
    const PitRouteProbe::Controls accelerating = PitRouteProbe::Pedals(5.0f, 9.8f);
    EXPECT_EQ(accelerating.throttle, 1.0f);
    EXPECT_EQ(accelerating.brake, 0.0f);
    // Straight ahead steers straight; a point to the right steers right, within the wheel's range.
    EXPECT_EQ(PitRouteProbe::Steering(0.0f, 10.0f, 10.0f), 0.0f);
    EXPECT_GT(PitRouteProbe::Steering(2.0f, 10.0f, 10.0f), 0.0f);
    EXPECT_EQ(PitRouteProbe::Steering(3.0f, 0.5f, 10.0f), 1.0f);
    EXPECT_EQ(PitRouteProbe::Steering(-3.0f, 0.5f, 10.0f), -1.0f);
}

// A verification run with the pit check, stepped frame by frame in process.
class PitRouteRun : public Testing::SessionTest {
protected:
    std::filesystem::path Evidence(const std::string& name) {
        const auto folder = std::filesystem::temp_directory_path() / "kagiro-pit-route-tests" / name;
        std::filesystem::remove_all(folder);
        return folder;
    }
    // Steps until the probe completes or fails, at most the probe's time limit of race time and a bit.
    // The fault, when given, is applied before every frame.
    void Run(const std::function<void(RaceCar&)>& fault = nullptr) {
        for (int frame = 0; frame < 60 * 160; ++frame) {
            PitRouteProbe* probe = game->harness.pitProbe.get();
            if (probe != nullptr && (probe->Complete || probe->Failed())) break;
            if (fault && !game->session.cars.empty()) fault(*game->session.cars[0]);
            scene->Step(1.0f / 60.0f);
        }
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The index of the first log line starting with the prefix, or -1.
    static int Find(const Testing::LogRecorder& log, const std::string& prefix) {
        for (size_t i = 0; i < log.lines.size(); ++i)
            if (log.lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(PitRouteRun, UndamagedCarChangesToHardTyresAndPasses) {
    Testing::LogRecorder log;
    const auto evidence = Evidence("none");
    StartSession({"-verify-run", "-pit", "1", "-laps", "1", "-evidence", evidence.string()});
    Run();
    ASSERT_NE(game->harness.pitProbe, nullptr);
    EXPECT_TRUE(game->harness.pitProbe->Complete);
    const int start = Find(log, "PIT_ROUTE_CHECK_START wornSoft=");
    const int panel = Find(log, "PIT_PANEL_OPEN at=");
    const int tyres = Find(log, "PIT_NEW_TYRES_INSTALLED index=");
    const int pass = Find(log, "PIT_ROUTE_RUNTIME_PASS\n");
    ASSERT_GE(start, 0);
    EXPECT_LT(start, panel);
    EXPECT_LT(panel, tyres);
    EXPECT_LT(tyres, pass);
    EXPECT_EQ(Find(log, "BODY_REPAIR_RUNTIME_PASS"), -1);
    EXPECT_EQ(Find(log, "VERIFY_CHECK_NOT_AVAILABLE"), -1);
    const std::string report = Read(evidence / "pit-runtime-None-verification.txt");
    EXPECT_EQ(report.rfind("PASS physically drove through right-side pit entrance", 0), 0u);
    EXPECT_NE(report.find("\nInitial damage=None repaired=False\n"), std::string::npos);
    EXPECT_NE(report.find("\nFull physical lap=False completedRaceLaps=0 HUD lap=1 / 1"), std::string::npos);
    const RaceCar& car = *game->session.cars[0];
    EXPECT_EQ(car.tyres.Kind, TyreKind::Hard);
    EXPECT_EQ(car.wallHits, 0);
    EXPECT_FALSE(engine::App::IsQuitting());  // the quit waits 2 s of real time
}

// The report is written before the pass marker: one that cannot be written leaves only the failure.
TEST_F(PitRouteRun, AReportThatCannotBeWrittenNeverPasses) {
    Testing::LogRecorder log;
    const auto evidence = Evidence("unwritable");
    std::filesystem::create_directories(evidence / "pit-runtime-None-verification.txt");  // a folder in its place
    StartSession({"-verify-run", "-pit", "1", "-laps", "1", "-evidence", evidence.string()});
    Run();
    ASSERT_NE(game->harness.pitProbe, nullptr);
    EXPECT_TRUE(game->harness.pitProbe->Failed());
    EXPECT_EQ(game->harness.pitProbe->FailureText().rfind("Pit route report cannot be written: ", 0), 0u);
    EXPECT_EQ(Find(log, "PIT_ROUTE_RUNTIME_PASS"), -1);
    EXPECT_FALSE(game->harness.pitProbe->Complete);
    EXPECT_EQ(engine::App::ExitCode(), PitRouteProbe::FailureExitCode);
}

// On monaco the drive's fixed 20 m/s through the bends 440 to 340 m before the line runs the car into the
// outer barrier before the pit entry: the failure says so, and the pit lane itself still counts its gates.
TEST_F(PitRouteRun, AWallHitOnTheWayNamesTheCondition) {
    Testing::LogRecorder log;
    const auto evidence = Evidence("monaco");
    StartSession({"-verify-run", "-pit", "1", "-track", "monaco", "-laps", "1", "-evidence", evidence.string()});
    Run();
    ASSERT_NE(game->harness.pitProbe, nullptr);
    ASSERT_TRUE(game->harness.pitProbe->Failed());
    const std::string text = game->harness.pitProbe->FailureText();
    EXPECT_EQ(text.rfind("Pit route lost checkpoints or hit a wall: hit a wall ", 0), 0u) << text;
    EXPECT_EQ(text.find("checkpoints lost"), std::string::npos) << text;
    EXPECT_GE(game->session.cars[0]->progress.nextGate, 2);
    EXPECT_EQ(Find(log, "PIT_ROUTE_RUNTIME_PASS"), -1);
}

TEST_F(PitRouteRun, LightDamageIsRepairedWithoutTouchingTheTyreWear) {
    Testing::LogRecorder log;
    const auto evidence = Evidence("light");
    StartSession({"-verify-run", "-pit", "1", "-pitdamage", "light", "-laps", "1", "-evidence", evidence.string()});
    double worn = -1.0;
    Run([&](RaceCar& car) {
        if (car.damage.Repairable()) worn = car.tyres.DistanceMeters;
    });
    ASSERT_NE(game->harness.pitProbe, nullptr);
    EXPECT_TRUE(game->harness.pitProbe->Complete);
    const int repair = Find(log, "BODY_REPAIR_RUNTIME_PASS grade=Light raceTime=");
    ASSERT_GE(repair, 0);
    EXPECT_LT(repair, Find(log, "PIT_NEW_TYRES_INSTALLED"));
    EXPECT_GT(worn, 2.5 * TrackCatalog::Get("kagiro").Length);
    EXPECT_NE(log.lines[static_cast<size_t>(repair)].find(" tyreDistancePreserved="), std::string::npos);
    const std::string report = Read(evidence / "pit-runtime-Light-verification.txt");
    EXPECT_NE(report.find("\nInitial damage=Light repaired=True\n"), std::string::npos);
    EXPECT_EQ(game->session.cars[0]->damage.Grade, DamageGrade::None);
}

// A failed repair or tyre check ends the run with its exit code and never reaches the pass marker.
TEST_F(PitRouteRun, FailedChecksNeverPass) {
    struct Case {
        const char* name;
        const char* damage;
        std::function<void(RaceCar&)> fault;
        const char* text;
    };
    const Case cases[] = {
        {"soft-fitted", "none",
         [](RaceCar& car) {
             if (car.pit.Phase == PitPhase::Servicing) car.pit.Selected = TyreKind::Soft;
         },
         "Pit did not install a clean hard set"},
        {"wear-lost", "light",
         [](RaceCar& car) {
             if (car.pit.Phase == PitPhase::Servicing && car.pit.Repairs == 0) car.tyres.DistanceMeters += 1.0;
         },
         "Repair altered tyre wear or failed to clear damage"},
        // A wall touched after the new set is on, on the way out.
        {"wall-hit", "none",
         [](RaceCar& car) {
             if (car.pit.Phase == PitPhase::Driving && car.tyres.Kind == TyreKind::Hard && car.wallHits == 0)
                 car.wallHits = 1;
         },
         "Pit route lost checkpoints or hit a wall: hit a wall 1 time(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::LogRecorder log;
        const auto evidence = Evidence(c.name);
        StartSession({"-verify-run", "-pit", "1", "-pitdamage", c.damage, "-laps", "1", "-evidence",
                      evidence.string()});
        Run(c.fault);
        ASSERT_NE(game->harness.pitProbe, nullptr);
        EXPECT_TRUE(game->harness.pitProbe->Failed());
        EXPECT_EQ(game->harness.pitProbe->FailureText(), c.text);
        EXPECT_TRUE(log.Has(std::string("PIT_ROUTE_RUNTIME_FAIL ") + c.text));
        // The race runs on for a while: the failure is not overtaken by a success.
        for (int frame = 0; frame < 60 * 40; ++frame) scene->Step(1.0f / 60.0f);
        EXPECT_EQ(Find(log, "PIT_ROUTE_RUNTIME_PASS"), -1);
        EXPECT_FALSE(game->harness.pitProbe->Complete);
        EXPECT_TRUE(engine::App::IsQuitting());
        EXPECT_EQ(engine::App::ExitCode(), PitRouteProbe::FailureExitCode);
        EXPECT_FALSE(std::filesystem::exists(evidence / "pit-runtime-None-verification.txt"));
        EXPECT_FALSE(std::filesystem::exists(evidence / "pit-runtime-Light-verification.txt"));
        TearDown();
    }
}

}  // namespace
}  // namespace KagiroRacing
