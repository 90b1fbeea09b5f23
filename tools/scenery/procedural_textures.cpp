/*
 * Paints surface textures and sky faces pixel by pixel from hashed noise, with no stored images or
 * random state, so each call repeats its result. Hash feeds Unit, Unit feeds Noise, and Noise
 * feeds Fractal; the texture functions mix these with fixed patterns into a brightness and write
 * it through Set, which clamps. Different seeds keep the layers of a texture unrelated. Surface
 * patterns wrap at the image edge, while the sky is computed from directions so that its faces
 * join.
 */
#include "tools/scenery/procedural_textures.h"

#include <algorithm>
#include <cmath>

#include "engine/render/cubemap.h"

namespace KagiroRacing {

namespace {

// Mixes both coordinates and the seed as unsigned values, so negative coordinates work and
// overflow simply wraps.
std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x27d4eb2du ^ static_cast<std::uint32_t>(y) * 0x165667b1u ^
                      seed * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the result is in [0, 1) and never rounds
// up to 1.
float Unit(int x, int y, std::uint32_t seed) {
    return static_cast<float>(Hash(x, y, seed) >> 8) / 16777216.0f;
}

// Value noise that tiles with the given period (in lattice cells).
float Noise(float x, float y, int period, std::uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    // The double remainder brings negative indices into range too: with period 4, index 4 reads
    // cell 0 and index -1 reads cell 3. This makes the right edge blend into the left.
    auto at = [&](int i, int j) { return Unit(((i % period) + period) % period, ((j % period) + period) % period, seed); };
    // The smooth curve is flat at 0 and 1, so the slope does not jump at cell borders and the
    // lattice shows less.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Octaves of tileable noise over a size x size image, in 0..1.
float Fractal(int px, int py, int size, int baseCells, int octaves, std::uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1;
    int cells = baseCells;
    for (int o = 0; o < octaves; ++o) {
        // Cell count and period double together, so every octave wraps at the image edge. Four
        // octaves from 4 cells use 4, 8, 16 and 32 with weights adding to 1.875, and dividing by
        // that keeps the result in 0..1. At least one octave is needed, or this divides by zero.
        sum += amplitude * Noise(px * cells / static_cast<float>(size), py * cells / static_cast<float>(size), cells,
                                 seed + o * 101u);
        weight += amplitude;
        amplitude *= 0.5f;
        cells *= 2;
    }
    return sum / weight;
}

TextureImage Blank(int size) {
    TextureImage image;
    image.width = image.height = size;
    image.rgba.assign(static_cast<std::size_t>(size) * size * 4, 255);
    return image;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Writes one opaque pixel. Clamping before the conversion makes bright values saturate instead of
// wrapping round in a byte, so callers may overshoot 1. The coordinates are not checked and must
// lie inside the image.
void TextureImage::Set(int x, int y, float r, float g, float b) {
    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = static_cast<std::uint8_t>(std::lround(Clamp01(r) * 255));
    p[1] = static_cast<std::uint8_t>(std::lround(Clamp01(g) * 255));
    p[2] = static_cast<std::uint8_t>(std::lround(Clamp01(b) * 255));
    p[3] = 255;
}

TextureImage GrassTexture() {
    // Mown turf: patchy green with short dark and light blades.
    constexpr int S = 256;
    TextureImage image = Blank(S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float patch = Fractal(x, y, S, 4, 4, 11);
            const float blade = Unit(x, y / 3, 12);  // blades a few pixels tall
            const float fine = Unit(x, y, 13);
            // k stays between about 0.57 and 1.25, which keeps even the green channel below 1, so
            // no detail is lost to clamping.
            float k = 0.72f + 0.38f * patch + (blade - 0.5f) * 0.22f + (fine - 0.5f) * 0.08f;
            image.Set(x, y, 0.36f * k, 0.52f * k, 0.25f * k);
        }
    return image;
}

TextureImage GravelTexture() {
    // Crushed stone: pebbles of a cell grid with random centres, darker gaps between them.
    constexpr int S = 256, Cells = 32;
    TextureImage image = Blank(S);
    const float cell = static_cast<float>(S) / Cells;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float fx = x / cell, fy = y / cell;
            const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
            float best = 9, second = 9;
            int bestId = 0;
            // The nearest centre may lie in a neighbouring cell, so all nine are tried. Hashing
            // uses the wrapped cell but the position uses the unwrapped one, which lets pebbles
            // continue across the image edge.
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int gx = ((cx + i) % Cells + Cells) % Cells, gy = ((cy + j) % Cells + Cells) % Cells;
                    const float px = cx + i + Unit(gx, gy, 21), py = cy + j + Unit(gx, gy, 22);
                    const float d = std::hypot(fx - px, fy - py);
                    if (d < best) {
                        second = best;
                        best = d;
                        // Unique for each cell, because gy stays below 32, so all pixels of a
                        // pebble share one tone and warmth.
                        bestId = gx * 131 + gy;
                    } else if (d < second) {
                        second = d;
                    }
                }
            // Zero where two centres are equally near, which is the border between pebbles, and
            // full once they differ by a third of a cell.
            const float edge = Clamp01((second - best) * 3.0f);
            const float tone = 0.62f + 0.3f * Unit(bestId, 0, 23);
            const float warm = Unit(bestId, 1, 24) * 0.08f;
            const float k = tone * (0.55f + 0.45f * edge) + (Unit(x, y, 25) - 0.5f) * 0.06f;
            image.Set(x, y, k * (0.86f + warm), k * 0.82f, k * (0.74f - warm));
        }
    return image;
}

TextureImage AsphaltTexture() {
    // Dense asphalt: grey binder, light and dark aggregate specks, faint wear.
    constexpr int S = 256;
    TextureImage image = Blank(S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float wear = Fractal(x, y, S, 4, 3, 31);
            const float grain = Unit(x, y, 32);
            float k = 0.42f + 0.1f * wear + (grain - 0.5f) * 0.12f;
            // About 6 in 100 pixels become light specks and 5 in 100 dark ones, chosen by the same
            // grain value that varies the binder.
            if (grain > 0.94f) k += 0.2f;
            if (grain < 0.05f) k -= 0.12f;
            image.Set(x, y, k, k, k * 1.03f);
        }
    return image;
}

TextureImage PreviewCarbonTexture() {
    // A 2/2 twill of tows 16 pixels wide with a sheen across each tow; bright, the material tints it.
    constexpr int S = 128, Tow = 16;
    TextureImage image = Blank(S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // Each tow runs over two and under two, shifted by one tow a row: row 0 is warp, warp,
            // weft, weft and row 1 is warp, weft, weft, warp. The pattern repeats every 64 pixels,
            // so it tiles at 128.
            const bool warp = ((x / Tow + y / Tow) / 2) % 2 == 0;
            const int across = warp ? x % Tow : y % Tow;
            const int along = warp ? y % Tow : x % Tow;
            const float sheen = std::sin(3.14159265f * (across + 0.5f) / Tow);
            // The dark line at the start of each 16-pixel stretch along a tow marks the crossings.
            float k = (warp ? 0.8f : 0.58f) + 0.2f * sheen - (along == 0 ? 0.18f : 0.0f);
            k += (Unit(x, y, 41) - 0.5f) * 0.04f;
            image.Set(x, y, k, k, k);
        }
    return image;
}

TextureImage PreviewRubberTexture() {
    // Tyre rubber: near white so the material colour shows, fine moulding ribs and scuffs.
    constexpr int S = 64;
    TextureImage image = Blank(S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            float k = 0.86f + (Unit(x, y, 51) - 0.5f) * 0.1f;
            // One dark column in every 16 makes four ribs, evenly spaced across the wrap as well.
            if (x % 16 == 0) k -= 0.25f;
            k -= 0.12f * Fractal(x, y, S, 4, 2, 52);
            image.Set(x, y, k, k, k);
        }
    return image;
}

TextureImage PreviewGloveTexture() {
    // Woven aramid: a plain weave of threads four pixels wide.
    constexpr int S = 128, Thread = 4;
    TextureImage image = Blank(S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const bool over = ((x / Thread) + (y / Thread)) % 2 == 0;
            const int across = over ? x % Thread : y % Thread;
            // Sampling at pixel centres gives 0.38, 0.92, 0.92, 0.38 over the four pixels, a
            // symmetric rounded thread.
            const float round = std::sin(3.14159265f * (across + 0.5f) / Thread);
            float k = 0.7f + 0.22f * round + (over ? 0.04f : -0.04f) + (Unit(x, y, 61) - 0.5f) * 0.05f;
            image.Set(x, y, k, k * 0.99f, k * 0.97f);
        }
    return image;
}

std::vector<std::pair<std::string, TextureImage>> KagiroSkyFaces(int size) {
    // Afternoon sky: blue zenith, hazy horizon, soft clouds and a glow around the sun (from the sun's
    // light rotation, Euler (38, -48, 0)); the ground half is a dim green-grey.
    const float pitch = 38.0f * 3.14159265f / 180.0f, yaw = -48.0f * 3.14159265f / 180.0f;
    // Points towards the sun, the reverse of the light's forward direction, and has unit length,
    // as the dot product below needs.
    const float sx = -std::sin(yaw) * std::cos(pitch), sy = std::sin(pitch), sz = -std::cos(yaw) * std::cos(pitch);
    // The order must match the values of CubemapFace, because f is used both as the index here and
    // as the face.
    static const char* names[6] = {"_px", "_nx", "_py", "_ny", "_pz", "_nz"};
    std::vector<std::pair<std::string, TextureImage>> faces;
    for (int f = 0; f < 6; ++f) {
        TextureImage image = Blank(size);
        for (int row = 0; row < size; ++row)
            for (int x = 0; x < size; ++x) {
                const int y = size - 1 - row;  // the cubemap's row 0 is the bottom row
                float dx, dy, dz;
                engine::Cubemap::TexelDirection(static_cast<engine::CubemapFace>(f), (x + 0.5f) / size,
                                                (y + 0.5f) / size, dx, dy, dz);
                float r, g, b;
                if (dy >= 0) {
                    // The low power confines the haze to the horizon: at dy = 0.1 the colour is
                    // already about 35 percent of the way to the zenith blue.
                    const float t = std::pow(dy, 0.45f);
                    r = 0.74f + (0.30f - 0.74f) * t;
                    g = 0.81f + (0.48f - 0.81f) * t;
                    b = 0.88f + (0.78f - 0.88f) * t;
                    // Clouds on a plane above: noise of the direction's footprint.
                    if (dy > 0.02f) {
                        // Adding 0.15 stops the footprint from stretching without limit near the
                        // horizon.
                        const float u = dx / (dy + 0.15f) * 3.0f, v = dz / (dy + 0.15f) * 3.0f;
                        // The huge period means the noise does not repeat within the sky, which
                        // needs no tiling. Clouds cross face borders unbroken because u and v come
                        // from the direction and not the pixel.
                        float c = Noise(u + 40, v + 40, 1 << 20, 71) * 0.6f + Noise(u * 2.3f + 9, v * 2.3f + 9, 1 << 20, 72) * 0.4f;
                        // Noise up to 0.55 is clear sky and about 0.91 is full cloud; the second
                        // factor fades clouds out below dy = 1/6.
                        c = Clamp01((c - 0.55f) * 2.8f) * Clamp01(dy * 6.0f);
                        r += (0.95f - r) * c;
                        g += (0.95f - g) * c;
                        b += (0.96f - b) * c;
                    }
                } else {
                    const float t = std::pow(-dy, 0.5f);
                    r = 0.62f + (0.30f - 0.62f) * t;
                    g = 0.66f + (0.33f - 0.66f) * t;
                    b = 0.66f + (0.29f - 0.66f) * t;
                }
                // Without the lower bound, the even powers below would light up the side opposite
                // the sun too.
                const float sun = std::max(0.0f, dx * sx + dy * sy + dz * sz);
                // The first term is a wide halo and the second a tight core: 10 degrees from the
                // sun the halo keeps about 69 percent of its strength and the core almost nothing.
                const float glow = std::pow(sun, 24.0f) * 0.35f + std::pow(sun, 600.0f) * 0.9f;
                image.Set(x, row, r + glow, g + glow * 0.95f, b + glow * 0.8f);
            }
        faces.emplace_back(names[f], std::move(image));
    }
    return faces;
}

}  // namespace KagiroRacing
