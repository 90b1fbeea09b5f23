/*
 * Checks, interpolates and serialises ghost runs. Write and Read handle the byte layout and must
 * agree on field order, because the data carries no field names. Read judges only the structure,
 * so a caller passes its result to Valid to check version, owner, circuit and pose times.
 * MixGhostPoses gives a pose between two recorded ones, for playback and for the exact finish.
 */
#include "services/ghost_record.h"

#include <algorithm>
#include <cmath>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"

namespace KagiroRacing {

GhostPose MixGhostPoses(const GhostPose& a, const GhostPose& b, float time) {
    // Poses with equal or reversed times give fraction 0, which avoids a division by zero.
    float f = b.t <= a.t ? 0.0f : std::clamp((time - a.t) / (b.t - a.t), 0.0f, 1.0f);
    if (!std::isfinite(f)) f = 0.0f;
    float d = b.yaw - a.yaw;
    // Wraps the turn into 0..360 before choosing the short way: from 350 to 10 the difference is
    // -340, wrapped to 20, so halfway is 360. From 10 to 350 it is 340, then -20, so halfway is 0.
    d = std::clamp(d - 360.0f * std::floor(d / 360.0f), 0.0f, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    GhostPose pose;
    pose.t = time;
    pose.yaw = a.yaw + d * f;
    pose.position.x = a.position.x + (b.position.x - a.position.x) * f;
    pose.position.y = a.position.y + (b.position.y - a.position.y) * f;
    pose.position.z = a.position.z + (b.position.z - a.position.z) * f;
    return pose;
}

bool GhostRecord::Valid(const GhostLap* lap, std::string_view owner, std::string_view circuitId) {
    if (lap == nullptr || lap->version != GhostRecord::Version || lap->owner != owner || lap->track != circuitId) return false;
    // The negated comparison refuses zero and negative durations.
    if (!std::isfinite(lap->duration) || !(lap->duration > 0.0f)) return false;
    const auto& poses = lap->poses;
    if (poses.size() < static_cast<size_t>(MinPoses) || poses.size() > static_cast<size_t>(MaxPoses)) return false;
    if (poses.front().t != 0.0f) return false;
    for (size_t i = 0; i < poses.size(); ++i) {
        const GhostPose& p = poses[i];
        if (!std::isfinite(p.t) || !std::isfinite(p.yaw) || !std::isfinite(p.position.x) ||
            !std::isfinite(p.position.y) || !std::isfinite(p.position.z))
            return false;
        // Playback and interpolation rely on rising times; two poses with the same time make the
        // run invalid.
        if (i > 0 && !(p.t > poses[i - 1].t)) return false;
    }
    // A run of 300 s may end with a pose at 300.005 but not at 300.02.
    return std::fabs(poses.back().t - lap->duration) <= 0.01f;
}

std::vector<uint8_t> GhostRecord::Write(const GhostLap& lap) {
    engine::BinaryWriter out;
    out.WriteInt32(Magic);
    out.WriteInt32(lap.version);
    out.WriteString(lap.owner);
    out.WriteString(lap.track);
    out.WriteInt32(lap.team);
    out.WriteSingle(lap.duration);
    out.WriteInt32(static_cast<int32_t>(lap.poses.size()));
    for (const GhostPose& p : lap.poses) {
        out.WriteSingle(p.t);
        out.WriteSingle(p.yaw);
        out.WriteSingle(p.position.x);
        out.WriteSingle(p.position.y);
        out.WriteSingle(p.position.z);
    }
    out.WriteDouble(lap.recordSeconds);
    out.WriteString(lap.liveryName);
    out.WriteString(lap.bodyColor);
    out.WriteString(lap.accentColor);
    return out.TakeBytes();
}

std::optional<GhostLap> GhostRecord::Read(std::span<const uint8_t> data, std::string* failure) {
    engine::BinaryReader in(data);
    // Only data that ends too early sets the failure text; a wrong magic, a bad count or leftover
    // bytes return none without it.
    auto broken = [&]() -> std::optional<GhostLap> {
        if (failure != nullptr) *failure = "EndOfData";
        return std::nullopt;
    };
    const int32_t magic = in.ReadInt32();
    if (in.Failed()) return broken();
    if (magic != Magic) return std::nullopt;
    GhostLap lap;
    lap.version = in.ReadInt32();
    lap.owner = in.ReadString();
    lap.track = in.ReadString();
    lap.team = in.ReadInt32();
    lap.duration = in.ReadSingle();
    const int32_t count = in.ReadInt32();
    if (in.Failed()) return broken();
    if (count < GhostRecord::MinPoses || count > GhostRecord::MaxPoses) return std::nullopt;
    // A pose is five 4-byte floats, so 100 poses need 2000 bytes. Checking before the resize keeps
    // a false count from allocating memory the data cannot fill.
    if (in.Remaining() < 20u * static_cast<size_t>(count)) return std::nullopt;
    lap.poses.resize(static_cast<size_t>(count));
    for (GhostPose& p : lap.poses) {
        p.t = in.ReadSingle();
        p.yaw = in.ReadSingle();
        p.position.x = in.ReadSingle();
        p.position.y = in.ReadSingle();
        p.position.z = in.ReadSingle();
    }
    // A record may end after its poses; the record time then stays 0 and the livery texts empty,
    // and PersonalGhost fills in substitutes.
    if (!in.AtEnd()) {
        lap.recordSeconds = in.ReadDouble();
        lap.liveryName = in.ReadString();
        lap.bodyColor = in.ReadString();
        lap.accentColor = in.ReadString();
        if (in.Failed()) return broken();
    }
    if (!in.AtEnd()) return std::nullopt;
    return lap;
}

}  // namespace KagiroRacing
