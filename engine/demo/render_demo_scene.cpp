/*
 * Builds a fixed demo scene from generated meshes, textures and materials, reports which objects
 * each camera drew, and takes it all down again. Build keeps every asset in an owning vector and
 * hands raw pointers to the scene objects and the render settings. Those users must therefore go
 * before the assets, which is the order Teardown follows. Several positions and distances are tied
 * to the probe points in the header, so moving an object, the sun or a camera can change what the
 * probes show. StateSummary reports on the last drawn frame, so render one first.
 */
#include "engine/demo/render_demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/cubemap.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/quality.h"
#include "engine/render/render_settings.h"
#include "engine/render/text_mesh.h"
#include "engine/render/texture2d.h"

namespace engine {
namespace {

// One face: centre c, outward normal n, up v, half sizes (hu, hv). Clockwise seen from outside.
void AddFace(std::vector<Vector3>& pos, std::vector<Vector3>& nrm, std::vector<Vector2>& uv,
             std::vector<uint32_t>& idx, Vector3 c, Vector3 n, Vector3 v, float hu, float hv,
             Vector2 uvScale) {
    // Right-hand direction as seen from outside. For n = (0, 0, -1) and v = (0, 1, 0) this gives
    // (1, 0, 0). v must not be parallel to n, or the cross product is zero and the face collapses.
    Vector3 r = Vector3::Cross(v, -n);
    auto base = static_cast<uint32_t>(pos.size());
    // Corners run top-left, top-right, bottom-right, bottom-left. The uv list and the two
    // triangles below rely on that order.
    pos.insert(pos.end(),
               {c - r * hu + v * hv, c + r * hu + v * hv, c + r * hu - v * hv, c - r * hu - v * hv});
    nrm.insert(nrm.end(), 4, n);
    uv.insert(uv.end(), {{0, uvScale.y}, {uvScale.x, uvScale.y}, {uvScale.x, 0}, {0, 0}});
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

std::unique_ptr<Mesh> Finish(std::string name, std::vector<Vector3>& pos, std::vector<Vector3>& nrm,
                             std::vector<Vector2>& uv, std::vector<uint32_t>& idx) {
    auto m = std::make_unique<Mesh>(std::move(name));
    m->SetVertices(pos);
    m->SetNormals(nrm);
    m->SetUvs(uv);
    m->SetTriangles(std::span<const uint32_t>(idx));
    // Comes last because tangents are derived from the positions, normals, uvs and triangles set
    // above.
    m->RecalculateTangents();
    return m;
}

std::unique_ptr<Mesh> Box(float size) {
    std::vector<Vector3> pos, nrm;
    std::vector<Vector2> uv;
    std::vector<uint32_t> idx;
    float h = size * 0.5f;
    const Vector3 up = Vector3::Up(), fwd = Vector3::Forward();
    AddFace(pos, nrm, uv, idx, {0, 0, -h}, {0, 0, -1}, up, h, h, {1, 1});
    AddFace(pos, nrm, uv, idx, {0, 0, h}, {0, 0, 1}, up, h, h, {1, 1});
    AddFace(pos, nrm, uv, idx, {-h, 0, 0}, {-1, 0, 0}, up, h, h, {1, 1});
    AddFace(pos, nrm, uv, idx, {h, 0, 0}, {1, 0, 0}, up, h, h, {1, 1});
    // Top and bottom take the forward axis as their up vector, since world up is parallel to their
    // normals. Each face adds its own 4 vertices, 24 in all, so normals stay flat and edges sharp.
    AddFace(pos, nrm, uv, idx, {0, h, 0}, {0, 1, 0}, fwd, h, h, {1, 1});
    AddFace(pos, nrm, uv, idx, {0, -h, 0}, {0, -1, 0}, -fwd, h, h, {1, 1});
    return Finish("Box", pos, nrm, uv, idx);
}

// A ground plane from x0..x1, z0..z1 at y = 0 with UVs in metres.
std::unique_ptr<Mesh> Ground(float x0, float x1, float z0, float z1) {
    std::vector<Vector3> pos, nrm;
    std::vector<Vector2> uv;
    std::vector<uint32_t> idx;
    // Split into strips so that per-vertex fog and lighting have enough vertices.
    for (float z = z0; z < z1; z += 10.0f) {
        // Cuts the last strip at z1 when the length is no multiple of 10. The demo's range of -20
        // to 180 gives 20 full strips, or 80 vertices.
        float ze = std::min(z + 10.0f, z1);
        auto base = static_cast<uint32_t>(pos.size());
        pos.insert(pos.end(), {{x0, 0, ze}, {x1, 0, ze}, {x1, 0, z}, {x0, 0, z}});
        nrm.insert(nrm.end(), 4, Vector3::Up());
        uv.insert(uv.end(), {{x0, ze}, {x1, ze}, {x1, z}, {x0, z}});
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return Finish("Ground", pos, nrm, uv, idx);
}

std::unique_ptr<Mesh> Quad(float size) {
    std::vector<Vector3> pos, nrm;
    std::vector<Vector2> uv;
    std::vector<uint32_t> idx;
    // Faces -Z, the side the main camera looks from, so the glass pane needs no rotation.
    AddFace(pos, nrm, uv, idx, {0, 0, 0}, {0, 0, -1}, Vector3::Up(), size * 0.5f, size * 0.5f, {1, 1});
    return Finish("Quad", pos, nrm, uv, idx);
}

}  // namespace

// Frees only the assets. After Build, run Teardown first, or the scene and the render settings are
// left with pointers to freed objects.
RenderDemoScene::~RenderDemoScene() = default;

void RenderDemoScene::Build(Scene& scene) {
    Quality::SetShadowDistance(40.0f);
    Quality::SetShadowResolution(2048);
    Quality::SetAntiAliasing(4);

    // Textures: a two-tone checker of 1 m cells (uv in metres, scale 0.5) and a reflection cube of the sky.
    auto checker = std::make_unique<Texture2D>(64, 64, TextureFormat::RGBA32, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Integer division splits the 64 pixels into 2 x 2 cells: pixel (40, 10) gives 1 + 0,
            // which is odd, so it gets the lighter tone.
            bool odd = ((x / 32) + (y / 32)) % 2 != 0;
            checker->SetPixel32(x, y, odd ? Color32{150, 150, 146, 255} : Color32{128, 130, 126, 255});
        }
    checker->SetName("Authored Checker");
    checker->SetFilterMode(FilterMode::Trilinear);
    checker->SetAnisoLevel(8);
    checker->Apply();
    // Taken before the move, which leaves checker null.
    Texture2D* checkerTex = checker.get();
    textures_.push_back(std::move(checker));

    // materials_ owns the result. The returned pointer stays valid as the vector grows, because
    // only the unique_ptrs are moved, not the materials.
    auto mat = [&](const char* shader, Color color, float metallic = 0.0f, float gloss = 0.2f) {
        auto m = std::make_unique<Material>(Shader::Find(shader));
        m->SetMainColor(color);
        m->SetFloat("_Metallic", metallic);
        m->SetFloat("_Glossiness", gloss);
        Material* raw = m.get();
        materials_.push_back(std::move(m));
        return raw;
    };
    Material* groundMat = mat("BasePBR", Color::White(), 0.0f, 0.1f);
    groundMat->SetMainTexture(checkerTex);
    groundMat->SetTextureScale("_MainTex", {0.5f, 0.5f});
    Material* redMat = mat("BasePBR", {0.85f, 0.15f, 0.12f, 1.0f}, 0.0f, 0.35f);
    Material* blueMat = mat("BasePBR", {0.15f, 0.3f, 0.9f, 1.0f}, 0.0f, 0.15f);
    Material* yellowMat = mat("BasePBR", {0.95f, 0.85f, 0.1f, 1.0f}, 0.0f, 0.3f);
    Material* chromeMat = mat("BasePBR", {0.9f, 0.9f, 0.92f, 1.0f}, 1.0f, 0.85f);
    Material* glassMat = mat("UnlitTransparent", {0.0f, 1.0f, 0.0f, 0.5f});
    Material* sparkMat = mat("Particle", {1.0f, 0.6f, 0.2f, 1.0f});
    sparkMat->SetFloat("_SoftCircle", 1.0f);
    sparkMat->SetFloat("_DstBlend", 1.0f);  // additive
    Material* skyMat = mat("Skybox", Color::White());
    skyMat->SetColor("_SkyColor", {0.25f, 0.45f, 0.8f, 1.0f});
    skyMat->SetColor("_HorizonColor", {0.75f, 0.8f, 0.85f, 1.0f});
    skyMat->SetColor("_GroundColor", {0.3f, 0.28f, 0.25f, 1.0f});

    meshes_.push_back(Ground(-40.0f, 40.0f, -20.0f, 180.0f));
    Mesh* groundMesh = meshes_.back().get();
    meshes_.push_back(Box(1.0f));
    Mesh* boxMesh = meshes_.back().get();
    meshes_.push_back(Quad(1.2f));
    Mesh* quadMesh = meshes_.back().get();

    auto object = [&](const char* name, Mesh* mesh, Material* m, Vector3 p, Vector3 scale) {
        SceneObject* o = scene.CreateObject(name);
        o->SetPosition(p);
        o->SetLocalScale(scale);
        o->AddComponent<MeshFilter>(mesh);
        o->AddComponent<MeshRenderer>()->SetSharedMaterial(m);
        return o;
    };
    ground = object("Ground", groundMesh, groundMat, {0, 0, 0}, Vector3::One());
    ground->GetComponent<MeshRenderer>()->SetShadowCasting(ShadowCastingMode::Off);
    // The 1 m box mesh is shared by four objects and sized by their scale. At scale 2 with its
    // centre at y = 1, this box stands on the ground and its top is at y = 2.
    boxA = object("Box A", boxMesh, redMat, {0, 1, 2}, {2, 2, 2});
    boxB = object("Box B", boxMesh, blueMat, {-4, 1, 4}, {2, 2, 2});
    hiddenBox = object("Layer 9 Box", boxMesh, yellowMat, {4.5f, 1.0f, 5.0f}, {1.5f, 1.5f, 1.5f});
    hiddenBox->SetLayer(HiddenLayer);
    object("Chrome Box", boxMesh, chromeMat, {-7.5f, 0.75f, 9.0f}, {1.5f, 1.5f, 1.5f});
    // Box B's front face is at z = 3 and spans x from -5 to -3. The 1.2 m pane hangs at z = 2.5
    // and covers x from -5.1 to -3.9, so BoxBBeside at x = -3.4 shows the blue box without glass
    // in front.
    glassQuad = object("Glass", quadMesh, glassMat, GlassOverBoxB, Vector3::One());
    glassQuad->GetComponent<MeshRenderer>()->SetShadowCasting(ShadowCastingMode::Off);

    SceneObject* label = scene.CreateObject("Label");
    // The lower-centre anchor at y = 2.3 puts the text 0.3 m above the top of box A.
    label->SetPosition({0.0f, 2.3f, 2.0f});
    auto* text = label->AddComponent<TextMesh>();
    text->SetText("渲染演示 Render demo");
    text->SetFontSize(64);
    text->SetCharacterSize(0.6f);
    text->SetAnchor(TextMeshAnchor::LowerCenter);
    text->SetColor({1.0f, 1.0f, 1.0f, 1.0f});

    SceneObject* sparks = scene.CreateObject("Sparks");
    sparks->SetPosition({3.5f, 2.5f, 8.0f});
    // Turns local forward to world up. The second argument has to be another axis, as world up
    // would be parallel to the view direction.
    sparks->SetRotation(Quaternion::LookRotation(Vector3::Up(), Vector3::Forward()));
    particles = sparks->AddComponent<ParticleSystem>();
    particles->SetSharedMaterial(sparkMat);
    particles->SetRandomSeed(7);
    particles->startLifetime = {2.0f, 3.0f};
    particles->startSpeed = {2.0f, 5.0f};
    particles->startSize = {0.2f, 0.4f};
    particles->startColor = {1.0f, 0.7f, 0.3f, 1.0f};
    particles->gravityModifier = 0.5f;
    particles->boxSize = {0.5f, 0.5f, 0.5f};
    particles->colorOverLifetimeEnabled = true;
    particles->colorOverLifetime.keys = {{0.0f, Color::White()}, {1.0f, {1.0f, 0.3f, 0.1f, 0.0f}}};
    // The seed is fixed above, before the burst, to make it repeatable. Lifetimes start at 2 s, so
    // simulating 0.4 s spreads the 80 particles before the first frame without any of them
    // expiring.
    particles->Emit(80);
    particles->Simulate(0.4f);

    SceneObject* sunObject = scene.CreateObject("Sun");
    // Light travels along this direction. Going back towards the sun from ShadowProbe (1.5, 0,
    // 2.5), the ray meets box A's side x = 1 at about y = 0.58, z = 2.2, so the probe is in
    // shadow. From LitProbe the ray heads to lower x and z, away from the boxes.
    sunObject->SetRotation(Quaternion::LookRotation(Vector3(0.6f, -0.7f, 0.35f)));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetColor({1.0f, 0.96f, 0.9f, 1.0f});
    sun->SetIntensity(1.1f);
    sun->SetShadows(LightShadows::Hard);
    SceneObject* lamp = scene.CreateObject("Lamp");
    lamp->SetPosition({3.0f, 0.5f, 9.0f});
    auto* point = lamp->AddComponent<Light>();
    point->SetType(LightType::Point);
    point->SetColor({1.0f, 0.5f, 0.2f, 1.0f});
    // Reaches no nearer than z = 6, so the lamp does not tint the ground probes at z = 2.5.
    point->SetRange(3.0f);
    point->SetIntensity(1.5f);

    RenderSettings::SetFog(true);
    RenderSettings::SetFogMode(FogMode::Linear);
    // The boxes and near probes lie within 25 m of the main camera and stay clear of fog. FarProbe
    // at z = 150 is over 160 m away, past the end distance, so it shows the plain fog colour.
    RenderSettings::SetFogStartDistance(25.0f);
    RenderSettings::SetFogEndDistance(110.0f);
    RenderSettings::SetFogColor({0.85f, 0.75f, 0.55f, 1.0f});
    RenderSettings::SetAmbientMode(AmbientMode::Trilight);
    RenderSettings::SetAmbientSkyColor({0.35f, 0.4f, 0.5f, 1.0f});
    RenderSettings::SetAmbientEquatorColor({0.3f, 0.3f, 0.3f, 1.0f});
    RenderSettings::SetAmbientGroundColor({0.2f, 0.18f, 0.15f, 1.0f});
    RenderSettings::SetSkybox(skyMat);
    // Reflections of the same sky gradient, shown by the metallic box.
    auto sky = std::make_unique<Cubemap>(32);
    sky->SetName("Demo Sky");
    // The square root makes the colour leave the horizon tone quickly: dy = 0.25 is already a half
    // blend. The colours repeat those set on skyMat, so change both together or the reflections
    // stop matching the sky.
    sky->Fill([](float, float dy, float) {
        Color c = dy >= 0 ? Color::Lerp({0.75f, 0.8f, 0.85f, 1}, {0.25f, 0.45f, 0.8f, 1}, std::sqrt(dy))
                          : Color::Lerp({0.75f, 0.8f, 0.85f, 1}, {0.3f, 0.28f, 0.25f, 1}, std::sqrt(-dy));
        return c.ToColor32();
    });
    // The settings get a raw pointer; moving the unique_ptr into cubemaps_ below does not change
    // the cubemap's address.
    RenderSettings::SetCustomReflection(sky.get());
    RenderSettings::SetReflectionIntensity(1.0f);
    cubemaps_.push_back(std::move(sky));
    RenderSettings::SetSun(sun);

    SceneObject* cam1 = scene.CreateObject("Main Camera");
    cam1->SetTag("MainCamera");
    cam1->SetPosition({0.0f, 4.0f, -12.0f});
    // Target minus position, so the position must be set before this line.
    cam1->SetRotation(Quaternion::LookRotation(Vector3(0.0f, 0.5f, 4.0f) - cam1->Position()));
    mainCamera = cam1->AddComponent<Camera>();
    mainCamera->SetNearClipPlane(0.1f);
    // The far end of the ground, at z = 180, lies at a depth of about 188 m from here, just inside
    // this plane.
    mainCamera->SetFarClipPlane(200.0f);
    mainCamera->SetFieldOfView(60.0f);
    mainCamera->SetAllowMsaa(true);
    mainCamera->SetClearFlags(CameraClearFlags::Skybox);
    mainCamera->SetDepth(0);

    SceneObject* cam2 = scene.CreateObject("Inset Camera");
    cam2->SetPosition({12.0f, 6.0f, 3.0f});
    cam2->SetRotation(Quaternion::LookRotation(Vector3(0.0f, 0.5f, 3.0f) - cam2->Position()));
    insetCamera = cam2->AddComponent<Camera>();
    insetCamera->SetNearClipPlane(0.1f);
    insetCamera->SetFarClipPlane(200.0f);
    insetCamera->SetFieldOfView(50.0f);
    // Fractions of the picture: at 1600 x 900 the inset is 480 x 306 pixels, with a 2% margin at
    // the right and top.
    insetCamera->SetViewportRect({0.68f, 0.64f, 0.30f, 0.34f});
    // Clears bit 9 alone, so the inset camera skips hiddenBox's layer and keeps the other 31.
    insetCamera->SetCullingMask(~(1u << HiddenLayer));
    insetCamera->SetClearFlags(CameraClearFlags::SolidColor);
    insetCamera->SetBackgroundColor({0.1f, 0.1f, 0.15f, 1.0f});
    insetCamera->SetDepth(1);
}

void RenderDemoScene::Teardown(Scene& scene) {
    // Covers every root object in the scene, not just those Build created.
    for (SceneObject* o : scene.RootObjects()) scene.DestroyImmediate(o);
    RenderSettings::Reset();
    // These point at destroyed objects. With them null, StateSummary prints '-' for the cameras
    // and leaves out the particle line.
    mainCamera = insetCamera = nullptr;
    boxA = boxB = hiddenBox = glassQuad = ground = nullptr;
    particles = nullptr;
    // Safe to free only now that the renderers and settings using these assets are gone.
    materials_.clear();
    meshes_.clear();
    textures_.clear();
    cubemaps_.clear();
}

std::string RenderDemoScene::StateSummary(Scene& scene) const {
    std::string out;
    char line[512];
    for (const auto& o : scene.Objects()) {
        // Gives '-' without a camera, 'n' when the object has no renderer or the camera did not
        // draw it, and 'y' when it did.
        auto seen = [&](const Camera* c) {
            if (!c) return '-';
            auto* r = o->GetComponent<Renderer>();
            const auto& d = c->LastDrawnRenderers();
            return r && std::find(d.begin(), d.end(), r) != d.end() ? 'y' : 'n';
        };
        Vector3 p = o->Position();
        // Bounded to 511 characters, so a very long name is cut short instead of overrunning the
        // buffer.
        std::snprintf(line, sizeof line, "%s layer=%d active=%d pos=(%.3f,%.3f,%.3f) main=%c inset=%c\n",
                      o->Name().c_str(), o->Layer(), o->ActiveInHierarchy() ? 1 : 0, p.x, p.y, p.z,
                      seen(mainCamera), seen(insetCamera));
        out += line;
    }
    if (particles) out += "particles=" + std::to_string(particles->ParticleCount()) + "\n";
    return out;
}

}  // namespace engine
