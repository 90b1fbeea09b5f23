/*
 * Turns the results of a run into file names, report lines and a comma-separated cup table, and
 * writes lines to disk. Nothing is kept between calls, so they can come in any order; the text
 * from Prefix is meant to lead both file names.
 */
#include "review/verification_evidence.h"

#include <algorithm>
#include <fstream>

#include "engine/io/format.h"
#include "race/race_car.h"

namespace KagiroRacing {

using engine::Format;

// At "monza" a championship gives "monza-", which keeps the files of its rounds apart.
std::string VerificationEvidence::Prefix(const std::string& trackId, bool championship) {
    return championship ? trackId + "-" : std::string();
}

// For example "monza-damage-runtime-2p-3laps.txt".
std::string VerificationEvidence::ReportName(const std::string& prefix, bool damageCheck, int players,
                                             int laps) {
    return prefix + (damageCheck ? "damage-runtime-" : "runtime-") + std::to_string(players) + "p-" +
           std::to_string(laps) + "laps.txt";
}

std::string VerificationEvidence::ScreenshotName(const std::string& prefix, bool damageCheck, int players,
                                                 int laps) {
    return prefix + (damageCheck ? "退赛结算-" : "领奖台-") + std::to_string(players) + "人-" +
           std::to_string(laps) + "圈.png";
}

std::string VerificationEvidence::FpsLine(float fpsSum, int frames) {
    // Counting at least one frame avoids a division by zero when nothing was rendered.
    const int counted = std::max(frames, 1);
    return "Mean rendered FPS during accelerated simulation=" + Format::Fixed(fpsSum / counted, 1);
}

std::string VerificationEvidence::CarLine(const RaceCar& car) {
    // A negative finishSeconds means it was not set, and the coarser float time is used; 0 counts
    // as set.
    const double finish = car.finishSeconds >= 0.0 ? car.finishSeconds : static_cast<double>(car.finishTime);
    return "slot=" + std::to_string(car.id) + " team=" + car.team +
           " laps=" + std::to_string(car.progress.laps) + " finish=" + Format::Fixed(finish, 3) +
           " maxKph=" + Format::Fixed(car.MaxObservedSpeed * 3.6, 2) +
           " retired=" + (car.retired ? "True" : "False") + " lostWheels=" + std::to_string(car.lostWheels);
}

std::string VerificationEvidence::CupTable(const std::vector<ChampionshipTeam>& standings) {
    std::string text = "team,total,kagiro,silverstone,monaco\n";
    for (const ChampionshipTeam& team : standings) {
        // A name from a tuning document could hold a comma or quote: quote such a field.
        std::string name = team.Name;
        // A quote inside the name is doubled: A "B" becomes "A ""B""". Plain names stay unquoted.
        if (name.find_first_of(",\"\n\r") != std::string::npos) {
            std::string quoted = "\"";
            for (char c : name) {
                if (c == '"') quoted += '"';
                quoted += c;
            }
            name = quoted + "\"";
        }
        text += name + "," + std::to_string(team.Points);
        for (int points : team.RoundPoints) text += "," + std::to_string(points);
        text += "\n";
    }
    return text;
}

bool VerificationEvidence::WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    // Binary mode keeps each line break a single byte on Windows too.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    for (const std::string& line : lines) file << line << '\n';
    // A full disk shows only when the buffer goes out.
    file.flush();
    if (!file) return false;
    file.close();
    // Closing can fail as well, so the stream is checked once more.
    return !file.fail();
}

}  // namespace KagiroRacing
