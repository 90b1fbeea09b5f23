/*
 * Exercises Circuit on synthetic lines whose right answers can be worked out by hand. Helpers
 * build circles and pieces of constant turning, which enter either as points through FromPoints,
 * as text through ParseText and FromText, or as files through Load. FromPoints takes shapes that
 * FromText refuses, such as open lines or a handful of samples, so the geometry tests use it and
 * the refusal tests use text. Asset roots, the asset cache and the log are shared by the whole
 * process, so tests that change them must put them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "track/circuit.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

constexpr float Pi = 3.14159265358979f;

// Starts at +Z and goes towards +X, clockwise from above, so the right vector points to the
// centre. The first point is not repeated: n = 4 with radius 1 gives (0,1), (1,0), (0,-1), (-1,0)
// in x,z.
std::vector<Vector3> CirclePoints(int n, float radius) {
    std::vector<Vector3> points;
    for (int j = 0; j < n; ++j) {
        const double theta = 2.0 * 3.14159265358979323846 * j / n;
        points.emplace_back(static_cast<float>(radius * std::sin(theta)), 0.0f,
                            static_cast<float>(radius * std::cos(theta)));
    }
    return points;
}

// 1 m samples along pieces of constant turning (radians per metre); the line need not close.
std::vector<Vector3> Pieces(const std::vector<std::pair<int, float>>& pieces) {
    // The origin is a sample of its own, so the result has one point more than the sum of the
    // counts.
    std::vector<Vector3> points{Vector3(0, 0, 0)};
    double x = 0.0, z = 0.0, heading = 0.0;
    for (auto [count, kappa] : pieces) {
        for (int k = 0; k < count; ++k) {
            // Moves first and turns afterwards, so the first metre of a piece still follows the
            // old heading. Double keeps the error small over thousands of additions.
            x += std::sin(heading);
            z += std::cos(heading);
            heading += kappa;
            points.emplace_back(static_cast<float>(x), 0.0f, static_cast<float>(z));
        }
    }
    return points;
}

// Samples in the asset format, each coordinate as the shortest text of its float.
std::string LineText(const std::vector<Vector3>& points) {
    std::string text;
    char buffer[64];
    for (const Vector3& p : points) {
        const float xyz[] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            // to_chars writes no terminating zero, so the text ends at the returned pointer. Its
            // shortest form reads back as exactly the same float and does not depend on the
            // locale.
            text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, xyz[k]).ptr);
            text += k == 2 ? '\n' : ',';
        }
    }
    return text;
}

void ExpectNear(Vector3 a, Vector3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class CircuitTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so roots set by one test do not reach the next.
    void TearDown() override {
        engine::Assets::SetRoots({});
        engine::Assets::ClearCache();
    }
};

// A circle as long as the kagiro lap: R = 5807 / 2pi.
class CircleTest : public CircuitTest {
protected:
    void SetUp() override {
        circuit = Circuit::FromPoints("kagiro", CirclePoints(1000, radius));
        // A fatal failure in SetUp keeps the test body from running on a null circuit.
        ASSERT_NE(circuit, nullptr);
    }
    const float radius = 5807.0f / (2.0f * Pi);
    std::unique_ptr<Circuit> circuit;
};

TEST_F(CircleTest, DerivedGeometry) {
    // The step is the nominal length divided by the count, 5807 / 1000, not the measured chord,
    // which is slightly shorter on a circle.
    EXPECT_FLOAT_EQ(circuit->Step(), 5.807f);
    for (int j = 0; j < circuit->Count(); ++j)
        ASSERT_NEAR(circuit->Curvatures()[j], 1.0f / radius, 1e-6f) << j;
    // Sample 0 is the northernmost point and the lap runs clockwise, so travel there is due east.
    ExpectNear(circuit->Tangents()[0], Vector3(1, 0, 0), 1e-5f);
    ExpectNear(circuit->Rights()[0], Vector3(0, 0, -1), 1e-5f);  // towards the centre
    ExpectNear(circuit->Direction(0.0f), Vector3(1, 0, 0), 1e-5f);
    ExpectNear(circuit->Rotation(1000.0f) * Vector3::Forward(), circuit->Direction(1000.0f), 1e-5f);
}

TEST_F(CircleTest, PointWrapsAtTheNominalLength) {
    const float L = circuit->Length();
    ExpectNear(circuit->Point(-10.0f, 0.0f), circuit->Point(L - 10.0f, 0.0f), 1e-3f);
    ExpectNear(circuit->Point(L, 0.0f), circuit->Point(0.0f, 0.0f), 1e-4f);
    // The tolerance is wider because floats near 17428 are about 0.002 apart, so the wrapped
    // distance has already lost some digits.
    ExpectNear(circuit->Point(3.0f * L + 7.0f, 2.0f), circuit->Point(7.0f, 2.0f), 2e-2f);
    // Lateral is along the right vector: 5 m right of sample 0 is 5 m towards the centre.
    ExpectNear(circuit->Point(0.0f, 5.0f), Vector3(0, 0, radius - 5.0f), 1e-3f);
}

TEST_F(CircleTest, ProjectGivesSignedLateralAndDistance) {
    TrackProjection p = circuit->Project(Vector3(0, 0, radius - 5.0f));
    EXPECT_NEAR(p.lateral, 5.0f, 0.01f);
    const float L = circuit->Length();
    // The nearest point is sample 0, shared by the first and last segments, so the distance may
    // come out at either end of the lap.
    EXPECT_TRUE(p.distance < 0.05f || p.distance > L - 0.05f) << p.distance;
    EXPECT_NEAR(p.squaredDistance, 25.0f, 0.1f);

    const Vector3 outside = circuit->Point(1234.5f, -3.0f);
    // The window covers segments 140 to 260, which include the expected 212.
    p = circuit->Project(outside, 200, 60);
    EXPECT_NEAR(p.distance, 1234.5f, 0.01f);
    EXPECT_NEAR(p.lateral, -3.0f, 0.01f);
    EXPECT_EQ(p.index, 212);  // 1234.5 / 5.807 = 212.6
}

TEST_F(CircleTest, ProjectHintWindowWrapsAtTheStartLine) {
    const int n = circuit->Count();
    const float L = circuit->Length();
    // Half a step keeps the point in the middle of segment 990, well away from its ends. From hint
    // 0 the window must go back past the line to reach it.
    const Vector3 behindTheLine = circuit->Point(L - 9.5f * circuit->Step(), 2.0f);
    TrackProjection p = circuit->Project(behindTheLine, 0, 34);
    EXPECT_EQ(p.index, n - 10);
    EXPECT_NEAR(p.distance, L - 9.5f * circuit->Step(), 0.01f);
    EXPECT_NEAR(p.lateral, 2.0f, 0.01f);
    // A window that does not reach the point finds the nearest segment inside the window only.
    p = circuit->Project(behindTheLine, 100, 34);
    // The true segment, 990, is out of reach: hint 100 with a window of 34 covers 66 to 134.
    EXPECT_GE(p.index, 66);
    EXPECT_LE(p.index, 134);
}

TEST_F(CircleTest, DeltaTakesTheShortWayAcrossTheLine) {
    const float L = circuit->Length();
    // Positive means forwards. From 5802 to 5 the plain difference is -5797, and adding the lap of
    // 5807 gives 10. A difference of 1000 is below half a lap and stays as it is. The start at -30
    // shows that inputs outside the lap are accepted.
    struct Case {
        float from, to, expected;
    } cases[] = {
        {L - 5.0f, 5.0f, 10.0f},  {5.0f, L - 5.0f, -10.0f},  {100.0f, 100.0f, 0.0f},
        {0.0f, 1000.0f, 1000.0f}, {1000.0f, 0.0f, -1000.0f}, {-30.0f, 10.0f, 40.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(circuit->Delta(c.from, c.to), c.expected, 1e-3f) << c.from << "->" << c.to;
}

TEST_F(CircuitTest, ProjectTieGoesToTheFirstScannedSegment) {
    // Eight samples round a 2 x 2 square: the centre is exactly 1 m from every segment.
    std::vector<Vector3> square = {{-1, 0, -1}, {-1, 0, 0}, {-1, 0, 1}, {0, 0, 1},
                                   {1, 0, 1},   {1, 0, 0},  {1, 0, -1}, {0, 0, -1}};
    auto circuit = Circuit::FromPoints("kagiro", square);
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->Project(Vector3(0, 0, 0)).index, 0);
    // The window is scanned from its low end, 5 - 2 = 3, so 3 wins the tie and not the hint
    // itself. A later segment at an equal distance does not replace the first.
    EXPECT_EQ(circuit->Project(Vector3(0, 0, 0), 5, 2).index, 3);
    EXPECT_FLOAT_EQ(circuit->Project(Vector3(0, 0, 0)).squaredDistance, 1.0f);
}

TEST_F(CircuitTest, DegenerateGeometryDoesNotFail) {
    // A repeated sample gives a zero-length segment; four samples give zero tangents (j+2 == j-2).
    auto repeated =
        Circuit::FromPoints("kagiro", {{0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
    ASSERT_NE(repeated, nullptr);
    // Close to the repeated sample, so the zero-length segment competes for nearest. Dividing by
    // its squared length would give NaN, which isfinite would catch.
    TrackProjection p = repeated->Project(Vector3(0.5f, 0, 10.2f));
    EXPECT_TRUE(std::isfinite(p.distance) && std::isfinite(p.lateral) && std::isfinite(p.squaredDistance));

    auto flat = Circuit::FromPoints("kagiro", {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
    ASSERT_NE(flat, nullptr);
    // With no tangent to normalise, direction and right vector are zero rather than NaN, and the
    // rotation falls back to identity. The target speed is then the top speed, 91.67 m/s or 330
    // km/h.
    EXPECT_EQ(flat->Direction(3.0f), Vector3::Zero());
    EXPECT_EQ(flat->Rights()[1], Vector3::Zero());
    EXPECT_EQ(flat->Rotation(3.0f), engine::Quaternion::Identity());
    EXPECT_FLOAT_EQ(flat->TargetSpeed(0.0f), 91.66667f);
}

TEST_F(CircuitTest, TargetSpeedLooksAheadForCorners) {
    // kagiro length with 1 m samples: straight, a 0.01 rad/m arc from 1000 m, straight, a 0.17 rad/m arc.
    auto points = Pieces({{1000, 0.0f}, {400, 0.01f}, {600, 0.0f}, {40, 0.17f}, {3766, 0.0f}});
    // 5806 steps plus the origin. At 5807 samples the step is exactly 1 m, so distances below can
    // be read as sample indices.
    ASSERT_EQ(points.size(), 5807u);
    auto circuit = Circuit::FromPoints("kagiro", points);
    ASSERT_NE(circuit, nullptr);
    ASSERT_FLOAT_EQ(circuit->Step(), 1.0f);
    ASSERT_NEAR(circuit->Curvatures()[1100], 0.01f, 1e-5f);

    // A bend of curvature k allows sqrt(17 / k), held between 15 and 91.67 m/s. Ahead of a bend
    // the square of the speed grows by 40.6 for each metre still to go, and the slowest demand
    // within the look-ahead counts.
    EXPECT_FLOAT_EQ(circuit->TargetSpeed(200.0f), 91.66667f);  // 225 m of straight ahead
    EXPECT_FLOAT_EQ(circuit->TargetSpeed(2020.0f), 15.0f);     // sqrt(17 / 0.17) = 10, raised to 15
    // Full arc curvature from 90 m ahead (samples 1005 on): sqrt(40.6 x 90 + 17 / 0.01).
    EXPECT_NEAR(circuit->TargetSpeed(915.0f), std::sqrt(5354.0f), 0.05f);
    EXPECT_NEAR(circuit->TargetSpeed(1200.0f), std::sqrt(1700.0f), 0.05f);  // on the arc itself
}

TEST_F(CircuitTest, BridgeSamplesAndBarriers) {
    auto kagiro = Circuit::FromPoints("kagiro", CirclePoints(1936, 924.0f));
    ASSERT_NE(kagiro, nullptr);
    // Both end samples, 1540 and 1585, belong to the bridge, and their outer neighbours do not. On
    // the bridge the barrier moves in from 20 m to 7.1 m.
    struct Case {
        int sample;
        bool bridge;
        float barrier;
    } cases[] = {{1539, false, 20.0f},
                 {1540, true, 7.1f},
                 {1562, true, 7.1f},
                 {1585, true, 7.1f},
                 {1586, false, 20.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(kagiro->IsBridge(c.sample), c.bridge) << c.sample;
        EXPECT_FLOAT_EQ(kagiro->BarrierAt(c.sample), c.barrier) << c.sample;
    }
    auto silverstone = Circuit::FromPoints("silverstone", CirclePoints(1964, 938.0f));
    ASSERT_NE(silverstone, nullptr);
    // The same sample numbers on another circuit are ordinary track, so the bridge range must stay
    // tied to kagiro.
    for (int sample : {1540, 1560, 1585}) {
        EXPECT_FALSE(silverstone->IsBridge(sample));
        EXPECT_FLOAT_EQ(silverstone->BarrierAt(sample), 22.0f);
    }
}

TEST_F(CircuitTest, UnknownIdLoadsTheFirstCatalogCircuit) {
    // An unknown id is not an error here: the points are kept and the kagiro definition is used
    // with them.
    auto circuit = Circuit::FromPoints("nowhere", CirclePoints(100, 50.0f));
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->Definition().Id, "kagiro");
}

TEST_F(CircuitTest, ParserAcceptsTheFormatVariants) {
    const std::vector<Vector3> expected = {{1.5f, 0, -2}, {3, 0.25f, 4}, {-5e-1f, 0, 1e3f}};
    // Covers a missing final newline, CRLF, blank lines at both ends, spaces round fields, extra
    // fields, a plus sign, exponents and a UTF-8 byte order mark. The mark is a separate literal
    // because a hex escape takes in following hex digits and would swallow the 1.
    const char* texts[] = {
        "1.5,0,-2\n3,0.25,4\n-0.5,0,1000",
        "1.5,0,-2\r\n3,0.25,4\r\n-0.5,0,1000\r\n",
        "\n\n  1.5 , 0 ,-2  \n3,0.25,4   \n-5e-1,0,1e3\n\n",
        "1.5,0,-2,extra,fields\n3,0.25,4,9\n-0.5,+0,1000",
        "\xEF\xBB\xBF"
        "1.5,0,-2\n3,0.25,4\n-0.5,0,1000",
    };
    for (const char* text : texts) {
        std::string error;
        auto points = Circuit::ParseText(text, &error);
        ASSERT_TRUE(points.has_value()) << text << ": " << error;
        // Must stop on a mismatch, since the loop below indexes points by the expected size.
        ASSERT_EQ(points->size(), expected.size()) << text;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ((*points)[i], expected[i]) << text << " line " << i;
    }
}

TEST_F(CircuitTest, ParserRejectsMalformedText) {
    // A blank line between samples is an error, unlike blank lines at the ends. An empty field
    // counts only among the first three: the trailing comma on "1,2,3," passes, the one on "4,5,"
    // does not. Values that are not finite or do not fit a float are refused as not a number. A
    // single sample parses but gets its own message, ahead of the check against the circuit's
    // length.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1,2", "line 1 has fewer than three fields"},
        {"0,0,0\n1,a,3", "line 2: 'a' is not a number"},
        {"0,0,0\n\n1,2,3", "line 2 has fewer than three fields"},
        {"0,0,0\n1,2,nan", "line 2: 'nan' is not a number"},
        {"0,0,0\n1,2,1e999", "line 2: '1e999' is not a number"},
        {"1,2,3,\n4,5,", "line 2: '' is not a number"},
        {"", "line 1 has fewer than three fields"},
        {"0,0,0", "a centre line needs at least two samples"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(Circuit::FromText("spa", c.text, &error), nullptr) << c.text;
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.text;
        }
    }
}

// Lines the parser reads but no circuit can have: each is refused with a reason.
TEST_F(CircuitTest, DegenerateCentreLinesAreRefused) {
    // The two limits match spacings of 6 m and 1.5 m: 5807 / 6 = 967.8 and 5807 / 1.5 = 3871.3.
    const float length = 5807.0f;               // kagiro: 968 to 3871 samples
    const float radius = length / (2.0f * Pi);  // a circle of the nominal length
    // Scales before moving, so the offset is in plain metres whatever the scale.
    const auto transformed = [&](int n, float scale, Vector3 offset) {
        std::vector<Vector3> points = CirclePoints(n, radius);
        for (Vector3& p : points) p = p * scale + offset;
        return LineText(points);
    };
    std::vector<Vector3> same(1936, Vector3(5, 0, 5));
    std::vector<Vector3> straight;
    // Each spacing is a proper 3 m, so the line gets as far as the closing check, where the gap is
    // 1935 x 3 = 5805 m.
    for (int i = 0; i < 1936; ++i) straight.emplace_back(3.0f * i, 0.0f, 0.0f);
    std::string huge;
    // Ten million lines of six bytes, reserved at once to avoid repeated copying as the string
    // grows.
    huge.reserve(60'000'000);
    for (int i = 0; i < 10'000'000; ++i) huge += "0,0,0\n";
    const struct Case {
        // The reason need only occur somewhere in the error, so some cases give just the leading
        // digits: at twice the length the spacing is about 5.999 m and "5.9" is enough.
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"two samples", "0,0,0\n100,0,0\n", "2 samples for a 5807 m circuit (968 to 3871 expected)"},
        {"three samples", "0,0,0\n100,0,0\n50,0,80\n", "3 samples"},
        {"a hundred samples", transformed(100, 1.0f, Vector3::Zero()), "100 samples"},
        {"one sample too many", transformed(3872, 1.0f, Vector3::Zero()), "more than 3871 samples"},
        {"ten million samples", huge, "more than 3871 samples"},
        {"identical samples", LineText(same), "the spacing after sample 1 is 0.000 m, not about 2.999 m"},
        {"a straight open line", LineText(straight), "the closing gap is 5805.000 m"},
        {"scaled by 1e30", transformed(1936, 1e30f, Vector3::Zero()), "beyond any real circuit"},
        {"scaled by 1e-30", transformed(1936, 1e-30f, Vector3::Zero()),
         "the spacing after sample 1 is 0.000"},
        {"moved 1e7 m east", transformed(1936, 1.0f, Vector3(1e7f, 0, 0)), "beyond any real circuit"},
        {"moved 1e7 m north", transformed(1936, 1.0f, Vector3(0, 0, -1e7f)), "beyond any real circuit"},
        {"6 km up", transformed(1936, 1.0f, Vector3(0, 6000.0f, 0)), "beyond any real circuit"},
        {"twice the length", transformed(1936, 2.0f, Vector3::Zero()), "the spacing after sample 1 is 5.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(Circuit::FromText("kagiro", c.text, &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The limits themselves are accepted.
    const struct {
        const char* name;
        std::string text;
        int count;
    } accepted[] = {
        {"fewest samples", transformed(968, 1.0f, Vector3::Zero()), 968},
        {"most samples", transformed(3871, 1.0f, Vector3::Zero()), 3871},
        {"40 km out, 4 km up", transformed(1936, 1.0f, Vector3(-40000.0f, 4000.0f, 40000.0f)), 1936},
        {"a tenth longer", transformed(1936, 1.1f, Vector3::Zero()), 1936},
    };
    // The extreme counts give spacings of 5.999 m and 1.500 m. A line a tenth too long, 3.299 m
    // against 2.999 m, is still within tolerance, while double the length above is not.
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto circuit = Circuit::FromText("kagiro", c.text, &error);
        ASSERT_NE(circuit, nullptr) << error;
        EXPECT_EQ(circuit->Count(), c.count);
    }
}

TEST_F(CircuitTest, MissingOrGarbledAssetGivesAClearError) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto root =
        std::filesystem::temp_directory_path() / ("kagiro_circuit_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    engine::Assets::SetRoots({root});
    // Without this an asset cached from the earlier roots could still be returned.
    engine::Assets::ClearCache();
    std::vector<std::string> errors;
    // The lambda holds a reference to errors, so the listener must be removed before that vector
    // goes out of scope. Each line is copied into a string because the view belongs to the caller.
    const int listener = engine::Log::AddListener([&](engine::LogLevel level, std::string_view line) {
        if (level == engine::LogLevel::Error) errors.emplace_back(line);
    });
    engine::Log::SetQuiet(true);

    EXPECT_EQ(Circuit::Load("monza"), nullptr);
    // Has to be fatal: back() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("\"monza\" is missing"), std::string::npos) << errors.back();

    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before Load reads it.
    std::ofstream(root / "spa.txt") << "1,2,3\n4,x,6\n";
    engine::Assets::ClearCache();
    EXPECT_EQ(Circuit::Load("spa"), nullptr);
    EXPECT_NE(errors.back().find("\"spa\" is malformed: line 2: 'x' is not a number"), std::string::npos)
        << errors.back();

    // Larger than its samples could be: refused by its size.
    {
        // Each line is 28 bytes, so 25000 of them make the 700000 bytes named in the error. The
        // enclosing block closes the file before it is loaded.
        std::ofstream big(root / "spa.txt");
        for (int i = 0; i < 25000; ++i) big << "1234.5678,0.0000,-1234.5678\n";
    }
    engine::Assets::ClearCache();
    EXPECT_EQ(Circuit::Load("spa"), nullptr);
    EXPECT_NE(errors.back().find("\"spa\" is malformed: 700000 bytes is too large"), std::string::npos)
        << errors.back();

    // 7004 m at about 3 m per sample gives 2335. Loading it after two failures under the same name
    // shows that a refusal does not stick once the cache is cleared.
    std::ofstream(root / "spa.txt") << LineText(CirclePoints(2335, 7004.0f / (2.0f * Pi)));
    engine::Assets::ClearCache();
    auto loaded = Circuit::Load("spa");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Count(), 2335);
    EXPECT_EQ(loaded->Definition().Id, "spa");

    // Quiet mode and the listener outlive the test unless undone here; the asset roots are reset
    // in TearDown.
    engine::Log::SetQuiet(false);
    engine::Log::RemoveListener(listener);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace KagiroRacing
