#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crew/pit_crew.h"
#include "engine/core/object.h"

namespace engine {
class AudioClip;
class AudioSource;
class Material;
class Mesh;
class SceneObject;
class Texture2D;
}  // namespace engine

namespace KagiroRacing {

class MeshBatch;

// The scene of the pit crew: every person as a named articulated body of procedural parts sharing one
// mesh per part, the stretchers, flags, medical rooms and signs, mirrored each frame from the crew's plain
// state; and the crew's scream source.
class CrewVisuals {
public:
    CrewVisuals(PitCrew& crew, engine::SceneObject& owner);
    ~CrewVisuals();
    CrewVisuals(const CrewVisuals&) = delete;
    CrewVisuals& operator=(const CrewVisuals&) = delete;

    // Follows the crew: builds what is missing, then places and shows every object.
    void Mirror();
    // Destroys the root, meshes and materials of the current build.
    void Clear();
    int UniqueMeshes() const { return static_cast<int>(meshes.size()); }
    CrewVoice* Voice();
    engine::SceneObject* Root() const { return root; }

private:
    struct Palette {
        engine::Material *suit, *trim, *rubber, *silver, *visor, *white;
    };
    struct Body {
        engine::SceneObject *root = nullptr, *visual = nullptr, *proxy = nullptr, *body = nullptr,
                            *head = nullptr, *hips = nullptr;
        engine::SceneObject *leftUpper = nullptr, *leftLower = nullptr, *rightUpper = nullptr,
                            *rightLower = nullptr;
        engine::SceneObject *leftThigh = nullptr, *leftShin = nullptr, *rightThigh = nullptr,
                            *rightShin = nullptr;
        engine::SceneObject *leftHand = nullptr, *rightHand = nullptr, *leftFoot = nullptr,
                            *rightFoot = nullptr;
        engine::SceneObject *tool = nullptr, *wheel = nullptr;
    };
    class Scream;

    void Build();
    void MakeMaterials();
    Palette TeamPalette(int team) const;
    Palette MedicalPalette() const;
    Body& BodyOf(const PitCrew::Member& m, const Palette& palette);
    Body MakeBody(const PitCrew::Member& m, const Palette& palette);
    void MakeClinic(int team);
    engine::SceneObject* MakeStretcher();
    engine::SceneObject* MakeFlag(engine::SceneObject& visual);
    engine::Texture2D* Fabric();
    engine::Material* Mat(const std::string& name, float r, float g, float b, float metal, float gloss);
    engine::SceneObject* Joint(const std::string& name, engine::SceneObject& parent);
    engine::SceneObject* Part(const std::string& name, engine::SceneObject& parent,
                              engine::Material* material, const std::function<void(MeshBatch&)>& builder);
    engine::SceneObject* Oval(const std::string& name, engine::SceneObject& parent,
                              engine::Material* material, engine::Vector3 centre, engine::Vector3 radius);
    void Place(const PitCrew::Member& m, Body& body);
    void Destroy(engine::SceneObject* object);

    PitCrew& crew;
    engine::SceneObject& owner;
    engine::SceneObject* root = nullptr;
    // The root's liveness: the scene may take it first (with the crew's own object).
    std::shared_ptr<engine::LifeToken> rootLife;
    int builtCount = -1;
    std::vector<engine::Material*> materials;
    std::vector<engine::Mesh*> meshes;
    std::map<std::string, engine::Mesh*> sharedGeometry;
    std::unique_ptr<engine::Texture2D> fabric;
    engine::Material *rubber = nullptr, *silver = nullptr, *visor = nullptr, *white = nullptr;
    std::vector<engine::Material*> suits, trims;
    engine::Material *medicalSuit = nullptr, *medicalTrim = nullptr, *medicalRubber = nullptr,
                     *medicalSteel = nullptr, *medicalVisor = nullptr, *medicalWhite = nullptr,
                     *flagRed = nullptr;
    std::map<const PitCrew::Member*, Body> bodies;
    std::map<int, engine::SceneObject*> stretchers;
    std::map<int, engine::SceneObject*> flags;
    std::set<int> clinics;
    std::unique_ptr<Scream> scream;
};

}  // namespace KagiroRacing
