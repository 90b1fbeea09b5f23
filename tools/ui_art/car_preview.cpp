/*
 * Draws car meshes with a small software rasteriser and lays the result on a vector canvas. The
 * meshes are walked twice: once to find the bounds that fix scale and offset, then to fill a
 * colour and a depth buffer larger than the canvas. Both passes go through the same view rotation,
 * so the fit holds for what is drawn. The shadow goes onto the canvas first, because the averaged
 * car pixels are blended over it at the end.
 */
#include "tools/ui_art/car_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/math/vector3.h"

namespace KagiroRacing {

using engine::Color;
using engine::Vector2;
using engine::Vector3;

namespace {

// Samples per canvas pixel along each side: 3 gives 9 per pixel, so a 458 x 240 canvas is
// rasterised at 1374 x 720.
constexpr int Super = 3;
constexpr float Yaw = 60.0f * 3.14159265f / 180.0f;
constexpr float Pitch = 16.0f * 3.14159265f / 180.0f;

// Unpacks 0xRRGGBB with full alpha: 0x2B2F33 becomes 43/255, 47/255 and 51/255.
Color Hex(unsigned rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

// Names are matched exactly. Only "Papaya" and "Accent" follow the team, and a name not listed
// falls through to near-white.
Color MaterialColour(const std::string& material, Color body, Color accent) {
    if (material == "Rubber") return Hex(0x151719);
    if (material == "Rim") return Hex(0x50565A);
    if (material == "Visor") return Hex(0x225466);
    if (material == "Yellow") return Hex(0xE5C346);
    if (material == "Chrome") return Hex(0xB4BEC4);
    if (material == "Accent") return accent;
    if (material == "Papaya") return body;
    if (material == "Carbon") return Hex(0x2B2F33);
    return Hex(0xE8EAEA);
}

// Car coordinates to the view: turned so the nose points right and the left side faces the viewer,
// then tilted to look down a little. z grows towards the viewer.
Vector3 View(Vector3 p) {
    const float x = p.x * std::cos(Yaw) + p.z * std::sin(Yaw);
    const float z = -p.x * std::sin(Yaw) + p.z * std::cos(Yaw);
    // The tilt lowers points that are nearer the viewer. (0, 0, 1) turns to x 0.87 and z 0.5, then
    // gets y -0.14 and depth 0.48.
    return {x, p.y * std::cos(Pitch) - z * std::sin(Pitch), p.y * std::sin(Pitch) + z * std::cos(Pitch)};
}

// The position is in oversampled pixels with y down, and depth is the unscaled view z. The normal
// stays in car coordinates, where the light and viewer directions are also given.
struct Vertex {
    Vector2 screen;
    float depth;
    Vector3 normal;
};

}  // namespace

void PaintCarPreview(VectorCanvas& canvas, const std::vector<CarMeshRecord>& meshes, Color body, Color accent) {
    // Bounds of the car in the view.
    float x0 = std::numeric_limits<float>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    // Unlike the four bounds above, these are in car coordinates, since they describe the shadow's
    // rectangle on the ground.
    float zMin = x0, zMax = -x0, halfWidth = 0.0f;
    for (const CarMeshRecord& mesh : meshes)
        for (int k = 0; k < mesh.VertexCount(); ++k) {
            // Vertices lie in one flat float array with a stride of VertexFloats: position in the
            // first three, normal in the next three.
            const float* v = &mesh.vertices[static_cast<size_t>(k) * CarMeshRecord::VertexFloats];
            const Vector3 p = View({v[0], v[1], v[2]});
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
            zMin = std::min(zMin, v[2]);
            zMax = std::max(zMax, v[2]);
            halfWidth = std::max(halfWidth, std::fabs(v[0]));
        }
    // With no vertices the bounds are still inverted, so this returns before anything is painted.
    // It also keeps a flat extent out of the divisions below.
    if (x1 <= x0 || y1 <= y0) return;
    const int w = canvas.Width() * Super;
    const int h = canvas.Height() * Super;
    const float margin = 0.07f * static_cast<float>(w);
    // The smaller ratio fits both directions without distortion. The margin comes from the width
    // on all four sides: at 1374 x 720 it is about 96, leaving about 528 for the height.
    const float scale = std::min((static_cast<float>(w) - 2 * margin) / (x1 - x0),
                                 (static_cast<float>(h) - 2 * margin) / (y1 - y0));
    const float ox = (static_cast<float>(w) - (x1 - x0) * scale) / 2.0f;
    const float oy = (static_cast<float>(h) - (y1 - y0) * scale) / 2.0f;
    auto toScreen = [&](Vector3 p) {
        const Vector3 q = View(p);
        // View y grows upwards and rows grow downwards, so y is measured from y1 and the car's
        // highest point lands at oy.
        return Vector2(ox + (q.x - x0) * scale, oy + (y1 - q.y) * scale);
    };

    // Ground shadow: the footprint on the ground, faint.
    const Vector2 s = {1.0f / Super, 1.0f / Super};
    std::vector<Vector2> shadow;
    // The corners go round the rectangle in order; swapping two would make the outline cross
    // itself.
    for (const Vector3 corner : {Vector3(-halfWidth, 0, zMin), Vector3(halfWidth, 0, zMin),
                                 Vector3(halfWidth, 0, zMax), Vector3(-halfWidth, 0, zMax)}) {
        const Vector2 p = toScreen(corner);
        shadow.push_back({p.x * s.x, p.y * s.y});
    }
    canvas.Polygon(shadow, Color(0.0f, 0.0f, 0.0f, 0.32f));

    // Depth-tested triangles at three times the size, lit from above and in front.
    std::vector<Color> colour(static_cast<size_t>(w) * h, Color::Clear());
    // Larger depth is nearer, so the buffer starts at the lowest float and the first triangle to
    // reach a sample passes.
    std::vector<float> depth(static_cast<size_t>(w) * h, -std::numeric_limits<float>::max());
    const Vector3 light = Vector3(-0.45f, 0.8f, 0.4f).Normalized();
    // The horizontal part matches how View forms z and so follows Yaw. The upward 0.25 is a fixed
    // number that does not change with Pitch.
    const Vector3 towardViewer = Vector3(-std::sin(Yaw), 0.25f, std::cos(Yaw)).Normalized();
    for (const CarMeshRecord& mesh : meshes) {
        const Color base = MaterialColour(mesh.Material(), body, accent);
        const int n = mesh.VertexCount();
        std::vector<Vertex> vertices(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const float* v = &mesh.vertices[static_cast<size_t>(k) * CarMeshRecord::VertexFloats];
            vertices[k] = {toScreen({v[0], v[1], v[2]}), View({v[0], v[1], v[2]}).z, Vector3(v[3], v[4], v[5])};
        }
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const Vertex& a = vertices[mesh.indices[t]];
            const Vertex& b = vertices[mesh.indices[t + 1]];
            const Vertex& c = vertices[mesh.indices[t + 2]];
            // Twice the signed area. The sign depends on the winding, but dividing the weights by
            // it makes them positive inside either way, so both windings are drawn.
            const float area = (b.screen.x - a.screen.x) * (c.screen.y - a.screen.y) -
                               (b.screen.y - a.screen.y) * (c.screen.x - a.screen.x);
            // A triangle seen edge-on covers nothing and would divide by nearly zero.
            if (std::fabs(area) < 1e-6f) continue;
            const int bx0 = std::max(0, static_cast<int>(std::floor(std::min({a.screen.x, b.screen.x, c.screen.x}))));
            const int by0 = std::max(0, static_cast<int>(std::floor(std::min({a.screen.y, b.screen.y, c.screen.y}))));
            const int bx1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({a.screen.x, b.screen.x, c.screen.x}))));
            const int by1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({a.screen.y, b.screen.y, c.screen.y}))));
            for (int y = by0; y <= by1; ++y)
                for (int x = bx0; x <= bx1; ++x) {
                    const Vector2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                    // Each weight is the area opposite a corner over the whole. For a (0,0), b
                    // (4,0), c (0,4) and p (0.5,0.5) the area is 16, wa is 12/16, wb is 2/16 and
                    // wc the remaining 2/16.
                    const float wa = ((b.screen.x - p.x) * (c.screen.y - p.y) - (b.screen.y - p.y) * (c.screen.x - p.x)) / area;
                    const float wb = ((c.screen.x - p.x) * (a.screen.y - p.y) - (c.screen.y - p.y) * (a.screen.x - p.x)) / area;
                    const float wc = 1.0f - wa - wb;
                    if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
                    // View has no perspective division, so depth is linear across the triangle and
                    // plain weights are exact.
                    const float z = wa * a.depth + wb * b.depth + wc * c.depth;
                    const size_t at = static_cast<size_t>(y) * w + x;
                    // On equal depth the earlier triangle stays, so mesh order decides between
                    // coinciding surfaces.
                    if (z <= depth[at]) continue;
                    depth[at] = z;
                    Vector3 normal = (a.normal * wa + b.normal * wb + c.normal * wc).Normalized();
                    // Normals pointing away are turned round, so a surface seen from behind is lit
                    // as if it faced the viewer.
                    if (Vector3::Dot(normal, towardViewer) < 0.0f) normal = -normal;
                    const float diffuse = std::max(0.0f, Vector3::Dot(normal, light));
                    const Vector3 half = (light + towardViewer).Normalized();
                    // The highlight peaks where the normal lies halfway between light and viewer.
                    // The power of 24 keeps it narrow, and it adds at most 0.35 to each channel.
                    const float shine = std::pow(std::max(0.0f, Vector3::Dot(normal, half)), 24.0f) * 0.35f;
                    // Brightness runs from 0.38 facing away from the light to 1 facing straight
                    // into it.
                    const float k = 0.38f + 0.62f * diffuse;
                    colour[at] = Color(std::min(1.0f, base.r * k + shine), std::min(1.0f, base.g * k + shine),
                                       std::min(1.0f, base.b * k + shine), 1.0f);
                }
        }
    }

    // Down to the canvas: each pixel the mean of its samples, laid over the shadow.
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            float r = 0, g = 0, b = 0, cover = 0;
            for (int j = 0; j < Super; ++j)
                for (int i = 0; i < Super; ++i) {
                    const Color c = colour[static_cast<size_t>(y * Super + j) * w + (x * Super + i)];
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    cover += c.a;
                }
            if (cover <= 0.0f) continue;
            // The colour is averaged over covered samples only and coverage is passed separately,
            // so edges do not darken. With 3 of 9 samples covered, the car's own colour is blended
            // at one third.
            canvas.Blend(x, y, Color(r / cover, g / cover, b / cover, 1.0f), cover / (Super * Super));
        }
}

}  // namespace KagiroRacing
