#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/texture2d.h"
#include "race/race_rules.h"
#include "race/race_setup.h"
#include "review/harness_watchdog.h"
#include "review/menu_review_probe.h"
#include "services/release_version_client.h"
#include "tests/session/session_fixture.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {
namespace {

// The names sort as 01 to 14; the pictures are taken 1-4, 11-14, 9, 5, 6, 7, 8, 10.
TEST(MenuReviewShots, NamesSortInReviewOrderButAreTakenInCaptureOrder) {
    std::vector<int> taken;
    std::vector<std::string> names;
    for (const char* shot : MenuReviewProbe::Shots) {
        names.emplace_back(shot);
        taken.push_back(std::stoi(std::string(shot, 2)));
    }
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3, 4, 11, 12, 13, 14, 9, 5, 6, 7, 8, 10}));
    EXPECT_EQ(names[0], "01-PC-赛站选择.png");
    EXPECT_EQ(names[4], "11-update-Android-track.png");
    EXPECT_EQ(names[8], "09-PC-ERS未就绪隐藏.png");
    EXPECT_EQ(names[13], "10-安卓布局-ERS冷却隐藏.png");
    std::sort(names.begin(), names.end());
    for (int i = 0; i < 14; ++i) EXPECT_EQ(std::stoi(names[i].substr(0, 2)), i + 1) << names[i];
}

TEST(MenuReviewFolder, FullPathOfTheWordAfterTheSwitch) {
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(MenuReviewProbe::OutputFolder({"kagiro", "-review-ui", "shots"}), (here / "shots").string());
    EXPECT_EQ(MenuReviewProbe::OutputFolder({"kagiro", "-review-ui", "a/../shots", "-headless"}),
              (here / "shots").string());
    EXPECT_EQ(MenuReviewProbe::OutputFolder({"kagiro", "-review-ui", "/tmp/review"}), "/tmp/review");
    EXPECT_FALSE(MenuReviewProbe::OutputFolder({"kagiro", "-headless", "-review-ui"}));
    EXPECT_FALSE(MenuReviewProbe::OutputFolder({"kagiro", "-headless"}));
    // Without its folder the review does nothing, so the run is not timed either.
    EXPECT_FALSE(HarnessWatchdog::HarnessRequested({"kagiro", "-review-ui"}));
    EXPECT_TRUE(HarnessWatchdog::HarnessRequested({"kagiro", "-review-ui", "shots"}));
}

TEST(MenuReviewChecks, ReleaseDefaultsAndPreviews) {
    RaceSetup setup;
    EXPECT_EQ(MenuReviewProbe::DefaultsFault(setup), "");
    setup.laps = 3;
    EXPECT_EQ(MenuReviewProbe::DefaultsFault(setup), "Release menu defaults/track count mismatch");

    // The build draws all seventeen previews.
    EXPECT_EQ(MenuReviewProbe::MissingPreview(
                  [](const std::string& name) { return engine::Texture2D::Find("MenuPreviews/" + name) != nullptr; }),
              "");
    std::vector<std::string> asked;
    EXPECT_EQ(MenuReviewProbe::MissingPreview([&](const std::string& name) {
                  asked.push_back(name);
                  return name != "tyre-1" && name != "track-spa";
              }),
              "tyre-1");
    EXPECT_EQ(asked.size(), 10u);  // stops at the first missing one
}

// The notice shows for a newer release and goes for the installed one; a suffix of the installed
// version is dropped from the reply, which would not parse with it.
TEST(MenuReviewChecks, VersionNoticeReplies) {
    struct Case {
        const char* installed;
        const char* own;
        bool shown;
        bool hidden;
    };
    const Case cases[] = {
        {"0.1.0", "0.1.0", true, true},        {"1.2.3-beta", "1.2.3-beta", true, true},
        {"9.9.9", "9.9.9", false, true},       {"10.0", "10.0", false, true},
        {"1.0", "2.0", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        ReleaseVersionClient client;
        client.installed = c.installed;
        EXPECT_EQ(MenuReviewProbe::NoticeShown(client), c.shown);
        EXPECT_EQ(client.LatestVersion, "9.9.9");
        EXPECT_EQ(MenuReviewProbe::NoticeHidden(client, c.own), c.hidden);
    }
}

// Three seconds of full throttle from 220 km/h under a boost released at 60 s (peak 1.2 after 3 s).
TEST(MenuReviewPeak, BoostedSpeedFrom220Kph) {
    const RaceRules& rules = RaceRules::Defaults();
    const float peak = MenuReviewProbe::PeakSpeed(rules);
    EXPECT_NEAR(peak, 106.1556f, 0.001f);  // 382.2 km/h
    // The same three seconds without the boost, and the boosted cap.
    float plain = MenuReviewProbe::ReviewSpeed;
    for (int i = 0; i < 180; ++i) plain = rules.vehicle.IntegrateSpeed(plain, 1.0f, 0.0f, 1.0f / 60.0f, false, 1.07f, 1.0f);
    EXPECT_GT(peak, plain + 5.0f);
    EXPECT_LT(peak, 1.07f * 1.2f * VehiclePhysics::MaxSpeed);
}

// The probe's real-time waits pass with the frames the test steps, however fast or slow they run.
class MenuReviewRun : public Testing::SessionTest {
protected:
    void SetUp() override { engine::Time::SetRealtimeFollowsFrames(true); }
    void TearDown() override {
        SessionTest::TearDown();
        engine::Time::SetRealtimeFollowsFrames(false);
    }
    // Steps the scene until the game quits or `seconds` of frames have passed.
    bool RunUntilQuit(double seconds) {
        for (int frame = 0; frame < seconds * 60 && !engine::App::IsQuitting(); ++frame) scene->Step(1.0f / 60.0f);
        return engine::App::IsQuitting();
    }
    std::filesystem::path Folder() const { return dataDir.Path() / "review"; }
};

TEST_F(MenuReviewRun, WithoutAFolderItDoesNothing) {
    StartSession({"-review-ui"});
    EXPECT_TRUE(game->verificationMode());
    EXPECT_TRUE(game->muted);
    EXPECT_FALSE(RunUntilQuit(1.0));
    EXPECT_EQ(game->Object().GetComponent<MenuReviewProbe>(), nullptr);
    EXPECT_EQ(game->Object().GetComponent<HarnessWatchdog>(), nullptr);
    EXPECT_TRUE(game->Enabled());
}

// A failed check logs its text and ends the run with exit code 1, without the pass marker or the note.
TEST_F(MenuReviewRun, FailedCheckExitsOneWithItsText) {
    struct Case {
        std::vector<std::string> extra;
        std::string error;
    };
    const std::string first = (Folder() / MenuReviewProbe::Shots[0]).string();
    const Case cases[] = {
        {{"-laps", "3"}, "Release menu defaults/track count mismatch"},
        // Headless frames have no pixels: the first picture cannot be written.
        {{}, "Screenshot cannot be written: " + first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> arguments{"-review-ui", Folder().string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        Testing::LogRecorder log;
        StartSession(arguments);
        ASSERT_TRUE(RunUntilQuit(30.0));
        EXPECT_EQ(engine::App::ExitCode(), MenuReviewProbe::FailureExitCode);
        EXPECT_TRUE(log.Has(c.error));
        EXPECT_EQ(log.CountStartingWith("MENU_REVIEW_PASS"), 0);
        EXPECT_EQ(log.CountStartingWith("REVIEW_CAPTURE"), 0);
        EXPECT_TRUE(std::filesystem::is_directory(Folder()));
        EXPECT_FALSE(std::filesystem::exists(Folder() / MenuReviewProbe::NoteFile));
        EXPECT_FALSE(game->Enabled());  // the review had switched the game component off
        EXPECT_FALSE(MobileDrive::ReviewEnabled);
        scene.reset();
        engine::App::CancelQuit();
    }
}

}  // namespace
}  // namespace KagiroRacing
