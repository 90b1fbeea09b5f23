/*
 * Packs glyph bitmaps into pages along shelves: Add places each one to the right of the last,
 * starts a shelf above when the row is full and a page when the height is used up. The shelf state
 * describes the newest page only, so earlier pages are not filled further. Clear destroys the
 * pages, which ends the use of page pointers and placements obtained before it.
 */
#include "engine/render/glyph_atlas.h"

#include <string>

namespace engine {
namespace {
// Free texels on each side of a bitmap; neighbours thus lie two texels apart, which keeps bilinear
// filtering from mixing them.
constexpr int Padding = 1;
}

GlyphAtlas::GlyphAtlas(int pageSize) : pageSize_(pageSize) {}

Texture2D* GlyphAtlas::Page(int index) const {
    if (index < 0 || index >= PageCount()) return nullptr;
    return pages_[index].get();
}

void GlyphAtlas::Clear() {
    pages_.clear();
    shelfX_ = shelfY_ = shelfHeight_ = 0;
}

void GlyphAtlas::NewPage() {
    auto page = std::make_unique<Texture2D>(pageSize_, pageSize_, TextureFormat::RGBA32, false);
    page->SetName("GlyphAtlas " + std::to_string(pages_.size()));
    page->SetWrapMode(TextureWrapMode::Clamp);
    page->SetFilterMode(FilterMode::Bilinear);
    // Transparent white so that filtering at the edges does not darken the text.
    std::vector<Color32> clear(static_cast<size_t>(pageSize_) * pageSize_, Color32{255, 255, 255, 0});
    page->SetPixels32(clear);
    page->Apply(false);
    pages_.push_back(std::move(page));
    shelfX_ = shelfY_ = shelfHeight_ = 0;
}

GlyphAtlas::Placement GlyphAtlas::Add(int width, int height, const unsigned char* coverage, int pitch) {
    Placement out;
    if (width + 2 * Padding > pageSize_ || height + 2 * Padding > pageSize_ || width < 0 || height < 0)
        return out;
    if (pages_.empty()) NewPage();
    // With 1024-texel pages, shelfX_ 1000 and width 30, 1000 + 32 exceeds 1024 and the glyph moves
    // up a shelf.
    if (shelfX_ + width + 2 * Padding > pageSize_) {  // next shelf
        shelfY_ += shelfHeight_;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    // Tested after the shelf change, which may have raised shelfY_; x and y are read only
    // afterwards because NewPage resets the shelf.
    if (shelfY_ + height + 2 * Padding > pageSize_) NewPage();
    int x = shelfX_ + Padding, y = shelfY_ + Padding;
    Texture2D* page = pages_.back().get();
    // Bitmap rows come top first; page row 0 is the bottom, so the top row goes highest.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            page->SetPixel32(x + col, y + (height - 1 - row), {255, 255, 255, coverage[row * pitch + col]});
    page->Apply(false);
    shelfX_ += width + 2 * Padding;
    if (height + 2 * Padding > shelfHeight_) shelfHeight_ = height + 2 * Padding;
    out.page = PageCount() - 1;
    out.x = x;
    out.y = y;
    float s = static_cast<float>(pageSize_);
    out.uv = Rect(x / s, y / s, width / s, height / s);
    return out;
}

}  // namespace engine
