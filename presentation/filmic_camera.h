#pragma once

#include <memory>

#include "engine/core/component.h"

namespace engine {
class Material;
class RenderTexture;
}  // namespace engine

namespace KagiroRacing {

// The filmic full-screen pass of a player camera: after the camera has rendered its image, draws it
// through the shader "FilmicResponse" into the final image in one pass. Until that shader loads and
// compiles the image is copied unchanged, and the load is tried again on the next image.
class FilmicCamera : public engine::Component {
public:
    static constexpr const char* ShaderName = "FilmicResponse";

    FilmicCamera();
    ~FilmicCamera() override;

    // The pass over one rendered image of the camera.
    void RenderImage(engine::RenderTexture& source, engine::RenderTexture& destination);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Made from the shader at the first image that finds it; null until then.
    std::unique_ptr<engine::Material> material;

private:
    bool TryMakeMaterial();
};

}  // namespace KagiroRacing
