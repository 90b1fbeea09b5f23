/*
 * Wraps the creation and deletion of GL objects so that the Graphics counters are updated along
 * with them, builds shader programs and sets sampler state. The typed create and delete functions
 * pass their GL entry point to CreateOne or DeleteOne, and DeleteProgram follows the same pattern
 * as the latter. Deleting clears the caller's handle, so a second delete does nothing. Creating,
 * compiling and sampler calls need a current GL context.
 */
#include "engine/render/gl_util.h"

#include <algorithm>

#include "engine/render/quality.h"

namespace engine::gl {
namespace {
template <class Gen>
GLuint CreateOne(GlObjectKind kind, Gen gen) {
    GLuint h = 0;
    gen(1, &h);
    Graphics::CountGlCall();
    if (h) Graphics::TrackCreated(kind);
    return h;
}
template <class Del>
void DeleteOne(GlObjectKind kind, uint32_t& h, Del del) {
    if (!h) return;
    // Without active GL the handle is only cleared; nothing is deleted or counted.
    if (Active()) {
        GLuint name = h;
        del(1, &name);
        Graphics::CountGlCall();
        Graphics::TrackDeleted(kind);
    }
    h = 0;
}
}  // namespace

GLuint CreateTexture() {
    return CreateOne(GlObjectKind::Texture, glGenTextures);
}
void DeleteTexture(uint32_t& h) {
    DeleteOne(GlObjectKind::Texture, h, glDeleteTextures);
}
GLuint CreateBuffer() {
    return CreateOne(GlObjectKind::Buffer, glGenBuffers);
}
void DeleteBuffer(uint32_t& h) {
    DeleteOne(GlObjectKind::Buffer, h, glDeleteBuffers);
}
GLuint CreateVertexArray() {
    return CreateOne(GlObjectKind::VertexArray, glGenVertexArrays);
}
void DeleteVertexArray(uint32_t& h) {
    DeleteOne(GlObjectKind::VertexArray, h, glDeleteVertexArrays);
}
GLuint CreateFramebuffer() {
    return CreateOne(GlObjectKind::Framebuffer, glGenFramebuffers);
}
void DeleteFramebuffer(uint32_t& h) {
    DeleteOne(GlObjectKind::Framebuffer, h, glDeleteFramebuffers);
}
GLuint CreateRenderbuffer() {
    return CreateOne(GlObjectKind::Renderbuffer, glGenRenderbuffers);
}
void DeleteRenderbuffer(uint32_t& h) {
    DeleteOne(GlObjectKind::Renderbuffer, h, glDeleteRenderbuffers);
}

namespace {
// Compiles one stage and returns its shader even on failure, so the caller can delete it; failure
// shows as text appended to log.
GLuint CompileStage(GLenum type, const std::string& src, std::string& log) {
    GLuint s = glCreateShader(type);
    Graphics::TrackCreated(GlObjectKind::Shader);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    Graphics::CountGlCall(3);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[4096];
        GLsizei n = 0;
        glGetShaderInfoLog(s, sizeof buf, &n, buf);
        // The stage prefix keeps log non-empty even if the driver gives no message, and
        // CreateProgram relies on that to spot a failure.
        log += std::string(type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + std::string(buf, n);
    }
    return s;
}
}  // namespace

// Returns 0 on failure, with the reason in log. Both stages are compiled before log is checked, so
// errors from both are reported together.
GLuint CreateProgram(const std::string& vertex, const std::string& fragment, std::string& log) {
    log.clear();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, log);
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragment, log);
    GLuint prog = 0;
    if (log.empty()) {
        prog = glCreateProgram();
        Graphics::TrackCreated(GlObjectKind::Program);
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        glLinkProgram(prog);
        Graphics::CountGlCall(4);
        GLint ok = 0;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buf[4096];
            GLsizei n = 0;
            glGetProgramInfoLog(prog, sizeof buf, &n, buf);
            log = "link: " + std::string(buf, n);
            // Deleting the program also detaches its shaders, so this path needs no detach calls.
            glDeleteProgram(prog);
            Graphics::TrackDeleted(GlObjectKind::Program);
            prog = 0;
        } else {
            // A shader deleted while attached lives on until the program lets go of it; detaching
            // first lets the deletes below free both now.
            glDetachShader(prog, vs);
            glDetachShader(prog, fs);
        }
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    Graphics::TrackDeleted(GlObjectKind::Shader, 2);
    return prog;
}

void DeleteProgram(uint32_t& h) {
    if (!h) return;
    if (Active()) {
        glDeleteProgram(h);
        Graphics::CountGlCall();
        Graphics::TrackDeleted(GlObjectKind::Program);
    }
    h = 0;
}

// Sets filter, wrap and anisotropy on the texture currently bound to target, so the caller must
// bind it first.
void ApplySampler(GLenum target, FilterMode filter, TextureWrapMode wrap, int aniso, bool hasMips) {
    GLint mag = filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
    GLint min = mag;
    // A mipmap filter makes a texture without mipmaps incomplete, so the plain filter stays when
    // there are none.
    if (hasMips)
        min = filter == FilterMode::Point      ? GL_NEAREST_MIPMAP_NEAREST
              : filter == FilterMode::Bilinear ? GL_LINEAR_MIPMAP_NEAREST
                                               : GL_LINEAR_MIPMAP_LINEAR;
    GLint w = wrap == TextureWrapMode::Repeat   ? GL_REPEAT
              : wrap == TextureWrapMode::Mirror ? GL_MIRRORED_REPEAT
                                                : GL_CLAMP_TO_EDGE;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, w);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, w);
    if (target == GL_TEXTURE_CUBE_MAP) glTexParameteri(target, GL_TEXTURE_WRAP_R, w);
    Graphics::CountGlCall(4);
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        float level = 1.0f;
        switch (Quality::Anisotropic()) {
            case AnisotropicFiltering::Disable:
                level = 1.0f;
                break;
            case AnisotropicFiltering::Enable:
                level = static_cast<float>(std::max(1, aniso));
                break;
            case AnisotropicFiltering::ForceEnable:
                // Forcing raises low settings: an aniso of 2 becomes 9 here, and a quality cap of
                // 4 would then bring it down to 4.
                level = static_cast<float>(std::clamp(aniso, 9, 16));
                break;
        }
        // Level 1 means no anisotropy, and the limit stays there if the query writes nothing.
        GLfloat maxLevel = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxLevel);
        level = std::min(level, static_cast<float>(Quality::MaxAnisotropy()));
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(level, maxLevel));
        Graphics::CountGlCall(2);
    }
}

}  // namespace engine::gl
