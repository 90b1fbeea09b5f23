// Writes the procedural scenery assets into the given folder: the ground and car textures, the sky
// cubemap "KagiroSky", the street circuit's harbour and town records and the imported scenery sets of
// the circuits that have them, all from fixed seeds and our own centre lines.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/io/image_io.h"
#include "engine/io/json.h"
#include "track/circuit.h"
#include "tools/scenery/circuit_scenery_design.h"
#include "tools/scenery/procedural_textures.h"

namespace {

// Binary mode keeps the bytes exactly as given, which the .bin scenery records need. A stream that
// failed to open ignores the write and stays failed, so the one test afterwards covers both cases.
bool WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

bool WriteImage(const std::filesystem::path& path, const KagiroRacing::TextureImage& image) {
    const bool ok = engine::ImageIo::WritePng(path, image.rgba, image.width, image.height);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

// Exit status is 2 for a wrong argument count, 1 when a centre line is missing or a write was
// reported as failed, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace KagiroRacing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenery_generator OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // Making the subfolders also makes the output folder, which the JSON and .bin files below go
    // straight into. These overloads throw when a folder cannot be made, so that failure does not
    // pass through ok.
    std::filesystem::create_directories(out / "textures");
    std::filesystem::create_directories(out / "cubemaps");
    // The right side of &= is evaluated even when ok is already false, so one failed write does
    // not stop the later ones.
    bool ok = true;
    ok &= WriteImage(out / "textures/grass.png", GrassTexture());
    ok &= WriteImage(out / "textures/gravel.png", GravelTexture());
    ok &= WriteImage(out / "textures/asphalt.png", AsphaltTexture());
    ok &= WriteImage(out / "textures/PreviewCarbon.png", PreviewCarbonTexture());
    ok &= WriteImage(out / "textures/PreviewRubber.png", PreviewRubberTexture());
    ok &= WriteImage(out / "textures/PreviewGlove.png", PreviewGloveTexture());
    // The suffix brings its own underscore, giving names such as "KagiroSky_px.png".
    for (const auto& [suffix, face] : KagiroSkyFaces(128)) ok &= WriteImage(out / ("cubemaps/KagiroSky" + suffix + ".png"), face);

    auto monaco = Circuit::Load("monaco");
    if (!monaco) {
        std::fprintf(stderr, "the monaco centre line is missing\n");
        return 1;
    }
    // The same polygon is written out and passed to the buildings, so both records rest on one
    // shoreline.
    const WaterPolygon water = MonacoWater(*monaco);
    ok &= WriteBytes(out / "monaco_water.json", engine::Json::ToJson(water));
    ok &= WriteBytes(out / "monaco_buildings.json", engine::Json::ToJson(MonacoBuildings(*monaco, water)));

    // A missing circuit ends the run here, leaving the files already written in place.
    for (const char* id : {"monza", "spa", "interlagos"}) {
        auto circuit = Circuit::Load(id);
        if (!circuit) {
            std::fprintf(stderr, "the %s centre line is missing\n", id);
            return 1;
        }
        // The string is built from a range rather than a C string, so zero bytes in the record are
        // kept.
        const auto bytes = ImportedSceneryAsset::Write(ImportedScenery(*circuit));
        ok &= WriteBytes(out / ("scenery_" + std::string(id) + ".bin"), std::string(bytes.begin(), bytes.end()));
    }
    return ok ? 0 : 1;
}
