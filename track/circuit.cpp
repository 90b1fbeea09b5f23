/*
 * Turns centre-line text into a closed loop of samples and answers questions about places on it.
 * Load checks the size of the asset and passes its text to FromText, which counts, parses and
 * checks the samples before FromPoints builds the object. The constructor derives tangents, right
 * vectors, curvature and segments once, and the queries read them. Sample leads from a distance to
 * a place, for Point and Direction; Scan and Result lead from a place back to a distance, for
 * Project and Reproject. Both ways measure with Step, the nominal length over the sample count, so
 * their distances agree.
 */
#include "track/circuit.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "engine/io/format.h"
#include "engine/math/mathf.h"
#include "track/track_catalog.h"

namespace KagiroRacing {

using engine::Mathf;
using engine::Quaternion;
using engine::Vector3;

namespace {

// A fixed ASCII set, independent of the locale and, unlike std::isspace, defined for negative char
// values such as the bytes of UTF-8 text.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Returns a view into the same buffer, so the result lives only as long as the text passed in.
// Text of nothing but white space gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Float to int truncation toward zero that stays defined for any input.
int TruncateToInt(float value) {
    // Both tests are negated or bounded at the largest float below 2^31, so the cast only sees
    // values an int can hold. NaN fails the first comparison and gives the smallest int, which
    // Wrap still brings into range.
    if (!(value > -2147483520.0f)) return std::numeric_limits<int>::min();
    if (!(value < 2147483520.0f)) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// What a centre line of a real circuit can be: samples about NominalSpacing metres apart (at most
// SampleCountFactor times more or fewer than the catalog length gives), every chord and the closing
// gap within SpacingTolerance of length / samples, coordinates within the limits below.
constexpr double NominalSpacing = 3.0;
constexpr double SampleCountFactor = 2.0;
// A share of the mean spacing, not metres: at 3 m, chords from 1.5 m to 4.5 m pass.
constexpr double SpacingTolerance = 0.5;
constexpr double HorizontalLimit = 50000.0;
constexpr double HeightLimit = 5000.0;
// Longest line of a sample the asset size allows, bytes.
constexpr size_t MaxLineBytes = 128;

// A 6000 m circuit has 2000 nominal samples and so needs at least 1000. Rounding up here and down
// in MaxSamples keeps both bounds inside the factor.
size_t MinSamples(const TrackDefinition& definition) {
    return static_cast<size_t>(std::ceil(definition.Length / NominalSpacing / SampleCountFactor));
}

size_t MaxSamples(const TrackDefinition& definition) {
    return static_cast<size_t>(std::floor(definition.Length / NominalSpacing * SampleCountFactor));
}

// Lines of the text after the trimming the parser does, counting no further than limit + 1.
size_t CountLines(std::string_view text, size_t limit) {
    // Strips the mark and the outer white space just as ParseText does; otherwise trailing blank
    // lines would count as samples.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = Trim(text);
    // Starts at one because the last line has no newline after it. Empty text therefore counts as
    // one line, which ParseText then rejects.
    size_t lines = 1;
    for (size_t at = text.find('\n'); at != std::string_view::npos && lines <= limit;
         at = text.find('\n', at + 1))
        ++lines;
    return lines;
}

// Why the samples cannot be the centre line of the circuit; empty when they can.
std::string Refusal(const TrackDefinition& definition, const std::vector<Vector3>& points) {
    const size_t n = points.size();
    // Tested first: with a positive catalog length the minimum is at least 1, so the division for
    // step below never meets an empty list.
    if (n < MinSamples(definition) || n > MaxSamples(definition)) {
        return std::to_string(n) + " samples for a " + std::to_string(static_cast<int>(definition.Length)) +
               " m circuit (" + std::to_string(MinSamples(definition)) + " to " +
               std::to_string(MaxSamples(definition)) + " expected)";
    }
    for (size_t i = 0; i < n; ++i) {
        const Vector3 p = points[i];
        if (std::fabs(p.x) > HorizontalLimit || std::fabs(p.z) > HorizontalLimit ||
            std::fabs(p.y) > HeightLimit)
            return "sample " + std::to_string(i + 1) + " lies beyond any real circuit";
    }
    const double step = static_cast<double>(definition.Length) / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        const Vector3 a = points[i];
        // The modulo pairs the last sample with the first, which checks the closing gap in the
        // same loop. A file that repeats its first sample at the end is refused, because that
        // chord is 0.
        const Vector3 b = points[(i + 1) % n];
        const double dx = static_cast<double>(b.x) - a.x;
        const double dy = static_cast<double>(b.y) - a.y;
        const double dz = static_cast<double>(b.z) - a.z;
        const double chord = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Written as a negated "within", so a chord that is not a number is refused too.
        if (!(std::fabs(chord - step) <= SpacingTolerance * step)) {
            return (i + 1 == n ? std::string("the closing gap")
                               : "the spacing after sample " + std::to_string(i + 1)) +
                   " is " + engine::Format::Fixed(chord, 3) + " m, not about " +
                   engine::Format::Fixed(step, 3) + " m";
        }
    }
    return {};
}

}  // namespace

std::optional<float> Circuit::Parse(std::string_view text) {
    text = Trim(text);
    // std::from_chars does not accept a leading plus sign, so it is taken off beforehand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    float value = 0.0f;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be used up, so "1.5x" fails. Values out of float range fail through ec,
    // and "inf" or "nan", which from_chars can read, fail the finite test.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Reads one sample per line and stops at the first bad one, so the sample number and the line
// number are the same. Fields after the third are ignored, and a carriage return at a line's end
// goes in Parse's trimming.
std::optional<std::vector<Vector3>> Circuit::ParseText(std::string_view text, std::string* error) {
    // A UTF-8 byte-order mark is not part of the first number.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    text = Trim(text);
    std::vector<Vector3> points;
    size_t start = 0;
    int lineNumber = 0;
    // The last line ends at text.size(), which puts start one past it and ends the loop. With <=
    // empty text still makes one pass and is reported as a line with too few fields.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++lineNumber;
        float xyz[3];
        int fields = 0;
        size_t fieldStart = 0;
        while (fields < 3) {
            size_t comma = line.find(',', fieldStart);
            bool last = comma == std::string_view::npos;
            // Without a further comma the first or second field cannot be followed by a third, so
            // the line is reported as short before the field is parsed: "1,2" gives "fewer than
            // three fields".
            if (last && fields < 2) break;
            std::string_view field =
                line.substr(fieldStart, last ? std::string_view::npos : comma - fieldStart);
            auto value = Parse(field);
            if (!value) {
                if (error) {
                    *error = "line " + std::to_string(lineNumber) + ": '" + std::string(Trim(field)) +
                             "' is not a number";
                }
                return std::nullopt;
            }
            xyz[fields++] = *value;
            if (last) break;
            fieldStart = comma + 1;
        }
        if (fields < 3) {
            if (error) *error = "line " + std::to_string(lineNumber) + " has fewer than three fields";
            return std::nullopt;
        }
        points.emplace_back(xyz[0], xyz[1], xyz[2]);
        start = end + 1;
    }
    return points;
}

// Goes by the Id of the catalog entry for the asset's name and for the log. An asset that does not
// resolve or whose size cannot be read passes the size test and is left to the text read below.
std::unique_ptr<Circuit> Circuit::Load(std::string_view trackId) {
    const TrackDefinition& definition = TrackCatalog::Get(trackId);
    // A file far larger than the longest accepted line is refused before it is read.
    if (auto path = engine::Assets::Resolve(definition.Id, {"", ".txt", ".json", ".csv"})) {
        std::error_code sizeError;
        const auto bytes = std::filesystem::file_size(*path, sizeError);
        // For a 6000 m circuit the limit is 4000 samples of 128 bytes, 512000 bytes.
        if (!sizeError && bytes > MaxSamples(definition) * MaxLineBytes) {
            engine::Log::Error("Circuit: centre-line asset \"" + definition.Id + "\" is malformed: " +
                               std::to_string(bytes) + " bytes is too large for its samples");
            return nullptr;
        }
    }
    auto text = engine::Assets::Text(definition.Id);
    if (!text) {
        engine::Log::Error("Circuit: centre-line asset \"" + definition.Id + "\" is missing");
        return nullptr;
    }
    std::string error;
    auto circuit = FromText(trackId, *text, &error);
    if (!circuit)
        engine::Log::Error("Circuit: centre-line asset \"" + definition.Id + "\" is malformed: " + error);
    return circuit;
}

// Checks run from cheap to costly: line count, parsing, then the geometry. Each failure returns
// null with its reason in error if the caller passed one.
std::unique_ptr<Circuit> Circuit::FromText(std::string_view trackId, std::string_view text,
                                           std::string* error) {
    const TrackDefinition& definition = TrackCatalog::Get(trackId);
    // Counted before parsing, so a huge text is never held as samples.
    if (const size_t lines = CountLines(text, MaxSamples(definition)); lines > MaxSamples(definition)) {
        if (error) *error = "more than " + std::to_string(MaxSamples(definition)) + " samples";
        return nullptr;
    }
    auto points = ParseText(text, error);
    if (!points) return nullptr;
    if (points->size() < 2) {
        if (error) *error = "a centre line needs at least two samples";
        return nullptr;
    }
    if (std::string refusal = Refusal(definition, *points); !refusal.empty()) {
        if (error) *error = refusal;
        return nullptr;
    }
    return FromPoints(trackId, std::move(*points));
}

// Skips the checks of Refusal, so samples given directly may have any spacing or count from two
// up.
std::unique_ptr<Circuit> Circuit::FromPoints(std::string_view trackId, std::vector<Vector3> points) {
    if (points.size() < 2) return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<Circuit>(new Circuit(TrackCatalog::Get(trackId), std::move(points)));
}

// Keeps a pointer to the catalog entry, which therefore has to outlive the circuit. The tangents
// must be complete before the curvature loop, which reads them three samples either way.
Circuit::Circuit(const TrackDefinition& def, std::vector<Vector3> samples)
    : definition(&def), pit(def), points(std::move(samples)) {
    const int n = Count();
    tangent.resize(n);
    right.resize(n);
    curvature.resize(n);
    for (int j = 0; j < n; ++j) {
        // Taken across four steps instead of one, which evens out small jitter in the samples.
        // Wrapping both ends makes the start line no different from any other place.
        tangent[j] = (points[Wrap(j + 2)] - points[Wrap(j - 2)]).Normalized();
        // Crossing with world up keeps the right vector horizontal even on a slope, so a lateral
        // offset does not change the height. A tangent along +z gives +x.
        right[j] = Vector3::Cross(Vector3::Up(), tangent[j]).Normalized();
    }
    segment.resize(n);
    segmentSquared.resize(n);
    for (int j = 0; j < n; ++j) {
        segment[j] = points[Wrap(j + 1)] - points[j];
        segmentSquared[j] = segment[j].SqrMagnitude();
    }
    const float step = Step();
    for (int j = 0; j < n; ++j) {
        float a = Vector3::Angle(tangent[Wrap(j - 3)], tangent[Wrap(j + 3)]);
        // Turns the angle from degrees to radians and divides by the six steps it spans, giving
        // one over the radius, without a sign for left or right. With 3 m steps, 10 degrees give
        // 0.1745 / 18 = 0.0097, a radius of about 103 m.
        curvature[j] = a * 0.017453292f / (step * 6.0f);
    }
}

Circuit::~Circuit() = default;

// Shifts by half a lap, wraps into one lap and shifts back. On a 1000 m lap from 990 to 10: -980 +
// 500 = -480, wrapped to 520, result 20. A difference of exactly half a lap comes out negative.
float Circuit::WrapDelta(float length, float from, float to) {
    float x = to - from + length * 0.5f;
    x = x - length * std::floor(x / length);
    // Rounding in the line above can leave x just outside the lap; the clamp keeps the promised
    // range.
    x = Mathf::Clamp(x, 0.0f, length);
    return x - length * 0.5f;
}

float Circuit::Step() const {
    return definition->Length / static_cast<float>(Count());
}

// Finds the two samples around a distance and the fraction between them. On a 6000 m lap with 3 m
// steps, -14 wraps to 5986, which is 1995.33 steps: samples 1995 and 1996, fraction 0.33.
void Circuit::Sample(float distance, int& i0, int& i1, float& f) const {
    const float length = Length();
    float d = distance - length * std::floor(distance / length);
    d = Mathf::Clamp(d, 0.0f, length);
    float u = d / Step();
    int i = TruncateToInt(u);
    // Rounding can let d reach the full length and i reach the sample count; Wrap then makes it
    // sample 0. The fraction is taken from the unwrapped i, since u is not wrapped either.
    i0 = Wrap(i);
    i1 = Wrap(i0 + 1);
    f = Mathf::Clamp01(u - static_cast<float>(i));
}

Vector3 Circuit::Point(float distance, float lateral) const {
    int i0, i1;
    float f;
    Sample(distance, i0, i1, f);
    return Vector3::LerpUnclamped(points[i0], points[i1], f) +
           Vector3::LerpUnclamped(right[i0], right[i1], f) * lateral;
}

Vector3 Circuit::Direction(float distance) const {
    int i0, i1;
    float f;
    Sample(distance, i0, i1, f);
    // A blend of two unit vectors is shorter than one when they differ, so it is normalised again.
    return Vector3::LerpUnclamped(tangent[i0], tangent[i1], f).Normalized();
}

Quaternion Circuit::Rotation(float distance) const {
    Vector3 direction = Direction(distance);
    // A direction without length gives LookRotation nothing to face, so the identity stands in.
    if (direction.SqrMagnitude() <= 0.0f) return Quaternion::Identity();
    return Quaternion::LookRotation(direction, Vector3::Up());
}

// Expects first already within 0 to n - 1, since only the step past the end wraps. best may come
// in filled, and then only nearer segments replace it.
void Circuit::Scan(Vector3 pos, int first, int count, Nearest& best) const {
    const int n = Count();
    int s = first;
    for (int k = 0; k < count; ++k) {
        const Vector3 a = points[s];
        const Vector3 ab = segment[s];
        const float lengthSquared = segmentSquared[s];
        // A zero-length segment (repeated sample) is scored by its start point.
        float t = lengthSquared > 1e-12f ? Mathf::Clamp01(Vector3::Dot(pos - a, ab) / lengthSquared) : 0.0f;
        const float squared = (pos - (a + ab * t)).SqrMagnitude();
        // Strictly less, so the earliest segment in scan order wins a tie, such as at a joint
        // shared by two segments. Reproject depends on this rule to match a full Project.
        if (squared < best.squared) {
            best.squared = squared;
            best.index = s;
            best.t = t;
        }
        if (++s == n) s = 0;
    }
}

TrackProjection Circuit::Result(Vector3 pos, const Nearest& best) const {
    TrackProjection result;
    const Vector3 a = points[best.index];
    result.index = best.index;
    result.center = a + (points[Wrap(best.index + 1)] - a) * best.t;
    // Uses the nominal step, so Point at this distance and lateral 0 leads back to the centre
    // found here.
    result.distance = (static_cast<float>(best.index) + best.t) * Step();
    // Measured along the horizontal right vector of the segment's first sample, so height does not
    // enter it, while squaredDistance does include height.
    result.lateral = Vector3::Dot(pos - result.center, right[best.index]);
    result.squaredDistance = best.squared;
    return result;
}

// Without a hint the whole lap is scored; with one, only the window around it. Hint 5 and radius
// 60 start at -55, wrapped to the end of the lap, and cover 121 segments. A place outside the
// window is matched to the nearest segment inside it.
TrackProjection Circuit::Project(Vector3 pos, int hint, int radius) const {
    const int n = Count();
    int first = 0;
    int count = n;
    if (hint >= 0) {
        radius = std::max(radius, 0);
        first = hint - radius;
        count = 2 * radius + 1;
    }
    Nearest best;
    Scan(pos, Wrap(first), count, best);
    return Result(pos, best);
}

TrackProjection Circuit::Reproject(Vector3 pos, const TrackProjection& previous, int previousHint,
                                   int radius) const {
    const int n = Count();
    radius = std::max(radius, 0);
    // Without a hint the previous result saw the whole lap, and a window longer than the lap would
    // overlap itself; in both cases the shift below has no use.
    if (previousHint < 0 || 2 * radius + 1 > n) return Project(pos, previous.index, radius);
    // How far the window moves; the previous nearest lies within radius of its hint.
    int shift = Wrap(previous.index - previousHint);
    // Takes the short way round: with 2000 samples, going from hint 5 to 1990 wraps to 1985 and
    // becomes -15.
    if (shift > n / 2) shift -= n;
    if (shift == 0) return previous;
    Nearest best;
    if (shift > 0) {
        // The added samples follow the shared ones, whose first nearest is the previous one.
        best.index = previous.index;
        best.squared = previous.squaredDistance;
        // With hint 100, radius 60 and previous index 110, the window moves from 40..160 to
        // 50..170, so only 161..170 are new. The dropped 40..49 do not matter, as the nearest was
        // at 110.
        Scan(pos, Wrap(previousHint + radius + 1), shift, best);
        if (best.index == previous.index) return previous;
    } else {
        // The added samples come first: one of them wins unless the previous one is strictly nearer.
        Scan(pos, Wrap(previous.index - radius), -shift, best);
        // Moving back from hint 100 to index 90 adds 30..39, which a full scan would meet first; a
        // tie therefore goes to them, not to the previous result.
        if (previous.squaredDistance < best.squared) return previous;
    }
    return Result(pos, best);
}

// Looks 225 m ahead in steps of 9 m and returns the highest speed from which each bend on the way
// can still be reached at its own speed.
float Circuit::TargetSpeed(float distance) const {
    constexpr float MaxSpeed = 91.66667f;
    float result = MaxSpeed;
    const float step = Step();
    for (int k = 0; k <= 225; k += 9) {
        const int j = Wrap(TruncateToInt((static_cast<float>(k) + distance) / step));
        // The speed for a bend grows with the root of its radius: 100 m gives sqrt(1700) = 41.2
        // m/s. The floor on the curvature avoids dividing by zero on a straight, where the clamp
        // then gives MaxSpeed.
        const float vc = Mathf::Clamp(std::sqrt(17.0f / std::max(curvature[j], 1e-4f)), 15.0f, MaxSpeed);
        // The braking relation v^2 = vc^2 + 2ad, with 40.6 as 2a: the 41.2 m/s bend 90 m ahead
        // allows sqrt(3654 + 1700) = 73.2 m/s here.
        const float candidate = std::sqrt(40.6f * static_cast<float>(k) + vc * vc);
        result = std::min(result, candidate);
    }
    return result;
}

// Takes an index already wrapped to the lap. The range is tied to the sample numbering of the
// kagiro asset, so resampling that line moves the bridge.
bool Circuit::IsBridge(int sample) const {
    return definition->Id == "kagiro" && sample >= 1540 && sample <= 1585;
}

float Circuit::BarrierAt(int sample) const {
    return IsBridge(sample) ? 7.1f : definition->Barrier;
}

}  // namespace KagiroRacing
