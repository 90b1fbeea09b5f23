/*
 * Turns numbers and flags into report text and writes such text to disk; the public functions are
 * thin wrappers around one number template and one file helper.
 */
#include "review/harness_text.h"

#include <charconv>
#include <filesystem>
#include <fstream>

namespace KagiroRacing {

namespace {

template <class T>
std::string Shortest(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars adds no terminating null, so the text ends at result.ptr.
    return std::string(buffer, result.ptr);
}

bool Write(const std::string& path, const std::string& text, std::ios::openmode mode) {
    const std::filesystem::path file(path);
    std::error_code error;
    // The error is not read here: a folder that could not be made shows when the file fails to
    // open.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | mode);
    if (!out) return false;
    out << text;
    // Flushing first lets the returned state include a failure of the actual write.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

std::string HarnessText::Number(float value) { return Shortest(value); }

std::string HarnessText::Number(double value) { return Shortest(value); }

std::string HarnessText::Flag(bool value) { return value ? "True" : "False"; }

bool HarnessText::WriteFile(const std::string& path, const std::string& text) {
    return Write(path, text, std::ios::trunc);
}

bool HarnessText::AppendFile(const std::string& path, const std::string& text) {
    return Write(path, text, std::ios::app);
}

}  // namespace KagiroRacing
