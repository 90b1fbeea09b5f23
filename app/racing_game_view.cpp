/*
 * Draws the track's outline into a map texture and places the race camera. CreateMap stores the
 * track's bounds, and Map divides by them, so CreateMap has to run first. CameraUpdate picks the
 * car to follow and the view mode, lets rig 0 work out the pose, then sets lens and layers.
 * SetView stores a new mode and runs CameraUpdate at once.
 */
#include <algorithm>
#include <cmath>

#include "app/racing_game.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/texture2d.h"
#include "online/online_client.h"
#include "track/circuit.h"
#include "ui/race_hud.h"
#include "scenery/pit_guidance.h"
#include "race/race_car.h"

namespace KagiroRacing {

using engine::Vector2;
using engine::Vector3;

namespace {

// A bounds span that can be divided by: a flat axis counts as one metre.
float Span(float min, float max) {
    const float span = max - min;
    return span > 1e-4f ? span : 1.0f;
}

}  // namespace

void RacingGame::CreateMap() {
    const Circuit* track = session.track.get();
    if (track == nullptr || track->Count() == 0) return;
    const auto& points = track->Points();
    // Map x is world z and map y is world x. Starting from the first point instead of zero keeps
    // the world origin out of the bounds when the track lies away from it.
    mapMin = Vector2(points[0].z, points[0].x);
    mapMax = mapMin;
    for (const Vector3& p : points) {
        mapMin.x = std::min(mapMin.x, p.z);
        mapMin.y = std::min(mapMin.y, p.x);
        mapMax.x = std::max(mapMax.x, p.z);
        mapMax.y = std::max(mapMax.y, p.x);
    }
    constexpr int Width = 512;
    constexpr int Height = 256;
    minimap = std::make_unique<engine::Texture2D>(Width, Height, engine::TextureFormat::RGBA32, false);
    minimap->SetName("Minimap " + track->Definition().Id);
    std::vector<engine::Color32> pixels(static_cast<size_t>(Width) * Height, engine::Color32(0, 0, 0, 0));
    const engine::Color32 line = engine::Color(0.8f, 0.86f, 0.88f, 0.65f).ToColor32();
    const float spanU = Span(mapMin.x, mapMax.x);
    const float spanV = Span(mapMin.y, mapMax.y);
    for (const Vector3& p : points) {
        // A point halfway along z gives 246, so column 256 after the 10-pixel border. Centres stay
        // within columns 10 to 502 and rows 10 to 246, which leaves room for the 5 by 5 dots.
        const float u = (p.z - mapMin.x) / spanU * 492.0f;
        const float v = (p.x - mapMin.y) / spanV * 236.0f;
        const int c = static_cast<int>(std::clamp(u, 0.0f, 492.0f)) + 10;
        const int r = static_cast<int>(std::clamp(v, 0.0f, 236.0f)) + 10;
        for (int y = r - 2; y <= r + 2; ++y) {
            for (int x = c - 2; x <= c + 2; ++x) {
                if (x < 0 || y < 0 || x >= Width || y >= Height) continue;
                pixels[static_cast<size_t>(y) * Width + x] = line;
            }
        }
    }
    minimap->SetPixels32(pixels);
    minimap->Apply(false);
}

// The result is not clamped: a position beyond the track's bounds gives less than 0 or more than
// 1. The texture's border is left out, so 0 in x matches column 10 of the minimap.
Vector2 RacingGame::Map(const Vector3& world) const {
    return Vector2((world.z - mapMin.x) / Span(mapMin.x, mapMax.x),
                   (world.x - mapMin.y) / Span(mapMin.y, mapMax.y));
}

void RacingGame::CameraUpdate(bool snap) {
    if (raceCamera == nullptr || session.cars.empty()) return;
    const RaceState state = session.state;
    const bool menu = state == RaceState::Menu;
    if (cameras[1] != nullptr) cameras[1]->Object().SetActive(false);
    raceCamera->Object().SetActive(true);
    // Set on every call, so the full screen comes back once spectating, which changes the viewport
    // below, has ended.
    raceCamera->SetViewportRect(engine::Rect(0.0f, 0.0f, 1.0f, 1.0f));
    if (snap) rigs[0].Reset();
    const RaceCar* watched = session.cars[0].get();
    int mode = viewModes[0];
    if (online != nullptr && online->Spectating()) {
        // The spectator lobby leaves a window for the camera.
        raceCamera->SetViewportRect(RaceHUD::SpectatorViewport());
        if (online->WatchedCar() != nullptr) {
            watched = online->WatchedCar();
            mode = 0;
        }
    }
    Vector3 position;
    engine::Quaternion rotation;
    float fov = 60.0f;
    // Zero while paused, so the rig sees no time pass.
    const float dt = state == RaceState::Paused ? 0.0f : engine::Time::DeltaTime();
    // A car without a presenter is followed where it stands.
    const CarPresenter* drawn = FindPresenter(*watched);
    rigs[0].Evaluate(drawn ? drawn->renderPosition : watched->position,
                     drawn ? drawn->renderRotation : watched->BodyRotation(), mode, menu, dt, position, rotation,
                     fov);
    raceCamera->Object().SetPositionAndRotation(position, rotation);
    // Added to a local value after the rig has run, so the widening does not build up from call to
    // call. A multiplier of 1.1 adds 2 degrees; 1.2 or more adds the full 4.
    if (!menu && session.ers[0].Active() && watched->throttle > 0.0f)
        fov += std::clamp((session.ers[0].Multiplier - 1.0f) / 0.2f, 0.0f, 1.0f) * 4.0f;
    raceCamera->SetFieldOfView(fov);
    raceCamera->SetNearClipPlane(mode == 1 && !menu ? 0.045f : 0.15f);
    // Each player's camera shows that player's guidance and cockpit layers.
    for (int player = 0; player < 2; ++player) {
        if (cameras[player] == nullptr) continue;
        // Player 0 takes the local mode, which watching another car may have forced to 0, not the
        // stored one.
        const int playerMode = player == 0 ? mode : viewModes[1];
        const bool cockpit = playerMode == StableCameraRig::CockpitMode && !menu;
        cameras[player]->SetCullingMask(static_cast<uint32_t>(PitGuidance::CameraMask(player, cockpit)));
    }
}

void RacingGame::SetView(int mode, int player) {
    if (player < 0 || player >= session.RacePlayers() || player >= 2) return;
    // A mode outside 0 to 2 is stored as the nearest end, so 5 becomes 2.
    viewModes[player] = std::clamp(mode, 0, 2);
    rigs[player].Reset();
    CameraUpdate(true);
    engine::Log::Info("VIEW_CHANGED player=" + std::to_string(player + 1) + " mode=" + std::to_string(mode));
}

}  // namespace KagiroRacing
