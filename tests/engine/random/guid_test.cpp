/*
 * Checks that new Guids have the version 4 text layout, that text parses back to the same value
 * and bad text is refused, and that the hash keeps its exact values.
 */
#include "engine/random/guid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace engine {
namespace {

// Narrower than isxdigit, which would also accept A to F.
bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

TEST(GuidTest, NewGuidIsVersion4InLowerCaseText) {
    std::unordered_set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        Guid guid = Guid::NewGuid();
        std::string text = guid.ToString();
        ASSERT_EQ(text.size(), 36u) << text;
        for (size_t k = 0; k < text.size(); ++k) {
            // Groups of 8, 4, 4, 4 and 12 digits put the dashes here: 32 digits + 4 dashes = 36.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(text[k], '-') << text;
            else
                ASSERT_TRUE(IsLowerHex(text[k])) << text;
        }
        EXPECT_EQ(text[14], '4') << text;
        // The top two bits of this digit are the variant, binary 10, which leaves only 8, 9, a and
        // b.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_FALSE(guid.IsEmpty());
        EXPECT_TRUE(seen.insert(text).second) << "repeated " << text;
    }
}

TEST(GuidTest, ParseRoundTripsAndAcceptsUpperCase) {
    Guid guid = Guid::NewGuid();
    EXPECT_EQ(Guid::Parse(guid.ToString()), guid);
    Guid parsed;
    ASSERT_TRUE(Guid::TryParse("00112233-4455-6677-8899-AABBCCDDEEFF", parsed));
    EXPECT_EQ(parsed.ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    // Bytes follow the text from left to right; a layout with a little-endian first field would
    // have 0x33 here.
    EXPECT_EQ(parsed.Bytes()[0], 0x00);
    EXPECT_EQ(parsed.Bytes()[15], 0xff);
}

TEST(GuidTest, RejectsBadText) {
    const Guid kept = Guid::Parse("00112233-4455-6677-8899-aabbccddeeff");
    // Several of these have the right length of 36 and fail only on a misplaced dash or a wrong
    // character.
    for (const char* text : {"", "00112233-4455-6677-8899-aabbccddeef",
                             "00112233-4455-6677-8899-aabbccddeeff0", "001122334455-6677-8899-aabbccddeeff-",
                             "00112233-4455-6677-8899_aabbccddeeff", "0011223g-4455-6677-8899-aabbccddeeff",
                             "{00112233-4455-6677-8899-aabbccddeeff}", "00112233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(text);
        // Starts from a known value to show that a failed TryParse leaves its output alone.
        Guid result = kept;
        EXPECT_FALSE(Guid::TryParse(text, result));
        EXPECT_EQ(result, kept);
        EXPECT_TRUE(Guid::Parse(text).IsEmpty());
    }
}

TEST(GuidTest, HashIsStableFnv1aOfTheBytes) {
    // FNV-1a 32 over the bytes 00 11 22 ... ff, worked out independently below.
    Guid guid = Guid::Parse("00112233-4455-6677-8899-aabbccddeeff");
    uint32_t h = 2166136261u;
    for (int i = 0; i < 16; ++i) {
        // i * 0x11 gives the sample's bytes: 0x00, 0x11 and so on up to 15 * 17 = 255.
        h ^= static_cast<uint32_t>(i * 0x11);
        h *= 16777619u;
    }
    EXPECT_EQ(guid.Hash(), static_cast<int32_t>(h));
    EXPECT_EQ(guid.Hash(), -15495403);
    EXPECT_EQ(Guid::Empty().Hash(), 1768495365);
    // The step through uint32_t avoids sign extension: -15495403 becomes 4279471893 and not a huge
    // 64-bit number.
    EXPECT_EQ(std::hash<Guid>()(guid), static_cast<size_t>(static_cast<uint32_t>(guid.Hash())));
}

}  // namespace
}  // namespace engine
