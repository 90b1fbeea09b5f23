#pragma once

#include <string>
#include <vector>

namespace engine {
class SceneObject;
}  // namespace engine

namespace KagiroRacing {

class Circuit;

// What the guidance needs of one car of the grid: its team's box and the name on its sign.
struct GuidedCar {
    int teamId = 0;
    std::string team;
};

// Each human player's glowing parking target in the team's pit box with its sign board, seen by that
// player's camera alone, and the render-layer rule of the player cameras.
class PitGuidance {
public:
    // Layer 8 + p: parts of player p's own car hidden from the cockpit view.
    static constexpr int HiddenFromCockpitLayer = 8;
    // Layer 10 + p: player p's pit-box guidance.
    static constexpr int GuidanceLayer = 10;
    // Layer 12 + p: objects seen only from player p's cockpit.
    static constexpr int CockpitOnlyLayer = 12;

    PitGuidance(const Circuit& track, engine::SceneObject& parent);
    PitGuidance(const PitGuidance&) = delete;
    PitGuidance& operator=(const PitGuidance&) = delete;

    // Replaces every guidance object: one target and sign for each of the first humans cars.
    void Rebuild(const std::vector<GuidedCar>& cars, int humans);
    // The culling mask of player's camera in the cockpit or another view.
    static int CameraMask(int player, bool cockpit);
    // Destroys an engine object; nothing for null.
    static void Remove(engine::SceneObject* o);

    const Circuit& track;
    engine::SceneObject* parent;
    // "Player service guidance", holding every guidance object; null before the first rebuild.
    engine::SceneObject* root = nullptr;
};

}  // namespace KagiroRacing
