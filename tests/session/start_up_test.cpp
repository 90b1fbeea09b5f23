/*
 * Checks what the command line and the asset files do to start-up. One group starts a session on
 * unusable centre lines and expects a logged failure, exit code 1 and no cars; the other expects
 * certain switches to mute the game and keep it running in the background. Asset roots, the asset
 * cache, the quit request and the background flag outlive a session, so the tests reset them
 * between runs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "session_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// Start-up on asset roots that hold a broken or no centre line for the kagiro circuit.
class BrokenAssetsTest : public SessionTest {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / "kagiro-broken-assets";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        // Clearing the cache before the switch keeps a centre line loaded by an earlier test from
        // hiding the broken one.
        engine::Assets::ClearCache();
        engine::Assets::SetRoots({root});
    }
    void TearDown() override {
        // The scene goes first, while its asset root still exists; the shared roots and cache are
        // then reset for later tests.
        SessionTest::TearDown();
        engine::Assets::SetRoots({});
        engine::Assets::ClearCache();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

TEST_F(BrokenAssetsTest, MissingOrGarbledCentreLineQuitsWithAnErrorInsteadOfCrashing) {
    // The null entry means no file at all, while "" writes an empty one. The last text parses as
    // numbers but holds just two points, which is refused too.
    for (const char* text : {static_cast<const char*>(nullptr), "1,2,x\n3,4,5\n", "", "0,0,0\n100,0,0\n"}) {
        SCOPED_TRACE(text ? text : "(missing)");
        std::filesystem::remove(root / "kagiro.txt");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the session reads it.
        if (text != nullptr) std::ofstream(root / "kagiro.txt") << text;
        engine::Assets::ClearCache();
        LogRecorder log;
        StartSession({"-verify-run"});
        EXPECT_TRUE(game->startFailed);
        EXPECT_TRUE(engine::App::IsQuitting());
        EXPECT_EQ(engine::App::ExitCode(), 1);
        EXPECT_EQ(log.CountStartingWith("KAGIRO_START_FAILED: the centre line of circuit \"kagiro\""), 1);
        EXPECT_EQ(log.CountStartingWith("KAGIRO_READY"), 0);
        EXPECT_TRUE(game->session.cars.empty());
        scene->Step(1.0f / 60.0f);  // later frames do nothing
        engine::App::CancelQuit();
    }
}

class HarnessSwitchTest : public SessionTest {};

TEST_F(HarnessSwitchTest, ReviewAndProbeSwitchesMuteAndRunInTheBackground) {
    for (const char* harness : {"-verify-account", "-review-weather", "-review-motion"}) {
        SCOPED_TRACE(harness);
        // Reset in each round, so a true value afterwards comes from this round's switch and not
        // from the one before.
        engine::App::SetRunInBackground(false);
        StartSession({harness});
        EXPECT_TRUE(game->muted);
        EXPECT_TRUE(engine::App::RunInBackground());
        scene.reset();
    }
    engine::App::SetRunInBackground(false);
    StartSession();
    EXPECT_FALSE(game->muted);
    EXPECT_FALSE(engine::App::RunInBackground());
}

}  // namespace
}  // namespace KagiroRacing::Testing
