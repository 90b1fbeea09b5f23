// Turns the circuit outlines (GeoJSON longitude/latitude) into the centre-line text assets:
// one "x,y,z" line per sample, metres, y up, north = +Z and east = +X, the first sample on the
// start/finish line, samples in driving order, n = round(Length / 3) equal chords of Length / n.
//
// usage: centre_line_generator <outline folder> <output folder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double EarthRadius = 6371008.8;
constexpr double Pi = 3.14159265358979323846;

struct P2 {
    double x = 0.0;
    double z = 0.0;
};

P2 operator+(P2 a, P2 b) {
    return {a.x + b.x, a.z + b.z};
}
P2 operator-(P2 a, P2 b) {
    return {a.x - b.x, a.z - b.z};
}
P2 operator*(P2 a, double s) {
    return {a.x * s, a.z * s};
}
double Dot(P2 a, P2 b) {
    return a.x * b.x + a.z * b.z;
}
double Cross(P2 a, P2 b) {
    return a.x * b.z - a.z * b.x;
}
double Len(P2 a) {
    return std::sqrt(Dot(a, a));
}

enum class Turning { Clockwise, CounterClockwise, FigureEight };

struct CircuitRecipe {
    const char* id;
    double length;    // catalog nominal lap length
    double barrier;   // catalog guardrail distance
    Turning turning;  // the real circuit's sense of travel, seen from above
    // Metres along the outline from its first point to the real start/finish line (0 when the
    // outline already starts there).
    double startShift;
    const char* startNote;
};

// Checked against the real layouts (corner sequence from the first point, sense of travel):
// - kagiro: first point on the pit straight, 440 m before the first right-hander; the lap passes
//   under the crossover after the second right of the esses section and over it on the back straight.
// - silverstone: the outline starts on the old pit straight between Woodcote and Copse; the start line
//   is on the straight between Club and Abbey (Club's exit bend 200..270 m behind, Abbey 250 m ahead),
//   so that the pit lane between its ramps lies on that straight.
// - monaco: the outline starts at Casino Square; the start line is on the harbour-front straight between
//   the last corner and the first right-hander (which then lies about 260 m ahead).
// - monza, spa, interlagos: the first point is on the start/finish straight.
const std::array<CircuitRecipe, 6> Circuits = {{
    {"kagiro", 5807.0, 20.0, Turning::FigureEight, 0.0, "outline start kept"},
    {"silverstone", 5891.0, 22.0, Turning::Clockwise, 3180.0, "moved from the old pit straight"},
    {"monaco", 3337.0, 8.8, Turning::Clockwise, 2385.0, "moved from Casino Square to the harbour straight"},
    {"monza", 5793.0, 20.0, Turning::Clockwise, 0.0, "outline start kept"},
    {"spa", 7004.0, 20.0, Turning::Clockwise, 0.0, "outline start kept"},
    {"interlagos", 4309.0, 20.0, Turning::CounterClockwise, 0.0, "outline start kept"},
}};

// Kagiro bridge: the scenery puts the upper deck on samples 1540..1585.
constexpr int BridgeFirst = 1540;
constexpr int BridgeLast = 1585;
constexpr double DeckHeight = 7.0;      // upper pass above the ground
constexpr double UnderpassDepth = 5.5;  // lower pass below the ground
constexpr double RequiredClearance = 11.5;
constexpr double RampLength = 260.0;  // metres of each smooth ramp

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "centre_line_generator: " << message << "\n";
    std::exit(1);
}

std::vector<P2> ReadOutline(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) Fail("cannot open " + file.string());
    nlohmann::json doc;
    try {
        in >> doc;
    } catch (const std::exception& e) {
        Fail(file.string() + ": " + e.what());
    }
    const nlohmann::json* geometry = nullptr;
    if (doc.contains("features") && !doc["features"].empty()) {
        geometry = &doc["features"][0]["geometry"];
    } else if (doc.contains("geometry")) {
        geometry = &doc["geometry"];
    }
    if (geometry == nullptr || !geometry->contains("coordinates")) Fail(file.string() + ": no LineString");
    std::vector<std::array<double, 2>> lonLat;
    for (const auto& c : (*geometry)["coordinates"]) {
        if (!c.is_array() || c.size() < 2 || !c[0].is_number() || !c[1].is_number()) {
            Fail(file.string() + ": bad coordinate");
        }
        lonLat.push_back({c[0].get<double>(), c[1].get<double>()});
    }
    if (lonLat.size() > 1 && lonLat.front() == lonLat.back()) lonLat.pop_back();
    if (lonLat.size() < 8) Fail(file.string() + ": too few points");

    // Equirectangular projection about the centre of the outline's bounds.
    double minLon = 1e9, maxLon = -1e9, minLat = 1e9, maxLat = -1e9;
    for (auto [lon, lat] : lonLat) {
        minLon = std::min(minLon, lon);
        maxLon = std::max(maxLon, lon);
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
    }
    const double lon0 = (minLon + maxLon) / 2.0;
    const double lat0 = (minLat + maxLat) / 2.0;
    const double k = std::cos(lat0 * Pi / 180.0);
    std::vector<P2> points;
    for (auto [lon, lat] : lonLat) {
        points.push_back(
            {(lon - lon0) * Pi / 180.0 * EarthRadius * k, (lat - lat0) * Pi / 180.0 * EarthRadius});
    }
    return points;
}

double SignedArea(const std::vector<P2>& p) {
    double a = 0.0;
    for (size_t i = 0; i < p.size(); ++i) a += Cross(p[i], p[(i + 1) % p.size()]);
    return a / 2.0;  // positive counter-clockwise (x east, z north)
}

std::vector<double> Cumulative(const std::vector<P2>& p) {
    std::vector<double> s(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i) s[i + 1] = s[i] + Len(p[(i + 1) % p.size()] - p[i]);
    return s;
}

// The point at arc length t along the closed polyline.
P2 AtArc(const std::vector<P2>& p, const std::vector<double>& cum, double t, size_t& hint) {
    const size_t n = p.size();
    const double total = cum[n];
    t = std::fmod(t, total);
    if (t < 0.0) t += total;
    if (hint >= n || cum[hint] > t) hint = 0;
    while (hint + 1 < n && cum[hint + 1] < t) ++hint;
    const double seg = cum[hint + 1] - cum[hint];
    const double f = seg > 0.0 ? (t - cum[hint]) / seg : 0.0;
    return p[hint] + (p[(hint + 1) % n] - p[hint]) * f;
}

// Starts the closed polyline at arc length shift.
std::vector<P2> Rotate(const std::vector<P2>& p, double shift) {
    if (shift == 0.0) return p;
    auto cum = Cumulative(p);
    size_t hint = 0;
    P2 start = AtArc(p, cum, shift, hint);
    std::vector<P2> out{start};
    const size_t n = p.size();
    for (size_t k = 1; k <= n; ++k) {
        const P2& q = p[(hint + k) % n];
        if (Len(q - start) > 1e-6) out.push_back(q);
    }
    if (Len(out.back() - start) < 1e-6) out.pop_back();
    return out;
}

// Dense centripetal Catmull-Rom curve through the closed polyline (spacing about `spacing`).
std::vector<P2> Spline(const std::vector<P2>& p, double spacing) {
    const size_t n = p.size();
    std::vector<P2> out;
    for (size_t i = 0; i < n; ++i) {
        const P2 p0 = p[(i + n - 1) % n], p1 = p[i], p2 = p[(i + 1) % n], p3 = p[(i + 2) % n];
        auto knot = [](P2 a, P2 b) { return std::max(std::sqrt(Len(b - a)), 1e-6); };
        const double t0 = 0.0, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
        const int steps = std::max(1, static_cast<int>(std::ceil(Len(p2 - p1) / spacing)));
        for (int s = 0; s < steps; ++s) {
            const double t = t1 + (t2 - t1) * s / steps;
            const P2 a1 = p0 * ((t1 - t) / (t1 - t0)) + p1 * ((t - t0) / (t1 - t0));
            const P2 a2 = p1 * ((t2 - t) / (t2 - t1)) + p2 * ((t - t1) / (t2 - t1));
            const P2 a3 = p2 * ((t3 - t) / (t3 - t2)) + p3 * ((t - t2) / (t3 - t2));
            const P2 b1 = a1 * ((t2 - t) / (t2 - t0)) + a2 * ((t - t0) / (t2 - t0));
            const P2 b2 = a2 * ((t3 - t) / (t3 - t1)) + a3 * ((t - t1) / (t3 - t1));
            out.push_back(b1 * ((t2 - t) / (t2 - t1)) + b2 * ((t - t1) / (t2 - t1)));
        }
    }
    return out;
}

// n points at equal arc length along the closed polyline, the first at its start.
std::vector<P2> EqualArc(const std::vector<P2>& p, int n) {
    auto cum = Cumulative(p);
    std::vector<P2> out;
    size_t hint = 0;
    for (int k = 0; k < n; ++k) out.push_back(AtArc(p, cum, cum.back() * k / n, hint));
    return out;
}

// Walks the closed dense curve from its first point in chords of length c; returns n points.
std::vector<P2> WalkChords(const std::vector<P2>& dense, double c, int n) {
    const size_t m = dense.size();
    std::vector<P2> out{dense[0]};
    size_t k = 0;  // dense segment the walk is on
    P2 at = dense[0];
    for (int i = 1; i < n; ++i) {
        // First point forward along the curve at distance c from `at`.
        while (true) {
            const P2 b = dense[(k + 1) % m];
            if (Len(b - at) >= c) {
                const P2 a = dense[k % m];
                // Solve |a + (b - a) t - at| = c for the largest t in [0, 1].
                const P2 d = b - a, f = a - at;
                const double qa = Dot(d, d), qb = 2.0 * Dot(f, d), qc = Dot(f, f) - c * c;
                const double disc = std::max(0.0, qb * qb - 4.0 * qa * qc);
                const double t = std::clamp((-qb + std::sqrt(disc)) / (2.0 * qa), 0.0, 1.0);
                at = a + d * t;
                break;
            }
            ++k;
            if (k > 2 * m) Fail("chord walk ran off the curve");
        }
        out.push_back(at);
    }
    return out;
}

// n samples with equal chords, the closing chord included.
std::vector<P2> EqualChords(const std::vector<P2>& dense, int n) {
    double total = Cumulative(dense).back();
    double lo = total / n * 0.97, hi = total / n * 1.001;
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double c = (lo + hi) / 2.0;
        auto pts = WalkChords(dense, c, n);
        const double closing = Len(pts.back() - pts.front());
        if (closing > c)
            lo = c;
        else
            hi = c;
    }
    return WalkChords(dense, (lo + hi) / 2.0, n);
}

double HorizontalGap(const std::vector<P2>& p, int i, int j) {
    return Len(p[i] - p[j]);
}

int IndexGap(int i, int j, int n) {
    const int d = std::abs(i - j);
    return std::min(d, n - d);
}

struct Crossing {
    int first = -1;  // segment index of the first pass
    int second = -1;
    double firstT = 0.0;
    double secondT = 0.0;
};

std::vector<Crossing> SelfCrossings(const std::vector<P2>& p) {
    std::vector<Crossing> found;
    const int n = static_cast<int>(p.size());
    for (int i = 0; i < n; ++i) {
        const P2 a = p[i], b = p[(i + 1) % n];
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const P2 c = p[j], d = p[(j + 1) % n];
            const double den = Cross(b - a, d - c);
            if (std::fabs(den) < 1e-12) continue;
            const double t = Cross(c - a, d - c) / den;
            const double u = Cross(c - a, b - a) / den;
            if (t >= 0.0 && t < 1.0 && u >= 0.0 && u < 1.0) found.push_back({i, j, t, u});
        }
    }
    return found;
}

// Pushes non-adjacent sections apart until they are at least `target` metres apart, keeping the
// line smooth; pairs for which exempt() holds are left alone. Returns the number of passes.
template <class Exempt>
int Separate(std::vector<P2>& p, double step, double target, Exempt exempt) {
    const int n = static_cast<int>(p.size());
    const int minGap = static_cast<int>(std::ceil(3.0 * target / step));
    const int sigma = std::max(2, static_cast<int>(std::round(12.0 / step)));
    std::vector<double> kernel;
    for (int k = -3 * sigma; k <= 3 * sigma; ++k) kernel.push_back(std::exp(-0.5 * k * k / (sigma * sigma)));
    double kernelSum = 0.0;
    for (double w : kernel) kernelSum += w;
    for (int pass = 0; pass < 2000; ++pass) {
        // Each sample moves half the largest shortfall away from the sections that are too close.
        std::vector<P2> push(n);
        std::vector<double> shortfall(n, 0.0);
        bool any = false;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                if (IndexGap(i, j, n) < minGap || exempt(i, j)) continue;
                const P2 d = p[i] - p[j];
                const double dist = Len(d);
                if (dist >= target || dist < 1e-9) continue;
                any = true;
                const P2 dir = d * (1.0 / dist);
                const double amount = (target + 0.05 - dist) * 0.5;
                push[i] = push[i] + dir * amount;
                push[j] = push[j] - dir * amount;
                shortfall[i] = std::max(shortfall[i], amount);
                shortfall[j] = std::max(shortfall[j], amount);
            }
        }
        if (!any) return pass;
        for (int i = 0; i < n; ++i) {
            const double m = Len(push[i]);
            if (m > 1e-12) push[i] = push[i] * (shortfall[i] / m);
        }
        // Spread the pushes along the line so that the shape stays smooth.
        std::vector<P2> smooth(n);
        for (int i = 0; i < n; ++i) {
            P2 acc;
            for (int k = -3 * sigma; k <= 3 * sigma; ++k) {
                acc = acc + push[((i + k) % n + n) % n] * kernel[k + 3 * sigma];
            }
            smooth[i] = acc * (1.0 / kernelSum);
        }
        for (int i = 0; i < n; ++i) p[i] = p[i] + smooth[i];
    }
    Fail("sections could not be separated");
}

double Smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Height of a pass: `height` over samples plateauFirst..plateauLast, smooth ramps of rampSamples outside.
void AddPass(std::vector<double>& y, int plateauFirst, int plateauLast, int rampSamples, double height) {
    const int n = static_cast<int>(y.size());
    for (int k = plateauFirst - rampSamples; k <= plateauLast + rampSamples; ++k) {
        double w = 1.0;
        if (k < plateauFirst)
            w = Smoothstep(static_cast<double>(k - (plateauFirst - rampSamples)) / rampSamples);
        if (k > plateauLast) w = Smoothstep(static_cast<double>(plateauLast + rampSamples - k) / rampSamples);
        y[((k % n) + n) % n] += height * w;
    }
}

std::string Format(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 4);
    if (ec != std::errc()) Fail("number format");
    std::string s(buffer, end);
    if (s == "-0.0000") s = "0.0000";
    return s;
}

void Generate(const CircuitRecipe& recipe, const std::filesystem::path& inputDir,
              const std::filesystem::path& outDir) {
    std::vector<P2> outline = ReadOutline(inputDir / (std::string(recipe.id) + ".geojson"));
    const double area = SignedArea(outline);
    const auto outlineCrossings = SelfCrossings(outline);
    bool reversed = false;
    if (recipe.turning == Turning::Clockwise && area > 0.0) reversed = true;
    if (recipe.turning == Turning::CounterClockwise && area < 0.0) reversed = true;
    if (recipe.turning == Turning::FigureEight) {
        if (outlineCrossings.size() != 1) Fail(std::string(recipe.id) + ": expected one crossover");
        // Driving direction: the lap passes the crossover first after about 40 % of the lap.
        auto cum = Cumulative(outline);
        const double at = cum[outlineCrossings[0].first] / cum.back();
        reversed = at > 0.5;
    }
    if (reversed) std::reverse(outline.begin() + 1, outline.end());

    outline = Rotate(outline, recipe.startShift);
    const int n = static_cast<int>(std::lround(recipe.length / 3.0));
    std::vector<P2> line = EqualArc(Spline(outline, 0.25), n);
    const double roughStep = Cumulative(line).back() / n;

    std::vector<double> y(n, 0.0);
    const double target = 2.0 * recipe.barrier + 0.5;
    std::string bridgeNote;
    if (recipe.turning == Turning::FigureEight) {
        auto crossings = SelfCrossings(line);
        if (crossings.size() != 1) Fail(std::string(recipe.id) + ": expected one crossover after resampling");
        const int lower = crossings[0].first;
        const int upper = crossings[0].second;
        if (upper < BridgeFirst + 8 || upper > BridgeLast - 8) {
            Fail(std::string(recipe.id) + ": the second pass (sample " + std::to_string(upper) +
                 ") is not inside the bridge samples");
        }
        // Where the two levels are within twice the guardrail distance of each other, both stay at
        // full height; the upper plateau also covers the whole deck.
        int upperFirst = BridgeFirst, upperLast = BridgeLast, lowerFirst = lower, lowerLast = lower;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (IndexGap(i, lower, n) > 120 || IndexGap(j, upper, n) > 120) continue;
                if (HorizontalGap(line, i, j) >= target + 5.0) continue;
                lowerFirst = std::min(lowerFirst, i);
                lowerLast = std::max(lowerLast, i);
                upperFirst = std::min(upperFirst, j);
                upperLast = std::max(upperLast, j);
            }
        }
        const int ramp = static_cast<int>(std::round(RampLength / roughStep));
        AddPass(y, upperFirst, upperLast, ramp, DeckHeight);
        AddPass(y, lowerFirst, lowerLast, ramp, -UnderpassDepth);
        bridgeNote = " crossover lower sample " + std::to_string(lower) + " upper sample " +
                     std::to_string(upper) + " upper plateau " + std::to_string(upperFirst) + ".." +
                     std::to_string(upperLast) + " lower plateau " + std::to_string(lowerFirst) + ".." +
                     std::to_string(lowerLast);
    }

    // Keep non-adjacent sections more than twice the guardrail distance apart, except where the
    // two levels of the crossover pass over each other. On the real outlines this moves two places:
    // the two legs of the monaco hairpin below Casino Square (13.4 m apart, rails at
    // 8.8 m would stand on the other leg's road; pushed to 18.1 m, the hairpin radius grows to about
    // 11 m) and two kagiro sections after the hairpin (36 m apart; pushed to 40.5 m).
    const int passes =
        Separate(line, roughStep, target, [&](int i, int j) { return std::fabs(y[i] - y[j]) > 5.0; });

    // Equal spacing again after the separation, then scale so that n chords make the nominal length.
    {
        std::vector<P2> before = line;
        std::vector<double> yBefore = y;
        line = EqualChords(Spline(before, 0.1), n);
        // Heights follow their samples (the resampling moves samples by a fraction of a step).
        y = yBefore;
    }
    double chordSum = 0.0;
    for (int i = 0; i < n; ++i) chordSum += Len(line[(i + 1) % n] - line[i]);
    const double scale = recipe.length / chordSum;
    for (auto& q : line) q = q * scale;
    const double step = recipe.length / n;

    double minChord = 1e9, maxChord = 0.0, maxGrade = 0.0;
    for (int i = 0; i < n; ++i) {
        const double c = Len(line[(i + 1) % n] - line[i]);
        minChord = std::min(minChord, c);
        maxChord = std::max(maxChord, c);
        maxGrade = std::max(maxGrade, std::fabs(y[(i + 1) % n] - y[i]) / c);
    }
    double minSeparation = 1e9;
    int minI = 0, minJ = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (IndexGap(i, j, n) * step < 3.0 * target || std::fabs(y[i] - y[j]) > 5.0) continue;
            const double d = HorizontalGap(line, i, j);
            if (d < minSeparation) {
                minSeparation = d;
                minI = i;
                minJ = j;
            }
        }
    }

    // The final line must cross itself only at the kagiro crossover, with the deck high enough.
    const auto finalCrossings = SelfCrossings(line);
    std::string pierNote;
    if (recipe.turning == Turning::FigureEight) {
        if (finalCrossings.size() != 1) Fail(std::string(recipe.id) + ": the crossover was lost");
        const Crossing& c = finalCrossings[0];
        const double lowerY = y[c.first] + (y[(c.first + 1) % n] - y[c.first]) * c.firstT;
        double clearance = 1e9;
        for (int k = BridgeFirst; k <= BridgeLast; ++k) clearance = std::min(clearance, y[k] - lowerY);
        if (c.second < BridgeFirst || c.second > BridgeLast || clearance < RequiredClearance) {
            Fail(std::string(recipe.id) + ": the deck does not clear the lower pass");
        }
        // Piers stand 6.9 m either side of the deck's centre line at these samples.
        double pierGap = 1e9;
        for (int k : {1540, 1550, 1576, 1585}) {
            const P2 t = line[(k + 1) % n] - line[(k + n - 1) % n];
            const P2 right = P2{t.z, -t.x} * (1.0 / Len(t));
            for (double side : {-6.9, 6.9}) {
                const P2 pier = line[k] + right * side;
                for (int i = c.first - 60; i <= c.first + 60; ++i) {
                    const P2 a = line[(i % n + n) % n], b = line[((i + 1) % n + n) % n];
                    const double tt = std::clamp(Dot(pier - a, b - a) / Dot(b - a, b - a), 0.0, 1.0);
                    pierGap = std::min(pierGap, Len(pier - (a + (b - a) * tt)));
                }
            }
        }
        char buffer[160];
        std::snprintf(buffer, sizeof(buffer),
                      "; deck clears the lower pass by %.2f m, piers %.1f m from its centre line", clearance,
                      pierGap);
        pierNote = buffer;
    } else if (!finalCrossings.empty()) {
        Fail(std::string(recipe.id) + ": the centre line crosses itself");
    }

    std::filesystem::create_directories(outDir);
    const auto file = outDir / (std::string(recipe.id) + ".txt");
    const auto temp = outDir / (std::string(recipe.id) + ".txt.tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) Fail("cannot write " + temp.string());
        for (int i = 0; i < n; ++i) {
            out << Format(line[i].x) << ',' << Format(y[i]) << ',' << Format(line[i].z) << '\n';
        }
        if (!out) Fail("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, file);

    std::printf(
        "%s: n %d step %.4f chord %.4f..%.4f (%.2f%%) scale %.5f %s%s; start %s (%.0f m); "
        "min separation %.1f m at samples %d/%d after %d passes%s; max gradient %.1f%%%s\n",
        recipe.id, n, step, minChord, maxChord, 100.0 * std::max(step - minChord, maxChord - step) / step,
        scale, area < 0.0 ? "clockwise" : "counter-clockwise", reversed ? " (outline reversed)" : "",
        recipe.startNote, recipe.startShift, minSeparation, minI, minJ, passes, bridgeNote.c_str(),
        100.0 * maxGrade, pierNote.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: centre_line_generator <outline folder> <output folder>\n";
        return 2;
    }
    for (const auto& recipe : Circuits) Generate(recipe, argv[1], argv[2]);
    return 0;
}
