// Writes the interface artwork into the generated assets: the touch-control pictures
// "textures/MobileControls/<name>.png" and the set-up page previews "textures/MenuPreviews/<id>.png"
// (circuit outlines from the generated centre lines, team cars from the car meshes, tyres).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/io/image_io.h"
#include "race/race_setup.h"
#include "race/tyre_config.h"
#include "tools/car_mesh/car_mesh_design.h"
#include "tools/ui_art/car_preview.h"
#include "tools/ui_art/vector_canvas.h"
#include "track/circuit.h"
#include "scenery/art.h"

namespace {

using engine::Color;
using engine::Vector2;
using KagiroRacing::VectorCanvas;
namespace fs = std::filesystem;

// Takes 0xRRGGBB with alpha given apart: 0xFF7A0D is 1.0, 0.48, 0.05.
Color Rgb(unsigned rgb, float alpha = 1.0f) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

// A vertical gradient from top to bottom of [y0, y1].
VectorCanvas::Paint Gradient(Color top, Color bottom, float y0, float y1) {
    // Everything is captured by value because the paint is called after this function has
    // returned. y0 and y1 must differ. With 44 and 204, a point at y 124 gets an even mix, and
    // points beyond either end keep the end colour.
    return [=](Vector2 p) { return VectorCanvas::Mix(top, bottom, std::clamp((p.y - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// The dark rounded plate every button sits on: a light rim, a brushed face, a highlight along the top.
void Plate(VectorCanvas& c) {
    // Sizes follow the width alone, so the canvas has to be square. The face is inset by 6 pixels
    // over the rim, which leaves the rim showing as a border.
    const float s = static_cast<float>(c.Width());
    c.RoundedRect(0, 0, s, s, s * 0.18f, Gradient(Rgb(0x9AA8B2), Rgb(0x4A5660), 0, s));
    c.RoundedRect(6, 6, s - 12, s - 12, s * 0.16f, Gradient(Rgb(0x34424D), Rgb(0x121A20), 6, s - 6));
    c.RoundedRect(14, 12, s - 28, s * 0.22f, s * 0.12f, Color(1.0f, 1.0f, 1.0f, 0.07f));
}

void Ridges(VectorCanvas& c, float x, float y, float w, float h, int count, Color colour) {
    for (int i = 0; i < count; ++i) {
        // Dividing by count + 1 leaves a gap before the first ridge and after the last. On the
        // brake pedal, 5 ridges over 160 pixels sit about 26.7 apart, the first centred near y
        // 70.7.
        const float ry = y + h * (static_cast<float>(i) + 1.0f) / (static_cast<float>(count) + 1.0f);
        c.RoundedRect(x + w * 0.16f, ry - 3.5f, w * 0.68f, 7.0f, 3.5f, colour);
    }
}

VectorCanvas DirectionLeft() {
    VectorCanvas c(256, 256);
    Plate(c);
    // The same arrow moved 6 pixels right and down, drawn first so that it shows as a shadow
    // behind the light one.
    c.Polygon({{58, 128}, {140, 50}, {140, 96}, {200, 96}, {200, 160}, {140, 160}, {140, 206}}, Rgb(0x0B1014, 0.55f));
    c.Polygon({{52, 122}, {134, 44}, {134, 90}, {194, 90}, {194, 154}, {134, 154}, {134, 200}}, Rgb(0xF2F5F6));
    return c;
}

VectorCanvas StickBase() {
    VectorCanvas c(256, 256);
    Plate(c);
    c.RoundedRect(34, 114, 188, 28, 14, Rgb(0x070B0E));
    c.RoundedRect(38, 118, 180, 20, 10, Rgb(0x1C262E));
    // The two arrowheads mirror each other about x 128, the middle of the canvas.
    c.Polygon({{16, 128}, {30, 114}, {30, 142}}, Rgb(0xB8C4CC));
    c.Polygon({{240, 128}, {226, 114}, {226, 142}}, Rgb(0xB8C4CC));
    // Five ticks 34 pixels apart, starting at x 59, 93, 127, 161 and 195. The middle one is longer
    // and marks the centre.
    for (int i = -2; i <= 2; ++i)
        c.RoundedRect(127 + 34.0f * static_cast<float>(i), 150, 3, i == 0 ? 22.0f : 12.0f, 1.5f, Rgb(0x8C9AA4));
    return c;
}

// There is no plate here, so the canvas outside the rounded corners stays unpainted and the cap
// can lie over another picture.
VectorCanvas StickCap() {
    VectorCanvas c(128, 128);
    c.RoundedRect(0, 0, 128, 128, 24, Rgb(0xFFE2C4));
    c.RoundedRect(6, 6, 116, 116, 20, Gradient(Rgb(0xFF8A22), Rgb(0xC24E00), 6, 122));
    for (int i = -1; i <= 1; ++i) c.RoundedRect(60 + 20.0f * static_cast<float>(i), 34, 8, 60, 4, Rgb(0x7A3000, 0.75f));
    return c;
}

VectorCanvas BrakePedal() {
    VectorCanvas c(256, 256);
    Plate(c);
    // The shadow is the pedal's own shape shifted by 4 and 6 pixels. The ridges below take the
    // pedal's rectangle, not the shadow's, so a change of position has to be made in all three
    // calls.
    c.RoundedRect(56, 50, 144, 160, 22, Rgb(0x0B1014, 0.5f));
    c.RoundedRect(52, 44, 144, 160, 22, Gradient(Rgb(0xE8473B), Rgb(0x9C1E17), 44, 204));
    Ridges(c, 52, 44, 144, 160, 5, Rgb(0x5E0E0A, 0.8f));
    return c;
}

VectorCanvas GasPedal() {
    VectorCanvas c(256, 256);
    Plate(c);
    c.RoundedRect(88, 34, 88, 192, 20, Rgb(0x0B1014, 0.5f));
    c.RoundedRect(84, 28, 88, 192, 20, Gradient(Rgb(0x4BD872), Rgb(0x1C873A), 28, 220));
    // Seven ridges over 192 pixels sit exactly 24 apart.
    Ridges(c, 84, 28, 88, 192, 7, Rgb(0x0C4A1E, 0.8f));
    return c;
}

VectorCanvas SliderRail() {
    VectorCanvas c(512, 128);
    // The radius is half the height, which makes the ends full semicircles. The inner shape is
    // inset by 5 with its radius reduced by 5, so the border stays even round the ends.
    c.RoundedRect(4, 24, 504, 80, 40, Gradient(Rgb(0x8E9CA6), Rgb(0x46525B), 24, 104));
    c.RoundedRect(9, 29, 494, 70, 35, Gradient(Rgb(0x2E3B45), Rgb(0x11181D), 29, 99));
    c.RoundedRect(44, 57, 424, 14, 7, Rgb(0x04070A));
    // Nine ticks run from x 54 to 458. Those at 0, 4 and 8 are longer, marking both ends and the
    // middle.
    for (int i = 0; i <= 8; ++i)
        c.RoundedRect(54.0f + 50.5f * static_cast<float>(i), 80, 3, i % 4 == 0 ? 14.0f : 8.0f, 1.5f, Rgb(0x9AA8B2));
    return c;
}

VectorCanvas ControlCap() {
    VectorCanvas c(128, 128);
    // The shadow is the cap's circle 2 pixels lower; it ends at y 126, still inside the 128-pixel
    // canvas.
    c.Circle({64, 66}, 60, Rgb(0x000000, 0.35f));
    c.Circle({64, 64}, 60, Rgb(0xF4F6F7));
    c.Circle({64, 64}, 53, Gradient(Rgb(0xFF8A22), Rgb(0xC24E00), 11, 117));
    c.RoundedRect(46, 40, 8, 48, 4, Rgb(0x7A3000, 0.8f));
    c.RoundedRect(74, 40, 8, 48, 4, Rgb(0x7A3000, 0.8f));
    return c;
}

VectorCanvas JoystickBase() {
    VectorCanvas c(256, 256);
    c.Circle({128, 128}, 126, Gradient(Rgb(0x1FEDFF), Rgb(0x0A7F8C), 2, 254));
    c.Circle({128, 128}, 114, Gradient(Rgb(0x0F2A35), Rgb(0x04121A), 14, 242));
    // A faint ring 4 pixels wide, inside the 114-pixel dark face.
    c.Ring({128, 128}, 96, 100, Rgb(0x1FEDFF, 0.35f));
    return c;
}

// Built from the outside in, each shape painted over the last: tyre, its lighter outer edge, the
// coloured band, rim, spokes and hub. Only the band differs between tyres.
VectorCanvas TyrePreview(Color band) {
    VectorCanvas c(260, 202);
    const Vector2 centre{130, 101};
    c.Circle(centre, 96, Rgb(0x151719));
    c.Ring(centre, 88, 96, Rgb(0x2A2F33));
    c.Ring(centre, 67, 77, band);
    c.Circle(centre, 60, Gradient(Rgb(0x7A8288), Rgb(0x3B4146), 41, 161));
    for (int k = 0; k < 5; ++k) {
        // Spokes are 72 degrees apart. The quarter turn subtracted makes the first direction (0,
        // -1), which is straight up because y grows downwards.
        const float a = 6.2831853f * static_cast<float>(k) / 5.0f - 1.5708f;
        const Vector2 d{std::cos(a), std::sin(a)};
        const Vector2 n{-d.y, d.x};
        const Vector2 p0 = centre + d * 14.0f;
        const Vector2 p1 = centre + d * 54.0f;
        // Each spoke widens from 14 pixels at the hub to 22 near the rim. Its corners go round the
        // outline in order, as Polygon needs.
        c.Polygon({p0 + n * 7.0f, p1 + n * 11.0f, p1 - n * 11.0f, p0 - n * 7.0f}, Rgb(0x2A2F33));
    }
    // The hub's radius equals the distance at which the spokes start, so it is painted after them
    // to cover their inner ends.
    c.Circle(centre, 14, Rgb(0xB4BEC4));
    c.Circle(centre, 5, Rgb(0x2A2F33));
    return c;
}

// The circuit's outline seen from above, north up, with its start line.
bool TrackPreview(const fs::path& centreLine, VectorCanvas& c) {
    std::ifstream in(centreLine, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto points = KagiroRacing::Circuit::ParseText(text);
    // Three points are the least that still give two after every second one is dropped below, and
    // the start line reads line[1].
    if (!points || points->size() < 3) return false;
    float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    for (const auto& p : *points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        z0 = std::min(z0, p.z);
        z1 = std::max(z1, p.z);
    }
    const float margin = 26.0f;
    const float w = static_cast<float>(c.Width()) - 2 * margin;
    const float h = static_cast<float>(c.Height()) - 2 * margin;
    // An extent below 1 counts as 1, so a line without width or depth does not divide by zero. The
    // smaller ratio keeps the circuit's proportions.
    const float scale = std::min(w / std::max(1.0f, x1 - x0), h / std::max(1.0f, z1 - z0));
    const float ox = margin + (w - (x1 - x0) * scale) / 2.0f;
    const float oy = margin + (h - (z1 - z0) * scale) / 2.0f;
    std::vector<Vector2> line;
    // Every second point is enough at this size. z is measured from its maximum, which puts larger
    // z at the top of the picture.
    for (size_t i = 0; i < points->size(); i += 2)
        line.push_back({ox + ((*points)[i].x - x0) * scale, oy + (z1 - (*points)[i].z) * scale});
    // The wider dark stroke goes first, leaving an edge of (15 - 7) / 2 = 4 pixels on each side of
    // the light one.
    c.Stroke(line, 15.0f, Rgb(0x26323C), true);
    c.Stroke(line, 7.0f, Rgb(0xE9EEF0), true);
    const Vector2 a = line[0];
    Vector2 d = line[1] - line[0];
    const float length = std::sqrt(Vector2::Dot(d, d));
    // If the first two kept points coincide, d stays zero and the start bar shrinks to a point
    // that paints nothing.
    if (length > 0.0f) d = d / length;
    const Vector2 n{-d.y, d.x};
    // The bar is centred on the first point, reaching 26 pixels across the track and 6 along it.
    c.Polygon({a + n * 13.0f - d * 3.0f, a + n * 13.0f + d * 3.0f, a - n * 13.0f + d * 3.0f, a - n * 13.0f - d * 3.0f},
              Rgb(0xFF7A0D));
    return true;
}

// The parent folder is made here for each file, so the callers can name any subfolder without
// preparing it.
bool Write(const fs::path& path, const VectorCanvas& canvas) {
    fs::create_directories(path.parent_path());
    const std::vector<std::uint8_t> rgba = canvas.Rgba();
    if (engine::ImageIo::WritePng(path, rgba, canvas.Width(), canvas.Height())) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_art_generator GENERATED_ASSETS_DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path controls = root / "textures" / "MobileControls";
    const fs::path previews = root / "textures" / "MenuPreviews";
    // Each &= runs its right side whatever ok already holds, so a failed picture does not keep the
    // others from being written; it shows only in the exit status.
    bool ok = true;
    ok &= Write(controls / "direction-left.png", DirectionLeft());
    ok &= Write(controls / "square-stick-base.png", StickBase());
    ok &= Write(controls / "square-stick-cap.png", StickCap());
    ok &= Write(controls / "brake-pedal.png", BrakePedal());
    ok &= Write(controls / "gas-pedal.png", GasPedal());
    ok &= Write(controls / "slider-rail.png", SliderRail());
    ok &= Write(controls / "control-cap.png", ControlCap());
    ok &= Write(controls / "joystick-base.png", JoystickBase());

    // The number in the file name is the TyreKind value, so reordering that enumeration changes
    // which tyre each picture shows.
    for (int k = 0; k < 3; ++k)
        ok &= Write(previews / ("tyre-" + std::to_string(k) + ".png"),
                    TyrePreview(KagiroRacing::TyreConfig::Colour(static_cast<KagiroRacing::TyreKind>(k))));

    for (const char* id : {"kagiro", "silverstone", "monaco", "monza", "spa", "interlagos"}) {
        VectorCanvas canvas(556, 356);
        // Centre lines are read from the same folder the pictures go under, so the .txt files have
        // to be there before this runs. A circuit that fails is skipped without writing its
        // picture.
        if (!TrackPreview(root / (std::string(id) + ".txt"), canvas)) {
            std::fprintf(stderr, "cannot read the centre line of %s\n", id);
            ok = false;
            continue;
        }
        ok &= Write(previews / ("track-" + std::string(id) + ".png"), canvas);
    }

    // The meshes are built once, because the team pictures differ only in colour.
    const auto meshes = KagiroRacing::FormulaCarMeshes();
    for (int team = 0; team < KagiroRacing::RaceSetup::TeamCount; ++team) {
        VectorCanvas canvas(458, 240);
        // One index picks the body colour, the accent and the file name, so the two tables have to
        // keep the same team order.
        KagiroRacing::PaintCarPreview(canvas, meshes, KagiroRacing::Art::Hex(KagiroRacing::RaceSetup::Colours[team]),
                                      KagiroRacing::Art::Hex(KagiroRacing::RaceSetup::Accents[team]));
        ok &= Write(previews / ("car-" + std::to_string(team) + ".png"), canvas);
    }
    return ok ? 0 : 1;
}
