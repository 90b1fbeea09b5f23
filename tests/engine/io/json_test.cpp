/*
 * Maps C++ records to JSON text and back, and fixes the rules both directions must keep. A macro
 * after each struct names the fields to carry; ToJson then writes them in order, and FromJson or
 * TryFromJson starts from a default record and fills in what the text supplies. Nested records,
 * vectors and enums follow the same path. Any unreadable or out-of-range value rejects the whole
 * text and gives back the default record, never a half-filled one. FromJson reports this through
 * an optional flag, or by a logged warning when no flag is passed.
 */
#include "engine/io/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace game {

// Travels as its number, so Medium is written as 1; renumbering the values would change the
// meaning of stored text.
enum class Compound { Soft = 0, Medium = 1, Hard = 2 };

struct Sector {
    // Starting at -1 lets the tests tell an absent index from one that was read as 0.
    int index = -1;
    float seconds = 0;
};
KAGIRO_JSON_RECORD(Sector, index, seconds)

struct LapRecord {
    // The initial values here are mostly not zero, so a test can tell a field left alone from one
    // that was zeroed.
    std::string driver = "unknown";
    int lap = 7;
    double total = 1.5;
    bool valid = true;
    Compound compound = Compound::Medium;
    std::vector<Sector> sectors;
    std::vector<std::string> notes;
    Sector best;
};
KAGIRO_JSON_RECORD(LapRecord, driver, lap, total, valid, compound, sectors, notes, best)

struct Renamed {
    int carId = 0;
    std::string teamName;
};
// Pairs each field with the key used in the text, so the C++ name can change without breaking
// stored data.
KAGIRO_JSON_RECORD_NAMED(Renamed, carId, "car_id", teamName, "team")

struct Narrow {
    // Read and written as a number from 0 to 255, not as a character.
    unsigned char small = 0;
    std::uint32_t count = 0;
};
KAGIRO_JSON_RECORD(Narrow, small, count)

}  // namespace game

using engine::Json;
using game::LapRecord;

TEST(Json, WritesCompactlyInDeclarationOrder) {
    LapRecord r;
    r.driver = "Kai";
    // 0.1f must be written as 0.1, not as the longer digits of its value widened to double.
    r.sectors = {{0, 31.25f}, {1, 0.1f}};
    r.notes = {"a\"b", "赛道"};
    // The adjacent raw strings join into one line. The quote is escaped, non-ASCII text is kept as
    // it is, and a whole float still shows .0.
    EXPECT_EQ(Json::ToJson(r), R"({"driver":"Kai","lap":7,"total":1.5,"valid":true,"compound":1,)"
                               R"("sectors":[{"index":0,"seconds":31.25},{"index":1,"seconds":0.1}],)"
                               R"("notes":["a\"b","赛道"],"best":{"index":-1,"seconds":0.0}})");
}

TEST(Json, RoundTripsNestedRecords) {
    LapRecord r;
    // The fields set here differ from their initial values, so one lost on the way would not go
    // unnoticed.
    r.driver = "Mio";
    r.lap = 12;
    r.total = 83.123456789012;
    r.valid = false;
    r.compound = game::Compound::Hard;
    r.sectors = {{2, 27.901f}};
    r.best = {5, 1e-7f};
    bool ok = false;
    LapRecord back = Json::FromJson<LapRecord>(Json::ToJson(r), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.driver, "Mio");
    EXPECT_EQ(back.lap, 12);
    // Compares for exact equality, so the text must carry enough digits to restore the same
    // double.
    EXPECT_EQ(back.total, r.total);
    EXPECT_FALSE(back.valid);
    EXPECT_EQ(back.compound, game::Compound::Hard);
    ASSERT_EQ(back.sectors.size(), 1u);
    EXPECT_EQ(back.sectors[0].seconds, 27.901f);
    EXPECT_EQ(back.best.seconds, 1e-7f);
}

TEST(Json, FloatsUseTheShortestRoundTripText) {
    game::Sector s{3, 0.3f};
    EXPECT_EQ(Json::ToJson(s), R"({"index":3,"seconds":0.3})");
    s.seconds = 16777216.0f;
    EXPECT_EQ(Json::ToJson(s), R"({"index":3,"seconds":16777216.0})");
}

TEST(Json, AbsentAndNullFieldsKeepTheirInitialValues) {
    bool ok = false;
    LapRecord r =
        Json::FromJson<LapRecord>(R"({"lap":3,"driver":null,"extra":[1,2],"best":{"seconds":2}})", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.lap, 3);
    EXPECT_EQ(r.driver, "unknown");
    EXPECT_EQ(r.total, 1.5);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.best.index, -1);
    EXPECT_EQ(r.best.seconds, 2.0f);
    EXPECT_TRUE(Json::FromJson<LapRecord>("{}", &ok).notes.empty());
    EXPECT_TRUE(ok);
}

TEST(Json, UnreadableTextGivesTheDefaultRecordAndFalse) {
    const char* cases[] = {
        "",
        "not json",
        R"({"lap":3,)",                    // truncated
        R"({"lap":"three"})",              // wrong type
        R"({"lap":3.5})",                  // not an integer
        R"({"valid":1})",                  // a number is not a bool
        R"({"driver":5})",                 // a number is not a string
        R"({"sectors":{"index":1}})",      // an object is not an array
        R"({"sectors":[{"index":"x"}]})",  // wrong type deep inside
        R"({"notes":[null]})",             // null element of a list
        R"([1,2,3])",                      // not an object
        "null",
        R"({"lap":3} trailing)",
        R"({"lap":99999999999})",  // out of int range
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        LapRecord r;
        // Set away from the defaults first, so that 7 and "unknown" below prove the record was
        // reset and not merely left alone.
        r.lap = 42;
        r.driver = "changed";
        EXPECT_FALSE(Json::TryFromJson(text, r));
        EXPECT_EQ(r.lap, 7);
        EXPECT_EQ(r.driver, "unknown");
        // Starts true so that the false below must have been written by the call.
        bool ok = true;
        EXPECT_EQ(Json::FromJson<LapRecord>(text, &ok).lap, 7);
        EXPECT_FALSE(ok);
    }
}

// Values are checked before conversion: 256 would otherwise wrap to 0 and -1 to 255 in an unsigned
// char. A number written with a point is accepted if it is whole, so 4.0 passes here while 3.5 was
// refused above.
TEST(Json, IntegerRangesAreChecked) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"small":255})", true},    {R"({"small":256})", false}, {R"({"small":-1})", false},
        {R"({"count":4.0})", true},    {R"({"count":-1})", false},  {R"({"count":4294967295})", true},
        {R"({"count":1e300})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        game::Narrow n;
        EXPECT_EQ(Json::TryFromJson(c.text, n), c.ok);
    }
}

// The boundary lies halfway between the largest float and the next step, near 3.40282357e38. Text
// below it rounds down to the largest float and passes; text above would become infinity and is
// refused.
TEST(Json, FloatRangesAreChecked) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"seconds":3.4028235e38})", true},  // the largest float, as the writer spells it
        {R"({"seconds":-3.4028235e38})", true},
        {R"({"seconds":3.40282356e38})", true},  // still rounds to the largest float
        {R"({"seconds":3.4028236e38})", false},  // rounds to infinity
        {R"({"seconds":1e39})", false},
        {R"({"seconds":-1e39})", false},
        {R"({"seconds":1e300})", false},
        {R"({"seconds":1e-50})", true},  // underflow reads as zero
        {R"({"seconds":1e400})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        game::Sector s;
        // A marker that a failed read must replace with the default -1.
        s.index = 9;
        EXPECT_EQ(Json::TryFromJson(c.text, s), c.ok);
        if (!c.ok) {
            EXPECT_EQ(s.index, -1);  // the default record
        }
    }
    std::vector<float> list{1.0f};
    EXPECT_FALSE(Json::TryFromJson("[0.5,1e39]", list));
    // Neither the old element nor the valid 0.5 read before the bad value may remain.
    EXPECT_TRUE(list.empty());
    LapRecord r;
    // The range belongs to the field's type: a double takes 1e300, which the float field above
    // refused.
    EXPECT_TRUE(Json::TryFromJson(R"({"total":1e300})", r));
    EXPECT_EQ(r.total, 1e300);
    EXPECT_FALSE(Json::TryFromJson(R"({"total":1e400})", r));
}

TEST(Json, ExtremeFloatsReadBackAsWritten) {
    const float floats[] = {std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            -0.0f,
                            1e38f};
    for (float f : floats) {
        SCOPED_TRACE(f);
        LapRecord r;
        // The product is computed in double and stays finite: the largest float gives about
        // 3.4e238.
        r.total = static_cast<double>(f) * 1e200;
        r.sectors = {{1, f}, {2, -f}};
        r.best.seconds = f;
        const std::string text = Json::ToJson(r);
        // Reading accepts null and keeps the initial value, so a number written as null would be
        // lost without an error.
        EXPECT_EQ(text.find("null"), std::string::npos) << text;
        LapRecord back;
        ASSERT_TRUE(Json::TryFromJson(text, back)) << text;
        EXPECT_EQ(back.total, r.total);
        ASSERT_EQ(back.sectors.size(), 2u);
        EXPECT_EQ(back.sectors[0].seconds, f);
        EXPECT_EQ(back.sectors[1].seconds, -f);
        EXPECT_EQ(back.best.seconds, f);
        // -0.0f equals 0.0f in the comparisons above, so only the repeated text shows whether the
        // sign of zero survived.
        EXPECT_EQ(Json::ToJson(back), text);
    }
    for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                     std::numeric_limits<double>::denorm_min()}) {
        LapRecord r;
        r.total = d;
        LapRecord back;
        ASSERT_TRUE(Json::TryFromJson(Json::ToJson(r), back)) << Json::ToJson(r);
        EXPECT_EQ(back.total, d);
    }
}

TEST(Json, FromJsonWithoutFlagLogsAWarning) {
    int warnings = 0;
    // The lambda holds a reference to the local counter, so the listener must be removed before
    // this test returns.
    int id = engine::Log::AddListener([&](engine::LogLevel level, std::string_view) {
        if (level == engine::LogLevel::Warning) ++warnings;
    });
    // The listener still has to be called while the log is quiet, or the count below would be 0.
    engine::Log::SetQuiet(true);
    Json::FromJson<LapRecord>("{oops");
    bool ok;
    Json::FromJson<LapRecord>("{oops", &ok);
    engine::Log::SetQuiet(false);
    engine::Log::RemoveListener(id);
    // Two bad reads give one warning: the call that passes a flag leaves the reporting to its
    // caller.
    EXPECT_EQ(warnings, 1);
}

TEST(Json, NamedFieldsUseTheirWireNames) {
    game::Renamed r{4, "Blue"};
    EXPECT_EQ(Json::ToJson(r), R"({"car_id":4,"team":"Blue"})");
    game::Renamed back = Json::FromJson<game::Renamed>(R"({"team":"Red","carId":9})");
    EXPECT_EQ(back.teamName, "Red");
    EXPECT_EQ(back.carId, 0);  // the C++ name is not a wire name
}

TEST(Json, HostileTextIsRefusedWithoutCrashing) {
    // Deep nesting can exhaust the stack of a recursive parser, so this text must end in a normal
    // failure.
    std::string deep(100000, '[');
    EXPECT_FALSE(Json::Parse(deep).has_value());
    LapRecord r;
    EXPECT_FALSE(Json::TryFromJson(deep, r));
    // Invalid UTF-8 in a string still writes (replaced), never throws.
    r.driver = "bad\xff";
    EXPECT_NO_THROW(Json::ToJson(r));
}

TEST(Json, TopLevelValuesAndVectors) {
    EXPECT_EQ(Json::ToJson(std::vector<int>{1, 2, 3}), "[1,2,3]");
    bool ok = false;
    // Each element begins as its own default record, so the second keeps index -1 although the
    // first set its index to 1.
    auto v = Json::FromJson<std::vector<game::Sector>>(R"([{"index":1},{"seconds":2.5}])", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].index, 1);
    EXPECT_EQ(v[1].index, -1);
    EXPECT_EQ(v[1].seconds, 2.5f);
}
