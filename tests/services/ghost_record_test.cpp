/*
 * Checks how a ghost lap is stored, from the bytes up: the binary record and its JSON form, the
 * rules for a valid lap, the blend between two poses, and the store that keeps records as Base64
 * under a key for owner and circuit. The damage tests take a good record, change one thing, put it
 * in the store and load it, so decoding, reading and validation run as one path and a fault in any
 * of them must come out as no ghost. The gap text is checked last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "engine/io/base64.h"
#include "engine/io/binary_writer.h"
#include "services/personal_ghost.h"
#include "tests/services/records_test_support.h"

namespace KagiroRacing {
namespace {

using Testing::MakeGhost;

// Lap and copy are compared through their JSON text, which covers the fields that form carries
// without naming them one by one.
TEST(GhostRecord, WritesAndReadsBackEveryField) {
    const GhostLap lap = MakeGhost("pumo", "spa", 412.3f, 50);
    const std::vector<uint8_t> bytes = GhostRecord::Write(lap);
    // Guards the indexing below: four bytes of magic and four of version.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "25HG");
    // The version starts at byte 4 with its low byte first, so 2 is found right there.
    EXPECT_EQ(bytes[4], 2);
    const auto back = GhostRecord::Read(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(engine::Json::ToJson(*back), engine::Json::ToJson(lap));

    // The JSON form: keys in order, each pose with its nested position.
    const std::string json = engine::Json::ToJson(MakeGhost("a", "monza", 1.0f, 2));
    // rfind with position 0 tests for a prefix, so key order, the ".0" on whole numbers and the
    // sign of -0.0 all have to match exactly.
    EXPECT_EQ(json.rfind(R"({"version":2,"team":3,"track":"monza","owner":"a","duration":1.0,"recordSeconds":1.0,)"
                         R"("liveryName":"Mercedes","bodyColor":"#B4BDC0","accentColor":"#18D8BB",)"
                         R"("poses":[{"t":0.0,"yaw":0.0,"position":{"x":0.0,"y":0.5,"z":-0.0}})",
                         0),
              0u)
        << json;
}

TEST(GhostRecord, ValidityRules) {
    // Each entry breaks a single rule in an otherwise valid lap, so a pass points to that rule and
    // not to another.
    const std::vector<std::pair<const char*, std::function<void(GhostLap&)>>> refused = {
        {"version 1", [](GhostLap& l) { l.version = 1; }},
        {"other owner", [](GhostLap& l) { l.owner = "other"; }},
        {"other circuit", [](GhostLap& l) { l.track = "monaco"; }},
        {"zero duration", [](GhostLap& l) { l.duration = 0; }},
        {"first pose at 0.001", [](GhostLap& l) { l.poses[0].t = 0.001f; }},
        {"last pose 0.02 s off", [](GhostLap& l) { l.poses.back().t = l.duration - 0.02f; }},
        {"time standing still", [](GhostLap& l) { l.poses[5].t = l.poses[4].t; }},
        {"NaN yaw", [](GhostLap& l) { l.poses[7].yaw = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite height", [](GhostLap& l) { l.poses[7].position.y = std::numeric_limits<float>::infinity(); }},
        {"one pose", [](GhostLap& l) { l.poses.resize(1); }},
    };
    const GhostLap good = MakeGhost("guest", "spa", 100.0f);
    EXPECT_TRUE(GhostRecord::Valid(&good, "guest", "spa"));
    EXPECT_FALSE(GhostRecord::Valid(nullptr, "guest", "spa"));
    for (const auto& [name, change] : refused) {
        // A fresh copy, so that changes don't pile up from one rule to the next.
        GhostLap lap = good;
        change(lap);
        EXPECT_FALSE(GhostRecord::Valid(&lap, "guest", "spa")) << name;
    }
    GhostLap nearEnd = good;
    // The last pose may miss the duration by a little: 99.991 against 100 is accepted, while the
    // table's 99.98 is refused.
    nearEnd.poses.back().t = good.duration - 0.009f;
    EXPECT_TRUE(GhostRecord::Valid(&nearEnd, "guest", "spa"));
}

// From 350 to 10 degrees the short way is +20, not -340, so halfway is 350 + 10 = 360. The result
// isn't wrapped back to 0.
TEST(GhostRecord, MixInterpolatesTheShorterWayRound) {
    GhostPose a{10.0f, 350.0f, {0, 0, 0}};
    GhostPose b{11.0f, 10.0f, {2, 4, -6}};
    const GhostPose mid = MixGhostPoses(a, b, 10.5f);
    EXPECT_FLOAT_EQ(mid.t, 10.5f);
    EXPECT_FLOAT_EQ(mid.yaw, 360.0f);
    EXPECT_FLOAT_EQ(mid.position.x, 1.0f);
    EXPECT_FLOAT_EQ(mid.position.z, -3.0f);
    EXPECT_FLOAT_EQ(MixGhostPoses(b, a, 10.0f).yaw, 10.0f);  // b.t > a.t: fraction 0
    // Outside the two times the blend stops at the nearer pose: 20 s gives b's height of 4, and 0
    // s gives a's height of 0.
    EXPECT_FLOAT_EQ(MixGhostPoses(a, b, 20.0f).position.y, 4.0f);
    EXPECT_FLOAT_EQ(MixGhostPoses(a, b, 0.0f).position.y, 0.0f);
}

class GhostStore : public ::testing::Test {
protected:
    Testing::StoreFolder folder;

    // Stores raw bytes as a ghost record.
    void Put(const std::string& key, const std::vector<uint8_t>& bytes) {
        // Writes past PersonalGhost::Save so that bytes it didn't produce can be stored.
        folder.Store().Set(key, engine::Base64::Encode(bytes));
    }
};

// The owner is part of the key and is checked again inside the record, so a record that ends up
// under the wrong key still isn't shown as someone else's ghost.
TEST_F(GhostStore, KeysAreKeptApartPerOwnerWithTheOwnersUtf8InBase64) {
    EXPECT_EQ(PersonalGhost::Key("guest", "spa"), "PersonalGhost.Race5.v2.Z3Vlc3Q=.spa");
    EXPECT_EQ(PersonalGhost::Key("车手", "monza"), "PersonalGhost.Race5.v2." + engine::Base64::Encode("车手") + ".monza");
    EXPECT_EQ(engine::Base64::Encode("车手"), "6L2m5omL");
    ASSERT_TRUE(PersonalGhost::Save(PersonalGhost::Key("guest", "spa"), MakeGhost("guest", "spa", 300)));
    EXPECT_TRUE(PersonalGhost::Load(PersonalGhost::Key("guest", "spa"), "guest", "spa"));
    EXPECT_FALSE(PersonalGhost::Load(PersonalGhost::Key("pumo", "spa"), "pumo", "spa"));
    // A record of another owner stored under this key is not this owner's ghost.
    EXPECT_FALSE(PersonalGhost::Load(PersonalGhost::Key("guest", "spa"), "pumo", "spa"));
}

// A damaged record must load as nothing, whether it is too long, too short, not Base64 at all or
// well formed but invalid. A byte too many is refused as well, so a record has to be used up
// exactly.
TEST_F(GhostStore, DamagedRecordsLoadAsNoGhost) {
    const GhostLap lap = MakeGhost("guest", "spa", 300);
    const std::vector<uint8_t> good = GhostRecord::Write(lap);
    std::vector<uint8_t> tooMany = good;
    const int32_t count = GhostRecord::MaxPoses + 1;
    // Each text is a one-byte length followed by its bytes, so the pose count sits at 8 + 6 + 4 +
    // 4 + 4 = 26. That isn't a multiple of four, hence the memcpy rather than a cast.
    const size_t countAt = 8 + 1 + 5 + 1 + 3 + 4 + 4;  // magic, version, "guest", "spa", team, duration
    std::memcpy(&tooMany[countAt], &count, 4);
    GhostLap early = lap;
    early.poses[0].t = 0.001f;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"one byte after the tail", [&] { auto b = good; b.push_back(0); return b; }()},
        {"count past the limit", tooMany},
        {"first pose at 0.001", GhostRecord::Write(early)},
        {"wrong magic", [&] { auto b = good; b[0] = 'X'; return b; }()},
        {"cut inside the poses", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
        {"cut inside the tail", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : cases) {
        Put("k", bytes);
        EXPECT_FALSE(PersonalGhost::Load("k", "guest", "spa")) << name;
    }
    folder.Store().Set("k", "not base64!");
    EXPECT_FALSE(PersonalGhost::Load("k", "guest", "spa"));
    // The untouched record loads under the same key and owner, so the refusals above came from the
    // damage.
    Put("k", good);
    EXPECT_TRUE(PersonalGhost::Load("k", "guest", "spa"));
}

// The tail is optional as a whole: a record that ends after its poses still loads, with zero
// seconds and empty texts, though one cut in the middle of the tail is refused.
TEST_F(GhostStore, ARecordWithoutTheTailLoadsWithEmptyLivery) {
    const GhostLap lap = MakeGhost("guest", "spa", 300, 10);
    std::vector<uint8_t> bytes = GhostRecord::Write(lap);
    // The record seconds and three texts, each a one-byte length and its bytes.
    const size_t tail = 8 + 3 + lap.liveryName.size() + lap.bodyColor.size() + lap.accentColor.size();
    // With the texts from MakeGhost this takes off 8 + 3 + 8 + 7 + 7 = 33 bytes.
    bytes.resize(bytes.size() - tail);
    Put("k", bytes);
    const auto loaded = PersonalGhost::Load("k", "guest", "spa");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->recordSeconds, 0.0);
    EXPECT_TRUE(loaded->liveryName.empty());
    EXPECT_TRUE(loaded->bodyColor.empty());
    EXPECT_EQ(loaded->poses.size(), 10u);
}

// The sign is chosen after rounding to hundredths, so -0.004 reads as plus zero and "-0.00"
// doesn't appear.
TEST(GhostRecord, SignedGapText) {
    EXPECT_EQ(PersonalGhost::SignedGap(0.004), "+0.00秒");
    EXPECT_EQ(PersonalGhost::SignedGap(-0.004), "+0.00秒");
    EXPECT_EQ(PersonalGhost::SignedGap(-1.234), "-1.23秒");
    EXPECT_EQ(PersonalGhost::SignedGap(2.5), "+2.50秒");
}

}  // namespace
}  // namespace KagiroRacing
