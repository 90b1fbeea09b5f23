#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/scene_object.h"
#include "services/ghost_record.h"
#include "services/service_session.h"

namespace engine {
class Material;
}  // namespace engine

namespace KagiroRacing {

class Circuit;

// The five-lap personal ghost: records the player's car through a five-lap race, keeps the fastest
// complete all-valid run per owner and circuit in the store, replays it as a translucent car that
// collides with nothing, and times the player against it.
class PersonalGhost : public engine::Component {
public:
    static constexpr std::string_view KeyPrefix = "PersonalGhost.Race5.v2.";
    static constexpr size_t ReservedSamples = 24000;
    static constexpr size_t MaxSamples = 180000;
    static constexpr float SampleSeconds = 0.05f;
    static constexpr float Alpha = 0.48f;

    const ServiceSession* game = nullptr;
    // The best five-lap total on the circuit, 0 without one.
    double HistoricBest = 0.0;
    std::optional<GhostLap> best;
    std::optional<GhostLap> replay;
    std::vector<GhostPose> samples;
    // The ghost car, under the component's object.
    engine::Ref<engine::SceneObject> model;
    std::vector<std::unique_ptr<engine::Material>> ghostMaterials;
    std::string owner;
    std::string key;
    int cursor = 0;
    GhostPose previous;
    bool havePrevious = false;
    bool recording = false;
    float lastSample = -1.0f;
    std::vector<double> timingDistance;
    std::vector<float> timingTime;

    PersonalGhost();
    ~PersonalGhost() override;

    // A race starts, after its grid: the stored ghost is loaded and a new recording begins.
    void Begin();
    // One race step at the race time.
    void Sample(double time);
    std::string Label() const;
    std::string GapLabel() const;

    // The ghost's race time at a race distance; NaN outside its timing table.
    double AtDistance(double distance) const;
    void BuildTiming(const Circuit& circuit);
    static std::string SignedGap(double gap);

    static std::string Key(std::string_view owner, std::string_view circuitId);
    static bool Valid(const GhostLap* lap, std::string_view owner, std::string_view circuitId) {
        return GhostRecord::Valid(lap, owner, circuitId);
    }
    static std::optional<GhostLap> Load(std::string_view key, std::string_view owner, std::string_view circuitId);
    // Stores the record's Base64 text under the key and flushes the store; false when the store
    // could not be written.
    static bool Save(std::string_view key, const GhostLap& lap);
    // The service's ghost: stored in place of the local one when it is valid for the owner and circuit
    // and there is no local one or it is strictly faster. True when stored.
    static bool Offer(std::string_view owner, std::string_view circuitId, const GhostLap& ghost);

    void LateUpdate() override;
    void OnDestroy() override;

private:
    std::string Owner() const;
    void CreateModel();
    void ClearModel();
    void Finish(const RaceCar& car, const GhostPose& current);

    std::string circuitId;
};

}  // namespace KagiroRacing
