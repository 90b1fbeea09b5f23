/*
 * Checks the text form of the online records and the rules for accepting them. Packets are
 * serialized and parsed back as JSON to see which keys each type carries, how input values are
 * normalised and what absent keys turn into. Further tests feed in text that parsing must refuse
 * and, separately, well-formed records whose values lie outside the permitted ranges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/io/json.h"
#include "online/online_records.h"

namespace KagiroRacing {
namespace {

// Returns the top-level keys in order, or an empty list when the text is not a JSON object.
std::vector<std::string> Keys(const std::string& text) {
    std::optional<engine::JsonValue> tree = engine::Json::Parse(text);
    std::vector<std::string> keys;
    if (!tree || !tree->is_object()) return keys;
    for (auto it = tree->begin(); it != tree->end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(OnlineWireTest, SerializeChoosesTheRecordByType) {
    OnlinePacket onOff;
    onOff.type = "input";
    onOff.race = "r1";
    onOff.seq = 7;
    // With both analog flags off, the up and down buttons decide: up becomes throttle 1 and down
    // being false becomes brake 0. The flags are still written as true, so the receiver reads a
    // single form.
    onOff.analogInput = false;
    onOff.analogBrake = false;
    onOff.up = true;
    onOff.down = false;
    onOff.turn = -1.3f;
    onOff.throttle = 0.2f;  // ignored in the on/off form
    const std::string input = OnlineWire::Serialize(onOff);
    EXPECT_EQ(input.rfind("{\"type\":\"input\"", 0), 0u);
    // The buttons themselves are not sent, and the order of these eight keys is part of the check.
    EXPECT_EQ(Keys(input), (std::vector<std::string>{"type", "race", "seq", "analogInput", "analogBrake", "throttle",
                                                     "brake", "turn"}));
    const engine::JsonValue in = *engine::Json::Parse(input);
    EXPECT_TRUE(in["analogInput"].get<bool>());
    EXPECT_TRUE(in["analogBrake"].get<bool>());
    EXPECT_EQ(in["throttle"].get<double>(), 1.0);
    EXPECT_EQ(in["brake"].get<double>(), 0.0);
    // JSON numbers are read as double, and -1.3 has no exact binary form, so the value is narrowed
    // to float before comparing. It also shows that turn is sent without being limited to -1.
    EXPECT_FLOAT_EQ(static_cast<float>(in["turn"].get<double>()), -1.3f);

    OnlinePacket analog;
    analog.type = "input";
    analog.analogInput = true;
    // Analog values are limited to the range 0 to 1: 1.7 is written as 1 and -0.4 as 0.
    analog.throttle = 1.7f;
    analog.analogBrake = true;
    analog.brake = -0.4f;
    const engine::JsonValue a = *engine::Json::Parse(OnlineWire::Serialize(analog));
    EXPECT_EQ(a["throttle"].get<double>(), 1.0);
    EXPECT_EQ(a["brake"].get<double>(), 0.0);

    OnlinePacket loaded;
    loaded.type = "loaded";
    loaded.race = "r1";
    const std::vector<std::string> full = Keys(OnlineWire::Serialize(loaded));
    // A type without a short form writes all 42 keys, including those of fields never set. The
    // positions below catch a field that was inserted or moved.
    ASSERT_EQ(full.size(), 42u);
    EXPECT_EQ(full.front(), "type");
    EXPECT_EQ(full[7], "race");
    EXPECT_EQ(full[28], "server_time");
    EXPECT_EQ(full.back(), "weather");

    OnlinePacket ping;
    ping.type = "ping";
    ping.echo = 12.5;
    // The id is set to show that a ping drops fields outside its own selection.
    ping.id = "ignored";
    EXPECT_EQ(Keys(OnlineWire::Serialize(ping)), (std::vector<std::string>{"type", "echo"}));

    OnlinePacket retire;
    retire.type = "retire";
    retire.race = "r1";
    // The whole text is compared here, so spacing and key order both matter.
    EXPECT_EQ(OnlineWire::Serialize(retire), "{\"type\":\"retire\",\"race\":\"r1\"}");

    OnlinePacket snapshot;
    snapshot.type = "snapshot";
    snapshot.cars.resize(1);
    snapshot.cars[0].id = "a";
    const std::string snap = OnlineWire::Serialize(snapshot);
    EXPECT_EQ(snap.rfind("{\"type\":\"snapshot\"", 0), 0u);
    // Crew data is not part of a snapshot; it travels in the crew packet tested next.
    EXPECT_EQ(Keys(snap), (std::vector<std::string>{"type", "race", "seq", "time", "cars", "weather"}));

    OnlinePacket crew;
    crew.type = "crew";
    crew.crew.resize(2);
    // One crew member has medics and the other does not, which covers both forms in a single
    // packet.
    crew.crew[1].medics = std::vector<float>(9, 1.0f);
    const std::string crewText = OnlineWire::Serialize(crew);
    EXPECT_EQ(Keys(crewText), (std::vector<std::string>{"type", "race", "time", "crew", "crewStrikes"}));
    const engine::JsonValue c = *engine::Json::Parse(crewText);
    EXPECT_FALSE(c["crew"][0].contains("medics"));  // absent without a stretcher
    EXPECT_EQ(c["crew"][1]["medics"].size(), 9u);
}

TEST(OnlineWireTest, CarStateKeysFollowTheWireOrderAndRoundTrip) {
    OnlineCarState s;
    s.id = "p1";
    // The gap contains a non-ASCII character, so the round trip covers UTF-8 text too.
    s.gap = "+1.2秒";
    s.x = 1.5f;
    s.finish = 93.25;
    s.laps = 2;
    s.durations = {40.5, 41.25};
    s.valid = {true, false};
    s.ersMultiplier = 1.1f;
    const std::string text = engine::Json::ToJson(s);
    const std::vector<std::string> keys = Keys(text);
    // Positions count from 0, so the last of 71 keys is at 70. Adding a field shifts every later
    // index, and the spot checks narrow down where.
    ASSERT_EQ(keys.size(), 71u);
    EXPECT_EQ(keys[0], "crewPenalty");
    EXPECT_EQ(keys[5], "crewTime");
    EXPECT_EQ(keys[14], "id");
    EXPECT_EQ(keys[27], "index");
    EXPECT_EQ(keys[36], "finish");
    EXPECT_EQ(keys[42], "inputAck");
    EXPECT_EQ(keys[51], "pitPhase");
    EXPECT_EQ(keys[62], "durations");
    EXPECT_EQ(keys[70], "ersCycle");
    OnlineCarState back;
    ASSERT_TRUE(engine::Json::TryFromJson(text, back));
    EXPECT_EQ(back.id, "p1");
    EXPECT_EQ(back.gap, "+1.2秒");
    EXPECT_EQ(back.finish, 93.25);
    EXPECT_EQ(back.durations, s.durations);
    EXPECT_EQ(back.valid, s.valid);
    // Values such as 93.25 are exact in binary, but 1.1 is not. Exact equality here needs the
    // written digits to lead back to the same float.
    EXPECT_EQ(back.ersMultiplier, 1.1f);
}

TEST(OnlineWireTest, AbsentKeysReadAsInitialValues) {
    OnlinePacket p;
    // One packet object is reused for all three parses in this test.
    ASSERT_TRUE(OnlineWire::Parse("{\"type\":\"room\",\"room\":{\"code\":\"ABCD\"}}", p));
    ASSERT_TRUE(p.room.has_value());
    EXPECT_EQ(p.room->code, "ABCD");
    EXPECT_TRUE(p.room->members.empty());
    EXPECT_TRUE(p.room->roster.empty());
    EXPECT_TRUE(p.room->joined.empty());
    EXPECT_TRUE(p.room->results.empty());
    EXPECT_FALSE(p.room->tuning.has_value());

    ASSERT_TRUE(OnlineWire::Parse("{\"type\":\"snapshot\",\"cars\":[{\"id\":\"a\"}],\"crew\":[{}],\"weather\":{}}", p));
    ASSERT_EQ(p.cars.size(), 1u);
    // The starting values are not all zero: times that have not happened read as -1 and
    // multipliers as 1, so a missing key has no effect on the race.
    EXPECT_EQ(p.cars[0].ersStarted, -1.0f);
    EXPECT_EQ(p.cars[0].ersMultiplier, 1.0f);
    EXPECT_EQ(p.cars[0].finish, -1.0);  // not finished without a finish time
    ASSERT_EQ(p.crew.size(), 1u);
    EXPECT_EQ(p.crew[0].helper, -1);
    EXPECT_EQ(p.crew[0].patient, -1);
    EXPECT_FALSE(p.crew[0].medics.has_value());
    ASSERT_TRUE(p.weather.has_value());
    EXPECT_EQ(p.weather->rainGrip, 1.0f);
    EXPECT_EQ(p.weather->startedAt, -1.0f);
    EXPECT_EQ(p.weather->endedAt, -1.0f);

    // The tuning document is kept as a JSON tree, so its content can be read by key without a
    // fixed record.
    ASSERT_TRUE(OnlineWire::Parse("{\"type\":\"room\",\"room\":{\"code\":\"X\",\"tuning\":{\"tyres\":[1,2]}}}", p));
    ASSERT_TRUE(p.room->tuning.has_value());
    EXPECT_EQ(p.room->tuning->document["tyres"][1].get<int>(), 2);
}

TEST(OnlineWireTest, UnreadableTextIsRefused) {
    OnlinePacket p;
    // The texts cover empty input, non-JSON, a root that is not an object, wrong value types, a
    // number too large for a float (the limit is about 3.4e38), and a fraction for an integer
    // inside a nested car.
    for (const char* text : {"", "not json", "[1,2]", "{\"type\":5}", "{\"seq\":\"x\"}", "{\"turn\":1e39}",
                             "{\"cars\":[{\"laps\":1.5}]}"})
        EXPECT_FALSE(OnlineWire::Parse(text, p)) << text;
}

TEST(OnlineValidationTest, CarStatesAndRacersOutsideTheTablesAreRefused) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which keeps the table
        // simple. Each edit is applied to a fresh state, so a case changes just what its name
        // says.
        void (*edit)(OnlineCarState&);
        bool accepted;
    };
    const Case cases[] = {
        {"plain", [](OnlineCarState&) {}, true},
        {"tyre 4", [](OnlineCarState& s) { s.tyre = 4; }, false},
        {"tyre -1", [](OnlineCarState& s) { s.tyre = -1; }, false},
        {"damage 4", [](OnlineCarState& s) { s.damage = 4; }, false},
        {"pit phase 3", [](OnlineCarState& s) { s.pitPhase = 3; }, false},
        {"pit service -1", [](OnlineCarState& s) { s.pitService = -1; }, false},
        {"pit selected 9", [](OnlineCarState& s) { s.pitSelected = 9; }, false},
        {"gate 40", [](OnlineCarState& s) { s.nextGate = 40; }, false},
        {"more lap times than laps", [](OnlineCarState& s) { s.laps = 1; s.durations = {1, 2}; s.valid = {true, true}; }, false},
        {"valid shorter", [](OnlineCarState& s) { s.laps = 3; s.durations = {1, 2}; s.valid = {true}; }, false},
        {"eleven laps",
         [](OnlineCarState& s) {
             // Laps and both lists agree at 11, so the refusal comes from the limit on stored lap
             // times.
             s.laps = 11;
             s.durations.assign(11, 1.0);
             s.valid.assign(11, true);
         },
         false},
        {"ten laps",
         [](OnlineCarState& s) {
             // Ten stored times are accepted even with 12 laps driven: the lists may be shorter
             // than the lap count, but not longer.
             s.laps = 12;
             s.durations.assign(10, 1.0);
             s.valid.assign(10, true);
         },
         true},
    };
    for (const Case& c : cases) {
        OnlineCarState s;
        s.id = "a";
        c.edit(s);
        std::string reason;
        // The reason is printed with the case name, so a failure tells which rule objected.
        EXPECT_EQ(OnlineValidation::CarState(s, reason), c.accepted) << c.name << " " << reason;
    }
    OnlinePerson racer;
    racer.id = "a";
    std::string reason;
    EXPECT_TRUE(OnlineValidation::Racer(racer, reason));
    racer.skin = 8;
    EXPECT_FALSE(OnlineValidation::Racer(racer, reason));
    // Skin is lowered again so that the next refusal tests the negative grid place and not the
    // skin.
    racer.skin = 7;
    racer.grid = -1;
    EXPECT_FALSE(OnlineValidation::Racer(racer, reason));
    OnlinePacket input;
    // Comparisons with NaN are false, so a check written as "below minimum or above maximum" would
    // let it pass. It needs its own test.
    input.turn = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(OnlineValidation::Input(input, reason));
}

}  // namespace
}  // namespace KagiroRacing
