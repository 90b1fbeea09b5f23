/*
 * Lays out scenery as plain data from a circuit's centre line; varied sizes and positions are
 * hashed from an index, so the same circuit gives the same layout. There are two separate paths.
 * For the harbour town, the water outline is made first, because the building layout takes it as
 * an argument and tests its footprints against it. For imported scenery, a height grid is filled,
 * carved down below the road and paddock, and only then turned into triangles and read to set
 * stands, halls and trees on the ground. Both paths measure distance in the horizontal plane, with
 * negative laterals on the left of the track.
 */
#include "tools/scenery/circuit_scenery_design.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/math/mathf.h"
#include "engine/math/vector3.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "track/track_definition.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {

// Horizontal distance from p to the centre-line polygon.
float RoadDistance(const Circuit& c, Vector3 p) {
    // Measures to the segments between samples, not just to the samples, and Wrap joins the last
    // point to the first to close the lap. Squared distances are compared, so one root at the end
    // is enough.
    const auto& points = c.Points();
    float best = 1e30f;
    for (int i = 0; i < c.Count(); ++i) {
        const Vector3 a = points[i], b = points[c.Wrap(i + 1)];
        const float dx = b.x - a.x, dz = b.z - a.z;
        // The lower bound keeps two coincident samples from causing a division by zero.
        const float squared = std::max(1e-4f, dx * dx + dz * dz);
        // t is the position of p's projection along the segment. For a segment from x 0 to x 10
        // and p at x 14, 140 / 100 clamps to 1, so the end point counts as nearest.
        const float t = std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / squared, 0.0f, 1.0f);
        const float ex = p.x - (a.x + dx * t), ez = p.z - (a.z + dz * t);
        best = std::min(best, ex * ex + ez * ez);
    }
    return std::sqrt(best);
}

// The nearest centre-line sample in the horizontal plane (its height and distance).
void NearestSample(const Circuit& c, float x, float z, int stride, float& height, float& distance) {
    const auto& points = c.Points();
    float best = 1e30f;
    // A stride above 1 skips samples for speed at the cost of accuracy. The height is written only
    // when a sample is found, so callers set it beforehand.
    for (int i = 0; i < c.Count(); i += stride) {
        const float dx = points[i].x - x, dz = points[i].z - z;
        const float d = dx * dx + dz * dz;
        if (d < best) {
            best = d;
            height = points[i].y;
        }
    }
    distance = std::sqrt(best);
}

// Even-odd test on a flat list of x, z pairs: each edge crossed by a ray towards larger x flips
// the answer. The ring closes itself because j starts at the last vertex, so the first vertex must
// not be repeated for that purpose.
bool InsidePolygon(const std::vector<float>& xz, float x, float z) {
    const int count = static_cast<int>(xz.size() / 2);
    bool inside = false;
    for (int k = 0, j = count - 1; k < count; j = k++) {
        const float xk = xz[2 * k], zk = xz[2 * k + 1], xj = xz[2 * j], zj = xz[2 * j + 1];
        // The strict comparison on both ends counts a vertex shared by two edges once, and skips
        // edges of constant z, so zj - zk is never zero in the division.
        if ((z < zj) != (z < zk) && x < xk + (z - zk) * (xj - xk) / (zj - zk)) inside = !inside;
    }
    return inside;
}

// Rounds to hundredths, so 12.346 becomes 12.35.
float Rounded(float v) { return std::round(v * 100.0f) / 100.0f; }

// Appends three vertices of six floats each, position then normal. Vertices are not shared between
// triangles, which gives flat shading, and the order of a, b, c decides which way the normal
// points.
void Triangle(SceneryMeshRecord& mesh, Vector3 a, Vector3 b, Vector3 c) {
    Vector3 n = Vector3::Cross(b - a, c - a);
    const float length = n.Magnitude();
    // A triangle with almost no area has no usable normal, so it gets straight up instead of a
    // division by nearly zero.
    n = length > 1e-9f ? n / length : Vector3(0, 1, 0);
    for (const Vector3& p : {a, b, c}) mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
}

// A box as twelve outward triangles: centre, full size, turned by yaw (radians) about the vertical.
void Block(SceneryMeshRecord& mesh, Vector3 centre, Vector3 size, float yaw) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // The bits of k choose the corner: 1 for +x, 2 for +y, 4 for +z. Corner 5 is therefore +x, -y,
    // +z before the turn.
    auto corner = [&](int k) {
        const float x = (k & 1 ? 0.5f : -0.5f) * size.x, y = (k & 2 ? 0.5f : -0.5f) * size.y,
                    z = (k < 4 ? -0.5f : 0.5f) * size.z;
        // The turn sends the local z axis to (sin yaw, cos yaw) in x and z, so a yaw of
        // atan2(direction.x, direction.z) lines the box's length up with a direction.
        return centre + Vector3(x * cy + z * sy, y, -x * sy + z * cy);
    };
    // The corner order sets the outward normals. In the first face, 0 to 2 is +y and 0 to 3 is +x
    // +y, whose cross product points to -z, the side that face is on.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4}};
    for (const auto& f : faces) {
        Triangle(mesh, corner(f[0]), corner(f[1]), corner(f[2]));
        Triangle(mesh, corner(f[0]), corner(f[2]), corner(f[3]));
    }
}

// A crown of a wood: a four-sided cone from a square base.
void Cone(SceneryMeshRecord& mesh, Vector3 base, float radius, float height) {
    const Vector3 top = base + Vector3(0, height, 0);
    const Vector3 c[4] = {base + Vector3(-radius, 0, -radius), base + Vector3(-radius, 0, radius),
                          base + Vector3(radius, 0, radius), base + Vector3(radius, 0, -radius)};
    // Only the four sloping sides are made, so the cone is open underneath. The corners run in the
    // order that turns the normals outwards and up.
    for (int k = 0; k < 4; ++k) Triangle(mesh, c[k], c[(k + 1) % 4], top);
}

// Scrambles the bits so that neighbouring inputs give unrelated results. Changing a shift or a
// factor moves or resizes everything placed through Unit.
std::uint32_t Mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// A repeatable value in [0, 1). Callers pass an item's id as a and a different b for each
// property, so one item's properties vary independently. Dropping 8 bits leaves 24, which a float
// holds exactly, so the result cannot round up to 1.
float Unit(std::uint32_t a, std::uint32_t b) { return static_cast<float>(Mix(a * 0x9e3779b9u + b) >> 8) / 16777216.0f; }

}  // namespace

// Works in three passes: choose a near and far lateral for each row, shrink or drop rows while
// centre-line samples lie inside the outline, then emit the rounded ring and its triangles. The
// three parallel vectors must keep equal lengths and the same row order throughout.
WaterPolygon MonacoWater(const Circuit& c) {
    // The outline runs along the right of the track from s 2030 to 2790: at every distance, the widest run
    // of laterals (from 30 m out to 190 m) that keeps 26 m from every part of the circuit, so the water
    // stays off the road wherever the circuit comes back along the harbour, and off the pool deck.
    std::vector<float> distances, nears, fars;
    // Rows stand 20 m apart, 39 in all, and the extra 0.1 keeps the last one in despite float
    // error.
    for (float s = 2030.0f; s <= 2790.0f + 0.1f; s += 20.0f) {
        const bool pool = s > 2520.0f && s < 2620.0f;
        float bestStart = 0.0f, bestEnd = -1.0f, runStart = -1.0f;
        // Rows beside the pool deck start at 44 m instead of 30 m, which moves the near shore
        // outwards there.
        for (float lateral = pool ? 44.0f : 30.0f; lateral <= 190.0f + 0.1f; lateral += 3.0f) {
            const bool clear = RoadDistance(c, c.Point(s, lateral)) >= 26.0f;
            if (clear && runStart < 0.0f) runStart = lateral;
            // A run ends at the first blocked lateral, or at the last lateral tried, since no
            // later step would close it. If 30 to 60 is clear and 63 is blocked, the run is 30 to
            // 60.
            if ((!clear || lateral + 3.0f > 190.0f + 0.1f) && runStart >= 0.0f) {
                const float runEnd = clear ? lateral : lateral - 3.0f;
                // The initial width of -1 lets even a single clear lateral win, and the strict
                // comparison keeps the run nearer the track on a tie.
                if (runEnd - runStart > bestEnd - bestStart) bestStart = runStart, bestEnd = runEnd;
                runStart = -1.0f;
            }
        }
        // Rows with less than 6 m of clear width get a fixed 6 m strip, so the near and far edges
        // never meet or swap.
        if (bestEnd - bestStart < 6.0f) bestStart = 120.0f, bestEnd = 126.0f;
        distances.push_back(s);
        nears.push_back(bestStart);
        fars.push_back(bestEnd);
    }
    // The outline between two rows may still cut across the circuit where it curves: pull the far edge of
    // the rows nearest to any centre-line sample that falls inside, until none does.
    int rows = static_cast<int>(distances.size());
    // Walks the near edge forwards and the far edge backwards, which gives a ring that does not
    // cross between rows. It is rebuilt each round because the rows it reads by reference change.
    auto outline = [&] {
        std::vector<float> xz;
        for (int k = 0; k < rows; ++k) {
            const Vector3 p = c.Point(distances[k], nears[k]);
            xz.insert(xz.end(), {p.x, p.z});
        }
        for (int k = rows - 1; k >= 0; --k) {
            const Vector3 p = c.Point(distances[k], fars[k]);
            xz.insert(xz.end(), {p.x, p.z});
        }
        return xz;
    };
    // Each round deals with one centre-line sample inside the outline, the first one found, and
    // the cap of 400 guarantees an end.
    for (int round = 0; round < 400; ++round) {
        const std::vector<float> xz = outline();
        int wet = -1;
        for (int i = 0; i < c.Count() && wet < 0; ++i)
            if (InsidePolygon(xz, c.Points()[i].x, c.Points()[i].z)) wet = i;
        if (wet < 0) break;
        int nearest = 0;
        float best = 1e30f;
        for (int k = 0; k < rows; ++k) {
            const float d = Vector3::Distance(c.Point(distances[k], fars[k]), c.Points()[wet]);
            if (d < best) best = d, nearest = k;
        }
        bool pulled = false;
        // Pulls the nearest row and its neighbours in by 8 m, down to 6 m beyond the near edge.
        // With near 30 and far 40 the far edge goes to 36, and the next round finds no room left.
        // The flag is set before the change, so it tells whether any of these rows could still
        // move.
        for (int k = std::max(0, nearest - 1); k <= std::min(rows - 1, nearest + 1); ++k) {
            pulled |= fars[k] > nears[k] + 6.0f;
            fars[k] = std::max(nears[k] + 6.0f, fars[k] - 8.0f);
        }
        // A row whose near edge itself swings across the circuit goes.
        if (!pulled && rows > 3) {
            // All three vectors lose the same index and rows follows, or later lookups would mix
            // up rows. The check above stops removal at three rows.
            distances.erase(distances.begin() + nearest);
            nears.erase(nears.begin() + nearest);
            fars.erase(fars.begin() + nearest);
            --rows;
        }
    }
    std::vector<Vector3> in, out;
    for (int k = 0; k < rows; ++k) {
        in.push_back(c.Point(distances[k], nears[k]));
        out.push_back(c.Point(distances[k], fars[k]));
    }
    WaterPolygon water;
    const int m = static_cast<int>(in.size());
    for (const Vector3& p : in) water.xz.insert(water.xz.end(), {Rounded(p.x), Rounded(p.z)});
    // Far vertices are appended in reverse, so the list is itself a closed ring that InsidePolygon
    // can test, as the building layout does.
    for (int k = m - 1; k >= 0; --k) water.xz.insert(water.xz.end(), {Rounded(out[k].x), Rounded(out[k].z)});
    // Outer vertex of inner k is 2m - 1 - k; two triangles per strip cell.
    for (int k = 0; k + 1 < m; ++k) {
        // With four rows, row 0 has near vertex 0 and far vertex 7, and row 1 has 1 and 6, so the
        // first cell is made of 0, 1, 6 and 7.
        const int a = k, b = k + 1, bo = 2 * m - 2 - k, ao = 2 * m - 1 - k;
        // Counter-clockwise in x-z (x right, z up), so the sea drawn A, C, B faces up.
        water.triangles.insert(water.triangles.end(), {a, bo, b, a, ao, bo});
    }
    return water;
}

// Tries one building on each side every 24 m and keeps it only if its footprint clears the road,
// water, pits, tunnel and the buildings already kept. Earlier distances therefore win a contested
// spot, with the left side tried before the right.
CityData MonacoBuildings(const Circuit& c, const WaterPolygon& water) {
    const PitLane& pit = c.Pit();
    const float length = c.Length();
    CityData city;
    std::vector<std::vector<float>> placed;  // footprints so far, to keep buildings apart
    int count = 0;
    // Tests corners both ways, because a large footprint can surround a small one without having a
    // corner inside it.
    auto overlaps = [&](const std::vector<float>& xz) {
        auto inside = [](const std::vector<float>& poly, float x, float z) { return InsidePolygon(poly, x, z); };
        for (const auto& other : placed) {
            for (std::size_t k = 0; k + 1 < xz.size(); k += 2)
                if (inside(other, xz[k], xz[k + 1])) return true;
            for (std::size_t k = 0; k + 1 < other.size(); k += 2)
                if (inside(xz, other[k], other[k + 1])) return true;
        }
        return false;
    };
    for (float s = 0.0f; s < length; s += 24.0f) {
        // Distances in the second half of the lap become negative, as the pit range is tested
        // across the start line: on a 3000 m lap, 2900 becomes -100.
        const float signedS = s > length * 0.5f ? s - length : s;
        // The tunnel, with room for its walls and mouths.
        if (s > 1570.0f && s < 2000.0f) continue;
        for (const float side : {-1.0f, 1.0f}) {
            // The stands on the left at s -15 and 2510, the flags along the harbour, the pits on the right.
            if (side < 0 && std::abs(c.Delta(-15.0f, s)) < 95.0f) continue;
            if (side < 0 && std::abs(c.Delta(2510.0f, s)) < 65.0f) continue;
            if (side > 0 && s > 2000.0f && s < 2820.0f) continue;  // the harbour front
            // The left side gets an even id and the right side the next odd one: 96 and 97 at s
            // 48. Sizes thus depend on the place and not on how many buildings were kept before.
            const std::uint32_t id = static_cast<std::uint32_t>(s) * 2u + (side > 0 ? 1u : 0u);
            float nearLateral = 14.0f + 6.0f * Unit(id, 1);
            if (side > 0 && pit.InRange(signedS)) nearLateral = pit.Barrier() + 24.0f;
            const float depth = 14.0f + 16.0f * Unit(id, 2);
            // At most 21 m along the track, less than the 24 m step, so neighbours on a straight
            // keep a gap.
            const float along = 14.0f + 7.0f * Unit(id, 3);
            std::vector<float> xz;
            bool clear = true;
            // Corners in order round the footprint, with edge midpoints checked as well.
            const float corners[4][2] = {{-along / 2, nearLateral}, {along / 2, nearLateral},
                                         {along / 2, nearLateral + depth}, {-along / 2, nearLateral + depth}};
            const Vector3 anchor = c.Point(s, 0.0f);
            // The corners use the direction at s alone, so the footprint stays a rectangle on a
            // bend. That is why its edges are measured against the whole circuit afterwards.
            const Vector3 forward = c.Direction(s), right = c.Point(s, 1.0f) - anchor;
            for (int k = 0; k < 4 && clear; ++k) {
                const Vector3 p = anchor + forward * corners[k][0] + right * (side * corners[k][1]);
                xz.insert(xz.end(), {Rounded(p.x), Rounded(p.z)});
            }
            for (int k = 0; k < 4 && clear; ++k) {
                const int j = (k + 1) % 4;
                // Four points an edge give 16 in all; t = 1 is left out because it is the next
                // edge's first corner.
                for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
                    const float x = xz[2 * k] + (xz[2 * j] - xz[2 * k]) * t, z = xz[2 * k + 1] + (xz[2 * j + 1] - xz[2 * k + 1]) * t;
                    const Vector3 p(x, anchor.y, z);
                    // The limit is just under the smallest near lateral of 14 m, so a building on
                    // a straight passes and one that a bend or another stretch comes close to is
                    // dropped.
                    if (RoadDistance(c, p) < 13.5f || InsidePolygon(water.xz, x, z)) clear = false;
                    // The pit lane, garages and paddock on the right of the pits.
                    const TrackProjection near = c.Project(p);
                    if (near.lateral > 0 && pit.InRange(near.distance) && near.lateral < pit.Barrier() + 23.0f)
                        clear = false;
                    // The tunnel walls.
                    if (near.distance > 1570.0f && near.distance < 2000.0f && std::abs(near.lateral) < 16.0f) clear = false;
                }
            }
            if (!clear || overlaps(xz)) continue;
            float centreX = 0, centreZ = 0;
            for (int k = 0; k < 4; ++k) centreX += xz[2 * k] / 4, centreZ += xz[2 * k + 1] / 4;
            float roadHeight = 0, distance = 0;
            NearestSample(c, centreX, centreZ, 1, roadHeight, distance);
            CityFootprint building;
            building.name = "Block " + std::to_string(++count);
            building.height = Rounded(9.0f + 19.0f * Unit(id, 4));
            // The ground falls away from the road by 2.5 cm a metre, up to 5 m at 200 m. With the
            // road at 20 m and a building 40 m away, the base is 20 - 1.6 - 1 = 17.4 m, and no
            // base goes below 3.35 m.
            building.base = Rounded(std::max(3.35f, roadHeight - 1.6f - std::min(0.025f * distance, 5.0f)));
            building.xz = xz;
            placed.push_back(xz);
            city.buildings.push_back(std::move(building));
        }
    }
    return city;
}

// Returns five records in a fixed order: terrain, stands, roofs, woods, halls. Stands, roofs,
// woods or halls may be empty if no place for them is clear.
std::vector<SceneryMeshRecord> ImportedScenery(const Circuit& c) {
    const PitLane& pit = c.Pit();
    const auto& points = c.Points();
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (const Vector3& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
    constexpr float Cell = 28.0f, Margin = 500.0f;
    const float x0 = minX - Margin, z0 = minZ - Margin;
    // Rounding up puts the last grid line at or beyond the margin. nx and nz count cells, so the
    // grid holds one more point each way.
    const int nx = static_cast<int>(std::ceil((maxX + Margin - x0) / Cell));
    const int nz = static_cast<int>(std::ceil((maxZ + Margin - z0) / Cell));
    std::vector<std::vector<float>> grid(nx + 1, std::vector<float>(nz + 1));
    for (int j = 0; j <= nx; ++j)
        for (int k = 0; k <= nz; ++k) {
            const float x = x0 + Cell * j, z = z0 + Cell * k;
            float t = 0, d = 0;
            NearestSample(c, x, z, 6, t, d);
            const float noise = engine::Mathf::PerlinNoise(x * 0.005f + 300.0f, z * 0.005f + 300.0f);
            // Ground drops by up to 6 m away from the road, and hills fade in from 90 m to full
            // strength at 250 m. At 290 m with noise 0.5 that is -1.6 - 6 + 160 * 0.5 * 0.28 =
            // 14.8 m above the road sample.
            grid[j][k] = t - 1.6f - std::min(0.03f * d, 6.0f) + std::clamp(d - 90.0f, 0.0f, 160.0f) * noise * 0.28f;
        }
    // Keep every grid point of a cell that touches the road band, the guardrails or the paddock at least
    // 0.35 m below the lower end of the nearby segment (a cell diagonal beyond the band).
    auto carve = [&](Vector3 a, Vector3 b, float radius) {
        const int c0 = std::clamp(static_cast<int>(std::floor((std::min(a.x, b.x) - radius - x0) / Cell)), 0, nx);
        const int c1 = std::clamp(static_cast<int>(std::floor((std::max(a.x, b.x) + radius - x0) / Cell)) + 1, 0, nx);
        const int r0 = std::clamp(static_cast<int>(std::floor((std::min(a.z, b.z) - radius - z0) / Cell)), 0, nz);
        const int r1 = std::clamp(static_cast<int>(std::floor((std::max(a.z, b.z) + radius - z0) / Cell)) + 1, 0, nz);
        const float floor = std::min(a.y, b.y) - 0.35f;
        for (int j = c0; j <= c1; ++j)
            for (int k = r0; k <= r1; ++k) grid[j][k] = std::min(grid[j][k], floor);
    };
    // 42 m, a little more than the 39.6 m diagonal of a cell, so all four corners of a cell
    // touching the band are lowered and its flat triangles cannot rise through the road.
    const float diagonal = Cell * 1.5f;
    for (int i = 0; i < c.Count(); ++i) {
        const float band = std::max(c.BarrierAt(i), c.BarrierAt(c.Wrap(i + 1))) + 2.0f;
        carve(points[i], points[c.Wrap(i + 1)], band + diagonal);
    }
    const float paddock = pit.Barrier() + 30.0f;
    // A strip centred at half the paddock width with that half as radius covers laterals from 0 to
    // the full width. Entry has to be smaller than Exit, or the loop carves nothing.
    for (float s = pit.Entry(); s < pit.Exit(); s += c.Step() * 4)
        carve(c.Point(s, paddock * 0.5f), c.Point(s + c.Step() * 4, paddock * 0.5f), paddock * 0.5f + diagonal);

    std::vector<SceneryMeshRecord> records;
    SceneryMeshRecord terrain{"Terrain meadows and hills", engine::Color(0.4f, 0.55f, 0.3f, 1.0f), {}};
    for (int j = 0; j < nx; ++j)
        for (int k = 0; k < nz; ++k) {
            auto at = [&](int a, int b) { return Vector3(x0 + Cell * a, grid[a][b], z0 + Cell * b); };
            // The corner order makes both normals point up. The carving has to be finished by now,
            // since the heights are copied into the mesh.
            Triangle(terrain, at(j, k), at(j, k + 1), at(j + 1, k + 1));
            Triangle(terrain, at(j, k), at(j + 1, k + 1), at(j + 1, k));
        }
    records.push_back(std::move(terrain));

    // Landmarks off the circuit, kept where they clear every part of it by a margin.
    auto clearOf = [&](Vector3 p, float margin) { return RoadDistance(c, p) > margin; };
    // Returns the height of the cell's lower x, lower z grid point without interpolation, so on a
    // slope it can differ from the drawn surface.
    auto ground = [&](Vector3 p) {
        const int j = std::clamp(static_cast<int>((p.x - x0) / Cell), 0, nx), k = std::clamp(static_cast<int>((p.z - z0) / Cell), 0, nz);
        return grid[j][k];
    };
    SceneryMeshRecord stands{"Spectator banks", engine::Color(0.62f, 0.64f, 0.66f, 1.0f), {}};
    SceneryMeshRecord roofs{"Stand roofs", engine::Color(0.85f, 0.86f, 0.84f, 1.0f), {}};
    for (float s : {-120.0f, 40.0f, c.Length() * 0.3f, c.Length() * 0.62f}) {
        const Vector3 p = c.Point(s, -(c.Definition().Barrier + 16.0f));
        // The point is 16 m beyond the barrier distance from its own stretch, so the 10 m limit
        // normally rejects it only where the circuit bends or comes back close by.
        if (!clearOf(p, c.Definition().Barrier + 10.0f)) continue;
        const float yaw = std::atan2(c.Direction(s).x, c.Direction(s).z);
        const float foot = ground(p);
        const Vector3 right = c.Point(s, 1.0f) - c.Point(s, 0.0f);
        for (int row = 0; row < 6; ++row) {
            // Measures each row from the ground, so its top is 1.2 m plus 1.8 m a row above the
            // track point. With the ground 3 m lower, row 2 is 1.2 + 3.6 + 3 = 7.8 m high and ends
            // 4.8 m above the track.
            const float height = 1.2f + row * 1.8f - (foot - p.y);
            Vector3 centre = p - right * (row * 1.6f);
            centre.y = foot + height * 0.5f;
            Block(stands, centre, Vector3(1.6f, height, 110.0f), yaw);
        }
        Vector3 roof = p - right * 4.0f;
        // The highest row ends 10.2 m above the track point, which leaves about 2 m below the
        // roof's underside at 12.3 m.
        roof.y = p.y + 12.5f;
        Block(roofs, roof, Vector3(12.0f, 0.4f, 114.0f), yaw);
    }
    records.push_back(std::move(stands));
    records.push_back(std::move(roofs));

    SceneryMeshRecord woods{"Woodland", engine::Color(0.2f, 0.32f, 0.16f, 1.0f), {}};
    SceneryMeshRecord halls{"Hospitality halls", engine::Color(0.78f, 0.74f, 0.66f, 1.0f), {}};
    for (std::uint32_t k = 0; k < 900; ++k) {
        const float s = Unit(k, 11) * c.Length();
        const float side = (Unit(k, 12) < 0.5f ? -1.0f : 1.0f) * (45.0f + 240.0f * Unit(k, 13));
        Vector3 p = c.Point(s, side);
        // The lateral is at least 45 m from the stretch it was taken from, but another stretch may
        // be nearer, so the point is measured against the whole circuit. Rejected candidates are
        // not replaced.
        if (!clearOf(p, 40.0f)) continue;
        const TrackProjection near = c.Project(p);
        if (near.lateral > 0 && pit.InRange(near.distance) && near.lateral < paddock + 12.0f) continue;
        // Sinking the base by 0.3 m hides small gaps where the ground slopes.
        p.y = ground(p) - 0.3f;
        // Makes 15 of the 900 candidates halls (7, 67, up to 847) and the rest trees. The hall's
        // centre is raised by half its height to stand on p, and half a turn of yaw covers every
        // orientation of a box.
        if (k % 60 == 7) {
            Block(halls, p + Vector3(0, 4.0f, 0), Vector3(30.0f, 8.0f, 18.0f), Unit(k, 14) * 3.14159f);
        } else {
            // One value sets both measures, so trees keep their proportions: 11.2 to 22.4 m high,
            // with a base half-width of 3.15 to 6.3 m.
            const float e = 7.0f + 7.0f * Unit(k, 15);
            Cone(woods, p, e * 0.45f, e * 1.6f);
        }
    }
    records.push_back(std::move(woods));
    records.push_back(std::move(halls));
    return records;
}

}  // namespace KagiroRacing
