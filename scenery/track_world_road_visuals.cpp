/*
 * Builds the ground and what is painted on it: a coarse height grid around the circuit, the road
 * with its kerbs and run-off, the markings and the pit lane. Positions are mostly given as
 * distance along the lap, sideways offset and height, which P turns into world points, and the
 * geometry is appended to one batch per material. Ribbon lays a strip one sample step long, and
 * Road joins such strips round the lap. The strips overlap, so small height differences, not the
 * order of calls, decide which surface shows. Terrain follows the centre line's height and is then
 * pressed down along road and pit lane.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/math/mathf.h"
#include "track/circuit.h"
#include "scenery/art.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

// Thresholds for curvature. Read as one over the radius, Sharp is a bend tighter than about 111,
// Traces 200 and Kerb 556. Since Kerb < Traces < Sharp, a sharp bend also passes the tests for
// kerbs and rubber.
constexpr float Sharp = 0.009f;
constexpr float Kerb = 0.0018f;
constexpr float Traces = 0.005f;

// The range is in sample indices, so it holds only for this circuit's present sampling. It
// encloses the samples 1540 to 1585 where Bridge puts deck and piers. Terrain leaves these samples
// out, as the ground would otherwise rise towards the deck over the lower road.
bool UnderBridge(const Circuit& c, int i) {
    return c.Definition().Id == "kagiro" && i >= 1501 && i <= 1609;
}

}  // namespace

// Lays one quad from s to s + Step() between the offsets a and b, negative being left. a must be
// the smaller one: the corners run forward, then right, and swapping the offsets would turn the
// face down.
void TrackWorld::Ribbon(const std::string& mat, float s, float a, float b, float up) {
    const float s2 = s + c.Step();
    if (mat == "pavement" && CoversLowerRoad(s, a, b, up)) return;
    float a0 = a, b0 = b, a1 = a, b1 = b;
    // On expansion circuits grass and gravel stop at the rails, whose distance can differ at the
    // two ends. With a = 8, b = 29 and a right rail at 20, the strip runs from 8 to 20; with the
    // rail at 6 both offsets become 6 and nothing is left.
    if (c.Definition().Expansion() && (mat == "grass" || mat == "gravel")) {
        const RailContour& contour = world.barriers.contour;
        const float l0 = contour.Edge(s, -1), r0 = contour.Edge(s, 1);
        const float l1 = contour.Edge(s2, -1), r1 = contour.Edge(s2, 1);
        a0 = std::clamp(a, -l0, r0);
        b0 = std::clamp(b, -l0, r0);
        a1 = std::clamp(a, -l1, r1);
        b1 = std::clamp(b, -l1, r1);
        // Dropped only when both ends have closed; with one end open the strip tapers to a point.
        if (std::fabs(b0 - a0) < 0.001f && std::fabs(b1 - a1) < 0.001f) return;
    }
    B(mat).Quad(P(s, a0, up), P(s2, a1, up), P(s2, b1, up), P(s, b0, up), Vector2(a * 0.2f, s * 0.2f),
                Vector2(a * 0.2f, s2 * 0.2f), Vector2(b * 0.2f, s2 * 0.2f), Vector2(b * 0.2f, s * 0.2f));
}

// Tells whether a strip would lie over a lower stretch of road. The strip's middle is compared
// with the centre-line samples, within a radius made of half the strip width, one step, half the
// road width and 1 spare.
bool TrackWorld::CoversLowerRoad(float s, float a, float b, float up) const {
    const float step = c.Step();
    const float length = c.Length();
    const Vector3 m = P(s + step * 0.5f, (a + b) * 0.5f, up);
    const float r = std::fabs(b - a) * 0.5f + step + c.HalfWidth() + 1.0f;
    const auto& points = c.Points();
    for (int i = 0; i < c.Count(); ++i) {
        // The gap along the lap is computed as an angle so that it wraps at the start line. With
        // length 5000, s = 4990 and a sample at 10, the angle is -358.56, wrapped to 1.44, which
        // is 20 along the lap. Gaps below 35 are the strip's own stretch of road and are skipped.
        float d = (static_cast<float>(i) * step / length - s / length) * 360.0f;
        d -= 360.0f * std::floor(d / 360.0f);
        if (d > 180.0f) d -= 360.0f;
        if (length * std::fabs(d) / 360.0f < 35.0f) continue;
        const Vector3 p = points[i];
        // A sample counts only if it lies more than 12 cm lower, so road at the same level does
        // not suppress the strip.
        if (p.y >= m.y - 0.12f) continue;
        const float dx = p.x - m.x, dz = p.z - m.z;
        if (std::sqrt(dx * dx + dz * dz) < r) return true;
    }
    return false;
}

// Lowers the grid heights it visits around the segment a to b to at most 0.35 under its lower end.
// Because it takes the minimum, heights are never raised, and overlapping segments give the same
// result in any order.
void TrackWorld::ClearTerrainCells(std::vector<std::vector<float>>& grid, int cellsX, int cellsZ, Vector3 origin,
                                   float cell, Vector3 a, Vector3 b, float radius) {
    auto index = [&](float value, float start, int count) {
        // Clamping keeps the index inside the grid even where the widened box reaches past its
        // border.
        return std::clamp(static_cast<int>(std::floor((value - start) / cell)), 0, count - 1);
    };
    const int x0 = index(std::min(a.x, b.x) - radius, origin.x, cellsX);
    const int x1 = index(std::max(a.x, b.x) + radius, origin.x, cellsX);
    const int z0 = index(std::min(a.z, b.z) - radius, origin.z, cellsZ);
    const int z1 = index(std::max(a.z, b.z) + radius, origin.z, cellsZ);
    const float floor = std::min(a.y, b.y) - 0.35f;
    for (int j = x0; j <= x1; ++j)
        for (int k = z0; k <= z1; ++k) grid[j][k] = std::min(grid[j][k], floor);
}

// Builds the ground in three passes: a height for each grid corner from the nearest centre-line
// sample, the lowering along road and pit lane, then one quad per cell. The lowering must come
// before the quads, which copy the heights.
void TrackWorld::Terrain() {
    const auto& points = c.Points();
    const int n = c.Count();
    if (n == 0) return;
    float minX = points[0].x, maxX = points[0].x, minZ = points[0].z, maxZ = points[0].z;
    for (const Vector3& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    constexpr float Cell = 28.0f;
    const Vector3 origin(minX - 600.0f, 0.0f, minZ - 600.0f);
    // Rounded up so that the last corner lies at or beyond the 600 margin: an extent of 1000 gives
    // 2200 / 28 = 78.6, so 79 cells and 80 corners.
    const int nx = static_cast<int>(std::ceil((maxX + 600.0f - origin.x) / Cell));
    const int nz = static_cast<int>(std::ceil((maxZ + 600.0f - origin.z) / Cell));
    const bool street = c.Definition().Street();

    std::vector<int> samples;
    // Every sixth sample is enough for a grid this coarse and shortens the search, which runs over
    // the whole list for each corner.
    for (int i = 0; i < n; i += 6)
        if (!UnderBridge(c, i)) samples.push_back(i);

    std::vector<std::vector<float>> grid(nx + 1, std::vector<float>(nz + 1, 0.0f));
    for (int j = 0; j <= nx; ++j) {
        for (int k = 0; k <= nz; ++k) {
            const float x = origin.x + Cell * static_cast<float>(j);
            const float z = origin.z + Cell * static_cast<float>(k);
            float best = 3.4028235e38f;
            float t = 0.0f;
            for (int i : samples) {
                const float dx = points[i].x - x, dz = points[i].z - z;
                const float squared = dx * dx + dz * dz;
                if (squared < best) {
                    best = squared;
                    t = points[i].y;
                }
            }
            const float d = std::sqrt(best);
            if (street) {
                // The sea bed is flat at -12. Land falls by 0.025 per unit of distance, by 5 at
                // most, and does not go below 3.35 here. Trees repeats this formula, so both must
                // change together.
                grid[j][k] = OverSea(Vector3(x, 0.0f, z)) ? -12.0f
                                                          : std::max(3.35f, t - 1.6f - std::min(0.025f * d, 5.0f));
            } else {
                const float noise = engine::Mathf::PerlinNoise(x * 0.006f + 200.0f, z * 0.006f + 200.0f);
                // Ground falls away from the road by up to 7, and hills fade in beyond 50. At d =
                // 100 the height is t - 1.6 - 4 + 15 * noise; from d = 180 the noise has its full
                // weight of 39.
                grid[j][k] = t - 1.6f - std::min(0.04f * d, 7.0f) + std::clamp(d - 50.0f, 0.0f, 130.0f) * noise * 0.3f;
            }
        }
    }

    const float h = c.HalfWidth();
    // Wrap joins the last sample to the first, so the closing segment is lowered too.
    for (int i = 0; i < n; ++i)
        ClearTerrainCells(grid, nx, nz, origin, Cell, points[i], points[c.Wrap(i + 1)], h + 2.0f);
    const PitLane& pit = c.Pit();
    for (float s = pit.Entry(); s < pit.Exit(); s += c.Step())
        ClearTerrainCells(grid, nx, nz, origin, Cell, P(s, pit.Center(s)), P(s + c.Step(), pit.Center(s + c.Step())),
                          pit.Width() + 2.0f);

    MeshBatch& ground = B(street ? "pavement" : "grass");
    auto corner = [&](int j, int k) {
        return Vector3(origin.x + Cell * static_cast<float>(j), grid[j][k], origin.z + Cell * static_cast<float>(k));
    };
    auto texture = [](Vector3 p) { return Vector2(p.x * 0.12f, p.z * 0.12f); };
    for (int j = 0; j < nx; ++j) {
        for (int k = 0; k < nz; ++k) {
            // The corners run along z, then x, the same turning sense as in Ribbon, so the ground
            // faces up.
            const Vector3 a = corner(j, k), b = corner(j, k + 1), d = corner(j + 1, k + 1), e = corner(j + 1, k);
            ground.Quad(a, b, d, e, texture(a), texture(b), texture(d), texture(e));
        }
    }
}

// Returns where sharp bends begin, more than 210 apart, so the 150 board of one lies at least 60
// past the start of the one before. Starting last at -150 rules out bends up to s = 60. A bend
// still sharp more than 210 later is listed again.
std::vector<float> TrackWorld::BrakingCorners() const {
    std::vector<float> corners;
    const auto& curvature = c.Curvatures();
    float last = -150.0f;
    for (int i = 1; i <= c.Count() - 2; ++i) {
        const float s = static_cast<float>(i) * c.Step();
        if (curvature[i] > Sharp && s - last > 210.0f) {
            corners.push_back(s);
            last = s;
        }
    }
    return corners;
}

void TrackWorld::Road() {
    const TrackDefinition& definition = c.Definition();
    const bool street = definition.Street();
    const bool expansion = definition.Expansion();
    const float h = c.HalfWidth();
    const float barrier = definition.Barrier;
    const auto& curvature = c.Curvatures();

    for (int i = 0; i < c.Count(); ++i) {
        const float s = static_cast<float>(i) * c.Step();
        const float k = curvature[i];
        // Street circuits are never treated as sharp here, so they get no gravel.
        const bool sharp = k > Sharp && !street;
        const bool bridge = c.IsBridge(i);
        Ribbon("road", s, -h, h, 0.06f);
        if (k > Traces) {
            // The two rubber tracks, 0.36 wide, drift together up to 1.2 to either side of the
            // centre line.
            const float o = 1.2f * std::sin(0.004f * s);
            Ribbon("rubbered", s, o - 1.0f, o - 0.64f, 0.067f);
            Ribbon("rubbered", s, o + 0.64f, o + 1.0f, 0.067f);
        }
        Ribbon("white", s, -h + 0.15f, -h + 0.32f, 0.075f);
        Ribbon("white", s, h - 0.32f, h - 0.15f, 0.075f);
        for (int side : {-1, 1}) {
            // A right-side range a..b is mirrored to -b..-a so that every strip faces up.
            auto strip = [&](const std::string& mat, float a, float b, float up) {
                if (side > 0)
                    Ribbon(mat, s, a, b, up);
                else
                    Ribbon(mat, s, -b, -a, up);
            };
            const bool kerb = k > Kerb;
            if (kerb) {
                // Bit 1 of the index changes every two samples: 0 and 1 are red, 2 and 3 white.
                strip((i & 2) == 0 ? "red" : "white", h, h + 1.1f, 0.09f);
                if (!street) strip("green", h + 1.1f, h + 3.5f, 0.055f);
            }
            // A bridge sample keeps road, lines and kerbs but gets no ground beside it, which
            // would hang in the air.
            if (bridge) continue;
            // Ordinary circuits lay grass to the barrier and gravel 5 mm above it. Expansion
            // circuits put grass, gravel and grass side by side at one height, so these strips
            // must not overlap.
            if (!(sharp && expansion)) strip(street ? "pavement" : "grass", h, barrier, -0.025f);
            if (sharp && !expansion) strip("gravel", h + 3.5f, 29.0f, -0.02f);
            if (sharp && expansion) {
                strip("grass", h, h + 3.5f, -0.02f);
                strip("gravel", h + 3.5f, 29.0f, -0.02f);
                if (barrier > 29.0f) strip("grass", 29.0f, barrier, -0.02f);
            }
        }
    }

    // The chequered start line.
    const Quaternion start = c.Rotation(0.0f);
    // Sixteen squares of 0.775 cover 12.4, from -6.2 to 6.2; 0.3875 is half a square, since boxes
    // are placed by their centre.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 16; ++column)
            B((column + row) % 2 == 0 ? "white" : "dark")
                .Box(P(static_cast<float>(row) * 0.65f, -6.2f + 0.3875f + static_cast<float>(column) * 0.775f, 0.085f),
                     Vector3(0.775f, 0.015f, 0.65f), start);

    // The painted grid slots.
    for (int slot = 0; slot < 12; ++slot) {
        // Negative s is before the start line: slot 0 is at -14 and slot 11 at -102, on
        // alternating sides.
        const float s = -14.0f - 8.0f * static_cast<float>(slot);
        const float side = slot % 2 == 0 ? -2.3f : 2.3f;
        const Quaternion r = c.Rotation(s);
        MeshBatch& white = B("white");
        white.Box(P(s, side, 0.09f), Vector3(2.3f, 0.016f, 0.12f), r);
        white.Box(P(s - 1.0f, side - 1.15f, 0.09f), Vector3(0.1f, 0.015f, 2.0f), r);
        white.Box(P(s - 1.0f, side + 1.15f, 0.09f), Vector3(0.1f, 0.015f, 2.0f), r);
    }

    // Braking boards before the tight corners.
    for (float corner : BrakingCorners()) {
        for (int d : {150, 100, 50}) {
            const float s = corner - static_cast<float>(d);
            const Quaternion r = c.Rotation(s);
            const Vector3 board = P(s, -12.0f, 1.2f);
            B("white").Box(board, Vector3(1.5f, 1.35f, 0.12f), r);
            // Moved 0.075 towards oncoming cars, past the board's half thickness of 0.06.
            Art::Label("Braking board", std::to_string(d), board - c.Direction(s) * 0.075f, r, 0.12f,
                       Color(0.0f, 0.0f, 0.0f, 1.0f), root);
        }
    }
}

// Lays the lane from Entry to Exit in steps, w being its half width. At 0.085 it covers the main
// road and its white lines (0.06 and 0.075) where they overlap, and its own markings lie higher
// still.
void TrackWorld::PitRoad() {
    const PitLane& pit = c.Pit();
    const float w = pit.Width();
    const float step = c.Step();
    auto center = [&](float s) { return pit.Center(s); };

    for (float s = pit.Entry(); s < pit.Exit(); s += step) {
        const float s2 = s + step;
        B("road").Quad(P(s, center(s) - w, 0.085f), P(s2, center(s2) - w, 0.085f), P(s2, center(s2) + w, 0.085f),
                       P(s, center(s) + w, 0.085f));
        B("white").Beam(P(s, center(s) + w - 0.15f, 0.1f), P(s2, center(s2) + w - 0.15f, 0.1f), 0.12f, 0.02f);
        // The apron exists only between the end of the entry and the start of the exit. It reaches
        // 8 past the barrier, up to the garage fronts.
        if (s >= pit.EntryEnd() && s < pit.ExitStart())
            Ribbon("pavement", s, pit.OuterLimit() + 0.5f, pit.Barrier() + 8.0f, 0.025f);
    }

    // Arrows every 22: a shaft from 2.8 behind to 2.8 ahead, and two strokes that start 1.25 to
    // the sides and meet at its tip.
    for (float s = pit.Entry() + 12.0f; s < pit.Exit() - 10.0f; s += 22.0f) {
        const float m = center(s);
        const Vector3 tip = P(s + 2.8f, m, 0.115f);
        MeshBatch& white = B("white");
        white.Beam(P(s - 2.8f, m, 0.115f), tip, 0.24f, 0.025f);
        white.Beam(P(s, m - 1.25f, 0.115f), tip, 0.24f, 0.025f);
        white.Beam(P(s, m + 1.25f, 0.115f), tip, 0.24f, 0.025f);
    }

    for (int team = 0; team < 8; ++team) {
        const float d = pit.BoxDistance(team);
        const float side = pit.BoxLateral();
        const Quaternion r = c.Rotation(d);
        MeshBatch& concrete = B("concrete");
        concrete.Box(P(d - 6.0f, side, 0.115f), Vector3(4.4f, 0.018f, 0.09f), r);
        concrete.Box(P(d + 6.0f, side, 0.115f), Vector3(4.4f, 0.018f, 0.09f), r);
        concrete.Box(P(d, side - 2.2f, 0.115f), Vector3(0.08f, 0.018f, 12.0f), r);
        concrete.Box(P(d, side + 2.2f, 0.115f), Vector3(0.08f, 0.018f, 12.0f), r);
    }

    for (float s : {pit.Entry() + 20.0f, pit.Exit() - 40.0f}) {
        const Vector3 board = P(s, center(s) + 6.0f, 2.6f);
        B("green").Box(board, Vector3(6.0f, 1.4f, 0.16f), c.Rotation(s));
        // The sign of s selects the text, so this relies on the entry board lying before the start
        // line and the exit board at or after it.
        Art::Label("Pit direction", s < 0.0f ? "PIT ENTRY  >" : "<  PIT EXIT", board - c.Direction(s) * 0.1f,
                   c.Rotation(s), 0.11f, Color(1.0f, 1.0f, 1.0f, 1.0f), root);
    }
}

}  // namespace KagiroRacing
