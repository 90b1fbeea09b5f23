/*
 * Checks that a tuning document is applied whole or refused without a trace. Documents are read
 * from JSON or built in code, then Apply, ApplyFor or ApplyRoadFor validates them and writes into
 * the rules passed in. Applying also changes names shared by the whole process, in GameIdentity,
 * RaceSetup and TrackCatalog, so the fixture restores the defaults after each test. Refusals are
 * proved by comparing snapshots taken before and after the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "services/tyre_tuning.h"
#include "tests/services/rules_snapshot.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

using Testing::Snapshot;
using Testing::Take;

// A state far from the defaults: every rule moved, a renamed game.
RaceRules Scrambled() {
    // Each value has to stay valid beside the others, because one refused field would leave the
    // rules at their defaults.
    TyreTuning doc;
    doc.gameName = "Other";
    doc.teamNames = {"A", "B", "C", "D", "E", "F", "G", "H"};
    doc.trackNames = {"t1", "t2", "t3", "t4", "t5", "t6"};
    doc.newIndex = {2, 2, 2};
    doc.wetGrip = 1.5f;
    doc.pitStopKph = 7;
    doc.aiDefaultLapSeconds = {80, 90, 100};
    doc.damageSevereKph = 300;
    doc.aiPitLapInterval = {5, 9};
    doc.ersTracks = {0, 0, 0, 0, 0, 0};
    doc.rainProbability = 1;
    doc.offRoadDrag = 9;
    doc.mechanicalGrip = 30;
    doc.aiMinSeconds[0] = 50;
    RaceRules rules;
    // Fails loudly if the document is refused, since callers rely on the result differing from the
    // defaults. The call also renames the shared game, teams and circuits, not just the returned
    // rules.
    EXPECT_TRUE(doc.Apply(rules));
    return rules;
}

class TuningDocument : public ::testing::Test {
protected:
    void TearDown() override {
        // A throwaway target: the default document is applied for its effect on the shared names.
        RaceRules rules;
        TyreTuning{}.Apply(rules);
    }
};

TEST_F(TuningDocument, AnEmptyDocumentRestoresEveryDefault) {
    RaceRules rules;
    // Taken before Scrambled runs, because that call changes shared state as well as the rules it
    // returns.
    const Snapshot defaults = Take(rules);
    rules = Scrambled();
    // Without a real difference here, the equality at the end would prove nothing.
    ASSERT_NE(Take(rules), defaults);
    // A field missing from the JSON means its default, not "keep the current value", so an empty
    // object undoes the earlier document.
    TyreTuning doc = engine::Json::FromJson<TyreTuning>("{}");
    EXPECT_TRUE(doc.ApplyFor("kagiro", rules));
    EXPECT_EQ(Take(rules), defaults);
    EXPECT_EQ(GameIdentity::Name, "Veltaro");
    EXPECT_EQ(RaceSetup::Labels[4], "阿斯顿马丁");
    EXPECT_EQ(TrackCatalog::Get("interlagos").DisplayName, "因特拉戈斯");
}

TEST_F(TuningDocument, AnyInvalidValueChangesNothing) {
    // Each case spoils one field of an otherwise default document, so a refusal can only come from
    // that field or its relation to a default. Several sit just past a limit that the next test
    // accepts: 2.0001 against 2 for wet grip, or 49 units against 48 for a team name.
    const std::vector<std::pair<const char*, std::function<void(RaceParameters&)>>> cases = {
        {"wet grip just above 2", [](RaceParameters& p) { p.wetGrip = 2.0001f; }},
        {"pit interval not whole", [](RaceParameters& p) { p.aiPitLapInterval = {2.5f, 4}; }},
        {"pit interval reversed", [](RaceParameters& p) { p.aiPitLapInterval = {5, 4}; }},
        {"thresholds equal", [](RaceParameters& p) { p.damageThresholdKph = {190, 190}; }},
        {"severe equal to medium", [](RaceParameters& p) { p.damageSevereKph = 190; }},
        {"AI max below min", [](RaceParameters& p) { p.aiMaxSeconds[5] = p.aiMinSeconds[5] - 0.01f; }},
        {"ERS flag 2", [](RaceParameters& p) { p.ersTracks[3] = 2; }},
        {"five ERS flags", [](RaceParameters& p) { p.ersTracks.pop_back(); }},
        {"seven teams", [](RaceParameters& p) { p.teamNames.pop_back(); }},
        {"49-unit team name", [](RaceParameters& p) { p.teamNames[2] = std::string(49, 'x'); }},
        {"angle bracket", [](RaceParameters& p) { p.teamNames[0] = "a<b"; }},
        {"line break", [](RaceParameters& p) { p.trackNames[1] = "a\nb"; }},
        {"blank title", [](RaceParameters& p) { p.gameName = " \u3000 "; }},
        {"long title", [](RaceParameters& p) { p.gameName = std::string(65, 'g'); }},
        {"five circuit names", [](RaceParameters& p) { p.trackNames.pop_back(); }},
        {"not finite", [](RaceParameters& p) { p.mechanicalGrip = std::numeric_limits<float>::infinity(); }},
        {"not a number", [](RaceParameters& p) { p.dryingRatio = std::nanf(""); }},
        {"AI offsets decreasing", [](RaceParameters& p) { p.aiOffsetPercent = {1, 0, 2}; }},
        {"two default laps", [](RaceParameters& p) { p.aiDefaultLapSeconds = {80, 90}; }},
        {"default laps decreasing", [](RaceParameters& p) { p.aiDefaultLapSeconds = {90, 80, 100}; }},
        {"lobby tyre 3", [](RaceParameters& p) { p.lobbyDefaultTyre = 3; }},
        {"lobby seconds 0.5", [](RaceParameters& p) { p.lobbyChoiceSeconds = 0.5f; }},
        {"rain window reversed", [](RaceParameters& p) { p.rainDurationRatio = {0.5f, 0.4f}; }},
        {"off-road drag 31", [](RaceParameters& p) { p.offRoadDrag = 31; }},
        {"two dry grips", [](RaceParameters& p) { p.dryGrip = {1, 1}; }},
        {"eleven AI minima", [](RaceParameters& p) { p.aiMinSeconds.pop_back(); }},
    };
    for (const auto& [name, change] : cases) {
        // Starting away from the defaults exposes both a partial write and a fall back to
        // defaults; from fresh rules the latter would go unnoticed.
        RaceRules rules = Scrambled();
        const Snapshot before = Take(rules);
        RaceParameters doc;
        change(doc);
        EXPECT_FALSE(doc.Apply(rules)) << name;
        EXPECT_EQ(Take(rules), before) << name;
    }
}

TEST_F(TuningDocument, BoundaryValuesAreAccepted) {
    // Range ends are inclusive, and a pit interval may have equal ends such as 3, 3. Damage
    // thresholds differ: they must strictly increase, so equal values are refused.
    const std::vector<std::pair<const char*, std::function<void(RaceParameters&)>>> cases = {
        {"wet grip 2", [](RaceParameters& p) { p.wetGrip = 2; }},
        {"stop speed 0", [](RaceParameters& p) { p.pitStopKph = 0; }},
        {"48-unit name", [](RaceParameters& p) { p.teamNames[0] = std::string(48, 'x'); }},
        {"24 non-BMP letters", [](RaceParameters& p) {
             p.teamNames[1].clear();
             // Name length is counted in UTF-16 units. Each of these letters takes two, so 24 of
             // them reach the limit of 48 exactly, although they fill 96 bytes in UTF-8.
             for (int i = 0; i < 24; ++i) p.teamNames[1] += "\xF0\x9F\x8F\x8E";  // U+1F3CE
         }},
        {"pit interval 3, 3", [](RaceParameters& p) { p.aiPitLapInterval = {3, 3}; }},
        {"thresholds at the top", [](RaceParameters& p) {
             // Squeezes the three speeds under the top while keeping them strictly rising: 499,
             // 499.99, 500.
             p.damageThresholdKph = {499, 499.99f};
             p.damageSevereKph = 500;
         }},
    };
    for (const auto& [name, change] : cases) {
        RaceRules rules;
        RaceParameters doc;
        change(doc);
        EXPECT_TRUE(doc.Apply(rules)) << name;
    }
    RaceParameters tooLong;
    // These 25 letters alone need 50 units, so the name is too long even though it has far fewer
    // than 48 characters.
    for (int i = 0; i < 25; ++i) tooLong.teamNames[1] += "\xF0\x9F\x8F\x8E";
    RaceRules rules;
    EXPECT_FALSE(tooLong.Apply(rules));
}

TEST_F(TuningDocument, RulesLandInTheirTables) {
    TyreTuning doc = engine::Json::FromJson<TyreTuning>(
        R"({"wetNewIndex":1.5,"wetDryWear":0.2,"wetRainWear":0.3,"newIndex":[1,1.2,1.3],)"
        R"("aiPitLapInterval":[3.0,7.0],"ersTracks":[0,1,1,1,1,0],"aiDefaultLapSeconds":[70,71,72],)"
        R"("damageFactor":[0.5,0.4],"rainDurationRatio":[0.1,0.9],"offRoadSpeedMultiplier":0.7,"aiMechanicalGrip":33})");
    RaceRules rules;
    ASSERT_TRUE(doc.ApplyFor("spa", rules));
    // The wet tyre is entry 3 of each tyre table, fed by its own fields, while the newIndex list
    // fills entries 0 to 2.
    EXPECT_FLOAT_EQ(rules.tyres.NewIndex[3], 1.5f);
    EXPECT_FLOAT_EQ(rules.tyres.WearPerLap[3], 0.2f);
    EXPECT_FLOAT_EQ(rules.tyres.RainWearPerLap[3], 0.3f);
    EXPECT_FLOAT_EQ(rules.tyres.NewIndex[2], 1.3f);
    // The interval arrives as decimals but must be whole: 3.0 is taken as 3, while 2.5 is refused
    // in the invalid cases.
    EXPECT_EQ(rules.aiPit.MinLapInterval, 3);
    EXPECT_EQ(rules.aiPit.MaxLapInterval, 7);
    EXPECT_EQ(rules.ers.Tracks[0], 0);
    EXPECT_EQ(rules.ers.Tracks[5], 0);
    // The default lap times are optional, so their presence is asserted before they are
    // dereferenced.
    ASSERT_TRUE(rules.ai.DefaultLapSeconds);
    EXPECT_FLOAT_EQ((*rules.ai.DefaultLapSeconds)[2], 72.0f);
    EXPECT_FLOAT_EQ(rules.crash.RetainedFactor[1], 0.4f);
    EXPECT_FLOAT_EQ(rules.weather.DurationMax, 0.9f);
    EXPECT_FLOAT_EQ(rules.vehicle.OffRoadMultiplier, 0.7f);
    EXPECT_FLOAT_EQ(rules.vehicle.BotMechanicalGrip, 33.0f);

    // An empty list clears the default lap times; empty offsets and dry grips take their defaults.
    TyreTuning cleared = engine::Json::FromJson<TyreTuning>(R"({"aiDefaultLapSeconds":[],"aiOffsetPercent":[],"dryGrip":[]})");
    // Reuses the rules that already hold 70, 71, 72, so the empty optional shows that the list was
    // removed rather than never set.
    ASSERT_TRUE(cleared.ApplyFor("spa", rules));
    EXPECT_FALSE(rules.ai.DefaultLapSeconds);
    // The defaults are filled into the document itself, not only into the rules.
    EXPECT_EQ(cleared.aiOffsetPercent, (std::vector<float>{-2, 0, 2}));
    EXPECT_EQ(cleared.dryGrip, (std::vector<float>{1, 1, 1}));
}

TEST_F(TuningDocument, AnOverrideIsACompleteSetWithTheTopLevelIdentity) {
    // Monaco is listed twice and the first entry wins, giving 1.5 rather than 0.5. Its inner game
    // name is ignored, because identity is read from the top level only.
    TyreTuning doc = engine::Json::FromJson<TyreTuning>(
        R"({"gameName":"Top","wetGrip":1.2,"pitStopKph":9,)"
        R"("trackSettings":[{"id":"monaco","values":{"wetGrip":1.5,"gameName":"Inner"}},)"
        R"({"id":"monaco","values":{"wetGrip":0.5}},{"id":"spa"}]})");
    RaceRules monaco = Scrambled();
    ASSERT_TRUE(doc.ApplyFor("monaco", monaco));
    EXPECT_FLOAT_EQ(monaco.tyres.WetGrip, 1.5f);
    EXPECT_FLOAT_EQ(monaco.tyres.StopKph, 3.0f);  // the default, not the top level's 9
    EXPECT_EQ(GameIdentity::Name, "Top");

    RaceRules silverstone;
    // With no entry for this circuit, the top-level values apply, including the 9 that monaco did
    // not inherit.
    ASSERT_TRUE(doc.ApplyFor("silverstone", silverstone));
    EXPECT_FLOAT_EQ(silverstone.tyres.WetGrip, 1.2f);
    EXPECT_FLOAT_EQ(silverstone.tyres.StopKph, 9.0f);
    RaceRules spa;  // an entry without values uses the top level
    ASSERT_TRUE(doc.ApplyFor("spa", spa));
    EXPECT_FLOAT_EQ(spa.tyres.StopKph, 9.0f);

    // The off-road values follow the same choice.
    TyreTuning road = engine::Json::FromJson<TyreTuning>(
        R"({"offRoadDrag":2,"trackSettings":[{"id":"monaco","values":{"offRoadDrag":3}}]})");
    VehiclePhysics vehicle;
    ASSERT_TRUE(road.ApplyRoadFor("monaco", vehicle));
    EXPECT_FLOAT_EQ(vehicle.OffRoadDrag, 3.0f);
    // The same vehicle is used again, so the top-level 2 has to overwrite the 3 left by monaco.
    ASSERT_TRUE(road.ApplyRoadFor("monza", vehicle));
    EXPECT_FLOAT_EQ(vehicle.OffRoadDrag, 2.0f);

    // A bad top-level identity refuses every circuit, even one with a valid override.
    doc.teamNames[3] = "";
    RaceRules untouched = Scrambled();
    const Snapshot before = Take(untouched);
    EXPECT_FALSE(doc.ApplyFor("monaco", untouched));
    EXPECT_EQ(Take(untouched), before);
    // A bad override refuses its circuit.
    TyreTuning badOverride = engine::Json::FromJson<TyreTuning>(
        R"({"trackSettings":[{"id":"monza","values":{"wetGrip":3}}]})");
    // The rules are still in their scrambled state after the first refusal, so the earlier
    // snapshot remains the right reference.
    EXPECT_FALSE(badOverride.ApplyFor("monza", untouched));
    EXPECT_EQ(Take(untouched), before);
}

TEST_F(TuningDocument, LabelsFollowTheTeamNames) {
    RaceParameters doc;
    doc.teamNames[1] = "Scuderia Nova";
    RaceRules rules;
    ASSERT_TRUE(doc.Apply(rules));
    EXPECT_EQ(RaceSetup::Teams[1], "Scuderia Nova");
    EXPECT_EQ(RaceSetup::Labels[1], "Scuderia Nova");
    // A team that keeps its default name keeps its built-in bilingual label; a renamed team shows
    // the new name alone.
    EXPECT_EQ(RaceSetup::Labels[3], "梅赛德斯 Mercedes");
    doc.teamNames[3] = "Silver";
    ASSERT_TRUE(doc.Apply(rules));
    EXPECT_EQ(RaceSetup::Labels[3], "Silver");
    // Returning to the default name brings the built-in label back, so labels follow the name just
    // applied, not whether the team was ever renamed.
    doc.teamNames[3] = "Mercedes";
    ASSERT_TRUE(doc.Apply(rules));
    EXPECT_EQ(RaceSetup::Labels[3], "梅赛德斯 Mercedes");
}

TEST_F(TuningDocument, TheWireFormKeepsTheFieldOrderAndReadsBack) {
    TyreTuning doc;
    doc.Complete();
    doc.trackSettings.push_back({"monaco", RaceParameters{}});
    // An override without values must be written with the key left out, not as null.
    doc.trackSettings.push_back({"spa", std::nullopt});
    const std::string text = engine::Json::ToJson(doc);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind(R"({"gameName":"Veltaro","teamNames":["McLaren",)", 0), 0u) << text;
    EXPECT_LT(text.find("\"aerodynamicGrip\""), text.find("\"aiMechanicalGrip\""));
    EXPECT_NE(text.find(R"("aiAerodynamicGrip":0.006,"trackSettings":[{"id":"monaco","values":{)"), std::string::npos);
    EXPECT_NE(text.find(R"({"id":"spa"})"), std::string::npos);
    bool ok = false;
    TyreTuning back = engine::Json::FromJson<TyreTuning>(text, &ok);
    ASSERT_TRUE(ok);
    // Comparing the text again covers values and field order in one step, including the entry
    // without values.
    EXPECT_EQ(engine::Json::ToJson(back), text);
    // Wrong types do not read: an integer field given 1.5, a text given a number.
    for (const char* bad : {R"({"lobbyDefaultTyre":1.5})", R"({"gameName":7})", R"({"ersTracks":[1,"1"]})",
                            R"({"wetGrip":1e400})", R"({"trackSettings":{"id":"x"}})", "[1,2]", "not json"}) {
        // Only the flag matters here, so the returned document is ignored. The number 1e400 is
        // valid JSON but too large for a float, and a list is refused where an object is expected,
        // as is the reverse.
        engine::Json::FromJson<TyreTuning>(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
}

}  // namespace
}  // namespace KagiroRacing
