#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace engine::render_detail {

// The file of a named asset among the asset roots (Assets::Resolve), trying each extension in turn.
// Empty when not found or the name is invalid.
std::string ResolveAsset(std::string_view name, std::initializer_list<std::string_view> extensions);

}  // namespace engine::render_detail
