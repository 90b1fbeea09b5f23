#pragma once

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
#include "engine/render/render_system.h"

extern char** environ;

namespace engine::testing {

// Runs a program to its end; its exit code, or -1 when it could not run or did not exit.
inline int RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The main of a test program that draws with GL: without a display it runs itself again under a
// virtual X server (Mesa's software GL) and exits with CTest's skip code 77 only when no server starts;
// with one it opens a hidden window of the given size and runs the tests.
inline int GlTestMain(int argc, char** argv, const std::string& tag, int width, int height) {
    namespace fs = std::filesystem;
    constexpr int SkipCode = 77;
    const char* marker = std::getenv("KAGIRO_GL_TEST_MARKER");
    const char* display = std::getenv("DISPLAY");
    if (!marker && !(display && *display)) {
        const fs::path mark =
            fs::temp_directory_path() / ("kagiro-" + tag + "-started-" + std::to_string(getpid()));
        fs::remove(mark);
        setenv("KAGIRO_GL_TEST_MARKER", mark.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1600x900x24", argv[0]};
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        const int rc = RunProcess(args);
        const bool started = fs::exists(mark);
        fs::remove(mark);
        if (!started) {
            std::printf("SKIPPED: no X server could be started (xvfb-run missing or Xvfb failed)\n");
            return SkipCode;
        }
        return rc;
    }
    if (marker) std::ofstream(marker) << "started\n";
    App::Init(argc, argv);
    Log::SetQuiet(true);
    RenderSystem::Options options;
    options.width = width;
    options.height = height;
    options.hidden = true;
    if (!RenderSystem::Start(options)) {
        // An X server is there, so a missing GL 3.3 core context is a failure, not a skip.
        std::printf("FAILED: no window with a GL 3.3 core context on this X server\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    RenderSystem::Stop();
    return rc;
}

}  // namespace engine::testing
