#include "tools/car_mesh/car_mesh_design.h"

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <string>

namespace KagiroRacing {

namespace {

constexpr float Pi = 3.14159265358979f;

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) {
    const float l = std::sqrt(Dot(a, a));
    return l > 1e-9f ? a * (1.0f / l) : V3{0, 1, 0};
}

// The meshes being made, keyed by "Part::Material", in order of first use.
class Builder {
public:
    // A deque keeps earlier meshes in place while new ones are added.
    CarMeshRecord& Mesh(const std::string& name) {
        auto it = index.find(name);
        if (it != index.end()) return meshes[it->second];
        index[name] = meshes.size();
        meshes.push_back({name, {}, {}});
        return meshes.back();
    }

    // A quad whose front (clockwise as seen from outside) faces along out; the cross product of its
    // diagonals gives its facing even when two corners meet. Normals per corner when given, else flat.
    static void Quad(CarMeshRecord& m, std::array<V3, 4> p, V3 out, const std::array<V3, 4>* normals = nullptr) {
        if (Dot(Cross(p[2] - p[0], p[3] - p[1]), out) < 0.0f) {
            std::swap(p[1], p[3]);
            if (normals) {
                std::array<V3, 4> n = *normals;
                std::swap(n[1], n[3]);
                Emit(m, p, n);
                return;
            }
        }
        if (normals) {
            Emit(m, p, *normals);
            return;
        }
        const V3 n = Unit(Cross(p[2] - p[0], p[3] - p[1]));
        Emit(m, p, {n, n, n, n});
    }

    // A convex hexahedron from its four rear corners (z smaller) and four front corners, each set ordered
    // bottom-left, bottom-right, top-right, top-left.
    void Hexa(const std::string& name, std::array<V3, 4> back, std::array<V3, 4> front) {
        CarMeshRecord& m = Mesh(name);
        V3 centre{};
        for (int k = 0; k < 4; ++k) centre = centre + back[k] + front[k];
        centre = centre * 0.125f;
        auto face = [&](V3 a, V3 b, V3 c, V3 d) {
            const V3 mid = (a + b + c + d) * 0.25f;
            Quad(m, {a, b, c, d}, mid - centre);
        };
        face(back[0], back[1], back[2], back[3]);
        face(front[0], front[1], front[2], front[3]);
        face(back[0], back[3], front[3], front[0]);    // left
        face(back[1], front[1], front[2], back[2]);    // right
        face(back[3], back[2], front[2], front[3]);    // top
        face(back[0], front[0], front[1], back[1]);    // bottom
    }

    // An axis-aligned box from its minimum and maximum corners.
    void Box(const std::string& name, V3 lo, V3 hi) {
        Hexa(name, {V3{lo.x, lo.y, lo.z}, V3{hi.x, lo.y, lo.z}, V3{hi.x, hi.y, lo.z}, V3{lo.x, hi.y, lo.z}},
             {V3{lo.x, lo.y, hi.z}, V3{hi.x, lo.y, hi.z}, V3{hi.x, hi.y, hi.z}, V3{lo.x, hi.y, hi.z}});
    }

    // A cross-section of half width w from y = bottom to y = top at z, centred on x = cx.
    struct Section {
        float z, w, bottom, top, cx = 0.0f;
    };
    // Hexahedra between consecutive sections, listed from the rear forwards.
    void Loft(const std::string& name, std::initializer_list<Section> sections) {
        const Section* prev = nullptr;
        for (const Section& s : sections) {
            if (prev) Hexa(name, Corners(*prev), Corners(s));
            prev = &s;
        }
    }

    // A square beam of side t from a to b.
    void Rod(const std::string& name, V3 a, V3 b, float t) {
        const V3 axis = Unit(b - a);
        const V3 side = Unit(Cross(std::fabs(axis.y) > 0.9f ? V3{1, 0, 0} : V3{0, 1, 0}, axis)) * (t * 0.5f);
        const V3 up = Unit(Cross(axis, side)) * (t * 0.5f);
        auto ring = [&](V3 c) {
            return std::array<V3, 4>{c - side - up, c + side - up, c + side + up, c - side + up};
        };
        Hexa(name, ring(a), ring(b));
    }

    // A wheel about the hub: tyre tread and sidewalls in Rubber, recessed rim faces and barrels in Rim.
    void Wheel(const std::string& part, V3 hub, float halfWidth) {
        constexpr int Segments = 40;
        constexpr float Tyre = 0.365f, Bead = 0.262f, Recess = 0.012f, Cap = 0.05f;
        CarMeshRecord& rubber = Mesh(part + "::Rubber");
        CarMeshRecord& rim = Mesh(part + "::Rim");
        auto at = [&](float x, float r, float a) { return V3{hub.x + x, hub.y + r * std::sin(a), hub.z + r * std::cos(a)}; };
        for (int j = 0; j < Segments; ++j) {
            const float a0 = j * 2.0f * Pi / Segments, a1 = (j + 1) * 2.0f * Pi / Segments;
            const V3 n0{0, std::sin(a0), std::cos(a0)}, n1{0, std::sin(a1), std::cos(a1)};
            const V3 mid = Unit(n0 + n1);
            const std::array<V3, 4> tread{n0, n1, n1, n0};
            Quad(rubber, {at(-halfWidth, Tyre, a0), at(-halfWidth, Tyre, a1), at(halfWidth, Tyre, a1), at(halfWidth, Tyre, a0)},
                 mid, &tread);
            const std::array<V3, 4> inward{n0 * -1.0f, n1 * -1.0f, n1 * -1.0f, n0 * -1.0f};
            for (float s : {-1.0f, 1.0f}) {
                const float face = s * halfWidth, inner = s * (halfWidth - Recess);
                Quad(rubber, {at(face, Bead, a0), at(face, Bead, a1), at(face, Tyre, a1), at(face, Tyre, a0)}, V3{s, 0, 0});
                Quad(rim, {at(face, Bead, a0), at(face, Bead, a1), at(inner, Bead, a1), at(inner, Bead, a0)}, mid * -1.0f,
                     &inward);
                Quad(rim, {at(inner, Cap, a0), at(inner, Cap, a1), at(inner, Bead, a1), at(inner, Bead, a0)}, V3{s, 0, 0});
                Quad(rim, {at(inner, 0.0f, a0), at(inner, 0.0f, a1), at(inner + s * 0.01f, Cap, a1), at(inner + s * 0.01f, Cap, a0)},
                     V3{s, 0, 0});
            }
        }
        // Five spokes on each face, so the spin shows.
        for (float s : {-1.0f, 1.0f}) {
            const float x = s * (halfWidth - Recess + 0.002f);
            for (int k = 0; k < 5; ++k) {
                const float a = k * 2.0f * Pi / 5.0f;
                Rod(part + "::Rim", at(x, Cap, a), at(x, Bead - 0.01f, a), 0.02f);
            }
        }
    }

    std::deque<CarMeshRecord> meshes;

private:
    static std::array<V3, 4> Corners(const Section& s) {
        return {V3{s.cx - s.w, s.bottom, s.z}, V3{s.cx + s.w, s.bottom, s.z}, V3{s.cx + s.w, s.top, s.z},
                V3{s.cx - s.w, s.top, s.z}};
    }

    static void Emit(CarMeshRecord& m, const std::array<V3, 4>& p, const std::array<V3, 4>& n) {
        const int base = m.VertexCount();
        const V3 u = Unit(p[1] - p[0]);
        for (int k = 0; k < 4; ++k) {
            const V3 q = p[k];
            const V3 nn = Unit(n[k]);
            // Texture coordinates from the position, two repeats a metre, across the face's main direction.
            const float tu = Dot(q, u) * 2.0f, tv = Dot(q, Unit(Cross(nn, u))) * 2.0f;
            m.vertices.insert(m.vertices.end(), {q.x, q.y, q.z, nn.x, nn.y, nn.z, tu, tv});
        }
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }

    std::map<std::string, std::size_t> index;
};

}  // namespace

std::vector<CarMeshRecord> FormulaCarMeshes() {
    Builder b;
    const std::string paint = "Body::Papaya", accent = "Body::Accent", carbon = "Body::Carbon";

    // Nose and monocoque up to the cockpit opening, rising from the tip.
    b.Loft(paint, {{0.55f, 0.30f, 0.12f, 0.80f}, {1.10f, 0.24f, 0.14f, 0.76f}, {1.90f, 0.15f, 0.17f, 0.55f},
                   {2.68f, 0.07f, 0.20f, 0.33f}});
    // Cockpit sides around the opening, with the seat and floor of the tub inside.
    for (float s : {-1.0f, 1.0f})
        b.Loft(paint, {{-0.40f, 0.05f, 0.12f, 0.70f, s * 0.25f}, {0.55f, 0.05f, 0.12f, 0.78f, s * 0.25f}});
    b.Box(carbon, {-0.20f, 0.12f, -0.40f}, {0.20f, 0.30f, 0.55f});
    b.Box(carbon, {-0.20f, 0.12f, -0.40f}, {0.20f, 0.62f, -0.30f});
    // Engine cover with the airbox behind the driver, tapering to the gearbox.
    b.Loft(paint, {{-2.05f, 0.09f, 0.18f, 0.42f}, {-1.40f, 0.20f, 0.12f, 0.60f}, {-0.75f, 0.28f, 0.12f, 0.86f},
                   {-0.40f, 0.30f, 0.12f, 0.97f}});
    b.Box(carbon, {-0.10f, 0.82f, -0.42f}, {0.10f, 0.95f, -0.36f});  // airbox intake
    b.Loft(accent, {{-1.50f, 0.012f, 0.60f, 0.92f}, {-0.45f, 0.012f, 0.86f, 0.985f}});  // engine cover fin edge
    // Sidepods, undercut at the front and tapering down to the rear.
    for (float s : {-1.0f, 1.0f}) {
        b.Loft(paint, {{-1.45f, 0.10f, 0.16f, 0.40f, s * 0.38f},
                       {-0.60f, 0.20f, 0.14f, 0.56f, s * 0.52f},
                       {0.35f, 0.22f, 0.22f, 0.60f, s * 0.56f}});
        b.Box(carbon, {s * 0.56f - 0.13f, 0.40f, 0.34f}, {s * 0.56f + 0.13f, 0.57f, 0.37f});  // intake
        b.Rod(accent, V3{s * 0.79f, 0.50f, 0.34f}, V3{s * 0.60f, 0.50f, -0.55f}, 0.03f);  // pod stripe
    }
    // Floor, plank and diffuser.
    b.Box(carbon, {-0.80f, 0.04f, -1.80f}, {0.80f, 0.08f, 1.05f});
    b.Loft(carbon, {{-2.40f, 0.55f, 0.10f, 0.24f}, {-1.80f, 0.60f, 0.04f, 0.08f}});
    // Front wing: main plane, two flaps, endplates, and the pylons to the nose.
    b.Box(carbon, {-0.95f, 0.07f, 2.35f}, {0.95f, 0.10f, 2.74f});
    b.Loft(accent, {{2.18f, 0.93f, 0.16f, 0.19f}, {2.36f, 0.93f, 0.11f, 0.14f}});
    b.Loft(paint, {{2.04f, 0.93f, 0.22f, 0.25f}, {2.19f, 0.93f, 0.17f, 0.20f}});
    for (float s : {-1.0f, 1.0f}) {
        b.Box(paint, {s * 0.95f - 0.012f, 0.05f, 2.02f}, {s * 0.95f + 0.012f, 0.33f, 2.74f});
        b.Rod(carbon, V3{s * 0.06f, 0.10f, 2.45f}, V3{s * 0.06f, 0.24f, 2.40f}, 0.03f);
    }
    // Rear wing: main plane, flap, endplates, swan-neck pillar and beam wing.
    b.Loft(carbon, {{-2.72f, 0.50f, 0.76f, 0.80f}, {-2.40f, 0.50f, 0.78f, 0.83f}});
    b.Loft(accent, {{-2.70f, 0.50f, 0.90f, 0.95f}, {-2.52f, 0.50f, 0.86f, 0.89f}});
    b.Box(carbon, {-0.45f, 0.38f, -2.55f}, {0.45f, 0.41f, -2.38f});
    for (float s : {-1.0f, 1.0f}) b.Box(paint, {s * 0.51f - 0.012f, 0.32f, -2.74f}, {s * 0.51f + 0.012f, 0.98f, -2.26f});
    b.Rod(carbon, V3{0, 0.40f, -2.05f}, V3{0, 0.78f, -2.50f}, 0.04f);
    // Exhaust.
    b.Rod("Body::Chrome", V3{0, 0.40f, -2.02f}, V3{0, 0.42f, -2.16f}, 0.06f);

    // Suspension: wishbones and push rods from the chassis to each hub.
    for (int w = 0; w < 4; ++w) {
        const float x = (w % 2 == 0) ? -0.95f : 0.95f, z = w < 2 ? 1.48f : -1.42f, s = x < 0 ? -1.0f : 1.0f;
        const float inner = w < 2 ? 0.20f : 0.25f, hub = w < 2 ? 0.80f : 0.76f;
        for (float dz : {-0.18f, 0.18f}) {
            b.Rod(carbon, V3{s * inner, 0.30f, z + dz}, V3{s * hub, 0.30f, z}, 0.025f);
            b.Rod(carbon, V3{s * inner, 0.52f, z + dz}, V3{s * hub, 0.48f, z}, 0.025f);
        }
    }

    // Halo over the cockpit opening: a ring of rods and its centre pillar.
    const std::array<V3, 7> ring = {V3{-0.26f, 0.72f, -0.32f}, V3{-0.27f, 0.90f, -0.18f}, V3{-0.20f, 0.95f, 0.18f},
                                    V3{0.0f, 0.96f, 0.34f},    V3{0.20f, 0.95f, 0.18f},   V3{0.27f, 0.90f, -0.18f},
                                    V3{0.26f, 0.72f, -0.32f}};
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) b.Rod("HaloPillar::Carbon", ring[k], ring[k + 1], 0.045f);
    b.Rod("HaloPillar::Carbon", V3{0.0f, 0.79f, 0.66f}, ring[3], 0.05f);

    // Mirrors on stalks beside the cockpit.
    for (float s : {-1.0f, 1.0f}) {
        b.Rod("Mirrors::Carbon", V3{s * 0.28f, 0.74f, 0.50f}, V3{s * 0.42f, 0.80f, 0.45f}, 0.02f);
        b.Box("Mirrors::Papaya", {s * 0.48f - 0.07f, 0.77f, 0.42f}, {s * 0.48f + 0.07f, 0.84f, 0.47f});
    }

    // Open wheels, front ones narrower.
    const char* names[] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    for (int w = 0; w < 4; ++w)
        b.Wheel(names[w], V3{(w % 2 == 0) ? -0.95f : 0.95f, 0.368f, w < 2 ? 1.48f : -1.42f}, w < 2 ? 0.15f : 0.185f);
    return {std::make_move_iterator(b.meshes.begin()), std::make_move_iterator(b.meshes.end())};
}

}  // namespace KagiroRacing
