/*
 * Creates one temporary folder per test process, named after the process id, and makes it the
 * app's data path.
 */
#include "tests/engine/net/test_data_dir.h"

#include <unistd.h>

#include "engine/core/app.h"

namespace engine::test {
namespace {

struct DataDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kagiro-net-test-" + std::to_string(::getpid()));
    DataDir() { std::filesystem::create_directories(path); }
    ~DataDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::filesystem::path& UseTestDataDir() {
    static DataDir dir;
    // Done on every call, so the path is set again if other code has changed it.
    App::SetPersistentDataPath(dir.path);
    return dir.path;
}

}  // namespace engine::test
