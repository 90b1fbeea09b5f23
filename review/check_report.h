#pragma once

#include <string>
#include <vector>

namespace KagiroRacing {

// The report of a check-and-report harness: "PASS " or "FAIL " + the check's text per line, the whole
// file rewritten after every check. A failed check ends the process with exit code 1.
class CheckReport {
public:
    static constexpr int FailureExitCode = 1;

    explicit CheckReport(std::string path = {}) : path(std::move(path)) {}

    // Records the check; false when it failed (the process is then quitting with FailureExitCode).
    bool Check(bool ok, const std::string& text);
    // A line that is not a check (kept in the file in its place).
    void Note(const std::string& line);
    bool Failed() const { return failed; }
    const std::vector<std::string>& Lines() const { return lines; }

    std::string path;

private:
    void Write();
    std::vector<std::string> lines;
    bool failed = false;
};

}  // namespace KagiroRacing
