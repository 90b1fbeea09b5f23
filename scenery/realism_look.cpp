/*
 * Sets the look's two switches from the arguments and tones down paint colours.
 */
#include "scenery/realism_look.h"

namespace KagiroRacing {

void RealismLook::SetArgs(std::span<const std::string> args) {
    // Both switches are reset first, so a repeated call keeps nothing from the earlier one.
    Enabled = true;
    PreviousRenderCost = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-realism-baseline") Enabled = false;
        if (args[i] == "-previous-render-cost") PreviousRenderCost = true;
    }
}

engine::Color RealismLook::Paint(engine::Color c) {
    float h = 0, s = 0, v = 0;
    engine::Color::RGBToHSV(c, h, s, v);
    engine::Color out = engine::Color::HSVToRGB(h, s * 0.92f, v * 0.94f);
    out.a = 1.0f;
    return out;
}

}  // namespace KagiroRacing
