#pragma once

#include <vector>

namespace KagiroRacing {

// One pit-crew person as the online host captures it (wire names and order).
struct OnlineCrewState {
    int state = 0;
    int helper = -1;
    int patient = -1;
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
    // The stretcher pair while this member is rescued: 9 numbers; empty otherwise.
    std::vector<float> medics;
};

}  // namespace KagiroRacing
