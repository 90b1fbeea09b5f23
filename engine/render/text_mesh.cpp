/*
 * Lays text out as glyph quads in a mesh for the MeshRenderer on the same object. The setters only
 * store a value and raise dirty_; the work waits until GeneratedMesh is called, which runs Rebuild
 * if needed. Rebuild splits and measures the lines in font pixels, places the block by its anchor,
 * emits quads scaled to metres and groups their triangles into one submesh per atlas page. It also
 * hands the renderer the matching materials, so these too change only when the mesh is asked for.
 */
#include "engine/render/text_mesh.h"

#include <algorithm>
#include <map>

#include "engine/core/scene_object.h"
#include "engine/render/font.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

TextMesh::TextMesh() {
    mesh_.MarkDynamic();
}
TextMesh::~TextMesh() = default;

void TextMesh::Awake() {
    Object().GetOrAddComponent<MeshRenderer>();
}

void TextMesh::SetText(std::string text) {
    // Setting the same string again costs no rebuild.
    if (text == text_) return;
    text_ = std::move(text);
    dirty_ = true;
}
void TextMesh::SetFont(Font* font) {
    font_ = font;
    dirty_ = true;
}
void TextMesh::SetFontSize(int size) {
    fontSize_ = std::max(0, size);
    dirty_ = true;
}
void TextMesh::SetCharacterSize(float size) {
    characterSize_ = size;
    dirty_ = true;
}
void TextMesh::SetAnchor(TextMeshAnchor anchor) {
    anchor_ = anchor;
    dirty_ = true;
}
void TextMesh::SetAlignment(TextMeshAlignment alignment) {
    alignment_ = alignment;
    dirty_ = true;
}
void TextMesh::SetColor(Color color) {
    color_ = color;
    dirty_ = true;
}
void TextMesh::SetLineSpacing(float spacing) {
    lineSpacing_ = spacing;
    dirty_ = true;
}

Mesh* TextMesh::GeneratedMesh() {
    if (dirty_) Rebuild();
    return &mesh_;
}

void TextMesh::Rebuild() {
    dirty_ = false;
    mesh_.Clear();
    Font* font = font_ ? font_ : Font::ByName("UIChinese");
    // The mesh is already cleared here, so empty text yields an empty mesh, while the renderer
    // keeps its previous materials.
    if (!font || text_.empty()) return;
    int px = fontSize_ > 0 ? fontSize_ : 48;
    // With characterSize 1, 48 px gives 1/48 metre per pixel and 96 px gives 1/96, so the raster
    // size changes sharpness rather than the size of the em.
    float scale = characterSize_ / static_cast<float>(px);  // metres per pixel
    float lineHeight = font->LineHeight(px) * lineSpacing_;
    float ascender = font->Ascender(px);

    // Split into lines and measure them.
    std::vector<std::string> lines(1);
    for (char c : text_) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    std::vector<float> widths;
    float maxWidth = 0.0f;
    for (const auto& l : lines) {
        widths.push_back(font->MeasureWidth(l, px));
        maxWidth = std::max(maxWidth, widths.back());
    }
    float blockHeight = lineHeight * static_cast<float>(lines.size());
    // Relies on the enum listing three columns per row: MiddleRight is 5, so col is 2 and row is
    // 1. Reordering TextMeshAnchor would break this.
    int col = static_cast<int>(anchor_) % 3, row = static_cast<int>(anchor_) / 3;
    float originX = col == 0 ? 0.0f : col == 1 ? -maxWidth * 0.5f : -maxWidth;
    // Y points up here, so top is the block's upper edge: two lines of 50 px give 0, 50 or 100 for
    // the upper, middle and lower rows.
    float top = row == 0 ? 0.0f : row == 1 ? blockHeight * 0.5f : blockHeight;

    std::vector<Vector3> pos;
    std::vector<Vector2> uv;
    std::vector<Color32> colors;
    std::map<int, std::vector<uint32_t>> byPage;
    std::map<int, Texture2D*> pageTex;
    Color32 c32 = color_.ToColor32();
    for (size_t li = 0; li < lines.size(); ++li) {
        float x = originX;
        // Alignment shifts a line inside the block, whose place the anchor has already fixed. A 60
        // px line in a 100 px block moves by 20 when centred and by 40 when right-aligned.
        if (alignment_ == TextMeshAlignment::Center) x += (maxWidth - widths[li]) * 0.5f;
        if (alignment_ == TextMeshAlignment::Right) x += maxWidth - widths[li];
        float baseline = top - ascender - lineHeight * static_cast<float>(li);
        // Starts at zero on each line so that no kerning is applied across a line break.
        uint32_t prev = 0;
        const std::string& l = lines[li];
        for (size_t i = 0; i < l.size();) {
            // NextCodepoint moves i past the bytes it reads; the loop has no other increment.
            uint32_t cp = Font::NextCodepoint(l, i);
            if (prev) x += font->Kerning(prev, cp, px);
            prev = cp;
            GlyphInfo g = font->GetGlyph(cp, px);
            // A glyph without an image, such as a space, adds no quad but still advances x below.
            if (g.texture && g.width > 0) {
                float x0 = x + g.bearingX, x1 = x0 + g.width;
                float y1 = baseline + g.bearingY, y0 = y1 - g.height;
                // Pages share one vertex array, so indices count from its current end: the second
                // quad starts at base 4 whichever page it is on.
                auto base = static_cast<uint32_t>(pos.size());
                pos.insert(pos.end(), {{x0 * scale, y1 * scale, 0},
                                       {x1 * scale, y1 * scale, 0},
                                       {x1 * scale, y0 * scale, 0},
                                       {x0 * scale, y0 * scale, 0}});
                uv.insert(uv.end(), {{g.uv.x, g.uv.YMax()},
                                     {g.uv.XMax(), g.uv.YMax()},
                                     {g.uv.XMax(), g.uv.y},
                                     {g.uv.x, g.uv.y}});
                colors.insert(colors.end(), 4, c32);
                auto& idx = byPage[g.page];
                idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
                pageTex[g.page] = g.texture;
            }
            x += g.advance;
        }
    }
    mesh_.SetVertices(pos);
    mesh_.SetUvs(uv);
    mesh_.SetColors32(colors);
    std::vector<Vector3> normals(pos.size(), Vector3(0, 0, -1));
    mesh_.SetNormals(normals);
    // Text made only of blank glyphs has no pages, yet the mesh still gets one submesh.
    mesh_.SetSubMeshCount(std::max<int>(1, static_cast<int>(byPage.size())));
    std::vector<Material*> mats;
    int sub = 0;
    // The submesh number and the position in mats advance together, which pairs each page's
    // triangles with the material holding its texture.
    for (auto& [page, idx] : byPage) {
        mesh_.SetTriangles(std::span<const uint32_t>(idx), sub, false);
        // Materials are reused between rebuilds and the list never shrinks; mats carries only
        // those needed now.
        if (static_cast<int>(materials_.size()) <= sub)
            materials_.push_back(std::make_unique<Material>(Shader::Find("Text3D")));
        materials_[sub]->SetMainTexture(pageTex[page]);
        mats.push_back(materials_[sub].get());
        ++sub;
    }
    mesh_.RecalculateBounds();
    if (auto* r = Object().GetComponent<MeshRenderer>()) {
        r->SetSharedMaterials(mats);
        r->SetShadowCasting(ShadowCastingMode::Off);
    }
}

}  // namespace engine
