/*
 * Treats the generic JSON record code as the reference for the ghost's own reader and writer.
 * Reading is checked by giving both readers one body and comparing first their verdicts, then the
 * dumped records. Writing is checked by parsing the written text and comparing it with the tree
 * built from the same ghost. The depth and value limits are arguments of ReadGhostUpload alone, so
 * their test has no reference.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/io/json.h"
#include "server/ghost_text.h"
#include "server/service_router.h"
#include "tests/server/service_client.h"

// The ghost's own reader and writer against the JSON records: the same record from the same
// body, the same values from the text.
namespace KagiroRacing::Service {
namespace {

using engine::JsonValue;

bool ReadAsRecords(const std::string& body, GhostUpload& upload) {
    return engine::Json::TryFromJson(body, upload);
}

// Uploads are compared as text, so a difference in any field the records write shows without a
// list of fields here.
std::string Dumped(const GhostUpload& upload) {
    return engine::Json::ToJson(upload);
}

TEST(GhostTextTest, UploadsReadAsTheRecordsReadThem) {
    const std::string ghost = engine::Json::Dump(Testing::TestGhost("reader", "spa", 5));
    const char* cases[] = {
        R"({"track":"spa","ghost":GHOST})",
        R"({"ghost":GHOST,"track":"spa","extra":{"a":[1,{"b":null}],"poses":[1]}})",
        R"({"track":"spa","ghost":GHOST,"track":"monza"})",
        R"({"track":"spa","ghost":GHOST,"ghost":{"version":2}})",
        R"({"track":null,"ghost":null})",
        R"({})",
        R"({"ghost":{"version":3.0,"team":-7,"duration":1e2,"recordSeconds":12.125,"poses":null}})",
        R"({"ghost":{"poses":[{"t":1,"yaw":2,"position":null},{"position":{"x":1,"x":2,"w":[]}}]}})",
        R"({"ghost":{"poses":[{"t":1},{"t":2}],"poses":[{"t":3}]}})",
        R"({"ghost":{"version":2,"version":null}})",
        R"({"ghost":{"liveryName":"车\u961f\ud83d\ude00","bodyColor":"#E1E1D4"}})",
        // Refused by both
        R"([])",
        R"("text")",
        R"({"track":1})",
        R"({"ghost":[]})",
        R"({"ghost":{"version":2.5}})",
        R"({"ghost":{"version":4294967296}})",
        R"({"ghost":{"team":"1"}})",
        R"({"ghost":{"duration":1e39}})",
        R"({"ghost":{"duration":true}})",
        R"({"ghost":{"poses":[null]}})",
        R"({"ghost":{"poses":[[]]}})",
        R"({"ghost":{"poses":{}}})",
        R"({"ghost":{"poses":[{"position":[]}]}})",
        R"({"ghost":{"poses":[{"t":"0"}]}})",
        R"({"ghost":{"recordSeconds":1e400}})",
        R"({"track":"spa"} {})",
        R"({"track":"spa")",
    };
    for (std::string body : cases) {
        // The inserted ghost must not contain GHOST itself, or this loop would not end; 5 is the
        // placeholder's length.
        for (std::size_t at; (at = body.find("GHOST")) != std::string::npos;) body.replace(at, 5, ghost);
        GhostUpload streamed;
        GhostUpload records;
        const bool read = ReadGhostUpload(body, streamed, ServiceRouter::BodyDepth, ServiceRouter::GhostBodyValues);
        ASSERT_EQ(read, ReadAsRecords(body, records)) << body;
        // A refused body may leave the two structs filled to different points, so values are
        // compared only when both readers accept.
        if (read) EXPECT_EQ(Dumped(streamed), Dumped(records)) << body;
    }
}

TEST(GhostTextTest, UploadsPastTheBoundsAreRefused) {
    GhostUpload upload;
    // Eight arrays in an object are nine levels and six are seven, so the two bodies lie on either
    // side of BodyDepth. The value limit of 100 is too far off to decide.
    EXPECT_FALSE(ReadGhostUpload(R"({"x":[[[[[[[[1]]]]]]]]})", upload, ServiceRouter::BodyDepth, 100));
    EXPECT_TRUE(ReadGhostUpload(R"({"x":[[[[[[1]]]]]]})", upload, ServiceRouter::BodyDepth, 100));
    // This is only two levels deep, so the value limit is what refuses it: ten numbers plus the
    // array and object around them.
    EXPECT_FALSE(ReadGhostUpload(R"({"x":[1,2,3,4,5,6,7,8,9,10]})", upload, ServiceRouter::BodyDepth, 10));
}

// Every float written reads back as the double the records write for it, and a ghost's text is
// the records' JSON value.
TEST(GhostTextTest, GhostsAreWrittenAsTheRecordsWriteThem) {
    GhostLap ghost = engine::Json::FromJson<GhostLap>(engine::Json::Dump(Testing::TestGhost("writer", "spa", 40)));
    ghost.liveryName = "车队 \"<引号>\"\n";
    ghost.bodyColor = std::string("\xFF", 1);  // replaced, as the records replace it
    // As a float this would shrink to 412.3125, so the seconds have to be written as a double.
    ghost.recordSeconds = 412.3125000001;
    const float special[] = {0.0f,     -0.0f, 3.0f, 1e-7f, 1e20f, std::numeric_limits<float>::max(),
                             -1.5e-38f, 123456.0f, 16777216.0f, std::numeric_limits<float>::denorm_min()};
    for (std::size_t i = 0; i < std::size(special); ++i) ghost.poses[i].yaw = special[i];
    std::mt19937 random(7);
    for (std::size_t i = std::size(special); i < ghost.poses.size(); ++i) {
        std::uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // JSON has no infinity or NaN, and about one random bit pattern in 256 is one of them.
        if (!std::isfinite(value)) value = 1.25f;
        ghost.poses[i].position.x = value;
    }
    std::string text;
    AppendGhostJson(text, ghost);
    EXPECT_LE(text.size(), GhostJsonBound(ghost.poses.size()));
    std::optional<JsonValue> written = engine::Json::Parse(text);
    ASSERT_TRUE(written);
    JsonValue records;
    engine::json_detail::Write(records, ghost);
    EXPECT_EQ(engine::Json::Dump(*written), engine::Json::Dump(records));
}

}  // namespace
}  // namespace KagiroRacing::Service
