// The scenery pieces several circuits place: grandstands, gantries, flags, trees and the team garages.
#include <cmath>
#include <string>

#include "engine/io/format.h"
#include "engine/random/random.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "track/track_definition.h"
#include "scenery/art.h"
#include "world/circuit_world.h"
#include "scenery/start_light_rig.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

namespace {

// The turn is multiplied on the right, so it goes about the frame's own up axis even where q is
// tilted.
Quaternion Turned(Quaternion q, float degrees) {
    return q * Quaternion::Euler(0.0f, degrees, 0.0f);
}

}  // namespace

// Rows climb away from the track along local -x, 1.1 further back and 0.65 higher per row. On the
// left that already leads away from the road; a positive side is on the right, so the frame is
// turned by 180 degrees.
void TrackWorld::Grandstand(float s, float side, float length, int rows, bool roof) {
    const Vector3 p = P(s, side, 0.0f);
    Quaternion q = c.Rotation(s);
    if (side > 0.0f) q = Turned(q, 180.0f);
    for (int i = 0; i < rows; ++i) {
        LocalBox("concrete", p, q, Vector3(-1.1f * i, 0.65f * i + 1.0f, 0.0f), Vector3(1.1f, 0.8f, length));
        // The seats rest 4 cm over the step and the spectators sit in them: both go without their undersides
        // (a seat's showed at most as a sliver through that gap).
        for (float v = -length / 2; v < length / 2; v += 1.55f) {
            // Colours follow from row and position, not from random numbers, so a stand looks the
            // same in every build. With length 330 the first seat has v = -165: row 0 gives -165 %
            // 3 = 0, red, and row 1 gives -164 % 3 = -2, white. Negative remainders are harmless
            // because the test is for zero.
            const bool red = (i + static_cast<int>(std::trunc(v))) % 3 == 0;
            LocalBox(red ? "red" : "white", p, q, Vector3(-1.1f * i, 0.65f * i + 1.65f, v),
                     Vector3(0.65f, 0.42f, 0.75f), false);
            // A seat stays empty where the sum divides by 4: in row 0, v = -158.8 gives -476 and
            // no spectator.
            if ((i + static_cast<int>(std::trunc(3.0f * v))) % 4 != 0)
                LocalBox(red ? "dark" : "orange", p, q, Vector3(-1.1f * i, 0.65f * i + 2.1f, v),
                         Vector3(0.34f, 0.5f, 0.35f), false);
        }
    }
    if (!roof) return;
    const float r = static_cast<float>(rows);
    // Roof and posts scale with the rows: ten rows reach about 10.5 back, and their roof is 16
    // deep around x = -5, at height 11.
    LocalBox("white", p, q, Vector3(-0.5f * r, 0.7f * r + 4.0f, 0.0f), Vector3(1.6f * r, 0.35f, length + 7.0f));
    for (float t = -length / 2; t < length / 2; t += 14.0f) {
        LocalBox("steel", p, q, Vector3(-1.05f * r, 0.4f * r + 2.0f, t), Vector3(0.2f, 0.8f * r + 4.0f, 0.2f));
        LocalBox("dark", p, q, Vector3(-0.5f * r, 0.7f * r + 3.7f, t), Vector3(1.6f * r, 0.18f, 0.2f));
    }
}

void TrackWorld::Gantry(float s, std::string_view label, bool startSignal) {
    const Vector3 p = P(s, 0.0f, 0.0f);
    const Quaternion q = c.Rotation(s);
    LocalBox("steel", p, q, Vector3(-10.0f, 4.5f, 0.0f), Vector3(0.5f, 9.0f, 0.5f));
    LocalBox("steel", p, q, Vector3(10.0f, 4.5f, 0.0f), Vector3(0.5f, 9.0f, 0.5f));
    LocalBox("dark", p, q, Vector3(0.0f, 8.5f, 0.0f), Vector3(21.0f, 2.0f, 0.5f));
    // The beam's near face is 0.25 before its centre, so a label moved 0.3 against the driving
    // direction stands just in front of it, towards approaching cars.
    Art::Label("Overhead signage", label, P(s, 0.0f, 8.5f) - 0.3f * c.Direction(s), q, 0.18f, Color::White(), root);
    if (!startSignal) return;
    LocalBox("dark", p, q, Vector3(0.0f, 6.9f, -0.3f), Vector3(4.35f, 0.86f, 0.26f));
    // The panel's near face is at z = -0.43, so the lights at -0.49 sit 6 cm in front of it.
    StartLightRig::Create(root, p + q * Vector3(0.0f, 6.9f, -0.49f), q);
}

void TrackWorld::Flag(Vector3 position, Quaternion rotation, bool monaco) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 right = rotation * Vector3(1.0f, 0.0f, 0.0f);
    B("steel").Beam(position, position + 12.0f * up, 0.09f, 0.09f);
    const Vector3 band(3.0f, 0.75f, 0.025f);
    // Two bands of 0.75 stack into one cloth, moved by half its width so that an edge meets the
    // pole. Without monaco both are dark, and the cross laid over them is slightly thicker so that
    // it shows on both sides.
    Deco(monaco ? "white" : "dark", position + 10.5f * up + 1.5f * right, band, rotation);
    Deco(monaco ? "red" : "dark", position + 11.25f * up + 1.5f * right, band, rotation);
    if (monaco) return;
    const Vector3 centre = position + 10.9f * up + 1.5f * right;
    Deco("white", centre, Vector3(3.0f, 0.25f, 0.03f), rotation);
    Deco("red", centre, Vector3(0.3f, 1.5f, 0.04f), rotation);
}

// Makes count attempts, not count trees. The fixed seed and draw order make the result repeatable.
// attemptDraws notes the random draws used, 3 for a rejected attempt and 4 for a planted tree, so
// an added draw must be counted as well.
void TrackWorld::Trees(int count, float minimum, float range) {
    engine::Random random(922);
    attemptDraws.clear();
    const bool street = c.Definition().Street();
    for (int attempt = 0; attempt < count; ++attempt) {
        int draws = 3;
        const float s = c.Length() * static_cast<float>(random.NextDouble());
        const int coin = random.Next(2);
        const float magnitude = static_cast<float>(random.NextDouble()) * range + minimum;
        Vector3 position = P(s, coin == 0 ? -magnitude : magnitude, -0.7f);
        // The distance is taken to the nearest part of the circuit, since an offset from s can
        // land beside another stretch. Occupied can only see solids entered before this call, so
        // what the trees must avoid has to be placed first.
        bool rejected = c.Project(position).squaredDistance < minimum * minimum ||
                        world.solids.Occupied(position + Vector3(0.0f, 5.0f, 0.0f), Vector3(8.0f, 10.0f, 8.0f));
        if (!rejected && street)
            rejected = OverSea(position) || NearRacingRoad(position, c.HalfWidth() + 14.0f);
        if (!rejected) {
            if (street) {
                const TrackProjection near = c.Project(position);
                const float dx = position.x - near.center.x, dz = position.z - near.center.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                // The same height rule as Terrain uses for street circuits, to bring the trunk to
                // the ground: a centre at y = 10 and d = 100 give 10 - 1.6 - 2.5 = 5.9.
                position.y = std::max(3.35f, near.center.y - 1.6f - std::min(0.025f * d, 5.0f));
            }
            const float e = static_cast<float>(random.NextDouble()) * 6.0f + 6.0f;
            ++draws;
            Deco("bark", position + Vector3(0.0f, 0.35f * e, 0.0f), Vector3(0.5f, 0.7f * e, 0.5f), Quaternion::Identity());
            MeshBatch& leaf = B("leaf");
            // The crown is added with the Solid callback taken out of the batch, so the sphere is
            // not reported through it. The callback must go back afterwards because later pieces
            // share this batch.
            MeshBatch::SolidCallback solid = std::move(leaf.Solid);
            leaf.Solid = nullptr;
            leaf.Sphere(position + Vector3(0.0f, 0.75f * e, 0.0f), Vector3(0.37f * e, 0.4f * e, 0.37f * e), 10, 6);
            leaf.Solid = std::move(solid);
        }
        attemptDraws.push_back(draws);
    }
}

void TrackWorld::ServiceGarages() {
    const PitLane& pit = c.Pit();
    for (int team = 0; team < 8; ++team) {
        const float d = pit.BoxDistance(team);
        const Quaternion q = c.Rotation(d);
        const Vector3 p = P(d, pit.Barrier() + 12.0f, 0.0f);
        LocalBox("concrete", p, q, Vector3(0.0f, 3.0f, 0.0f), Vector3(7.0f, 6.0f, 22.0f));
        LocalBox("dark", p, q, Vector3(-3.55f, 2.0f, 0.0f), Vector3(0.1f, 3.8f, 16.0f));
        LocalBox("white", p, q, Vector3(0.0f, 6.2f, 0.0f), Vector3(9.0f, 0.35f, 23.0f));
        // Boxes beyond the end of teams get an empty label instead of a read past the list.
        const std::string name = team < static_cast<int>(teams.size()) ? teams[team] : std::string();
        Art::Label("Garage number", engine::Format::ToUpperInvariant(name), p + q * Vector3(-3.7f, 4.9f, 0.0f),
                   Turned(q, 90.0f), 0.065f, Color::White(), root);
    }
}

}  // namespace KagiroRacing
