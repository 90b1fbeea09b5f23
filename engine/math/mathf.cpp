/*
 * Implements float rounding, stepping, smoothing, angle wrapping and gradient noise. Angles are in
 * degrees: DeltaAngle, built on Repeat, finds the shortest signed turn, and the angle versions of
 * the other methods apply it to current, so their results are not wrapped back into one circle.
 * Nothing is stored between calls; the velocity of SmoothDamp belongs to the caller, who passes
 * the same variable back on each step.
 */
#include "engine/math/mathf.h"

#include <cstdint>

namespace engine {

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which is
// odd, so the result is -2.
float Mathf::Round(float f) {
    if (!std::isfinite(f)) return f;
    float lower = std::floor(f);
    float diff = f - lower;
    if (diff > 0.5f) return lower + 1.0f;
    if (diff < 0.5f) return lower;
    // Exactly halfway: pick the even neighbour.
    return std::fmod(lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
}

float Mathf::MoveTowards(float current, float target, float maxDelta) {
    // Landing exactly on the target when it is within reach prevents overshoot. A negative
    // maxDelta never meets this test and moves away instead.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

float Mathf::MoveTowardsAngle(float current, float target, float maxDelta) {
    float delta = DeltaAngle(current, target);
    // Going from 350 towards 10 with maxDelta 30, delta is 20 and the result is 370, not 10.
    if (-maxDelta < delta && delta < maxDelta) return current + delta;
    return MoveTowards(current, current + delta, maxDelta);
}

float Mathf::SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    // This curve is flat at both ends; t = 0.25 becomes 0.0625 * 2.5 = 0.15625.
    t = t * t * (3.0f - 2.0f * t);
    return from + (to - from) * t;
}

float Mathf::SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                        float deltaTime) {
    // The negated test also catches NaN. velocity is left as it was.
    if (!(deltaTime > 0.0f)) return current;
    // Keeps omega finite when smoothTime is zero or negative.
    smoothTime = Max(0.0001f, smoothTime);
    // Critically damped spring, integrated with a Pade approximation of exp(-omega * dt).
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float originalTarget = target;
    float maxChange = maxSpeed * smoothTime;
    // Limits speed by pulling the target closer: from 0 to 100 with maxSpeed 10 and smoothTime
    // 0.5, maxChange is 5, so this step aims at 5.
    float change = Clamp(current - target, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // Never pass the target.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        // The real target is used here, not the one pulled closer above. Clearing velocity stops
        // the next step from carrying on past it.
        output = originalTarget;
        velocity = 0.0f;
    }
    return output;
}

float Mathf::SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                             float deltaTime) {
    // From 350 to 10 the target becomes 370, so the spring covers 20 degrees rather than 340.
    target = current + DeltaAngle(current, target);
    return SmoothDamp(current, target, velocity, smoothTime, maxSpeed, deltaTime);
}

float Mathf::Repeat(float t, float length) {
    // The negated test sends a NaN length here as well as zero and negative ones.
    if (!(length > 0.0f)) return 0.0f;
    // floor, unlike truncation, wraps negatives upwards: -30 with length 360 gives 330. The clamp
    // absorbs rounding error, so the result can equal length.
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float Mathf::PingPong(float t, float length) {
    // One full period is there and back: for t = 5 and length 3, Repeat gives 5 and the result is
    // 3 - 2 = 1.
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}

float Mathf::DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    // A half turn stays at +180. From 10 to 350 the difference of 340 becomes -20.
    if (delta > 180.0f) delta -= 360.0f;
    return delta;
}

float Mathf::LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}

bool Mathf::Approximately(float a, float b) {
    // The tolerance scales with the larger magnitude, about 0.001 at 1000. The Epsilon term is
    // needed around zero, where a purely relative tolerance would make 0 differ from 0 under the
    // strict comparison.
    return std::fabs(b - a) < Max(1e-6f * Max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}

int Mathf::NextPowerOfTwo(int value) {
    if (value <= 1) return 1;
    // Subtracting one first keeps exact powers unchanged. The shifts then fill every bit below the
    // highest: 8 becomes 7 and returns 8, while 9 becomes 8, fills to 15 and returns 16.
    unsigned v = static_cast<unsigned>(value - 1);
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

namespace {

// Ken Perlin's reference permutation of 0..255.
constexpr uint8_t Permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

int Perm(int i) {
    // The mask lets callers pass sums above 255, such as a hash plus a cell index plus one.
    return Permutation[i & 255];
}

// The first and second derivatives are zero at 0 and 1, so neighbouring cells join smoothly.
float Fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// Dot product of the lattice gradient chosen by hash with the offset (x, y).
float Grad(int hash, float x, float y) {
    // The low three bits pick one of eight gradients, four diagonal and four along the axes.
    switch (hash & 7) {
        case 0:
            return x + y;
        case 1:
            return -x + y;
        case 2:
            return x - y;
        case 3:
            return -x - y;
        case 4:
            return x;
        case 5:
            return -x;
        case 6:
            return y;
        default:
            return -y;
    }
}

// Lattice cell index wrapped into 0..255, safe for any finite coordinate.
int Cell(double floored) {
    // Reducing before the cast keeps huge coordinates within int range. fmod keeps the sign, so -1
    // needs the added 256 to become 255.
    double wrapped = std::fmod(floored, 256.0);
    if (wrapped < 0.0) wrapped += 256.0;
    return static_cast<int>(wrapped) & 255;
}

}  // namespace

float Mathf::PerlinNoise(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.5f;
    double fx = std::floor(static_cast<double>(x));
    double fy = std::floor(static_cast<double>(y));
    int xi = Cell(fx);
    int yi = Cell(fy);
    float xf = static_cast<float>(static_cast<double>(x) - fx);
    float yf = static_cast<float>(static_cast<double>(y) - fy);
    float u = Fade(xf);
    float v = Fade(yf);
    // Hashes the four corners of the cell; the first letter stands for the x side and the second
    // for the y side. Adjacent cells compute the same hash for a shared corner, which keeps the
    // noise continuous, and the pattern repeats every 256 units.
    int aa = Perm(Perm(xi) + yi);
    int ab = Perm(Perm(xi) + yi + 1);
    int ba = Perm(Perm(xi + 1) + yi);
    int bb = Perm(Perm(xi + 1) + yi + 1);
    // Each gradient takes the offset from its own corner. At whole-number coordinates that offset
    // is zero and the other corners have no weight, so the result there is 0.5.
    float x1 = LerpUnclamped(Grad(aa, xf, yf), Grad(ba, xf - 1.0f, yf), u);
    float x2 = LerpUnclamped(Grad(ab, xf, yf - 1.0f), Grad(bb, xf - 1.0f, yf - 1.0f), u);
    float n = LerpUnclamped(x1, x2, v);
    // Moves the signed noise, centred on 0, to a range centred on 0.5.
    return Clamp01((n + 1.0f) * 0.5f);
}

}  // namespace engine
