#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/math/vector3.h"
#include "race/car_input.h"
#include "race/online_car_state.h"
#include "race/race_state.h"

namespace KagiroRacing {

class Circuit;
class HarnessGame;
class OnlineClient;
class RaceCar;

// "-verify-online -online-config FILE": one player's side of a real online race between several game
// instances. The host creates a room and invites the others by account id, the guests accept; a
// scripted input drives the own car ("contact", "latency", "performance", "lifecycle" or the AI);
// frame times, ping, prediction corrections and drawn-car overlaps are measured. At the end it
// writes the result record, the performance line, the online timing report and a screenshot, and in
// "lifecycle" checks the rematch or the return to the online main page. "demo" turns it into an
// endless on-screen demonstration with a take-over button.
class OnlineRuntimeProbe : public engine::Component {
public:
    static constexpr int FailureExitCode = 1;
    static constexpr int NoConfigurationExitCode = 2;
    static constexpr double DeadlineSeconds = 650.0;
    static constexpr float StatusSeconds = 10.0f;
    static constexpr float InviteSeconds = 3.0f;
    static constexpr float DemoSceneSeconds = 12.0f;
    static constexpr float OverlapDepth = 0.01f;

    struct Config {
        std::string id;
        std::string password;
        std::string hostId;
        std::string output;
        std::vector<std::string> friends;
        int players = 2;
        int role = 0;
        bool demo = false;
        std::string scenario;
        std::string track = "kagiro";

        bool Host() const { return !id.empty() && id == hostId; }
    };

    struct Result {
        std::string id;
        std::string race;
        bool passed = false;
        int cars = 0;
        int snapshots = 0;
        double startAt = 0.0;
        std::vector<OnlineCarState> results;
    };

    // One car of a contact scene.
    struct ScenePose {
        float distance = 0.0f;
        float lateral = 0.0f;
        float turn = 0.0f;  // degrees added to the track's heading
        float speed = 0.0f;
    };

    struct Status {
        RaceState state = RaceState::Menu;
        bool connected = false;
        std::string room;  // the room's state, empty without a room
        int members = 0;
        int snapshots = 0;
        float time = 0.0f;
        float ping = 0.0f;
        std::string transport;
        std::string message;
    };

    struct Performance {
        int frames = 0;
        double seconds = 0.0;
        float maxFrameMs = 0.0f;
        float pingMs = 0.0f;
        float maxCorrection = 0.0f;
        int overlapFrames = 0;
        int renderedFrames = 0;
        long long contactCorrections = 0;
    };

    static bool Requested();
    // Reads a configuration; false with the reason for text that is not one (or lacks id or output).
    static bool ReadConfig(const std::string& text, Config& config, std::string& error);
    static const char* StateName(RaceState state);
    static std::string StatusLine(const Status& status);
    static std::string PerformanceLine(const Performance& performance);
    // The result record, pretty-printed, keys in their fixed order.
    static std::string ResultJson(const Result& result);
    static std::string FailureLine(const std::string& phase, RaceState state);
    // Car k of the contact scene of a phase.
    static ScenePose ContactScene(int phase, int k);
    static const char* SceneName(int phase);
    // Puts car k where the scene of a phase has it (demo: a fresh 99-lap car first).
    static void PlaceScene(RaceCar& car, int phase, int k, bool demo);
    static int DemoScene(float raceTime);
    static bool ContactWindow(bool demo, float raceTime);
    // The scripted inputs of the own car.
    static CarInput ContactInput(const RaceCar& car, int role, bool demo, float raceTime);
    static CarInput LatencyInput(RaceCar& car, const std::vector<RaceCar*>& cars);
    static CarInput LifecycleInput(const RaceCar& car, float raceTime);
    // The car's pilot; a guest's pilot drives its prediction's shadow car.
    CarInput AIInput(RaceCar& car, const std::vector<RaceCar*>& cars);
    // How deep two cars' drawn boxes overlap (0 when apart).
    static float DrawnOverlap(const RaceCar& a, engine::Vector3 positionA, float yawA, const RaceCar& b,
                              engine::Vector3 positionB, float yawB);

    HarnessGame* game = nullptr;
    OnlineClient* online = nullptr;
    std::optional<Config> config;
    double deadline = 0.0;
    float nextStatus = 0.0f;
    int contactPhase = 0;
    int renderedFrames = 0;
    int overlapFrames = 0;
    int capturePhase = 0;
    bool takeover = false;
    float demoNext = DemoSceneSeconds;
    float smoothedFrame = 0.0f;

    OnlineRuntimeProbe();
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnGui() override;

    void PlaceContact(int phase);
    void Fail(const std::string& phase);
    // The input of the own car this frame, by scenario.
    CarInput Input();

private:
    engine::Routine Script();
    engine::Routine Shot(std::string path);
    bool Write(const std::string& path, const std::string& text);
    Status CurrentStatus() const;
    Result CurrentResult(bool passed) const;
    bool Loaded() const;
    bool failed = false;
    bool quitting = false;
    bool retireSent = false;
    int frames = 0;
    float maxFrame = 0.0f;
    float maxCorrection = 0.0f;
    double measureStart = 0.0;
};

}  // namespace KagiroRacing
