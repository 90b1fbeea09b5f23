#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Warning, Error };

// One line per call, to stdout and to kagiro.log in the data folder.
// Warnings and errors are marked with "WARNING: " / "ERROR: ".
class Log {
public:
    static void Info(std::string_view line);
    static void Warning(std::string_view line);
    static void Error(std::string_view line);
    static void Write(LogLevel level, std::string_view line);

    // Opens (appends to) the log file; until then lines go to stdout only.
    static void OpenFile(const std::filesystem::path& path);
    static void CloseFile();

    // Tests can watch lines as they are written. Returns an id for RemoveListener.
    using Listener = std::function<void(LogLevel, std::string_view)>;
    static int AddListener(Listener listener);
    static void RemoveListener(int id);

    // Silences stdout (the file and listeners still receive lines).
    static void SetQuiet(bool quiet);
};

}  // namespace engine
