#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/api_records.h"

namespace KagiroRacing {

// The pose between a and b at a time: the fraction clamped to 0..1, the yaw the shorter way round.
GhostPose MixGhostPoses(const GhostPose& a, const GhostPose& b, float time);

// The binary form of a ghost (little-endian, texts as a 7-bit length and UTF-8).
class GhostRecord {
public:
    static constexpr int32_t Magic = 0x47483532;
    static constexpr int32_t Version = 2;
    static constexpr int32_t MinPoses = 2;
    static constexpr int32_t MaxPoses = 180002;

    // A usable run of this owner and circuit: version 2, a positive duration, 2 to 180,002 poses from
    // t 0, strictly increasing, ending within 0.01 s of the duration, every number finite.
    static bool Valid(const GhostLap* lap, std::string_view owner, std::string_view circuitId);

    static std::vector<uint8_t> Write(const GhostLap& lap);
    // The record read whole, or none; `failure` names why when the data could not be read at all.
    static std::optional<GhostLap> Read(std::span<const uint8_t> data, std::string* failure = nullptr);
};

}  // namespace KagiroRacing
