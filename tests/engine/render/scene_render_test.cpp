#include <gtest/gtest.h>

#include <memory>

#include "engine/core/scene.h"
#include "engine/demo/render_demo_scene.h"
#include "engine/platform/screen.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/primitive.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/render_settings.h"
#include "engine/render/render_system.h"

using namespace engine;

namespace {
class HeadlessRender : public ::testing::Test {
protected:
    void SetUp() override {
        RenderSystem::Options o;
        o.forceHeadless = true;
        ASSERT_FALSE(RenderSystem::Start(o));
    }
    void TearDown() override {
        RenderSystem::Stop();
        RenderSettings::Reset();
    }
};

std::vector<std::string> Names(const Camera& c) {
    std::vector<std::string> out;
    for (const Renderer* r : c.LastDrawnRenderers()) out.push_back(r->Object().Name());
    return out;
}
// A renderer's lighter copies: two triangles beyond 30 m of its bounds' nearest point, one beyond 60 m.
struct CubeCopies {
    Mesh coarse{"Coarse cube"}, distant{"Distant cube"};
    explicit CubeCopies(MeshRenderer& renderer) {
        const std::vector<Vector3> corners = {
            {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.0f, 0.5f, -0.5f}, {0.0f, 0.5f, 0.5f}};
        const std::vector<uint32_t> two = {0, 1, 2, 0, 2, 3}, one = {0, 1, 2};
        coarse.SetVertices(corners);
        coarse.SetTriangles(std::span<const uint32_t>(two), 0, true);
        distant.SetVertices(corners);
        distant.SetTriangles(std::span<const uint32_t>(one), 0, true);
        renderer.SetCoarseMesh(&coarse, 30.0f);
        renderer.SetDistantMesh(&distant, 60.0f);
    }
};
}  // namespace

TEST_F(HeadlessRender, DemoSceneKeepsStateWithoutAnyGlCall) {
    Scene scene;
    RenderDemoScene demo;
    demo.Build(scene);
    scene.Step(1.0f / 60.0f);
    EXPECT_TRUE(Graphics::IsNullDevice());
    EXPECT_EQ(Graphics::DeviceName(), "Null Device");
    EXPECT_EQ(Graphics::ApiName(), "Null");
    EXPECT_EQ(Graphics::GlCallCount(), 0);
    EXPECT_EQ(Graphics::TotalLiveGlObjects(), 0);
    EXPECT_EQ(Screen::Width(), 1600);
    EXPECT_EQ(Screen::Height(), 900);

    // Opaque front to back, then transparent back to front; the inset camera skips layer 9.
    EXPECT_EQ(Names(*demo.mainCamera),
              (std::vector<std::string>{"Box A", "Box B", "Layer 9 Box", "Chrome Box", "Ground", "Sparks",
                                        "Glass", "Label"}));
    EXPECT_EQ(Names(*demo.insetCamera).size(), 7u);
    for (const std::string& n : Names(*demo.insetCamera)) EXPECT_NE(n, "Layer 9 Box");
    EXPECT_EQ(RenderPipeline::LastFrame().cameras, 2);
    // Shadow casters: the four boxes for the main camera, three for the inset (layer 9 hidden there).
    EXPECT_EQ(RenderPipeline::LastFrame().shadowCasters, 7);
    EXPECT_EQ(demo.mainCamera->LastRenderedFrame(), demo.insetCamera->LastRenderedFrame());
    EXPECT_EQ(demo.particles->ParticleCount(), 80);
    demo.Teardown(scene);
}

TEST_F(HeadlessRender, ImmediateDrawReachesOnlyItsCameraForOneFrame) {
    Scene scene;
    RenderDemoScene demo;
    demo.Build(scene);
    scene.Step(1.0f / 60.0f);
    int mainCalls = demo.mainCamera->LastDrawCallCount(), insetCalls = demo.insetCamera->LastDrawCallCount();
    const Mesh* mesh = demo.boxA->GetComponent<MeshFilter>()->SharedMesh();
    Material* mat = demo.boxA->GetComponent<MeshRenderer>()->SharedMaterial();
    Graphics::DrawMesh(mesh, Matrix4x4::Translate({0, 1, 2}), mat, 0, demo.insetCamera);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(demo.insetCamera->LastDrawCallCount(), insetCalls + 1);
    EXPECT_EQ(demo.mainCamera->LastDrawCallCount(), mainCalls);
    EXPECT_EQ(RenderPipeline::LastFrame().immediateDraws, 1);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(demo.insetCamera->LastDrawCallCount(), insetCalls);
    demo.Teardown(scene);
}

TEST_F(HeadlessRender, DisabledInactiveAndOutOfViewRenderersAreNotDrawn) {
    Scene scene;
    RenderDemoScene demo;
    demo.Build(scene);
    demo.boxA->GetComponent<MeshRenderer>()->SetEnabled(false);
    demo.boxB->SetActive(false);
    demo.hiddenBox->SetPosition({0, 1, -30});  // behind the main camera
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Names(*demo.mainCamera),
              (std::vector<std::string>{"Chrome Box", "Ground", "Sparks", "Glass", "Label"}));
    demo.mainCamera->SetEnabled(false);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(RenderPipeline::LastFrame().cameras, 1);
    demo.Teardown(scene);
}

// 60 degrees over 900 pixels: 779 pixels a metre at 1 m, so the 1 m cube's bounding sphere (1.73 m across)
// covers one pixel at about 1350 m.
TEST_F(HeadlessRender, SubPixelRenderersAreSkippedAndFarOnesDrawTheirCoarseCopy) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    camera->SetFarClipPlane(5000.0f);
    Primitive::CreateCube(scene, "Near")->SetPosition({0, 0, 1000});
    Primitive::CreateCube(scene, "Far")->SetPosition({0, 0, 1500});
    SceneObject* detailed = Primitive::CreateCube(scene, "Detailed");
    detailed->SetPosition({3, 0, 20});
    const CubeCopies copies(*detailed->GetComponent<MeshRenderer>());

    // In order, each frame after the last: at a render scale of 0.75 the 900 pixel view draws 675 pixels up,
    // where the copies' distances hold as set; drawn whole it is a third sharper, and so are the distances. A
    // copy takes over from the one shown a ninth beyond its distance, and gives way again within it.
    struct Case {
        float pixels;  // the small-object size
        float scale;   // the render scale
        float z;       // of the cube with the coarse copy, 3 m to the side
        std::vector<std::string> drawn;
        int64_t triangles;
    };
    const Case cases[] = {
        {1.0f, 0.75f, 20.0f, {"Detailed", "Near"}, 24},
        {1.0f, 0.75f, 30.3f, {"Detailed", "Near"}, 24},
        {1.0f, 0.75f, 33.0f, {"Detailed", "Near"}, 24},  // within the margin
        {1.0f, 0.75f, 34.5f, {"Detailed", "Near"}, 14},
        {1.0f, 0.75f, 31.0f, {"Detailed", "Near"}, 14},  // still beyond 30 m
        {1.0f, 0.75f, 29.0f, {"Detailed", "Near"}, 24},
        {1.0f, 0.75f, 61.0f, {"Detailed", "Near"}, 14},  // the distant copy within its margin
        {1.0f, 0.75f, 68.0f, {"Detailed", "Near"}, 13},
        {1.0f, 1.0f, 61.0f, {"Detailed", "Near"}, 14},  // within 80 m
        {1.0f, 1.0f, 38.0f, {"Detailed", "Near"}, 24},  // within 40 m
        {1.0f, 1.0f, 43.0f, {"Detailed", "Near"}, 24},
        {1.0f, 1.0f, 45.5f, {"Detailed", "Near"}, 14},
        {0.0f, 0.75f, 31.0f, {"Detailed", "Near", "Far"}, 36},
        {0.0f, 0.75f, 61.0f, {"Detailed", "Near", "Far"}, 36},
        {2.0f, 0.75f, 31.0f, {"Detailed"}, 2},
    };
    for (const Case& c : cases) {
        Quality::SetSmallObjectPixels(c.pixels);
        Quality::SetRenderScale(c.scale);
        detailed->SetPosition({3, 0, c.z});
        scene.Step(1.0f / 60.0f);
        EXPECT_EQ(Names(*camera), c.drawn) << c.pixels << " px, scale " << c.scale << ", z " << c.z;
        EXPECT_EQ(RenderPipeline::LastFrame().triangles, c.triangles)
            << c.pixels << " px, scale " << c.scale << ", z " << c.z;
    }
    Quality::Reset();
}

// The sun's shadow map draws the copy of a caster that the camera's distance to it calls for, as the camera
// does; everything whole without small-object culling.
TEST_F(HeadlessRender, ShadowCastersDrawTheCopyTheirDistanceCallsFor) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    camera->SetFarClipPlane(5000.0f);
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(50.0f, 30.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    SceneObject* detailed = Primitive::CreateCube(scene, "Detailed");
    const CubeCopies copies(*detailed->GetComponent<MeshRenderer>());
    Quality::SetShadowDistance(200.0f);
    Quality::SetRenderScale(0.75f);  // where the copies' distances hold as set

    struct Case {
        float smallPixels, z;
        int64_t triangles;
    };
    const Case cases[] = {{1.0f, 10.0f, 12}, {1.0f, 40.0f, 2}, {1.0f, 70.0f, 1}, {0.0f, 70.0f, 12}};
    for (const Case& c : cases) {
        Quality::SetSmallObjectPixels(c.smallPixels);
        detailed->SetPosition({0, 0, c.z});
        scene.Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().shadowCasters, 1) << c.smallPixels << " px at " << c.z << " m";
        EXPECT_EQ(RenderPipeline::LastFrame().shadowTriangles, c.triangles)
            << c.smallPixels << " px at " << c.z << " m";
    }
    Quality::Reset();
}

// Three clusters of one mesh side by side, 100 m apart at 10 m ahead: 2, 4 and 6 triangles. The camera and
// the shadow map (the sun straight above) draw only the clusters in view, neighbours in one range.
TEST_F(HeadlessRender, ClusteredMeshesDrawOnlyTheClustersInView) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(90.0f, 0.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    Quality::SetShadowDistance(1000.0f);

    Mesh strips("Strips");
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    std::vector<Mesh::Cluster> clusters;
    const float xs[] = {-100.0f, 0.0f, 100.0f};
    for (int k = 0; k < 3; ++k) {
        Mesh::Cluster c;
        c.first = indices.size();
        for (int q = 0; q <= k; ++q) {
            const auto base = static_cast<uint32_t>(vertices.size());
            for (const Vector3 corner : {Vector3(-1, 0, -1), Vector3(-1, 0, 1), Vector3(1, 0, 1), Vector3(1, 0, -1)})
                vertices.push_back(Vector3(xs[k], static_cast<float>(q) * 0.1f, 10.0f) + corner);
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
        }
        c.count = indices.size() - c.first;
        clusters.push_back(c);
    }
    strips.SetVertices(vertices);
    strips.SetTriangles(std::span<const uint32_t>(indices));
    strips.SetClusters(clusters);
    SceneObject* object = scene.CreateObject("Strips");
    object->AddComponent<MeshFilter>(&strips);
    object->AddComponent<MeshRenderer>()->SetSharedMaterial(Primitive::DefaultMaterial());

    struct Case {
        Vector3 eye;
        float yaw;
        int64_t triangles;
    };
    const Case cases[] = {
        {{0, 2, 0}, 0.0f, 4},        // the middle one
        {{100, 2, 0}, 0.0f, 6},      // the right one
        {{50, 2, -40}, 0.0f, 10},    // the middle and right ones, one range
        {{0, 2, -400}, 0.0f, 12},    // all three
        {{0, 2, 0}, 180.0f, 0},      // none: looking away
    };
    for (const Case& c : cases) {
        camera->Object().SetPosition(c.eye);
        camera->Object().SetRotation(Quaternion::Euler(0.0f, c.yaw, 0.0f));
        scene.Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().triangles, c.triangles) << c.eye.x << "," << c.eye.z;
        EXPECT_EQ(RenderPipeline::LastFrame().shadowTriangles, c.triangles) << c.eye.x << "," << c.eye.z;
        EXPECT_EQ(Names(*camera).size(), c.triangles > 0 ? 1u : 0u);
    }

    const size_t whole = indices.size();
    strips.SetTriangles(std::span<const uint32_t>(indices));
    EXPECT_TRUE(strips.Clusters().empty());  // new triangles, no clusters
    std::vector<Mesh::Cluster> beyond = {Mesh::Cluster{whole - 6, 12, Bounds{}}};
    strips.SetClusters(beyond);
    EXPECT_TRUE(strips.Clusters().empty());
    strips.SetClusters(clusters);
    EXPECT_EQ(strips.Clone()->Clusters().size(), 3u);
    Quality::Reset();
}

// The camera at the origin looks along +z (60 degrees at 16:9: the view's right side runs through x = 1.026 z);
// the sun's light travels right and down. A cube out of view casts only when its shadow moves into the view,
// or lies within two shadow texels (0.1 m each) of it.
TEST_F(HeadlessRender, ShadowCastersWhoseShadowCannotReachTheViewAreLeftOut) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    camera->SetFarClipPlane(1000.0f);
    camera->SetAspect(16.0f / 9.0f);
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(45.0f, 90.0f, 0.0f));
    ASSERT_GT(sunObject->Forward().x, 0.5f);
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    Quality::SetShadowDistance(200.0f);
    SceneObject* cube = Primitive::CreateCube(scene, "Cube");

    struct Case {
        const char* where;
        Vector3 position;
        int casters;
    };
    const Case cases[] = {
        {"in view", {0, 0, 40}, 1},
        {"left of the view, shadow moving in", {-60, 0, 40}, 1},
        {"right of the view, shadow moving away", {60, 0, 40}, 0},
        {"just right of the view, within the filter's margin", {42.27f, 0, 40}, 1},
        {"right of the view, beyond the margin", {42.8f, 0, 40}, 0},
        {"above the view, shadow falling into it", {0, 40, 40}, 1},
        {"below the view, shadow falling away", {0, -40, 40}, 0},
    };
    for (const Case& c : cases) {
        cube->SetPosition(c.position);
        scene.Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().shadowCasters, c.casters) << c.where;
    }
    Quality::Reset();
}

// A software renderer waits for the shadow map at the first draw that samples it: with the hand-over on, the
// opaque draws beyond the map's reach go first, each group still front to back.
TEST_F(HeadlessRender, WithTheHandOverDrawsTheShadowCannotReachGoFirst) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    camera->SetFarClipPlane(1000.0f);
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(90.0f, 0.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    Quality::SetShadowDistance(50.0f);
    Primitive::CreateCube(scene, "Near")->SetPosition({0, 0, 10});
    Primitive::CreateCube(scene, "Middle")->SetPosition({0, 0, 30});
    Primitive::CreateCube(scene, "Far")->SetPosition({0, 0, 300});
    SceneObject* farthest = Primitive::CreateCube(scene, "Farthest");
    farthest->SetPosition({0, 0, 500});
    farthest->GetComponent<MeshRenderer>()->SetSortingOrder(1);

    Quality::SetFlushTriangles(0);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Names(*camera), (std::vector<std::string>{"Near", "Middle", "Far", "Farthest"}));
    Quality::SetFlushTriangles(40000);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Names(*camera), (std::vector<std::string>{"Far", "Near", "Middle", "Farthest"}));
    sun->SetShadows(LightShadows::None);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Names(*camera), (std::vector<std::string>{"Near", "Middle", "Far", "Farthest"}));
    Quality::Reset();
}

// Handed over in parts, a wide clustered mesh (a strip of ground 1 km long) is drawn in parts by its
// clusters' distance, each sorted among the other draws: its near part before a cube at 30 m, its others
// after. Drawn whole, it is one draw sorted by its centre, 500 m away.
TEST_F(HeadlessRender, WithTheHandOverAWideClusteredMeshIsDrawnInPartsByDistance) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    camera->SetFarClipPlane(2000.0f);
    Mesh strip("strip");
    std::vector<Vector3> v;
    std::vector<uint32_t> t;
    std::vector<Mesh::Cluster> clusters;
    for (int k = 0; k < 20; ++k) {  // a quad of 10 x 50 m every 50 m, each a cluster
        const float z0 = 50.0f * k, z1 = z0 + 50.0f;
        const auto first = static_cast<uint32_t>(v.size());
        v.insert(v.end(), {{-5, -2, z0}, {5, -2, z0}, {-5, -2, z1}, {5, -2, z1}});
        clusters.push_back({t.size(), 6, {}});
        t.insert(t.end(), {first, first + 2, first + 1, first + 1, first + 2, first + 3});
    }
    strip.SetVertices(v);
    strip.SetTriangles(std::span<const uint32_t>(t));
    strip.RecalculateNormals();
    strip.RecalculateBounds();
    strip.SetClusters(clusters);
    SceneObject* ground = scene.CreateObject("Strip");
    ground->AddComponent<MeshFilter>(&strip);
    ground->AddComponent<MeshRenderer>()->SetSharedMaterial(Primitive::DefaultMaterial());
    Primitive::CreateCube(scene, "Near")->SetPosition({0, 0, 30});
    Primitive::CreateCube(scene, "Middle")->SetPosition({0, 0, 150});

    Quality::SetFlushTriangles(0);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Names(*camera), (std::vector<std::string>{"Near", "Middle", "Strip"}));
    EXPECT_EQ(RenderPipeline::LastFrame().drawCalls, 3);
    const int64_t whole = RenderPipeline::LastFrame().triangles;
    // Parts within 60, 200 and 600 m and beyond (cluster centres 25, 75 to 175, 225 to 575, 625 to 975 m).
    Quality::SetFlushTriangles(40000);
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(Names(*camera), (std::vector<std::string>{"Strip", "Near", "Middle"}));
    EXPECT_EQ(RenderPipeline::LastFrame().drawCalls, 6);
    EXPECT_EQ(RenderPipeline::LastFrame().triangles, whole);
    Quality::Reset();
}

// A renderer whose bounds come within its coarse distance is drawn whole only where its clusters do: a strip
// of ten 10 m clusters from 5 m on, with a coarse copy of the same clusters from 30 m, draws its first three
// clusters whole (8 triangles each) and the other seven coarse (2 each), in two draws; without the culling
// all of it whole; moved 100 m on, all of it coarse.
TEST_F(HeadlessRender, ANearRendererDrawsItsFartherClustersFromItsCoarseCopy) {
    Scene scene;
    Camera* camera = scene.CreateObject("Eye")->AddComponent<Camera>();
    camera->SetFarClipPlane(1000.0f);
    // Cluster k covers z = 5 + 10 k to 15 + 10 k, 2 m below the eye, in `split` x `split` quads.
    const auto strip = [](const char* name, int split) {
        auto mesh = std::make_unique<Mesh>(name);
        std::vector<Vector3> v;
        std::vector<uint32_t> t;
        std::vector<Mesh::Cluster> clusters;
        for (int k = 0; k < 10; ++k) {
            const size_t first = t.size();
            for (int i = 0; i < split; ++i)
                for (int j = 0; j < split; ++j) {
                    const float x0 = -2.0f + 4.0f * i / split, x1 = -2.0f + 4.0f * (i + 1) / split;
                    const float z0 = 5.0f + 10.0f * k + 10.0f * j / split, z1 = 5.0f + 10.0f * k + 10.0f * (j + 1) / split;
                    const auto a = static_cast<uint32_t>(v.size());
                    v.insert(v.end(), {{x0, -2, z0}, {x1, -2, z0}, {x0, -2, z1}, {x1, -2, z1}});
                    t.insert(t.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
                }
            clusters.push_back({first, t.size() - first, {}});
        }
        mesh->SetVertices(v);
        mesh->SetTriangles(std::span<const uint32_t>(t));
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        mesh->SetClusters(clusters);
        return mesh;
    };
    auto whole = strip("whole", 2), coarse = strip("coarse", 1);
    SceneObject* rail = scene.CreateObject("Rail");
    rail->AddComponent<MeshFilter>(whole.get());
    auto* renderer = rail->AddComponent<MeshRenderer>();
    renderer->SetSharedMaterial(Primitive::DefaultMaterial());
    renderer->SetCoarseMesh(coarse.get(), 30.0f);
    Quality::SetRenderScale(0.75f);  // where the copies' distances hold as set
    struct Case {
        const char* what;
        float pixels, z;
        int64_t triangles;
        int draws;
    };
    const Case cases[] = {{"near, in parts", 1.0f, 0.0f, 3 * 8 + 7 * 2, 2},
                          {"without the culling", 0.0f, 0.0f, 10 * 8, 1},
                          {"beyond the coarse distance", 1.0f, 100.0f, 10 * 2, 1}};
    for (const Case& c : cases) {
        Quality::SetSmallObjectPixels(c.pixels);
        rail->SetPosition({0, 0, c.z});
        scene.Step(1.0f / 60.0f);
        EXPECT_EQ(RenderPipeline::LastFrame().triangles, c.triangles) << c.what;
        EXPECT_EQ(RenderPipeline::LastFrame().drawCalls, c.draws) << c.what;
    }
    Quality::Reset();
}

TEST(Camera, ProjectionViewportAndMask) {
    Screen::SetSize(1600, 900);
    Scene scene;
    SceneObject* o = scene.CreateObject("cam");
    o->SetPosition({0, 0, -10});
    o->SetTag("MainCamera");
    auto* cam = o->AddComponent<Camera>();
    cam->SetViewportRect({0.5f, 0.0f, 0.5f, 0.5f});
    EXPECT_EQ(cam->PixelRect(), Rect(800, 0, 800, 450));
    EXPECT_EQ(cam->PixelHeight(), 450);
    Vector3 centre = cam->WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(centre.x, 1200, 1e-3);
    EXPECT_NEAR(centre.y, 225, 1e-3);
    EXPECT_NEAR(centre.z, 10, 1e-4);
    // +X is right and +Y up on the screen in our left-handed world.
    EXPECT_GT(cam->WorldToScreenPoint({1, 0, 0}).x, 1200);
    EXPECT_GT(cam->WorldToScreenPoint({0, 1, 0}).y, 225);
    cam->SetCullingMask((1u << 8) | (1u << 13));
    EXPECT_TRUE(cam->SeesLayer(8));
    EXPECT_TRUE(cam->SeesLayer(13));
    EXPECT_FALSE(cam->SeesLayer(9));
    EXPECT_FALSE(cam->SeesLayer(32));
    EXPECT_EQ(Camera::Main(), cam);
    cam->SetEnabled(false);
    EXPECT_EQ(Camera::Main(), nullptr);
}

TEST(RenderSettings, FogFactorAndTrilightAmbient) {
    RenderSettings::Reset();
    EXPECT_FLOAT_EQ(RenderSettings::FogFactor(1000), 1.0f);  // fog off
    RenderSettings::SetFog(true);
    RenderSettings::SetFogMode(FogMode::Linear);
    RenderSettings::SetFogStartDistance(10);
    RenderSettings::SetFogEndDistance(110);
    struct Case {
        FogMode mode;
        float distance, keep;
    } cases[] = {{FogMode::Linear, 5, 1.0f},
                 {FogMode::Linear, 60, 0.5f},
                 {FogMode::Linear, 200, 0.0f},
                 {FogMode::Exponential, 100, std::exp(-1.0f)},
                 {FogMode::ExponentialSquared, 100, std::exp(-1.0f)}};
    RenderSettings::SetFogDensity(0.01f);
    for (const Case& c : cases) {
        RenderSettings::SetFogMode(c.mode);
        EXPECT_NEAR(RenderSettings::FogFactor(c.distance), c.keep, 1e-5) << c.distance;
    }
    RenderSettings::SetAmbientSkyColor({1, 0, 0, 1});
    RenderSettings::SetAmbientEquatorColor({0, 1, 0, 1});
    RenderSettings::SetAmbientGroundColor({0, 0, 1, 1});
    EXPECT_EQ(RenderSettings::AmbientFor(1), Color(1, 0, 0, 1));
    EXPECT_EQ(RenderSettings::AmbientFor(0), Color(0, 1, 0, 1));
    EXPECT_EQ(RenderSettings::AmbientFor(-1), Color(0, 0, 1, 1));
    RenderSettings::SetAmbientMode(AmbientMode::Flat);
    EXPECT_EQ(RenderSettings::AmbientFor(-1), Color(1, 0, 0, 1));
    RenderSettings::Reset();
}
