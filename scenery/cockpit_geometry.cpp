/*
 * Builds the cockpit's curved shapes from Bezier curves and turns speed, gear and distance into
 * what the displays show. Tubes go into a MeshBatch, the halo pillar is returned as an indexed
 * mesh, and the arm rig rewrites its own vertex and normal buffers. In the rig, Pose must set the
 * wheel rotation first, because the wrists and so the sleeves are placed from it. The order in
 * which Pose writes vertices must match the tables of Uvs and Triangles, which are built once and
 * shared.
 */
#include "scenery/cockpit_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr float Pi = 3.14159265358979f;

// A length of 1e-5 or less gives the zero vector instead of a division by almost nothing. Tube
// tests for that zero to pick another axis.
Vector3 Unit(Vector3 v) {
    const float length = v.Magnitude();
    return length > 1e-5f ? v / length : Vector3::Zero();
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// With n = 2, t is 0, 0.5 and 1, and the middle point is a/4 + b/2 + c/4. With n = 0 the result is
// the point a alone.
std::vector<Vector3> CockpitShapes::Curve(Vector3 a, Vector3 b, Vector3 c, int n) {
    std::vector<Vector3> points;
    for (int i = 0; i <= n; ++i) {
        const float t = n > 0 ? static_cast<float>(i) / n : 0.0f;
        points.push_back((1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * c);
    }
    return points;
}

void CockpitShapes::Tube(MeshBatch& batch, const std::vector<Vector3>& path, float radius, int sides) {
    const int L = static_cast<int>(path.size());
    if (L < 2 || sides < 1) return;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    auto frame = [&](Vector3 t, Vector3& s, Vector3& b) {
        s = Unit(Vector3::Cross(t, up));
        // A vertical path is parallel to up and their cross product vanishes, so the x axis stands
        // in as the side direction.
        if (s == Vector3::Zero()) s = Vector3(1.0f, 0.0f, 0.0f);
        b = Unit(Vector3::Cross(t, s));
    };
    for (int i = 0; i + 1 < L; ++i) {
        // Tangents run from the previous to the next path point, cut off at the ends. The t1 of
        // one segment equals the t0 of the next, so both compute the same ring and the tube stays
        // closed at the joint.
        const Vector3 t0 = Unit(path[std::min(i + 1, L - 1)] - path[std::max(i - 1, 0)]);
        const Vector3 t1 = Unit(path[std::min(i + 2, L - 1)] - path[i]);
        Vector3 s0, b0, s1, b1;
        frame(t0, s0, b0);
        frame(t1, s1, b1);
        for (int j = 0; j < sides; ++j) {
            const float a0 = 2 * Pi * j / sides, a1 = 2 * Pi * (j + 1) / sides;
            const Vector3 o00 = s0 * std::cos(a0) + b0 * std::sin(a0), o01 = s0 * std::cos(a1) + b0 * std::sin(a1);
            const Vector3 o11 = s1 * std::cos(a1) + b1 * std::sin(a1), o10 = s1 * std::cos(a0) + b1 * std::sin(a0);
            const float u0 = static_cast<float>(j) / sides, u1 = static_cast<float>(j + 1) / sides;
            batch.Quad(path[i] + radius * o00, path[i] + radius * o01, path[i + 1] + radius * o11, path[i + 1] + radius * o10,
                       Vector2(u0, 0.15f * i), Vector2(u1, 0.15f * i), Vector2(u1, 0.15f * (i + 1)), Vector2(u0, 0.15f * (i + 1)));
            // SmoothLatest writes to the last four vertices, so it must directly follow its own
            // Quad.
            batch.SmoothLatest(o00, o01, o11, o10);
        }
    }
}

int CockpitDisplay::Speed(float groundSpeed) {
    const float kmh = groundSpeed * 3.6f;
    // Written as a negation so that NaN gives 0 as well. The upper limit is tested before the
    // cast, which keeps even infinity within int range; 50 m/s shows 180.
    if (!(kmh > 0.0f)) return 0;
    if (kmh >= 500.0f) return 500;
    return static_cast<int>(std::nearbyint(kmh));  // the default rounding mode is half to even
}

int CockpitDisplay::Gear(int gear) { return std::clamp(gear, 0, 8); }

const std::array<std::string, 501>& CockpitDisplay::Speeds() {
    static const std::array<std::string, 501> texts = [] {
        std::array<std::string, 501> t;
        for (int i = 0; i <= 500; ++i) {
            std::string s = std::to_string(i);
            // Pads to three digits: 7 becomes "007". The loop ends at 500, so the zero count
            // cannot go negative.
            t[i] = std::string(3 - s.size(), '0') + s;
        }
        return t;
    }();
    return texts;
}

const std::array<std::string, 9>& CockpitDisplay::Gears() {
    static const std::array<std::string, 9> texts = {"R", "1", "2", "3", "4", "5", "6", "7", "8"};
    return texts;
}

// The limits are squares, 45 * 45 and 35 * 35. At 40 m (1600) a shown display stays shown and a
// hidden one stays hidden, which stops flicker near a single limit.
bool CockpitDisplay::Visible(bool wasVisible, float squaredDistance) {
    return wasVisible ? squaredDistance < 2025.0f : squaredDistance < 1225.0f;
}

// Constant at 0.024 up to t = 0.78, then a smoothstep to 0.035 at t = 1. At t = 0.89, s is 0.5 and
// the radius 0.0295.
float CockpitHaloShape::Radius(float t) {
    const float s = Clamp01((t - 0.78f) / 0.22f);
    return 0.024f + 0.011f * (3 * s * s - 2 * s * s * s);
}

TubeMesh CockpitHaloShape::Build() {
    const Vector3 p0(0.0f, 0.86f, 0.43f), p1(0.0f, 1.06f, 0.51f), p2(0.0f, 1.265f, 0.545f);
    const Vector3 right(1.0f, 0.0f, 0.0f);
    TubeMesh mesh;
    for (int i = 0; i < Rings; ++i) {
        const float t = static_cast<float>(i) / (Rings - 1);
        const Vector3 c = (1 - t) * (1 - t) * p0 + 2 * t * (1 - t) * p1 + t * t * p2;
        const Vector3 tangent = Unit(2 * (1 - t) * (p1 - p0) + 2 * t * (p2 - p1));
        // The curve lies in the plane x = 0, so its tangent is at right angles to right and this
        // cross product does not vanish.
        const Vector3 n = Unit(Vector3::Cross(tangent, right));
        const float r = Radius(t);
        for (int j = 0; j < Around; ++j) {
            // Dividing by Around - 1 puts the last vertex of a ring on the first, one with u = 1
            // and the other with u = 0. Without the pair the texture would run backwards across
            // the seam.
            const float a = j * 2 * Pi / (Around - 1);
            mesh.vertices.push_back(c + r * (n * std::sin(a) + right * std::cos(a)));
            mesh.uvs.emplace_back(static_cast<float>(j) / (Around - 1), t);
        }
    }
    for (int i = 1; i < Rings; ++i)
        for (int j = 0; j < Around - 1; ++j) {
            const auto I = static_cast<std::uint32_t>(Around * i + j);
            mesh.triangles.insert(mesh.triangles.end(), {I - Around, I + 1, I, I - Around, I - Around + 1, I + 1});
        }
    mesh.normals.assign(mesh.vertices.size(), Vector3::Zero());
    for (std::size_t k = 0; k + 2 < mesh.triangles.size(); k += 3) {
        const std::uint32_t a = mesh.triangles[k], b = mesh.triangles[k + 1], c = mesh.triangles[k + 2];
        // Left unnormalised: its length grows with the triangle's area, so larger faces weigh more
        // in the vertex normal.
        const Vector3 face = Vector3::Cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[c] - mesh.vertices[a]);
        for (std::uint32_t v : {a, b, c}) mesh.normals[v] = mesh.normals[v] + face;
    }
    for (Vector3& n : mesh.normals) n = Unit(n);
    for (int i = 0; i < Rings; ++i) {
        Vector3& first = mesh.normals[Around * i];
        Vector3& last = mesh.normals[Around * i + Around - 1];
        // Each seam vertex has only collected the faces on its own side, so the two share one
        // averaged normal to hide the edge.
        first = last = Unit(first + last);
    }
    return mesh;
}

CockpitArmRig::CockpitArmRig(Vector3 position)
    : lastInput(std::numeric_limits<float>::quiet_NaN()), wheelPosition(position), wheelRotation(WheelRotation(0.0f)) {
    for (int arm = 0; arm < 2; ++arm) {
        vertices[arm].assign(VertexCount, Vector3::Zero());
        normals[arm].assign(VertexCount, Vector3::Zero());
    }
    Pose(0.0f);
}

Quaternion CockpitArmRig::WheelRotation(float input) {
    const float c = std::clamp(input, -1.0f, 1.0f);
    // The turn about the wheel's own axis applies first and the 18 degree tilt after it. An input
    // of 0.5 turns by -14 degrees.
    return Quaternion::Euler(18.0f, 0.0f, 0.0f) * Quaternion::AngleAxis(-MaxWheelDegrees * c, Vector3(0.0f, 0.0f, 1.0f));
}

Vector3 CockpitArmRig::Wrist(float side) const {
    return wheelPosition + wheelRotation * Vector3(side * 0.172f, -0.046f, -0.034f);
}

const std::vector<Vector2>& CockpitArmRig::Uvs() {
    static const std::vector<Vector2> uvs = [] {
        std::vector<Vector2> out;
        for (int j = 0; j < Rings; ++j)
            for (int k = 0; k <= Sides; ++k) out.emplace_back(k / 8.0f, 5.0f * j / 14.0f);
        return out;
    }();
    return uvs;
}

const std::vector<std::uint32_t>& CockpitArmRig::Triangles() {
    static const std::vector<std::uint32_t> triangles = [] {
        std::vector<std::uint32_t> out;
        for (std::uint32_t j = 0; j + 1 < Rings; ++j)
            for (std::uint32_t k = 0; k < Sides; ++k) {
                // 17 is Sides + 1, the step from ring to ring. For j = 1, k = 2, b is 19 and the
                // triangles are 19, 20, 36 and 20, 37, 36.
                const std::uint32_t b = 17 * j + k;
                out.insert(out.end(), {b, b + 1, b + 17, b + 1, b + 18, b + 17});
            }
        return out;
    }();
    return triangles;
}

bool CockpitArmRig::Pose(float input) {
    const float c = std::clamp(input, -1.0f, 1.0f);
    wheelRotation = WheelRotation(c);
    if (wheel != nullptr) ApplyWheel();
    // NaN in lastInput makes this test false, so the first pose is built. An early return leaves
    // lastInput alone, so tiny steps add up until they cause a rebuild.
    if (std::abs(c - lastInput) < 1e-5f) return false;
    lastInput = c;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    for (int arm = 0; arm < 2; ++arm) {
        const float side = arm == 0 ? -1.0f : 1.0f;
        const Vector3 w = Wrist(side);
        const Vector3 d = Unit(wheelRotation * Vector3(0.0f, -0.8f, -0.6f));
        const Vector3 e(side * 0.215f, 0.6f, -0.52f);
        // s lies 0.072 from the wrist along d, so the sleeve reaches the hand in a direction that
        // turns with the wheel.
        const Vector3 s = w + 0.072f * d;
        const Vector3 m = e + 0.42f * (w - e) + Vector3(side * 0.008f, -0.02f, -0.035f);
        for (int j = 0; j < Rings; ++j) {
            const float u = j / 14.0f;
            const Vector3 b = (1 - u) * (1 - u) * (1 - u) * e + 3 * u * (1 - u) * (1 - u) * m + 3 * u * u * (1 - u) * s + u * u * u * w;
            const Vector3 t = Unit(3 * (1 - u) * (1 - u) * (m - e) + 6 * u * (1 - u) * (s - m) + 3 * u * u * (w - s));
            const Vector3 b1 = Unit(Vector3::Cross(up, t));
            const Vector3 b2 = Unit(Vector3::Cross(t, b1));
            // Tapers from 0.044 at the elbow to 0.0275 at the wrist. The ripple of at most 3.5
            // percent fades to nothing at both ends through sin(Pi * u).
            const float radius = (0.044f - 0.0165f * Clamp01(u)) * (1 + 0.035f * std::sin(Pi * u) * std::sin(36.0f * u));
            for (int k = 0; k <= Sides; ++k) {
                const float a = k * 2 * Pi / Sides;
                const Vector3 n = b1 * std::cos(a) + b2 * std::sin(a);
                vertices[arm][17 * j + k] = b + radius * n;
                normals[arm][17 * j + k] = n;
            }
        }
    }
    if (meshes[0] != nullptr) Upload();
    return true;
}

}  // namespace KagiroRacing
