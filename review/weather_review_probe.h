#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/color.h"

namespace engine {
class Material;
}

namespace KagiroRacing {

class HarnessGame;
class RaceSession;
class WeatherVisuals;

// "-review-weather": stands the grid still at one camera and walks the rain through dry, light, heavy,
// a pause, half dried and dried, with a screenshot of each; checks that pause freezes the rain's clock
// and that the menu restores the dry road and atmosphere exactly.
class WeatherReviewProbe : public engine::Component {
public:
    static constexpr int FailureExitCode = 1;

    static bool Requested();
    // |a - b| < max(1e-6 max(|a|, |b|), 8 x the smallest positive float).
    static bool ApproxEqual(float a, float b);
    // The four channels' squared differences sum below 9.9999994e-11.
    static bool ColourEqual(const engine::Color& a, const engine::Color& b);
    // The rain of the race made certain (heavy or light) and run for 10 s; the tunables are restored.
    static void ConfigureRain(RaceSession& session, bool heavy);

    // What one screenshot step saw.
    struct Shot {
        std::string file;
        bool picture = false;
        bool raining = false;
        bool heavy = false;
        float weatherWetness = 0.0f;
        float surfaceWetness = 0.0f;
        int drops = 0;
        int splashes = 0;
        engine::Color road;
        float gloss = 0.0f;
    };
    // The checks behind the report's rain and drying lines on the steps dry, light, heavy, half dried and
    // dried; the first failure's text, else empty.
    static std::string CheckShots(const std::vector<Shot>& shots);

    HarnessGame* game = nullptr;
    std::string output;
    WeatherVisuals* visuals = nullptr;
    engine::Material* asphalt = nullptr;
    engine::Color dryRoad;
    engine::Color dryFog;
    float dryGloss = 0.0f;
    float dryFogDensity = 0.0f;
    float drySun = 0.0f;
    bool failed = false;

    void Start() override;
    void PositionCars();

private:
    std::vector<Shot> shots;
    engine::Routine Script();
    engine::Routine Capture(std::string file);
    void Fail(const std::string& text);
    bool hasSun = false;
};

}  // namespace KagiroRacing
