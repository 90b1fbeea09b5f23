#pragma once

#include <string>
#include <vector>

namespace KagiroRacing {

// Number and flag texts of the harness reports, independent of the process locale.
class HarnessText {
public:
    // The shortest text that reads back as the same value ("0.5", "140", "1e-05").
    static std::string Number(float value);
    static std::string Number(double value);
    // "True" or "False".
    static std::string Flag(bool value);
    // Writes the text as the whole file, creating missing parent folders. False when it cannot.
    static bool WriteFile(const std::string& path, const std::string& text);
    static bool AppendFile(const std::string& path, const std::string& text);
};

}  // namespace KagiroRacing
