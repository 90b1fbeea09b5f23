#pragma once

#include <memory>

namespace engine {

// Shared liveness flag: Ref<T> holds it to learn that its target was destroyed.
struct LifeToken {
    bool alive = true;
};

// Base of everything the scene owns (scene objects and components).
class Object {
public:
    Object() : life_(std::make_shared<LifeToken>()) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { life_->alive = false; }

    // False once destroyed (at the end of the frame in which Destroy was called).
    bool IsAlive() const { return life_->alive; }
    // True from the moment Destroy was called.
    bool IsDestroying() const { return destroying_; }
    const std::shared_ptr<LifeToken>& Life() const { return life_; }

protected:
    void MarkDestroying() { destroying_ = true; }
    void MarkDead() { life_->alive = false; }

private:
    friend class Scene;
    std::shared_ptr<LifeToken> life_;
    bool destroying_ = false;
};

}  // namespace engine
