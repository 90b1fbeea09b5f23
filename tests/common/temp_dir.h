/*
 * Gives a test its own folder, cleared on construction and deleted on destruction. The name comes
 * from the running test, so the object must be created while one runs.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace engine::testing {

// A fresh empty folder for the running test, <temp>/kagiro-<tag>-<pid>-<test name>, removed with it.
class TempDir {
public:
    explicit TempDir(std::string_view tag)
        : path_(std::filesystem::temp_directory_path() /
                ("kagiro-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Clears what an earlier run with the same pid may have left.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace engine::testing
