#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "engine/render/camera.h"
#include "engine/render/screen_capture.h"
#include "race/car_input.h"
#include "race/pit_stop.h"
#include "review/capture_harness.h"
#include "review/trailer_audio.h"

namespace engine {
class Camera;
class RenderTexture;
}  // namespace engine

namespace KagiroRacing {

// The trailer capture ("-capture-promo" DIR): a scripted 30 s film of eight shots on four circuits,
// the cars driven by lane-following controls at a fixed step, each video frame rendered off screen at
// 1920 x 1080 and saved as frames/frame_NNNNN.jpg, with telemetry.csv, events.txt and the sound track
// game-audio.wav. The game clock advances 1/30 s a rendered frame, so nothing depends on render speed.
// "-promo-probe": half-size images, only every 15th frame of a shot and its last one saved;
// "-promo-overtake": only the Monza overtake.
class RacingTrailerCapture : public CaptureHarness {
public:
    static constexpr const char* Switch = "-capture-promo";
    static constexpr const char* ProbeSwitch = "-promo-probe";
    static constexpr const char* OvertakeSwitch = "-promo-overtake";
    static constexpr int Shots = 8;
    static constexpr int FramesPerSecond = 30;
    static constexpr std::array<int, Shots> Lengths{105, 120, 90, 105, 90, 90, 195, 105};
    static constexpr std::array<const char*, Shots> Labels{
        "spa-pack",    "monza-pass",   "silverstone-cockpit", "monza-contact",
        "kagiro-scrape", "kagiro-wall", "pit-service",         "return-to-race"};
    static constexpr const char* Header =
        "frame,shot,time,speed_kph,distance,lateral,contacts,rail_hits,damage,pit_phase,tyre_changes,repairs,"
        "opponent_gap";

    // The pedals and steering of the lane-following driver.
    struct Pedals {
        float steer = 0.0f;
        float throttle = 0.0f;
        float brake = 0.0f;
    };

    bool probe = false;
    bool overtakeOnly = false;
    std::unique_ptr<engine::RenderTexture> target;
    engine::ScreenCapture::Image pixels;
    int frame = 0;
    float clock = 0.0f;
    float selecting = 0.0f;
    engine::Vector3 crashAnchor;
    engine::Quaternion crashHeading;
    std::unique_ptr<TrailerAudio> mix;
    std::vector<std::string> rows;
    std::vector<std::string> events;

    // Whether frame k of a shot of that length is written.
    static bool Saved(bool probe, int k, int length);
    // The simulation's speed in a shot: half in the two slow-motion shots.
    static float Playback(int shot);
    // The lane-following controls towards an aim point in the car's frame (x right, z ahead).
    static Pedals LanePedals(float aimX, float aimZ, float steeringLimit, float speed, float targetSpeed);
    static const char* PhaseName(PitPhase phase);

    RacingTrailerCapture();
    ~RacingTrailerCapture() override;

    void Start() override;
    void OnGui() override;
    void OnDestroy() override;

    // Appends an event line, logs it and rewrites events.txt.
    bool Note(const std::string& line);

private:
    engine::Routine Script();
    bool Begin(const std::string& circuitId, int count);
    void Place(RaceCar& car, float s, float lane, float speed);
    bool Setup(int shot);
    class ShotInputs;
    // The lane-following controls towards a lane at a target speed.
    static CarInput LaneInput(const RaceCar& car, float lane, float targetSpeed);
    // A car's controls in a shot's step, as the shot scripts them (the pit shot also asks for its
    // service here); a car the shot does not drive keeps its own.
    CarInput ShotInput(int shot, RaceCar& car, float t, float dt);
    void CameraPose(int shot, float t);
    // One simulation sub-step of every car through the race step as the shot's script drives them:
    // the contacts, the crew and the rails; the impacts to the mix.
    bool SubStep(int shot, float t, float dt);
    // One car stepped alone by its input, and what is drawn and heard of it.
    void StepAlone(RaceCar& car, const CarInput& input, float dt);
    TrailerAudio::Scene SoundScene() const;
    std::string TelemetryRow(int shot) const;
    std::string PlayerSummary() const;
    bool WriteFrame();
    // The frame's own camera pass draws nothing: each filmed frame is drawn once, on demand, and the
    // window keeps showing the last one.
    void ParkCamera(engine::Camera& camera);
    bool WriteEvents();
    RaceCar* Car(int index) const;

    // Cars taken off the grid for a shot: kept until the next race is built.
    std::vector<std::unique_ptr<RaceCar>> parked;
    bool framesSkipped = false;
    uint32_t filmMask = ~0u;
    engine::CameraClearFlags filmClear = engine::CameraClearFlags::Skybox;
};

}  // namespace KagiroRacing
