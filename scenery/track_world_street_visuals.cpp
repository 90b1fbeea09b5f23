// The street circuit's scenery: the town from its footprint records with procedural facades, the harbour
// water, the tunnel, yachts, the pool deck, flags and trees.
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/assets/assets.h"
#include "engine/core/log.h"
#include "engine/random/random.h"
#include "engine/render/texture2d.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/city_records.h"
#include "scenery/track_world.h"

namespace KagiroRacing {

using engine::Color;
using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

const Vector3 Up(0.0f, 1.0f, 0.0f);

struct Rgb {
    float r, g, b;
    Rgb operator*(float k) const { return {r * k, g * k, b * k}; }
};

// Each channel is clamped to 0..1 before scaling, because shading factors above 1 can push it
// over, and is then rounded rather than cut: 0.5 gives 127.5 and so 128. Alpha is opaque
// throughout.
engine::Color32 ToColor32(Rgb c) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), 255};
}

// The height difference is dropped, so the result only turns about the vertical and boxes placed
// with it stay upright. The two points must differ in x or z, or there is no direction to look
// along.
Quaternion Along(Vector3 a, Vector3 b) {
    Vector3 d(b.x - a.x, 0.0f, b.z - a.z);
    return Quaternion::LookRotation(d, Up);
}

}  // namespace

// Paints one tile of wall holding a single window, row by row, with later tests painting over
// earlier ones. The same style gives the same pixels again, as the noise is seeded from it.
std::vector<engine::Color32> TrackWorld::FacadePixels(int style) {
    static const Rgb bases[4] = {{0.76f, 0.70f, 0.58f}, {0.84f, 0.75f, 0.63f}, {0.70f, 0.70f, 0.65f}, {0.83f, 0.72f, 0.64f}};
    // The double remainder keeps the index in 0..3 for a negative style too: -1 % 4 is -1, and
    // adding 4 gives 3.
    const Rgb w = bases[((style % 4) + 4) % 4];
    engine::Random random(static_cast<std::uint64_t>(style + 472));
    std::vector<engine::Color32> pixels(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Drawn for every pixel, even one that is painted over below, so changing the window
            // does not shift the grain of the wall around it.
            const float r = static_cast<float>(random.NextDouble());
            Rgb c = w * (0.96f + 0.08f * r);
            if (y <= 5 || y >= 123) c = c * 0.76f;
            if (y >= 25 && y <= 105 && x >= 27 && x <= 100) {
                c = (y >= 31 && y <= 99 && x >= 34 && x <= 94) ? Rgb{0.11f, 0.21f, 0.26f} : Rgb{0.22f, 0.25f, 0.25f};
                // The glazing bars must come after the pane, which would otherwise cover them.
                if (x == 63 || x == 64 || y == 65) c = w * 0.8f;
            }
            if (y >= 25 && y <= 106 && ((x >= 17 && x <= 26) || (x >= 101 && x <= 110)))
                c = Rgb{0.24f, 0.32f, 0.28f} * (y % 6 == 0 ? 0.65f : 1.0f);
            if (y >= 19 && y <= 24 && x >= 19 && x <= 109) c = w * 1.08f;
            pixels[static_cast<std::size_t>(y) * 128 + x] = ToColor32(c);
        }
    return pixels;
}

engine::Texture2D* TrackWorld::FacadeTexture(int style) {
    auto* texture = new engine::Texture2D(128, 128, engine::TextureFormat::RGBA32, true);
    // DeleteMaterial recognises a texture that it must delete along with its material by the start
    // of this name, so the first word has to stay.
    texture->SetName("Authored stucco, shutters and lintels");
    texture->SetWrapMode(engine::TextureWrapMode::Repeat);
    texture->SetFilterMode(engine::FilterMode::Trilinear);
    texture->SetAnisoLevel(8);
    texture->SetPixels32(FacadePixels(style));
    texture->Apply(true);
    return texture;
}

void TrackWorld::Monaco() {
    auto text = engine::Assets::Text("monaco_buildings");
    if (!text) throw std::runtime_error("Monaco building footprints missing");
    CityData city;
    std::string error;
    if (!ReadCityData(*text, city, error)) engine::Log::Warning("monaco_buildings: " + error + "; no town is built");
    int accepted = 0;
    for (const CityFootprint& building : city.buildings) {
        // A footprint needs three corners, that is six numbers, and finite heights.
        if (building.xz.size() < 6 || !std::isfinite(building.height) || !std::isfinite(building.base)) continue;
        // Counted only for buildings that pass the check above, so the four facades keep
        // alternating when records are skipped.
        const int style = accepted++ % 4;
        const std::string facade = "facade" + std::to_string(style);
        const int n = static_cast<int>(building.xz.size() / 2);
        float mx = 0.0f, mz = 0.0f;
        for (int k = 0; k < n; ++k) mx += building.xz[2 * k] / n, mz += building.xz[2 * k + 1] / n;
        const Vector3 centroid(mx, building.base, mz);
        // The limit is a squared distance, so buildings within about 92 units of the track get the
        // storey ledges.
        const bool close = c.Project(centroid).squaredDistance < 8500.0f;
        // Walls start 12 below the base so that sloping ground shows no gap under them. With base
        // 0 and height 20, H is 32 and the wall runs from -12 to 20.
        const float H = building.height + 12.0f, top = building.base + building.height;
        for (int k = 0; k < n; ++k) {
            const int j = (k + 1) % n;
            const Vector3 a(building.xz[2 * k], building.base - 12.0f, building.xz[2 * k + 1]);
            const Vector3 b(building.xz[2 * j], building.base - 12.0f, building.xz[2 * j + 1]);
            const float d = std::hypot(b.x - a.x, b.z - a.z);
            // Skips the empty edge of an outline that repeats a corner, such as its first point at
            // the end. Along would have no direction for it.
            if (d < 0.1f) continue;
            MeshBatch& wall = B(facade);
            // One tile of the facade spans 3.2 along the wall and 3.1 up it, so windows keep their
            // size on walls of any length.
            const Vector2 u0(0, 0), u1(0, H / 3.1f), u2(d / 3.2f, H / 3.1f), u3(d / 3.2f, 0);
            // Both windings are drawn, so the wall shows whichever way round the record lists its
            // corners.
            wall.Quad(a, a + H * Up, b + H * Up, b, u0, u1, u2, u3);
            wall.Quad(b, b + H * Up, a + H * Up, a, u0, u1, u2, u3);
            const Quaternion along = Along(a, b);
            world.solids.AddBox((a + b) * 0.5f + (H / 2) * Up, Vector3(0.3f, H, d), along, "city facade");
            const Vector3 roof(mx, top, mz), ta(a.x, top, a.z), tb(b.x, top, b.z);
            // A quad whose last corner repeats the first is a triangle. The triangles fan out from
            // the mean of the corners, all at one height, and make a flat roof.
            B("terracotta").Quad(roof, ta, tb, roof);
            B("terracotta").Quad(roof, tb, ta, roof);
            const Vector3 middle((a.x + b.x) / 2, 0.0f, (a.z + b.z) / 2);
            if (d > 5.0f) Deco("cream", Vector3(middle.x, top, middle.z), Vector3(0.5f, 0.25f, d + 0.2f), along);
            // One ledge per storey, stopping a unit short of the roof: a height of 12 gives ledges
            // at 3.1, 6.2 and 9.3.
            if (close && d > 6.0f && building.height - 1.0f > 3.1f)
                for (int step = 1; 3.1f * step < building.height - 1.0f; ++step)
                    Deco("cream", Vector3(middle.x, building.base + 3.1f * step, middle.z), Vector3(0.7f, 0.12f, d), along);
        }
    }

    if (water) {
        const std::vector<float>& xz = water->xz;
        auto at = [&](int t) { return Vector3(xz[2 * t], 2.9f, xz[2 * t + 1]); };
        for (std::size_t t = 0; t + 2 < water->triangles.size(); t += 3) {
            const Vector3 a = at(water->triangles[t]), b = at(water->triangles[t + 1]), cc = at(water->triangles[t + 2]);
            B("sea").Quad(a, cc, b, a);
        }
    }

    ServiceGarages();
    Grandstand(-15.0f, -23.0f, 145.0f, 8, false);
    Grandstand(2510.0f, -23.0f, 85.0f, 7, false);
    Gantry(30.0f, "MONACO  /  GRAND PRIX", true);

    const float step = c.Step();
    // Pieces are 4.2 steps long but placed every 4 steps, so neighbours overlap and leave no slit
    // where the road bends.
    for (float s = 1600.0f; s < 1970.0f; s += 4.0f * step) {
        const Quaternion q = c.Rotation(s);
        const Vector3 p = P(s, 0.0f, 0.0f);
        LocalBox("concrete", p, q, Vector3(0.0f, 6.6f, 0.0f), Vector3(22.0f, 1.1f, 4.2f * step));
        LocalBox("cream", p, q, Vector3(-10.0f, 3.3f, 0.0f), Vector3(0.55f, 6.6f, 4.2f * step));
        // Integer division makes blocks of 8 along the track and picks one in three. Distances
        // 1608 to 1615 get a pillar and a lamp, the next ones start at 1632, and that side stays
        // open between them.
        if ((static_cast<int>(std::trunc(s)) / 8) % 3 == 0) {
            LocalBox("cream", p, q, Vector3(10.0f, 3.3f, 0.0f), Vector3(0.6f, 6.6f, 0.9f));
            Deco("white", p + q * Vector3(-4.0f, 5.9f, 0.0f), Vector3(0.5f, 0.1f, 2.5f), q);
        }
    }

    int counter = 0;
    // The counter advances for skipped places too, so rows and lengths depend on the distance
    // alone. The added half keeps the last place, 2752, inside the loop.
    for (float s = 2070.0f; s <= 2752.0f + 0.5f; s += 22.0f, ++counter) {
        Vector3 v = P(s, 45.0f + 29.0f * (counter % 4), 0.0f);
        v.y = 3.2f;
        // Without a water outline OverSea is false everywhere, so no yacht is placed.
        if (!OverSea(v) || c.Project(v).squaredDistance < 600.0f) continue;
        Yacht(v, c.Rotation(s) * Quaternion::Euler(0.0f, 50.0f, 0.0f), 15.0f + 3.0f * (counter % 5));
    }

    for (float s = 2380.0f; s <= 2686.0f + 0.5f; s += 34.0f) Flag(P(s, -13.0f, 0.0f), c.Rotation(s), true);

    const Vector3 pool = P(2570.0f, 30.0f, -0.4f);
    const Quaternion q = c.Rotation(2570.0f);
    LocalBox("white", pool, q, Vector3::Zero(), Vector3(24.0f, 0.25f, 52.0f));
    // The water spans 0.135 to 0.165 above the deck's centre and the deck ends at 0.125, so the
    // two surfaces do not flicker. A rim 2 wide remains on each side.
    Deco("sea", pool + 0.15f * Up, Vector3(20.0f, 0.03f, 48.0f), q);

    Trees(60, 18.0f, 90.0f);
}

// Draws the hull as a flat five-cornered outline at the height of v, with its bow along the local
// z axis, and stacks three cabins on it. A length of 15 gives a width of 3.6.
void TrackWorld::Yacht(Vector3 v, Quaternion q, float length) {
    const float w = 0.24f * length;
    auto at = [&](float x, float z) { return v + q * Vector3(x, 0.0f, z); };
    const Vector3 sternLeft = at(-w / 2, -length / 2), sternRight = at(w / 2, -length / 2);
    const Vector3 shoulderLeft = at(-w / 2, 0.28f * length), shoulderRight = at(w / 2, 0.28f * length);
    const Vector3 bow = at(0.0f, length / 2);
    B("white").Quad(sternLeft, shoulderLeft, shoulderRight, sternRight);
    B("white").Quad(shoulderLeft, bow, shoulderRight, shoulderLeft);
    for (int i = 0; i < 3; ++i) {
        const float along = (0.64f - 0.11f * i) * length;
        Deco("white", v + q * Vector3(0.0f, 1.2f + 1.25f * i, -1.0f - i), Vector3(w - 0.7f * i, 1.1f, along), q);
        // The glass is slightly wider and longer than its cabin, so it shows as a band around it
        // instead of being buried inside.
        Deco("glass", v + q * Vector3(0.0f, 1.5f + 1.25f * i, -1.0f - i), Vector3(w - 0.7f * i + 0.05f, 0.55f, along + 0.04f), q);
    }
    Deco("white", v + 5.7f * Up, Vector3(0.12f, 4.0f, 0.12f), q);
}

}  // namespace KagiroRacing
