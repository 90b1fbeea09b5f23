/*
 * Feeds command lines to ReadOptions and checks the settings they leave in the game. Each table
 * entry pairs an argument list with a check, and the loop at the end gives it a new RacingGame, so
 * no entry depends on the one before. No session is started here: the checks look at the set-up,
 * the harness switches and the mute and view settings straight after reading.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/racing_game.h"
#include "engine/core/app.h"

namespace KagiroRacing {
namespace {

// Puts a program name in front, as in argv, so the options begin at index 1.
std::vector<std::string> Args(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "kagiro");
    return rest;
}

TEST(ReadOptionsTest, Table) {
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const RacingGame&)> check;
    };
    // The one-line entries pin the odd values. View 7 ends at 2 and team 9 at 7, an unknown track
    // leaves kagiro, the last of two -laps wins, and option names are case-sensitive, so -Laps
    // changes nothing.
    const std::vector<Case> cases = {
        {{"-laps", "-demo"},
         [](const RacingGame& g) {
             // The word after -laps is no number, so the laps stay at 5, and -demo still counts as
             // an option of its own.
             EXPECT_EQ(g.session.setup.laps, 5);
             EXPECT_TRUE(g.session.Demo());
         }},
        {{"-mode", "trial", "-laps", "9"},
         [](const RacingGame& g) {
             EXPECT_EQ(g.session.setup.mode, RaceMode::TimeTrial);
             // A time trial has its fixed 5 laps, so the 9 is ignored.
             EXPECT_EQ(g.session.setup.laps, 5);
         }},
        {{"-players", "2"},
         [](const RacingGame& g) {
             EXPECT_EQ(g.session.setup.players, 1);
             EXPECT_EQ(g.session.setup.mode, RaceMode::Competitive);
         }},
        {{"-view1", "7"}, [](const RacingGame& g) { EXPECT_EQ(g.viewModes[0], 2); }},
        {{"-view1", "-1"}, [](const RacingGame& g) { EXPECT_EQ(g.viewModes[0], 1); }},
        {{"-view2", "0"}, [](const RacingGame& g) { EXPECT_EQ(g.viewModes[1], 0); }},
        {{"-track", "nowhere"}, [](const RacingGame& g) { EXPECT_EQ(g.session.setup.trackId, "kagiro"); }},
        {{"-track", "spa"}, [](const RacingGame& g) { EXPECT_EQ(g.session.setup.trackId, "spa"); }},
        {{"-mode", "trial", "-cup", "1"},
         [](const RacingGame& g) {
             // The cup overrides the trial mode given before it.
             EXPECT_EQ(g.session.setup.mode, RaceMode::Competitive);
             EXPECT_TRUE(g.session.setup.championship);
         }},
        {{"-cup", "2"}, [](const RacingGame& g) { EXPECT_FALSE(g.session.setup.championship); }},
        {{"-pit", "1"}, [](const RacingGame& g) { EXPECT_FALSE(g.harness.pitCheck); }},
        {{"-verify-run", "-pit", "1", "-pitlap", "1", "-pitdamage", "medium"},
         [](const RacingGame& g) {
             // The pit switches work only together with -verify-run; the entry above gives -pit
             // without it and gets nothing.
             EXPECT_TRUE(g.harness.pitCheck);
             EXPECT_TRUE(g.harness.pitFullLap);
             EXPECT_EQ(g.harness.probeDamage, DamageGrade::Medium);
         }},
        {{"-verify-run", "-pit", "1", "-pitdamage", "heavy"},
         [](const RacingGame& g) { EXPECT_EQ(g.harness.probeDamage, DamageGrade::None); }},
        {{"-verify-run", "-pit", "true", "-pitlap", "1"},
         [](const RacingGame& g) {
             // Only "1" switches the pit check on, and without that check -pitlap has no effect
             // either.
             EXPECT_FALSE(g.harness.pitCheck);
             EXPECT_FALSE(g.harness.pitFullLap);
         }},
        {{"-verify-run", "-sound", "1"}, [](const RacingGame& g) { EXPECT_FALSE(g.muted); }},
        {{"-sound", "1"}, [](const RacingGame& g) { EXPECT_FALSE(g.muted); }},
        {{"-verify-run"},
         [](const RacingGame& g) {
             // This one option also brings the demo driver, silence and running in the background.
             EXPECT_TRUE(g.harness.verifyRun);
             EXPECT_TRUE(g.session.Demo());
             EXPECT_TRUE(g.muted);
             EXPECT_TRUE(g.verificationMode());
             EXPECT_TRUE(engine::App::RunInBackground());
         }},
        {{"-verify-run", "-damage", "1", "-evidence", "out", "-capture", "shot.png"},
         [](const RacingGame& g) {
             // The damage check needs -verify-run as well, as the next entry shows.
             EXPECT_TRUE(g.harness.damageCheck);
             EXPECT_EQ(g.harness.evidence, "out");
             EXPECT_EQ(g.harness.capturePath, "shot.png");
         }},
        {{"-damage", "1"}, [](const RacingGame& g) { EXPECT_FALSE(g.harness.damageCheck); }},
        {{"-review-ui"},
         [](const RacingGame& g) {
             EXPECT_TRUE(g.menuReview);
             EXPECT_TRUE(g.muted);
             EXPECT_TRUE(g.verificationMode());
         }},
        {{"-laps", "3", "-laps", "7"}, [](const RacingGame& g) { EXPECT_EQ(g.session.setup.laps, 7); }},
        {{"-Laps", "3"}, [](const RacingGame& g) { EXPECT_EQ(g.session.setup.laps, 5); }},
        {{"-laps", "x3"}, [](const RacingGame& g) { EXPECT_EQ(g.session.setup.laps, 5); }},
        {{"-team1", "9"}, [](const RacingGame& g) { EXPECT_EQ(g.session.setup.teams[0], 7); }},
        {{},
         [](const RacingGame& g) {
             EXPECT_FALSE(g.session.Demo());
             EXPECT_FALSE(g.verificationMode());
             EXPECT_FALSE(g.muted);
         }},
    };
    for (const Case& c : cases) {
        // Names the arguments in a failure message, since all entries share the same loop.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // This flag belongs to the App class and outlives a game, so a -verify-run entry would
        // otherwise leave it true for the entries after it.
        engine::App::SetRunInBackground(false);
        RacingGame game;
        game.ReadOptions(Args(c.arguments));
        c.check(game);
    }
}

}  // namespace
}  // namespace KagiroRacing
