#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/random/random.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

namespace engine {

class Camera;

// A value picked uniformly between min and max for each particle.
struct MinMaxValue {
    float min = 0.0f;
    float max = 0.0f;
    constexpr MinMaxValue() = default;
    constexpr MinMaxValue(float v) : min(v), max(v) {}  // NOLINT: a constant converts implicitly
    constexpr MinMaxValue(float lo, float hi) : min(lo), max(hi) {}
};

// Colour keys over normalised time, interpolated linearly (alpha too). No keys = white.
struct ColorGradient {
    std::vector<std::pair<float, Color>> keys;
    Color Evaluate(float t) const;
};

// Value keys over normalised time, interpolated linearly. No keys = 1.
struct ValueCurve {
    std::vector<std::pair<float, float>> keys;
    float Evaluate(float t) const;
};

enum class ParticleRenderMode { Billboard, StretchedBillboard };

struct Particle {
    Vector3 position;
    Vector3 velocity;
    float startLifetime = 1.0f;
    float remainingLifetime = 1.0f;
    float startSize = 1.0f;
    Color startColor = Color::White();
    float Age01() const { return startLifetime > 0.0f ? 1.0f - remainingLifetime / startLifetime : 1.0f; }
};

// Particles in world space that the owner emits into and steps by hand (Emit, Simulate), or that step
// themselves each frame while playing (emission rate). Drawn as camera-facing quads with the material.
class ParticleSystem : public Renderer {
public:
    ParticleSystem();

    // Settings.
    MinMaxValue startLifetime{5.0f};
    MinMaxValue startSpeed{5.0f};
    MinMaxValue startSize{1.0f};
    Color startColor = Color::White();
    std::optional<std::pair<Color, Color>> startColorRange;  // random between two colours when set
    float gravityModifier = 0.0f;                            // times 9.81 m/s^2 downwards
    int maxParticles = 1000;
    float emissionRate = 10.0f;  // particles per second while playing
    bool emissionEnabled = true;
    bool shapeEnabled = true;
    Vector3 boxSize{1.0f, 1.0f, 1.0f};  // emitted inside this box of the object, along its +Z
    bool colorOverLifetimeEnabled = false;
    ColorGradient colorOverLifetime;
    bool sizeOverLifetimeEnabled = false;
    ValueCurve sizeOverLifetime;
    ParticleRenderMode renderMode = ParticleRenderMode::Billboard;
    float lengthScale = 1.0f;  // stretched billboards: length = size * lengthScale + speed * velocityScale
    float velocityScale = 0.0f;

    // Emits count particles now from the shape.
    void Emit(int count);
    // Emits one particle with explicit values.
    void Emit(const Vector3& position, const Vector3& velocity, float size, float lifetime, Color color);
    // Advances by dt seconds (ageing, gravity, emission while playing). Does nothing while paused unless
    // restart is asked.
    void Simulate(float dt, bool restart = false);
    void Play();
    void Stop(bool clear = false);
    void Pause();
    bool IsPlaying() const { return playing_; }
    bool IsPaused() const { return paused_; }
    void Clear();
    int ParticleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& Particles() const { return particles_; }
    // Seed for the start-value ranges (presentation randomness otherwise).
    void SetRandomSeed(uint32_t seed);

    // The current size and colour of a particle (after the over-lifetime curves).
    float CurrentSize(const Particle& p) const;
    Color CurrentColor(const Particle& p) const;

    // Automatic stepping while playing.
    void Update() override;

    Mesh* DrawnMesh() const override { return const_cast<Mesh*>(&mesh_); }
    // Rebuilds the quads to face this camera.
    void BuildQuads(const Camera& camera);

private:
    Random random_;
    std::vector<Particle> particles_;
    bool playing_ = false, paused_ = false;
    float emitAccumulator_ = 0.0f;
    Mesh mesh_{"Particles"};
};

}  // namespace engine
