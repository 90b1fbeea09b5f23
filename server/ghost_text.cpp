/*
 * Turns an uploaded ghost lap from JSON into a record and writes a ghost lap back out as JSON.
 * Reading builds no tree: the parser reports each key and value to a reader, which keeps a stack
 * of the records it is inside and stores each value straight into its field. A reader method that
 * returns false ends the parse, and the whole upload is then refused. Writing appends the fields
 * in a fixed order under the same names the reader knows.
 */
#include "server/ghost_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace KagiroRacing::Service {
namespace {

using engine::JsonValue;

// The fields of the upload's records, by where a value sits.
enum class Place { Root, Upload, Ghost, Poses, Pose, Position };

// Builds the upload from the parser's events; anything under an unknown key is skipped whole.
class UploadReader {
public:
    using number_integer_t = JsonValue::number_integer_t;
    using number_unsigned_t = JsonValue::number_unsigned_t;
    using number_float_t = JsonValue::number_float_t;
    using string_t = JsonValue::string_t;
    using binary_t = JsonValue::binary_t;

    // Both limits are inclusive. The deepest known field needs a depth of 5: body, ghost, poses,
    // pose and position.
    UploadReader(GhostUpload& upload, int maxDepth, std::size_t maxValues)
        : upload(upload), maxDepth(maxDepth), maxValues(maxValues) {}

    bool null() { return Scalar(Null{}); }
    bool boolean(bool) { return Scalar(Other{}); }
    // The exact integer travels along with its double, because a double cannot hold every integer
    // above 2^53 and the range check must not work on a rounded value.
    bool number_integer(number_integer_t value) { return Scalar(static_cast<double>(value), Integer{value}); }
    bool number_unsigned(number_unsigned_t value) { return Scalar(static_cast<double>(value), Unsigned{value}); }
    bool number_float(number_float_t value, const string_t&) { return Scalar(value, Floating{}); }
    // Passes a pointer so that the text can be moved into its field instead of copied.
    bool string(string_t& text) { return Scalar(Text{&text}); }
    bool binary(binary_t&) { return Scalar(Other{}); }
    bool key(string_t& name) {
        // Names inside a skipped value are ignored, as nothing looks at them. The next key after
        // it sets the name again.
        if (skip == 0) key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) { return Open(true); }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // These small types mark what kind of value arrived, so Scalar can choose its branch at
    // compile time.
    struct Null {};
    struct Other {};
    struct Floating {};
    struct Integer {
        number_integer_t value;
    };
    struct Unsigned {
        number_unsigned_t value;
    };
    struct Text {
        string_t* text;
    };

    // Scalars, objects and arrays each count as one, also inside skipped values, so padding under
    // unknown keys uses up the same allowance. With a limit of 3 the fourth value ends the parse.
    bool Count() { return ++values <= maxValues; }

    // Stores a number in an integer field only if it fits exactly. At most one of the two pointers
    // is set; with neither, the number must have been written as a floating one. So 3 and 3.0 are
    // both accepted, while 3.5 and an out-of-range value are refused.
    template <typename I>
    static bool ToInt(double number, const Integer* integer, const Unsigned* unsignedValue, bool floating, I& out) {
        using Limits = std::numeric_limits<I>;
        if (unsignedValue) {
            if (unsignedValue->value > static_cast<std::uint64_t>(Limits::max())) return false;
            out = static_cast<I>(unsignedValue->value);
            return true;
        }
        if (integer) {
            if (integer->value < Limits::min() || integer->value > Limits::max()) return false;
            out = static_cast<I>(integer->value);
            return true;
        }
        if (!floating) return false;
        // The bound is one past the highest value and is compared with "less than". For a 64-bit
        // type the highest value itself rounds up to 2^63 as a double, so "at most" would let 2^63
        // through and overflow the cast.
        const double pastHighest = static_cast<double>(Limits::max()) + 1.0;
        // Written as a negated condition so that a NaN, which fails every comparison, is refused
        // as well.
        if (!(number == std::floor(number) && number >= static_cast<double>(Limits::min()) && number < pastHighest))
            return false;
        out = static_cast<I>(number);
        return true;
    }

    static bool ToFloat(double number, float& out) {
        // This is 2^128 - 2^103, halfway between the largest float and the next power of two.
        // Anything below it rounds to a finite float; from there on the conversion would give
        // infinity.
        const double limit = std::ldexp(1.0, std::numeric_limits<float>::max_exponent) -
                             std::ldexp(1.0, std::numeric_limits<float>::max_exponent -
                                                 std::numeric_limits<float>::digits - 1);
        if (!std::isfinite(number) || !(std::fabs(number) < limit)) return false;
        out = static_cast<float>(number);
        return true;
    }

    // A number in a field: `isNumber` false for anything else.
    bool Number(double number, const Integer* integer, const Unsigned* unsignedValue, bool floating) {
        const std::string& k = key_;
        switch (places.back()) {
            case Place::Ghost:
                if (k == "version") return ToInt(number, integer, unsignedValue, floating, upload.ghost.version);
                if (k == "team") return ToInt(number, integer, unsignedValue, floating, upload.ghost.team);
                if (k == "duration") return ToFloat(number, upload.ghost.duration);
                if (k == "recordSeconds") {
                    // This field is stored without narrowing, so only infinity and NaN have to be
                    // kept out.
                    if (!std::isfinite(number)) return false;
                    upload.ghost.recordSeconds = number;
                    return true;
                }
                // A number under an unknown key is ignored, but one in a text field or in place of
                // the poses refuses the upload.
                return !IsGhostText(k) && k != "poses";
            case Place::Pose:
                if (k == "t") return ToFloat(number, pose.t);
                if (k == "yaw") return ToFloat(number, pose.yaw);
                return k != "position";
            case Place::Position:
                if (k == "x") return ToFloat(number, pose.position.x);
                if (k == "y") return ToFloat(number, pose.position.y);
                if (k == "z") return ToFloat(number, pose.position.z);
                return true;
            case Place::Upload:
                return k != "track" && k != "ghost";
            default:
                return false;  // a pose that is no object, or a body that is none
        }
    }

    // This list, GhostText and Known have to name the same text fields. A field missing here would
    // count as unknown, and a wrong type in it would pass unnoticed.
    static bool IsGhostText(const std::string& k) {
        return k == "track" || k == "owner" || k == "liveryName" || k == "bodyColor" || k == "accentColor";
    }

    std::string* GhostText(const std::string& k) {
        GhostLap& ghost = upload.ghost;
        if (k == "track") return &ghost.track;
        if (k == "owner") return &ghost.owner;
        if (k == "liveryName") return &ghost.liveryName;
        if (k == "bodyColor") return &ghost.bodyColor;
        if (k == "accentColor") return &ghost.accentColor;
        return nullptr;
    }

    // A repeated key: the field starts again from its initial value, as the last value holds.
    void Reset() {
        const std::string& k = key_;
        // Initial values come from a default record, so they follow its declaration and are not
        // repeated here.
        GhostLap fresh;
        switch (places.back()) {
            case Place::Upload:
                if (k == "track") upload.track.clear();
                // The whole ghost is replaced, so a second one does not inherit poses or names
                // from the first.
                if (k == "ghost") upload.ghost = GhostLap{};
                break;
            case Place::Ghost:
                if (k == "version") upload.ghost.version = fresh.version;
                if (k == "team") upload.ghost.team = fresh.team;
                if (k == "duration") upload.ghost.duration = fresh.duration;
                if (k == "recordSeconds") upload.ghost.recordSeconds = fresh.recordSeconds;
                if (k == "poses") upload.ghost.poses.clear();
                if (std::string* text = GhostText(k)) text->clear();
                break;
            case Place::Pose:
                if (k == "t") pose.t = 0;
                if (k == "yaw") pose.yaw = 0;
                if (k == "position") pose.position = GhostPosition{};
                break;
            case Place::Position:
                if (k == "x") pose.position.x = 0;
                if (k == "y") pose.position.y = 0;
                if (k == "z") pose.position.z = 0;
                break;
            default:
                break;
        }
    }

    template <typename Kind>
    bool Scalar(Kind kind) {
        return Scalar(0.0, kind);
    }

    template <typename Kind>
    bool Scalar(double number, Kind kind) {
        // Counting comes before the skip test, so ignored values are limited too.
        if (!Count()) return false;
        if (skip > 0) return true;
        if (places.back() == Place::Root) return false;  // the body must be an object
        // An element of the pose list must be an object; a bare number, text or null there refuses
        // the upload.
        if (places.back() == Place::Poses) return false;
        // Clears the field before the new value is looked at. With a duration of 5 followed by a
        // null duration, the result is the initial value and not 5.
        Reset();
        if constexpr (std::is_same_v<Kind, Null>) {
            return true;  // keeps the initial value
        } else if constexpr (std::is_same_v<Kind, Text>) {
            if (places.back() == Place::Upload && key_ == "track") {
                upload.track = std::move(*kind.text);
                return true;
            }
            if (places.back() == Place::Ghost) {
                if (std::string* text = GhostText(key_)) {
                    *text = std::move(*kind.text);
                    return true;
                }
            }
            // Text that found no field above is wrong for a known key and harmless for an unknown
            // one.
            return Known() ? false : true;
        } else if constexpr (std::is_same_v<Kind, Other>) {
            // Neither a boolean nor binary data fits any known field.
            return !Known();
        } else if constexpr (std::is_same_v<Kind, Integer>) {
            return Number(number, &kind, nullptr, false);
        } else if constexpr (std::is_same_v<Kind, Unsigned>) {
            return Number(number, nullptr, &kind, false);
        } else {
            return Number(number, nullptr, nullptr, true);
        }
    }

    // Whether the current key names a field of the record being read.
    bool Known() const {
        const std::string& k = key_;
        switch (places.back()) {
            case Place::Upload:
                return k == "track" || k == "ghost";
            case Place::Ghost:
                return IsGhostText(k) || k == "version" || k == "team" || k == "duration" || k == "recordSeconds" ||
                       k == "poses";
            case Place::Pose:
                return k == "t" || k == "yaw" || k == "position";
            case Place::Position:
                return k == "x" || k == "y" || k == "z";
            // The body and the pose list have no keys of their own, and both callers deal with
            // them before asking.
            default:
                return true;
        }
    }

    bool Open(bool object) {
        // Depth grows inside skipped values too, so nesting under an unknown key meets the same
        // limit.
        if (!Count() || ++depth > maxDepth) return false;
        if (skip > 0) {
            // Counts the levels inside the ignored value, so that Close can tell when it ends. For
            // an unknown object holding an array the count goes 1, 2, 1, 0.
            ++skip;
            return true;
        }
        const Place at = places.back();
        if (at == Place::Root) {
            if (!object) return false;
            places.push_back(Place::Upload);
            return true;
        }
        if (at == Place::Poses) {
            if (!object) return false;
            // The pose is reused for the whole list, so it is reset here; a field left out would
            // otherwise keep the previous pose's value.
            pose = GhostPose{};
            places.push_back(Place::Pose);
            return true;
        }
        if (!Known()) {
            // No place is pushed for a skipped value, which is why Close returns before popping
            // one.
            skip = 1;
            return true;
        }
        // As for scalars, a repeated list or record starts empty instead of adding to the earlier
        // one.
        Reset();
        const std::string& k = key_;
        if (object && at == Place::Upload && k == "ghost") return places.push_back(Place::Ghost), true;
        if (!object && at == Place::Ghost && k == "poses") return places.push_back(Place::Poses), true;
        if (object && at == Place::Pose && k == "position") return places.push_back(Place::Position), true;
        return false;  // a known field of the wrong type
    }

    bool Close() {
        --depth;
        if (skip > 0) {
            --skip;
            return true;
        }
        const Place closed = places.back();
        places.pop_back();
        // A pose joins the list only when its object closes, so its fields may come in any order.
        if (closed == Place::Pose) upload.ghost.poses.push_back(pose);
        return true;
    }

    GhostUpload& upload;
    int maxDepth;
    std::size_t maxValues;
    int depth = 0;
    std::size_t values = 0;
    int skip = 0;  // depth inside a skipped value
    // The bottom entry stays for the whole parse, because each close removes only what its own
    // opening pushed. The stack is therefore never empty when its top is read.
    std::vector<Place> places{Place::Root};
    std::string key_;
    GhostPose pose;
};

void AppendText(std::string& out, const std::string& text) {
    // Lets the JSON library add quotes and escapes. Bytes that are not valid UTF-8 become
    // replacement characters; with its default handling the library would throw.
    out += JsonValue(text).dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

void AppendInt(std::string& out, long long value) {
    // The longest value, the lowest 64-bit integer, takes 20 characters with its sign.
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The shortest text that reads back as the same float, as a number with a fraction.
void AppendFloat(std::string& out, float value) {
    // JSON has no infinity or NaN. The reader takes null as the field's initial value, so the text
    // stays readable.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
    // A point or an exponent already marks the number as a fraction: 2.5 and 1e+20 stay as they
    // are, while 5 becomes 5.0.
    for (char* c = buffer; c != end; ++c)
        if (*c == '.' || *c == 'e') return;
    out += ".0";
}

}  // namespace

// Parses into a local record and moves it out only on success, so a refused body leaves the
// caller's upload as it was. The last argument makes the parser strict: text after the closing
// brace is an error.
bool ReadGhostUpload(std::string_view body, GhostUpload& upload, int depth, std::size_t values) {
    GhostUpload read;
    UploadReader reader(read, depth, values);
    if (!JsonValue::sax_parse(body.begin(), body.end(), &reader, nlohmann::detail::input_format_t::json, true))
        return false;
    upload = std::move(read);
    return true;
}

// Gives a size to reserve before AppendGhostJson. Each pose counts for 119 bytes with its comma,
// so 1000 poses give 119000 + 65536 = 184536.
std::size_t GhostJsonBound(std::size_t poses) {
    // A pose's keys and braces take 43 bytes and each of its five floats at most 15; the texts
    // of a kept ghost are short.
    return poses * (43 + 5 * 15 + 1) + 64 * 1024;
}

// Appends to whatever the string already holds. The result is the ghost record alone, which in an
// upload sits under the "ghost" key, so ReadGhostUpload does not take it as a whole body.
void AppendGhostJson(std::string& out, const GhostLap& ghost) {
    out += "{\"version\":";
    AppendInt(out, ghost.version);
    out += ",\"team\":";
    AppendInt(out, ghost.team);
    out += ",\"track\":";
    AppendText(out, ghost.track);
    out += ",\"owner\":";
    AppendText(out, ghost.owner);
    out += ",\"duration\":";
    AppendFloat(out, ghost.duration);
    out += ",\"recordSeconds\":";
    // This field is a double, so the library prints it; AppendFloat would round it to a float
    // first.
    out += JsonValue(ghost.recordSeconds).dump();
    out += ",\"liveryName\":";
    AppendText(out, ghost.liveryName);
    out += ",\"bodyColor\":";
    AppendText(out, ghost.bodyColor);
    out += ",\"accentColor\":";
    AppendText(out, ghost.accentColor);
    out += ",\"poses\":[";
    for (std::size_t i = 0; i < ghost.poses.size(); ++i) {
        const GhostPose& pose = ghost.poses[i];
        // The comma goes before every pose but the first, so an empty lap gives a plain empty
        // list.
        if (i > 0) out += ',';
        out += "{\"t\":";
        AppendFloat(out, pose.t);
        out += ",\"yaw\":";
        AppendFloat(out, pose.yaw);
        out += ",\"position\":{\"x\":";
        AppendFloat(out, pose.position.x);
        out += ",\"y\":";
        AppendFloat(out, pose.position.y);
        out += ",\"z\":";
        AppendFloat(out, pose.position.z);
        out += "}}";
    }
    out += "]}";
}

}  // namespace KagiroRacing::Service
