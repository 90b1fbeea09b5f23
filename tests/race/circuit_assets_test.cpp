/*
 * Loads generated centre lines through Circuit::Load and checks that the race code can rely on
 * their shape. The parameterised tests run once per circuit id and cover spacing, closure,
 * projection across the start line, sense of travel and curvature near the line. Two further tests
 * look at sections that come close to each other: the kagiro lap crossing over itself, and the
 * room between distant parts of each lap. Each test loads its own circuit, so they share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/assets/assets.h"
#include "track/circuit.h"
#include "track/track_catalog.h"

// The centre-line assets the build generates from the circuit outlines.
namespace KagiroRacing {
namespace {

using engine::Vector3;

// Distance in plan: height is left out, so callers must deal with levels themselves.
float Horizontal(Vector3 a, Vector3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

class CircuitAssetTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CircuitAssetTest, SamplesAreEquallySpacedAndClosed) {
    auto circuit = Circuit::Load(GetParam());
    ASSERT_NE(circuit, nullptr) << "centre-line asset " << GetParam() << " missing from the generated assets";
    const TrackDefinition& d = circuit->Definition();
    ASSERT_EQ(d.Id, GetParam());
    const int n = circuit->Count();
    // One sample per 3 m, rounded to a whole count: 5807 m gives 1935.67, so 1936 samples and a
    // step of 2.9995 m.
    EXPECT_EQ(n, static_cast<int>(std::lround(d.Length / 3.0f)));
    const float step = circuit->Step();
    EXPECT_NEAR(step, 3.0f, 0.01f);
    const auto& p = circuit->Points();
    // The loop is closed by the last chord, not by a repeated point.
    EXPECT_NEAR(Vector3::Distance(p[n - 1], p[0]), step, 0.01f * step);
    // Summed in double so that rounding over some thousand chords stays far below the 0.5 %
    // tolerance.
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const float chord = Vector3::Distance(p[i], p[(i + 1) % n]);
        ASSERT_NEAR(chord, step, 0.01f * step) << "sample " << i;
        total += chord;
    }
    EXPECT_NEAR(total, d.Length, 0.005 * d.Length);
    // Drivable gradients everywhere.
    for (int i = 0; i < n; ++i)
        ASSERT_LT(std::fabs(p[(i + 1) % n].y - p[i].y) / step, 0.06f) << "sample " << i;
}

TEST_P(CircuitAssetTest, StartLineWrapsInProjection) {
    auto circuit = Circuit::Load(GetParam());
    ASSERT_NE(circuit, nullptr);
    const float L = circuit->Length();
    const int n = circuit->Count();
    // Points just before and just after the line, on both sides of the centre and on it. With
    // steps of about 3 m, a window of 34 segments reaches some 100 m each way, so L - 30 is still
    // found from hint 0 by going backwards over the line.
    struct Case {
        float distance, lateral;
    } cases[] = {{L - 2.0f, 1.5f}, {2.0f, -1.5f}, {L - 30.0f, 2.25f}, {0.5f, 0.0f}};
    for (const auto& c : cases) {
        const Vector3 position = circuit->Point(c.distance, c.lateral);
        for (int hint : {-1, 0, n - 1}) {
            TrackProjection p = circuit->Project(position, hint, 34);
            // Delta, not a subtraction: a point at 0.5 m that projected just short of L would
            // otherwise look almost a whole lap wrong.
            EXPECT_NEAR(circuit->Delta(c.distance, p.distance), 0.0f, 0.05f)
                << c.distance << " hint " << hint;
            EXPECT_NEAR(p.lateral, c.lateral, 0.05f) << c.distance << " hint " << hint;
        }
    }
}

TEST_P(CircuitAssetTest, RealSenseOfTravelAndAStraightAtTheLine) {
    auto circuit = Circuit::Load(GetParam());
    ASSERT_NE(circuit, nullptr);
    const auto& p = circuit->Points();
    const int n = circuit->Count();
    // Seen from above with east = +X and north = +Z: negative area is clockwise.
    double area = 0.0;
    // Shoelace sum, twice the signed area. The factor does not matter because the sign alone is
    // tested.
    for (int i = 0; i < n; ++i) area += p[i].x * p[(i + 1) % n].z - p[(i + 1) % n].x * p[i].z;
    const bool counterClockwise = std::string(GetParam()) == "interlagos";
    EXPECT_EQ(area > 0.0, counterClockwise);
    // The grid (up to 62 m behind the line) and the first metres after it lie on a straight.
    const int span = static_cast<int>(100.0f / circuit->Step());
    for (int j = -span; j <= span; ++j) {
        ASSERT_LT(circuit->Curvatures()[circuit->Wrap(j)], 1.0f / 250.0f) << "sample " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(AllCircuits, CircuitAssetTest,
                         ::testing::Values("kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"));

// Where the kagiro lap crosses itself: the lower pass and the deck above it.
struct Underpass {
    // Stays -1 when no crossing is found; otherwise the index of the sample where the lower
    // segment starts.
    int segment = -1;
    // Fraction along that segment, from 0 up to but not including 1.
    float t = 0.0f;
    // Height of the lower pass at the crossing, interpolated between the two samples.
    float y = 0.0f;
};

// Intersects each segment a-b outside the bridge area with each bridge segment c-d in plan,
// solving a + t(b - a) = c + u(d - c). If several pairs cross, the last one found is returned.
Underpass FindUnderpass(const Circuit& circuit) {
    const auto& p = circuit.Points();
    const int n = circuit.Count();
    Underpass found;
    for (int i = 0; i < n; ++i) {
        // Leaves out the bridge and its approaches, which would otherwise be tested against
        // themselves.
        if (i >= 1400 && i <= 1700) continue;
        const Vector3 a = p[i], b = p[(i + 1) % n];
        for (int j = 1540; j < 1585; ++j) {
            const Vector3 c = p[j], d = p[j + 1];
            // Cross product of the two directions, near zero when they are parallel. For a (0,0),
            // b (0,3), c (-1,1), d (2,1) in x,z it is -9, and t = u = 1/3: they meet at (0,1).
            const float den = (b.x - a.x) * (d.z - c.z) - (b.z - a.z) * (d.x - c.x);
            if (std::fabs(den) < 1e-9f) continue;
            const float t = ((c.x - a.x) * (d.z - c.z) - (c.z - a.z) * (d.x - c.x)) / den;
            const float u = ((c.x - a.x) * (b.z - a.z) - (c.z - a.z) * (b.x - a.x)) / den;
            // The half-open ranges give a crossing exactly on a sample to one segment instead of
            // two.
            if (t >= 0 && t < 1 && u >= 0 && u < 1) found = {i, t, a.y + (b.y - a.y) * t};
        }
    }
    return found;
}

TEST(KagiroBridgeTest, DeckClearsTheLowerPass) {
    auto circuit = Circuit::Load("kagiro");
    ASSERT_NE(circuit, nullptr);
    const Underpass under = FindUnderpass(*circuit);
    ASSERT_GE(under.segment, 0) << "the second pass does not cross the first on the bridge samples";
    // The lower pass comes first in the lap (about 2.3 km in), the deck second (about 4.7 km).
    EXPECT_NEAR(under.segment * circuit->Step(), 2322.0f, 60.0f);
    for (int k = 1540; k <= 1585; ++k) {
        ASSERT_GE(circuit->Points()[k].y - under.y, 11.5f) << "bridge sample " << k;
    }
    // Each level projects onto itself, also with a full scan.
    const Vector3 below =
        circuit->Point((under.segment + under.t) * circuit->Step(), 0.0f) + Vector3(0, 0.1f, 0);
    // Both passes have the same plan position here, so height has to count in the projection to
    // tell them apart.
    EXPECT_EQ(circuit->Project(below).index, under.segment);
    TrackProjection deck =
        circuit->Project(circuit->Point(1563.5f * circuit->Step(), 1.0f) + Vector3(0, 0.1f, 0));
    // 1563.5 is the middle of a segment, so rounding cannot tip the index to a neighbour.
    EXPECT_EQ(deck.index, 1563);
    EXPECT_NEAR(deck.lateral, 1.0f, 0.05f);
}

TEST(CircuitSeparationTest, NonAdjacentSectionsClearTheirGuardrails) {
    for (const char* id : {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"}) {
        auto circuit = Circuit::Load(id);
        ASSERT_NE(circuit, nullptr) << id;
        const auto& p = circuit->Points();
        const int n = circuit->Count();
        // Each section needs its own barrier distance, so two centre lines need twice that between
        // them.
        const float limit = 2.0f * circuit->Definition().Barrier;
        // Neighbouring samples are naturally close, so pairs nearer than three times the limit
        // along the lap are not compared. A Barrier of 20 m gives 3 x 40.5 / 3 = 40.5, so 41
        // samples.
        const int apart = static_cast<int>(std::ceil(3.0f * (limit + 0.5f) / circuit->Step()));
        float closest = 1e9f;
        for (int i = 0; i < n; ++i) {
            for (int j = i + apart; j < n; ++j) {
                // n - (j - i) is the way round through the start line, where the first and last
                // samples are neighbours. Pairs more than 5 m apart in height are bridge and
                // underpass, which may cross.
                if (n - (j - i) < apart || std::fabs(p[i].y - p[j].y) > 5.0f) continue;
                closest = std::min(closest, Horizontal(p[i], p[j]));
            }
        }
        EXPECT_GE(closest, limit - 0.2f) << id;
    }
}

}  // namespace
}  // namespace KagiroRacing
