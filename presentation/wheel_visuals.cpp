/*
 * Builds tyre overlay meshes and spark emitters under a car model, then updates them along two
 * paths. Render runs per drawn frame and turns the spin state into wheel rotation, marking tint
 * and the swap between markings and blur. Step runs per physics step and ages and emits sparks.
 * Both, like PitPose, skip wheels that are missing, detached or flagged lost, though sparks
 * already in flight keep burning. Render and PitPose remember what they last wrote so that
 * unchanged values cost no scene writes. Dispose frees the meshes and materials, and nothing may
 * be drawn from this object after it.
 */
#include "presentation/wheel_visuals.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/format.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"
#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/shader.h"
#include "presentation/effect_materials.h"
#include "presentation/formula_model.h"
#include "presentation/hand_stepped_particles.h"
#include "presentation/wheel_motion.h"
#include "scenery/realism_look.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr float Pi = 3.14159265358979f;

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Has zero slope at 0 and 1, so blends built on it start and stop without a jerk; the argument
// must already lie in 0..1.
float Smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Segments are 3.75 degrees wide, and the three groups cover 6, 4 and 5 of them. The uneven
// lengths keep the pattern from looking the same after a third of a turn.
bool MarkedSegment(int j) {
    return (j >= 3 && j <= 8) || (j >= 39 && j <= 42) || (j >= 73 && j <= 77);
}

// The spark shader's variants to compile ahead of the first spark.
struct VariantCollection {
    std::string name;
    engine::Shader* shader = nullptr;
    bool warmed = false;
    int VariantCount() const { return shader ? 1 : 0; }
    // Needs a non-null shader. A program id of 0 afterwards counts as not warmed.
    void Warmup() {
        shader->RequestVariant({});
        shader->Warmup();
        warmed = shader->Program({}) != 0;
    }
};

// A function-local static keeps the collection alive across cars until ResetSparkShaderWarmup
// drops it.
std::unique_ptr<VariantCollection>& SparkShaderVariants() {
    static std::unique_ptr<VariantCollection> collection;
    return collection;
}

}  // namespace

// The NaN start value of lastPitPull compares unequal to everything, so the first PitPose call
// writes the wheel positions even for a pull of 0.
WheelVisuals::WheelVisuals(engine::SceneObject* root)
    : car(root), lastPitPull(std::numeric_limits<float>::quiet_NaN()), random(engine::Random::Shared().NextUInt()) {
    // These copies belong to this car and are shared by its four wheels; Dispose deletes them. The
    // null checks below let the car go on without a material that could not be copied.
    markingMaterial = EffectMaterials::Copy("WheelOverlay");
    blurMaterial = EffectMaterials::Copy("WheelOverlay");
    sparkMaterial = EffectMaterials::Copy("CrashParticle");
    if (markingMaterial) markingMaterial->SetMainColor(Color(0.54f, 0.55f, 0.52f, 0.64f));
    if (blurMaterial) blurMaterial->SetMainColor(Color(0.08f, 0.085f, 0.08f, 1.0f));
    if (sparkMaterial) sparkMaterial->SetFloat("_DstBlend", 1.0f);
    // Comes before the root check, so the shader is warmed even when there is no model to
    // decorate.
    WarmSparkShader(sparkMaterial ? sparkMaterial->GetShader() : nullptr);
    if (root == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        engine::SceneObject* wheel = FormulaModel::Child(*root, FormulaModel::WheelNames[i]);
        // The handles of a wheel that was not found stay empty, and the per-wheel loops skip it.
        if (wheel == nullptr) continue;
        wheels[i] = wheel;
        const float width = i < 2 ? 0.31f : 0.4f;
        markings[i] = MakeSurface("Rotating tyre markings", *wheel, width, false, markingMaterial);
        blur[i] = MakeSurface("High speed circumferential blur", *wheel, width, true, blurMaterial);
        MakeSparks(i);
    }
}

WheelVisuals::~WheelVisuals() {
    Dispose();
}

// Builds two bands per side: a ring on the sidewall and a strip on the tread. Continuous covers
// all 96 segments, giving 384 quads for the blur; otherwise the 15 marked segments give 60. As a
// child of the wheel, the surface turns with it and needs no pose updates of its own.
engine::MeshRenderer* WheelVisuals::MakeSurface(const std::string& name, engine::SceneObject& wheel, float width,
                                                bool continuous, engine::Material* material) {
    std::vector<Vector3> vertices;
    std::vector<std::uint32_t> triangles;
    auto at = [](float x, float r, float a) { return Vector3(x, r * std::sin(a), r * std::cos(a)); };
    auto quad = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
        const auto first = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), {a, b, c, d});
        triangles.insert(triangles.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    };
    for (const float s : {-1.0f, 1.0f}) {
        for (int j = 0; j < 96; ++j) {
            if (!continuous && !MarkedSegment(j)) continue;
            const float a0 = j * Pi / 48.0f, a1 = (j + 1) * Pi / 48.0f;
            // The surfaces float just off the tyre to avoid depth fighting: 0.006 outside the
            // sidewall here, and radius 0.3665 over a 0.365 wheel on the tread.
            const float x = s * (width / 2.0f + 0.006f);
            quad(at(x, 0.257f, a0), at(x, 0.257f, a1), at(x, 0.296f, a1), at(x, 0.296f, a0));
            // The tread strip scales with the tyre: at width 0.4 it runs from 0.072 to 0.108 off
            // the centre line.
            const float inner = s * 0.18f * width, outer = s * 0.27f * width;
            quad(at(inner, 0.3665f, a0), at(inner, 0.3665f, a1), at(outer, 0.3665f, a1), at(outer, 0.3665f, a0));
        }
    }
    auto* mesh = new engine::Mesh(name);
    mesh->SetVertices(vertices);
    mesh->SetTriangles(triangles, 0, false);
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    // The raw pointer is owned through this list, which Dispose walks to delete the meshes.
    meshes.push_back(mesh);
    engine::SceneObject* object = wheel.GetScene().CreateObject(name);
    object->SetParent(&wheel, false);
    object->SetLocalPositionAndRotation(Vector3::Zero(), Quaternion::Identity());
    object->AddComponent<engine::MeshFilter>(mesh);
    auto* renderer = object->AddComponent<engine::MeshRenderer>();
    renderer->SetSharedMaterial(material);
    renderer->SetShadowCasting(engine::ShadowCastingMode::Off);
    renderer->SetReceiveShadows(false);
    return renderer;
}

// The emitter hangs on the car root rather than the wheel, so it neither spins nor leaves with a
// lost wheel. Requires a live root, which the constructor has checked.
void WheelVisuals::MakeSparks(int i) {
    engine::SceneObject* root = car.Get();
    engine::SceneObject* object = root->GetScene().CreateObject("Brake sparks " + std::to_string(i));
    object->SetParent(root, false);
    auto* system = object->AddComponent<HandSteppedParticles>();
    system->Stop(true);
    system->maxParticles = 90;
    system->startLifetime = {0.12f, 0.32f};
    system->startSize = {0.022f, 0.06f};
    system->gravityModifier = 0.6f;
    // Automatic emission and the shape stay off because Step chooses the count, place and velocity
    // of the sparks itself.
    system->emissionEnabled = false;
    system->shapeEnabled = false;
    system->colorOverLifetimeEnabled = true;
    system->colorOverLifetime.keys = {{0.0f, Color(1.0f, 0.94f, 0.55f, 1.0f)}, {1.0f, Color(1.0f, 0.24f, 0.01f, 0.0f)}};
    system->renderMode = engine::ParticleRenderMode::StretchedBillboard;
    system->lengthScale = 3.0f;
    system->velocityScale = 0.008f;
    system->SetSharedMaterial(sparkMaterial);
    system->SetShadowCasting(engine::ShadowCastingMode::Off);
    system->SetReceiveShadows(false);
    // Playing but stepped by hand only.
    system->Play();
    sparks[i] = system;
}

// Bit i of lostWheels marks wheel i, so 5 means wheels 0 and 2 are gone. The parent test also
// catches a wheel that has been moved elsewhere in the scene, whose pose must no longer be driven
// from here.
bool WheelVisuals::Attached(int i, int lostWheels) const {
    engine::SceneObject* wheel = wheels[i].Get();
    return wheel != nullptr && wheel->Parent() == car.Get() && (lostWheels & (1 << i)) == 0;
}

float WheelVisuals::BlurFor(float rps) {
    // Rolling backwards blurs the same through the absolute value. At 9.5 rev/s, 6.5 / 13 gives
    // 0.5, which smooths to 0.5.
    return Smooth(Clamp01((std::fabs(rps) - 3.0f) / 13.0f));
}

void WheelVisuals::Render(const WheelMotion& motion, float fraction, float steeringDegrees, int lostWheels) {
    blurAmount = BlurFor(motion.Rps);
    // The swap happens near 11.3 rev/s, where the smoothed amount reaches 0.7.
    const bool showBlur = blurAmount >= 0.7f;
    // Compares with the last tint written, not the last frame's, so a slow drift still gets
    // through once it adds up to more than 0.01. A negative lastTint means nothing has been
    // written yet.
    const bool tint = lastTint < 0.0f || std::fabs(blurAmount - lastTint) > 0.01f;
    const bool touchVisibility = lastTint < 0.0f || showBlur != lastBlur;
    if (tint) {
        const Color base = RealismLook::Enabled ? Color(0.11f, 0.115f, 0.11f, 1.0f) : Color(0.3f, 0.31f, 0.29f, 1.0f);
        Color c = Color::Lerp(base, Color(0.08f, 0.085f, 0.08f, 1.0f), Clamp01(blurAmount));
        c.a = 1.0f;
        properties.SetColor("_Color", c);
    }
    const Quaternion spin = Quaternion::AngleAxis(motion.Angle(fraction), Vector3::Right());
    for (int i = 0; i < 4; ++i) {
        if (!Attached(i, lostWheels)) continue;
        const Quaternion steer = i < 2 ? Quaternion::AngleAxis(steeringDegrees, Vector3::Up()) : Quaternion::Identity();
        // The spin acts first, about the axle, and the steering then turns the spinning wheel
        // about the vertical. Swapped, the steering axis would roll round with the wheel.
        wheels[i]->SetLocalRotation(steer * spin);
        engine::MeshRenderer* mark = markings[i].Get();
        engine::MeshRenderer* smooth = blur[i].Get();
        if (tint && mark) mark->SetPropertyBlock(properties);
        if (touchVisibility) {
            if (mark) mark->SetEnabled(!showBlur);
            if (smooth) smooth->SetEnabled(showBlur);
        }
    }
    if (tint) lastTint = blurAmount;
    lastBlur = showBlur;
}

void WheelVisuals::Step(const WheelMotion& motion, int lostWheels, const Vector3& position, const Quaternion& rotation,
                        float speed, float dt) {
    // Written as a negation so that a NaN step is turned away along with zero and negative ones.
    if (!(dt > 0.0f)) return;
    for (int i = 0; i < 4; ++i) {
        HandSteppedParticles* system = sparks[i].Get();
        if (system == nullptr) continue;
        // Runs before emission, so new sparks are not aged in the step that creates them, and
        // before the Attached test, so sparks of a wheel just lost still burn out. Emitters
        // without particles are not simulated.
        if (liveSparks[i]) {
            system->Simulate(dt);
            ++SparkSimulationCalls;
            liveSparks[i] = system->ParticleCount() > 0;
        }
        if (!Attached(i, lostWheels) || motion.Sparks <= 0.0f) {
            // Drops the leftover fraction, so a later braking does not start with a stale part of
            // a spark.
            emissionRemainder[i] = 0.0f;
            continue;
        }
        const float rate = i < 2 ? FrontSparksPerSecond : RearSparksPerSecond;
        // The remainder carries fractions of a spark between steps. A front wheel at strength 0.5
        // and dt 0.02 earns 0.9: none is emitted at first, then 1.8 gives one spark and leaves
        // 0.8.
        const float total = rate * motion.Sparks * dt + emissionRemainder[i];
        const int n = static_cast<int>(std::floor(total));
        emissionRemainder[i] = total - static_cast<float>(n);
        if (n <= 0) continue;
        const Vector3 hub = FormulaModel::WheelCenter(i);
        // Shifts the origin from the hub 0.12 towards the car's centre line, and down and back
        // near the ground.
        const Vector3 offset(hub.x < 0.0f ? 0.12f : -0.12f, -0.32f, -0.13f);
        const Vector3 at = position + rotation * (hub + offset);
        for (int k = 0; k < n; ++k) {
            // Sparks keep most of the car's forward speed: at 50 m/s and a draw of 4 they fly at
            // 40 and so trail the car by 10.
            const Vector3 local(random.Range(-1.8f, 1.8f), random.Range(0.3f, 2.0f),
                                0.88f * speed - static_cast<float>(random.Range(2, 7)));
            system->Emit(at, rotation * local, random.Range(system->startSize.min, system->startSize.max),
                         random.Range(system->startLifetime.min, system->startLifetime.max),
                         Color(1.0f, 0.82f, 0.3f, 1.0f));
        }
        liveSparks[i] = true;
    }
}

// The product of a rising and a falling ramp. At 0.33 the first is half done and the pull is 0.5;
// from 0.42 to 0.55 it holds at 1; at 0.635 it is back to 0.5.
float WheelVisuals::PitPull(bool changing, float progress) {
    if (!changing) return 0.0f;
    const float e1 = Smooth(Clamp01((progress - 0.24f) / 0.18f));
    const float e2 = Smooth(Clamp01((progress - 0.55f) / 0.17f));
    return e1 * (1.0f - e2);
}

void WheelVisuals::PitPose(bool changing, float progress, int lostWheels) {
    const float pull = PitPull(changing, progress);
    if (pull == lastPitPull) return;
    lastPitPull = pull;
    for (int i = 0; i < 4; ++i) {
        if (!Attached(i, lostWheels)) continue;
        // Even wheels slide towards negative x and odd ones towards positive x, so both sides move
        // outwards. The position is built from the wheel centre every time, so repeated calls
        // cannot accumulate an offset.
        const float out = i % 2 == 0 ? -0.3f : 0.3f;
        wheels[i]->SetLocalPosition(FormulaModel::WheelCenter(i) + Vector3(out * pull, 0.04f * pull, 0.0f));
    }
}

// Leaves lastTint and lastBlur alone, since they describe what the renderers show now and the next
// Render must compare against that.
void WheelVisuals::Reset() {
    for (int i = 0; i < 4; ++i) {
        if (HandSteppedParticles* system = sparks[i].Get()) system->Clear();
        liveSparks[i] = false;
        emissionRemainder[i] = 0.0f;
    }
    blurAmount = 0.0f;
}

int WheelVisuals::ParticleCount() const {
    int n = 0;
    for (const auto& system : sparks)
        if (system) n += system->ParticleCount();
    return n;
}

// Can run more than once: handles, list and pointers are emptied, so the destructor's call after
// an explicit one finds nothing to free.
void WheelVisuals::Dispose() {
    for (auto& system : sparks) {
        if (system) Remove(&system->Object());
        system.Clear();
    }
    for (engine::Mesh* mesh : meshes) delete mesh;
    meshes.clear();
    delete markingMaterial;
    delete blurMaterial;
    delete sparkMaterial;
    markingMaterial = blurMaterial = sparkMaterial = nullptr;
}

void WheelVisuals::WarmSparkShader(engine::Shader* shader) {
    // A missing shader or null device returns before the attempt is marked, so a later car can
    // still do the warm-up.
    if (SparkShaderWarmupAttempted || shader == nullptr || engine::Graphics::IsNullDevice()) return;
    // Set before the work, so a failed warm-up is not repeated for every following car. A standard
    // exception becomes a warning and does not stop the car's construction.
    SparkShaderWarmupAttempted = true;
    const auto started = std::chrono::steady_clock::now();
    try {
        auto& collection = SparkShaderVariants();
        collection = std::make_unique<VariantCollection>();
        collection->name = "Brake sparks: one shader variant";
        collection->shader = shader;
        collection->Warmup();
        SparkShaderWarmed = collection->warmed;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        engine::Log::Info("BRAKE_SHADER_WARMUP variants=" + std::to_string(collection->VariantCount()) +
                          " api=" + engine::Graphics::ApiName() + " warmed=" + (SparkShaderWarmed ? "True" : "False") +
                          " elapsed_ms=" + engine::Format::Fixed(ms, 2));
    } catch (const std::exception& failure) {
        engine::Log::Warning(std::string("BRAKE_SHADER_WARMUP skipped: ") + failure.what());
    }
}

void WheelVisuals::ResetSparkShaderWarmup() {
    SparkShaderVariants().reset();
    SparkShaderWarmupAttempted = false;
    SparkShaderWarmed = false;
}

void WheelVisuals::Remove(engine::SceneObject* object) {
    // The IsDestroying test keeps an object from being queued for destruction twice.
    if (object == nullptr || object->IsDestroying()) return;
    object->GetScene().Destroy(object);
}

}  // namespace KagiroRacing
