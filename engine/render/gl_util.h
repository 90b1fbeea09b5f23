#pragma once

// GL helpers shared by the render objects. Only included by .cpp files of engine/render.
#include <epoxy/gl.h>

#include <cstdint>
#include <string>

#include "engine/render/graphics.h"
#include "engine/render/texture.h"

namespace engine::gl {

// True when a GL context is current and calls may be made.
inline bool Active() {
    return !Graphics::IsNullDevice();
}

// True (and generation brought up to date) when names recorded under generation belong to a context that
// is gone: the caller forgets them without deleting.
inline bool ContextChanged(int& generation) {
    int now = Graphics::ContextGeneration();
    if (generation == now) return false;
    generation = now;
    return true;
}
GLuint CreateTexture();
void DeleteTexture(uint32_t& handle);
GLuint CreateBuffer();
void DeleteBuffer(uint32_t& handle);
GLuint CreateVertexArray();
void DeleteVertexArray(uint32_t& handle);
GLuint CreateFramebuffer();
void DeleteFramebuffer(uint32_t& handle);
GLuint CreateRenderbuffer();
void DeleteRenderbuffer(uint32_t& handle);
// Compiles and links a program; empty log on success.
GLuint CreateProgram(const std::string& vertex, const std::string& fragment, std::string& log);
void DeleteProgram(uint32_t& handle);

// Sampler state on the bound texture of target.
void ApplySampler(GLenum target, FilterMode filter, TextureWrapMode wrap, int aniso, bool hasMips);

}  // namespace engine::gl
