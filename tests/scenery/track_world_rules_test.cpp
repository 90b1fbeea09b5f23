// The track world's fixed values on the built circuits: the palette, the lighting of both looks, the
// road's kerb, runoff, gravel and verge strips, the braking boards and the terrain heights.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/math/mathf.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/quality.h"
#include "engine/render/render_settings.h"
#include "engine/render/text_mesh.h"
#include "track/circuit.h"
#include "world/circuit_world.h"
#include "scenery/realism_look.h"
#include "scenery/track_world.h"

namespace KagiroRacing {
namespace {

using engine::Color;
using engine::Vector3;

// Owns one circuit's scenery from load to release. With build false the builder stays empty, so a
// test can call Road or Terrain alone and count just the quads that call lays. The scene is
// declared first and therefore destroyed last, which keeps root valid through the destructor.
struct Built {
    explicit Built(const char* id, bool build = true) : track(Circuit::Load(id)) {
        // A failed load leaves world, root and builder null as well, so each test asserts track
        // before it touches the others, and the destructor checks root.
        if (!track) return;
        world = std::make_unique<CircuitWorld>(*track);
        root = scene.CreateObject("scenery");
        builder = std::make_unique<TrackWorld>(*track, *world, *root);
        if (build) builder->Build();
    }
    ~Built() {
        // The builder was constructed on root, so it goes first, while root and its children still
        // exist.
        builder.reset();
        if (root) TrackWorld::Release(*root);
    }
    // The material drawn by the baked object of a key (whole or one of its sectors).
    const engine::Material* Drawn(const std::string& key) const {
        for (engine::SceneObject* child : root->Children()) {
            const std::string& n = child->Name();
            // rfind at position 0 is a prefix test. Including " sector " in the prefix keeps
            // "leaf" from matching "leaf2" or its sectors.
            if (n != key && n.rfind(key + " sector ", 0) != 0) continue;
            if (auto* r = child->GetComponent<engine::MeshRenderer>()) return r->SharedMaterials().at(0);
        }
        // Null means that this circuit does not draw the key. The palette loop skips such a
        // circuit, while the rubber check treats it as a failure.
        return nullptr;
    }
    engine::Scene scene;
    std::unique_ptr<Circuit> track;
    std::unique_ptr<CircuitWorld> world;
    engine::SceneObject* root = nullptr;
    std::unique_ptr<TrackWorld> builder;
};

// The tolerance is far below one 8-bit step (1/255, about 0.0039), so a hex channel that is off by
// one still fails.
void ExpectColor(Color got, Color want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 1e-4f) << what;
    EXPECT_NEAR(got.g, want.g, 1e-4f) << what;
    EXPECT_NEAR(got.b, want.b, 1e-4f) << what;
    EXPECT_NEAR(got.a, want.a, 1e-4f) << what;
}

// Unpacks 0xRRGGBB into an opaque colour. For 0xB92C24 the channels are 185, 44 and 36, giving
// about 0.725, 0.173 and 0.141.
Color Rgb(unsigned hex) {
    return Color(((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, 1.0f);
}

struct PaletteRow {
    const char* key;
    const char* name;
    Color color;
    float metallic, smoothness;
};

// A row must hold on each of the three circuits that draws its key, and at least one of them has
// to draw it.
TEST(TrackWorldPalette, EveryDrawnKeyHasItsMaterial) {
    const PaletteRow rows[] = {
        {"grass", "Cut grass", Color(0.77f, 0.82f, 0.69f, 1), 0, 0.06f},
        {"gravel", "Gravel runoff", Color(1, 1, 1, 1), 0, 0.12f},
        {"white", "Warm white", Rgb(0xE1E1D4), 0.02f, 0.26f},
        {"red", "Kerb red", Rgb(0xB92C24), 0.05f, 0.22f},
        {"green", "Runoff green", Rgb(0x28695A), 0, 0.16f},
        {"dark", "Charcoal steel", Rgb(0x272F36), 0.6f, 0.4f},
        {"concrete", "Concrete", Rgb(0xA5AAA8), 0, 0.12f},
        {"glass", "Reflective paddock glazing", Rgb(0x344B56), 0.75f, 0.75f},
        {"orange", "Papaya signage", Rgb(0xFF7900), 0.1f, 0.35f},
        {"leaf", "Forest green", Rgb(0x3B542D), 0, 0.06f},
        {"leaf2", "Sunlit foliage", Rgb(0x647342), 0, 0.06f},
        {"bark", "Tree bark", Rgb(0x494339), 0, 0.08f},
        {"pavement", "Weathered city paving", Rgb(0x8E8880), 0, 0.13f},
        {"sea", "Mediterranean harbour water", Rgb(0x135E70), 0.22f, 0.8f},
        {"terracotta", "Terracotta roof tiles", Rgb(0x96624A), 0, 0.18f},
        {"cream", "Pale limestone", Rgb(0xC8B994), 0, 0.23f},
    };
    // Held by pointer because Built can be neither copied nor moved: it has unique_ptr members and
    // a destructor of its own. Keeping all three alive also keeps the material pointers valid for
    // the whole test.
    std::vector<std::unique_ptr<Built>> circuits;
    for (const char* id : {"kagiro", "silverstone", "monaco"}) {
        circuits.push_back(std::make_unique<Built>(id));
        ASSERT_TRUE(circuits.back()->track) << id;
    }
    for (const PaletteRow& row : rows) {
        int drawn = 0;
        for (const auto& built : circuits) {
            const engine::Material* m = built->Drawn(row.key);
            if (!m) continue;
            ++drawn;
            const std::string what = std::string(row.key) + " on " + built->track->Definition().Id;
            EXPECT_EQ(m->Name(), row.name) << what;
            ExpectColor(m->GetMainColor(), row.color, what);
            EXPECT_NEAR(m->GetFloat("_Metallic"), row.metallic, 1e-5f) << what;
            EXPECT_NEAR(m->GetFloat("_Glossiness"), row.smoothness, 1e-5f) << what;
        }
        // Without this count, a misspelt or dropped key would be skipped on each circuit and its
        // row would pass unchecked.
        EXPECT_GT(drawn, 0) << row.key << " is drawn on none of the circuits";
    }
    // The rubber traces: the road's material recoloured.
    const engine::Material* rubbered = circuits[0]->Drawn("rubbered");
    ASSERT_NE(rubbered, nullptr);
    ExpectColor(rubbered->GetMainColor(), Color(0.42f, 0.43f, 0.44f, 1), "rubbered");
    const engine::Material* road = circuits[0]->Drawn("road");
    ASSERT_NE(road, nullptr);
    // The same shader and texture under a different colour is what makes the traces a recolouring
    // of the road rather than a separate surface.
    EXPECT_EQ(road->GetShader(), rubbered->GetShader());
    EXPECT_EQ(road->MainTexture(), rubbered->MainTexture());
}

// The expected values for one look. The detailed flag is the value given to RealismLook::Enabled,
// and strength and bias describe the sun's shadow.
struct Lighting {
    bool detailed;
    Color sky, equator, ground;
    float reflection;
    Color sun;
    float intensity, strength, bias;
    float shadowDistance;
};

// The sun's forward axis after a pitch of x degrees down and a turn of y about the vertical.
Vector3 SunForward(float x, float y) {
    const float p = x * 3.14159265f / 180.0f, t = y * 3.14159265f / 180.0f;
    // The pitch lowers y and shortens the horizontal part by its cosine. For 38 and -48 degrees
    // this gives about (-0.586, -0.616, 0.527), already of unit length.
    return Vector3(std::sin(t) * std::cos(p), -std::sin(p), std::cos(t) * std::cos(p));
}

TEST(TrackWorldLighting, SunFogAndAmbientOfBothLooks) {
    const Lighting looks[] = {
        {false, Color(0.52f, 0.65f, 0.76f, 1), Color(0.43f, 0.46f, 0.43f, 1), Color(0.23f, 0.25f, 0.22f, 1), 0.7f,
         Color(1, 0.95f, 0.84f, 1), 1.25f, 0.85f, 0.045f, 170.0f},
        {true, Color(0.44f, 0.51f, 0.6f, 1), Color(0.27f, 0.3f, 0.34f, 1), Color(0.15f, 0.15f, 0.14f, 1), 0.75f,
         Color(1, 0.975f, 0.94f, 1), 1.18f, 0.88f, 0.015f, 85.0f},
    };
    struct Sun {
        const char* id;
        float x, y;
    };
    const Sun suns[] = {{"kagiro", 38, -48}, {"monaco", 57, -110}, {"silverstone", 38, -48}};
    const bool was = RealismLook::Enabled;
    for (const Lighting& look : looks) {
        for (const Sun& sun : suns) {
            // The settings are static and shared by the whole process. Resetting them for each
            // case stops values left by the previous build from satisfying the checks.
            engine::RenderSettings::Reset();
            engine::Quality::Reset();
            // The flag has to be set before the constructor, which runs the whole build. It is put
            // back straight afterwards, ahead of the first ASSERT, because a failing ASSERT
            // returns from the test and would leave the flag changed for later tests.
            RealismLook::Enabled = look.detailed;
            Built built(sun.id);
            RealismLook::Enabled = was;
            ASSERT_TRUE(built.track) << sun.id;
            const std::string what = std::string(sun.id) + (look.detailed ? " detailed" : " baseline");
            using engine::RenderSettings;
            EXPECT_EQ(RenderSettings::GetAmbientMode(), engine::AmbientMode::Trilight) << what;
            ExpectColor(RenderSettings::AmbientSkyColor(), look.sky, what + " sky");
            ExpectColor(RenderSettings::AmbientEquatorColor(), look.equator, what + " equator");
            ExpectColor(RenderSettings::AmbientGroundColor(), look.ground, what + " ground");
            EXPECT_TRUE(RenderSettings::Fog()) << what;
            EXPECT_EQ(RenderSettings::GetFogMode(), engine::FogMode::ExponentialSquared) << what;
            ExpectColor(RenderSettings::FogColor(), Color(0.64f, 0.73f, 0.78f, 1), what + " fog");
            // The density itself is only 0.00055, so the tolerance must be much tighter than the
            // one used for colours.
            EXPECT_NEAR(RenderSettings::FogDensity(), 5.5e-4f, 1e-9f) << what;
            EXPECT_NEAR(RenderSettings::ReflectionIntensity(), look.reflection, 1e-6f) << what;
            EXPECT_EQ(engine::Quality::ShadowCascades(), 2) << what;
            EXPECT_EQ(engine::Quality::AntiAliasing(), 4) << what;
            EXPECT_EQ(engine::Quality::ShadowDistance(), look.shadowDistance) << what;

            engine::Light* light = RenderSettings::Sun();
            ASSERT_NE(light, nullptr) << what;
            EXPECT_EQ(light->Object().Name(), "Afternoon sun");
            EXPECT_EQ(light->Type(), engine::LightType::Directional);
            ExpectColor(light->GetColor(), look.sun, what + " sun");
            EXPECT_NEAR(light->Intensity(), look.intensity, 1e-6f) << what;
            EXPECT_EQ(light->Shadows(), engine::LightShadows::Soft) << what;
            EXPECT_NEAR(light->ShadowStrength(), look.strength, 1e-6f) << what;
            EXPECT_NEAR(light->ShadowBias(), look.bias, 1e-6f) << what;
            // Compares the resulting axis rather than the angles, so the check does not depend on
            // how the rotation is stored.
            const Vector3 forward = light->Object().Forward(), want = SunForward(sun.x, sun.y);
            EXPECT_NEAR(forward.x, want.x, 1e-4f) << what;
            EXPECT_NEAR(forward.y, want.y, 1e-4f) << what;
            EXPECT_NEAR(forward.z, want.z, 1e-4f) << what;
        }
    }
    // Leaves the shared settings at their defaults for whichever test runs next.
    engine::RenderSettings::Reset();
    engine::Quality::Reset();
}

// Each quad has four vertices of its own. A key that was never laid has no batch and counts as 0,
// which is how the checks for absent strips work.
int Quads(const TrackWorld& w, const std::string& key) {
    for (const auto& [k, batch] : w.Batches())
        if (k == key) return batch->VertexCount() / 4;
    return 0;
}

TEST(TrackWorldRoad, StripsFollowTheCurvatureRules) {
    struct Case {
        const char* id;
        bool street;
    };
    for (const Case& circuit : {Case{"kagiro", false}, Case{"silverstone", false}, Case{"monaco", true}}) {
        // Only Road may run here: Terrain writes to the grass batch too and would upset the exact
        // counts.
        Built b(circuit.id, false);
        ASSERT_TRUE(b.track) << circuit.id;
        b.builder->Road();
        const Circuit& c = *b.track;
        const auto& k = c.Curvatures();
        int traces = 0, red = 0, kerbs = 0, gravel = 0, verge = 0, bridge = 0;
        for (int i = 0; i < c.Count(); ++i) {
            const bool onBridge = c.IsBridge(i);
            bridge += onBridge;
            // Curvature is one over the radius in metres. The thresholds 0.005, 0.0018 and 0.009
            // therefore mean bends tighter than about 200 m, 556 m and 111 m.
            traces += k[i] > 0.005f;
            if (k[i] > 0.0018f) {
                ++kerbs;
                // The colour hangs on the sample index, not on where the kerb begins. A kerb
                // starting at sample 3 opens with a single white sample, then has red at 4 and 5.
                red += (i & 2) == 0;  // blocks of two samples: red, white, red...
            }
            // Traces and kerbs are counted before this line because they carry on across bridges,
            // whereas gravel and verge stop there.
            if (onBridge) continue;
            ++verge;
            gravel += k[i] > 0.009f && !circuit.street;
        }
        // These two guards keep the counts meaningful: some samples must be red, and some must lie
        // below the kerb threshold.
        ASSERT_GT(red, 0) << circuit.id;
        ASSERT_LT(kerbs, c.Count()) << circuit.id;
        const std::string what = circuit.id;
        // The road takes one quad per sample across its full width. The other strips come in
        // pairs, hence the factor of two below.
        EXPECT_EQ(Quads(*b.builder, "road"), c.Count()) << what;
        EXPECT_EQ(Quads(*b.builder, "rubbered"), 2 * traces) << what;
        EXPECT_EQ(Quads(*b.builder, "red"), 2 * red) << what;
        EXPECT_EQ(Quads(*b.builder, "green"), circuit.street ? 0 : 2 * kerbs) << what;
        EXPECT_EQ(Quads(*b.builder, "gravel"), 2 * gravel) << what;
        if (circuit.street) {
            EXPECT_EQ(Quads(*b.builder, "grass"), 0) << what;
            // Pavement strips over a lower part of the circuit are left out.
            EXPECT_LE(Quads(*b.builder, "pavement"), 2 * verge) << what;
            // Some strips may be missing, but more than half of the possible 2 * verge must
            // remain.
            EXPECT_GT(Quads(*b.builder, "pavement"), verge) << what;
        } else {
            EXPECT_EQ(Quads(*b.builder, "grass"), 2 * verge) << what;
        }
        // Makes sure the bridge exception is really exercised on at least this circuit.
        if (what == "kagiro") EXPECT_GT(bridge, 0);
    }
}

TEST(TrackWorldRoad, KerbStripsLieBesideTheRoadAtTheirSamples) {
    Built b("silverstone", false);
    ASSERT_TRUE(b.track);
    b.builder->Road();
    const Circuit& c = *b.track;
    const float h = c.HalfWidth();
    const MeshBatch* red = nullptr;
    for (const auto& [key, batch] : b.builder->Batches())
        if (key == "red") red = batch.get();
    ASSERT_NE(red, nullptr);
    // Left side first, then right, each from s to s + Step at 0.09 m.
    size_t quad = 0;
    // Each red sample lays two quads, so the limit of 40 covers the first 20 red samples.
    for (int i = 0; i < c.Count() && quad < 40; ++i) {
        // White samples go to another batch. Skipping them here without advancing quad keeps the
        // index in step with the red batch.
        if (!(c.Curvatures()[i] > 0.0018f) || (i & 2) != 0) continue;
        const float s = i * c.Step();
        // The kerb is 1.1 m wide and begins at the road edge. Both pairs run from the lower offset
        // to the higher, so the left one starts at its outer edge and the right one at the road.
        const Vector3 left[] = {c.Point(s, -h - 1.1f), c.Point(s, -h)};
        const Vector3 right[] = {c.Point(s, h), c.Point(s, h + 1.1f)};
        for (const Vector3* side : {left, right}) {
            // Vertices 0 and 3 are the two ends of the quad's edge at s; the other two belong to
            // the edge one step further on.
            const Vector3 first = red->v[4 * quad], last = red->v[4 * quad + 3];
            EXPECT_LT(Vector3::Distance(first, side[0] + Vector3(0, 0.09f, 0)), 1e-3f) << "sample " << i;
            EXPECT_LT(Vector3::Distance(last, side[1] + Vector3(0, 0.09f, 0)), 1e-3f) << "sample " << i;
            ++quad;
        }
    }
    // Fails if the circuit ran out of red samples early, so the loop cannot pass after checking
    // only a few.
    EXPECT_EQ(quad, 40u);
}

TEST(TrackWorldRoad, BrakingBoardsStand150100And50MetresBeforeTightCorners) {
    for (const char* id : {"kagiro", "silverstone", "monza"}) {
        Built b(id, false);
        ASSERT_TRUE(b.track) << id;
        const Circuit& c = *b.track;
        // The first tight sample of each corner, at least 210 m after the last boarded one; the scan
        // starts 150 m before the line.
        std::vector<float> want;
        // Starting at -150 means a tight sample gets boards only beyond 60 m, since s + 150 must
        // exceed 210.
        float last = -150.0f;
        for (int i = 1; i + 1 < c.Count(); ++i) {
            const float s = i * c.Step();
            // last moves only when a corner is boarded, so tight samples in between do not extend
            // the gap. After a corner at 500 m, one at 700 m is passed over and one at 711 m is
            // taken.
            if (c.Curvatures()[i] > 0.009f && s - last > 210.0f) want.push_back(last = s);
        }
        ASSERT_FALSE(want.empty()) << id;
        // The floats are compared exactly, so the expected list has to compute s as i * Step() and
        // not by repeated addition.
        EXPECT_EQ(b.builder->BrakingCorners(), want) << id;

        b.builder->Road();
        std::vector<engine::SceneObject*> labels;
        for (engine::SceneObject* child : b.root->Children())
            if (child->Name() == "Braking board") labels.push_back(child);
        ASSERT_EQ(labels.size(), 3 * want.size()) << id;
        for (size_t corner = 0; corner < want.size(); ++corner) {
            const int distances[] = {150, 100, 50};
            for (int n = 0; n < 3; ++n) {
                engine::SceneObject* label = labels[3 * corner + n];
                // Labels come corner by corner with the 150 m board first. For a corner at 80 m, s
                // becomes -70 and is passed to Point and Direction as it is.
                const float s = want[corner] - distances[n];
                EXPECT_EQ(label->GetComponent<engine::TextMesh>()->Text(), std::to_string(distances[n])) << id;
                // The text sits 12 m left of the centre line and 1.2 m up, shifted 0.075 m back
                // against the lap direction.
                const Vector3 at = c.Point(s, -12.0f) + Vector3(0, 1.2f, 0) - c.Direction(s) * 0.075f;
                EXPECT_LT(Vector3::Distance(label->Position(), at), 1e-3f) << id << " corner " << corner;
            }
        }
        for (engine::SceneObject* label : labels) b.scene.DestroyImmediate(label);
    }
}

TEST(TrackWorldTerrain, GroundFallsAwayAndRollsIntoHills) {
    Built b("silverstone", false);
    ASSERT_TRUE(b.track);
    b.builder->Terrain();
    const Circuit& c = *b.track;
    const auto& points = c.Points();
    float minX = points[0].x, maxX = minX, minZ = points[0].z, maxZ = minZ;
    for (const Vector3& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    }
    // The grid reaches 600 m beyond the circuit's bounds in 28 m cells. Rounding up covers the far
    // border: a 1000 m span needs 2200 / 28 = 78.6, so 79 cells.
    const float x0 = minX - 600, z0 = minZ - 600;
    const int nx = static_cast<int>(std::ceil((maxX + 600 - x0) / 28)), nz = static_cast<int>(std::ceil((maxZ + 600 - z0) / 28));
    const MeshBatch* grass = nullptr;
    for (const auto& [key, batch] : b.builder->Batches())
        if (key == "grass") grass = batch.get();
    ASSERT_NE(grass, nullptr);
    // Cells do not share vertices. This exact size also keeps the index in the loop below within
    // the batch.
    ASSERT_EQ(grass->VertexCount(), 4 * nx * nz);
    int checked = 0, hills = 0;
    for (int j = 0; j < nx; j += 3) {
        for (int k = 0; k < nz; k += 3) {
            // Cells are stored with x as the outer index and z as the inner one, and vertex 0 is
            // the cell's corner with the lowest x and z.
            const Vector3 got = grass->v[4 * (j * nz + k)];
            const float x = x0 + 28 * j, z = z0 + 28 * k;
            ASSERT_NEAR(got.x, x, 1e-2f);
            ASSERT_NEAR(got.z, z, 1e-2f);
            float best = 1e30f, t = 0;
            // Only every sixth sample is searched, and t is that sample's own height without
            // interpolation. Changing the stride would shift both d and t, and with them the
            // expected height.
            for (int i = 0; i < c.Count(); i += 6) {
                const float d2 = (points[i].x - x) * (points[i].x - x) + (points[i].z - z) * (points[i].z - z);
                if (d2 < best) best = d2, t = points[i].y;
            }
            const float d = std::sqrt(best);
            if (d < 90) continue;  // carved around the road
            const float noise = engine::Mathf::PerlinNoise(x * 0.006f + 200, z * 0.006f + 200);
            // Ground drops 0.04 m per metre, at most 7 m, while hills grow from 50 m out to full
            // size at 180 m. With d = 100 and noise 0.5 this is t - 1.6 - 4 + 7.5 = t + 1.9.
            const float want = t - 1.6f - std::min(0.04f * d, 7.0f) + std::min(std::max(d - 50, 0.0f), 130.0f) * noise * 0.3f;
            EXPECT_NEAR(got.y, want, 2e-3f) << "grid " << j << "," << k << " at " << d << " m";
            ++checked;
            // Far out, the ground without hills would lie at t - 8.6, from 1.6 + 7. Points more
            // than 1 m away from that show that the noise has an effect.
            hills += d > 600 && std::abs(got.y - (t - 8.6f)) > 1.0f;
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(hills, 10);
}

}  // namespace
}  // namespace KagiroRacing
