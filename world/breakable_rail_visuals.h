#pragma once

namespace KagiroRacing {

class BreakableBarriers;

// The guardrail meshes that follow the dents. The scenery builder attaches them to the barriers;
// until the meshes are built they have nothing to move or upload.
class BreakableRailVisuals {
public:
    explicit BreakableRailVisuals(BreakableBarriers& world) : world(&world) {}

    // Moves the vertices of one bay to its current dent.
    void UpdateBay(int id);
    // Uploads the chunks changed since the last flush.
    void Flush();
    // Restores every vertex to its built position.
    void Reset();

private:
    BreakableBarriers* world;
};

}  // namespace KagiroRacing
