#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KagiroRacing {

// An RGBA8 image, rows top to bottom (the order of an image file).
struct TextureImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    void Set(int x, int y, float r, float g, float b);
};

// The scenery and car textures, made from tileable value noise with fixed seeds: the same pixels on every
// build. Names are the texture asset names.
TextureImage GrassTexture();
TextureImage GravelTexture();
TextureImage AsphaltTexture();
TextureImage PreviewCarbonTexture();
TextureImage PreviewRubberTexture();
TextureImage PreviewGloveTexture();

// Face suffix "_px" ... "_nz" (in that order) of the sky cubemap "KagiroSky": size x size, top row first.
std::vector<std::pair<std::string, TextureImage>> KagiroSkyFaces(int size);

}  // namespace KagiroRacing
