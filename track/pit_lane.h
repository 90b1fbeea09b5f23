#pragma once

#include <string_view>

namespace KagiroRacing {

class TrackDefinition;

// The pit lane of one circuit, right of the road around the start line. Its geometry follows the
// circuit's catalog entry and is fixed when it is made. Distances along it are signed from the start line.
class PitLane {
public:
    static constexpr float BoxHalfLength = 6.0f;
    static constexpr float BoxHalfWidth = 2.2f;

    explicit PitLane(const TrackDefinition& definition);

    float Entry() const { return entry; }
    float EntryEnd() const { return entryEnd; }
    float ExitStart() const { return exitStart; }
    float Exit() const { return exit; }
    float LaneCenter() const { return laneCenter; }
    float BoxLateral() const { return boxLateral; }
    float InnerLimit() const { return innerLimit; }
    float OuterLimit() const { return outerLimit; }
    float Barrier() const { return outerLimit + 1.5f; }
    float Width() const { return width; }
    bool Compact() const { return compact; }
    bool Street() const { return street; }

    float Signed(float distance) const;
    float BoxDistance(int team) const;
    bool InRange(float distance) const;
    bool Opening(float distance) const;
    float Center(float distance) const;
    bool IsPaved(float distance, float lateral) const;
    bool CanCrossCheckpoint(float distance, float lateral, bool entered) const;
    bool InBox(int team, float distance, float lateral) const;

private:
    float length;
    bool compact;
    bool street;
    float entry;
    float entryEnd;
    float exitStart;
    float exit;
    float laneCenter;
    float boxLateral;
    float innerLimit;
    float outerLimit;
    float width;
};

}  // namespace KagiroRacing
