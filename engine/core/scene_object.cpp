/*
 * Keeps an object's place in the tree, its transform and its active state. Local position,
 * rotation and scale are what is stored; LocalToWorldMatrix caches the world matrix on reading,
 * and a change marks the object and its descendants dirty. World setters turn their value into a
 * local one through the parent. A change of parent or active flag first updates the cached flags
 * down the tree and then lets the scene call the affected components.
 */
#include "engine/core/scene_object.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::GetChild(int index) const {
    if (index < 0 || index >= ChildCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

// For "arm/hand" it takes the child arm and then that child's hand; a missing step ends the walk
// with null. An empty path gives null, inactive children are found, and a trailing slash changes
// nothing.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* current = this;
    while (!path.empty() && current) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const SceneObject* next = nullptr;
        for (SceneObject* c : current->children_)
            if (!c->IsDestroying() && c->name_ == part) {
                next = c;
                break;
            }
        current = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<SceneObject*>(current == this ? nullptr : current);
}

bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o == ancestor) return true;
    return false;
}

SceneObject* SceneObject::Root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    if (parent && parent->IsChildOf(this)) {
        Log::Error("SetParent refused: the new parent is a descendant of " + name_);
        return;
    }
    // Read before the links change, because all four values depend on the old parent.
    bool wasActive = ActiveInHierarchy();
    Vector3 worldPosition = Position();
    Quaternion worldRotation = Rotation();
    Vector3 worldScale = LossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    RefreshActiveInHierarchy();
    if (worldPositionStays) {
        Vector3 parentScale = parent_ ? parent_->LossyScale() : Vector3::One();
        // World scale 2 under a parent scale of 4 gives local 0.5; a parent scale of 0 keeps the
        // world value instead of dividing by zero.
        auto div = [](float a, float b) { return b != 0 ? a / b : a; };
        localScale_ = Vector3(div(worldScale.x, parentScale.x), div(worldScale.y, parentScale.y),
                              div(worldScale.z, parentScale.z));
        MarkTransformDirty();
        SetRotation(worldRotation);
        SetPosition(worldPosition);
    }
    MarkTransformDirty();
    PropagateActivation(wasActive);
}

// The early return rests on LocalToWorldMatrix bringing ancestors up to date first, so no clean
// node sits below a dirty one.
void SceneObject::MarkTransformDirty() {
    if (worldDirty_) return;  // a dirty node's descendants are dirty too
    worldDirty_ = true;
    for (SceneObject* c : children_) c->MarkTransformDirty();
}

void SceneObject::SetLocalPosition(const Vector3& p) {
    localPosition_ = p;
    MarkTransformDirty();
}

void SceneObject::SetLocalRotation(const Quaternion& q) {
    localRotation_ = q.Normalized();
    MarkTransformDirty();
}

void SceneObject::SetLocalScale(const Vector3& s) {
    localScale_ = s;
    MarkTransformDirty();
}

Vector3 SceneObject::LocalEulerAngles() const {
    return localRotation_.EulerAngles();
}
void SceneObject::SetLocalEulerAngles(const Vector3& e) {
    SetLocalRotation(Quaternion::Euler(e));
}

void SceneObject::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
    localPosition_ = p;
    localRotation_ = q.Normalized();
    MarkTransformDirty();
}

// Recomputes up the chain only as far as the nearest clean ancestor. The reference points at the
// cache, so its value changes when the matrix is read again after a move; const calls write that
// cache.
const Matrix4x4& SceneObject::LocalToWorldMatrix() const {
    if (worldDirty_) {
        Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
        localToWorld_ = parent_ ? parent_->LocalToWorldMatrix() * local : local;
        worldDirty_ = false;
    }
    return localToWorld_;
}

Matrix4x4 SceneObject::WorldToLocalMatrix() const {
    return LocalToWorldMatrix().Inverse();
}

Vector3 SceneObject::Position() const {
    return LocalToWorldMatrix().MultiplyPoint3x4(Vector3::Zero());
}

// Only the parent's matrix matters: under an unrotated, unscaled parent at (10, 0, 0), world (12,
// 0, 0) is stored as (2, 0, 0).
void SceneObject::SetPosition(const Vector3& p) {
    localPosition_ = parent_ ? parent_->WorldToLocalMatrix().MultiplyPoint3x4(p) : p;
    MarkTransformDirty();
}

// Multiplies the rotations up the chain instead of taking them from the matrix, so scale cannot
// distort the result. Nothing is cached, so the cost grows with depth.
Quaternion SceneObject::Rotation() const {
    return parent_ ? (parent_->Rotation() * localRotation_).Normalized() : localRotation_;
}

void SceneObject::SetRotation(const Quaternion& q) {
    localRotation_ = parent_ ? (Quaternion::Inverse(parent_->Rotation()) * q).Normalized() : q.Normalized();
    MarkTransformDirty();
}

Vector3 SceneObject::EulerAngles() const {
    return Rotation().EulerAngles();
}
void SceneObject::SetEulerAngles(const Vector3& e) {
    SetRotation(Quaternion::Euler(e));
}

void SceneObject::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
    SetRotation(q);
    SetPosition(p);
}

// Multiplies axis by axis and ignores rotation, so it is approximate when a rotated object sits
// under an unevenly scaled parent.
Vector3 SceneObject::LossyScale() const {
    Vector3 s = localScale_;
    for (const SceneObject* o = parent_; o; o = o->parent_)
        s = Vector3(s.x * o->localScale_.x, s.y * o->localScale_.y, s.z * o->localScale_.z);
    return s;
}

Vector3 SceneObject::Forward() const {
    return Rotation() * Vector3::Forward();
}
Vector3 SceneObject::Right() const {
    return Rotation() * Vector3::Right();
}
Vector3 SceneObject::Up() const {
    return Rotation() * Vector3::Up();
}

Vector3 SceneObject::TransformPoint(const Vector3& p) const {
    return LocalToWorldMatrix().MultiplyPoint3x4(p);
}
Vector3 SceneObject::InverseTransformPoint(const Vector3& p) const {
    return WorldToLocalMatrix().MultiplyPoint3x4(p);
}
Vector3 SceneObject::TransformDirection(const Vector3& d) const {
    return Rotation() * d;
}
Vector3 SceneObject::InverseTransformDirection(const Vector3& d) const {
    return Quaternion::Inverse(Rotation()) * d;
}

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        Log::Error("Layer out of range 0..31 on " + name_);
        return;
    }
    layer_ = layer;
}

// Reads the parent's cached flag, so the parent must be settled first; the recursion goes top down
// for that reason.
void SceneObject::RefreshActiveInHierarchy() {
    const bool now = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
    if (now == activeInHierarchy_) return;  // the descendants' stay as they are too
    activeInHierarchy_ = now;
    for (SceneObject* child : children_) child->RefreshActiveInHierarchy();
}

// Under an inactive parent only activeSelf_ changes: the effective state is false before and
// after, so no callbacks follow.
void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    bool wasActive = ActiveInHierarchy();
    activeSelf_ = active;
    RefreshActiveInHierarchy();
    PropagateActivation(wasActive);
}

void SceneObject::PropagateActivation(bool wasActive) {
    if (wasActive == ActiveInHierarchy()) return;
    scene_->RefreshActivation(this);
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    // The link and the list entry must exist before Register, because RefreshComponent reads
    // object_ and Awake may run inside that call.
    raw->object_ = this;
    components_.push_back(std::move(component));
    scene_->Register(raw);
}

}  // namespace engine
