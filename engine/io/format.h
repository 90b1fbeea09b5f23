#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Invariant-culture number text: point as decimal separator, no grouping. Rounding is correct
// rounding of the exact binary value (as std::to_chars does): 2.675 is stored just below 2.675 and
// gives "2.67" with two decimals, 2.345 is stored just above and gives "2.35"; exact halves go to even.
// A result that shows only zeros carries no minus sign ("0.00", never "-0.00").
class Format {
public:
    // "F0".."F9": exactly `decimals` decimals.
    static std::string Fixed(double value, int decimals);
    // "0.#", "0.##", ...: up to maxDecimals decimals, trailing zeros (and a bare point) dropped.
    static std::string Optional(double value, int maxDecimals);
    static std::string Optional1(double value) { return Optional(value, 1); }
    // "00", "000", "{0:00}": at least `width` digits, zero padded; the sign goes first ("-007").
    static std::string Pad(long long value, int width);

    // Dispatches a format text: "F0".."F9", "0", "0.0", "0.00", "0.000", "0.#", "0.##", "0.###",
    // "00", "000", ... (zero padded, the value rounded to an integer). Throws std::invalid_argument
    // for any other text: format texts are fixed in code.
    static std::string Number(std::string_view format, double value);

    // Invariant parses of a whole text: surrounding white space and a leading '+' or '-' are allowed;
    // anything else left over, an empty text, a value out of range or a non-finite value fails.
    static std::optional<double> ParseDouble(std::string_view text);
    static std::optional<float> ParseFloat(std::string_view text);
    static std::optional<int> ParseInt(std::string_view text);
    static std::optional<long long> ParseInt64(std::string_view text);

    // ASCII letters only; every other byte (UTF-8 included) is kept.
    static std::string ToUpperInvariant(std::string_view text);
    static std::string ToLowerInvariant(std::string_view text);
};

}  // namespace engine
