#pragma once

namespace KagiroRacing {

// The pit lane of the active circuit, right of the road around the start line. Stateless: every
// value follows the active catalog entry. Distances along it are signed from the start line.
class PitLane {
public:
    static constexpr float BoxHalfLength = 6.0f;
    static constexpr float BoxHalfWidth = 2.2f;

    static float Entry();
    static float EntryEnd();
    static float ExitStart();
    static float Exit();
    static float LaneCenter();
    static float BoxLateral();
    static float InnerLimit();
    static float OuterLimit();
    static float Barrier();
    static float Width();

    static float Signed(float distance);
    static float BoxDistance(int team);
    static bool InRange(float distance);
    static bool Opening(float distance);
    static float Center(float distance);
    static bool IsPaved(float distance, float lateral);
    static bool CanCrossCheckpoint(float distance, float lateral, bool entered);
    static bool InBox(int team, float distance, float lateral);
};

}  // namespace KagiroRacing
