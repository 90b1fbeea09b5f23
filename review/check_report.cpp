/*
 * Collects result lines in memory and rewrites the whole file after each addition, so the file is
 * current even if the run ends early. A failed check or a failed write marks the report failed and
 * asks the app to quit.
 */
#include "review/check_report.h"

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "review/harness_text.h"

namespace KagiroRacing {

bool CheckReport::Check(bool ok, const std::string& text) {
    if (failed) return false;
    lines.push_back((ok ? "PASS " : "FAIL ") + text);
    Write();
    // Write may have just failed, so a passing check can still return false.
    if (ok) return !failed;
    failed = true;
    engine::Log::Error("HARNESS_CHECK_FAILED " + text);
    engine::App::Quit(FailureExitCode);
    return false;
}

void CheckReport::Note(const std::string& line) {
    lines.push_back(line);
    Write();
}

void CheckReport::Write() {
    // Without a path the lines stay in memory only.
    if (path.empty()) return;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!HarnessText::WriteFile(path, text)) {
        engine::Log::Error("HARNESS_REPORT_FAILED the report cannot be written: " + path);
        failed = true;
        engine::App::Quit(FailureExitCode);
    }
}

}  // namespace KagiroRacing
