#pragma once

#include <string>
#include <vector>

#include "race/championship_team.h"

namespace KagiroRacing {

class RaceCar;

// The texts of a verification run's evidence: file names, the report lines and the championship table.
class VerificationEvidence {
public:
    // Prefix: circuit id + "-" in a championship, else empty.
    static std::string Prefix(const std::string& trackId, bool championship);
    static std::string ReportName(const std::string& prefix, bool damageCheck, int players, int laps);
    static std::string ScreenshotName(const std::string& prefix, bool damageCheck, int players, int laps);
    static std::string FpsLine(float fpsSum, int frames);
    static std::string CarLine(const RaceCar& car);
    // The championship table: header, then one row per team in standings order.
    static std::string CupTable(const std::vector<ChampionshipTeam>& standings);
    // Writes the lines, each ending in a line break. False when the file cannot be written.
    static bool WriteLines(const std::string& path, const std::vector<std::string>& lines);
};

}  // namespace KagiroRacing
