// The whole start of the game on each circuit, headless: process start, asset loading, the circuit's world
// build, the grid and the first frame, until the game quits after that frame (an upper bound of the time
// to "KAGIRO_READY").
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

static void BM_GameLoad(benchmark::State& state, const char* id) {
    const std::string data = (std::filesystem::temp_directory_path() / "kagiro-load-bench").string();
    std::vector<std::string> args = {KAGIRO_BINARY, "-headless", "-quit-after-frames", "1", "-track", id, "-data-dir", data};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the game");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the game failed");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_GameLoad, kagiro, "kagiro")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GameLoad, silverstone, "silverstone")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GameLoad, monaco, "monaco")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GameLoad, monza, "monza")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GameLoad, spa, "spa")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_GameLoad, interlagos, "interlagos")->Unit(benchmark::kMillisecond)->Iterations(3);
