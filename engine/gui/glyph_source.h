#pragma once

namespace engine {

// Metrics of a font at a pixel size, all in pixels. Text layout is built on this so that it can run
// on a real rasterised font or on a fixed-advance stand-in in tests.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // Horizontal advance of one code point.
    virtual float Advance(char32_t codepoint, float pixelSize) = 0;
    // Distance between baselines of consecutive lines.
    virtual float LineHeight(float pixelSize) = 0;
    // Baseline distance from the top of a line.
    virtual float Ascent(float pixelSize) = 0;
    // True when glyphs are rasterised at whole pixel sizes (layout then measures at the rounded size).
    virtual bool WholePixelSizes() const { return true; }
};

}  // namespace engine
