#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json.h"

namespace KagiroRacing {

struct GhostPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
KAGIRO_JSON_RECORD(GhostPosition, x, y, z)

// One recorded pose of the player's car: race time, heading in degrees, world position.
struct GhostPose {
    float t = 0.0f;
    float yaw = 0.0f;
    GhostPosition position;

    // The pose between a and b at a time: the fraction clamped to 0..1, the yaw the shorter way round.
    static GhostPose Mix(const GhostPose& a, const GhostPose& b, float time);
};
KAGIRO_JSON_RECORD(GhostPose, t, yaw, position)

// A five-lap run of one owner on one circuit, as stored and as it travels to the service.
struct GhostLap {
    static constexpr int32_t Version = 2;
    static constexpr int32_t MinPoses = 2;
    static constexpr int32_t MaxPoses = 180002;

    int32_t version = Version;
    int32_t team = 0;
    std::string track;
    std::string owner;
    float duration = 0.0f;
    double recordSeconds = 0.0;
    std::string liveryName;
    std::string bodyColor;
    std::string accentColor;
    std::vector<GhostPose> poses;

    // A usable run of this owner and circuit: version 2, a positive duration, 2 to 180,002 poses from
    // t 0, strictly increasing, ending within 0.01 s of the duration, every number finite.
    static bool Valid(const GhostLap* lap, std::string_view owner, std::string_view circuitId);
};
KAGIRO_JSON_RECORD(GhostLap, version, team, track, owner, duration, recordSeconds, liveryName, bodyColor,
                   accentColor, poses)

// The binary form of a ghost (little-endian, texts as a 7-bit length and UTF-8).
class GhostRecord {
public:
    static constexpr int32_t Magic = 0x47483532;

    static std::vector<uint8_t> Write(const GhostLap& lap);
    // The record read whole, or none; `failure` names why when the data could not be read at all.
    static std::optional<GhostLap> Read(std::span<const uint8_t> data, std::string* failure = nullptr);
};

}  // namespace KagiroRacing
