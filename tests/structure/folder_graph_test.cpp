#include "tests/structure/folder_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/common/temp_dir.h"

namespace KagiroRacing::Testing {
namespace {

const std::vector<std::string> GameFolders = {"engine", "track",  "world",  "race",   "ai",  "crew", "presentation",
                                              "ui",     "services", "online", "review", "app"};

std::string Describe(const FolderGraph& graph, const std::vector<std::string>& cycle) {
    std::string text;
    for (size_t i = 0; i + 1 < cycle.size(); ++i) {
        text += cycle[i] + " -> " + cycle[i + 1] + ":";
        for (const auto& include : graph.includes.at({cycle[i], cycle[i + 1]}))
            text += " " + include.file + " (" + include.header + ")";
        text += "\n";
    }
    return text;
}

TEST(FolderGraph, TheSourceTreeHasNoCycle) {
    const FolderGraph graph(KAGIRO_SOURCE_DIR, GameFolders);
    ASSERT_TRUE(graph.edges.count("race"));
    const auto cycle = graph.Cycle();
    EXPECT_TRUE(cycle.empty()) << "folder cycle:\n" << Describe(graph, cycle);
}

TEST(FolderGraph, APlantedCycleIsFound) {
    engine::testing::TempDir root("folder-graph");
    auto write = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories((root.Path() / file).parent_path());
        std::ofstream(root.Path() / file) << text;
    };
    write("low/base.h", "#pragma once\n#include <vector>\n");
    write("mid/part.h", "#pragma once\n#include \"low/base.h\"\n");
    write("top/use.cpp", "#include \"mid/part.h\"\n#include \"top/own.h\"\n");
    write("top/own.h", "#pragma once\n");
    {
        const FolderGraph graph(root.Path(), {"low", "mid", "top"});
        EXPECT_TRUE(graph.Cycle().empty());
        EXPECT_EQ(graph.edges.at("top"), (std::set<std::string>{"mid"}));
    }
    // One upward include closes a loop through three folders.
    write("low/back.cpp", "  #include \"top/own.h\"\n");
    const FolderGraph graph(root.Path(), {"low", "mid", "top"});
    const auto cycle = graph.Cycle();
    ASSERT_EQ(cycle.size(), 4u) << Describe(graph, cycle);
    EXPECT_EQ(cycle.front(), cycle.back());
    EXPECT_NE(std::find(cycle.begin(), cycle.end(), "low"), cycle.end());
    EXPECT_EQ(graph.includes.at({"low", "top"}).front().file, "low/back.cpp");
}

// The simulation floors run headless: no drawing, sound, input, window, GUI or network code.
TEST(FolderGraph, SimulationFloorsUseNoDeviceHeaders) {
    const std::vector<std::string> floors = {"track", "race", "ai"};
    const std::vector<std::string> devices = {"engine/render", "engine/audio", "engine/gui", "engine/net",
                                              "engine/input",  "engine/platform"};
    std::vector<std::string> folders = floors;
    folders.push_back("world");
    const FolderGraph graph(KAGIRO_SOURCE_DIR, folders);
    for (const std::string& folder : folders) {
        auto it = graph.includes.find({folder, "engine"});
        if (it == graph.includes.end()) continue;
        for (const auto& include : it->second) {
            // The world's guardrail and gantry meshes are drawing code beside the collision world.
            if (folder == "world" && include.file.find("visuals") != std::string::npos) continue;
            for (const std::string& device : devices)
                EXPECT_NE(include.header.rfind(device + "/", 0), 0u) << include.file << " includes " << include.header;
        }
    }
    for (const std::string& floor : floors) {
        for (const std::string& above : {"presentation", "ui", "services", "online", "review", "app"})
            EXPECT_FALSE(graph.edges.at(floor).count(above)) << floor << " includes from " << above;
    }
}

// The window and its event pump are the platform's; drawing and input each build on it alone.
TEST(FolderGraph, RenderAndInputStandApart) {
    const std::filesystem::path engine = std::filesystem::path(KAGIRO_SOURCE_DIR) / "engine";
    for (const auto& [folder, other] : {std::pair{"render", "input"}, std::pair{"input", "render"}}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(engine / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                EXPECT_EQ(line.find("#include \"engine/" + std::string(other) + "/"), std::string::npos)
                    << entry.path() << ": " << line;
        }
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
