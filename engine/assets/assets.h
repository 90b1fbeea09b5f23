#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_cache.h"

namespace engine {

// The asset store: files loaded by name from the asset roots, first root first. Names use '/'
// between folders ("MobileControls/joystick-base") and never leave the roots: absolute names and
// "..", "." or empty parts are refused. Loaded assets are cached; a missing name reads null and is
// logged once ("Missing asset: <name>").
class Assets {
public:
    // Text: the file name, name.txt, name.json or name.csv (a UTF-8 byte order mark is dropped).
    static std::shared_ptr<const std::string> Text(std::string_view name);
    // Bytes: the file name, name.bytes or name.bin.
    static std::shared_ptr<const std::vector<std::uint8_t>> Bytes(std::string_view name);

    // The first existing regular file root / (name + extension), roots outermost, extensions in
    // order ("" is the name as given). Nullopt for a missing or invalid name (nothing logged).
    static std::optional<std::filesystem::path> Resolve(std::string_view name,
                                                        std::initializer_list<std::string_view> extensions);
    static std::optional<std::filesystem::path> Resolve(std::string_view name,
                                                        const std::vector<std::string>& extensions);
    static bool IsValidName(std::string_view name);

    // The build's generated assets, the source assets, assets/ next to the executable, then the
    // install prefix's share/kagiro/assets.
    static std::vector<std::filesystem::path> DefaultRoots();
    static std::vector<std::filesystem::path> Roots();
    static void SetRoots(std::vector<std::filesystem::path> roots);  // tests; empty = the defaults

    // Empties every cache and forgets which names were reported missing.
    static void ClearCache();
};

}  // namespace engine
