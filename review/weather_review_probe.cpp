/*
 * Drives a race through dry, light rain, heavy rain, half dried and dry again, and checks that the
 * road, the rain effects and the weather state agree. One coroutine sets the weather and clocks by
 * hand and waits on Capture for each step, which saves a picture and appends the measured values
 * to a shared list. Their order matters, since the final check reads the first five by position.
 * The dry look is stored before any rain and compared again after the return to the menu. A
 * failure sets a flag and asks the application to quit; only a full pass writes the report.
 */
#include "review/weather_review_probe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/io/format.h"
#include "engine/platform/screen.h"
#include "engine/random/random.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/render/screen_capture.h"
#include "presentation/weather_road_surface.h"
#include "presentation/weather_visuals.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "race/race_session.h"
#include "review/harness_game.h"
#include "review/harness_text.h"
#include "track/circuit.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing {

using engine::Log;

bool WeatherReviewProbe::Requested() { return engine::App::HasArgument("-review-weather"); }

// The tolerance grows with the values: about 0.0002 at 200. The tiny floor is there for zeros,
// since 0 against 0 would otherwise fail the strict comparison. Next to 0, even 0.00001 counts as
// different.
bool WeatherReviewProbe::ApproxEqual(float a, float b) {
    const float tolerance = std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)),
                                     8.0f * std::numeric_limits<float>::denorm_min());
    return std::fabs(a - b) < tolerance;
}

// Compares the squared distance over all four channels, alpha included, so colours may differ by
// about 0.00001 in total. A single 8-bit step, 1/255, is far outside that.
bool WeatherReviewProbe::ColourEqual(const engine::Color& a, const engine::Color& b) {
    const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
    return dr * dr + dg * dg + db * db + da * da < 9.9999994e-11f;
}

// Forces a known rain: certain to come, of fixed length, and light or heavy by setting the light
// chance to 1 or 0. It leaves the weather ten seconds into the rain and does nothing without a
// race context.
void WeatherReviewProbe::ConfigureRain(RaceSession& session, bool heavy) {
    if (!session.context) return;
    WeatherConfig& tunables = session.context->rules.weather;
    WeatherSystem& weather = session.context->weather;
    const WeatherConfig saved = tunables;
    tunables.Probability = 1.0f;
    tunables.LightChance = heavy ? 0.0f : 1.0f;
    tunables.DurationMin = tunables.DurationMax = 0.3f;
    tunables.DryingRatio = 0.5f;
    // The tunables go back even when the plan cannot be drawn.
    struct Restore {
        WeatherConfig& target;
        WeatherConfig value;
        ~Restore() {
            target.Probability = value.Probability;
            target.LightChance = value.LightChance;
            target.DurationMin = value.DurationMin;
            target.DurationMax = value.DurationMax;
            target.DryingRatio = value.DryingRatio;
        }
    };
    {
        // The block ends before the weather is stepped, so the changed rules apply only while the
        // plan is drawn. The fixed seed repeats the same draws on every call.
        Restore restore{tunables, saved};
        engine::Random random(71);
        weather.Configure(3, 100.0f, random);
    }
    // The first step reaches the point where the rain starts; the second adds ten seconds of it.
    // The session clock is then set to the same 110 s, so that it agrees with the weather.
    weather.Step(100.0f, weather.RainStartProgress, 100.0f);
    weather.Step(110.0f, weather.RainStartProgress + 0.1f, 10.0f);
    session.SetClocks(110.0);
}

void WeatherReviewProbe::Start() {
    StartRoutine(Script());
}

// This does not stop the coroutine that calls it: each caller has to return by itself, and Script
// reads the flag after every capture.
void WeatherReviewProbe::Fail(const std::string& text) {
    failed = true;
    Log::Error("WEATHER_REVIEW_FAILED " + text);
    engine::App::Quit(FailureExitCode);
}

// Judges the recorded values alone, so it can run after the race is gone. Shots after the fifth
// are not looked at. The text names the first rule broken; empty means a pass.
std::string WeatherReviewProbe::CheckShots(const std::vector<Shot>& shots) {
    if (shots.size() < 5) return "Weather review took fewer than five steps";
    const Shot& dry = shots[0];
    const Shot& light = shots[1];
    const Shot& heavy = shots[2];
    const Shot& half = shots[3];
    const Shot& dried = shots[4];
    // The rain of each step is the weather system's own, and the road shows its wetness.
    if (dry.raining || !light.raining || light.heavy || !heavy.raining || !heavy.heavy || half.raining ||
        dried.raining)
        return "Light/heavy rain steps do not match WeatherSystem.Raining/Heavy";
    for (const Shot& shot : {dry, light, heavy, half, dried})
        if (std::fabs(shot.surfaceWetness - shot.weatherWetness) > 1e-3f)
            return "Road wetness of " + shot.file + " differs from WeatherSystem.Wetness";
    if (light.weatherWetness < 0.99f || heavy.weatherWetness < 0.99f)
        return "Ten seconds of rain did not wet the road fully";
    // Wet asphalt is darker and glossier, and the heavy rain draws more drops and splashes than the light.
    if (ColourEqual(heavy.road, dry.road) || !(heavy.gloss > dry.gloss))
        return "Road colour and reflection did not change with wetness";
    // The counts must rise strictly from dry to light to heavy; equal numbers for light and heavy
    // rain fail.
    if (dry.splashes != 0 || !(light.splashes > 0 && heavy.splashes > light.splashes && heavy.drops > light.drops))
        return "Rain splashes did not follow the rain";
    // Drying: half the wetness halfway, none at the end, with the dry asphalt back.
    if (std::fabs(half.weatherWetness - 0.5f * heavy.weatherWetness) > 0.02f || half.drops != 0)
        return "Asphalt was not half dried halfway through drying";
    if (dried.weatherWetness > 1e-4f || !ColourEqual(dried.road, dry.road) || !ApproxEqual(dried.gloss, dry.gloss))
        return "Asphalt did not recover its dry look after drying";
    return {};
}

void WeatherReviewProbe::PositionCars() {
    RaceSession& session = game->Session();
    if (!session.track) return;
    const Circuit& track = *session.track;
    for (RaceCar* car : session.CarList()) {
        // The first car stands at 360 and the others ahead of it, 31 apart: car 1 at 461, car 2 at
        // 492. Odd and even ids take opposite sides of the track, so they do not hide one another
        // in a single line.
        const float d = car->id == 0 ? 360.0f : 430.0f + 31.0f * static_cast<float>(car->id);
        const float lateral = car->id % 2 == 0 ? 1.7f : -1.7f;
        car->position = track.Point(d, lateral);
        // The projection is refreshed after the move, as the stored one still belongs to the old
        // position.
        car->RefreshProjection();
        const engine::Vector3 direction = track.Direction(d);
        // Converts the track direction to degrees: 0 along z, 90 along x.
        car->yaw = std::atan2(direction.x, direction.z) * 57.29578f;
        car->speed = 0.0f;
        // Only the throttle is released; the other inputs keep what the car already had.
        CarInput held = CarInput::Of(*car);
        held.throttle = 0.0f;
        held.Apply(*car, 0.0f);
        game->SnapCar(*car);
    }
}

// The name is taken by value because the coroutine is suspended several times and needs its own
// copy.
engine::Routine WeatherReviewProbe::Capture(std::string file) {
    RaceSession& session = game->Session();
    for (int player = 0; player < session.PlayerCount(); ++player) game->SetView(0, player);
    co_await engine::WaitForSecondsRealtime{0.6};
    // The back buffer is read once the frame is finished, and the weather and effect values are
    // read right after it without another wait, so they belong to the same moment as the picture.
    co_await engine::WaitForEndOfFrame{};
    const std::string path = (std::filesystem::path(output) / file).string();
    Shot shot;
    shot.file = file;
    {
        const engine::ScreenCapture::Image image = engine::ScreenCapture::ReadBackBuffer();
        // An empty image means the device draws nothing and is only noted in the shot; a picture
        // that exists but cannot be saved fails the run.
        if (!image.Empty() && !engine::ScreenCapture::WritePng(path, image)) {
            Fail("Screenshot cannot be written: " + path);
            co_return;
        }
        shot.picture = !image.Empty();
    }
    if (!shot.picture) Log::Warning("WEATHER_CAPTURE_SKIPPED " + file + ": this device draws no picture");
    if (session.context) {
        const WeatherSystem& weather = session.context->weather;
        shot.raining = weather.Raining;
        shot.heavy = weather.Heavy;
        shot.weatherWetness = weather.Wetness;
    }
    shot.surfaceWetness = visuals->SurfaceWetness();
    shot.drops = visuals->LastDropCount;
    shot.splashes = visuals->LastSplashCount;
    if (asphalt != nullptr) {
        shot.road = asphalt->GetMainColor();
        shot.gloss = asphalt->GetFloat("_Glossiness");
    }
    shots.push_back(shot);
    Log::Info("WEATHER_CAPTURE " + file + " wetness=" + engine::Format::Fixed(visuals->SurfaceWetness(), 3) +
              " drops=" + std::to_string(visuals->LastDropCount) +
              " splashes=" + std::to_string(visuals->LastSplashCount) +
              " cameras=" + std::to_string(visuals->LastCameraCount));
}

engine::Routine WeatherReviewProbe::Script() {
    const auto& arguments = engine::App::Arguments();
    auto at = std::find(arguments.begin(), arguments.end(), "-review-weather");
    // Without a game or a folder after the switch the probe removes itself and leaves the
    // application running.
    if (game == nullptr || at == arguments.end() || at + 1 == arguments.end()) {
        GetScene().Destroy(this);
        co_return;
    }
    output = std::filesystem::absolute(*(at + 1)).string();
    std::error_code error;
    // The error code form reports a failure here instead of throwing, so it ends in Fail with the
    // path.
    std::filesystem::create_directories(output, error);
    if (error || !std::filesystem::is_directory(output)) {
        Fail("the output folder cannot be created: " + output);
        co_return;
    }
    const bool extra = engine::App::HasArgument("-review-weather-extra");
    co_await engine::NextFrame{};

    // The platform has no splash screen: it has always finished.
    RaceSession& session = game->Session();
    // With the game's own component off, the probe is the one to set the clocks and step the
    // weather.
    if (engine::Component* component = game->GameComponent()) component->SetEnabled(false);
    if (engine::Component* tuning = game->TuningComponent()) tuning->SetEnabled(false);
    game->SetMuted(true);
    game->PlayAsGuest();
    session.SetMode(RaceMode::Competitive);
    session.StartRacing();
    // Starting the race may have planned weather of its own; it is cleared so that the first shot
    // is dry.
    if (session.context) session.context->weather.Reset();
    session.SetClocks(0.0);
    PositionCars();
    visuals = game->AttachWeatherVisuals();
    if (engine::Screen::Width() != 1600 || engine::Screen::Height() != 900 || engine::Screen::FullScreen())
        engine::Screen::SetResolution(1600, 900, false);
    game->SetView(0, 0);
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};

    if (WeatherRoadSurface* surface = WeatherRoadSurface::Current) {
        for (engine::MeshRenderer* renderer : surface->Object().GetComponentsInChildren<engine::MeshRenderer>(true)) {
            const std::string& name = renderer->Object().Name();
            // Accepts "road" itself or a name that begins with "road sector ", so "roadside" is
            // passed over. The first match with a material is used.
            if (name != "road" && name.rfind("road sector ", 0) != 0) continue;
            asphalt = renderer->SharedMaterial();
            if (asphalt != nullptr) break;
        }
    }
    if (asphalt == nullptr || visuals == nullptr) {
        Fail("Actual asphalt renderer missing from weather review");
        co_return;
    }
    // The baseline has to be read before the first rain, or the later comparisons would take a wet
    // road for the dry one.
    dryRoad = asphalt->GetMainColor();
    dryGloss = asphalt->GetFloat("_Glossiness");
    dryFog = engine::RenderSettings::FogColor();
    dryFogDensity = engine::RenderSettings::FogDensity();
    engine::Light* sun = engine::RenderSettings::Sun();
    hasSun = sun != nullptr;
    drySun = hasSun ? sun->Intensity() : 0.0f;

    co_await engine::WaitFor(StartRoutine(Capture("01-晴天-干燥赛道.png")));
    if (failed) co_return;
    ConfigureRain(session, false);
    co_await engine::WaitFor(StartRoutine(Capture("02-小雨-湿润路面.png")));
    if (failed) co_return;
    ConfigureRain(session, true);
    co_await engine::WaitFor(StartRoutine(Capture("03-大雨-反光与飞溅.png")));
    if (failed) co_return;

    // Real time goes on during the pause while the visual clock must stay at the held race time.
    // At 110 s the tolerance is about 0.0001 s, so a single frame of drift would show.
    const float held = session.raceTime;
    session.Pause();
    co_await engine::WaitForSecondsRealtime{0.35};
    if (!ApproxEqual(visuals->VisualTime, held)) {
        Fail("Paused rain advanced its visual clock");
        co_return;
    }

    session.StartRacing();
    WeatherSystem& weather = session.context->weather;
    // Thirty more seconds bring the rain to its end, which gives the time drying is counted from.
    // If it ended at 140 s and drying took 60 s, the next two shots would be at 170 and 200 s.
    weather.Step(140.0f, weather.RainEndProgress, 30.0f);
    float t = weather.RainEndedAt + weather.DryingSeconds * 0.5f;
    // The session clock moves together with the weather, as the effects follow race time.
    session.SetRaceTime(t);
    weather.Step(t, weather.RainEndProgress, weather.DryingSeconds * 0.5f);
    co_await engine::WaitFor(StartRoutine(Capture("04-雨停-逐渐变干50%.png")));
    if (failed) co_return;
    t = weather.RainEndedAt + weather.DryingSeconds;
    session.SetRaceTime(t);
    // The second half of the drying time; together with the first it makes up the full length.
    weather.Step(t, weather.RainEndProgress, weather.DryingSeconds * 0.5f);
    co_await engine::WaitFor(StartRoutine(Capture("05-完全干燥-恢复原路面.png")));
    if (failed) co_return;

    if (!extra) {
        // Heavy rain is brought back so that the return to the menu has something to clear. From
        // the dried road the cleanup checks would pass without proving anything.
        ConfigureRain(session, true);
        co_await engine::NextFrame{};
    } else {
        // A change of mode goes through the menu and a new race, so the cars have to be placed and
        // the rain set up again each time.
        session.ReturnToMenu();
        session.SetMode(RaceMode::LocalDuel);
        session.StartRacing();
        PositionCars();
        ConfigureRain(session, true);
        game->SetView(0, 0);
        game->SetView(0, 1);
        co_await engine::WaitFor(StartRoutine(Capture("06-PC真实双分屏-两路大雨.png")));
        if (failed) co_return;
        // Exact totals are expected, so fewer drops fail as much as more.
        if (visuals->LastCameraCount != 2 || visuals->LastDropCount != 920) {
            Fail("Split-screen did not render independent rain volumes for both cameras");
            co_return;
        }
        session.ReturnToMenu();
        session.SetMode(RaceMode::Competitive);
        session.StartRacing();
        PositionCars();
        ConfigureRain(session, true);
        // Both switches stay on until they are reset below, so they cover the next two shots.
        MobileDrive::ReviewEnabled = true;
        visuals->ReviewConstrainedBudget = true;
        engine::Screen::SetResolution(2000, 900, false);
        co_await engine::NextFrame{};
        co_await engine::NextFrame{};
        co_await engine::WaitFor(StartRoutine(Capture("07-安卓布局模拟-大雨-移动端粒子预算.png")));
        if (failed) co_return;
        if (visuals->LastCameraCount != 1 || visuals->LastDropCount != 300 || visuals->LastSplashCount != 30) {
            Fail("Android simulated rain exceeded its constrained mesh budget");
            co_return;
        }
        ConfigureRain(session, false);
        co_await engine::WaitFor(StartRoutine(Capture("08-安卓布局模拟-小雨.png")));
        if (failed) co_return;
        // Turned off before the last rain, so the cleanup is checked with the normal budget, as in
        // the shorter run.
        MobileDrive::ReviewEnabled = false;
        visuals->ReviewConstrainedBudget = false;
        ConfigureRain(session, true);
        co_await engine::NextFrame{};
    }

    session.ReturnToMenu();
    // Gives the effects two frames to react to the menu before their counts are read.
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    if (visuals->SurfaceWetness() > 1e-4f || visuals->LastDropCount != 0 || visuals->LastSplashCount != 0 ||
        visuals->LastCameraCount != 0) {
        Fail("Returning to menu did not clear wet road and both camera effects");
        co_return;
    }
    // The sun is looked up again because the menu may use another light. Its brightness is
    // compared only if there was one both before and now.
    sun = engine::RenderSettings::Sun();
    if (!ColourEqual(asphalt->GetMainColor(), dryRoad) || !ApproxEqual(asphalt->GetFloat("_Glossiness"), dryGloss) ||
        !ColourEqual(engine::RenderSettings::FogColor(), dryFog) ||
        !ApproxEqual(engine::RenderSettings::FogDensity(), dryFogDensity) ||
        (hasSun && sun != nullptr && !ApproxEqual(sun->Intensity(), drySun))) {
        Fail("Menu cleanup did not restore original asphalt and atmosphere settings");
        co_return;
    }

    // Checked after the cleanup, so a fault in the return to the menu is reported before one in
    // the shots.
    if (const std::string fault = CheckShots(shots); !fault.empty()) {
        Fail(fault);
        co_return;
    }
    size_t pictures = 0;
    for (const Shot& shot : shots) pictures += shot.picture ? 1 : 0;
    // The claim about the rendered look needs every picture. With 2 of 5 taken, the report says
    // that 3 of 5 are missing, while the checks on values still count.
    const bool allPictures = pictures == shots.size();
    std::string text;
    if (allPictures) {
        text += "PASS Actual race geometry and asphalt rendered at one fixed camera.\n";
    } else {
        text += "NO PICTURES " + std::to_string(shots.size() - pictures) + " of " + std::to_string(shots.size()) +
                " screenshots were not taken: this device draws no picture, so nothing is claimed about the "
                "rendered look; the lines below check the rain, road and renderer state.\n";
    }
    // These lines need no conditions of their own: a failed check has already left the coroutine.
    text +=
        "PASS Light/heavy rain use the real WeatherSystem.Raining/Heavy/Wetness fields.\n"
        "PASS Road colour, reflection and rain splashes change with actual wetness.\n"
        "PASS Paused rain keeps race-time clock unchanged.\n"
        "PASS Rain stops during drying; asphalt recovers progressively.\n"
        "PASS Return to menu restores exact asphalt and atmosphere settings and clears all rain meshes.\n";
    if (extra) {
        text +=
            "PASS Actual split-screen draws one independent rain volume for each camera.\n"
            "PASS Simulated Android layout uses the mobile rain/splash budget.\n";
    }
    if (allPictures) text += "Screenshots are Windows real renders, not Android touch or Web browser tests.\n";
    const std::string path = (std::filesystem::path(output) / "weather-render-verification.txt").string();
    // The report is written before success is logged, so the exit code 0 also means that the file
    // was written.
    if (!HarnessText::WriteFile(path, text)) {
        Fail("weather-render-verification.txt cannot be written in " + output);
        co_return;
    }
    Log::Info("WEATHER_RENDER_REVIEW_PASS " + output);
    engine::App::Quit(0);
}

}  // namespace KagiroRacing
