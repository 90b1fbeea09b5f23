#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, OSXPlayer, Android, IPhonePlayer, WebGL };

// Application facts and control: arguments, quitting, platform, data folder, focus.
class App {
public:
    // Stores the command line (program path first) and opens the log file in the data folder.
    static void Init(int argc, const char* const* argv);
    static void Init(std::vector<std::string> arguments);

    static const std::vector<std::string>& Arguments();
    static bool HasArgument(std::string_view exact);
    // The value after "-key" when it exists and does not start with '-'.
    static std::optional<std::string> ArgumentValue(std::string_view key);

    // Ends the main loop at the end of the current frame.
    static void Quit(int exitCode = 0);
    static bool IsQuitting();
    static int ExitCode();
    static void CancelQuit();  // tests

    static RuntimePlatform Platform();
    static bool IsMobile();
    static bool IsHeadless();  // "-headless", or no display to open a window on
    static std::string Version();

    // -data-dir PATH, else $XDG_DATA_HOME/kagiro, else ~/.local/share/kagiro. Created on first use.
    static std::filesystem::path PersistentDataPath();
    static void SetPersistentDataPath(std::filesystem::path path);  // tests

    static bool IsFocused();
    static void SetFocused(bool focused);
    static bool RunInBackground();
    static void SetRunInBackground(bool run);

    // Opens a URL in the system browser: xdg-open with the URL as one argument, no shell.
    // Only http and https URLs are opened. Returns false when nothing was started.
    static bool OpenUrl(const std::string& url);
};

}  // namespace engine
