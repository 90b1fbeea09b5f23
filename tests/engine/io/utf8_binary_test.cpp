/*
 * Covers UTF-8 conversion and a binary writer and reader pair. The text functions count in code
 * points rather than bytes, and malformed input turns into U+FFFD instead of stopping the
 * conversion. The binary stream holds values without type marks, so reads must follow the same
 * order and types as the writes. After one failed read the reader stays failed and returns zero or
 * empty values, which lets a caller read a whole record and check Ok once at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/utf8.h"

using engine::BinaryReader;
using engine::BinaryWriter;
using engine::Utf8;

TEST(Utf8, DecodesAndEncodesCjkAndAstralText) {
    // One, three, three and four bytes: 11 bytes in total but 4 code points, so byte and code
    // point counts cannot be confused.
    std::string text = "A赛车\U0001F3CE";
    std::u32string cps = Utf8::Decode(text);
    EXPECT_EQ(cps, (std::u32string{U'A', U'赛', U'车', U'\U0001F3CE'}));
    EXPECT_EQ(Utf8::Encode(cps), text);
    EXPECT_EQ(Utf8::Length(text), 4u);
    EXPECT_TRUE(Utf8::IsValid(text));
    EXPECT_EQ(Utf8::Substring(text, 1, 2), "赛车");
    EXPECT_EQ(Utf8::Substring(text, 3), "\U0001F3CE");
    // A count past the end is cut to what is left, and a start past the end gives an empty string.
    EXPECT_EQ(Utf8::Substring(text, 2, 100), "车\U0001F3CE");
    EXPECT_EQ(Utf8::Substring(text, 9, 1), "");
}

// A sequence that starts well but is cut short becomes one U+FFFD, as with E8 B5. Where the second
// byte can never follow the lead, each byte is replaced separately, so the encoded surrogate ED A0
// 80 gives three.
TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string decoded;
    } cases[] = {
        {"stray continuation",
         "a\x80"
         "b",
         U"a\uFFFDb"},
        {"truncated at end", "\xE8\xB5", U"\uFFFD"},
        {"truncated before ascii", "\xE8\xB5x", U"\uFFFDx"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", U"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8::Decode(c.bytes), c.decoded);
        EXPECT_FALSE(Utf8::IsValid(c.bytes));
        // Length must agree with Decode on malformed text too, so it counts the replacements.
        EXPECT_EQ(Utf8::Length(c.bytes), c.decoded.size());
    }
    // Validity cannot be judged by looking for U+FFFD in the decoded text, since the input may
    // contain it properly encoded.
    EXPECT_TRUE(Utf8::IsValid("\xEF\xBF\xBD"));  // a real U+FFFD is fine
    // Surrogates and values above U+10FFFF have no UTF-8 form, so encoding replaces them as well.
    EXPECT_EQ(Utf8::Encode(std::u32string{char32_t(0xD800), char32_t(0x110000)}), "\uFFFD\uFFFD");
}

TEST(BinaryIo, WriterAndReaderMirrorEachOther) {
    BinaryWriter w;
    w.WriteByte(0xAB);
    w.WriteBool(true);
    w.WriteInt16(-2);
    w.WriteUInt16(0xBEEF);
    w.WriteInt32(-123456789);
    w.WriteUInt32(0xDEADBEEF);
    w.WriteInt64(std::numeric_limits<std::int64_t>::min());
    w.WriteSingle(1.5f);
    w.WriteDouble(-0.1);
    w.WriteString("赛车 ok");
    // Lengths above 127 need a second prefix byte: 300 = 2 * 128 + 44 is stored as 0xAC, 0x02.
    w.WriteString(std::string(300, 'x'));  // two-byte length prefix
    const std::uint8_t raw[] = {9, 8, 7};
    w.WriteBytes(raw);

    BinaryReader r(w.Bytes());
    EXPECT_EQ(r.ReadByte(), 0xAB);
    EXPECT_TRUE(r.ReadBool());
    EXPECT_EQ(r.ReadInt16(), -2);
    EXPECT_EQ(r.ReadUInt16(), 0xBEEF);
    EXPECT_EQ(r.ReadInt32(), -123456789);
    EXPECT_EQ(r.ReadUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(r.ReadInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r.ReadSingle(), 1.5f);
    EXPECT_EQ(r.ReadDouble(), -0.1);
    EXPECT_EQ(r.ReadString(), "赛车 ok");
    EXPECT_EQ(r.ReadString(), std::string(300, 'x'));
    EXPECT_EQ(r.ReadBytes(3), (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_TRUE(r.Ok());
    // Shows that the reads consumed exactly what was written, with no bytes left over.
    EXPECT_TRUE(r.AtEnd());
}

// Lowest byte first: 1.0f is 0x3F800000 and becomes 00 00 80 3F. The string length 200 = 1 * 128 +
// 72 gives 72 with the continuation bit, 0xC8, then 0x01. Stored data depends on this layout.
TEST(BinaryIo, LayoutIsLittleEndianWithSevenBitLengths) {
    BinaryWriter w;
    w.WriteInt32(0x01020304);
    w.WriteSingle(1.0f);
    w.WriteString(std::string(200, 'a'));
    const auto& b = w.Bytes();
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 10)),
              (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0xC8, 0x01}));
}

TEST(BinaryIo, ReadsPastTheEndFailCleanly) {
    const std::uint8_t two[] = {1, 2};
    {
        BinaryReader r(two);
        EXPECT_EQ(r.ReadInt32(), 0);
        EXPECT_FALSE(r.Ok());
        // Both bytes are still unread, yet a failed reader must not hand them out.
        EXPECT_EQ(r.ReadByte(), 0);  // stays failed
        EXPECT_EQ(r.ReadBytes(1).size(), 0u);
    }
    {
        BinaryReader r(two);
        EXPECT_EQ(r.ReadUInt16(), 0x0201);
        EXPECT_TRUE(r.Ok());
        EXPECT_FALSE(r.ReadBool());
        EXPECT_TRUE(r.Failed());
    }
    {
        BinaryReader r(std::span<const std::uint8_t>{});
        EXPECT_EQ(r.ReadDouble(), 0.0);
        EXPECT_FALSE(r.Ok());
    }
    // Each prefix byte gives seven bits, lowest first. Four 0xFF bytes supply 28 one bits; a fifth
    // of 0x0F makes all 32 bits one, which is -1 as a signed int, and 0x07 makes 2147483647. A
    // sixth byte is more than an int can need.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } strings[] = {
        {"length longer than data", {5, 'a', 'b'}},
        {"length prefix cut", {0x80}},
        {"length prefix too long", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.name);
        BinaryReader r(c.bytes);
        EXPECT_EQ(r.ReadString(), "");
        EXPECT_FALSE(r.Ok());
    }
    BinaryReader r(two);
    // No vector can be this large, so the count must be compared with the bytes left before memory
    // is reserved.
    EXPECT_TRUE(r.ReadBytes(std::numeric_limits<std::size_t>::max()).empty());
    EXPECT_FALSE(r.Ok());
}
