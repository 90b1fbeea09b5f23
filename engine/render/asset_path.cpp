#include "engine/render/asset_path.h"

#include <filesystem>

namespace engine::render_detail {

std::string ResolveAsset(std::string_view name, std::initializer_list<std::string_view> extensions) {
    namespace fs = std::filesystem;
    if (name.empty() || name.find("..") != std::string_view::npos || name.front() == '/') return {};
    for (const char* root : {KAGIRO_GENERATED_ASSETS, KAGIRO_SOURCE_ASSETS}) {
        for (std::string_view ext : extensions) {
            fs::path p = fs::path(root) / (std::string(name) + std::string(ext));
            std::error_code ec;
            if (fs::is_regular_file(p, ec)) return p.string();
        }
    }
    return {};
}

}  // namespace engine::render_detail
