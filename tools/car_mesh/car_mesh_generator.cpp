// Writes the car mesh assets "formula_mesh.bin" and "formula_mesh_preview.bin" into the given folder.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/car_mesh/car_mesh_design.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: car_mesh_generator OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    const auto bytes = KagiroRacing::CarMeshAsset::Write(KagiroRacing::FormulaCarMeshes());
    for (const char* name : {"formula_mesh.bin", "formula_mesh_preview.bin"}) {
        std::ofstream file(out / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", (out / name).c_str());
            return 1;
        }
    }
    return 0;
}
