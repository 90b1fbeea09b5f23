#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace KagiroRacing {

// One pit-crew person as carried by the "crew" messages and snapshots: written by
// PitCrew::CaptureOnline on the host, read by PitCrew::ReceiveOnline. Fields keep their wire names and
// order.
struct OnlineCrewState {
    int32_t state = 0;
    int32_t helper = -1;
    int32_t patient = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float vz = 0.0f;
    float age = 0.0f;
    float ground = 0.0f;
    float clock = 0.0f;
    float blend = 0.0f;
    float crouch = 0.0f;
    float along = 0.0f;
    float ax = 0.0f;
    float ay = 0.0f;
    float az = 0.0f;
    float anchorYaw = 0.0f;
    float walk = 0.0f;
    float progress = 0.0f;
    bool route = false;
    bool tyreJob = false;
    // Front carrier x, y, z, rear carrier x, y, z, front yaw, rear yaw, stage; absent when not rescued.
    std::optional<std::vector<float>> medics;
};

}  // namespace KagiroRacing
