#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace KagiroRacing::Testing {
namespace {

// The crew's rules run without drawing, sound, input, window, GUI or network code: only the files
// named "visuals" include device headers.
TEST(CrewSources, OnlyVisualsFilesIncludeDeviceHeaders) {
    const std::filesystem::path crew = std::filesystem::path(KAGIRO_SOURCE_DIR) / "crew";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(crew)) {
        const std::string name = entry.path().filename().string();
        if (name.find("visuals") != std::string::npos ||
            (entry.path().extension() != ".h" && entry.path().extension() != ".cpp"))
            continue;
        files++;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("#include \"", 0) != 0) continue;
            for (const char* device :
                 {"engine/render/", "engine/audio/", "engine/gui/", "engine/net/", "engine/input/",
                  "engine/platform/", "presentation/", "ui/", "online/", "app/"})
                EXPECT_EQ(line.find(device), std::string::npos) << name << ": " << line;
        }
    }
    EXPECT_GE(files, 8);
}

}  // namespace
}  // namespace KagiroRacing::Testing
