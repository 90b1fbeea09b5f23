#pragma once

#include "engine/gui/glyph_source.h"

namespace engine {

// Deterministic metrics for headless tests: ASCII (and other narrow characters) advance 0.5 x size,
// CJK ideographs, kana, hangul, full-width forms and other wide characters 1 x size; a line is
// lineFactor x size high with the baseline at 0.8 x size. Scales linearly with size.
class FixedGlyphSource : public GlyphSource {
public:
    explicit FixedGlyphSource(float narrow = 0.5f, float wide = 1.0f, float lineFactor = 1.2f)
        : narrow_(narrow), wide_(wide), lineFactor_(lineFactor) {}

    float Advance(char32_t codepoint, float pixelSize) override;
    float LineHeight(float pixelSize) override { return pixelSize * lineFactor_; }
    float Ascent(float pixelSize) override { return pixelSize * 0.8f; }
    bool WholePixelSizes() const override { return false; }

    // True for code points drawn one em wide (East Asian wide and full-width ranges).
    static bool IsWide(char32_t codepoint);

private:
    float narrow_;
    float wide_;
    float lineFactor_;
};

}  // namespace engine
