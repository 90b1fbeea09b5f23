/*
 * Expands a 64-bit seed into a repeatable stream of 32-bit numbers and shapes it into fractions,
 * ranges and points. Every draw goes through NextUInt and advances the same state, so adding,
 * removing or reordering calls changes all later results. The integer range and the shape methods
 * retry rejected draws, so the number of outputs they use varies.
 */
#include "engine/random/random.h"

#include <chrono>
#include <random>

namespace engine {

namespace {

// Advances x through the reference, so consecutive calls give different outputs.
uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// k must be 1 to 31, as a shift by 32 is undefined.
constexpr uint32_t Rotl(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

}  // namespace

Random::Random(uint64_t seed) {
    uint64_t sm = seed;
    uint64_t a = SplitMix64(sm);
    uint64_t b = SplitMix64(sm);
    state[0] = static_cast<uint32_t>(a);
    state[1] = static_cast<uint32_t>(a >> 32);
    state[2] = static_cast<uint32_t>(b);
    state[3] = static_cast<uint32_t>(b >> 32);
    // The all-zero state would only ever give zeros.
    if ((state[0] | state[1] | state[2] | state[3]) == 0) state[0] = 1;
}

uint32_t Random::NextUInt() {
    // The output and t both come from the old state[1], so they must be computed before the XOR
    // steps overwrite it.
    uint32_t result = Rotl(state[1] * 5u, 7) * 9u;
    uint32_t t = state[1] << 9;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = Rotl(state[3], 11);
    return result;
}

double Random::NextDouble() {
    // Separate statements fix which draw becomes the high half.
    uint64_t high = NextUInt();
    uint64_t low = NextUInt();
    uint64_t bits = ((high << 32) | low) >> 11;
    // Divides by 2^53. The 53 bits left fit a double exactly, so the largest result is 1 - 2^-53
    // and never rounds to 1.
    return static_cast<double>(bits) * (1.0 / 9007199254740992.0);
}

float Random::Value() {
    // Divides by 2^24; a float holds the 24 bits exactly, so 1 is never reached.
    return static_cast<float>(NextUInt() >> 8) * (1.0f / 16777216.0f);
}

float Random::Range(float min, float max) {
    return min + (max - min) * Value();
}

int Random::Range(int min, int max) {
    if (max <= min) return min;
    // Subtracts in 64 bits because the distance can exceed int, though it always fits 32 unsigned
    // bits.
    uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(max) - static_cast<int64_t>(min));
    // Reject the lowest (2^32 mod span) outputs so every residue is equally likely.
    uint32_t threshold = (0u - span) % span;
    // With span 6, 2^32 mod 6 is 4, so outputs 0 to 3 are drawn again and each remainder is left
    // with 715827882 outputs.
    uint32_t r;
    do {
        r = NextUInt();
    } while (r < threshold);
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(r % span));
}

Vector2 Random::InsideUnitCircle() {
    for (;;) {
        Vector2 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        // Corner points are dropped, not scaled inward, which keeps the density even; about 79% of
        // tries pass.
        if (p.SqrMagnitude() <= 1.0f) return p;
    }
}

Vector3 Random::InsideUnitSphere() {
    for (;;) {
        Vector3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        if (p.SqrMagnitude() <= 1.0f) return p;
    }
}

Vector3 Random::OnUnitSphere() {
    for (;;) {
        Vector3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
        float sqr = p.SqrMagnitude();
        // The lower bound avoids dividing by a length near zero; scaling the other points in the
        // ball favours no direction.
        if (sqr <= 1.0f && sqr > 1e-6f) return p / std::sqrt(sqr);
    }
}

Random& Random::Shared() {
    static Random shared([] {
        std::random_device device;
        // The clock readings below still vary the seed where std::random_device is deterministic.
        uint64_t seed = (static_cast<uint64_t>(device()) << 32) ^ device();
        seed ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1;
        return seed;
    }());
    return shared;
}

}  // namespace engine
