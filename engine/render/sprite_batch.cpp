/*
 * Collects GUI quads between flushes in one process-wide State. DrawQuad appends four transformed
 * vertices and one texture pointer, and Flush hands both arrays to sprite_gl::Draw and then
 * empties them. The matrix and clip are baked into the vertices at submission, so a later
 * SetMatrix or SetClipRect leaves queued quads as they were.
 */
#include "engine/render/sprite_batch.h"

#include "engine/render/gl_util.h"
#include "engine/render/sprite_batch_gl.h"
#include "engine/render/texture2d.h"

namespace engine {
namespace {
struct State {
    Matrix4x4 matrix = Matrix4x4::Identity();
    std::optional<Rect> clip;
    std::vector<SpriteBatch::Vertex> vertices;
    std::vector<Texture*> textures;  // one per quad
    int lastQuads = 0;
    int lastDraws = 0;
};
State& S() {
    static State s;
    return s;
}
Vector2 Apply(const Matrix4x4& m, Vector2 p) {
    Vector3 r = m.MultiplyPoint3x4(Vector3(p.x, p.y, 0.0f));
    return {r.x, r.y};
}
}  // namespace

void SpriteBatch::SetMatrix(const Matrix4x4& matrix) {
    S().matrix = matrix;
}
const Matrix4x4& SpriteBatch::GetMatrix() {
    return S().matrix;
}
void SpriteBatch::SetClipRect(std::optional<Rect> clip) {
    S().clip = clip;
}
std::optional<Rect> SpriteBatch::ClipRect() {
    return S().clip;
}

void SpriteBatch::DrawQuad(const Rect& rect, Texture* texture, const Rect& uv, Color color) {
    Vector2 corners[4] = {
        {rect.x, rect.y}, {rect.XMax(), rect.y}, {rect.XMax(), rect.YMax()}, {rect.x, rect.YMax()}};
    // V runs against screen y: with uv (0, 0, 1, 1) the top-left corner samples (0, 1) and the
    // bottom-left (0, 0).
    Vector2 uvs[4] = {{uv.x, uv.YMax()}, {uv.XMax(), uv.YMax()}, {uv.XMax(), uv.y}, {uv.x, uv.y}};
    Color colors[4] = {color, color, color, color};
    DrawQuad(corners, uvs, texture, colors);
}

void SpriteBatch::DrawQuad(const Vector2 corners[4], const Vector2 uvs[4], Texture* texture,
                           const Color colors[4]) {
    State& s = S();
    // With no clip set, a rect from -1e9 to 1e9 on both axes stands in, so clipped and unclipped
    // quads share one vertex format.
    Rect clip = s.clip.value_or(Rect(-1e9f, -1e9f, 2e9f, 2e9f));
    for (int i = 0; i < 4; ++i) s.vertices.push_back({Apply(s.matrix, corners[i]), uvs[i], colors[i], clip});
    // Only the pointer is kept, so the texture must stay alive until the next Flush.
    s.textures.push_back(texture);
}

int SpriteBatch::PendingQuadCount() {
    return static_cast<int>(S().textures.size());
}
int SpriteBatch::LastFrameQuadCount() {
    return S().lastQuads;
}
int SpriteBatch::LastFrameDrawCalls() {
    return S().lastDraws;
}
const std::vector<SpriteBatch::Vertex>& SpriteBatch::PendingVertices() {
    return S().vertices;
}

void SpriteBatch::Flush(int screenWidth, int screenHeight) {
    State& s = S();
    s.lastQuads = static_cast<int>(s.textures.size());
    s.lastDraws = 0;
    if (gl::Active() && !s.textures.empty())
        s.lastDraws = sprite_gl::Draw(s.vertices, s.textures, screenWidth, screenHeight);
    s.vertices.clear();
    s.textures.clear();
    // State set for one frame's GUI must not leak into the next.
    s.matrix = Matrix4x4::Identity();
    s.clip.reset();
}

void SpriteBatch::ReleaseGpuObjects() {
    sprite_gl::Release();
}

}  // namespace engine
