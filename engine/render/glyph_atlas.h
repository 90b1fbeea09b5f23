#pragma once

#include <memory>
#include <vector>

#include "engine/math/color32.h"
#include "engine/math/rect.h"
#include "engine/render/texture2d.h"

namespace engine {

// Packs glyph bitmaps into square RGBA pages (white, alpha = coverage), row by row ("shelves").
// A new page is opened when the current one is full; placed glyphs never move, so their UV rects
// stay valid. Page textures are uploaded lazily after changes.
class GlyphAtlas {
public:
    explicit GlyphAtlas(int pageSize = 1024);

    struct Placement {
        int page = -1;
        int x = 0, y = 0;  // bottom-left texel of the bitmap in its page
        Rect uv;           // normalised: uv.x/uv.y = bottom-left, width/height positive
    };
    // Copies a coverage bitmap (rows top first, as rasterisers give them) into a page.
    // Returns page -1 when the bitmap is larger than a page.
    Placement Add(int width, int height, const unsigned char* coverage, int pitch);

    int PageSize() const { return pageSize_; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    Texture2D* Page(int index) const;
    void Clear();

private:
    void NewPage();
    int pageSize_;
    std::vector<std::unique_ptr<Texture2D>> pages_;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};

}  // namespace engine
