/*
 * Converts numbers to and from text with std::to_chars and std::from_chars, so the process locale
 * has no influence. Fixed does the rounding for the other floating-point formats: Optional trims
 * its result, and Number picks one of them from a format text or pads the integer digits itself.
 * The parse methods share one template that trims, handles a plus sign and insists that the whole
 * text is consumed. Case conversion works on single bytes.
 */
#include "engine/io/format.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace engine {
namespace {

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

// Drops the sign of a text whose digits are all zero.
void DropNegativeZero(std::string& text) {
    if (text.empty() || text[0] != '-') return;
    // "-0.00" becomes "0.00", while "-0.01" has a nonzero digit and keeps its sign.
    if (text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view Space = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(Space);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(Space);
    return text.substr(first, last - first + 1);
}

// Strips a leading '+' (std::from_chars takes only '-'); refuses "+-1".
bool StripPlus(std::string_view& text) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        // Without this check "+-1" would reach from_chars as "-1" and be accepted. A lone "+" is
        // refused too.
        if (text.empty() || text[0] == '-') return false;
    }
    return true;
}

template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
    text = Trim(text);
    if (text.empty() || !StripPlus(text)) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text rejects trailing characters: "12px" stops after "12"
    // and fails.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars accepts "inf" and "nan" as valid floating-point text, so they are turned away
        // here.
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

}  // namespace

std::string Format::Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (decimals < 0) decimals = 0;
    char buffer[400];  // the largest double has 309 integer digits
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return NonFinite(value);
    std::string text(buffer, result.ptr);
    DropNegativeZero(text);
    return text;
}

std::string Format::Optional(double value, int maxDecimals) {
    std::string text = Fixed(value, maxDecimals);
    if (!std::isfinite(value)) return text;
    // Only digits after a point may be trimmed, or "100" would become "1". "1.50" is cut to "1.5";
    // for "2.00" the last character that is not a zero is the point itself, so the end steps back
    // once more and "2" remains.
    if (text.find('.') != std::string::npos) {
        std::size_t end = text.find_last_not_of('0');
        if (text[end] == '.') --end;
        text.erase(end + 1);
    }
    DropNegativeZero(text);
    return text;
}

std::string Format::Pad(long long value, int width) {
    bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude does
    // not fit the signed type.
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string Format::Number(std::string_view format, double value) {
    auto invalid = [] { return std::invalid_argument("Unsupported number format"); };
    if (format.size() == 2 && (format[0] == 'F' || format[0] == 'f') && format[1] >= '0' && format[1] <= '9')
        return Fixed(value, format[1] - '0');
    std::size_t point = format.find('.');
    std::string_view integer = format.substr(0, point);
    // Past the F formats, the part before the point must be one or more zeros, so "F", "#.0" and
    // ".00" throw.
    if (integer.empty() || integer.find_first_not_of('0') != std::string_view::npos) throw invalid();
    if (point == std::string_view::npos) {
        // Returned early so that zeros are not put in front of "Infinity".
        if (!std::isfinite(value)) return NonFinite(value);
        // Round as Fixed does, then pad the integer digits.
        std::string rounded = Fixed(value, 0);
        // The sign is taken off before padding and put back after it: -6.5 with "000" rounds to
        // "-6" and gives "-006".
        bool negative = rounded[0] == '-';
        std::string digits = negative ? rounded.substr(1) : rounded;
        if (digits.size() < integer.size()) digits.insert(0, integer.size() - digits.size(), '0');
        return negative ? "-" + digits : digits;
    }
    if (integer.size() != 1) throw invalid();
    std::string_view fraction = format.substr(point + 1);
    if (fraction.empty() || fraction.size() > 9) throw invalid();
    // The decimals must be all '0' or all '#'; a mix such as "0.0#" falls through to the throw.
    if (fraction.find_first_not_of('0') == std::string_view::npos)
        return Fixed(value, static_cast<int>(fraction.size()));
    if (fraction.find_first_not_of('#') == std::string_view::npos)
        return Optional(value, static_cast<int>(fraction.size()));
    throw invalid();
}

std::optional<double> Format::ParseDouble(std::string_view text) {
    return ParseWhole<double>(text);
}

std::optional<float> Format::ParseFloat(std::string_view text) {
    return ParseWhole<float>(text);
}

std::optional<int> Format::ParseInt(std::string_view text) {
    return ParseWhole<int>(text);
}

std::optional<long long> Format::ParseInt64(std::string_view text) {
    return ParseWhole<long long>(text);
}

std::string Format::ToUpperInvariant(std::string_view text) {
    std::string out(text);
    // Fixed ASCII ranges rather than toupper() keep the locale out, and the bytes of multi-byte
    // UTF-8 characters lie outside them.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Format::ToLowerInvariant(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace engine
