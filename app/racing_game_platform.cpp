/*
 * Switches the window to and from full screen, and saves screenshots named after the local date
 * and time.
 */
#include <ctime>

#include "app/racing_game.h"
#include "engine/core/app.h"
#include "engine/platform/window.h"
#include "engine/random/date_time.h"
#include "engine/render/screen_capture.h"

namespace KagiroRacing {

void RacingGame::ToggleFullScreen() {
    // Without a window the flag must not flip, or it would disagree with the window opened later.
    if (!engine::Window::IsOpen()) return;
    fullScreen = !fullScreen;
    engine::Window::SetFullScreen(fullScreen);
}

void RacingGame::Screenshot() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    engine::DateTime time;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    const auto path =
        engine::App::PersistentDataPath() / ("Kagiro-" + time.Format("yyyyMMdd-HHmmss") + ".png");
    engine::ScreenCapture::CaptureScreenshot(path.string());
}

}  // namespace KagiroRacing
