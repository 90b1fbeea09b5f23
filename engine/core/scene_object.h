/*
 * Defines a node of the scene tree together with the templates that add and look up its
 * components. The Scene owns the nodes, so the links to parent and children are plain pointers,
 * while each node owns its components. Lookups test types with dynamic_cast, so a base class of a
 * component matches too, and they skip components marked for destruction. The template bodies
 * stand below the include of component.h because they need Component as a complete type.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace engine {

class Component;
class Scene;

// A named node of the scene with a parent transform, a layer, a tag, an active flag and components.
// Owned by its Scene; create with Scene::CreateObject and remove with Scene::Destroy.
class SceneObject : public Object {
public:
    SceneObject(Scene& scene, std::string name);
    // Defined in the .cpp file, where Component is complete; deleting through
    // unique_ptr<Component> needs that.
    ~SceneObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Scene& GetScene() const { return *scene_; }

    // Hierarchy.
    SceneObject* Parent() const { return parent_; }
    // A null parent makes the object a root. With worldPositionStays false the local values are
    // kept, so the object's world placement follows from the new parent.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    // Includes children marked for destruction, which stay until the scene flushes them. This is
    // the live list, so copy it before a loop that reparents or destroys.
    const std::vector<SceneObject*>& Children() const { return children_; }
    int ChildCount() const { return static_cast<int>(children_.size()); }
    SceneObject* GetChild(int index) const;
    // A direct child by name, or a path of names separated by '/'.
    SceneObject* FindChild(std::string_view nameOrPath) const;
    bool IsChildOf(const SceneObject* ancestor) const;  // true for itself too
    SceneObject* Root();

    // Transform: local values relative to the parent, world values in the scene.
    Vector3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p);
    Quaternion LocalRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q);
    Vector3 LocalScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s);
    Vector3 LocalEulerAngles() const;
    // Stored as a quaternion, so the angles read back may be other ones for the same rotation.
    void SetLocalEulerAngles(const Vector3& e);
    void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q);

    Vector3 Position() const;
    void SetPosition(const Vector3& p);
    Quaternion Rotation() const;
    void SetRotation(const Quaternion& q);
    Vector3 EulerAngles() const;
    void SetEulerAngles(const Vector3& e);
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
    Vector3 LossyScale() const;

    const Matrix4x4& LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const;
    Vector3 Forward() const;
    Vector3 Right() const;
    Vector3 Up() const;
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const;
    Vector3 InverseTransformDirection(const Vector3& d) const;

    // Layer 0..31, tag, static flag.
    int Layer() const { return layer_; }
    void SetLayer(int layer);
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    bool IsStatic() const { return static_; }
    void SetStatic(bool isStatic) { static_ = isStatic; }

    // Activation.
    bool ActiveSelf() const { return activeSelf_; }
    // True only when this object and every ancestor have activeSelf_ set.
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // Components.
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetOrAddComponent();
    template <class T>
    std::vector<T*> GetComponents() const;
    // Searches this object and then its descendants, depth first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

private:
    friend class Scene;
    friend class Component;
    void Attach(std::unique_ptr<Component> component);
    void MarkTransformDirty();
    // wasActive is the effective state read before the change; activeInHierarchy_ must already
    // hold the new one.
    void PropagateActivation(bool wasActive);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

    Scene* scene_;
    std::string name_;
    // This pointer and the parent's children_ mirror each other; change them together, as
    // SetParent does.
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    Vector3 localPosition_ = Vector3::Zero();
    Quaternion localRotation_ = Quaternion::Identity();
    Vector3 localScale_ = Vector3::One();
    // Mutable so that const getters can fill the cache; worldDirty_ starts true, so the identity
    // here is replaced on the first read.
    mutable Matrix4x4 localToWorld_ = Matrix4x4::Identity();
    mutable bool worldDirty_ = true;
    int layer_ = 0;
    std::string tag_ = "Untagged";
    bool static_ = false;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;  // kept by RefreshActiveInHierarchy on every change of activeSelf_ or parent_
    void RefreshActiveInHierarchy();
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine

#include "engine/core/component.h"

namespace engine {

// T's constructor runs before the component knows its object, so work that needs the object
// belongs in Awake. On an active object Awake, and OnEnable if the component is enabled, may
// already have run when this returns.
template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
}

// With several matches the one added first wins.
template <class T>
T* SceneObject::GetComponent() const {
    for (const auto& c : components_)
        if (!c->IsDestroying())
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

// A component marked for destruction does not count, so a new one may be added beside it before
// the flush.
template <class T>
T* SceneObject::GetOrAddComponent() {
    if (T* t = GetComponent<T>()) return t;
    return AddComponent<T>();
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (!c->IsDestroying())
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

// Inactive branches are cut whole, since nothing below an inactive object is active. Disabled
// components on active objects still match.
template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (const auto& c : components_) {
        if (c->IsDestroying()) continue;
        if (auto* t = dynamic_cast<T*>(c.get())) {
            out.push_back(t);
            if (firstOnly) return;
        }
    }
    for (SceneObject* child : children_) {
        if (child->IsDestroying()) continue;
        child->CollectInChildren(out, includeInactive, firstOnly);
        // The recursion shares out, so a non-empty list means a deeper call found its match;
        // firstOnly therefore needs an empty list at the start.
        if (firstOnly && !out.empty()) return;
    }
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, false);
    return out;
}

// Starts with this object itself, and inactive ancestors count.
template <class T>
T* SceneObject::GetComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
}

}  // namespace engine
