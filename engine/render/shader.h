#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class GlslDialect { Gl330Core, Es300 };
enum class BlendMode { Opaque, Alpha, Additive, Premultiplied };
enum class CullMode { Off, Front, Back };

// Render queue bands.
namespace RenderQueue {
inline constexpr int Background = 1000;
inline constexpr int Geometry = 2000;
inline constexpr int AlphaTest = 2450;
inline constexpr int Transparent = 3000;
inline constexpr int Overlay = 4000;
}  // namespace RenderQueue

// A GLSL program loaded by name from the assets ("shaders/<name>.glsl"). One file holds both stages
// between "#ifdef VERTEX" and "#ifdef FRAGMENT"; the version header ("#version 330 core" or
// "#version 300 es" with precisions) and the keyword defines are prepended when a variant is compiled.
// Directives in the file: "#pragma queue N", "#pragma blend alpha|additive|premultiplied",
// "#pragma zwrite off", "#pragma cull off|front", "#pragma keywords A B ...". Loaded by name, a file may
// also hold "#pragma source Other" (Other's program under this file's directives) and
// `#pragma include "file.glsl"` (the text of shaders/include/file.glsl in place of the line).
// Each keyword variant is compiled once, on first use or at warm-up.
class Shader {
public:
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Loaded and cached by name; null (logged once) when there is no such shader file.
    static Shader* Find(std::string_view name);
    // A shader from source text (tests and generated shaders); owned by the caller.
    static std::unique_ptr<Shader> FromSource(std::string name, std::string source);
    // Compiles every variant used so far of every loaded shader.
    static void WarmupAllShaders();
    static void UnloadAll();  // frees every cached shader program
    static std::vector<Shader*> Loaded();

    const std::string& Name() const { return name_; }
    // The base variant compiles on this device (always true on the null device once parsed).
    bool IsSupported();
    int RenderQueueValue() const { return queue_; }
    BlendMode Blend() const { return blend_; }
    bool ZWrite() const { return zwrite_; }
    CullMode Cull() const { return cull_; }
    const std::set<std::string>& DeclaredKeywords() const { return keywords_; }

    // Full source of one stage of a variant (keywords not declared by the shader are ignored).
    std::string StageSource(bool vertex, GlslDialect dialect, const std::set<std::string>& keywords) const;
    // The variant key used for these keywords: the declared ones, sorted, space separated.
    std::string VariantKey(const std::set<std::string>& keywords) const;

    // GL program of a variant, compiling it on first use; 0 on failure or the null device.
    uint32_t Program(const std::set<std::string>& keywords);
    // The same for the keywords plus one or two more (null for none), without copying them.
    uint32_t Program(const std::set<std::string>& keywords, const char* extra, const char* extra2 = nullptr);
    // Records a variant for warm-up without compiling.
    void RequestVariant(const std::set<std::string>& keywords);
    void Warmup();
    int CompiledVariantCount() const;
    const std::string& LastError() const { return error_; }
    // Uniform location in a program (cached).
    int UniformLocation(uint32_t program, const char* name);
    // The locations in a program of a fixed list of names (an array that lives as long as the program, looked up
    // by where it lies), found on first use: -1 for a name the program lacks; null for a program not of this
    // shader.
    const int* UniformLocations(uint32_t program, std::span<const char* const> names);

    // Frees the GL programs (they are rebuilt on demand).
    void ReleaseGpuObjects();

private:
    // The key of the declared keywords among keywords (and extra, null for none), sorted, space separated.
    void WriteKey(std::string& key, const std::set<std::string>& keywords, const char* extra,
                  const char* extra2 = nullptr) const;
    Shader() = default;
    void Parse();
    std::string name_, source_, error_;
    int queue_ = 2000;
    BlendMode blend_ = BlendMode::Opaque;
    bool zwrite_ = true;
    CullMode cull_ = CullMode::Back;
    std::set<std::string> keywords_;
    struct Variant {
        uint32_t program = 0;
        bool tried = false;
        std::map<std::string, int, std::less<>> uniforms;
        std::map<const char* const*, std::vector<int>> lists;  // UniformLocations, by the list's address
    };
    std::map<std::string, Variant> variants_;
    std::map<uint32_t, Variant*> byProgram_;
    int glGeneration_ = 0;
    void ForgetIfContextChanged();
};

// A set of shader variants to compile ahead of their first use.
class ShaderVariantCollection {
public:
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    void Add(Shader* shader, std::set<std::string> keywords = {});
    void Clear() { entries_.clear(); }
    int ShaderCount() const;
    int VariantCount() const {
        return static_cast<int>(entries_.size());
    }  // True after WarmUp compiled every variant (never on the null device).
    bool IsWarmedUp() const { return warmedUp_; }
    void WarmUp();

private:
    std::vector<std::pair<Shader*, std::set<std::string>>> entries_;
    bool warmedUp_ = false;
    std::string name_;
};

}  // namespace engine
