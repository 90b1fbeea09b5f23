/*
 * Keeps a list of live particles and turns it into a mesh of quads for a given camera. Emit
 * appends particles, and Simulate moves and ages them, removes the expired ones and then emits new
 * ones by rate. Update runs Simulate with the frame time while playing, and an owner can also call
 * Simulate directly. BuildQuads writes the current list into the mesh that DrawnMesh returns, so
 * it has to run after a step, and again for another camera, before the quads are up to date.
 */
#include "engine/render/particle_system.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"

namespace engine {

// Keys must be in ascending time order, as the search stops at the first key not before t. Times
// outside the keys hold the end colours. With keys at 0.2 and 0.6, t = 0.3 blends a quarter of the
// way. Two keys at the same time make a step: that exact time gives the earlier key's colour, and
// later times start from the second.
Color ColorGradient::Evaluate(float t) const {
    if (keys.empty()) return Color::White();
    if (t <= keys.front().first) return keys.front().second;
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].first) {
            float span = keys[i].first - keys[i - 1].first;
            return Color::Lerp(keys[i - 1].second, keys[i].second,
                               span > 0 ? (t - keys[i - 1].first) / span : 1);
        }
    return keys.back().second;
}

// Uses the same search and key order as ColorGradient::Evaluate. Keys (0, 1) and (1, 0) at t =
// 0.25 give 1 + (0 - 1) * 0.25 = 0.75.
float ValueCurve::Evaluate(float t) const {
    if (keys.empty()) return 1.0f;
    if (t <= keys.front().first) return keys.front().second;
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].first) {
            float span = keys[i].first - keys[i - 1].first;
            float k = span > 0 ? (t - keys[i - 1].first) / span : 1;
            return keys[i - 1].second + (keys[i].second - keys[i - 1].second) * k;
        }
    return keys.back().second;
}

// The seed is drawn from the shared generator, which also advances that generator. SetRandomSeed
// replaces it when a repeatable sequence is needed.
ParticleSystem::ParticleSystem() : random_(Random::Shared().NextUInt()) {
    mesh_.MarkDynamic();
    SetShadowCasting(ShadowCastingMode::Off);
    SetReceiveShadows(false);
}

void ParticleSystem::SetRandomSeed(uint32_t seed) {
    random_ = Random(seed);
}

// The cap is tested before each particle, so a burst fills the room left and the rest is dropped,
// not queued: with 990 alive and a cap of 1000, Emit(50) adds 10.
void ParticleSystem::Emit(int count) {
    const SceneObject& o = Object();
    for (int i = 0; i < count && ParticleCount() < maxParticles; ++i) {
        // Subtracting 0.5 centres the box on the object: a draw of 0.25 with a side of 2 gives
        // -0.5.
        Vector3 local =
            shapeEnabled ? Vector3((random_.Value() - 0.5f) * boxSize.x, (random_.Value() - 0.5f) * boxSize.y,
                                   (random_.Value() - 0.5f) * boxSize.z)
                         : Vector3::Zero();
        Particle p;
        // The world position is stored, so moving the object later does not drag along particles
        // already emitted.
        p.position = o.TransformPoint(local);
        p.velocity = o.Forward() * random_.Range(startSpeed.min, startSpeed.max);
        // The small minimum keeps the lifetime above zero, which Age01 divides by.
        p.startLifetime = p.remainingLifetime =
            std::max(1e-4f, random_.Range(startLifetime.min, startLifetime.max));
        p.startSize = random_.Range(startSize.min, startSize.max);
        // One draw blends all channels together, so the colour lies on the line between the two
        // ends.
        p.startColor = startColorRange
                           ? Color::Lerp(startColorRange->first, startColorRange->second, random_.Value())
                           : startColor;
        particles_.push_back(p);
    }
}

void ParticleSystem::Emit(const Vector3& position, const Vector3& velocity, float size, float lifetime,
                          Color color) {
    if (ParticleCount() >= maxParticles) return;
    Particle p;
    p.position = position;
    p.velocity = velocity;
    p.startSize = size;
    p.startLifetime = p.remainingLifetime = std::max(1e-4f, lifetime);
    p.startColor = color;
    particles_.push_back(p);
}

// A restart clears and unpauses even when dt is zero, but it does not set playing, so emission by
// rate still needs Play.
void ParticleSystem::Simulate(float dt, bool restart) {
    if (restart) {
        Clear();
        paused_ = false;
    }
    if (paused_ || dt <= 0.0f) return;
    Vector3 g(0.0f, -9.81f * gravityModifier, 0.0f);
    for (Particle& p : particles_) {
        // Velocity is updated before position, so the new speed counts for the whole step: from
        // rest with gravityModifier 1 and dt 0.1, velocity becomes -0.981 and the particle drops
        // 0.0981.
        p.velocity += g * dt;
        p.position += p.velocity * dt;
        p.remainingLifetime -= dt;
    }
    // Expired particles go before emission, which frees their places under the cap. New particles
    // are not aged until the next step.
    std::erase_if(particles_, [](const Particle& p) { return p.remainingLifetime <= 0.0f; });
    if (playing_ && emissionEnabled && emissionRate > 0.0f) {
        // The fraction is carried over so that short frames still reach the rate: 10 per second at
        // dt 0.25 gives 2.5, which emits 2 and keeps 0.5, and the next step reaches 3.0 and emits
        // 3.
        emitAccumulator_ += emissionRate * dt;
        int n = static_cast<int>(emitAccumulator_);
        emitAccumulator_ -= static_cast<float>(n);
        Emit(n);
    }
}

void ParticleSystem::Play() {
    playing_ = true;
    paused_ = false;
}
// Without clear, the live particles stay in the list, and Update no longer ages them. The emission
// remainder is kept too.
void ParticleSystem::Stop(bool clear) {
    playing_ = false;
    paused_ = false;
    if (clear) Clear();
}
// The playing flag is left alone, so IsPlaying stays true while Simulate returns early. Play lifts
// the pause.
void ParticleSystem::Pause() {
    paused_ = true;
}
void ParticleSystem::Clear() {
    particles_.clear();
    // Dropping the carried fraction makes emission start from zero after a clear.
    emitAccumulator_ = 0.0f;
}

void ParticleSystem::Update() {
    if (playing_) Simulate(Time::DeltaTime());
}

float ParticleSystem::CurrentSize(const Particle& p) const {
    return p.startSize * (sizeOverLifetimeEnabled ? sizeOverLifetime.Evaluate(p.Age01()) : 1.0f);
}

Color ParticleSystem::CurrentColor(const Particle& p) const {
    Color c = p.startColor;
    if (colorOverLifetimeEnabled) {
        Color k = colorOverLifetime.Evaluate(p.Age01());
        // The gradient multiplies the start colour channel by channel, so white leaves it
        // unchanged and an alpha of 0 hides the particle.
        c = {c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a};
    }
    return c;
}

void ParticleSystem::BuildQuads(const Camera& camera) {
    const SceneObject& cam = camera.Object();
    Vector3 right = cam.Right(), up = cam.Up(), eye = cam.Position();
    std::vector<Vector3> pos;
    std::vector<Vector2> uv;
    std::vector<Color32> col;
    std::vector<uint32_t> idx;
    pos.reserve(particles_.size() * 4);
    // Back to front so that blended quads composite correctly.
    std::vector<const Particle*> order;
    // Pointers are sorted instead of particles, which leaves particles_ in its own order. They
    // hold because nothing is added or removed in this method.
    for (const Particle& p : particles_) order.push_back(&p);
    std::sort(order.begin(), order.end(), [&](const Particle* a, const Particle* b) {
        return (a->position - eye).SqrMagnitude() > (b->position - eye).SqrMagnitude();
    });
    for (const Particle* p : order) {
        float half = CurrentSize(*p) * 0.5f;
        Vector3 r = right * half, u = up * half;
        // A particle slower than about 0.0001 units per second has no reliable direction to
        // stretch along, so it stays a plain billboard.
        if (renderMode == ParticleRenderMode::StretchedBillboard && p->velocity.SqrMagnitude() > 1e-8f) {
            Vector3 dir = p->velocity.Normalized();
            // Size 0.2, lengthScale 2, speed 5 and velocityScale 0.1 give 0.4 + 0.5 = 0.9. The
            // quad reaches half of that to either side of the particle.
            float len = CurrentSize(*p) * lengthScale + p->velocity.Magnitude() * velocityScale;
            Vector3 toEye = (eye - p->position).Normalized();
            Vector3 side = Vector3::Cross(dir, toEye).Normalized() * half;
            r = side;
            u = dir * (len * 0.5f);
        }
        // Taken before the corners are added, so it is the index of this quad's first corner. The
        // UVs below follow the same corner order.
        auto base = static_cast<uint32_t>(pos.size());
        pos.insert(pos.end(),
                   {p->position - r + u, p->position + r + u, p->position + r - u, p->position - r - u});
        uv.insert(uv.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        col.insert(col.end(), 4, CurrentColor(*p).ToColor32());
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    // The old triangles go first, as they could point past the end of a shorter vertex list. The
    // new vertices must be in place before the indices that refer to them.
    mesh_.Clear();
    mesh_.SetVertices(pos);
    mesh_.SetUvs(uv);
    mesh_.SetColors32(col);
    mesh_.SetTriangles(std::span<const uint32_t>(idx), 0, true);
}

}  // namespace engine
