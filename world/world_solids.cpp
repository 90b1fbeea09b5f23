/*
 * Stores static boxes in a hash grid and answers occupancy, path and collision queries against
 * them. AddBox files each box under every cell its footprint touches; Query gathers nearby indices
 * into a shared list, which the other queries then test with SolidBox. Each new Query overwrites
 * that list, so one must not run while another's results are being walked. Wide, thin concrete
 * boxes count as road slabs and are ignored by anything at or above their top face.
 */
#include "world/world_solids.h"

#include <algorithm>
#include <cmath>

#include "world/contact_body.h"

namespace KagiroRacing {

using engine::Quaternion;
using engine::Vector3;

std::uint64_t WorldSolids::Key(int x, int z) {
    // Going through 32-bit unsigned stops a negative z from sign-extending over the half that
    // holds x.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(z));
}

int WorldSolids::CellOf(float coordinate) {
    // Floor keeps cells even across zero: -10 falls in cell -1, where plain truncation would put
    // it in cell 0 with +10.
    return static_cast<int>(std::floor(coordinate / Cell));
}

void WorldSolids::Clear() {
    boxes.clear();
    cells.clear();
    roadSlabs.clear();
    topPlanes.clear();
    names.clear();
    visited.clear();
    queryStamp = 0;
    nearby.clear();
}

void WorldSolids::AddBox(Vector3 p, Vector3 size, Quaternion rotation, std::string_view name) {
    // Written as a negation so that a NaN height is refused along with thin boxes.
    if (!(size.y >= 0.1f)) return;
    SolidBox box = SolidBox::Make(p, size, rotation);
    // This index is shared by boxes, visited, roadSlabs, topPlanes and names, and is what the
    // cells store, so all five lists must grow together.
    int index = static_cast<int>(boxes.size());
    boxes.push_back(box);
    visited.push_back(0);
    roadSlabs.push_back(name == "concrete" && size.x > 10.0f && size.y <= 1.25f);
    Vector3 up = rotation * Vector3::Up();
    Plane plane;
    plane.normal = up.Normalized();
    Vector3 top = p + up * (size.y * 0.5f);
    // Makes Distance zero on the top face and positive above it, also for tilted boxes.
    plane.offset = -Vector3::Dot(plane.normal, top);
    topPlanes.push_back(plane);
    names.emplace_back(name);

    // World-aligned reach of the turned box. With p.x = 30 and ex = 5 it spans 25 to 35 and is
    // filed in cells 0 and 1.
    float ex = box.halfX * std::fabs(box.right.x) + box.halfZ * std::fabs(box.forward.x);
    float ez = box.halfX * std::fabs(box.right.z) + box.halfZ * std::fabs(box.forward.z);
    int x0 = CellOf(p.x - ex), x1 = CellOf(p.x + ex);
    int z0 = CellOf(p.z - ez), z1 = CellOf(p.z + ez);
    for (int cx = x0; cx <= x1; ++cx)
        for (int cz = z0; cz <= z1; ++cz) cells[Key(cx, cz)].push_back(index);
}

void WorldSolids::Query(Vector3 from, Vector3 to) {
    // Zero marks a box no query has seen, so when the counter wraps the old stamps are wiped and
    // counting restarts at 1.
    if (++queryStamp == 0) {
        std::fill(visited.begin(), visited.end(), 0u);
        queryStamp = 1;
    }
    nearby.clear();
    // Boxes are filed by their whole footprint, so the 5 m only has to cover the reach of the
    // moving body around its path.
    int x0 = CellOf(std::fmin(from.x, to.x) - 5.0f), x1 = CellOf(std::fmax(from.x, to.x) + 5.0f);
    int z0 = CellOf(std::fmin(from.z, to.z) - 5.0f), z1 = CellOf(std::fmax(from.z, to.z) + 5.0f);
    for (int cx = x0; cx <= x1; ++cx) {
        for (int cz = z0; cz <= z1; ++cz) {
            auto found = cells.find(Key(cx, cz));
            if (found == cells.end()) continue;
            for (int index : found->second) {
                if (visited[index] == queryStamp) continue;
                visited[index] = queryStamp;
                nearby.push_back(index);
            }
        }
    }
}

bool WorldSolids::Occupied(Vector3 p, Vector3 size) {
    Query(p - size, p + size);
    SolidBox probe = SolidBox::Make(p, size, Quaternion::Identity());
    Vector3 normal;
    float depth;
    for (int index : nearby)
        if (SolidBox::Overlap(probe, boxes[index], normal, depth, 0.0f)) return true;
    return false;
}

bool WorldSolids::SweepPath(Vector3 from, Vector3 to, float halfWidth, float halfLength, float& fraction) {
    fraction = 1.0f;
    Query(from, to);
    Vector3 move = to - from;
    if (move.SqrMagnitude() < 0.00001f) return false;
    // Lifting the centre by half the 1.46 height puts the probe's underside level with from on a
    // flat path.
    SolidBox probe =
        SolidBox::Make(from + Vector3(0.0f, 0.73f, 0.0f), Vector3(2.0f * halfWidth, 1.46f, 2.0f * halfLength),
                       Quaternion::LookRotation(move, Vector3::Up()));
    bool blocked = false;
    for (int index : nearby) {
        if (roadSlabs[index] && topPlanes[index].Distance(from) >= -0.03f) continue;
        Vector3 normal;
        float depth;
        // Sweep returns false for boxes that intersect from the start, so that case is caught here
        // as fully blocked.
        if (SolidBox::Overlap(probe, boxes[index], normal, depth, 0.0f)) {
            fraction = 0.0f;
            return true;
        }
        float t;
        if (SolidBox::Sweep(probe, boxes[index], move, t, normal) && t < fraction) {
            fraction = t;
            blocked = true;
        }
    }
    return blocked;
}

// The 3 cm tolerance keeps a body that has sunk slightly into a slab from being pushed off it
// sideways; from further below, the slab is solid.
bool WorldSolids::OnRoadSlab(int id, const ContactBody& body) const {
    return roadSlabs[id] && topPlanes[id].Distance(body.position) >= -0.03f;
}

bool WorldSolids::Resolve(ContactBody& body, Vector3 from, Vector3& contact) {
    contact = Vector3::Zero();
    if (boxes.empty()) return false;
    Query(from, body.position);
    Vector3 move = body.position - from;
    bool touched = false;

    // Sweeping from the old position catches solids that a fast body would otherwise jump clean
    // over in one step.
    SolidBox start = SolidBox::Car(body, from);
    float best = 1.0f;
    Vector3 bestNormal = Vector3::Zero();
    bool found = false;
    for (int index : nearby) {
        if (OnRoadSlab(index, body)) continue;
        float t;
        Vector3 n;
        if (SolidBox::Sweep(start, boxes[index], move, t, n) && t < best) {
            best = t;
            bestNormal = n;
            found = true;
        }
    }
    if (found) {
        // Drops the part of the remaining motion that runs into the solid, so the body slides. For
        // move (4, 0, 3), normal (1, 0, 0) and best 0.5, rest becomes (0, 0, 1.5) and the body
        // ends near from + (2, 0, 3).
        Vector3 rest = move * (1.0f - best);
        float nn = bestNormal.SqrMagnitude();
        if (nn > 0.0f) rest -= bestNormal * (Vector3::Dot(bestNormal, rest) / nn);
        body.position = from + move * std::fmax(0.0f, best - 0.001f) + rest;
        contact = bestNormal;
        touched = true;
    }

    // Sliding or leaving one solid can press the body into another, so passes repeat until one
    // finds no overlap. After eight the body is left where it is, even if still touching.
    for (int pass = 0; pass < 8; ++pass) {
        bool pushed = false;
        for (int index : nearby) {
            if (OnRoadSlab(index, body)) continue;
            SolidBox box = SolidBox::Car(body, body.position);
            Vector3 n;
            float depth;
            if (SolidBox::Overlap(box, boxes[index], n, depth, 0.0f)) {
                // The extra 0.02 exceeds the sweep's 0.015 Skin, so on this axis the next sweep
                // starts outside contact range and can register an entry.
                body.position -= n * (depth + 0.02f);
                contact = n;
                touched = true;
                pushed = true;
            }
        }
        if (!pushed) break;
    }
    return touched;
}

}  // namespace KagiroRacing
