/*
 * Writes log lines to files in a temporary folder and compares the file contents and the captured
 * stderr with what is expected. The log is shared by the whole process, so the fixture silences it
 * before each test, then closes the file and restores the output afterwards.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using engine::Log;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetQuiet(true); }
    void TearDown() override {
        Log::CloseFile();
        Log::SetQuiet(false);
    }
    engine::testing::TempDir temp{"log"};
    // Must stay declared after temp, since members are initialised in declaration order.
    const fs::path root = temp.Path();
};

TEST_F(LogFileTest, OpenedFileGetsEveryLineAndStderrStaysQuiet) {
    // The test does not make the data folder, so OpenFile has to create it.
    const fs::path path = root / "data" / "kagiro.log";
    ::testing::internal::CaptureStderr();
    Log::OpenFile(path);
    Log::Info("first");
    Log::Warning("second");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Closed before reading, so no line is still waiting in a buffer.
    Log::CloseFile();
    EXPECT_EQ(ReadAll(path), "first\nWARNING: second\n");
}

TEST_F(LogFileTest, FileThatCannotBeOpenedIsReportedOnStderr) {
    std::ofstream(root / "data-file") << "not a folder";
    fs::create_directories(root / "folder" / "kagiro.log");
    struct Case {
        const char* what;
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"data folder is a regular file", root / "data-file" / "kagiro.log", "Not a directory"},
        {"log file is a folder", root / "folder" / "kagiro.log", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        Log::OpenFile(c.path);
        Log::Info("goes nowhere but stdout");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.path.string()), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // The failed open gives the one line; the Info call after it must add nothing to stderr.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // one line, once
    }
}

}  // namespace
