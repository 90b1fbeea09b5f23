#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/math/vector4.h"
#include "engine/render/resource_ref.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

namespace engine {

// Blend factors of "_SrcBlend" / "_DstBlend" (the numbers materials store).
enum class BlendFactor {
    Zero = 0,
    One = 1,
    DstColor = 2,
    SrcColor = 3,
    OneMinusDstColor = 4,
    SrcAlpha = 5,
    OneMinusSrcColor = 6,
    DstAlpha = 7,
    OneMinusDstAlpha = 8,
    SrcAlphaSaturate = 9,
    OneMinusSrcAlpha = 10,
};

// A shader plus named properties: floats, colours, vectors and textures (with scale and offset), keywords,
// a render queue and render state. "_DstBlend" 1 blends additively, 10 by alpha; "_SrcBlend", "_ZWrite"
// (0/1) and "_Cull" (0 off, 1 front, 2 back) override the shader's state when set.
// Owned by its creator; destroy it explicitly. A missing shader falls back to "Unlit".
class Material {
public:
    explicit Material(Shader* shader);
    // A copy of another material: shader, properties, keywords and queue.
    explicit Material(const Material& other);
    Material& operator=(const Material&) = delete;
    ~Material();

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Shader* GetShader() const { return shader_; }
    // Replaces the shader, keeping the properties.
    void SetShader(Shader* shader);
    void CopyPropertiesFrom(const Material& other);

    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;  // 0 when unset
    void SetInt(std::string_view name, int value) { SetFloat(name, static_cast<float>(value)); }
    void SetColor(std::string_view name, Color value) { SetVector(name, value.ToVector4()); }
    Color GetColor(std::string_view name) const { return Color::FromVector4(GetVector(name)); }
    void SetVector(std::string_view name, Vector4 value);
    Vector4 GetVector(std::string_view name) const;  // "_Color" defaults to white, others to zero
    void SetTexture(std::string_view name, Texture* texture);
    Texture* GetTexture(std::string_view name) const;
    void SetTextureScale(std::string_view name, Vector2 scale);
    Vector2 GetTextureScale(std::string_view name) const;
    void SetTextureOffset(std::string_view name, Vector2 offset);
    Vector2 GetTextureOffset(std::string_view name) const;
    bool HasProperty(std::string_view name) const;

    // Shortcuts for "_Color" and "_MainTex".
    Color GetMainColor() const { return GetColor("_Color"); }
    void SetMainColor(Color c) { SetColor("_Color", c); }
    Texture* MainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(Texture* t) { SetTexture("_MainTex", t); }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    const std::set<std::string>& Keywords() const {
        return keywords_;
    }  // GPU instancing of draws sharing this material (a request; draws are made one by one).
    bool EnableInstancing() const { return instancing_; }
    void SetEnableInstancing(bool on) { instancing_ = on; }

    // -1 = the shader's queue.
    void SetRenderQueue(int queue) { queue_ = queue; }
    int RenderQueueValue() const;
    bool IsTransparent() const { return RenderQueueValue() > RenderQueue::AlphaTest + 50; }

    // Resolved render state.
    BlendFactor SrcBlend() const;
    BlendFactor DstBlend() const;
    bool Blends() const;
    bool ZWrite() const;
    CullMode Cull() const;

    const std::map<std::string, float, std::less<>>& Floats() const { return floats_; }
    const std::map<std::string, Vector4, std::less<>>& Vectors() const { return vectors_; }
    struct TextureSlot {
        ResourceRef<Texture> texture;
        Vector2 scale = Vector2::One();
        Vector2 offset = Vector2::Zero();
    };
    const std::map<std::string, TextureSlot, std::less<>>& Textures() const { return textures_; }
    const std::shared_ptr<LifeToken>& Life() const { return life_; }

private:
    std::string name_;
    Shader* shader_ = nullptr;
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, Vector4, std::less<>> vectors_;
    std::map<std::string, TextureSlot, std::less<>> textures_;
    std::set<std::string> keywords_;
    int queue_ = -1;
    bool instancing_ = false;
    std::shared_ptr<LifeToken> life_ = std::make_shared<LifeToken>();
};

}  // namespace engine
