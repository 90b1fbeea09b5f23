#pragma once

#include <vector>

#include "engine/core/component.h"

namespace engine {
class Material;
class Mesh;
class Texture;
}  // namespace engine

namespace KagiroRacing {

// On a scenery root: the meshes, materials, textures and skybox its build made. They are freed by Free, or
// when the root is destroyed.
class SceneryResources : public engine::Component {
public:
    ~SceneryResources() override;
    void OnDestroy() override { Free(); }

    // Takes every mesh and non-text material drawn under the root, and "Authored ..." main textures.
    void Adopt();
    void Free();

    std::vector<engine::Mesh*> meshes;
    std::vector<engine::Material*> materials;
    std::vector<engine::Texture*> textures;
    engine::Material* sky = nullptr;
};

}  // namespace KagiroRacing
