// Writes the car mesh assets "formula_mesh.bin" and "formula_mesh_preview.bin" and the texture
// "textures/carbon.png" of their carbon parts into the given folder.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/car_mesh/car_mesh_design.h"
#include "tools/car_mesh/carbon_texture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: car_mesh_generator OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // An ofstream creates no folders, so both must exist before the loop; existing ones are left
    // as they are, and a failure throws.
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(out / "textures");
    const auto mesh = KagiroRacing::CarMeshAsset::Write(KagiroRacing::FormulaCarMeshes());
    const auto carbon = KagiroRacing::CarbonTexturePng(64);
    // Both mesh names receive the same bytes, and the pairs hold pointers so that the buffers are
    // not copied.
    for (const auto& [name, bytes] : {std::pair{"formula_mesh.bin", &mesh}, std::pair{"formula_mesh_preview.bin", &mesh},
                                      std::pair{"textures/carbon.png", &carbon}}) {
        std::ofstream file(out / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // A failed open leaves the stream failed too, so it also ends here; files written earlier
        // in the loop stay on disk.
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", (out / name).c_str());
            return 1;
        }
    }
    return 0;
}
