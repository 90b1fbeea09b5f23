#pragma once

#include <cstdint>

#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

namespace engine {

// A seeded pseudo-random generator that gives the same sequence for the same seed on every machine
// and compiler: only integer arithmetic and exact float operations, no standard distributions.
//
// Algorithm: xoshiro128** (32-bit output, 128-bit state). The state is filled from the seed with
// SplitMix64: the first two SplitMix64 outputs, each split into its low then high 32 bits, give
// state words 0..3. A 32-bit seed is used as its value converted to uint64_t (negative values
// sign-extend).
class Random {
public:
    explicit Random(uint64_t seed);

    // The next raw 32-bit output.
    uint32_t NextUInt();
    // Uniform in [0, 1) with 53 random bits (two outputs: the first gives the high bits).
    double NextDouble();
    // Uniform in [0, 1) with 24 random bits (the top 24 bits of one output).
    float Value();
    // min + (max - min) * Value(): max is excluded up to float rounding.
    float Range(float min, float max);
    // Uniform integer in [min, max); min when max <= min. Unbiased (rejection sampling).
    int Range(int min, int max);
    // Uniform integer in [0, maxExclusive); 0 when maxExclusive <= 0.
    int Next(int maxExclusive) { return Range(0, maxExclusive); }
    // Uniform non-negative int32 (the top 31 bits of one output).
    int Next() { return static_cast<int>(NextUInt() >> 1); }
    // Same as Range(min, max).
    int Next(int min, int max) { return Range(min, max); }
    // Uniform point inside the unit circle (rejection sampling in the square).
    Vector2 InsideUnitCircle();
    // Uniform point inside the unit sphere (rejection sampling in the cube).
    Vector3 InsideUnitSphere();
    // Uniform unit vector.
    Vector3 OnUnitSphere();

    // A process-wide generator for presentation only (effects, shuffles nobody must agree on),
    // seeded from the clock and the system's random device at first use. Main thread only.
    static Random& Shared();

private:
    uint32_t state[4];
};

}  // namespace engine
