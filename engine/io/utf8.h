#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// UTF-8 helpers. Invalid sequences (stray continuation bytes, overlong forms, surrogates, values
// past U+10FFFF, truncated sequences) decode as U+FFFD, one per maximal invalid subpart.
class Utf8 {
public:
    static constexpr char32_t Replacement = U'\uFFFD';

    static std::u32string Decode(std::string_view text);
    static std::string Encode(std::u32string_view codePoints);
    static void Append(std::string& out, char32_t codePoint);  // invalid values append U+FFFD

    // Decodes the code point at byte offset `pos` and moves `pos` past it.
    static char32_t Next(std::string_view text, std::size_t& pos);

    static bool IsValid(std::string_view text);
    static std::size_t Length(std::string_view text);  // in code points
    // Code points [start, start + count), clamped to the text; count npos means to the end.
    static std::string Substring(std::string_view text, std::size_t start,
                                 std::size_t count = std::string_view::npos);
};

}  // namespace engine
