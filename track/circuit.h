#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "track/pit_lane.h"
#include "track/track_definition.h"
#include "track/track_projection.h"

namespace KagiroRacing {

// The loaded circuit: a closed centre line of equally spaced samples with per-sample tangent, right
// vector and curvature, its catalog entry and its pit lane. Immutable once built.
// Track positions are a distance along the line from the start line (wrapping at the nominal length)
// and a lateral offset (right positive).
class Circuit {
public:
    // Loads the centre-line asset named after the circuit id. Returns null and logs a clear error when
    // the asset is missing or malformed.
    static std::unique_ptr<Circuit> Load(std::string_view trackId);
    // Builds from centre-line text in the asset format. Null (with the reason in error) on bad text or
    // on samples that cannot be the circuit's centre line (count, spacing, closing gap, coordinates).
    static std::unique_ptr<Circuit> FromText(std::string_view trackId, std::string_view text,
                                             std::string* error = nullptr);
    // Builds from samples directly (tests, tools). Null when fewer than 2 samples.
    static std::unique_ptr<Circuit> FromPoints(std::string_view trackId, std::vector<engine::Vector3> points);

    // Parses centre-line text into samples; nullopt with the reason in error.
    static std::optional<std::vector<engine::Vector3>> ParseText(std::string_view text,
                                                                 std::string* error = nullptr);
    // One coordinate, invariant culture, surrounding white space allowed; nullopt when unparsable.
    static std::optional<float> Parse(std::string_view text);

    ~Circuit();
    Circuit(const Circuit&) = delete;
    Circuit& operator=(const Circuit&) = delete;

    // Nominal lap length and road half width.
    float Length() const { return definition->Length; }
    float HalfWidth() const { return definition->HalfWidth; }
    // Signed shortest along-track difference to - from, in -L/2..L/2.
    float Delta(float from, float to) const { return WrapDelta(definition->Length, from, to); }
    // The same on a lap of the given length.
    static float WrapDelta(float length, float from, float to);

    const TrackDefinition& Definition() const { return *definition; }
    const PitLane& Pit() const { return pit; }

    int Count() const { return static_cast<int>(points.size()); }
    const std::vector<engine::Vector3>& Points() const { return points; }
    const std::vector<engine::Vector3>& Tangents() const { return tangent; }
    const std::vector<engine::Vector3>& Rights() const { return right; }
    const std::vector<float>& Curvatures() const { return curvature; }

    // Definition.Length / n.
    float Step() const;
    // Positive modulo n.
    int Wrap(int i) const {
        const int n = static_cast<int>(points.size());
        // Indices a window or so off the lap need no division.
        if (i >= 0 && i < n) return i;
        if (i < 0 && i >= -n) return i + n;
        if (i >= n && i < 2 * n) return i - n;
        return ((i % n) + n) % n;
    }

    engine::Vector3 Point(float distance, float lateral) const;
    engine::Vector3 Direction(float distance) const;
    engine::Quaternion Rotation(float distance) const;
    TrackProjection Project(engine::Vector3 pos, int hint = -1, int radius = 60) const;
    // Project(pos, previous.index, radius), given previous = Project(pos, previousHint, radius) of the
    // same position: only the samples the moved window adds are scored.
    TrackProjection Reproject(engine::Vector3 pos, const TrackProjection& previous, int previousHint,
                              int radius) const;
    // Corner-limited speed ahead of a distance, m/s, within 15..91.66667.
    float TargetSpeed(float distance) const;
    bool IsBridge(int sample) const;
    float BarrierAt(int sample) const;

    // Data that other floors derive from this centre line alone (e.g. the AI's speed envelope): made
    // from the circuit on first use, then kept as long as the circuit. T is constructible from
    // const Circuit&. Main thread only.
    template <class T>
    const T& Derived() const {
        auto it = derived.find(std::type_index(typeid(T)));
        if (it == derived.end())
            it = derived.emplace(std::type_index(typeid(T)), std::make_shared<const T>(*this)).first;
        return *static_cast<const T*>(it->second.get());
    }

private:
    Circuit(const TrackDefinition& definition, std::vector<engine::Vector3> points);
    void Sample(float distance, int& i0, int& i1, float& f) const;
    // The nearest segment found so far: the first with the smallest squared distance in scan order.
    struct Nearest {
        int index = 0;
        float t = 0.0f;
        float squared = 3.4028235e38f;
    };
    // Scores count segments from sample first on, in order, wrapping at the end of the lap.
    void Scan(engine::Vector3 pos, int first, int count, Nearest& best) const;
    TrackProjection Result(engine::Vector3 pos, const Nearest& best) const;

    const TrackDefinition* definition;
    PitLane pit;
    std::vector<engine::Vector3> points;
    std::vector<engine::Vector3> tangent;
    std::vector<engine::Vector3> right;
    std::vector<float> curvature;
    // Per sample, the segment to the next sample and its squared length.
    std::vector<engine::Vector3> segment;
    std::vector<float> segmentSquared;
    mutable std::unordered_map<std::type_index, std::shared_ptr<const void>> derived;
};

}  // namespace KagiroRacing
