/*
 * Records the player's five-lap race as a ghost, stores the fastest run per owner and circuit, and
 * replays it as a translucent car with a live time gap. Begin must run first: it clears the last
 * race, loads the stored ghost and builds its timing table and model. Sample then collects poses
 * and passes a finished race to Finish, which saves a faster run and wakes GhostCloud. LateUpdate
 * moves the ghost car, while GapLabel compares the player with the timing table. The ghost being
 * raced stays in replay, and a new record goes into best.
 */
#include "services/personal_ghost.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/base64.h"
#include "engine/io/format.h"
#include "engine/math/quaternion.h"
#include "engine/render/material.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/store/key_value_store.h"
#include "presentation/formula_model.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "race/race_setup.h"
#include "services/account_client.h"
#include "services/ghost_cloud.h"
#include "services/record_owner.h"
#include "services/single_race_scores.h"
#include "track/circuit.h"
#include "scenery/art.h"

namespace KagiroRacing {

namespace {

std::string ShortText(double value) {
    char buffer[32];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

GhostPose PoseOf(const RaceCar& car, float time) {
    GhostPose pose;
    pose.t = time;
    pose.yaw = car.yaw;
    pose.position = {car.position.x, car.position.y, car.position.z};
    return pose;
}

bool Moving(RaceState state) { return state == RaceState::Racing || state == RaceState::Finishing; }

}  // namespace

// Reserving up front spares the race from repeated reallocation as samples arrive.
PersonalGhost::PersonalGhost() { samples.reserve(ReservedSamples); }

PersonalGhost::~PersonalGhost() = default;

std::string PersonalGhost::Key(std::string_view owner, std::string_view circuitId) {
    // The Base64 alphabet has no dot, so a dot in an owner's name cannot be mistaken for the
    // separator before the circuit.
    return std::string(KeyPrefix) + engine::Base64::Encode(owner) + "." + std::string(circuitId);
}

// Returns none for a missing, unreadable or unfitting record alike. A warning is logged for bad
// Base64 or truncated data, but not for a record that fails Valid.
std::optional<GhostLap> PersonalGhost::Load(std::string_view key, std::string_view owner,
                                            std::string_view circuitId) {
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    if (!store.Has(key)) return std::nullopt;
    std::vector<uint8_t> bytes;
    if (!engine::Base64::Decode(store.Get(key), bytes)) {
        engine::Log::Warning("Ghost load skipped: InvalidBase64");
        return std::nullopt;
    }
    std::string failure;
    std::optional<GhostLap> lap = GhostRecord::Read(bytes, &failure);
    if (!failure.empty()) engine::Log::Warning("Ghost load skipped: " + failure);
    if (!lap || !GhostRecord::Valid(&*lap, owner, circuitId)) return std::nullopt;
    return lap;
}

// Overwrites whatever the key holds without comparing times, so callers compare first.
bool PersonalGhost::Save(std::string_view key, const GhostLap& lap) {
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    store.Set(key, engine::Base64::Encode(GhostRecord::Write(lap)));
    return store.Save();
}

bool PersonalGhost::Offer(std::string_view owner, std::string_view circuitId, const GhostLap& ghost) {
    if (!Valid(&ghost, owner, circuitId)) return false;
    const std::string key = Key(owner, circuitId);
    const auto local = Load(key, owner, circuitId);
    // A tie keeps the stored ghost.
    if (local && !(ghost.duration < local->duration)) return false;
    return Save(key, ghost);
}

std::string PersonalGhost::Owner() const { return RecordOwner(GetComponent<AccountClient>()); }

void PersonalGhost::Begin() {
    ClearModel();
    samples.clear();
    havePrevious = recording = false;
    cursor = 0;
    lastSample = -1.0f;
    timingDistance.clear();
    timingTime.clear();
    if (game == nullptr) return;
    circuitId = game->LoadedCircuit() != nullptr ? game->LoadedCircuit()->Definition().Id : game->TrackId();

    owner = Owner();
    const auto totals = SingleRaceScores::Load(owner, circuitId, 5);
    HistoricBest = totals.empty() ? 0.0 : totals.front().seconds;
    key = Key(owner, circuitId);
    // Both start as the stored run; Finish later replaces best alone, so the car on track and its
    // gap do not switch to the new run.
    best = replay = Load(key, owner, circuitId);
    if (replay) {
        // A record without its own precise time holds 0 here, and the float duration stands in.
        // The lower of this and the score list's time wins: 301.2 and 300.9 give 300.9.
        const double record = replay->recordSeconds > 0.0 ? replay->recordSeconds : replay->duration;
        if (HistoricBest <= 0.0 || record < HistoricBest) HistoricBest = record;
        if (game->LoadedCircuit() != nullptr) BuildTiming(*game->LoadedCircuit());
    }

    if (const RaceCar* car = game->Player()) {
        previous = PoseOf(*car, 0.0f);
        havePrevious = true;
        // Races of another length still track the previous pose but store no samples and show no
        // ghost car.
        recording = game->RaceLaps() == 5;
        if (recording) samples.push_back(previous);
        // The start pose was just stored at time 0, so the sampling interval counts from there.
        lastSample = 0.0f;
    }
    if (replay && recording && !engine::App::HasArgument("-ghost-off")) CreateModel();
    engine::Log::Info("GHOST_BEGIN track=" + circuitId + " replay=" + (replay ? "True" : "False"));
}

// Takes one frame's pose. A time that has not advanced is ignored, which keeps the sample times
// strictly rising as Valid demands.
void PersonalGhost::Sample(double preciseTime) {
    if (game == nullptr || !havePrevious) return;
    const RaceCar* car = game->Player();
    if (car == nullptr) return;
    const float time = static_cast<float>(preciseTime);
    if (!(time > previous.t)) return;
    const GhostPose current = PoseOf(*car, time);
    if (recording) {
        // A retired car cannot yield a ghost, so its samples are dropped.
        if (car->retired) {
            recording = false;
            samples.clear();
        } else if (car->progress.finished) {
            recording = false;
            // Called before previous is updated, so Finish has the frames on both sides of the
            // finish line; the samples can be cleared afterwards because Finish copies them.
            Finish(*car, current);
            samples.clear();
        } else if (time - lastSample >= SampleSeconds && samples.size() < MaxSamples) {
            samples.push_back(current);
            lastSample = time;
        }
    }
    // Updated on every accepted frame, not just on stored samples, to keep the finish
    // interpolation as tight as possible.
    previous = current;
}

void PersonalGhost::Finish(const RaceCar& car, const GhostPose& current) {
    const double finish = car.finishSeconds;
    // Five valid laps, a positive finish time and at least three samples are required.
    if (car.progress.laps != 5 || !car.progress.AllValid() || !(finish > 0.0) || samples.size() <= 2) return;
    const float finishTime = static_cast<float>(finish);
    // Adds a pose at the exact finish: with frames at 299.99 and 300.01 and a finish of 300.00, it
    // lies halfway. Without it the last sample could be more than 0.01 s from the duration, and
    // Valid would refuse the run.
    if (finishTime > samples.back().t) samples.push_back(MixGhostPoses(previous, current, finishTime));
    // The store is read again because a cloud sync may have replaced the ghost since Begin. An
    // equal time keeps the stored one.
    if (const auto stored = Load(key, owner, circuitId); stored && !(stored->duration > finishTime)) return;
    // Clamped for the table lookups below; the lap keeps the car's own team number.
    const int team = std::clamp(car.teamId, 0, RaceSetup::TeamCount - 1);
    GhostLap lap;
    lap.owner = owner;
    lap.track = circuitId;
    lap.duration = finishTime;
    lap.team = car.teamId;
    lap.recordSeconds = finish;
    lap.liveryName = RaceSetup::Teams[team];
    lap.bodyColor = RaceSetup::Colours[team];
    lap.accentColor = RaceSetup::Accents[team];
    lap.poses = samples;
    if (!GhostRecord::Valid(&lap, owner, circuitId)) return;
    const auto started = std::chrono::steady_clock::now();
    const bool saved = Save(key, lap);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!saved) return;
    best = std::move(lap);
    // Comes after the save, since the sync reads the ghost from the store.
    if (GhostCloud* cloud = GetComponent<GhostCloud>()) cloud->RecordReady();
    engine::Log::Info("GHOST_RACE5_SAVED seconds=" + ShortText(finish) + " samples=" +
                      std::to_string(best->poses.size()) + " saveMs=" + engine::Format::Fixed(ms, 2));
}

// Turns the replay's poses into parallel lists of race distance and time. Distance accumulates
// over the laps, with each pose's projection index passed on as the hint for the next.
void PersonalGhost::BuildTiming(const Circuit& circuit) {
    timingDistance.clear();
    timingTime.clear();
    if (!replay) return;
    const double length = circuit.Length();
    const double limit = 5.0 * length;
    int hint = -1;
    double sum = 0.0;
    double running = -std::numeric_limits<double>::infinity();
    float last = 0.0f;
    for (size_t i = 0; i < replay->poses.size(); ++i) {
        const GhostPose& pose = replay->poses[i];
        const TrackProjection p =
            circuit.Project(engine::Vector3(pose.position.x, pose.position.y, pose.position.z), hint, 60);
        hint = p.index;
        if (i == 0) {
            // A grid slot behind the line projects near the end of the lap: on a 5000 m circuit,
            // 4990 becomes -10, so the race does not start almost a lap ahead.
            sum = p.distance > length / 2.0 ? p.distance - length : p.distance;
        } else {
            sum += circuit.Delta(last, p.distance);
        }
        last = p.distance;
        // Distance may not fall or pass five laps, even if the car slid backwards; the binary
        // search in AtDistance needs this order.
        running = std::min(std::max(running, sum), limit);
        timingDistance.push_back(running);
        timingTime.push_back(pose.t);
    }
    // The last pose is the finish, so it is pinned to exactly five laps whatever the projections
    // summed to.
    if (!timingDistance.empty()) timingDistance.back() = limit;
}

// Gives the ghost's time at a race distance, or NaN outside the table. Between 100 m at 10 s and
// 120 m at 11 s, a distance of 105 m gives 10.25 s.
double PersonalGhost::AtDistance(double distance) const {
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (timingDistance.size() < 2 || timingDistance.size() != timingTime.size()) return none;
    if (!(distance >= timingDistance.front() && distance <= timingDistance.back())) return none;
    const size_t i = static_cast<size_t>(
        std::lower_bound(timingDistance.begin(), timingDistance.end(), distance) - timingDistance.begin());
    if (i == 0) return timingTime[0];
    const double d0 = timingDistance[i - 1];
    const double d1 = timingDistance[i];
    // Where the ghost stood still the distances repeat, and dividing by their difference would
    // fail.
    if (d1 - d0 <= 1e-6) return timingTime[i];
    const double f = (distance - d0) / (d1 - d0);
    return timingTime[i - 1] + (timingTime[i] - timingTime[i - 1]) * f;
}

std::string PersonalGhost::SignedGap(double gap) {
    // Gaps that would round to zero share one text, so -0.004 does not show as -0.00.
    if (std::fabs(gap) < 0.005) return "+0.00秒";
    return std::string(gap < 0 ? "-" : "+") + engine::Format::Fixed(std::fabs(gap), 2) + "秒";
}

std::string PersonalGhost::GapLabel() const {
    if (!replay) return "暂无幽灵";
    const RaceCar* car = game != nullptr ? game->Player() : nullptr;
    if (car == nullptr) return "差距计时中";
    if (car->retired) return "已退赛";
    const double raceTime = game->RaceTime();
    if (raceTime <= 0.0) return "差距计时中";
    const bool finished = car->progress.finished;
    // During the race the ghost's time is taken at the player's current distance; after the finish
    // the two total times are compared. At 62.5 s where the ghost took 62.1 s, the label reads
    // +0.40秒, so plus means behind.
    const double ghostTime = finished ? replay->duration : AtDistance(car->ClassificationDistance());
    if (std::isnan(ghostTime)) return "差距计时中";
    return SignedGap((finished ? car->finishSeconds : raceTime) - ghostTime);
}

std::string PersonalGhost::Label() const {
    // With best set but no replay, the run was saved in this race, and the next Begin will load it
    // for playback.
    if (!replay) return best ? "新纪录已保存 · 下场显示幽灵" : "五圈幽灵 · 完成5个有效圈后生成";
    return "五圈幽灵 " + TimeText(replay->duration) + " · " + GapLabel();
}

void PersonalGhost::LateUpdate() {
    if (game == nullptr) return;
    const RaceState state = game->State();
    if (game->OnlineActive() && Moving(state)) Sample(game->RaceTime());
    if (!model || !replay) return;
    const RaceCar* car = game->Player();
    const float time = game->RaceTime();
    const bool shown = state != RaceState::Menu && state != RaceState::Finished && game->RaceLaps() == 5 &&
                       car != nullptr && !car->Done() && time >= 0.0f && time <= replay->duration;
    // The car is hidden again once the replay has run out or the player is done.
    model->SetActive(shown);
    if (!shown) return;
    const auto& poses = replay->poses;
    // The cursor keeps its place between frames, so the walk is usually short, and it steps back
    // if time does. It stops one before the last pose to leave a pair: with poses at 0, 0.1 and
    // 0.2 and time 0.15, it rests on 1 and the mix is halfway.
    const int last = static_cast<int>(poses.size()) - 1;
    while (cursor + 1 < last && poses[cursor + 1].t < time) ++cursor;
    while (cursor > 0 && poses[cursor].t > time) --cursor;
    const GhostPose pose = MixGhostPoses(poses[cursor], poses[std::min(cursor + 1, last)], time);
    model->SetPositionAndRotation(engine::Vector3(pose.position.x, pose.position.y, pose.position.z),
                                  engine::Quaternion::Euler(0.0f, pose.yaw, 0.0f));
}

// Needs replay to be set, as Begin ensures. Empty livery texts fall back to the team's tables,
// with the stored team number clamped to their range.
void PersonalGhost::CreateModel() {
    const int team = std::clamp(replay->team, 0, RaceSetup::TeamCount - 1);
    const std::string name = replay->liveryName.empty() ? RaceSetup::Teams[team] : replay->liveryName;
    const std::string body = replay->bodyColor.empty() ? RaceSetup::Colours[team] : replay->bodyColor;
    const std::string accent = replay->accentColor.empty() ? RaceSetup::Accents[team] : replay->accentColor;
    engine::SceneObject* car = FormulaModel::Create(name, Art::Hex(body), Art::Hex(accent), Object());
    if (car == nullptr) return;
    model = car;
    car->SetName("Personal best ghost (non-colliding)");
    std::vector<engine::SceneObject*> parts{car};
    // The list grows while it is walked, so it goes by index; push_back could invalidate an
    // iterator. The result holds the car and all its descendants.
    for (size_t i = 0; i < parts.size(); ++i)
        for (engine::SceneObject* child : parts[i]->Children()) parts.push_back(child);
    for (engine::SceneObject* part : parts) {
        part->SetLayer(0);
        for (engine::Component* component : part->GetComponents<engine::Component>()) {
            auto* renderer = dynamic_cast<engine::Renderer*>(component);
            if (renderer == nullptr) {
                // Components other than renderers and mesh filters are switched off, leaving a car
                // that is only drawn.
                if (dynamic_cast<engine::MeshFilter*>(component) == nullptr) component->SetEnabled(false);
                continue;
            }
            renderer->SetShadowCasting(engine::ShadowCastingMode::Off);
            renderer->SetReceiveShadows(false);
            std::vector<engine::Material*> materials = renderer->SharedMaterials();
            for (engine::Material*& material : materials) {
                if (material == nullptr || material->GetShader() == nullptr) continue;
                // Copied so that the transparency below does not reach other objects using the
                // same material. The renderer gets plain pointers, so ghostMaterials must own the
                // copies while the car exists.
                auto copy = std::make_unique<engine::Material>(*material);
                // The detailed look's paint and carbon shaders draw opaque: the ghost wears plain BasePBR.
                if (material->GetShader()->Name() != "BasePBR") {
                    engine::Shader* basePBR = engine::Shader::Find("BasePBR");
                    // Without the plain shader this slot keeps its original material.
                    if (basePBR == nullptr) continue;
                    copy->SetShader(basePBR);
                }
                copy->SetFloat("_SrcBlend", static_cast<float>(engine::BlendFactor::SrcAlpha));
                copy->SetFloat("_DstBlend", static_cast<float>(engine::BlendFactor::OneMinusSrcAlpha));
                // With depth writing off, the translucent car does not hide what is drawn behind
                // it later.
                copy->SetFloat("_ZWrite", 0.0f);
                copy->SetRenderQueue(engine::RenderQueue::Transparent);
                engine::Color colour = copy->GetMainColor();
                colour.a = Alpha;
                copy->SetMainColor(colour);
                material = copy.get();
                ghostMaterials.push_back(std::move(copy));
            }
            // The materials were changed in a local vector, so they must be handed back to take
            // effect.
            renderer->SetSharedMaterials(materials);
        }
    }
    // Starts hidden until LateUpdate finds that the ghost should show.
    car->SetActive(false);
}

void PersonalGhost::ClearModel() {
    // A car whose object is already going goes with it.
    if (engine::SceneObject* car = model.Get(); car != nullptr && !car->IsDestroying()) {
        car->SetActive(false);
        Object().GetScene().Destroy(car);
    }
    model = nullptr;
    ghostMaterials.clear();
}

void PersonalGhost::OnDestroy() {
    // When the whole object is being destroyed the car goes with it, so it is removed here only if
    // this component alone is going.
    if (!Object().IsDestroying()) ClearModel();
}

}  // namespace KagiroRacing
