// The filmic pass of a player camera on a GL device: known colours through the pass. Without a display
// the binary re-runs itself under xvfb-run (Mesa software GL); only when no X server can start does it
// exit 77 (skipped).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/render_system.h"
#include "engine/render/render_texture.h"
#include "engine/render/screen_capture.h"
#include "presentation/filmic_camera.h"
#include "tests/common/gl_test_main.h"

namespace fs = std::filesystem;

namespace KagiroRacing {
namespace {

using engine::Color;
using engine::Color32;

// A player-style camera (HDR image) that only clears to a colour, drawing into a small target.
struct ClearedView {
    engine::Scene scene;
    engine::RenderTexture target{32, 32};
    engine::Camera* camera = nullptr;
    FilmicCamera* filmic = nullptr;

    explicit ClearedView(bool withPass) {
        engine::SceneObject* o = scene.CreateObject("Player 1 camera");
        camera = o->AddComponent<engine::Camera>();
        camera->SetTargetTexture(&target);
        camera->SetAllowHdr(true);
        camera->SetClearFlags(engine::CameraClearFlags::SolidColor);
        if (withPass) filmic = o->AddComponent<FilmicCamera>();
    }
    Color32 Through(Color input) {
        camera->SetBackgroundColor(input);
        scene.Step(1.0f / 60.0f);
        return engine::ScreenCapture::ReadTexture(target).Pixel(16, 16);
    }
};

void ExpectRgb(Color32 actual, int r, int g, int b, int tolerance, const std::string& what) {
    EXPECT_NEAR(actual.r, r, tolerance) << what;
    EXPECT_NEAR(actual.g, g, tolerance) << what;
    EXPECT_NEAR(actual.b, b, tolerance) << what;
}

// The response: black and mid grey stay, shadows deepen, display white comes down to leave room for
// brighter-than-white values, which keep distinct levels instead of clipping; greys stay neutral and
// colours gain saturation. The same colours without the pass come out as they went in.
TEST(FilmicCamera, KnownColoursComeOutThroughTheFilmicResponse) {
    struct Case {
        std::string name;
        Color input;
        int r, g, b;                 // through the pass
        int plainR, plainG, plainB;  // without it
    };
    const std::vector<Case> cases = {
        {"black", {0.0f, 0.0f, 0.0f, 1.0f}, 0, 0, 0, 0, 0, 0},
        {"mid grey", {0.5f, 0.5f, 0.5f, 1.0f}, 128, 128, 128, 128, 128, 128},
        {"dark grey", {0.25f, 0.25f, 0.25f, 1.0f}, 59, 59, 59, 64, 64, 64},
        {"light grey", {0.75f, 0.75f, 0.75f, 1.0f}, 196, 196, 196, 191, 191, 191},
        {"white", {1.0f, 1.0f, 1.0f, 1.0f}, 239, 239, 239, 255, 255, 255},
        {"a tenth over white", {1.1f, 1.1f, 1.1f, 1.0f}, 246, 246, 246, 255, 255, 255},
        {"far over white", {1.4f, 1.4f, 1.4f, 1.0f}, 253, 253, 253, 255, 255, 255},
        {"orange", {0.8f, 0.4f, 0.2f, 1.0f}, 218, 98, 39, 204, 102, 51},
    };
    ClearedView filmic(true), plain(false);
    for (const Case& c : cases) {
        ExpectRgb(filmic.Through(c.input), c.r, c.g, c.b, 2, c.name + " through the pass");
        ExpectRgb(plain.Through(c.input), c.plainR, c.plainG, c.plainB, 1, c.name + " without the pass");
    }
    ASSERT_NE(filmic.filmic->material, nullptr);
    EXPECT_EQ(filmic.filmic->material->GetShader()->Name(), "FilmicResponse");
}

// Switched off, the component leaves the camera's image alone; switched on again, it keeps the material
// it made and grades again.
TEST(FilmicCamera, SwitchedOffTheImageIsPlainAndTheMaterialIsKept) {
    ClearedView view(true);
    const Color orange{0.8f, 0.4f, 0.2f, 1.0f};
    ExpectRgb(view.Through(orange), 218, 98, 39, 2, "on");
    const engine::Material* made = view.filmic->material.get();
    ASSERT_NE(made, nullptr);

    view.filmic->SetEnabled(false);
    EXPECT_FALSE(view.camera->HasPostProcess());
    ExpectRgb(view.Through(orange), 204, 102, 51, 1, "off");

    view.filmic->SetEnabled(true);
    ExpectRgb(view.Through(orange), 218, 98, 39, 2, "on again");
    EXPECT_EQ(view.filmic->material.get(), made);
}

}  // namespace
}  // namespace KagiroRacing

int main(int argc, char** argv) {
    return engine::testing::GlTestMain(argc, argv, "filmic-gl", 640, 360);
}
