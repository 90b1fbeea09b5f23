/*
 * Runs the race through a series of scripted driving phases and records frame time, simulation
 * time and draw counts. Script prepares the folder, the race and the environment text, then
 * NextPhase starts the first phase. From then on Update measures each frame and calls NextPhase
 * when the phase's time is up, which appends a summary line and places the cars anew. After the
 * last phase the table of frames is written and the program quits. The file's running pointer is
 * what Active returns, and Update does nothing unless it points to this probe.
 */
#include "review/motion_review_probe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/io/format.h"
#include "engine/math/mathf.h"
#include "engine/platform/screen.h"
#include "engine/render/font.h"
#include "engine/render/graphics.h"
#include "engine/render/render_pipeline.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Log;

namespace {

MotionReviewProbe* running = nullptr;

// Takes the first "model name" line of the Linux processor list, so "model name : Foo CPU" gives
// "Foo CPU". A system without that file or line gives "unknown".
std::string ProcessorName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        std::string name = line.substr(colon + 1);
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    return "unknown";
}

}  // namespace

// Simulation time gathered since the last frame; Measure reads it and sets it back to zero.
int64_t MotionReviewProbe::SimulationTicks = 0;

const std::array<const char*, MotionReviewProbe::PhaseCount> MotionReviewProbe::PhaseNames = {
    "straight", "brake", "left-turn", "right-turn", "cockpit-brake", "cockpit-turn"};

MotionReviewProbe::MotionReviewProbe() {
    SetExecutionPriority(-500);
    // The sample table gets its full size here, so Measure writes into slots that exist already.
    // The three lists below have room for 1000 frames and grow only in a longer phase; growing
    // would add its own cost to the times being measured.
    samples.resize(MaxSamples);
    frameMs.reserve(1000);
    simMs.reserve(1000);
    allocations.reserve(1000);
}

// The font listener captures this object, so it must not outlive it. OnDestroy does the same
// release and sets listener to -1, which makes the second one a no-op.
MotionReviewProbe::~MotionReviewProbe() {
    if (running == this) running = nullptr;
    if (listener >= 0) engine::Font::RemoveAtlasRebuiltListener(listener);
}

bool MotionReviewProbe::Requested() { return engine::App::HasArgument("-review-motion"); }

MotionReviewProbe* MotionReviewProbe::Active() { return running; }

MotionReviewProbe::Controls MotionReviewProbe::Input() const {
    // Time runs from the start of the phase on the unscaled clock, the same one Update uses to end
    // it.
    return Input(phase, static_cast<float>(engine::Time::UnscaledTime()) - began);
}

// Depends on phase and time alone, so equal times give equal controls in each run.
MotionReviewProbe::Controls MotionReviewProbe::Input(int phase, float t) {
    Controls controls;
    switch (phase) {
        case 1:
        case 4:
            // The braking phases build up for two seconds at 0.4 throttle, then brake fully with
            // reverse held from the same moment.
            if (t < 2.0f) {
                controls.throttle = 0.4f;
            } else {
                controls.brake = 1.0f;
                controls.reverseHeld = true;
            }
            break;
        case 2:
        case 5:
            controls.throttle = 0.35f;
            // The steering swings to both sides: it first reaches -0.18 after about 0.79 s and
            // repeats after about 3.14 s. Phase 3 is its mirror image.
            controls.steering = -0.18f * std::sin(2.0f * t);
            break;
        case 3:
            controls.throttle = 0.35f;
            controls.steering = 0.18f * std::sin(2.0f * t);
            break;
        default:
            controls.throttle = 0.4f;
            break;
    }
    return controls;
}

std::string MotionReviewProbe::F(double value) { return engine::Format::Fixed(value, 3); }

std::string MotionReviewProbe::Percentile(const std::vector<double>& values, double p) {
    if (values.empty()) return "n/a";
    // Sorts a copy, as the caller's list stays in time order.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // Picks an existing value by rounding the rank down, with no interpolation: 200 values at 0.95
    // give 199 * 0.95 = 189.05, so index 189. The minimum keeps a fraction above 1 inside the
    // list.
    const size_t index = std::min(n - 1, static_cast<size_t>(std::floor(static_cast<double>(n - 1) * p)));
    return F(sorted[index]);
}

const char* MotionReviewProbe::CsvHeader() {
    return "phase,elapsed,frameMs,simulationMs,allocatedBytes,gcCollections,batches,drawCalls,mainThreadMs,speed,"
           "steer,wallHits,positionX,positionZ";
}

// The order of the fields must match CsvHeader, as nothing else ties the two together.
std::string MotionReviewProbe::CsvRow(const Sample& s) {
    // A phase outside the table gives an empty name instead of reading past its end.
    const char* name = s.phase >= 0 && s.phase < PhaseCount ? PhaseNames[static_cast<size_t>(s.phase)] : "";
    return std::string(name) + "," + F(s.elapsed) + "," + F(s.frame) + "," + F(s.sim) + "," + F(s.alloc) + "," +
           std::to_string(s.gc) + "," + F(s.batches) + "," + F(s.draws) + "," + F(s.main) + "," + F(s.speed) +
           "," + F(s.steer) + "," + std::to_string(s.walls) + "," + F(s.x) + "," + F(s.z);
}

std::string MotionReviewProbe::OutputFolder(const std::vector<std::string>& arguments,
                                            const std::string& dataFolder) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "-review-motion") continue;
        if (i + 1 < arguments.size()) return std::filesystem::absolute(arguments[i + 1]).string();
        // A switch in last place has no folder after it and falls to the default below.
        break;
    }
    return (std::filesystem::path(dataFolder) / "motion-review").string();
}

// A value of -1 means not measured. Measure and SummaryLine pass it on as -1 instead of taking a
// difference from it.
int64_t MotionReviewProbe::Allocated() { return -1; }

int MotionReviewProbe::CollectionCount() { return -1; }

void MotionReviewProbe::Start() {
    StartRoutine(Script());
}

void MotionReviewProbe::OnDestroy() {
    if (running == this) running = nullptr;
    if (listener >= 0) engine::Font::RemoveAtlasRebuiltListener(listener);
    listener = -1;
}

void MotionReviewProbe::Fail(const std::string& text) {
    Log::Error("MOTION_REVIEW_FAILED " + text);
    if (running == this) running = nullptr;
    // Clearing the pointer and moving phase past the end each stop Update from measuring on while
    // the program quits.
    phase = PhaseCount;
    engine::App::Quit(FileErrorExitCode);
}

engine::Routine MotionReviewProbe::Script() {
    if (!Requested() || game == nullptr) {
        GetScene().Destroy(this);
        co_return;
    }
    output = OutputFolder(engine::App::Arguments(), engine::App::PersistentDataPath().string());
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (error || !std::filesystem::is_directory(output)) {
        Fail("the output folder cannot be created: " + output);
        co_return;
    }
    engine::App::SetRunInBackground(true);
    game->SetMuted(true);
    co_await engine::NextFrame{};

    if (engine::Component* tuning = game->TuningComponent()) tuning->SetEnabled(false);
    game->PlayAsGuest();

    // The platform has no splash screen: it has always finished.
    RaceSession& session = game->Session();
    // Set before BeginRace, so Active already answers while the race is being set up.
    running = this;
    // The changes go into a copy, which takes effect through UseSetup and so has to come before
    // BeginRace.
    RaceSetup setup = session.setup;
    setup.mode = RaceMode::Competitive;
    setup.laps = 50;
    session.UseSetup(setup);
    session.BeginRace();
    if (session.context) session.context->weather.Reset();
    co_await engine::NextFrame{};

    std::string environment = "Runtime " + engine::App::Version() + "\n";
    environment += "GPU=" + engine::Graphics::DeviceName() + "\n";
    environment += "CPU=" + ProcessorName() + "\n";
    environment += "resolution=" + std::to_string(engine::Screen::Width()) + "x" +
                   std::to_string(engine::Screen::Height()) + "\n";
    environment +=
        "Eight cars; 60Hz simulation; identical local input replay. Frame timings include GPU/present/OS "
        "scheduling and are NOT Android device measurements.\n";
    if (!HarnessText::WriteFile((std::filesystem::path(output) / "environment.txt").string(), environment)) {
        Fail("environment.txt cannot be written in " + output);
        co_return;
    }
    Log::Info("MOTION_ENV version=" + engine::App::Version() + " gpu=" + engine::Graphics::DeviceName() +
              " resolution=" + std::to_string(engine::Screen::Width()) + "x" +
              std::to_string(engine::Screen::Height()));
    // Added just before the first phase, so rebuilds during the preparation are not counted.
    listener = engine::Font::AddAtlasRebuiltListener([this](engine::Font& font) { FontRebuilt(&font); });
    running = this;
    NextPhase();
}

void MotionReviewProbe::FontRebuilt(const engine::Font* font) {
    // Rebuilds of other fonts are ignored.
    if (game != nullptr && font == game->InterfaceFont()) ++fontRebuilds;
}

std::string MotionReviewProbe::SummaryLine() const {
    const int collections = CollectionCount();
    const int gc = collections < 0 ? -1 : collections - gc0;
    // Needs a phase within the table, since its name is looked up unchecked; NextPhase calls this
    // inside its range test.
    return std::string(PhaseNames[static_cast<size_t>(phase)]) + " frames=" + std::to_string(frameMs.size()) +
           " frame-p50/p95/p99-ms=" + Percentile(frameMs, 0.5) + "/" + Percentile(frameMs, 0.95) + "/" +
           Percentile(frameMs, 0.99) + " sim-p95-ms=" + Percentile(simMs, 0.95) +
           " alloc-p50=" + Percentile(allocations, 0.5) + " gc=" + std::to_string(gc) +
           " fontRebuilds=" + std::to_string(fontRebuilds);
}

void MotionReviewProbe::NextPhase() {
    if (phase >= 0 && phase < PhaseCount) {
        const std::string line = SummaryLine();
        // Lines are appended, one for each phase, so a folder used before keeps its earlier lines.
        // The table of frames below replaces its file instead.
        if (!HarnessText::AppendFile((std::filesystem::path(output) / "summary.txt").string(), line + "\n")) {
            Fail("summary.txt cannot be written in " + output);
            return;
        }
        Log::Info("MOTION_PROFILE " + line);
    }
    ++phase;
    if (phase < PhaseCount) {
        BeginPhase();
        return;
    }
    std::string table = std::string(CsvHeader()) + "\n";
    // Only the filled slots are written; the table itself always has MaxSamples of them.
    for (int i = 0; i < sampleCount; ++i) table += CsvRow(samples[static_cast<size_t>(i)]) + "\n";
    if (!HarnessText::WriteFile((std::filesystem::path(output) / "frames.csv").string(), table)) {
        Fail("frames.csv cannot be written in " + output);
        return;
    }
    Log::Info("MOTION_REVIEW_PASS " + output);
    if (running == this) running = nullptr;
    engine::App::Quit(0);
}

void MotionReviewProbe::BeginPhase() {
    frameMs.clear();
    simMs.clear();
    allocations.clear();
    fontRebuilds = 0;
    began = static_cast<float>(engine::Time::UnscaledTime());
    gc0 = CollectionCount();
    RaceSession& session = game->Session();
    const bool turn = phase == 2 || phase == 3 || phase == 5;
    // Turning phases start at 400 along the lap and the others at 100, with the cars 100 apart:
    // car 3 starts a turning phase at 700.
    const float base = turn ? 400.0f : 100.0f;
    if (session.track) {
        const Circuit& track = *session.track;
        for (RaceCar* car : session.CarList()) {
            session.ResetCar(*car, 50, TyreKind::Medium, car->id);
            const float d = base + 100.0f * static_cast<float>(car->id);
            car->position = track.Point(d, 0.0f);
            car->RefreshProjection();
            const engine::Vector3 direction = track.Direction(d);
            // Heading in degrees from the z axis: a track running along negative x gives -90.
            car->yaw = std::atan2(direction.x, direction.z) * 57.29578f;
            // The cars get equal settings except that automatic is off for car 0, the one SetView
            // shows.
            car->aiTier = AITier::None;
            car->aiPhysics = false;
            car->automatic = car->id > 0;
            car->speed = turn ? 32.0f : 75.0f;
            game->SnapCar(*car);
        }
    }
    // Clocks and weather go back to their start, so a phase does not depend on the ones before it.
    session.SetClocks(0.0);
    if (session.context) session.context->weather.Reset();
    session.StartRacing();
    // Mode 1 is used for the two cockpit phases and mode 0 for the rest.
    game->SetView(phase == 4 || phase == 5 ? 1 : 0, 0);
    // Cleared last, so that placing the cars is not charged to the first frame of the phase.
    SimulationTicks = 0;
    priorAllocated = Allocated();
}

void MotionReviewProbe::Update() {
    if (running != this || phase < 0 || phase >= PhaseCount) return;
    const double t = engine::Time::UnscaledTime() - static_cast<double>(began);
    // Measuring comes before the switch, so the frame that ends a phase still counts towards it.
    Measure(t, engine::Time::UnscaledDeltaTime());
    if (t >= PhaseSeconds) NextPhase();
}

void MotionReviewProbe::Measure(double t, float unscaledDt) {
    const int64_t a = Allocated();
    // Frames of the warm-up are left out, but the two resets at the end still run for them. The
    // first recorded frame therefore holds its own share and not that of the whole warm-up.
    if (t >= WarmUp) {
        const float frame = unscaledDt * 1000.0f;
        // Ticks become milliseconds: a quarter of TicksPerSecond gives 250.
        const double sim = static_cast<double>(SimulationTicks) * 1000.0 / static_cast<double>(TicksPerSecond);
        const double alloc = a < 0 || priorAllocated < 0 ? -1.0 : static_cast<double>(a - priorAllocated);
        frameMs.push_back(frame);
        simMs.push_back(sim);
        allocations.push_back(alloc);
        // When the table is full, later frames still enter the phase lists and so the summary, but
        // get no row of their own.
        if (sampleCount < MaxSamples) {
            Sample& s = samples[static_cast<size_t>(sampleCount++)];
            const int collections = CollectionCount();
            const auto& stats = engine::RenderPipeline::LastFrame();
            s.phase = phase;
            s.gc = collections < 0 ? -1 : collections - gc0;
            s.elapsed = t;
            s.frame = frame;
            s.sim = sim;
            s.alloc = alloc;
            s.batches = stats.drawCalls;
            s.draws = stats.drawCalls + stats.immediateDraws;
            // The main thread's time is not measured, so the column holds -1.
            s.main = -1.0;
            // Without a player car the fields taken from it are written as 0.
            const RaceCar* car = game != nullptr ? game->Session().Player() : nullptr;
            s.walls = car != nullptr ? car->wallHits : 0;
            s.speed = car != nullptr ? car->speed : 0.0;
            s.steer = car != nullptr ? car->steer : 0.0;
            s.x = car != nullptr ? car->position.x : 0.0;
            s.z = car != nullptr ? car->position.z : 0.0;
        }
    }
    priorAllocated = a;
    SimulationTicks = 0;
}

}  // namespace KagiroRacing
