#pragma once

// JSON records. Declare a record after its struct, at namespace scope:
//
//     struct LapRecord { std::string driver; int lap = 0; float time = 0; std::vector<float> sectors; };
//     KAGIRO_JSON_RECORD(LapRecord, driver, lap, time, sectors)
//
// Fields are written compactly under their own names, in declaration order. When reading, absent
// (or null) fields keep their initial values; text that is not JSON, or a field of the wrong type,
// gives the default record and a false flag. Nothing throws to the caller.
// KAGIRO_JSON_RECORD_NAMED(Type, field, "wireName", ...) gives each field its own wire name.

#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/io/json_macros.h"

namespace engine {

using JsonValue = nlohmann::ordered_json;

namespace json_detail {

template <typename T>
concept Record = requires(const JsonValue& in, JsonValue& out, T& value, const T& constValue) {
    { KagiroJsonRead(in, value) } -> std::same_as<bool>;
    KagiroJsonWrite(out, constValue);
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
void Write(JsonValue& out, const T& value);
template <typename T>
bool Read(const JsonValue& in, T& value);

template <typename T>
void Write(JsonValue& out, const T& value) {
    if constexpr (Record<T>) {
        KagiroJsonWrite(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = value;
    } else if constexpr (std::is_same_v<T, float>) {
        // Shortest text that reads back as the same float, carried as the double of that text.
        if (!std::isfinite(value)) {
            out = nullptr;
            return;
        }
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        double widened = value;
        std::from_chars(buffer, end, widened);
        out = widened;
    } else if constexpr (std::is_arithmetic_v<T>) {
        out = value;
    } else if constexpr (std::is_enum_v<T>) {
        out = static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out = std::string(std::string_view(value));
    } else if constexpr (IsVector<T>::value) {
        out = JsonValue::array();
        for (const auto& item : value) {
            JsonValue element;
            Write(element, item);
            out.push_back(std::move(element));
        }
    } else {
        out = value;  // anything nlohmann knows how to write
    }
}

template <typename I>
bool ReadInteger(const JsonValue& in, I& value) {
    using Limits = std::numeric_limits<I>;
    if (in.is_number_unsigned()) {
        auto v = in.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max())) return false;
        value = static_cast<I>(v);
        return true;
    }
    if (in.is_number_integer()) {
        auto v = in.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<I>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > Limits::max()) return false;
        } else {
            if (v < Limits::min() || v > Limits::max()) return false;
        }
        value = static_cast<I>(v);
        return true;
    }
    if (in.is_number_float()) {
        // 3.0 is accepted as an integer; 3.5 is not.
        double v = in.get<double>();
        const double lowest = static_cast<double>(Limits::min());
        const double pastHighest = static_cast<double>(Limits::max()) + 1.0;  // exact power of two
        if (!(v == std::floor(v) && v >= lowest && v < pastHighest)) return false;
        value = static_cast<I>(v);
        return true;
    }
    return false;
}

// A number the field cannot hold (it would become infinite) is refused, like a wrong type: the writer
// has no text for infinity, so taking it would give a record that does not read back.
template <typename F>
bool ReadFloating(const JsonValue& in, F& value) {
    if (!in.is_number()) return false;
    const double v = in.get<double>();
    if (!std::isfinite(v)) return false;
    if constexpr (std::numeric_limits<F>::max_exponent < std::numeric_limits<double>::max_exponent) {
        // Past this a double rounds to infinity: the largest value plus half a step.
        using Limits = std::numeric_limits<F>;
        const double limit = std::ldexp(1.0, Limits::max_exponent) -
                             std::ldexp(1.0, Limits::max_exponent - Limits::digits - 1);
        if (!(std::fabs(v) < limit)) return false;
    }
    value = static_cast<F>(v);
    return true;
}

template <typename T>
bool Read(const JsonValue& in, T& value) {
    if constexpr (Record<T>) {
        return in.is_object() && KagiroJsonRead(in, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!in.is_boolean()) return false;
        value = in.get<bool>();
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ReadFloating(in, value);
    } else if constexpr (std::is_integral_v<T>) {
        return ReadInteger(in, value);
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw{};
        if (!ReadInteger(in, raw)) return false;
        value = static_cast<T>(raw);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!in.is_string()) return false;
        value = in.get_ref<const std::string&>();
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!in.is_array()) return false;
        T items;
        items.reserve(in.size());
        for (const auto& element : in) {
            typename T::value_type item{};
            if (!Read(element, item)) return false;
            items.push_back(std::move(item));
        }
        value = std::move(items);
        return true;
    } else {
        try {
            in.get_to(value);
            return true;
        } catch (const nlohmann::json::exception&) {
            return false;
        }
    }
}

template <typename T>
void WriteField(JsonValue& out, const char* name, const T& value) {
    Write(out[name], value);
}

// An absent or null field keeps its value; a present one must read.
template <typename T>
bool ReadField(const JsonValue& in, const char* name, T& value) {
    auto it = in.find(name);
    if (it == in.end() || it->is_null()) return true;
    return Read(*it, value);
}

void ReportUnreadable(std::string_view text);

}  // namespace json_detail

class Json {
public:
    // Nesting deeper than this is refused as unreadable (keeps the parser's recursion bounded).
    static constexpr int MaxDepth = 256;

    template <typename T>
    static std::string ToJson(const T& value) {
        JsonValue tree;
        json_detail::Write(tree, value);
        return Dump(tree);
    }

    // The record read from text; the default record when it cannot be read. Without `ok` a failure
    // is logged as a warning.
    template <typename T>
    static T FromJson(std::string_view text, bool* ok = nullptr) {
        T value{};
        bool read = TryFromJson(text, value);
        if (ok) *ok = read;
        if (!read && !ok) json_detail::ReportUnreadable(text);
        return value;
    }

    // Reads text into out; on failure out is the default record and the result is false.
    template <typename T>
    static bool TryFromJson(std::string_view text, T& out) {
        std::optional<JsonValue> tree = Parse(text);
        T value{};
        if (!tree || !json_detail::Read(*tree, value)) {
            out = T{};
            return false;
        }
        out = std::move(value);
        return true;
    }

    // A parsed tree, or nullopt for text that is not (a single) JSON value.
    static std::optional<JsonValue> Parse(std::string_view text);
    // Compact text; invalid UTF-8 in strings is replaced rather than refused.
    static std::string Dump(const JsonValue& value);
};

}  // namespace engine

#define KAGIRO_JSON_WRITE_FIELD_(Type, field) ::engine::json_detail::WriteField(out, #field, value.field);
#define KAGIRO_JSON_READ_FIELD_(Type, field) \
    if (!::engine::json_detail::ReadField(in, #field, value.field)) return false;
#define KAGIRO_JSON_WRITE_NAMED_(Type, field, name) ::engine::json_detail::WriteField(out, name, value.field);
#define KAGIRO_JSON_READ_NAMED_(Type, field, name) \
    if (!::engine::json_detail::ReadField(in, name, value.field)) return false;

#define KAGIRO_JSON_RECORD(Type, ...)                                                           \
    [[maybe_unused]] inline void KagiroJsonWrite(::engine::JsonValue& out, const Type& value) { \
        out = ::engine::JsonValue::object();                                                    \
        KAGIRO_JSON_FE(KAGIRO_JSON_WRITE_FIELD_, Type, __VA_ARGS__)                             \
    }                                                                                           \
    [[maybe_unused]] inline bool KagiroJsonRead(const ::engine::JsonValue& in, Type& value) {   \
        KAGIRO_JSON_FE(KAGIRO_JSON_READ_FIELD_, Type, __VA_ARGS__)                              \
        return true;                                                                            \
    }

#define KAGIRO_JSON_RECORD_NAMED(Type, ...)                                                     \
    [[maybe_unused]] inline void KagiroJsonWrite(::engine::JsonValue& out, const Type& value) { \
        out = ::engine::JsonValue::object();                                                    \
        KAGIRO_JSON_FE2(KAGIRO_JSON_WRITE_NAMED_, Type, __VA_ARGS__)                            \
    }                                                                                           \
    [[maybe_unused]] inline bool KagiroJsonRead(const ::engine::JsonValue& in, Type& value) {   \
        KAGIRO_JSON_FE2(KAGIRO_JSON_READ_NAMED_, Type, __VA_ARGS__)                             \
        return true;                                                                            \
    }
