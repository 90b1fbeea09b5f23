/*
 * Stores named properties and resolves them, together with the shader, into the render state for a
 * draw. Setters write into maps keyed by name, and getters return a default for a name that was
 * never set. The state methods first look for an override such as "_DstBlend" or "_Cull" among the
 * floats, then ask the shader, and without a shader use opaque defaults. Nothing resolved is
 * cached, so a changed property takes effect at the next query.
 */
#include "engine/render/material.h"

#include "engine/core/log.h"

namespace engine {

namespace {
Shader* OrFallback(Shader* shader) {
    if (shader) return shader;
    Log::Warning("Material: no shader; using Unlit");
    return Shader::Find("Unlit");
}
}  // namespace

Material::Material(Shader* shader) : shader_(OrFallback(shader)) {
    if (shader_) name_ = shader_->Name();
}

// The copy makes its own life_ token instead of sharing the other's, so the two lifetimes stay
// separate.
Material::Material(const Material& other) : name_(other.name_), shader_(other.shader_) {
    CopyPropertiesFrom(other);
}

Material::~Material() = default;

void Material::SetShader(Shader* shader) {
    if (shader) shader_ = shader;
}

// Replaces the maps as a whole, so properties found only here are lost; name and shader stay as
// they are.
void Material::CopyPropertiesFrom(const Material& other) {
    floats_ = other.floats_;
    vectors_ = other.vectors_;
    textures_ = other.textures_;
    keywords_ = other.keywords_;
    queue_ = other.queue_;
    instancing_ = other.instancing_;
}

void Material::SetFloat(std::string_view name, float value) {
    floats_[std::string(name)] = value;
}
float Material::GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}
void Material::SetVector(std::string_view name, Vector4 value) {
    vectors_[std::string(name)] = value;
}
Vector4 Material::GetVector(std::string_view name) const {
    auto it = vectors_.find(name);
    if (it != vectors_.end()) return it->second;
    return name == "_Color" ? Vector4(1, 1, 1, 1) : Vector4();
}
void Material::SetTexture(std::string_view name, Texture* texture) {
    textures_[std::string(name)].texture = texture;
}
Texture* Material::GetTexture(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second.texture.Get();
}
// Creates the slot when it is missing, so HasProperty is true afterwards even though no texture
// was set.
void Material::SetTextureScale(std::string_view name, Vector2 scale) {
    textures_[std::string(name)].scale = scale;
}
Vector2 Material::GetTextureScale(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? Vector2::One() : it->second.scale;
}
void Material::SetTextureOffset(std::string_view name, Vector2 offset) {
    textures_[std::string(name)].offset = offset;
}
Vector2 Material::GetTextureOffset(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? Vector2::Zero() : it->second.offset;
}
bool Material::HasProperty(std::string_view name) const {
    return floats_.count(name) || vectors_.count(name) || textures_.count(name);
}

void Material::EnableKeyword(std::string_view keyword) {
    keywords_.emplace(keyword);
}
void Material::DisableKeyword(std::string_view keyword) {
    // keywords_ has no transparent comparator, unlike the property maps, so the lookup needs a
    // real std::string.
    if (auto it = keywords_.find(std::string(keyword)); it != keywords_.end()) keywords_.erase(it);
}
bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return keywords_.count(std::string(keyword)) > 0;
}

// An explicit queue wins, then "_DstBlend", then the shader. With "_DstBlend" 10 and no queue set,
// an opaque shader's material still sorts as Transparent; with 0 it keeps the shader's queue.
int Material::RenderQueueValue() const {
    if (queue_ >= 0) return queue_;
    if (floats_.count("_DstBlend")) {
        auto d = static_cast<int>(GetFloat("_DstBlend"));
        if (d == static_cast<int>(BlendFactor::One) || d == static_cast<int>(BlendFactor::OneMinusSrcAlpha))
            return RenderQueue::Transparent;
    }
    return shader_ ? shader_->RenderQueueValue() : RenderQueue::Geometry;
}

BlendFactor Material::SrcBlend() const {
    if (floats_.count("_SrcBlend")) return static_cast<BlendFactor>(static_cast<int>(GetFloat("_SrcBlend")));
    BlendMode m = shader_ ? shader_->Blend() : BlendMode::Opaque;
    // A material that sets only "_DstBlend" gets SrcAlpha as its source: 10 alone gives SrcAlpha
    // with OneMinusSrcAlpha, the usual alpha blend. Premultiplied shaders fall through to One,
    // since their colour already contains alpha.
    if (floats_.count("_DstBlend") || m == BlendMode::Alpha || m == BlendMode::Additive)
        return BlendFactor::SrcAlpha;
    return BlendFactor::One;
}

BlendFactor Material::DstBlend() const {
    if (floats_.count("_DstBlend")) {
        int d = static_cast<int>(GetFloat("_DstBlend"));
        // Numbers outside the enum become Zero, so 11 acts like 0.
        if (d < 0 || d > 10) d = 0;
        return static_cast<BlendFactor>(d);
    }
    switch (shader_ ? shader_->Blend() : BlendMode::Opaque) {
        case BlendMode::Alpha:
            return BlendFactor::OneMinusSrcAlpha;
        case BlendMode::Premultiplied:
            return BlendFactor::OneMinusSrcAlpha;
        case BlendMode::Additive:
            return BlendFactor::One;
        case BlendMode::Opaque:
            break;
    }
    return BlendFactor::Zero;
}

// One and Zero write the source colour unchanged, which is the same as no blending; a
// premultiplied shader has One as well but still blends through its destination factor.
bool Material::Blends() const {
    return !(SrcBlend() == BlendFactor::One && DstBlend() == BlendFactor::Zero);
}

bool Material::ZWrite() const {
    if (floats_.count("_ZWrite")) return GetFloat("_ZWrite") != 0.0f;
    return shader_ ? shader_->ZWrite() : true;
}

CullMode Material::Cull() const {
    if (floats_.count("_Cull")) {
        int c = static_cast<int>(GetFloat("_Cull"));
        // The float is truncated first, and values other than 0 and 1 cull back faces.
        return c == 0 ? CullMode::Off : c == 1 ? CullMode::Front : CullMode::Back;
    }
    return shader_ ? shader_->Cull() : CullMode::Back;
}

}  // namespace engine
