#pragma once

#include <cstdint>
#include <vector>

namespace KagiroRacing {

// The "carbon" texture: a grey twill weave, size x size pixels, as the bytes of an RGB PNG file
// (stored without compression).
std::vector<std::uint8_t> CarbonTexturePng(int size);

}  // namespace KagiroRacing
