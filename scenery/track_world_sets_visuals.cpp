// The set pieces of the Silverstone circuit (also every other circuit without a set of its own) and of
// the kagiro circuit: paddock, stands, gantries, landmarks, trees and the bridge.
#include <cmath>
#include <string>

#include "engine/random/random.h"
#include "track/circuit.h"
#include "scenery/art.h"
#include "world/circuit_world.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

namespace {

constexpr float Pi = 3.14159265358979f;
const Vector3 Up(0.0f, 1.0f, 0.0f);

// With 90 degrees, a text that is read from behind along the track is read from local -x instead,
// the track side of buildings on the right.
Quaternion Turned(Quaternion q, float degrees) {
    return q * Quaternion::Euler(0.0f, degrees, 0.0f);
}

}  // namespace

void TrackWorld::Silverstone() {
    const Quaternion q0 = c.Rotation(0.0f);
    ServiceGarages();

    const Vector3 p = P(0.0f, 67.0f, 0.0f);
    LocalBox("concrete", p, q0, Vector3(0.0f, 5.0f, 0.0f), Vector3(31.0f, 10.0f, 330.0f));
    LocalBox("glass", p, q0, Vector3(-15.6f, 7.5f, 0.0f), Vector3(0.16f, 4.5f, 328.0f));
    // Eleven roof sections of 30 cover the building's 330, from -165 to 165. The height m of the
    // far edge repeats 13, 15.7, 18.4, so neighbouring sections are stepped: k = 4 gives 15.7.
    for (int k = 0; k <= 10; ++k) {
        const float e = -150.0f + 30.0f * k;
        const float m = 13.0f + 2.7f * (k % 3);
        const Vector3 a = p + q0 * Vector3(-22.0f, 11.0f, e - 15.0f), b = p + q0 * Vector3(18.0f, m, e - 15.0f),
                      cc = p + q0 * Vector3(18.0f, m + 2.0f, e + 15.0f), d = p + q0 * Vector3(-22.0f, 12.0f, e + 15.0f);
        MeshBatch& white = B("white");
        // Drawn twice with opposite corner order, so that the roof is visible from above and
        // below.
        white.Quad(a, b, cc, d);
        white.Quad(d, cc, b, a);
        LocalBox("steel", p, q0, Vector3(-15.0f, 6.0f, e), Vector3(0.3f, 12.0f, 0.45f));
    }
    Art::Label("Silverstone Wing fascia", "S I L V E R S T O N E   /   T H E   W I N G", p + q0 * Vector3(-16.0f, 10.3f, 0.0f),
               Turned(q0, 90.0f), 0.22f, Color::White(), root);

    struct Stand {
        float s, side, length;
        int rows;
        bool roof;
    };
    // A negative side is left of the track, and a negative s lies before the start line.
    for (const Stand& g : {Stand{-55, -46, 330, 13, true}, Stand{480, -46, 160, 11, true}, Stand{1320, -47, 155, 10, false},
                           Stand{2730, -45, 150, 10, true}, Stand{3560, -48, 150, 12, true}, Stand{4940, -46, 220, 11, true}})
        Grandstand(g.s, g.side, g.length, g.rows, g.roof);

    Gantry(35.0f, "SILVERSTONE  /  BRITISH GRAND PRIX", true);
    Gantry(2850.0f, "MAGGOTTS  /  BECKETTS", false);

    // Two straight strips of road, 28 wide, cross the infield from the right of one point on the
    // lap to the left of another. They are cut into pieces so that just the parts close to the
    // circuit can be left out.
    for (int k = 0; k < 2; ++k) {
        const Vector3 a = P(1250.0f + 1150.0f * k, 160.0f, -0.4f), b = P(2200.0f + 820.0f * k, -145.0f, -0.4f);
        const Vector3 span = b - a;
        const float length = span.Magnitude();
        // A length near zero gives a zero vector instead of a division by zero.
        const Vector3 u = length < 1e-5f ? Vector3::Zero() : span / length;
        const Vector3 across = Vector3::Cross(Up, u);
        const float acrossLength = across.Magnitude();
        const Vector3 w = 14.0f * (acrossLength < 1e-5f ? Vector3::Zero() : across / acrossLength);
        // Rounded up so that no piece is longer than 6: a length of 610 gives 102 pieces of about
        // 5.98.
        const int pieces = static_cast<int>(std::ceil(length / 6.0f));
        for (int i = 0; i < pieces; ++i) {
            const float t0 = std::clamp(static_cast<float>(i) / pieces, 0.0f, 1.0f);
            const float t1 = std::clamp(static_cast<float>(i + 1) / pieces, 0.0f, 1.0f);
            const Vector3 start = a + span * t0, end = a + span * t1;
            if (NearRacingRoad((start + end) * 0.5f, c.HalfWidth() + 19.0f)) continue;
            B("road").Quad(start - w, end - w, end + w, start + w);
        }
        // Seventeen marks at 1/18 to 17/18 of the strip, so none sits on an end. They lie 2 cm
        // above it.
        for (int j = 1; j <= 17; ++j) {
            const Vector3 at = a + span * (j / 18.0f) + Vector3(0.0f, 0.02f, 0.0f);
            if (NearRacingRoad(at, c.HalfWidth() + 20.0f)) continue;
            Deco("white", at, Vector3(0.25f, 0.025f, 9.0f), Quaternion::LookRotation(u, Up));
        }
    }

    for (float s = 1450.0f; s <= 4650.0f; s += 400.0f) {
        const Vector3 hangar = P(s, 165.0f, 0.0f);
        // 10000 is 100 squared: a building is left out if another part of the circuit passes
        // within 100 of it.
        if (c.Project(hangar).squaredDistance < 10000.0f) continue;
        const Quaternion q = c.Rotation(s);
        LocalBox("concrete", hangar, q, Vector3(0.0f, 6.0f, 0.0f), Vector3(24.0f, 12.0f, 45.0f));
        LocalBox("dark", hangar, q, Vector3(0.0f, 12.2f, 0.0f), Vector3(27.0f, 0.7f, 48.0f));
    }

    const Vector3 k = P(860.0f, 68.0f, 0.0f);
    const Quaternion q = c.Rotation(860.0f);
    for (int f = 0; f < 5; ++f) {
        // Floors repeat every 3.5: glass from 2.5 to 5.5, then a wider slab around 5.5. The
        // concrete core is narrower than the glass and so stays behind it.
        Deco("glass", k + (3.5f * f + 4.0f) * Up, Vector3(15.0f, 3.0f, 20.0f), q);
        Deco("white", k + (3.5f * f + 5.5f) * Up, Vector3(17.0f, 0.4f, 22.0f), q);
    }
    B("concrete").Box(k + 8.0f * Up, Vector3(12.0f, 16.0f, 17.0f), q);

    // These are 150 attempts at 65 to 235 from the track; the flags below come later and play no
    // part in them.
    Trees(150, 65.0f, 170.0f);
    // Gives twelve flags, from s = -230 to 155. The added 0.5 makes sure that the last step is
    // included.
    for (float h = -420.0f; h <= -35.0f + 0.5f; h += 35.0f) {
        const float s = 190.0f + h;
        Flag(P(s, -32.0f, 0.0f), c.Rotation(s), false);
    }
}

// Builds the paddock, stands, tower, gantries, wheel, flags and billboards. Boxes at the start
// straight share the frame q0, taken at s = 0, so they stay parallel to each other even where
// their own s differs.
void TrackWorld::Buildings() {
    const Quaternion q0 = c.Rotation(0.0f);
    for (float s = -260.0f; s < 160.0f; s += c.Step()) Ribbon("road", s, 22.0f, 35.0f, 0.03f);

    const Vector3 p = P(-80.0f, 57.0f, 0.0f);
    LocalBox("concrete", p, q0, Vector3(0.0f, 5.0f, 0.0f), Vector3(24.0f, 10.0f, 300.0f));
    LocalBox("glass", p, q0, Vector3(-12.1f, 7.0f, 0.0f), Vector3(0.15f, 3.5f, 294.0f));
    LocalBox("white", p, q0, Vector3(0.0f, 10.5f, 0.0f), Vector3(29.0f, 0.55f, 307.0f));
    LocalBox("dark", p, q0, Vector3(0.0f, 12.0f, 0.0f), Vector3(22.0f, 0.4f, 280.0f));
    static const char* strips[4] = {"orange", "red", "dark", "green"};
    // Bays repeat every 12: a dark panel 10 wide around z and a pillar from z + 5 to z + 6. Four
    // stripe colours take turns, so each appears on six bays.
    for (int k = 0; k < 24; ++k) {
        const float z = -144.0f + 12.0f * k;
        LocalBox("dark", p, q0, Vector3(-12.1f, 2.0f, z), Vector3(0.16f, 3.8f, 10.0f));
        LocalBox(strips[k % 4], p, q0, Vector3(-12.25f, 4.2f, z), Vector3(0.15f, 0.55f, 10.0f));
        LocalBox("concrete", p, q0, Vector3(-12.2f, 5.8f, z + 5.5f), Vector3(0.3f, 8.0f, 1.0f));
    }

    struct Stand {
        float s, side, length;
        int rows;
        bool roof;
    };
    for (const Stand& g : {Stand{-45, -43, 240, 11, true}, Stand{500, -45, 130, 8, true}, Stand{1700, -43, 110, 6, false},
                           Stand{2620, 47, 110, 6, false}, Stand{5000, -44, 90, 8, true}})
        Grandstand(g.s, g.side, g.length, g.rows, g.roof);

    const Vector3 tower = P(-285.0f, 46.0f, 0.0f);
    LocalBox("concrete", tower, q0, Vector3(0.0f, 12.0f, 0.0f), Vector3(15.0f, 24.0f, 18.0f));
    // The bands are 0.4 larger than the shaft, so the glass stands 0.2 proud on all four sides.
    for (float h = 4.0f; h <= 20.0f; h += 4.0f) LocalBox("glass", tower, q0, Vector3(0.0f, h, 0.0f), Vector3(15.4f, 2.4f, 18.4f));

    Gantry(40.0f, "KAGIRO  CIRCUIT", true);
    Gantry(3030.0f, "JAPAN  /  KAGIRO", false);
    Ferris(P(-225.0f, -96.0f, 0.0f));

    // The cloth's offsets are in world axes, not in the frame of the track, so all fourteen flags
    // point the same way. One corner is 0.3 out of plane, which gives the cloth a slight twist.
    for (int i = 0; i < 14; ++i) {
        const Vector3 a = P(34.0f * i - 250.0f, -25.0f, 0.0f);
        B("steel").Beam(a, a + 10.0f * Up, 0.12f, 0.12f);
        B(i % 3 == 0 ? "red" : "white")
            .Quad(a + Vector3(0.0f, 9.8f, 0.0f), a + Vector3(0.0f, 8.4f, 0.0f), a + Vector3(2.8f, 8.4f, 0.3f),
                  a + Vector3(2.8f, 9.8f, 0.0f));
    }

    for (float s : {380.0f, 1450.0f, 2330.0f, 3330.0f, 4120.0f, 4800.0f}) {
        const Vector3 b = P(s, 26.0f, 2.0f);
        const Quaternion r = Turned(c.Rotation(s), 25.0f);
        B("green").Box(b, Vector3(18.0f, 3.0f, 0.3f), r);
        // The panel is 0.3 thick, so 0.2 from its centre puts the text 5 cm in front of its face.
        Art::Label("Circuit billboard", "KAGIRO", b - 0.2f * (r * Vector3(0.0f, 0.0f, 1.0f)), r, 0.27f, Color::White(), root);
    }
}

// Builds the wheel in the world's x-y plane, whatever the track's direction at p. With the hub at
// 29 and a radius of 23, the rim's lowest point is 6 above p.
void TrackWorld::Ferris(Vector3 p) {
    const Vector3 h = p + 29.0f * Up;
    auto rim = [&](int k) {
        const float a = 2.0f * Pi * k / 64.0f;
        return h + Vector3(23.0f * std::cos(a), 23.0f * std::sin(a), 0.0f);
    };
    // rim(64) is a full turn and meets rim(0), so the last segment closes the circle.
    for (int k = 0; k < 64; ++k) {
        const Vector3 a = rim(k), b = rim(k + 1);
        B("white").Beam(a + Vector3(0.0f, 0.0f, -1.3f), b + Vector3(0.0f, 0.0f, -1.3f), 0.14f, 0.14f);
        B("white").Beam(a + Vector3(0.0f, 0.0f, 1.3f), b + Vector3(0.0f, 0.0f, 1.3f), 0.14f, 0.14f);
        // Even points carry a spoke and a cabin, 32 in all. Among them every third is red, as k %
        // 6 == 0 picks 0, 6, 12 and so on.
        if (k % 2 != 0) continue;
        B("steel").Beam(h, a, 0.07f, 0.07f);
        B(k % 6 == 0 ? "red" : "orange").Box(a - 1.2f * Up, Vector3(1.9f, 2.2f, 2.6f), Quaternion::Identity());
        B("glass").Box(a - 0.7f * Up, Vector3(2.0f, 1.1f, 2.7f), Quaternion::Identity());
    }
    for (const Vector3 foot : {Vector3(-10, 0, -7), Vector3(10, 0, -7), Vector3(-10, 0, 7), Vector3(10, 0, 7)})
        B("steel").Beam(p + foot, h, 0.7f, 0.7f);
}

// Makes 640 attempts with a fixed seed, so the same trees come back in each build. attemptDraws
// gets one entry per attempt: 3 draws if the place on the lap or the distance is refused, 4 if the
// spot is occupied, 10 for a planted tree.
void TrackWorld::Landscape() {
    engine::Random random(231);
    attemptDraws.clear();
    for (int attempt = 0; attempt < 640; ++attempt) {
        int draws = 3;
        // Drawn into named values, in order, before any test. Drawing them later or in another
        // order would shift the random sequence for the attempts that follow.
        const double r1 = random.NextDouble(), r2 = random.NextDouble(), r3 = random.NextDouble();
        const float s = c.Length() * static_cast<float>(r1);
        // Captures draws by reference, so it stores the count reached when it is called.
        auto done = [&] { attemptDraws.push_back(draws); };
        if (s < 260.0f || s > 5400.0f) {
            done();
            continue;
        }
        const float magnitude = 35.0f + 175.0f * static_cast<float>(r3);
        const Vector3 position = P(s, r2 < 0.5 ? -magnitude : magnitude, -3.0f);
        // The offset is at least 35 from the chosen s, but another stretch may be nearer, so the
        // point is projected again.
        if (std::abs(c.Project(position).lateral) < 28.0f) {
            done();
            continue;
        }
        const float e = 6.0f + 9.0f * static_cast<float>(random.NextDouble());
        ++draws;
        if (world.solids.Occupied(position + (e / 2) * Up, Vector3(0.8f * e, e, 0.8f * e))) {
            done();
            continue;
        }
        B("bark").Box(position + 0.35f * e * Up, Vector3(0.45f, 0.7f * e, 0.45f), Quaternion::Identity());
        // Chosen by the attempt number, which costs no random draw.
        const std::string leaf = attempt % 3 == 0 ? "leaf2" : "leaf";
        for (int j = 0; j < 3; ++j) {
            // Two separate values fix which draw goes to x and which to z; inside one argument
            // list the order of evaluation would be open.
            const double r5 = random.NextDouble(), r6 = random.NextDouble();
            draws += 2;
            B(leaf).Sphere(position + Vector3(3.0f * static_cast<float>(r5) - 1.5f, 0.62f * e + 1.2f * j,
                                              3.0f * static_cast<float>(r6) - 1.5f),
                           Vector3(0.3f * e, 0.26f * e, 0.3f * e), 12, 7);
        }
        done();
    }
}

void TrackWorld::Bridge() {
    const float step = c.Step();
    // One slab per two samples, 2.1 steps long, so neighbours overlap by a tenth of a step and
    // leave no gaps in curves. With 1.2 thickness around -0.6, its top is at height 0, just under
    // the road strip at 0.06.
    for (int i = 1540; i <= 1584; i += 2) {
        const float s = i * step;
        B("concrete").Box(P(s, 0.0f, -0.6f), Vector3(15.5f, 1.2f, 2.1f * step), c.Rotation(s));
    }
    // The piers reach from -11.5 to -0.5 and so end inside the deck, whose underside is at -1.2.
    for (int i : {1540, 1550, 1576, 1585}) {
        const float s = i * step;
        for (float side : {-6.9f, 6.9f}) B("concrete").Box(P(s, side, -6.0f), Vector3(1.4f, 11.0f, 1.6f), c.Rotation(s));
    }
}

}  // namespace KagiroRacing
