// Tests that need a GL context: the demo's pixels, GL object accounting, uploads, post-processing, the 2D
// batch and both GLSL dialects. Without a display the binary re-runs itself under xvfb-run (Mesa software
// GL); only when no X server can start does it exit 77 (skipped).
#include <functional>
#include <SDL.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/demo/render_demo_scene.h"
#include "engine/input/input.h"
#include "engine/input/input_system.h"
#include "engine/input/sdl_input.h"
#include "engine/io/image_io.h"
#include "engine/platform/screen.h"
#include "engine/platform/window.h"
#include "engine/core/frame_hooks.h"
#include "engine/render/quality.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/camera.h"
#include "engine/render/gl_util.h"
#include "engine/render/graphics.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_filter.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/primitive.h"
#include "engine/render/render_settings.h"
#include "engine/render/render_system.h"
#include "engine/render/render_texture.h"
#include "engine/render/screen_capture.h"
#include "engine/render/shader.h"
#include "engine/render/sprite_batch.h"
#include "engine/render/texture2d.h"
#include "tests/common/gl_test_main.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test binaries that run at the same time apart. Repeated calls
// in one process return the same directory, and creating it again is harmless.
fs::path TempDir() {
    fs::path dir = fs::temp_directory_path() / ("kagiro-gl-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened gives an empty string, not an error, so callers have to look for
// expected content.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Channels are on the 0 to 255 scale of the image bytes, not 0 to 1, so Luma also runs up to 255.
struct Rgb {
    float r, g, b;
    float Luma() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
};

// Mean colour of the 3x3 block around a screen point (bottom-left origin, as cameras give them).
Rgb Sample(const RgbaImage& img, Vector3 screen) {
    // The screen point counts y from the bottom and the image stores its top row first, hence the
    // flip: in an image 900 high, y = 0 becomes row 899.
    int cx = static_cast<int>(screen.x), cy = img.height - 1 - static_cast<int>(screen.y);
    Rgb sum{0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Clamping keeps the block inside the image. At a border the edge pixel is counted
            // more than once, so there are nine samples wherever the point lies and the division
            // by 9 holds.
            int x = std::clamp(cx + dx, 0, img.width - 1), y = std::clamp(cy + dy, 0, img.height - 1);
            // Four bytes per pixel, rows packed without padding: x = 2, y = 1 in an image 1600
            // wide starts at byte (1600 + 2) * 4 = 6408.
            const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
            sum.r += p[0];
            sum.g += p[1];
            sum.b += p[2];
        }
    return {sum.r / 9, sum.g / 9, sum.b / 9};
}

// Blue has to stay under half of green, which rules out greys and whites: (200, 180, 60) passes
// because 60 < 90, (200, 180, 100) does not.
bool Yellow(Rgb c) {
    return c.r > 120 && c.g > 100 && c.b < 0.5f * c.g;
}
std::string Str(Rgb c) {
    return "(" + std::to_string(int(c.r)) + "," + std::to_string(int(c.g)) + "," + std::to_string(int(c.b)) +
           ")";
}
}  // namespace

// Runs the demo program twice, with GL and headless, and compares the state both report. Then it
// rebuilds the scene in this process to learn where known world points land in the saved picture,
// and judges shadow, culling, fog and blending by the colours there.
TEST(DemoScene, PixelsProveShadowCullingFogAndBlending) {
    fs::path dir = TempDir();
    fs::path png = dir / "demo.png", glState = dir / "gl.txt", nullState = dir / "null.txt";
    ASSERT_EQ(engine::testing::RunProcess(
                  {KAGIRO_DEMO_EXE, "--scene", "render", "--out", png.string(), "--state", glState.string()}),
              0);
    ASSERT_EQ(engine::testing::RunProcess(
                  {KAGIRO_DEMO_EXE, "--headless", "--scene", "render", "--state", nullState.string()}),
              0);
    EXPECT_FALSE(fs::exists(dir / "headless.png"));

    // The same object state on both devices; only the GL one made GL calls.
    std::string gl = ReadAll(glState), null = ReadAll(nullState);
    // Both markers must be present before the texts are cut at them; with a missing marker the
    // comparison below would take in the whole text.
    ASSERT_NE(gl.find("gl_calls_made=1"), std::string::npos);
    ASSERT_NE(null.find("gl_calls_made=0"), std::string::npos);
    // Just the part before the marker is compared, since the marker's own value differs between
    // the two runs by design.
    EXPECT_EQ(gl.substr(0, gl.find("gl_calls_made")), null.substr(0, null.find("gl_calls_made")));

    auto img = ImageIo::ReadFile(png);
    // Without a decoded picture of exactly this size the projected points would mean nothing, so
    // these stop the test.
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->width, 1600);
    ASSERT_EQ(img->height, 900);

    // The same scene, built here only to project the probe points.
    Screen::SetSize(1600, 900);
    // The screen size set above equals the picture's, which lets WorldToScreenPoint return
    // coordinates that can be used as pixels of the PNG.
    Scene scene;
    RenderDemoScene demo;
    demo.Build(scene);
    const Camera& main = *demo.mainCamera;
    const Camera& inset = *demo.insetCamera;

    Rgb shadow = Sample(*img, main.WorldToScreenPoint(RenderDemoScene::ShadowProbe));
    Rgb lit = Sample(*img, main.WorldToScreenPoint(RenderDemoScene::LitProbe));
    // Relative to the lit probe, so the test does not depend on the absolute brightness: with lit
    // ground at 200 the shadow has to be below 140.
    EXPECT_LT(shadow.Luma(), 0.7f * lit.Luma()) << "shadow " << Str(shadow) << " lit " << Str(lit);

    // The main camera must show yellow at its point and the inset must not at its own. The box A
    // probe then proves that the inset drew something, as an empty inset would also lack yellow.
    Rgb hiddenMain = Sample(*img, main.WorldToScreenPoint({4.5f, 1.0f, 4.25f}));
    Rgb hiddenInset = Sample(*img, inset.WorldToScreenPoint({5.25f, 1.0f, 5.0f}));
    Rgb boxAInset = Sample(*img, inset.WorldToScreenPoint({1.0f, 1.0f, 2.0f}));
    EXPECT_TRUE(Yellow(hiddenMain)) << Str(hiddenMain);
    EXPECT_FALSE(Yellow(hiddenInset)) << Str(hiddenInset);
    EXPECT_GT(boxAInset.r, 1.5f * boxAInset.g) << "the inset still draws box A " << Str(boxAInset);

    Rgb far = Sample(*img, main.WorldToScreenPoint(RenderDemoScene::FarProbe));
    // The fog colour on the byte scale, about (217, 191, 140). The far probe has to come within 20
    // of it in each channel.
    Rgb fog{0.85f * 255, 0.75f * 255, 0.55f * 255};
    EXPECT_NEAR(far.r, fog.r, 20) << Str(far);
    EXPECT_NEAR(far.g, fog.g, 20) << Str(far);
    EXPECT_NEAR(far.b, fog.b, 20) << Str(far);
    // Sum of the three channel distances. Without this, a picture filled with fog colour would
    // pass the far probe.
    float nearToFog = std::abs(lit.r - fog.r) + std::abs(lit.g - fog.g) + std::abs(lit.b - fog.b);
    EXPECT_GT(nearToFog, 60) << "near ground is not fogged " << Str(lit);

    Rgb glass = Sample(*img, main.WorldToScreenPoint(RenderDemoScene::GlassOverBoxB));
    Rgb box = Sample(*img, main.WorldToScreenPoint(RenderDemoScene::BoxBBeside));
    // Half-transparent green over the box: red and blue are halved, green is halved and gains
    // 127.5. A box pixel of (200, 100, 40) should give about (100, 178, 20); the box is sampled
    // beside the glass for this.
    EXPECT_NEAR(glass.r, 0.5f * box.r, 25) << Str(glass) << " over " << Str(box);
    EXPECT_NEAR(glass.g, 0.5f * 255 + 0.5f * box.g, 25) << Str(glass) << " over " << Str(box);
    EXPECT_NEAR(glass.b, 0.5f * box.b, 25) << Str(glass) << " over " << Str(box);
    // A failed ASSERT above returns before this point, so the pictures and state files stay on
    // disk in that case.
    demo.Teardown(scene);
    fs::remove_all(dir);
}

namespace {
// A 2 x 2 square in the z = 0 plane, corners clockwise from the top left with x right and y up, v
// = 1 at the top. It carries positions, uvs and indices and no normals or colours; the upload
// counts in the tests below depend on that. The caller owns the mesh and must keep it alive while
// a scene draws it.
std::unique_ptr<Mesh> Quad() {
    auto m = std::make_unique<Mesh>("quad");
    std::vector<Vector3> v = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    std::vector<Vector2> uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::vector<uint32_t> i = {0, 1, 2, 0, 2, 3};
    m->SetVertices(v);
    m->SetUvs(uv);
    m->SetTriangles(std::span<const uint32_t>(i));
    return m;
}

// Live GL objects by kind. The defaulted comparison covers all four counts, so a single == finds a
// leak of any of these kinds.
struct Kinds {
    int tex, buf, vao, fbo;
    bool operator==(const Kinds&) const = default;
};
// The counts are global, so one snapshot says little by itself; tests compare two taken around the
// work in question.
Kinds Live() {
    return {Graphics::LiveGlObjects(GlObjectKind::Texture), Graphics::LiveGlObjects(GlObjectKind::Buffer),
            Graphics::LiveGlObjects(GlObjectKind::VertexArray),
            Graphics::LiveGlObjects(GlObjectKind::Framebuffer)};
}

// A camera looking at the origin from -Z, drawing into a small target.
struct OffscreenView {
    // The camera is given the address of the target member, so a view has to stay where it was
    // built: a copy would have a camera that still draws into the old target.
    Scene scene;
    RenderTexture target{64, 64};
    Camera* camera;
    OffscreenView() {
        SceneObject* o = scene.CreateObject("cam");
        o->SetPosition({0, 0, -3});
        camera = o->AddComponent<Camera>();
        camera->SetTargetTexture(&target);
        camera->SetClearFlags(CameraClearFlags::SolidColor);
        // Red marks what nothing was drawn over; tests read (255, 0, 0) as background.
        camera->SetBackgroundColor({1, 0, 0, 1});
    }
    // The mesh and material go in as plain pointers and remain the caller's. They have to outlive
    // the last Step that draws the returned object.
    SceneObject* AddQuad(Mesh* mesh, Material* mat) {
        SceneObject* q = scene.CreateObject("quad");
        q->AddComponent<MeshFilter>(mesh);
        q->AddComponent<MeshRenderer>()->SetSharedMaterial(mat);
        return q;
    }
};
}  // namespace

// Takes the counts after a warm-up frame, adds one mesh, texture, material and multisampled
// target, and expects the counts to rise by known amounts and return exactly once the inner scope
// ends.
TEST(GlObjects, DestroyingMeshesTexturesAndTargetsFreesTheirGlObjects) {
    OffscreenView view;
    auto warmMesh = Quad();
    Material warm(Shader::Find("Unlit"));
    SceneObject* w = view.AddQuad(warmMesh.get(), &warm);
    view.scene.Step(0.016f);  // shared objects (defaults, programs, the target) now exist
    view.scene.DestroyImmediate(w);
    // The warm mesh and material live until the end of the test, so whatever they hold is in both
    // this snapshot and the last one.
    Kinds before = Live();
    {
        auto mesh = Quad();
        auto tex = std::make_unique<Texture2D>(16, 16);
        auto mat = std::make_unique<Material>(Shader::Find("Unlit"));
        mat->SetMainTexture(tex.get());
        auto rt = std::make_unique<RenderTexture>(32, 32, false, 4);
        SceneObject* q = view.AddQuad(mesh.get(), mat.get());
        view.scene.Step(0.016f);
        // No camera draws into this target, so it is bound here by hand to bring its GL objects
        // into being before they are counted.
        rt->BindAsTarget();
        Kinds during = Live();
        EXPECT_EQ(during.tex, before.tex + 2);  // the texture and the target's colour
        EXPECT_GE(during.buf, before.buf + 3);  // positions, uvs, indices
        EXPECT_EQ(during.vao, before.vao + 1);
        EXPECT_EQ(during.fbo, before.fbo + 2);  // resolve + multisampled
        // The object goes before the scope closes, because its components refer to the mesh and
        // material that are about to be destroyed.
        view.scene.DestroyImmediate(q);
    }
    EXPECT_EQ(Live(), before);
}

// Follows one counter through three frames: the first uploads everything, an unchanged one uploads
// nothing, and a change of colours adds a single upload.
TEST(GlObjects, DynamicMeshReuploadsOnlyChangedArrays) {
    OffscreenView view;
    auto mesh = Quad();
    mesh->MarkDynamic();
    Material mat(Shader::Find("VertexColor"));
    view.AddQuad(mesh.get(), &mat);
    view.scene.Step(0.016f);
    int first = mesh->ArrayUploadCount();
    EXPECT_EQ(first, 3);  // positions, uvs, indices
    view.scene.Step(0.016f);
    EXPECT_EQ(mesh->ArrayUploadCount(), first);
    // One colour per vertex, four for the quad. This array did not exist before, so it accounts
    // for the one extra upload while positions, uvs and indices stay as they are.
    std::vector<Color32> colors(4, Color32{0, 0, 255, 255});
    mesh->SetColors32(colors);
    view.scene.Step(0.016f);
    EXPECT_EQ(mesh->ArrayUploadCount(), first + 1);
    // The quad now shows blue (unlit: no sun) over the red clear.
    mat.SetFloat("_Unlit", 1);
    view.scene.Step(0.016f);
    auto img = ScreenCapture::ReadTexture(view.target);
    EXPECT_EQ(img.Pixel(32, 32), (Color32{0, 0, 255, 255}));
    // The corner lies outside the quad, so it must still show the clear colour; together with the
    // centre it proves the quad was drawn and did not fill the target.
    EXPECT_EQ(img.Pixel(1, 1), (Color32{255, 0, 0, 255}));
}

namespace {
// An unlit blue quad in front of the view's camera, over its red clear.
struct BlueQuad {
    // The mesh and material belong to this struct while the scene object just refers to them, so
    // the view must not step again once a BlueQuad is gone. Both are initialised before the
    // constructor body uses them.
    std::unique_ptr<Mesh> mesh = Quad();
    Material mat{Shader::Find("VertexColor")};
    SceneObject* object;
    explicit BlueQuad(OffscreenView& view) {
        mat.SetFloat("_Unlit", 1);
        std::vector<Color32> blue(4, Color32{0, 0, 255, 255});
        mesh->SetColors32(blue);
        object = view.AddQuad(mesh.get(), &mat);
    }
};
}  // namespace

// Plays a list of steps in order, one frame each. A step starts from what the previous ones left
// behind, including positions, the hold flag and the frame time, so entries cannot be reordered or
// removed on their own.
TEST(HeldCamera, ShowsItsLastPictureUntilTheSceneChanges) {
    OffscreenView view;
    BlueQuad blue(view);
    SceneObject* quad = blue.object;
    bool hold = true;
    float seconds = 0.016f;
    // The centre pixel tells which picture is showing: blue with the quad in view, red when it is
    // gone.
    const auto centre = [&] { return ScreenCapture::ReadTexture(view.target).Pixel(32, 32); };
    struct Step {
        const char* what;
        std::function<void()> change;
        // Zero means the camera drew anew in this frame, one that it reused its picture.
        int held;  // cameras that showed the held picture
        Color32 centre;
    };
    // The camera starts at z = -3 looking along +z, so moving the quad to z = -10 puts it behind
    // the camera and a fresh picture turns red. A moved object alone leaves the held picture
    // standing; a one-second frame, a moved camera, a changed quality or a switched object forces
    // a new one.
    const Step steps[] = {
        {"first frame draws", [] {}, 0, {0, 0, 255, 255}},
        {"then holds", [] {}, 1, {0, 0, 255, 255}},
        {"a moved object is not drawn at once", [&] { quad->SetPosition({0, 0, -10}); }, 1, {0, 0, 255, 255}},
        {"but within a second", [&] { seconds = 1.0f; }, 0, {255, 0, 0, 255}},
        {"held again", [&] {
             // Back to a short frame, otherwise the long one would force a new picture again. The
             // quad returns to view here but the held picture still shows red.
             seconds = 0.016f;
             quad->SetPosition({0, 0, 0});
         }, 1, {255, 0, 0, 255}},
        {"a moved camera draws anew", [&] { view.camera->Object().SetPosition({0, 0, -5.5f}); }, 0,
         {0, 0, 255, 255}},
        {"held from there", [] {}, 1, {0, 0, 255, 255}},
        {"a changed quality draws anew", [] { Quality::SetShadows(ShadowQuality::HardOnly); }, 0,
         {0, 0, 255, 255}},
        {"a switched-off object draws anew", [&] { quad->SetActive(false); }, 0, {255, 0, 0, 255}},
        {"held again", [] {}, 1, {255, 0, 0, 255}},
        {"a switched-on object draws anew", [&] { quad->SetActive(true); quad->SetPosition({0, 0, 0}); }, 0,
         {0, 0, 255, 255}},
        {"not asked for this frame", [&] {
             // With no request to hold, the move shows at once, unlike the same move made earlier
             // under a hold.
             hold = false;
             quad->SetPosition({0, 0, -10});
         }, 0, {255, 0, 0, 255}},
    };
    for (const Step& step : steps) {
        step.change();
        // Asked for in the frame, before the cameras render.
        const int id = FrameHooks::Add(FramePhase::BeforeUpdate, 0, [&](Scene&) {
            if (hold) view.camera->HoldImageThisFrame();
        });
        view.scene.Step(seconds);
        FrameHooks::Remove(id);
        // Read before another Step, since these statistics describe the last frame.
        EXPECT_EQ(RenderPipeline::LastFrame().heldImages, step.held) << step.what;
        EXPECT_EQ(centre(), step.centre) << step.what;
    }
    // Quality settings are global to the process and one step changed them; later tests expect the
    // defaults.
    Quality::Reset();
}

// Counts the quad's width in the final target at three render scales. The picture inside gets
// smaller, but the quad must keep its width and the corner must stay background.
TEST(RenderScale, TheSmallerPictureIsStretchedOntoTheWholeViewport) {
    OffscreenView view;
    BlueQuad blue(view);
    // Blue pixels along the middle row: the quad covers 37 of the 64.
    const auto row = [&](float scale) {
        // The scale is set before the frame that should use it; the target keeps its 64 x 64 size
        // throughout.
        Quality::SetRenderScale(scale);
        view.scene.Step(0.016f);
        const auto img = ScreenCapture::ReadTexture(view.target);
        int n = 0;
        // Stretching can blend blue and red at the quad's border, so a pixel counts as blue when
        // it is more blue than not. The sum relies on true adding 1.
        for (int x = 0; x < 64; ++x) n += img.Pixel(x, 32).b > 128 && img.Pixel(x, 32).r < 128;
        EXPECT_EQ(img.Pixel(32, 32), (Color32{0, 0, 255, 255})) << scale;
        EXPECT_EQ(img.Pixel(2, 2), (Color32{255, 0, 0, 255})) << scale;
        return n;
    };
    const int whole = row(1.0f);
    // A 2 m quad at 3 m fills 2 / (6 * tan(fov / 2)) of the picture; at 60 degrees that is 0.577,
    // and 0.577 * 64 is about 37.
    EXPECT_NEAR(whole, 37, 1);
    // At half scale one rendered pixel covers two of the target, so the edges may shift and the
    // tolerance is 2 instead of 1.
    EXPECT_NEAR(row(0.5f), whole, 2);
    EXPECT_NEAR(row(0.75f), whole, 2);
    Quality::Reset();
}

// Draws one scene whole and then split by several triangle limits, and demands identical pixels.
// It does so first over a plain clear and then over a sky with a transparent quad, where the order
// of drawing matters as well.
TEST(FlushTriangles, HandingTheDrawingOverInPartsDrawsTheSamePicture) {
    OffscreenView view;
    // Three overlapping quads at different depths, so the depth test between parts decides what shows.
    BlueQuad nearQuad(view);
    BlueQuad middle(view);
    BlueQuad far(view);
    std::vector<Color32> green(4, Color32{0, 255, 0, 255}), white(4, Color32{255, 255, 255, 255});
    middle.mesh->SetColors32(green);
    far.mesh->SetColors32(white);
    // The quads are shifted in x and y as well as depth, so they overlap and yet leave part of
    // each one visible.
    nearQuad.object->SetPosition({-0.4f, -0.3f, -0.5f});
    middle.object->SetPosition({0.2f, 0.1f, 0.0f});
    far.object->SetPosition({0.4f, 0.3f, 0.5f});
    // The argument is the number of triangles after which drawing is handed over; 0 turns the
    // splitting off and gives the reference picture.
    const auto draw = [&](int every) {
        Quality::SetFlushTriangles(every);
        view.scene.Step(0.016f);
        return ScreenCapture::ReadTexture(view.target);
    };
    const auto whole = draw(0);
    EXPECT_EQ(RenderPipeline::LastFrame().flushes, 0);
    // Each quad is two triangles: a hand-over after every quad, then after the second and the last.
    for (auto [every, flushes] : {std::pair{1, 3}, {4, 1}}) {
        // With a limit of 1 each of the three quads reaches it, giving 3 flushes. With 4 the
        // running count goes 2, 4 and is handed over, and the last quad's 2 triangles stay below
        // the limit, giving 1.
        const auto parts = draw(every);
        EXPECT_EQ(RenderPipeline::LastFrame().flushes, flushes) << every;
        int differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) differ += !(parts.Pixel(x, y) == whole.Pixel(x, y));
        EXPECT_EQ(differ, 0) << every;
    }
    // All three quads and the clear show.
    for (Color32 colour : {Color32{0, 0, 255, 255}, Color32{0, 255, 0, 255}, Color32{255, 255, 255, 255},
                           Color32{255, 0, 0, 255}}) {
        // Equal pictures prove little if they are empty, so each quad's colour and the clear
        // colour must cover more than 20 pixels of the reference.
        int n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) n += whole.Pixel(x, y) == colour;
        EXPECT_GT(n, 20) << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
    }

    // Over the sky, with a see-through quad in front: handed over, the sky is drawn first; the same picture.
    Material sky(Shader::Find("Skybox"));
    sky.SetColor("_SkyColor", {0.2f, 0.4f, 0.9f, 1});
    sky.SetColor("_HorizonColor", {0.9f, 0.9f, 0.8f, 1});
    sky.SetColor("_GroundColor", {0.3f, 0.25f, 0.2f, 1});
    // The settings keep referring to this local material, so the skybox is taken out again before
    // the test returns.
    RenderSettings::SetSkybox(&sky);
    view.camera->SetClearFlags(CameraClearFlags::Skybox);
    auto glassMesh = Quad();
    Material glass(Shader::Find("UnlitTransparent"));
    glass.SetColor("_Color", {1, 1, 0, 0.5f});
    // At z = -1 this quad is nearer to the camera than the other three, so its half-transparent
    // yellow blends over whatever was drawn behind it.
    view.AddQuad(glassMesh.get(), &glass)->SetPosition({-0.6f, 0.5f, -1.0f});
    // A new reference is needed, as the sky and the transparent quad changed the picture.
    const auto overSky = draw(0);
    int skyPixels = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) skyPixels += overSky.Pixel(x, y).b > 150 && overSky.Pixel(x, y).r < 150;
    EXPECT_GT(skyPixels, 20);
    for (int every : {1, 4}) {
        const auto parts = draw(every);
        // Here it is enough that splitting took place; the exact number is pinned by the simpler
        // scene above.
        EXPECT_GT(RenderPipeline::LastFrame().flushes, 0) << every;
        int differ = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) differ += !(parts.Pixel(x, y) == overSky.Pixel(x, y));
        EXPECT_EQ(differ, 0) << "over the sky, every " << every;
    }
    // Both settings are global, and the skybox would otherwise refer to a destroyed material in
    // later tests.
    RenderSettings::SetSkybox(nullptr);
    Quality::Reset();
}

// A white quad 3 m in front of the camera under black fog keeps the share of its colour each fog mode
// gives at that distance, in the unlit and the lit shader.
TEST(Fog, EachModeKeepsItsShareOfTheColourAtTheQuadsDistance) {
    OffscreenView view;
    auto mesh = Quad();
    // Quad supplies no normals and the lit shader needs them for its shading.
    mesh->RecalculateNormals();
    Material unlit(Shader::Find("Unlit"));
    Material lit(Shader::Find("BasePBR"));
    lit.SetFloat("_Metallic", 0.0f);
    lit.SetFloat("_Glossiness", 0.0f);
    SceneObject* quad = view.AddQuad(mesh.get(), &unlit);
    // Black fog adds nothing of its own, so a fogged pixel is simply the clear colour times the
    // share that is kept. Any other fog colour would need a second term in the checks below.
    RenderSettings::SetFogColor(Color(0, 0, 0, 1));
    RenderSettings::SetFogStartDistance(1.0f);
    RenderSettings::SetFogEndDistance(5.0f);
    // Used by the two exponential modes: 0.2 * 3 m = 0.6, so they keep exp(-0.6) = 0.549 and
    // exp(-0.6 * 0.6) = exp(-0.36) = 0.698. On white that is about 140 and 178.
    RenderSettings::SetFogDensity(0.2f);
    // Sets material, fog switch and mode on each call, so a result does not depend on what the
    // previous call left.
    const auto centre = [&](bool fog, FogMode mode, Material* material) {
        quad->GetComponent<MeshRenderer>()->SetSharedMaterial(material);
        RenderSettings::SetFog(fog);
        RenderSettings::SetFogMode(mode);
        view.scene.Step(0.016f);
        return ScreenCapture::ReadTexture(view.target).Pixel(32, 32);
    };
    struct Case {
        const char* name;
        bool fog;
        FogMode mode;
        // The share of the unfogged colour that should remain at 3 m, from 0 to 1.
        float keep;
    };
    const Case cases[] = {{"off", false, FogMode::Linear, 1.0f},
                          {"linear", true, FogMode::Linear, 0.5f},  // (5 - 3) / (5 - 1)
                          {"exponential", true, FogMode::Exponential, std::exp(-0.6f)},
                          {"exponential squared", true, FogMode::ExponentialSquared, std::exp(-0.36f)}};
    const Color32 clear = centre(false, FogMode::Linear, &unlit);
    // Confirms that the unfogged quad is close to full white, which is what allows 255 as the base
    // in the loop.
    ASSERT_GT(clear.g, 250);
    for (const Case& c : cases) {
        const Color32 px = centre(c.fog, c.mode, &unlit);
        EXPECT_NEAR(px.g, 255.0f * c.keep, 3.0f) << c.name;
        // Fog must dim the channels alike and leave white neutral.
        EXPECT_NEAR(px.r, px.g, 1.0f) << c.name;
    }
    // The lit quad, unfogged, then fogged: the same share of its own colour.
    const float litClear = centre(false, FogMode::Linear, &lit).g;
    // The lit colour is measured, not assumed. It must be well above the tolerance of 3, or a
    // black quad would satisfy all the cases.
    ASSERT_GT(litClear, 20.0f);
    for (const Case& c : cases)
        EXPECT_NEAR(centre(c.fog, c.mode, &lit).g, litClear * c.keep, 3.0f) << "lit, " << c.name;
    // Fog settings are global and would tint the scenes of later tests.
    RenderSettings::Reset();
}

// The shadow of a cube on the ground, seen from above: the soft filter (its own shader variant) spreads
// the edge over more pixels than the hard one, and both leave the shadow as dark inside and the ground as
// bright outside.
TEST(ShadowFilter, TheSoftVariantWidensTheEdgeTheHardOneKeepsItNarrow) {
    Scene scene;
    RenderTexture target{128, 128};
    SceneObject* eye = scene.CreateObject("Eye");
    eye->SetPosition({0, 10, 0});
    // Looking straight down from 10 m with a 20 degree view shows about 2 * 10 * tan(10) = 3.5 m
    // of ground, so the 20 m slab fills the picture and no background enters the brightness
    // statistics.
    eye->SetRotation(Quaternion::Euler(90.0f, 0.0f, 0.0f));
    Camera* camera = eye->AddComponent<Camera>();
    camera->SetFieldOfView(20.0f);
    camera->SetTargetTexture(&target);
    SceneObject* sunObject = scene.CreateObject("Sun");
    // The light is tilted 60 degrees, not vertical, so the raised cube's shadow comes out from
    // under it where the camera can see it.
    sunObject->SetRotation(Quaternion::Euler(60.0f, 0.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    // The light asks for soft shadows in both runs; the quality setting alone decides whether the
    // hard or the soft filter is used.
    sun->SetShadows(LightShadows::Soft);
    SceneObject* ground = Primitive::CreateCube(scene, "Ground");
    ground->SetPosition({0, -0.5f, 0});
    ground->SetLocalScale({20, 1, 20});
    // The ground should receive the cube's shadow without putting itself into the shadow map.
    ground->GetComponent<MeshRenderer>()->SetShadowCasting(ShadowCastingMode::Off);
    Primitive::CreateCube(scene, "Caster")->SetPosition({0, 1.0f, 0});
    Quality::SetShadowResolution(256);
    Quality::SetShadowDistance(20.0f);

    struct Edge {
        float dark, bright;
        int between;  // pixels of the ground between the two
    };
    // Renders at one quality and sums up the picture by its dark level, its bright level and the
    // number of pixels in between.
    const auto edge = [&](ShadowQuality quality) {
        Quality::SetShadows(quality);
        scene.Step(0.016f);
        const auto img = ScreenCapture::ReadTexture(target);
        std::vector<float> luma;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const Color32 p = img.Pixel(x, y);
                luma.push_back(0.299f * p.r + 0.587f * p.g + 0.114f * p.b);
            }
        std::vector<float> sorted = luma;
        std::sort(sorted.begin(), sorted.end());
        // The levels are taken 2 percent in from either end, so a few extreme pixels do not set
        // them: of 16384 sorted values, those at index 327 and 16056.
        Edge e{sorted[sorted.size() / 50], sorted[sorted.size() - 1 - sorted.size() / 50], 0};
        // A tenth of the range is cut off at both ends. With dark 50 and bright 200 the margin is
        // 15, and pixels strictly between 65 and 185 count as edge.
        const float margin = 0.1f * (e.bright - e.dark);
        for (float l : luma) e.between += l > e.dark + margin && l < e.bright - margin;
        return e;
    };
    const Edge hard = edge(ShadowQuality::HardOnly), soft = edge(ShadowQuality::All);
    // Guards the rest of the test: without a real shadow in both pictures, the edge widths would
    // compare noise.
    for (const Edge& e : {hard, soft}) EXPECT_LT(e.dark, 0.7f * e.bright) << e.dark << " " << e.bright;
    EXPECT_NEAR(soft.dark, hard.dark, 10);
    EXPECT_NEAR(soft.bright, hard.bright, 10);
    // A hard edge of zero pixels would make the ratio below pass for almost any soft result.
    EXPECT_GT(hard.between, 0);
    EXPECT_GT(soft.between, 2 * hard.between) << hard.between << " " << soft.between;
    Quality::Reset();
}

// Static casters' depth is drawn once into a wider cached map that each frame's shadow map starts from: the
// picture is the one drawn without the cache while the camera moves inside the cache, after it leaves it (drawn
// anew) and when a static caster moves; a moving caster is drawn every frame either way.
TEST(StaticShadowCache, ShadowsAreTheSameAsDrawnAnewEachFrame) {
    // Each case is drawn with the cache and again without it from the same positions, and the two
    // pictures must match to the pixel. The number of cache builds shows whether the cached map
    // was really reused.
    Scene scene;
    RenderTexture target{160, 90};
    SceneObject* eye = scene.CreateObject("Eye");
    eye->SetRotation(Quaternion::Euler(25.0f, 0.0f, 0.0f));
    Camera* camera = eye->AddComponent<Camera>();
    camera->SetTargetTexture(&target);
    camera->SetFarClipPlane(300.0f);
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(50.0f, 30.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    SceneObject* ground = Primitive::CreateCube(scene, "Ground");
    // With a length of 300 centred at z = 100 the ground runs from -50 to 250, under all camera
    // positions used below.
    ground->SetPosition({0, -0.5f, 100});
    ground->SetLocalScale({60, 1, 300});
    ground->SetStatic(true);
    std::vector<SceneObject*> posts;
    // Posts alternate left and right every 12 m from z = 6 to z = 138, so there are static casters
    // near the camera in the last case too.
    for (int k = 0; k < 12; ++k) {
        SceneObject* post = Primitive::CreateCube(scene, "Post " + std::to_string(k));
        post->SetPosition({k % 2 == 0 ? -4.0f : 4.0f, 1.5f, 6.0f + 12.0f * k});
        post->SetLocalScale({1, 3, 1});
        post->SetStatic(true);
        posts.push_back(post);
    }
    // Left non-static on purpose: its shadow has to follow it without causing a rebuild of the
    // cache.
    SceneObject* car = Primitive::CreateCube(scene, "Car");
    Quality::SetShadowResolution(256);
    Quality::SetShadowDistance(40.0f);

    struct Shot {
        ScreenCapture::Image image;
        // Times the static casters' map was drawn anew in this frame.
        int builds = 0;
    };
    // Step comes before both reads, as the picture and the build count have to describe the same
    // frame.
    const auto shot = [&](bool cache) {
        Quality::SetStaticShadowCache(cache);
        scene.Step(0.016f);
        return Shot{ScreenCapture::ReadTexture(target), RenderPipeline::LastFrame().shadowCacheBuilds};
    };
    struct Case {
        const char* what;
        float eyeZ, carZ;
        bool movePost;
        int builds;
    };
    // The cases run in order and share one cache. The second expects 0 builds although frames
    // without the cache and without shadows came in between, so those frames must leave the cache
    // intact.
    const Case cases[] = {{"first frame", 0.0f, 8.0f, false, 1},
                          {"the camera a few metres on", 6.0f, 14.0f, false, 0},
                          {"the car moving alone", 6.0f, 18.0f, false, 0},
                          {"a static post moved", 6.0f, 18.0f, true, 1},
                          {"the camera beyond the cache", 70.0f, 80.0f, false, 1}};
    for (const Case& c : cases) {
        // The camera sits 10 m behind eyeZ: the first case puts it at z = -10, the last at z = 60.
        eye->SetPosition({0, 5, c.eyeZ - 10.0f});
        car->SetPosition({1.5f, 0.5f, c.carZ});
        // Moves the post from x = 4 to x = 5. It stays there for the last case, where the cache is
        // rebuilt for the camera's sake.
        if (c.movePost) posts[1]->SetPosition({5.0f, 1.5f, 18.0f});
        const Shot cached = shot(true);
        EXPECT_EQ(cached.builds, c.builds) << c.what;
        const Shot fresh = shot(false);
        // With the cache off nothing may be built, so the reference picture owes nothing to it.
        EXPECT_EQ(fresh.builds, 0) << c.what;
        ASSERT_EQ(cached.image.rgba.size(), fresh.image.rgba.size());
        const auto differing = [](const ScreenCapture::Image& a, const ScreenCapture::Image& b) {
            int n = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 160; ++x) n += !(a.Pixel(x, y) == b.Pixel(x, y));
            return n;
        };
        EXPECT_EQ(differing(cached.image, fresh.image), 0) << c.what;
        // Takes the shadows away and expects over 100 pixels to change. Two pictures without any
        // shadow would also be equal, and this rules that out.
        sun->SetShadows(LightShadows::None);
        EXPECT_GT(differing(cached.image, shot(true).image), 100) << c.what << ": no shadow in the picture";
        // Restored for the next case, which starts by drawing with shadows.
        sun->SetShadows(LightShadows::Hard);
    }
    Quality::Reset();
}

// Shadow cascades: a row of posts along the ground, seen from behind at eye height. More cascades draw the
// same shadows (the farthest cascade is the single map's volume), the near ones sharper (fewer pixels of the
// edge between shadow and light); each cascade draws only the casters in its own volume, and the static casters'
// cache gives the picture drawn without it.
TEST(ShadowCascades, NearerCascadesSharpenTheNearShadowsAndCullTheirOwnCasters) {
    Scene scene;
    RenderTexture target{160, 90};
    SceneObject* eye = scene.CreateObject("Eye");
    eye->SetPosition({0, 3, -6});
    eye->SetRotation(Quaternion::Euler(20.0f, 0.0f, 0.0f));
    Camera* camera = eye->AddComponent<Camera>();
    camera->SetTargetTexture(&target);
    camera->SetFarClipPlane(300.0f);
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(35.0f, 60.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    SceneObject* ground = Primitive::CreateCube(scene, "Ground");
    ground->SetPosition({0, -0.5f, 100});
    ground->SetLocalScale({60, 1, 300});
    ground->SetStatic(true);
    // With the ground left out, the caster counts below are counts of posts.
    ground->GetComponent<MeshRenderer>()->SetShadowCasting(ShadowCastingMode::Off);
    // The posts stand every 6 m from z = 2 to z = 68, so they spread over the depth of all
    // cascades instead of crowding into the nearest.
    for (int k = 0; k < 12; ++k) {
        SceneObject* post = Primitive::CreateCube(scene, "Post " + std::to_string(k));
        post->SetPosition({k % 2 == 0 ? -4.0f : 2.0f, 1.5f, 2.0f + 6.0f * k});
        post->SetLocalScale({1.2f, 3, 1.2f});
        post->SetStatic(true);
    }
    Quality::SetShadowResolution(256);
    Quality::SetShadowDistance(60.0f);
    struct Shot {
        ScreenCapture::Image image;
        // Casters drawn in the frame, summed over the cascades, so a post inside two cascades
        // counts twice.
        int casters = 0;
    };
    const auto shot = [&](int cascades, bool cache) {
        Quality::SetShadowCascades(cascades);
        Quality::SetStaticShadowCache(cache);
        scene.Step(0.016f);
        return Shot{ScreenCapture::ReadTexture(target), RenderPipeline::LastFrame().shadowCasters};
    };
    const auto luma = [](const ScreenCapture::Image& img, int x, int y) {
        const Color32 p = img.Pixel(x, y);
        return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
    };
    // A picture without shadows gives the brightness each pixel would have when lit. It has to be
    // taken first and the shadows switched on again for all later shots.
    sun->SetShadows(LightShadows::None);
    const Shot unlit = shot(1, false);
    sun->SetShadows(LightShadows::Hard);
    // Pixels darker than unshadowed ground, wholly and in part.
    struct Count {
        int dark = 0, edge = 0;
    };
    const auto count = [&](const ScreenCapture::Image& img) {
        Count c;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x) {
                const float lit = luma(unlit.image, x, y), l = luma(img, x, y);
                // Compared with the same pixel unshadowed, so differently shaded surfaces need no
                // thresholds of their own. Where the lit value is 200, below 150 is dark and from
                // 150 up to 194 is edge; the last 3 percent are ignored as too slight.
                c.dark += l < 0.75f * lit;
                c.edge += l >= 0.75f * lit && l < 0.97f * lit;
            }
        return c;
    };
    const Shot one = shot(1, false);
    const Count oneCount = count(one.image);
    // The comparisons that follow are relative to this picture, so it must contain a fair amount
    // of shadow.
    ASSERT_GT(oneCount.dark, 200) << "no shadow near the camera";
    for (int cascades : {2, 4}) {
        SCOPED_TRACE(std::to_string(cascades) + " cascades");
        const Shot more = shot(cascades, false);
        const Count c = count(more.image);
        // The shadowed area may differ by a fifth, since sharper edges move some pixels: 500 dark
        // pixels allow 400 to 600.
        EXPECT_NEAR(c.dark, oneCount.dark, oneCount.dark / 5);
        // Sharper near shadows have fewer half-dark pixels in total.
        EXPECT_LT(c.edge, oneCount.edge);
        // Each cascade holds the posts in its own volume only: fewer than every post in every cascade.
        EXPECT_GT(more.casters, one.casters);
        // If one map held 10 posts, two cascades would have to draw between 11 and 19: 20 would
        // mean that nothing was culled per cascade.
        EXPECT_LT(more.casters, cascades * one.casters);
        // Same number of cascades, now with the cache, so any differing pixel comes from the cache
        // alone.
        const Shot cached = shot(cascades, true);
        int differing = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x) differing += !(cached.image.Pixel(x, y) == more.image.Pixel(x, y));
        EXPECT_EQ(differing, 0);
    }
    Quality::Reset();
}

// The static casters' cache belongs to what it holds, not to a camera: two cameras side by side draw it once
// between them and then from it, two cameras far apart keep one each; neither draws it anew every frame.
TEST(StaticShadowCache, TwoCamerasShareItOrKeepOneEach) {
    Scene scene;
    RenderTexture left{80, 45}, right{80, 45};
    SceneObject* sunObject = scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(50.0f, 30.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    SceneObject* ground = Primitive::CreateCube(scene, "Ground");
    // The ground runs from z = -100 to z = 500, long enough to lie under both cameras when they
    // are 300 m apart.
    ground->SetPosition({0, -0.5f, 200});
    ground->SetLocalScale({60, 1, 600});
    ground->SetStatic(true);
    // Posts every 12 m up to z = 468 give both camera positions static casters of their own.
    for (int k = 0; k < 40; ++k) {
        SceneObject* post = Primitive::CreateCube(scene, "Post " + std::to_string(k));
        post->SetPosition({k % 2 == 0 ? -4.0f : 4.0f, 1.5f, 12.0f * k});
        post->SetStatic(true);
    }
    Camera* cameras[2];
    RenderTexture* targets[2] = {&left, &right};
    for (int i = 0; i < 2; ++i) {
        SceneObject* eye = scene.CreateObject("Eye " + std::to_string(i));
        eye->SetRotation(Quaternion::Euler(25.0f, 0.0f, 0.0f));
        cameras[i] = eye->AddComponent<Camera>();
        cameras[i]->SetTargetTexture(targets[i]);
        cameras[i]->SetFarClipPlane(300.0f);
    }
    Quality::SetShadowResolution(256);
    Quality::SetShadowDistance(40.0f);
    struct Case {
        const char* what;
        float z0, z1;
        // Builds expected in the first frame, counted over both cameras.
        int firstBuilds;
    };
    // Cameras 1 m apart can share one cached map, so one build serves both. At 300 m, with shadows
    // reaching 40 m, no common map would do and each needs its own.
    for (const Case& c : {Case{"side by side", 0.0f, 1.0f, 1}, Case{"far apart", 0.0f, 300.0f, 2}}) {
        // Drops the cached maps of the previous case, so the first frame starts without any and
        // its builds can be counted.
        RenderPipeline::ReleaseGpuObjects();
        cameras[0]->Object().SetPosition({0, 5, c.z0});
        cameras[1]->Object().SetPosition({0, 5, c.z1});
        scene.Step(0.016f);
        EXPECT_EQ(RenderPipeline::LastFrame().shadowCacheBuilds, c.firstBuilds) << c.what;
        // Both cameras creep forward by up to 1 m, which stays within the cached area. A cache
        // with room for a single camera would be rebuilt in these frames as the two distant
        // cameras took turns.
        for (int frame = 0; frame < 3; ++frame) {
            cameras[0]->Object().SetPosition({0, 5, c.z0 + 0.5f * frame});
            cameras[1]->Object().SetPosition({0, 5, c.z1 + 0.5f * frame});
            scene.Step(0.016f);
            EXPECT_EQ(RenderPipeline::LastFrame().shadowCacheBuilds, 0) << c.what << ", frame " << frame;
        }
    }
    Quality::Reset();
}

// Which shadow variant each draw gets, seen through a shader that paints its variant: none (red) where a
// shadow can fall and the filter is hard, _SHADOWS_SOFT (blue) for the soft filter, _SHADOWS_OFF (green) for
// a surface wholly outside the shadow map's volume, one that receives no shadows, or no shadows at all.
TEST(ShadowVariants, EachDrawGetsTheVariantItsShadowsCallFor) {
    // The shader ignores lighting and turns the selected keyword into a plain colour, so reading
    // one pixel tells which variant a draw received.
    const auto shader = Shader::FromSource("Shadow variant colours", R"(
#pragma keywords _SHADOWS_SOFT _SHADOWS_OFF
uniform mat4 _ObjectToWorld;
uniform mat4 _MatrixVP;
#ifdef VERTEX
layout(location = 0) in vec3 aPosition;
void main() { gl_Position = _MatrixVP * (_ObjectToWorld * vec4(aPosition, 1.0)); }
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 fragColor;
void main() {
#if defined(_SHADOWS_OFF)
    fragColor = vec4(0.0, 1.0, 0.0, 1.0);
#elif defined(_SHADOWS_SOFT)
    fragColor = vec4(0.0, 0.0, 1.0, 1.0);
#else
    fragColor = vec4(1.0, 0.0, 0.0, 1.0);
#endif
}
#endif
)");
    Material paint(shader.get());
    OffscreenView view;  // at z = -3, looking along +z
    // Far enough to keep the quad at 400 m in the picture.
    view.camera->SetFarClipPlane(1000.0f);
    SceneObject* sunObject = view.scene.CreateObject("Sun");
    sunObject->SetRotation(Quaternion::Euler(90.0f, 0.0f, 0.0f));
    auto* sun = sunObject->AddComponent<Light>();
    sun->SetType(LightType::Directional);
    sun->SetShadows(LightShadows::Hard);
    Quality::SetShadowDistance(20.0f);
    // The shadow map covers the first 20 m ahead; a quad at 3 m is in it, a bigger one at 400 m is not.
    std::unique_ptr<Mesh> nearMesh = Quad(), farMesh = Quad();
    // The two quads lie left and right of the centre and do not overlap on screen: x / depth is
    // around -0.17 for the near one and 0.15 for the far one. Each can be probed on its own.
    SceneObject* nearQuad = view.AddQuad(nearMesh.get(), &paint);
    nearQuad->SetPosition({-0.5f, 0, 0});
    nearQuad->SetLocalScale({0.3f, 0.3f, 1});
    SceneObject* farQuad = view.AddQuad(farMesh.get(), &paint);
    farQuad->SetPosition({60.0f, 0, 400});
    farQuad->SetLocalScale({40, 40, 1});

    struct Case {
        const char* what;
        ShadowQuality quality;
        // Applies to the near quad; the far one keeps its default and is green in all cases
        // because it lies outside the shadow map.
        bool receives;
        Color32 nearColour, farColour;
    };
    const Color32 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    const Case cases[] = {
        {"hard", ShadowQuality::HardOnly, true, red, green},
        {"soft", ShadowQuality::All, true, blue, green},
        {"receiving none", ShadowQuality::All, false, green, green},
        {"no shadows", ShadowQuality::Disable, true, green, green},
    };
    // The view's usual red clear would look like the hard variant, so a quad that failed to draw
    // could pass. Black matches no variant.
    view.camera->SetBackgroundColor({0, 0, 0, 1});
    for (const Case& c : cases) {
        Quality::SetShadows(c.quality);
        nearQuad->GetComponent<MeshRenderer>()->SetReceiveShadows(c.receives);
        view.scene.Step(0.016f);
        const auto img = ScreenCapture::ReadTexture(view.target);
        // Projecting the quads' centres avoids fixed pixel numbers that would break if the camera
        // or target size changed.
        const Vector3 nearAt = view.camera->WorldToScreenPoint({-0.5f, 0, 0});
        const Vector3 farAt = view.camera->WorldToScreenPoint({60.0f, 0, 400});
        EXPECT_EQ(img.Pixel(static_cast<int>(nearAt.x), static_cast<int>(nearAt.y)), c.nearColour) << c.what;
        EXPECT_EQ(img.Pixel(static_cast<int>(farAt.x), static_cast<int>(farAt.y)), c.farColour) << c.what;
    }
    Quality::Reset();
}

TEST(PostProcess, HookWritesTheCameraImageThroughAShader) {
    OffscreenView view;
    // The vertex stage needs no mesh. Vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), which
    // become the corners (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole target.
    auto invert = Shader::FromSource("Invert", R"(
#ifdef VERTEX
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(1.0 - texture(_MainTex, vUv).rgb, 1.0); }
#endif
)");
    Material mat(invert.get());
    int calls = 0;
    // The hook receives the camera's picture and has to fill the destination itself, here by
    // drawing the source through the inverting material.
    view.camera->SetPostProcess([&](RenderTexture& src, RenderTexture& dst) {
        ++calls;
        EXPECT_EQ(src.Width(), 64);
        Graphics::Blit(&src, &dst, &mat);
    });
    view.scene.Step(0.016f);
    // One camera and one frame, so the hook must run exactly once.
    EXPECT_EQ(calls, 1);
    auto img = ScreenCapture::ReadTexture(view.target);
    EXPECT_EQ(img.Pixel(10, 10), (Color32{0, 255, 255, 255}));  // red cleared, inverted
}

TEST(SpriteBatch, QuadsDrawInScreenPixelsInsideTheirClip) {
    RenderTexture target(100, 100);
    // The batch draws into whatever target is bound, so binding and clearing come before Flush.
    ASSERT_TRUE(target.BindAsTarget());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clip ends at x = 30 while the quad runs from x = 10 to 60, so pixel 20 is drawn and
    // pixel 40 is cut away.
    SpriteBatch::SetClipRect(Rect(0, 0, 30, 100));
    SpriteBatch::DrawQuad(Rect(10, 10, 50, 20), Color::White());
    // Quads are only queued at this point. Lifting the clip now must not affect the first one, so
    // each quad has to keep the clip that was set when it was added.
    SpriteBatch::SetClipRect(std::nullopt);
    SpriteBatch::DrawQuad(Rect(10, 70, 20, 20), Color::Green());
    // The arguments are the target's size, needed to map pixel coordinates onto it. Flush also
    // empties the queue, which the last check confirms.
    SpriteBatch::Flush(100, 100);
    EXPECT_EQ(SpriteBatch::LastFrameQuadCount(), 2);
    EXPECT_EQ(SpriteBatch::LastFrameDrawCalls(), 1);  // same (no) texture: one batch
    auto img = ScreenCapture::ReadTexture(target);
    EXPECT_EQ(img.Pixel(20, 15), (Color32{255, 255, 255, 255}));  // top-left origin, inside the clip
    EXPECT_EQ(img.Pixel(40, 15), (Color32{0, 0, 0, 255}));        // clipped
    EXPECT_EQ(img.Pixel(20, 80), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(SpriteBatch::PendingQuadCount(), 0);
}

// Compiles each listed shader plain and with all its keywords for desktop GL, then, where the
// driver allows, as GLSL ES. A new shader has to be added to this list by hand to be covered.
TEST(Shaders, EveryShaderCompilesAsGlsl330AndAsGlslEs300) {
    // This extension lets a desktop context compile ES 3.00 sources, so no second context is
    // needed.
    bool es = epoxy_has_gl_extension("GL_ARB_ES3_compatibility");
    for (const char* name : {"BasePBR", "Unlit", "UnlitTransparent", "VertexColor", "Skybox", "GUI2D", "Text3D",
                             "Particle", "Blit", "ShadowDepth", "ShadowCopy", "LayeredCarPaint", "WovenCarbon", "CockpitHalo",
                             "WeatherWater", "FilmicResponse"}) {
        Shader* s = Shader::Find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->IsSupported()) << name << ": " << s->LastError();
        // Turning on all keywords together reaches the code behind each of them in one build,
        // though not each combination.
        std::set<std::string> all = s->DeclaredKeywords();
        EXPECT_NE(s->Program(all), 0u) << name << " with all keywords: " << s->LastError();
        if (!es) continue;
        std::string log;
        uint32_t p = gl::CreateProgram(s->StageSource(true, GlslDialect::Es300, all),
                                       s->StageSource(false, GlslDialect::Es300, all), log);
        EXPECT_NE(p, 0u) << name << " as GLSL ES 3.00: " << log;
        // The test built this program itself, outside the shader object, so it also has to delete
        // it.
        gl::DeleteProgram(p);
    }
    ShaderVariantCollection warm;
    warm.SetName("Brake sparks: one shader variant");
    warm.Add(Shader::Find("Particle"));
    warm.WarmUp();
    EXPECT_TRUE(warm.IsWarmedUp());
    EXPECT_EQ(Graphics::ApiName(), "OpenGLCore");
    EXPECT_NE(Graphics::DeviceName(), "Null Device");
    // Comes last so that the desktop checks have already run; the skip then makes the gap visible
    // instead of reporting a plain pass.
    if (!es) GTEST_SKIP() << "this GL has no GL_ARB_ES3_compatibility; the ES 3.00 sources were not compiled";
}

TEST(OffscreenCapture, ACameraRendersOnDemandIntoAnAntiAliasedTarget) {
    Scene scene;
    RenderTexture target(320, 180, false, 4);
    SceneObject* cube = Primitive::CreateCube(scene);
    cube->SetRotation(Quaternion::Euler(30, 40, 0));
    SceneObject* c = scene.CreateObject("film camera");
    c->SetPosition({0, 0, -3});
    auto* cam = c->AddComponent<Camera>();
    cam->SetEnabled(false);  // not part of the frame's camera pass
    cam->SetTargetTexture(&target);
    cam->SetClearFlags(CameraClearFlags::SolidColor);
    cam->SetBackgroundColor({0, 0, 0, 1});
    // Equal to the target's 320 / 180, so the cube is not distorted.
    cam->SetAspect(16.0f / 9.0f);
    scene.Step(0.016f);
    // A value of -1 means not rendered so far, which proves that the picture read below comes from
    // the explicit Render call.
    EXPECT_EQ(cam->LastRenderedFrame(), -1);  // not drawn by the frame
    cam->Render();
    auto img = ScreenCapture::ReadTexture(target);  // resolves the samples
    ASSERT_EQ(img.width, 320);
    Color32 centre = img.Pixel(160, 90), corner = img.Pixel(2, 2);
    EXPECT_GT(centre.r, 20);  // the default material is lit grey-white
    EXPECT_EQ(corner, (Color32{0, 0, 0, 255}));
    // Anti-aliased edges leave intermediate values between the cube and the background.
    int partial = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Color32 p = img.Pixel(x, y);
            // With a centre value of 180 this counts reds from 3 to 89: above the black
            // background, yet well below the lit face.
            partial += p.r > 2 && p.r < centre.r / 2;
        }
    EXPECT_GT(partial, 20);
}

// Draws a textured quad, replaces the whole GL context, and draws again with the same engine
// objects. They must notice that their old GL handles are gone and upload their contents once
// more.
TEST(GlObjects, ObjectsSurviveANewContextAndAreUploadedAgain) {
    auto tex = std::make_unique<Texture2D>(4, 4, TextureFormat::RGBA32, false);
    std::vector<Color32> blue(16, Color32{0, 0, 255, 255});
    tex->SetPixels32(blue);
    tex->Apply();
    auto mesh = Quad();
    Material mat(Shader::Find("Unlit"));
    mat.SetMainTexture(tex.get());
    // Builds a new view for each call, so its scene and target are destroyed before the context
    // is. The mesh, material and texture are the ones that live through the change.
    auto drawBlue = [&] {
        OffscreenView view;
        view.AddQuad(mesh.get(), &mat);
        view.scene.Step(0.016f);
        return ScreenCapture::ReadTexture(view.target).Pixel(32, 32);
    };
    EXPECT_EQ(drawBlue(), (Color32{0, 0, 255, 255}));
    RenderSystem::Stop();
    RenderSystem::Options o;
    // The same size that main asks for, because later tests go on using this context.
    o.width = 1600;
    o.height = 900;
    o.hidden = true;
    // Stops here on failure, as everything below needs a context.
    ASSERT_TRUE(RenderSystem::Start(o));
    EXPECT_EQ(Graphics::TotalLiveGlObjects(), 0);  // a new context starts empty
    EXPECT_EQ(drawBlue(), (Color32{0, 0, 255, 255}));
    int textures = Graphics::LiveGlObjects(GlObjectKind::Texture);
    // The count must fall by exactly one: the texture has to free the object it holds in the new
    // context. The material still refers to the texture, so nothing may be drawn after this.
    tex.reset();
    EXPECT_EQ(Graphics::LiveGlObjects(GlObjectKind::Texture), textures - 1);
}

TEST(WindowEvents, ThePumpFeedsSdlInputStartedBesideTheRenderer) {
    ASSERT_TRUE(Window::IsOpen());
    // The ASSERT inside leaves the lambda and not the test, but it still records the failure.
    auto pushKey = [](Uint32 type, SDL_Keycode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        // Addresses the event to the engine's own window, as a real key press would be.
        e.key.windowID = SDL_GetWindowID(Window::Handle());
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    Scene scene;
    // Without input the window still drains its queue every frame.
    pushKey(SDL_KEYDOWN, SDLK_SPACE);
    scene.Step(0.016f);
    // With a null buffer this counts the queued events without removing them, so 0 means that the
    // frame drained the queue.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);

    InputSystem::Start();
    // The remaining checks are about the SDL backend, so make sure that this is the one that was
    // started.
    ASSERT_NE(dynamic_cast<SdlInput*>(InputSystem::Backend()), nullptr);
    pushKey(SDL_KEYDOWN, SDLK_SPACE);
    // The pushed event waits in SDL's queue until a frame pumps it, so Input is asked after the
    // Step and not before.
    scene.Step(0.016f);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    pushKey(SDL_KEYUP, SDLK_SPACE);
    scene.Step(0.016f);
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
    // Input state is global: the backend is removed and the key state cleared so that no later
    // test sees the space key.
    InputSystem::Uninstall();
    Input::Reset();
}

// The window size here is the one the context restart test repeats.
int main(int argc, char** argv) {
    return engine::testing::GlTestMain(argc, argv, "gl", 1600, 900);
}
