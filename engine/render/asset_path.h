#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace engine::render_detail {

// The file of a named asset (name without extension, '/' separated, relative to an asset root) trying
// each extension in turn. Empty when not found. Names with ".." are refused.
std::string ResolveAsset(std::string_view name, std::initializer_list<std::string_view> extensions);

}  // namespace engine::render_detail
