/*
 * Adds a full-screen pass to the camera on the same object. OnEnable registers a callback with the
 * camera and OnDisable takes it away; the callback draws through a material that is made when
 * first needed.
 */
#include "presentation/filmic_camera.h"

#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"

namespace KagiroRacing {

// Both are defined here because deleting the material needs its full type, which the header only
// declares.
FilmicCamera::FilmicCamera() = default;
FilmicCamera::~FilmicCamera() = default;

void FilmicCamera::OnEnable() {
    if (engine::Camera* camera = GetComponent<engine::Camera>())
        camera->SetPostProcess(
            [this](engine::RenderTexture& source, engine::RenderTexture& destination) {
                RenderImage(source, destination);
            });
}

void FilmicCamera::OnDisable() {
    // The callback points to this component, so it must go when the component is disabled.
    if (engine::Camera* camera = GetComponent<engine::Camera>()) camera->SetPostProcess({});
}

void FilmicCamera::OnDestroy() {
    material.reset();
}

bool FilmicCamera::TryMakeMaterial() {
    // Once made, the material is reused and the shader is not looked up again.
    if (material != nullptr) return true;
    engine::Shader* shader = engine::Shader::Find(ShaderName);
    if (shader == nullptr || !shader->IsSupported()) return false;
    material = std::make_unique<engine::Material>(shader);
    material->SetName(std::string(ShaderName) + " pass");
    return true;
}

void FilmicCamera::RenderImage(engine::RenderTexture& source, engine::RenderTexture& destination) {
    engine::Graphics::Blit(&source, &destination, TryMakeMaterial() ? material.get() : nullptr);
}

}  // namespace KagiroRacing
