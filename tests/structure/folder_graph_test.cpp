/*
 * Checks what the source tree includes and what its programs link. The include tests mostly build
 * a FolderGraph or ask UndeclaredIncludes, and the link tests read the build's reports and the ELF
 * files those reports name. Checks on the real tree are backed by tests on small planted trees,
 * and by a program that does link the renderer, which show that a finding would be reported. The
 * readers give an empty result for a missing file or folder, so several tests also assert
 * something that has to be there.
 */
#include "tests/structure/folder_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/common/temp_dir.h"
#include "tests/structure/link_report.h"

namespace KagiroRacing::Testing {
namespace {

const std::vector<std::string> GameFolders = {"engine",   "track",  "world",  "race", "scenery",
                                              "ai",       "crew",   "presentation",  "ui",   "services",
                                              "online",   "review", "app"};

// Takes the cycle with its first folder repeated at the end, so each neighbouring pair is an edge:
// low, top, mid, low gives three lines. The at() lookup relies on Read storing an include for each
// edge it adds. An empty cycle gives an empty text.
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
    // The constructor skips a missing folder, so a wrong root would give an empty graph without
    // cycles and pass.
    ASSERT_TRUE(graph.edges.count("race"));
    const auto cycle = graph.Cycle();
    EXPECT_TRUE(cycle.empty()) << "folder cycle:\n" << Describe(graph, cycle);
}

TEST(FolderGraph, APlantedCycleIsFound) {
    engine::testing::TempDir root("folder-graph");
    // The stream is a temporary, closed on return, so a graph built afterwards reads the whole
    // file.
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
        // top/own.h lies in top itself, so only mid is left.
        EXPECT_EQ(graph.edges.at("top"), (std::set<std::string>{"mid"}));
    }
    // A given sub-folder is a folder of its own.
    write("mid/deep/draw.cpp", "#include \"low/base.h\"\n#include \"mid/part.h\"\n");
    {
        const FolderGraph graph(root.Path(), {"low", "mid", "mid/deep", "top"});
        // draw.cpp counts for mid/deep, the longer match, so mid gains no edge from it.
        EXPECT_EQ(graph.edges.at("mid"), (std::set<std::string>{"low"}));
        EXPECT_EQ(graph.edges.at("mid/deep"), (std::set<std::string>{"low", "mid"}));
        EXPECT_TRUE(graph.Cycle().empty());
    }
    // One upward include closes a loop through three folders.
    write("low/back.cpp", "  #include \"top/own.h\"\n");
    const FolderGraph graph(root.Path(), {"low", "mid", "top"});
    const auto cycle = graph.Cycle();
    // low leads to top, top to mid and mid back to low: three folders plus the repeated first one.
    ASSERT_EQ(cycle.size(), 4u) << Describe(graph, cycle);
    EXPECT_EQ(cycle.front(), cycle.back());
    EXPECT_NE(std::find(cycle.begin(), cycle.end(), "low"), cycle.end());
    EXPECT_EQ(graph.includes.at({"low", "top"}).front().file, "low/back.cpp");
}

// The simulation floors (the collision world among them) run headless: no drawing, sound, input, window, GUI
// or network code, and nothing of the scenery.
TEST(FolderGraph, SimulationFloorsUseNoDeviceHeaders) {
    const std::vector<std::string> floors = {"track", "world", "race", "ai"};
    const std::vector<std::string> devices = {"engine/render", "engine/audio", "engine/gui", "engine/net",
                                              "engine/input",  "engine/platform"};
    // Only the floors are given, so a header such as engine/render/x.h counts for its top folder,
    // engine. The pair lookup below uses that name, and the full header text then tells the
    // sub-folder.
    const FolderGraph graph(KAGIRO_SOURCE_DIR, floors);
    for (const std::string& folder : floors) {
        auto it = graph.includes.find({folder, "engine"});
        if (it == graph.includes.end()) continue;
        // rfind with position 0 matches only at the start of the header, and the added slash keeps
        // a longer folder name from matching.
        for (const auto& include : it->second)
            for (const std::string& device : devices)
                EXPECT_NE(include.header.rfind(device + "/", 0), 0u) << include.file << " includes " << include.header;
    }
    // at() throws for a floor whose folder was not found, so a wrong root cannot pass here.
    for (const std::string& floor : floors) {
        for (const std::string& above : {"scenery", "presentation", "ui", "services", "online", "review", "app"})
            EXPECT_FALSE(graph.edges.at(floor).count(above)) << floor << " includes from " << above;
    }
}

// A library's includes reach only the folders of libraries it links (directly or through its own).
TEST(FolderGraph, IncludesReachOnlyTheLibrariesALibraryLinks) {
    const std::vector<LinkedLibrary> libraries = ReadLibraryReport(KAGIRO_LIBRARY_REPORT);
    // A report that cannot be read gives an empty list, and the loop below would then check
    // nothing.
    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(),
                            [](const LinkedLibrary& l) { return l.name == "kagiro_race" && l.folder == "race"; }))
        << KAGIRO_LIBRARY_REPORT << " lists no race library";
    for (const UndeclaredInclude& include : UndeclaredIncludes(KAGIRO_SOURCE_DIR, libraries))
        ADD_FAILURE() << include.file << " includes " << include.header << ", but " << include.library
                      << " does not link " << include.missing;
}

TEST(FolderGraph, AnIncludeOfAnUnlinkedLibraryIsFound) {
    engine::testing::TempDir root("folder-deps");
    auto write = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories((root.Path() / file).parent_path());
        std::ofstream(root.Path() / file) << text;
    };
    write("low/base.h", "#pragma once\n");
    write("mid/part.h", "#pragma once\n#include \"low/base.h\"\n");
    write("top/use.cpp", "#include \"mid/part.h\"\n#include \"low/base.h\"\n#include \"tests/aid.h\"\n");
    // top links mid, and low through it: nothing to report.
    std::vector<LinkedLibrary> libraries = {
        {"low_lib", "low", {}}, {"mid_lib", "mid", {"low_lib"}}, {"top_lib", "top", {"mid_lib", "low_lib"}}};
    EXPECT_TRUE(UndeclaredIncludes(root.Path(), libraries).empty());
    // Without mid's link to low, both mid's and top's includes of low are found; the test aid is no library.
    libraries[1].links.clear();
    // links must list indirect targets too, as UndeclaredIncludes does not follow them. Taking
    // low_lib from mid therefore means taking it from top by hand.
    libraries[2].links = {"mid_lib"};
    const auto found = UndeclaredIncludes(root.Path(), libraries);
    ASSERT_EQ(found.size(), 2u);
    // The results follow the map's order of folder pairs: mid to low comes before top to low.
    EXPECT_EQ(found[0].file, "mid/part.h");
    EXPECT_EQ(found[0].missing, "low_lib");
    EXPECT_EQ(found[1].file, "top/use.cpp");
    EXPECT_EQ(found[1].library, "top_lib");
}

// Plain substring search, so a word matches inside a path or a versioned file name: "SDL2" is
// found in libSDL2-2.0.so.0. The case must agree, and an empty word list matches nothing.
bool Names(const std::string& link, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (link.find(word) != std::string::npos) return true;
    return false;
}

// What the simulation floors' programs link, through the build's targets and as shared libraries: no drawing,
// window, input, sound, GUI or network library.
TEST(LinkedPrograms, SimulationProgramsLinkNoDeviceLibraries) {
    const std::vector<LinkedProgram> programs = ReadLinkReport(KAGIRO_LINK_REPORT);
    const std::vector<std::string> deviceTargets = {"engine_render", "engine_platform", "engine_input", "engine_gui",
                                                    "engine_audio",  "engine_net",      "kagiro_scenery"};
    // The dot after libGL limits the match to that library, so libGLU.so does not count as it.
    const std::vector<std::string> deviceLibraries = {"epoxy", "freetype", "SDL2", "libGL.", "libEGL", "fontconfig",
                                                      "curl"};
    std::set<std::string> simulation;
    for (const LinkedProgram& program : programs) {
        if (program.kind != "simulation") continue;
        simulation.insert(program.name);
        for (const std::string& link : program.links) {
            EXPECT_EQ(std::find(deviceTargets.begin(), deviceTargets.end(), link), deviceTargets.end())
                << program.name << " links " << link;
            EXPECT_FALSE(Names(link, deviceLibraries)) << program.name << " links " << link;
        }
        // Read from the program file itself, so the check does not rest on the report alone.
        const std::vector<std::string> needed = NeededLibraries(program.file);
        // Every program needs the C library: the file was read.
        EXPECT_TRUE(std::any_of(needed.begin(), needed.end(), [](const std::string& n) { return Names(n, {"libc."}); }))
            << program.name << " (" << program.file << ") was not read";
        for (const std::string& library : needed)
            EXPECT_FALSE(Names(library, deviceLibraries)) << program.name << " needs " << library;
    }
    // A program that dropped out of the report would go unchecked above without a failure, so the
    // expected ones are named.
    for (const std::string name : {"race_rules_tests", "race_car_tests", "ai_rules_tests", "ai_race_tests", "world_tests"})
        EXPECT_TRUE(simulation.count(name)) << name << " is missing from " << KAGIRO_LINK_REPORT;
}

// The report shows the drawing libraries where a program does link them.
TEST(LinkedPrograms, TheSceneryTestsLinkTheRenderer) {
    const std::vector<LinkedProgram> programs = ReadLinkReport(KAGIRO_LINK_REPORT);
    auto scenery = std::find_if(programs.begin(), programs.end(),
                                [](const LinkedProgram& p) { return p.name == "scenery_tests"; });
    // Stops the test before the end iterator could be dereferenced.
    ASSERT_NE(scenery, programs.end());
    const auto& links = scenery->links;
    EXPECT_NE(std::find(links.begin(), links.end(), "engine_render"), links.end());
    EXPECT_TRUE(std::any_of(links.begin(), links.end(), [](const std::string& l) { return Names(l, {"epoxy"}); }));
}

// The window and its event pump are the platform's; drawing and input each build on it alone.
TEST(FolderGraph, RenderAndInputStandApart) {
    const std::filesystem::path engine = std::filesystem::path(KAGIRO_SOURCE_DIR) / "engine";
    for (const auto& [folder, other] : {std::pair{"render", "input"}, std::pair{"input", "render"}}) {
        // Every regular file is read, whatever its extension, and only an include spelled exactly
        // as below is matched. A missing folder makes the iterator throw, so it cannot pass
        // unnoticed.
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
