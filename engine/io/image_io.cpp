/*
 * Encodes RGBA pixels to PNG or JPEG and decodes either back, using the stb libraries compiled
 * into this translation unit. Encoders check the buffer against the dimensions, then collect the
 * library's output in a vector through a callback; an empty vector means failure. The file writers
 * encode fully in memory before handing the bytes to Files, so a failed encode leaves an existing
 * file untouched. Reading goes the other way, from file bytes through Decode.
 */
#include "engine/io/image_io.h"

#include <cstring>
#include <limits>

#include "engine/io/files.h"

// The stb implementations live here only, with internal linkage so no other copy can clash.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace engine {
namespace {

// Divides the buffer size instead of multiplying the dimensions, which could overflow. For 2 x 2
// pixels, 16 bytes give 16 / 4 / 2 = 2 rows and pass; 15 bytes give 1 row and fail. A longer
// buffer is accepted.
bool ValidInput(std::span<const std::uint8_t> rgba, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    return rgba.size() / 4 / static_cast<std::size_t>(width) >= static_cast<std::size_t>(height);
}

// Callback for the stb writers; context is the output vector. It appends because an encoder may
// deliver its data in several pieces.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> ImageIo::EncodePng(std::span<const std::uint8_t> rgba, int width, int height) {
    std::vector<std::uint8_t> out;
    if (!ValidInput(rgba, width, height)) return out;
    // The last argument is the row stride: rows are tightly packed. Clearing on failure drops
    // partial output, so callers need only test for empty.
    if (!stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rgba.data(), width * 4)) out.clear();
    return out;
}

std::vector<std::uint8_t> ImageIo::EncodeJpeg(std::span<const std::uint8_t> rgba, int width, int height,
                                              int quality) {
    std::vector<std::uint8_t> out;
    if (!ValidInput(rgba, width, height)) return out;
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    if (!stbi_write_jpg_to_func(AppendBytes, &out, width, height, 4, rgba.data(), quality)) out.clear();
    return out;
}

bool ImageIo::WritePng(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width,
                       int height) {
    std::vector<std::uint8_t> bytes = EncodePng(rgba, width, height);
    return !bytes.empty() && Files::WriteAtomic(path, bytes);
}

bool ImageIo::WriteJpeg(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width,
                        int height, int quality) {
    std::vector<std::uint8_t> bytes = EncodeJpeg(rgba, width, height, quality);
    return !bytes.empty() && Files::WriteAtomic(path, bytes);
}

std::optional<RgbaImage> ImageIo::Decode(std::span<const std::uint8_t> bytes) {
    // stb takes the length as an int, so larger input is refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    int width = 0, height = 0, channels = 0;
    // The final 4 requests RGBA whatever the source holds; channels receives the source's own
    // count and is not used.
    stbi_uc* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (!pixels) return std::nullopt;
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Widening width first makes the whole product size_t arithmetic. The pixels are copied
    // because stb owns its buffer, which is freed right after.
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return image;
}

std::optional<RgbaImage> ImageIo::ReadFile(const std::filesystem::path& path) {
    std::optional<std::vector<std::uint8_t>> bytes = Files::ReadBytes(path);
    if (!bytes) return std::nullopt;
    return Decode(*bytes);
}

}  // namespace engine
