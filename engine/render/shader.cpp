#include "engine/render/shader.h"

#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "engine/core/log.h"
#include "engine/render/asset_path.h"
#include "engine/render/gl_util.h"

namespace engine {
namespace {
// Owns the shaders that Find hands out as raw pointers. Names that failed are kept too, so a
// repeated Find neither searches the disk nor logs again until UnloadAll.
struct Registry {
    std::map<std::string, std::unique_ptr<Shader>, std::less<>> shaders;
    std::set<std::string, std::less<>> missing;
};
Registry& Reg() {
    static Registry r;
    return r;
}

// Also what ends a circular include: the outer text is depth 0, and an include line met in text at
// depth 8 fails.
constexpr int MaxIncludeDepth = 8;

// Replaces each `#pragma include "file"` line with shaders/include/<file> from the assets, whose own
// includes are expanded too. Line numbers of the including text are kept for the compiler's messages.
// False with the reason when a file is missing or the includes go round.
bool ExpandIncludes(std::string& src, std::string& error, int depth = 0) {
    std::istringstream lines(src);
    std::string out, line;
    int number = 0;
    bool changed = false;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string hash, what, file;
        words >> hash >> what;
        if (hash != "#pragma" || what != "include") {
            out += line + "\n";
            continue;
        }
        words >> std::ws;
        // The quote is checked first because std::quoted would also accept a bare word.
        if (words.peek() != '"' || !(words >> std::quoted(file)) || file.empty()) {
            error = "a bad include line: " + line;
            return false;
        }
        if (depth >= MaxIncludeDepth) {
            error = "includes nested too deep at " + file;
            return false;
        }
        std::string path = render_detail::ResolveAsset("shaders/include/" + file, {""});
        std::ifstream in(path);
        if (path.empty() || !in) {
            error = "a missing include " + file;
            return false;
        }
        std::string included((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Expanded before it is appended, so a failure at any depth leaves the caller's src as it
        // was, with error already set.
        if (!ExpandIncludes(included, error, depth + 1)) return false;
        out += included;
        // The #line directive below must start on a line of its own.
        if (!included.empty() && included.back() != '\n') out += "\n";
        out += "#line " + std::to_string(number + 1) + "\n";
        changed = true;
    }
    if (changed) src = std::move(out);
    return true;
}
}  // namespace

Shader::~Shader() {
    ReleaseGpuObjects();
}

Shader* Shader::Find(std::string_view name) {
    auto& reg = Reg();
    if (auto it = reg.shaders.find(name); it != reg.shaders.end()) return it->second.get();
    if (reg.missing.count(name)) return nullptr;
    std::string path = render_detail::ResolveAsset(std::string("shaders/") + std::string(name), {".glsl"});
    std::ifstream in(path);
    if (path.empty() || !in) {
        Log::Warning("Shader: no shader named " + std::string(name));
        reg.missing.emplace(name);
        return nullptr;
    }
    std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "#pragma source Other": Other's program with this file's render state pragmas, which come later
    // and so win.
    std::istringstream lines(src);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string hash, what, base;
        words >> hash >> what >> base;
        if (hash != "#pragma" || what != "source") continue;
        std::string basePath = render_detail::ResolveAsset("shaders/" + base, {".glsl"});
        std::ifstream baseIn(basePath);
        // A shader naming itself as its source is refused like a missing one.
        if (basePath.empty() || base == name || !baseIn) {
            Log::Warning("Shader: " + std::string(name) + " names a missing source shader " + base);
            reg.missing.emplace(name);
            return nullptr;
        }
        std::string baseSrc((std::istreambuf_iterator<char>(baseIn)), std::istreambuf_iterator<char>());
        src = baseSrc + "\n" + src;
        // Only the first source line is followed. The scan reads a copy of the original text, so a
        // source line inside the base has no effect.
        break;
    }
    // Runs after the base is joined on, so the includes of both texts are expanded.
    if (std::string error; !ExpandIncludes(src, error)) {
        Log::Error("Shader: " + std::string(name) + " has " + error);
        reg.missing.emplace(name);
        return nullptr;
    }
    auto shader = FromSource(std::string(name), std::move(src));
    Shader* raw = shader.get();
    reg.shaders.emplace(std::string(name), std::move(shader));
    return raw;
}

// The caller owns the result. It is not registered, so Find, Loaded and WarmupAllShaders do not
// see it.
std::unique_ptr<Shader> Shader::FromSource(std::string name, std::string source) {
    std::unique_ptr<Shader> s(new Shader());
    s->name_ = std::move(name);
    s->source_ = std::move(source);
    s->Parse();
    return s;
}

std::vector<Shader*> Shader::Loaded() {
    std::vector<Shader*> out;
    for (auto& [n, s] : Reg().shaders) out.push_back(s.get());
    return out;
}

void Shader::WarmupAllShaders() {
    for (Shader* s : Loaded()) s->Warmup();
}

// Destroys the registered shaders and their GL programs, so pointers from Find must not be used
// afterwards. Names that failed may be tried again.
void Shader::UnloadAll() {
    Reg().shaders.clear();
    Reg().missing.clear();
}

// Later lines override earlier ones, except that keywords add up. An unknown blend word means
// opaque, and an unknown cull word means back.
void Shader::Parse() {
    std::istringstream in(source_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string hash, what;
        words >> hash >> what;
        if (hash != "#pragma") continue;
        std::string value;
        if (what == "queue") {
            words >> queue_;
        } else if (what == "blend") {
            words >> value;
            blend_ = value == "alpha"           ? BlendMode::Alpha
                     : value == "additive"      ? BlendMode::Additive
                     : value == "premultiplied" ? BlendMode::Premultiplied
                                                : BlendMode::Opaque;
        } else if (what == "zwrite") {
            words >> value;
            zwrite_ = value != "off";
        } else if (what == "cull") {
            words >> value;
            cull_ = value == "off" ? CullMode::Off : value == "front" ? CullMode::Front : CullMode::Back;
        } else if (what == "keywords") {
            while (words >> value) keywords_.insert(value);
        }
    }
}

std::string Shader::VariantKey(const std::set<std::string>& keywords) const {
    std::string key;
    WriteKey(key, keywords, nullptr);
    return key;
}

// Walks the declared keywords, so undeclared ones drop out and sets that differ only in those
// share a variant. If only FOG is declared, {FOG, GLOW} gives "FOG"; no match gives an empty key.
void Shader::WriteKey(std::string& key, const std::set<std::string>& keywords, const char* extra,
                      const char* extra2) const {
    key.clear();
    for (const auto& k : keywords_)
        if (keywords.count(k) || (extra && k == extra) || (extra2 && k == extra2)) {
            if (!key.empty()) key += ' ';
            key += k;
        }
}

std::string Shader::StageSource(bool vertex, GlslDialect dialect,
                                const std::set<std::string>& keywords) const {
    // GLSL wants #version ahead of everything else. The ES header sets precisions because that
    // dialect has no default for fragment floats or shadow samplers.
    std::string out = dialect == GlslDialect::Es300
                          ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                            "precision highp sampler2DShadow;\n"
                          : "#version 330 core\n";
    out += vertex ? "#define VERTEX 1\n" : "#define FRAGMENT 1\n";
    for (const auto& k : keywords)
        if (keywords_.count(k)) out += "#define " + k + " 1\n";
    // Restarts the count after the generated header, so compiler messages refer to lines of
    // source_.
    out += "#line 1\n";
    out += source_;
    return out;
}

void Shader::RequestVariant(const std::set<std::string>& keywords) {
    // Only reserves the entry, leaving an existing one alone; Warmup compiles it later.
    variants_.try_emplace(VariantKey(keywords));
}

void Shader::ForgetIfContextChanged() {
    if (!gl::ContextChanged(glGeneration_)) return;
    // Ids from the old context are zeroed, not deleted, since the new context may use the same
    // numbers for other programs. The entries stay, so the variants compile again when next asked
    // for.
    for (auto& [k, v] : variants_) {
        v.program = 0;
        v.tried = false;
        v.uniforms.clear();
        v.lists.clear();
    }
    byProgram_.clear();
}

uint32_t Shader::Program(const std::set<std::string>& keywords) {
    return Program(keywords, nullptr);
}

uint32_t Shader::Program(const std::set<std::string>& keywords, const char* extra, const char* extra2) {
    ForgetIfContextChanged();
    // The variant's key, in a buffer kept from draw to draw.
    thread_local std::string key;
    WriteKey(key, keywords, extra, extra2);
    auto found = variants_.find(key);
    if (found == variants_.end()) found = variants_.emplace(key, Variant{}).first;
    Variant& v = found->second;
    // Without GL the variant stays untried, so it can still compile once a context exists.
    if (v.tried || !gl::Active()) return v.program;
    // Set before compiling, so a broken variant logs once and then returns 0, instead of compiling
    // again at each draw.
    v.tried = true;
    std::set<std::string> all = keywords;
    if (extra) all.emplace(extra);
    if (extra2) all.emplace(extra2);
    std::string log;
    v.program = gl::CreateProgram(StageSource(true, GlslDialect::Gl330Core, all),
                                  StageSource(false, GlslDialect::Gl330Core, all), log);
    if (!v.program) {
        error_ = log;
        Log::Error("Shader " + name_ + " [" + VariantKey(all) + "] failed: " + log);
    } else {
        // Points into variants_, so an entry erased there must leave this map as well.
        byProgram_[v.program] = &v;
    }
    return v.program;
}

bool Shader::IsSupported() {
    if (source_.find("VERTEX") == std::string::npos || source_.find("FRAGMENT") == std::string::npos)
        return false;
    // Without GL the answer rests on the text alone; with it, the variant without keywords must
    // compile.
    if (!gl::Active()) return true;
    return Program({}) != 0;
}

void Shader::Warmup() {
    if (!gl::Active()) return;
    std::vector<std::string> keys;
    // Keys are copied because Program may add to variants_ during the loop. Splitting "A B" at the
    // space gives back the set that leads to the same key.
    for (auto& [k, v] : variants_) keys.push_back(k);
    for (const auto& k : keys) {
        std::set<std::string> kw;
        std::istringstream in(k);
        std::string w;
        while (in >> w) kw.insert(w);
        Program(kw);
    }
}

int Shader::CompiledVariantCount() const {
    int n = 0;
    for (auto& [k, v] : variants_) n += v.program != 0;
    return n;
}

int Shader::UniformLocation(uint32_t program, const char* name) {
    auto it = byProgram_.find(program);
    if (it == byProgram_.end()) return -1;
    auto& u = it->second->uniforms;
    if (auto f = u.find(name); f != u.end()) return f->second;
    int loc = glGetUniformLocation(program, name);
    Graphics::CountGlCall();
    // A location of -1 is cached too, so a name the program lacks is asked for once.
    u.emplace(name, loc);
    return loc;
}

const int* Shader::UniformLocations(uint32_t program, std::span<const char* const> names) {
    auto it = byProgram_.find(program);
    if (it == byProgram_.end()) return nullptr;
    // Cached by the address of the name array, not its contents: pass a fixed array that lives on,
    // as only a change of length rebuilds the list. The returned pointer lasts until the lists are
    // cleared.
    std::vector<int>& list = it->second->lists[names.data()];
    if (list.size() != names.size()) {
        list.clear();
        for (const char* name : names) list.push_back(UniformLocation(program, name));
    }
    return list.data();
}

void Shader::ReleaseGpuObjects() {
    // Must come first, so that ids from a lost context are not deleted in the current one.
    ForgetIfContextChanged();
    for (auto& [k, v] : variants_) {
        gl::DeleteProgram(v.program);
        v.tried = false;
        v.uniforms.clear();
        v.lists.clear();
    }
    byProgram_.clear();
}

void ShaderVariantCollection::Add(Shader* shader, std::set<std::string> keywords) {
    if (!shader) return;
    shader->RequestVariant(keywords);
    entries_.emplace_back(shader, std::move(keywords));
    // The new entry may not be compiled yet, so an earlier WarmUp no longer counts.
    warmedUp_ = false;
}

int ShaderVariantCollection::ShaderCount() const {
    std::set<Shader*> s;
    for (auto& e : entries_) s.insert(e.first);
    return static_cast<int>(s.size());
}

void ShaderVariantCollection::WarmUp() {
    bool all = gl::Active();
    // Program stands left of the &&, so the remaining variants still compile after one has failed.
    for (auto& [shader, kw] : entries_) all = shader->Program(kw) != 0 && all;
    warmedUp_ = all;
}

}  // namespace engine
