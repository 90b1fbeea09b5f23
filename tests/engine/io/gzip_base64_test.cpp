/*
 * Checks gzip and Base64 coding by round trips, known encodings and damaged input. Data comes from
 * short strings, runs of one byte or seeded noise, goes through the encoder, and is decoded into a
 * caller-supplied vector that must match the source. Decoding reports success as a bool and leaves
 * the output vector empty on failure, so no partial result can be mistaken for data. Gzip decoding
 * also takes the largest output size the caller will accept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/io/base64.h"
#include "engine/io/gzip.h"

using engine::Base64;
using engine::Gzip;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Noise hardly
// compresses, which exercises packed data about as large as its source.
std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

}  // namespace

TEST(Gzip, RoundTripsAcrossSizes) {
    // Covers empty input and sizes past 65535 bytes, the most that one stored deflate block can
    // hold.
    for (std::size_t size : {0u, 1u, 100u, 65536u, 200001u}) {
        SCOPED_TRACE(size);
        auto data = Noise(size, static_cast<unsigned>(size));
        auto packed = Gzip::Compress(data);
        // A gzip member has at least a 10-byte header and an 8-byte trailer, even for empty input.
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(packed[0], 0x1F);  // gzip magic
        EXPECT_EQ(packed[1], 0x8B);
        std::vector<std::uint8_t> out;
        // The limit equals the true size, so a result that exactly fits must pass, including 0
        // bytes with a limit of 0.
        ASSERT_TRUE(Gzip::Decompress(packed, size, out));
        EXPECT_EQ(out, data);
    }
}

TEST(Gzip, CompressesRepetitiveData) {
    std::vector<std::uint8_t> data(1 << 20, 'a');
    auto packed = Gzip::Compress(data);
    EXPECT_LT(packed.size(), 4096u);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(Gzip::Decompress(packed, data.size(), out));
    EXPECT_EQ(out.size(), data.size());
}

TEST(Gzip, OutputLimitIsEnforced) {
    std::vector<std::uint8_t> data(10000, 'z');
    auto packed = Gzip::Compress(data);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(Gzip::Decompress(packed, 10000, out));  // exactly at the limit
    EXPECT_FALSE(Gzip::Decompress(packed, 9999, out));
    // out held 10000 bytes from the successful call, so this shows that a failure clears earlier
    // content too.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Gzip::Decompress(packed, 0, out));
    // A small bomb: 16 MiB of zeros must stop at the limit, not inflate it all.
    std::vector<std::uint8_t> zeros(16u << 20, 0);
    auto bomb = Gzip::Compress(zeros);
    EXPECT_FALSE(Gzip::Decompress(bomb, 1 << 20, out));
    EXPECT_TRUE(out.empty());
}

TEST(Gzip, DamagedDataFailsCleanly) {
    auto packed = Gzip::Compress(Bytes("the quick brown fox jumps over the lazy dog, again and again"));
    std::vector<std::uint8_t> out;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"not gzip", Bytes("hello world, plainly")});
    cases.push_back({"truncated", {packed.begin(), packed.begin() + packed.size() / 2}});
    // Removes the last four bytes, the length field of the trailer, while the checksum before it
    // remains.
    cases.push_back({"no trailer", {packed.begin(), packed.end() - 4}});
    auto flipped = packed;
    flipped[packed.size() / 2] ^= 0x55;
    cases.push_back({"flipped byte", flipped});
    auto badCrc = packed;
    // The checksum fills the first four of the eight trailer bytes, so the sixth byte from the end
    // lies inside it. The compressed data stays intact, and only comparing checksums can reveal
    // the damage.
    badCrc[packed.size() - 6] ^= 1;
    cases.push_back({"bad crc", badCrc});
    auto trailing = packed;
    // One byte cannot begin another member, so it is refused, unlike the complete second member in
    // the next test.
    trailing.push_back(0x42);
    cases.push_back({"trailing garbage", trailing});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is far above the short text, so it cannot be the cause of a failure here.
        EXPECT_FALSE(Gzip::Decompress(c.data, 1 << 20, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(Gzip, ConcatenatedMembersReadInTurn) {
    auto a = Gzip::Compress(Bytes("first,"));
    auto b = Gzip::Compress(Bytes("second"));
    // The gzip format allows members back to back; their outputs are joined and the limit of 100
    // covers the total of 12 bytes.
    a.insert(a.end(), b.begin(), b.end());
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(Gzip::Decompress(a, 100, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "first,second");
}

// The inputs cover each remainder modulo 3. For "f", 0x66 splits into 011001 and 10 padded to
// 100000, that is 25 and 32, or Z and g, followed by two padding signs.
TEST(Base64, KnownVectorsRoundTrip) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Base64::Encode(std::string_view(c.plain)), c.encoded);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(Base64::Decode(c.encoded, out));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.plain);
    }
    auto noise = Noise(1000, 5);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(Base64::Decode(Base64::Encode(noise), out));
    EXPECT_EQ(out, noise);
}

// Decoding is strict about length, whitespace and the place of padding. It also refuses unused
// bits that are not zero: in "Zh==" the h is 33, binary 100001, and its low four bits belong to no
// byte.
TEST(Base64, BadInputIsRefused) {
    for (const char* text :
         {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zm 9v", "Zg==Zg==", "=Zg=", "Zh==", "Zm9=", "Zm8=\n"}) {
        SCOPED_TRACE(text);
        // Starts non-empty so that the check below proves the vector is cleared on refusal.
        std::vector<std::uint8_t> out{1, 2};
        EXPECT_FALSE(Base64::Decode(text, out));
        EXPECT_TRUE(out.empty());
    }
}
