/*
 * Adapts the optional path from Assets::Resolve to a plain string, so callers test for empty
 * instead.
 */
#include "engine/render/asset_path.h"

#include "engine/assets/assets.h"

namespace engine::render_detail {

std::string ResolveAsset(std::string_view name, std::initializer_list<std::string_view> extensions) {
    auto path = Assets::Resolve(name, extensions);
    return path ? path->string() : std::string();
}

}  // namespace engine::render_detail
