#pragma once

#include <filesystem>

namespace engine::test {

// A data folder for this test process (removed at exit), set as App's persistent data path
// so that no test touches the user's settings.
const std::filesystem::path& UseTestDataDir();

}  // namespace engine::test
