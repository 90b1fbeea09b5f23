/*
 * Turns a car into a wreck and back again. Start takes the wheels named by a bit mask off the car,
 * hangs them under a holder beside it, and fixes two particle emitters and a point light to the
 * car itself. Step then moves the wheels by simple ballistics, advances the particles and varies
 * the light, while Reset undoes what Start built. Start begins with Reset and the destructor ends
 * with it, so a new crash may follow an old one directly. Scene objects are kept as handles and
 * looked up again at each use, with null taken to mean that the object is gone.
 */
#include "presentation/crash_visuals.h"

#include <cmath>
#include <set>
#include <utility>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "presentation/effect_materials.h"
#include "presentation/formula_model.h"
#include "presentation/hand_stepped_particles.h"
#include "track/circuit.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

namespace {

using Keys = std::vector<std::pair<float, float>>;

// One gradient from separate colour and alpha keys, exact at every key of either.
engine::ColorGradient Gradient(const std::vector<std::pair<float, Color>>& colours, const Keys& alphas) {
    // The result has a key at the union of both key times. Smoke has colour keys at 0 and 1 and
    // alpha keys at 0, 0.12 and 1, so its merged gradient gets three keys, the middle one taking
    // the colour evaluated at 0.12 and alpha 0.7. Only the alpha channel of the second gradient is
    // read.
    engine::ColorGradient colour, alpha;
    colour.keys = colours;
    for (const auto& [t, a] : alphas) alpha.keys.push_back({t, Color(a, a, a, a)});
    // The set sorts the times and drops equal ones, so the merged keys rise in time without
    // duplicates.
    std::set<float> times;
    for (const auto& key : colours) times.insert(key.first);
    for (const auto& key : alphas) times.insert(key.first);
    engine::ColorGradient merged;
    for (float t : times) {
        Color c = colour.Evaluate(t);
        c.a = alpha.Evaluate(t).a;
        merged.keys.push_back({t, c});
    }
    return merged;
}

}  // namespace

CrashVisuals::CrashVisuals(engine::SceneObject* model, const Circuit* track) : car(model), circuit(track) {}

CrashVisuals::~CrashVisuals() {
    Reset();
}

float CrashVisuals::Flicker(float a) {
    // The two sines add at most 0.79 either way, so the light stays between 1.41 and 2.99 and does
    // not go out. The value depends on the age alone, so equal ages give equal light.
    return 2.2f + 0.55f * std::sin(23.0f * a) + 0.24f * std::sin(39.0f * a);
}

void CrashVisuals::Bounce(Vector3& velocity, Vector3& spin) {
    // The absolute value sends the wheel upwards whichever way it was moving when found below the
    // road. A fall at 5 m/s comes back at 1.9 m/s, and the horizontal speed loses 18 percent per
    // contact.
    velocity = Vector3(0.82f * velocity.x, 0.38f * std::fabs(velocity.y), 0.82f * velocity.z);
    spin = spin * 0.85f;
    // Landings slower than about 1.18 m/s end the bouncing, since 0.38 of that is under 0.45. On
    // level ground gravity then brings the wheel into contact again at the next step, so the
    // repeated 0.82 soon stops its slide.
    if (velocity.y < 0.45f) velocity.y = 0.0f;
}

void CrashVisuals::Start(int lostWheels, const Vector3& velocity, const Vector3& direction) {
    // Wheels still loose from an earlier crash must be back on the car first: the lookup below
    // searches the car's children, and the pose saved there must be the fitted one.
    Reset();
    age = 0.0f;
    engine::SceneObject* root = car.Get();
    if (root == nullptr) return;
    // The holder is a sibling of the car, not its child, so loose wheels do not follow the wreck
    // when it moves on.
    engine::SceneObject* holder = root->GetScene().CreateObject("Crash debris and engine fire", root->Parent());
    holder->SetLocalPositionAndRotation(Vector3::Zero(), Quaternion::Identity());
    effects = holder;
    const float length = direction.Magnitude();
    // A contact direction too short to normalise gives no outward push instead of a division by
    // almost zero; the other velocity terms still apply.
    const Vector3 outward = length > 1e-5f ? direction / length : Vector3::Zero();
    for (int i = 0; i < 4; ++i) {
        // A mask of 5 has bits 0 and 2 set and releases wheels 0 and 2.
        if ((lostWheels & (1 << i)) == 0) continue;
        engine::SceneObject* wheel = FormulaModel::Child(*root, FormulaModel::WheelNames[i]);
        if (wheel == nullptr) continue;
        LooseWheel loose;
        loose.transform = wheel;
        // The pose relative to the car is read before the wheel changes parent, because Reset puts
        // the wheel back with exactly these values.
        loose.localPosition = wheel->LocalPosition();
        loose.localRotation = wheel->LocalRotation();
        // Even wheels sit at negative x on the car and are thrown that way, odd ones to the other
        // side.
        const float side = i % 2 == 0 ? -2.0f : 2.0f;
        const float fi = static_cast<float>(i);
        // The wheel keeps 24 percent of the car's velocity and gains 6 m/s along the contact
        // direction, 2 m/s sideways and 5 to 6.35 m/s upwards. The terms in the index make the
        // wheels separate: wheel 3 rises fastest and spins at 520, 110 and 125 degrees per second.
        loose.velocity = velocity * 0.24f + outward * 6.0f + root->Right() * side + Vector3::Up() * (5.0f + 0.45f * fi);
        loose.spin = Vector3(340.0f + 60.0f * fi, 110.0f, 230.0f - 35.0f * fi);
        wheel->SetParent(holder, true);
        wheels.push_back(loose);
    }
    MakeEmitter("Flames", false);
    MakeEmitter("Black smoke", true);
    engine::SceneObject* glow = root->GetScene().CreateObject("Fire glow");
    glow->SetParent(root, false);
    glow->SetLocalPositionAndRotation(Vector3(0.0f, 1.0f, -0.9f), Quaternion::Identity());
    auto* light = glow->AddComponent<engine::Light>();
    light->SetType(engine::LightType::Point);
    light->SetColor(Color(1.0f, 0.21f, 0.025f, 1.0f));
    light->SetRange(7.0f);
    light->SetIntensity(2.0f);
    light->SetShadows(engine::LightShadows::None);
    fireLight = light;
}

void CrashVisuals::MakeEmitter(const char* name, bool smoke) {
    // Start has already returned if the car is gone, so the root is not tested again here.
    engine::SceneObject* root = car.Get();
    engine::SceneObject* object = root->GetScene().CreateObject(name);
    object->SetParent(root, false);
    // The quarter turn brings the emitter's thin axis upright, so the 0.95 by 1.05 box lies flat
    // over the car.
    object->SetLocalPositionAndRotation(Vector3(0.0f, 0.78f, -0.92f), Quaternion::AngleAxis(-90.0f, Vector3::Right()));
    auto* system = object->AddComponent<HandSteppedParticles>();
    system->Stop(true);
    // The caps leave room for steady emission: 26 smoke particles a second living at most 4.2 s
    // make about 110, and 95 flames living at most 0.8 s make 76.
    system->maxParticles = smoke ? 140 : 180;
    system->startLifetime = smoke ? engine::MinMaxValue(2.5f, 4.2f) : engine::MinMaxValue(0.35f, 0.8f);
    system->startSpeed = smoke ? engine::MinMaxValue(1.1f, 2.1f) : engine::MinMaxValue(1.8f, 3.4f);
    system->startSize = smoke ? engine::MinMaxValue(0.65f, 1.3f) : engine::MinMaxValue(0.22f, 0.55f);
    system->gravityModifier = smoke ? -0.045f : -0.1f;
    system->emissionEnabled = true;
    system->emissionRate = smoke ? 26.0f : 95.0f;
    system->shapeEnabled = true;
    system->boxSize = Vector3(0.95f, 1.05f, 0.04f);
    system->colorOverLifetimeEnabled = true;
    system->colorOverLifetime =
        smoke ? Gradient({{0.0f, Color(0.1f, 0.11f, 0.12f, 1.0f)}, {1.0f, Color(0.22f, 0.23f, 0.25f, 1.0f)}},
                         {{0.0f, 0.0f}, {0.12f, 0.7f}, {1.0f, 0.0f}})
              : Gradient({{0.0f, Color(1.0f, 1.0f, 0.35f, 1.0f)},
                          {0.36f, Color(1.0f, 0.29f, 0.015f, 1.0f)},
                          {1.0f, Color(0.7f, 0.025f, 0.0f, 1.0f)}},
                         {{0.0f, 0.0f}, {0.12f, 1.0f}, {1.0f, 0.0f}});
    system->sizeOverLifetimeEnabled = true;
    system->sizeOverLifetime.keys = smoke ? Keys{{0.0f, 0.6f}, {1.0f, 2.4f}} : Keys{{0.0f, 1.0f}, {1.0f, 0.16f}};
    system->renderMode = engine::ParticleRenderMode::Billboard;
    Emitter emitter;
    // Each emitter has its own copy because flames and smoke blend differently. The emitter entry
    // owns it until Reset deletes it.
    emitter.material = EffectMaterials::Copy("CrashParticle");
    if (emitter.material) emitter.material->SetFloat("_DstBlend", smoke ? 10.0f : 1.0f);
    system->SetSharedMaterial(emitter.material);
    system->SetShadowCasting(engine::ShadowCastingMode::Off);
    system->SetReceiveShadows(false);
    // Playing but stepped by hand only.
    system->Play();
    emitter.system = system;
    emitters.push_back(emitter);
}

void CrashVisuals::Step(float dt) {
    age += dt;
    for (LooseWheel& wheel : wheels) {
        engine::SceneObject* object = wheel.transform.Get();
        if (object == nullptr) continue;
        // Velocity is updated before position, so the move already includes this step's gravity.
        wheel.velocity += Vector3(0.0f, -9.81f, 0.0f) * dt;
        Vector3 position = object->Position() + wheel.velocity * dt;
        // The turn of this step is multiplied on the left, which applies the spin about the world
        // axes and not the wheel's own tilted ones.
        const Quaternion turned = Quaternion::Euler(wheel.spin * dt) * object->Rotation();
        if (circuit != nullptr) {
            // The index found in one step is the search hint of the next. Without a circuit there
            // is no ground and the wheels just keep falling.
            const TrackProjection projection = circuit->Project(position, wheel.trackHint, 60);
            wheel.trackHint = projection.index;
            const float ground = projection.center.y;
            // The position is that of the hub, so contact starts one radius above the road: with
            // the road at 10 the hub is held at 10.365.
            if (position.y < ground + wheel.radius) {
                position.y = ground + wheel.radius;
                Bounce(wheel.velocity, wheel.spin);
            }
        }
        object->SetPositionAndRotation(position, turned);
    }
    for (Emitter& emitter : emitters)
        if (HandSteppedParticles* system = emitter.system.Get()) system->Simulate(dt);
    if (engine::Light* light = fireLight.Get()) light->SetIntensity(Flicker(age));
}

void CrashVisuals::Reset() {
    engine::SceneObject* root = car.Get();
    for (LooseWheel& wheel : wheels) {
        engine::SceneObject* object = wheel.transform.Get();
        // With the wheel or the car gone there is nothing to refit, but the entry is still dropped
        // below. Wheels must leave the holder before it is removed at the end, or they would go
        // with it.
        if (object == nullptr || root == nullptr) continue;
        object->SetParent(root, false);
        object->SetLocalPositionAndRotation(wheel.localPosition, wheel.localRotation);
    }
    wheels.clear();
    for (Emitter& emitter : emitters) {
        if (HandSteppedParticles* system = emitter.system.Get()) {
            // The object lives on until the end of the frame, so it must let go of the material
            // before that is deleted.
            system->SetSharedMaterial(nullptr);
            Remove(&system->Object());
        }
        // This stands outside the test because the material belongs to the entry even when the
        // particle object has already gone.
        delete emitter.material;
    }
    emitters.clear();
    if (engine::Light* light = fireLight.Get()) Remove(&light->Object());
    fireLight.Clear();
    Remove(effects.Get());
    effects.Clear();
}

int CrashVisuals::ActiveParticles() const {
    int n = 0;
    for (const Emitter& emitter : emitters)
        if (HandSteppedParticles* system = emitter.system.Get()) n += system->ParticleCount();
    return n;
}

void CrashVisuals::Remove(engine::SceneObject* object) {
    if (object == nullptr || object->IsDestroying()) return;
    object->GetScene().Destroy(object);
}

}  // namespace KagiroRacing
