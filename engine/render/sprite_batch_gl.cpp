/*
 * Turns the queued quads into indexed GL draws. Draw creates a vertex array, a vertex buffer and
 * an index buffer when it has none, refills the vertex buffer on each call and issues one
 * glDrawElements per run of equal texture pointers. The GL names are file-level state tied to one
 * context, so Draw and Release both call ForgetIfContextChanged before using them.
 */
#include "engine/render/sprite_batch_gl.h"

#include "engine/render/gl_util.h"
#include "engine/render/shader.h"
#include "engine/render/texture2d.h"

namespace engine::sprite_gl {
namespace {
uint32_t vao = 0, vbo = 0, ibo = 0;
size_t iboQuads = 0;
int generation = 0;
void ForgetIfContextChanged() {
    // Names from an old context mean nothing in the new one, so they are dropped without deletion.
    // iboQuads must go with them, or Draw would skip filling the new index buffer.
    if (gl::ContextChanged(generation)) vao = vbo = ibo = 0, iboQuads = 0;
}
}  // namespace

int Draw(const std::vector<SpriteBatch::Vertex>& vertices, const std::vector<Texture*>& textures, int width,
         int height) {
    Shader* shader = Shader::Find("GUI2D");
    if (!shader || width <= 0 || height <= 0) return 0;
    uint32_t program = shader->Program({});
    if (!program) return 0;
    ForgetIfContextChanged();
    if (!vao) {
        vao = gl::CreateVertexArray();
        vbo = gl::CreateBuffer();
        ibo = gl::CreateBuffer();
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        constexpr GLsizei stride = sizeof(SpriteBatch::Vertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteBatch::Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteBatch::Vertex, uv)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteBatch::Vertex, color)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteBatch::Vertex, clip)));
        // The vertex array records this binding, so it has to happen while vao is bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        Graphics::CountGlCall(12);
    }
    glBindVertexArray(vao);
    size_t quads = textures.size();
    // The indices depend only on the quad count, so a smaller batch reuses the front of the
    // buffer. Quad 1 gets 4, 5, 6, 4, 6, 7.
    if (quads > iboQuads) {
        std::vector<uint32_t> idx;
        idx.reserve(quads * 6);
        for (uint32_t q = 0; q < quads; ++q)
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(q * 4 + k);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * 4, idx.data(), GL_DYNAMIC_DRAW);
        iboQuads = quads;
        Graphics::CountGlCall(2);
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(SpriteBatch::Vertex), vertices.data(),
                 GL_STREAM_DRAW);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha has its own source factor of one so coverage accumulates: 0.5 over 0.5 gives 0.75,
    // where GL_SRC_ALPHA would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glUniform2f(shader->UniformLocation(program, "_ScreenSize"), static_cast<float>(width),
                static_cast<float>(height));
    glUniform1i(shader->UniformLocation(program, "_MainTex"), 0);
    glActiveTexture(GL_TEXTURE0);
    Graphics::CountGlCall(11);
    int draws = 0;
    size_t start = 0;
    while (start < quads) {
        // Only neighbours merge, which keeps the submission order: textures A, A, B, A take three
        // draws.
        size_t end = start + 1;
        while (end < quads && textures[end] == textures[start]) ++end;
        Texture* tex = textures[start] ? textures[start] : Texture2D::White();
        glBindTexture(GL_TEXTURE_2D, tex->GlHandle());
        // The last argument is a byte offset into the index buffer: a run starting at quad 2
        // begins at 2 * 6 * 4 = 48.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>((end - start) * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(start * 6 * sizeof(uint32_t)));
        Graphics::CountGlCall(2);
        ++draws;
        start = end;
    }
    glBindVertexArray(0);
    // glClear obeys the depth mask, so leaving it off would block later depth clears.
    glDepthMask(GL_TRUE);
    Graphics::CountGlCall(2);
    return draws;
}

void Release() {
    ForgetIfContextChanged();
    gl::DeleteVertexArray(vao);
    gl::DeleteBuffer(vbo);
    gl::DeleteBuffer(ibo);
    iboQuads = 0;
}

}  // namespace engine::sprite_gl
