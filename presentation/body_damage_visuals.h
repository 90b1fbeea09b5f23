#pragma once

namespace engine {
class SceneObject;
struct Vector3;
}  // namespace engine

namespace KagiroRacing {

enum class DamageGrade : int;
class CrushState;

// Visible body damage of one car model.
class BodyDamageVisuals {
public:
    explicit BodyDamageVisuals(engine::SceneObject* root) : root(root) {}

    void Reset();
    void Show(DamageGrade grade, const engine::Vector3& direction);
    void ShowCrush(const CrushState& crush);
    void Dispose();

private:
    engine::SceneObject* root;
};

}  // namespace KagiroRacing
