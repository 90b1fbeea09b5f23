#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// RGBA8 pixels, rows top to bottom, 4 bytes per pixel.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// PNG and JPEG encode and decode of RGBA8 images.
class ImageIo {
public:
    // Empty on failure (no pixels, or a buffer shorter than width x height x 4).
    static std::vector<std::uint8_t> EncodePng(std::span<const std::uint8_t> rgba, int width, int height);
    // quality 1..100. JPEG has no alpha: it is dropped.
    static std::vector<std::uint8_t> EncodeJpeg(std::span<const std::uint8_t> rgba, int width, int height,
                                                int quality = 90);

    // Encode, then write atomically; false on any failure.
    static bool WritePng(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width,
                         int height);
    static bool WriteJpeg(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width,
                          int height, int quality = 90);

    // PNG or JPEG bytes to RGBA8 (grey and RGB are expanded, alpha 255); nullopt when unreadable.
    static std::optional<RgbaImage> Decode(std::span<const std::uint8_t> bytes);
    static std::optional<RgbaImage> ReadFile(const std::filesystem::path& path);
};

}  // namespace engine
