// Every wire record writes its keys in declaration order, nested records included.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crew/online_crew_state.h"
#include "engine/io/json.h"
#include "online/online_records.h"
#include "race/online_weather_state.h"

namespace KagiroRacing {
namespace {

// Collects the keys in iteration order. The expected lists are not alphabetical, so the
// comparisons need a JsonValue that keeps the order of the text.
std::vector<std::string> Keys(const engine::JsonValue& tree) {
    std::vector<std::string> keys;
    for (auto it = tree.begin(); it != tree.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Text that does not parse, or is not an object, gives an empty list. That shows up as a mismatch
// with the expected keys instead of a crash.
std::vector<std::string> Keys(const std::string& text) {
    const std::optional<engine::JsonValue> tree = engine::Json::Parse(text);
    if (!tree || !tree->is_object()) return {};
    return Keys(*tree);
}

// Splits on whitespace, so the key lists can be written as plain strings. Where a list spans
// several literals, each piece but the last needs its trailing space, or two keys would join into
// one word.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Shared by room members and by the friends, incoming and outgoing lists of a packet.
const char* const PersonKeys = "id team skin tyre slot grid online ready connected tyre_chosen tyre_deadline";
const char* const ResultKeys = "id team rank laps finishOrder retireOrder finish finished retired";
const char* const WeatherKeys =
    "hasRain heavy startProgress endProgress startedAt endedAt clock progress wetness dryingSeconds rainGrip "
    "dryingRatio wettingRate wetnessAtEnd";
// This is the form with medics at the end; a crew state without them stops at tyreJob.
const char* const CrewKeys =
    "state helper patient x y z yaw vx vy vz age ground clock blend crouch along ax ay az anchorYaw walk progress "
    "route tyreJob medics";
const char* const CarKeys =
    "crewPenalty lastCrewPenalty contactPending contactRemaining crewStrikes crewTime driftX driftZ impulseX "
    "impulseZ crushFront crushRear crushLeft crushRight id gap x y z yaw speed distance raceDistance lateral steer "
    "throttle brake index surface damageFactor warningSince retiredAt pitRemaining pitDuration stationary impactKph "
    "finish lapStarted tyreDistance tyreWear brakeLoss damageLoss inputAck laps nextGate tyre installation damage "
    "damageRevision lossWheels rank pitPhase pitService pitSelected impactCount finishOrder retireOrder started "
    "finished retired invalid inPit durations valid ersEnabled ersStarted ersNext ersClock ersCooldownStarted "
    "ersMultiplier ersCycle";
// The tuning key has to stay last, because the packet test drops it with pop_back.
const char* const RoomKeys =
    "code host track state race champion track_owner laps_owner laps race_laps start_at join_deadline "
    "track_deadline laps_deadline members roster joined results tuning";
// The full packet has 42 keys, and records_test.cpp checks that count and some positions. A new
// packet field means changing both places.
const char* const PacketKeys =
    "type id to text message code track race action room_code inviteToken choice laps tyre seq protocol "
    "changeTyres repair up down complete ersSupported weatherSupported analogInput analogBrake turn throttle brake "
    "server_time echo time sent_at crew crewStrikes crewTime room tracks friends incoming outgoing cars weather";

TEST(OnlineRecordKeys, EveryRecordWritesItsFieldsInDeclarationOrder) {
    OnlineCrewState crew;
    // Medics is optional and left out when unset, so it is filled here to match the complete crew
    // list.
    crew.medics = std::vector<float>(9, 0.5f);
    OnlineRoom room;
    // One default entry in each list gives the nested checks below an element 0 to read.
    room.members.resize(1);
    room.results.resize(1);
    // The room's tuning is optional as well; setting it makes the last key of the room list
    // appear.
    room.tuning = OnlineTuning{*engine::Json::Parse(R"({"revision":3})")};
    struct Case {
        const char* record;
        std::string text;
        const char* keys;
    };
    const Case cases[] = {
        {"OnlinePerson", engine::Json::ToJson(OnlinePerson{}), PersonKeys},
        {"OnlineTrack", engine::Json::ToJson(OnlineTrack{}), "id name"},
        {"OnlineResult", engine::Json::ToJson(OnlineResult{}), ResultKeys},
        {"OnlineWeatherState", engine::Json::ToJson(OnlineWeatherState{}), WeatherKeys},
        {"OnlineCrewState", engine::Json::ToJson(crew), CrewKeys},
        {"OnlineCarState", engine::Json::ToJson(OnlineCarState{}), CarKeys},
        {"OnlineRoom", engine::Json::ToJson(room), RoomKeys},
    };
    // The record name and its JSON are printed on a mismatch, since all cases share this one
    // assertion.
    for (const Case& c : cases) EXPECT_EQ(Keys(c.text), Words(c.keys)) << c.record << ": " << c.text;

    // Nested records keep their own order.
    const engine::JsonValue tree = *engine::Json::Parse(engine::Json::ToJson(room));
    EXPECT_EQ(Keys(tree["members"][0]), Words(PersonKeys));
    EXPECT_EQ(Keys(tree["results"][0]), Words(ResultKeys));
}

TEST(OnlineRecordKeys, TheFullPacketAndItsNestedRecords) {
    OnlinePacket packet;
    // This packet type is written in the full form, where types such as ping or input carry a
    // short selection of keys.
    packet.type = "room";
    // Single default elements are enough, because the test looks at keys and not at values.
    packet.crew.resize(1);
    packet.room = OnlineRoom{};
    packet.tracks.resize(1);
    packet.friends.resize(1);
    packet.incoming.resize(1);
    packet.outgoing.resize(1);
    packet.cars.resize(1);
    packet.weather = OnlineWeatherState{};
    const std::string text = OnlineWire::Serialize(packet);
    EXPECT_EQ(Keys(text), Words(PacketKeys));
    const engine::JsonValue tree = *engine::Json::Parse(text);
    // The crew entry is default-built and has no medics, so the expected list is written out here
    // without that key.
    EXPECT_EQ(Keys(tree["crew"][0]), Words("state helper patient x y z yaw vx vy vz age ground clock blend crouch "
                                           "along ax ay az anchorYaw walk progress route tyreJob"));
    EXPECT_EQ(Keys(tree["tracks"][0]), Words("id name"));
    for (const char* list : {"friends", "incoming", "outgoing"}) EXPECT_EQ(Keys(tree[list][0]), Words(PersonKeys)) << list;
    EXPECT_EQ(Keys(tree["cars"][0]), Words(CarKeys));
    EXPECT_EQ(Keys(tree["weather"]), Words(WeatherKeys));
    std::vector<std::string> room = Words(RoomKeys);
    room.pop_back();  // no tuning document
    const std::vector<std::string> got = Keys(tree["room"]);
    // The size check comes first because the next line builds a range of room.size() elements from
    // the start of got; a shorter list would send it past the end. The comparison covers that
    // leading part.
    ASSERT_GE(got.size(), room.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + room.size()), room);
}

}  // namespace
}  // namespace KagiroRacing
